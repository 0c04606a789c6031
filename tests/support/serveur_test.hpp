#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests, with fault injection.
//
//   ServeurTest serveur;
//   serveur.route("/manifest.json", {.corps = "{}"});
//   serveur.route("/lent", {.corps = "x", .delaiAvantEntetes = 200ms});
//   serveur.redirection("/ancien", "/manifest.json");
//   serveur.route("/compte", [](const RequeteRecue& r) { return ReponseTest{...}; });
//   client->get(ctx, {.url = serveur.url("/manifest.json")});
//
// Each route answers with a scripted `ReponseTest` or one built by a handler
// from the request. Every request is recorded (line, headers, connection),
// also for unknown paths, which get 404. A connection serves requests one
// after another (keep-alive) until the client or a response closes it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/socket_test.hpp"

namespace kavri::test {

struct RequeteRecue {
    std::string methode;
    std::string cible;   // as on the request line: a path, or an absolute URL through a proxy
    std::string chemin;  // the path, without query
    std::vector<std::pair<std::string, std::string>> entetes;
    int connexion = 0;   // number of the connection that carried it, from 1
    std::string corps;   // the request's body (an upload), as Content-Length gives it

    // A header's value (name compared without regard to case), or empty.
    std::string entete(std::string_view nom) const;
    bool aEntete(std::string_view nom) const;
};

enum class Compression {
    aucune,
    siDemandee,  // gzip when the request's Accept-Encoding names gzip
    toujours,    // gzip whatever the request says
};

struct ReponseTest {
    int statut = 200;
    std::vector<std::pair<std::string, std::string>> entetes{};  // added as given
    std::string corps{};
    // "Range: bytes=N-" (or N-M) gets 206 with Content-Range; false: the whole
    // body with 200, as a server that ignores ranges.
    bool plages = true;
    Compression compression = Compression::aucune;
    // Content-Length announced instead of the real size (a larger one makes
    // a short body: the connection is closed after the bytes actually sent).
    std::optional<std::int64_t> longueurAnnoncee{};
    // No Content-Length: the body ends when the connection closes.
    bool sansLongueur = false;
    // After the body (or instead of it, when empty) sends bytes forever,
    // until the client goes away or the server stops.
    bool sansFin = false;
    // Sends the headers and this many bytes of the body, then nothing until
    // `dureeBlocage` passes (or the server stops), then closes.
    std::optional<std::size_t> bloquerApres{};
    std::chrono::milliseconds dureeBlocage{std::chrono::minutes(5)};
    std::chrono::milliseconds delaiAvantEntetes{0};
    // When above 0, the body goes in pieces of this many bytes with
    // `pauseMorceaux` between two of them: a slow but steady server.
    std::size_t tailleMorceau = 0;
    std::chrono::milliseconds pauseMorceaux{0};
    // When not empty, sent as the whole response instead of all the above,
    // then the connection is closed.
    std::string brut{};
};

using Gestionnaire = std::function<ReponseTest(const RequeteRecue&)>;

class ServeurTest {
public:
    ServeurTest();
    ~ServeurTest();
    ServeurTest(const ServeurTest&) = delete;
    ServeurTest& operator=(const ServeurTest&) = delete;

    std::uint16_t port() const { return port_; }
    std::string adresse() const;                  // "127.0.0.1:port"
    std::string url(std::string_view chemin) const;  // "http://127.0.0.1:port" + chemin

    void route(const std::string& chemin, ReponseTest reponse);
    void route(const std::string& chemin, Gestionnaire gestionnaire);
    // `chemin` answers `statut` with Location: `cible`.
    void redirection(const std::string& chemin, const std::string& cible, int statut = 302);
    // `n` redirects from `chemin` to `cible`: chemin -> chemin-1 -> ... -> cible.
    void chaineRedirections(const std::string& chemin, int n, const std::string& cible, int statut = 302);

    std::vector<RequeteRecue> requetes() const;
    std::size_t nombreRequetes(std::string_view chemin) const;
    std::size_t nombrePlages(std::string_view chemin) const;  // requests with a Range header
    std::optional<RequeteRecue> derniere(std::string_view chemin) const;
    int connexionsAcceptees() const { return connexions_.load(); }

    // Stops accepting, ends every connection (also stalled ones) and joins
    // the threads. Called by the destructor.
    void arreter();

private:
    void accueillir();
    void servir(Prise prise, int numero);
    bool repondre(Prise prise, const RequeteRecue& requete);
    bool envoyerTout(Prise prise, std::string_view donnees);
    bool attendreArret(std::chrono::milliseconds duree);

    Prise ecoute_ = priseInvalide;
    std::uint16_t port_ = 0;
    std::atomic<bool> arret_{false};
    std::atomic<int> connexions_{0};
    mutable std::mutex mu_;
    std::condition_variable cvArret_;
    std::map<std::string, Gestionnaire> routes_;
    std::vector<RequeteRecue> requetes_;
    std::vector<std::thread> fils_;
    std::thread accueil_;
};

// gzip (RFC 1952) of `donnees`, made with zlib.
std::string compresserGzip(std::string_view donnees);
// Raw deflate data (RFC 1951) of `donnees`, as a zip entry holds it.
std::string deflateBrut(std::string_view donnees);

}  // namespace kavri::test
