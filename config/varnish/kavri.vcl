vcl 4.1;
# The CDN in front of the update service's object store (an S3 gateway or
# any static origin). The origin stores every object as immutable, cached
# for a year, and the manifest and its signature with one short max-age:
#   - objects ("fichiers/", "paquet/") are cached for ever: their name is
#     their content's hash, so a cached copy can never be stale;
#   - the manifest and its signature follow the origin's max-age, served
#     no older (no grace), and a PURGE of either drops both together;
#   - the launcher sends "Cache-Control: no-cache" on every request; it is
#     ignored, or every object request would go back to the origin;
#   - Range requests are answered from the cache (206), the whole object
#     being fetched from the origin once.
# The start script rewrites the backend's port; an operator sets its own.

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
    # Public content: nothing of the request changes the answer.
    unset req.http.Cache-Control;
    unset req.http.Pragma;
    unset req.http.Cookie;
    unset req.http.Authorization;
    return (hash);
}

sub vcl_backend_response {
    set beresp.http.x-kavri-url = bereq.url;
    if (bereq.url ~ "/manifest\.json(\.sig)?(\?.*)?$") {
        # The origin's short max-age, and never served past it.
        set beresp.grace = 0s;
        set beresp.keep = 0s;
    } elsif (bereq.url ~ "/(fichiers|paquet)/") {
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
