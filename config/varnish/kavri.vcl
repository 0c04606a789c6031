vcl 4.1;
# The CDN in front of the update service's object store (an S3 gateway or
# any static origin). The origin stores every object as immutable, cached
# for a year, and the manifest and its signature with one short max-age:
#   - objects ("fichiers/", "paquet/") are cached for ever: their name is
#     their content's hash, so a cached copy can never be stale;
#   - the manifest and its signature follow the origin's max-age, served
#     no older (no grace), and a PURGE of either drops both together;
#   - a manifest fetched from the origin drops the cached signature, so
#     that the signature always comes after the manifest it goes with;
#   - a query on the manifest or its signature is a launcher's fresh fetch
#     after a pair that disagreed: it goes to the origin (query and all, for
#     any cache behind), and what comes back replaces the cached copy; the
#     same for a root of trust ("racines/<N>.json" and its ".sig"), whose
#     absence (403 or 404) is cached for the manifest's max-age;
#   - a launcher's outcome report ("kavri-bilan?…") is answered here, 204,
#     and never reaches the origin: its query is all there is to it, and the
#     access log (varnishncsa) keeps it for "kavri-publier bilan";
#   - any other query is dropped: nothing in the tree depends on one, and
#     each new query would be a new fetch from the origin;
#   - the launcher sends "Cache-Control: no-cache" on every request; it is
#     ignored, or every object request would go back to the origin;
#   - Range requests are answered from the cache (206), the whole object
#     being fetched from the origin once;
#   - an object larger than the limit below is not cached: it streams from
#     the origin to the player (a Range request goes to the origin as one),
#     so that no file, whatever its size, can fill the cache or fail for
#     want of room. Keep the limit at most an eighth of the cache's size.
# The start script rewrites the backend's port and the limit; an operator
# sets its own.

import std;

backend origine {
    .host = "127.0.0.1";
    .port = "7480";
}

# Who may purge.
acl purgeurs {
    "127.0.0.1";
}

sub vcl_recv {
    if (req.method == "PURGE") {
        if (client.ip !~ purgeurs) {
            return (synth(405, "Not allowed"));
        }
        if (req.url ~ "/manifest\.json(\.sig)?(\?.*)?$") {
            # The manifest and its signature go together.
            ban("obj.http.x-kavri-url ~ ^" + regsub(req.url, "(\.sig)?(\?.*)?$", "") + "(\.sig)?(\?.*)?$");
            return (synth(200, "Purged"));
        }
        return (purge);
    }
    if (req.method != "GET" && req.method != "HEAD") {
        return (pass);
    }
    if (req.url ~ "^[^?]*/kavri-bilan(\?|$)") {
        return (synth(204));
    }
    # Public content: nothing of the request changes the answer.
    unset req.http.Cache-Control;
    unset req.http.Pragma;
    unset req.http.Cookie;
    unset req.http.Authorization;
    if (req.url ~ "^[^?]*/(manifest\.json|racines/[0-9]+\.json)(\.sig)?\?") {
        set req.hash_always_miss = true;
    } else {
        set req.url = regsub(req.url, "\?.*$", "");
    }
    return (hash);
}

sub vcl_hash {
    # The pair is cached under its path alone, whatever the query that fetched it.
    hash_data(regsub(req.url, "\?.*$", ""));
    if (req.http.host) {
        hash_data(req.http.host);
    } else {
        hash_data(server.ip);
    }
    return (lookup);
}

sub vcl_backend_response {
    set beresp.http.x-kavri-url = regsub(bereq.url, "\?.*$", "");
    if (bereq.url ~ "/manifest\.json(\.sig)?(\?.*)?$") {
        # The origin's short max-age, and never served past it.
        set beresp.grace = 0s;
        set beresp.keep = 0s;
        if (beresp.status == 200 && bereq.url ~ "/manifest\.json(\?.*)?$") {
            ban("obj.http.x-kavri-url == " + regsub(bereq.url, "\?.*$", "") + ".sig");
        }
    } elsif (bereq.url ~ "/racines/[0-9]+\.json(\.sig)?(\?.*)?$") {
        # Every launcher asks for the root after the newest it knows, which
        # the store mostly answers 403 or 404: cached like the manifest
        # (60 s, its default max-age), so that the origin sees one request
        # per minute, not one per player, and a new root is seen within it.
        if (beresp.status == 403 || beresp.status == 404) {
            set beresp.ttl = 60s;
        }
        set beresp.grace = 0s;
        set beresp.keep = 0s;
    } elsif (bereq.url ~ "/(fichiers|paquet)/") {
        if (std.integer(beresp.http.Content-Length, 0) > 1073741824) {
            # Not cached, and later requests for it go straight to the origin.
            return (pass(1d));
        }
        if (beresp.status == 200) {
            set beresp.ttl = 365d;
        } else {
            # A missing object may be published a moment later.
            set beresp.ttl = 1s;
            set beresp.grace = 0s;
        }
    }
    return (deliver);
}

sub vcl_deliver {
    unset resp.http.x-kavri-url;
    if (obj.hits > 0) {
        set resp.http.X-Cache = "HIT";
    } else {
        set resp.http.X-Cache = "MISS";
    }
}
