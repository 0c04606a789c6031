#pragma once
// HTTP(S) GET: libcurl on Linux, WinHTTP on Windows, one interface.
// Redirects are followed (at most 10); proxies come from HTTPS_PROXY /
// HTTP_PROXY / NO_PROXY (either letter case, read at each request; on
// Windows, when none is set, from the system's settings: `proxysSysteme`); at most 8 idle
// connections per host are kept, each closed after 60 s idle. The body is
// the bytes as the server sends them, whatever its Content-Encoding says (a
// ".gz" file stays gzip), unless the request asks for gzip (`accepterGzip`)
// and has no "Range" header: then it accepts gzip content encoding, which is
// removed before the body reaches the caller (the response then shows
// neither Content-Encoding nor Content-Length). The body is streamed: only
// what the caller asks for is read, so a too large or endless body costs
// nothing.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"

namespace kavri::plateforme {

struct RequeteHttp {
    std::string url;
    std::vector<std::pair<std::string, std::string>> entetes;
    // Sends "Accept-Encoding: gzip" and decodes a gzip body: for a text that
    // is read whole (the manifest), never for a file that is kept as sent.
    bool accepterGzip = false;
    // Time allowed for the response headers (of the last redirect), counted
    // from the call of `get`, connection included; 0: none.
    std::chrono::milliseconds delaiEntetes{std::chrono::seconds(30)};
    // Time allowed for the whole request, body included; 0: none.
    std::chrono::milliseconds delaiTotal{0};
    // Time allowed to open the connection to the server (or the proxy); 0: the
    // library's own limit.
    std::chrono::milliseconds delaiConnexion{std::chrono::seconds(30)};
    // Time that a read of the body may wait without receiving a byte: a stalled
    // server fails the read instead of holding it for ever; 0: none.
    std::chrono::milliseconds delaiInactivite{std::chrono::seconds(60)};
};

// A request failed on the way: the connection, a time limit, a body cut or
// damaged. Every such error of the clients wraps it (their texts are their
// own); recognised by identity.
const Erreur& ErrReseau();

// An open response; destroying it closes it.
class ReponseHttp {
public:
    virtual ~ReponseHttp() = default;
    virtual int statut() const = 0;
    // The address that answered, after redirects.
    virtual const std::string& urlFinale() const = 0;
    // A response header's value (name compared without regard to case), or empty.
    virtual std::string entete(std::string_view nom) const = 0;
    // Reads up to `taille` bytes of the body into `tampon`; 0 means the end.
    virtual Resultat<size_t> lire(char* tampon, size_t taille) = 0;
};

class ClientHttp {
public:
    virtual ~ClientHttp() = default;
    // Sends a GET bound to `ctx`: cancelling it aborts the request promptly,
    // also while the body is being read through the response.
    virtual Resultat<std::unique_ptr<ReponseHttp>> get(const Contexte& ctx, const RequeteHttp& requete) = 0;
};

// The proxies that the user's system settings choose for `url`, in the
// order to try them while one cannot be reached, each as "host:port"
// ("user:password@host:port" when the setting gives credentials: never shown
// as it is) or empty for a direct connection; none: a direct connection.
// Windows: the automatic configuration script (configured or detected) when
// one answers within 10 s, else the proxy and bypass list set by hand, else
// the machine's WinHTTP setting. Cancelling `ctx` stops the wait for a
// script (the result is then none). Elsewhere there is no system setting
// besides the environment: none.
std::vector<std::string> proxysSysteme(const Contexte& ctx, std::string_view url);

// The platform's client. Each client has its own connection pool, used by
// all its requests, which may run concurrently from several threads.
std::shared_ptr<ClientHttp> nouveauClientHttp();

}  // namespace kavri::plateforme
