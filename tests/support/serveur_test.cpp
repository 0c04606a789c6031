#include "support/serveur_test.hpp"

#include <algorithm>
#include <cstdlib>

#include "commun/adresse.hpp"
#include "commun/flux_zlib.hpp"
#include "commun/texte.hpp"

namespace kavri::test {

namespace {

using namespace std::chrono_literals;

constexpr int pas = 20;  // ms between two looks at the stop flag

std::string enMinuscules(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

const char* raison(int statut) {
    switch (statut) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

// Parses "bytes=N-" or "bytes=N-M"; nullopt when the header is something else.
std::optional<std::pair<std::int64_t, std::int64_t>> lirePlage(std::string_view v, std::int64_t taille) {
    if (!v.starts_with("bytes=")) return std::nullopt;
    v.remove_prefix(6);
    size_t tiret = v.find('-');
    // A suffix range such as "bytes=-5" is not handled: it gives nullopt, and the caller then
    // serves the whole body with status 200.
    if (tiret == 0 || tiret == std::string_view::npos) return std::nullopt;
    std::int64_t debut = std::atoll(std::string(v.substr(0, tiret)).c_str());
    std::int64_t fin = taille - 1;
    // The end is inclusive and held to the last byte: for a size of 10, "bytes=4-99" gives 4 and
    // 9, as "bytes=4-" does.
    if (tiret + 1 < v.size()) fin = std::min<std::int64_t>(fin, std::atoll(std::string(v.substr(tiret + 1)).c_str()));
    return std::pair{debut, fin};
}

}  // namespace

std::string RequeteRecue::entete(std::string_view nom) const {
    std::string n = enMinuscules(nom);
    for (const auto& [k, v] : entetes)
        if (enMinuscules(k) == n) return v;
    return {};
}

// Tells a header sent with an empty value from one that is absent; entete returns an empty string
// for both.
bool RequeteRecue::aEntete(std::string_view nom) const {
    std::string n = enMinuscules(nom);
    return std::any_of(entetes.begin(), entetes.end(), [&](const auto& e) { return enMinuscules(e.first) == n; });
}

namespace {

// The compressed bytes, or the failure's text in their place (a test then
// fails on them).
std::string compresserOuDire(std::string_view donnees, CadreZlib cadre, int niveau) {
    auto z = compresser(donnees, cadre, niveau);
    return z ? *z : "<" + z.error().texte() + ">";
}

}  // namespace

std::string compresserGzip(std::string_view donnees) { return compresserOuDire(donnees, CadreZlib::gzip, Z_BEST_SPEED); }

std::string deflateBrut(std::string_view donnees) { return compresserOuDire(donnees, CadreZlib::brut, 6); }

ServeurTest::ServeurTest() {
    ecoute_ = ecouterLocal(port_);
    if (ecoute_ == priseInvalide) std::abort();  // no test can run without it
    // Started last, since the accepting thread uses the listening socket at once.
    accueil_ = std::thread([this] { accueillir(); });
}

ServeurTest::~ServeurTest() { arreter(); }

std::string ServeurTest::adresse() const { return "127.0.0.1:" + std::to_string(port_); }

std::string ServeurTest::url(std::string_view chemin) const { return "http://" + adresse() + std::string(chemin); }

void ServeurTest::route(const std::string& chemin, ReponseTest reponse) {
    route(chemin, Gestionnaire([reponse = std::move(reponse)](const RequeteRecue&) { return reponse; }));
}

// Replaces the route when the path already has one; requests that come later get the new handler,
// even on a connection already open.
void ServeurTest::route(const std::string& chemin, Gestionnaire gestionnaire) {
    std::lock_guard v(mu_);
    routes_[chemin] = std::move(gestionnaire);
}

void ServeurTest::redirection(const std::string& chemin, const std::string& cible, int statut) {
    route(chemin, ReponseTest{.statut = statut, .entetes = {{"Location", cible}}, .corps = "redirection"});
}

// For "/a" and n = 3, the steps are "/a" to "/a-1", "/a-1" to "/a-2", and "/a-2" to the target, so
// a client follows exactly n redirections. With n = 0 no route is added.
void ServeurTest::chaineRedirections(const std::string& chemin, int n, const std::string& cible, int statut) {
    std::string depart = chemin;
    for (int i = 1; i <= n; ++i) {
        std::string suivant = i == n ? cible : chemin + "-" + std::to_string(i);
        redirection(depart, suivant, statut);
        depart = suivant;
    }
}

std::size_t ServeurTest::nombrePlages(std::string_view chemin) const {
    std::lock_guard v(mu_);
    return static_cast<std::size_t>(std::count_if(requetes_.begin(), requetes_.end(), [&](const RequeteRecue& r) {
        return r.chemin == chemin && r.aEntete("Range");
    }));
}

std::vector<RequeteRecue> ServeurTest::requetes() const {
    std::lock_guard v(mu_);
    return requetes_;
}

std::size_t ServeurTest::nombreRequetes(std::string_view chemin) const {
    std::lock_guard v(mu_);
    return static_cast<std::size_t>(
        std::count_if(requetes_.begin(), requetes_.end(), [&](const RequeteRecue& r) { return r.chemin == chemin; }));
}

// Searches from the end, as requests are kept in the order in which they were fully received.
std::optional<RequeteRecue> ServeurTest::derniere(std::string_view chemin) const {
    std::lock_guard v(mu_);
    for (auto i = requetes_.rbegin(); i != requetes_.rend(); ++i)
        if (i->chemin == chemin) return *i;
    return std::nullopt;
}

void ServeurTest::arreter() {
    {
        std::lock_guard v(mu_);
        // Set under the mutex so that a thread in attendreArret cannot miss the notification
        // between testing the flag and going to sleep.
        arret_ = true;
    }
    cvArret_.notify_all();
    // The accepting thread is joined first: after that nothing adds to the list of threads, and
    // the swap below takes them all.
    if (accueil_.joinable()) accueil_.join();
    std::vector<std::thread> fils;
    {
        std::lock_guard v(mu_);
        fils.swap(fils_);
    }
    // Joined without the mutex, because a connection's thread may still need it to record a
    // request or find its route before it ends.
    for (auto& f : fils) f.join();
    fermerPrise(ecoute_);
    ecoute_ = priseInvalide;
}

// A pause that the server's stop cuts short. True means that the server is stopping and the caller
// should give up; false means that the whole duration went by.
bool ServeurTest::attendreArret(std::chrono::milliseconds duree) {
    std::unique_lock v(mu_);
    return cvArret_.wait_for(v, duree, [this] { return arret_.load(); });
}

void ServeurTest::accueillir() {
    while (!arret_) {
        // Waits at most one step, so that the loop sees the stop flag even when no client
        // connects.
        if (attendrePrise(ecoute_, false, pas) != Attente::prete) continue;
        Prise p = accepter(ecoute_);
        if (p == priseInvalide) continue;
        int numero = ++connexions_;
        std::lock_guard v(mu_);
        // The thread receives the socket by value and closes it itself at the end of servir; the
        // number lets a test see which requests shared a connection.
        fils_.emplace_back([this, p, numero] { servir(p, numero); });
    }
}

// Sends everything or returns false, on a stop or a failed connection. A result of -1 means that
// the socket takes nothing for now: it waits for room and tries again; -2 ends the sending.
bool ServeurTest::envoyerTout(Prise prise, std::string_view donnees) {
    while (!donnees.empty()) {
        if (arret_) return false;
        long n = envoyer(prise, donnees.data(), donnees.size());
        if (n == -2) return false;
        if (n == -1) {
            if (attendrePrise(prise, true, pas) == Attente::erreur) return false;
            continue;
        }
        donnees.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void ServeurTest::servir(Prise prise, int numero) {
    // Bytes received and not yet used. It outlives each request, because one read may bring the
    // end of a request together with the start of the next.
    std::string recu;
    char tampon[16384];
    while (!arret_) {
        size_t fin = recu.find("\r\n\r\n");
        if (fin == std::string::npos) {
            // Headers that do not end within 1 MiB close the connection, which bounds the buffer.
            if (recu.size() > 1 << 20) break;
            Attente a = attendrePrise(prise, false, pas);
            if (a == Attente::erreur) break;
            if (a == Attente::delai) continue;
            long n = recevoir(prise, tampon, sizeof tampon);
            if (n == 0 || n == -2) break;
            if (n > 0) recu.append(tampon, static_cast<size_t>(n));
            continue;
        }
        std::string_view tete(recu.data(), fin);
        RequeteRecue r;
        r.connexion = numero;
        size_t eol = tete.find("\r\n");
        std::string_view ligne = tete.substr(0, eol);
        size_t e1 = ligne.find(' '), e2 = ligne.rfind(' ');
        // The target lies between the first and the last space: "GET /a HTTP/1.1" has them at 3
        // and 6, which gives "/a". A line without two spaces closes the connection unanswered.
        if (e1 == std::string_view::npos || e2 <= e1) break;
        r.methode = std::string(ligne.substr(0, e1));
        r.cible = std::string(ligne.substr(e1 + 1, e2 - e1 - 1));
        // A path, or the whole address in a request to a proxy.
        const std::string chemin = decouperAdresse(r.cible).chemin;
        r.chemin = chemin.empty() ? "/" : chemin;
        // The head was cut before its blank line, so the last header has no line end after it; the
        // search then gives npos and the loop stops once that header is read.
        while (eol != std::string_view::npos) {
            size_t debut = eol + 2;
            eol = tete.find("\r\n", debut);
            std::string_view l = tete.substr(debut, eol == std::string_view::npos ? std::string_view::npos : eol - debut);
            size_t dp = l.find(':');
            if (dp == std::string_view::npos) continue;
            r.entetes.emplace_back(std::string(rogner(l.substr(0, dp))), std::string(rogner(l.substr(dp + 1))));
        }
        // Removes the head and its 4-byte blank line; what is left starts the body, or the next
        // request.
        recu.erase(0, fin + 4);
        // A request's body (an upload) is read and kept with it, so that the
        // next request on the connection starts where it should.
        std::size_t longueur = 0;
        if (std::string l = r.entete("Content-Length"); !l.empty()) longueur = std::stoull(l);
        while (recu.size() < longueur && !arret_) {
            Attente a = attendrePrise(prise, false, pas);
            if (a == Attente::erreur) break;
            if (a == Attente::delai) continue;
            long n = recevoir(prise, tampon, sizeof tampon);
            if (n == 0 || n == -2) break;
            if (n > 0) recu.append(tampon, static_cast<size_t>(n));
        }
        // A body cut short by the client or by the stop is neither recorded nor answered.
        if (recu.size() < longueur) break;
        r.corps = recu.substr(0, longueur);
        recu.erase(0, longueur);
        {
            std::lock_guard v(mu_);
            // Recorded before the answer goes out, so a test that has received its response finds
            // the request in the list.
            requetes_.push_back(r);
        }
        if (!repondre(prise, r)) break;
        if (enMinuscules(r.entete("Connection")) == "close") break;
    }
    fermerPrise(prise);
}

// Sends the response; false when the connection must be closed after it.
bool ServeurTest::repondre(Prise prise, const RequeteRecue& requete) {
    Gestionnaire g;
    {
        std::lock_guard v(mu_);
        // The handler is copied under the mutex and called after its release: a slow one does not
        // hold up other connections, and it may itself change routes or read the recorded
        // requests.
        if (auto i = routes_.find(requete.chemin); i != routes_.end()) g = i->second;
    }
    ReponseTest rep = g ? g(requete) : ReponseTest{.statut = 404, .corps = "introuvable"};

    if (rep.delaiAvantEntetes > 0ms && attendreArret(rep.delaiAvantEntetes)) return false;
    // Raw bytes go out exactly as given, with no status line or header added, and the connection
    // closes after them.
    if (!rep.brut.empty()) {
        envoyerTout(prise, rep.brut);
        return false;
    }

    std::string corps = rep.corps;
    int statut = rep.statut;
    std::vector<std::pair<std::string, std::string>> entetes;
    bool gzip = rep.compression == Compression::toujours ||
                (rep.compression == Compression::siDemandee &&
                 enMinuscules(requete.entete("Accept-Encoding")).find("gzip") != std::string::npos);
    if (gzip) {
        corps = compresserGzip(corps);
        entetes.emplace_back("Content-Encoding", "gzip");
    }
    if (rep.plages && statut == 200 && requete.aEntete("Range")) {
        auto total = static_cast<std::int64_t>(corps.size());
        auto plage = lirePlage(requete.entete("Range"), total);
        if (plage && plage->first >= total) {
            statut = 416;
            entetes.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            corps.clear();
        } else if (plage) {
            statut = 206;
            entetes.emplace_back("Content-Range", "bytes " + std::to_string(plage->first) + "-" +
                                                      std::to_string(plage->second) + "/" + std::to_string(total));
            corps = corps.substr(static_cast<size_t>(plage->first),
                                 static_cast<size_t>(plage->second - plage->first + 1));
        }
    }

    // Without a Content-Length, only the closing of the connection tells the client where the body
    // ends.
    bool fermer = rep.sansLongueur || rep.sansFin;
    std::string tete = "HTTP/1.1 " + std::to_string(statut) + " " + raison(statut) + "\r\n";
    for (const auto& [k, v] : rep.entetes) tete += k + ": " + v + "\r\n";
    for (const auto& [k, v] : entetes) tete += k + ": " + v + "\r\n";
    if (!fermer) {
        std::int64_t longueur = rep.longueurAnnoncee.value_or(static_cast<std::int64_t>(corps.size()));
        // An announced length that differs from the body would make the client misread where the
        // next response starts, so the connection is not reused.
        if (longueur != static_cast<std::int64_t>(corps.size())) fermer = true;
        tete += "Content-Length: " + std::to_string(longueur) + "\r\n";
    }
    if (fermer) tete += "Connection: close\r\n";
    tete += "\r\n";

    if (rep.bloquerApres) {
        // The headers still announce the full length: the client gets the first bytes, then
        // silence until the block ends or the server stops, and then a closed connection.
        corps.resize(std::min(corps.size(), *rep.bloquerApres));
        if (envoyerTout(prise, tete) && envoyerTout(prise, corps)) attendreArret(rep.dureeBlocage);
        return false;
    }
    if (!envoyerTout(prise, tete)) return false;
    if (rep.tailleMorceau > 0) {
        for (size_t debut = 0; debut < corps.size(); debut += rep.tailleMorceau) {
            // The pause falls between pieces, not before the first. The pieces are plain parts of
            // the body, without chunked transfer framing.
            if (debut > 0 && attendreArret(rep.pauseMorceaux)) return false;
            if (!envoyerTout(prise, std::string_view(corps).substr(debut, rep.tailleMorceau))) return false;
        }
    } else if (!envoyerTout(prise, corps)) {
        return false;
    }
    if (rep.sansFin) {
        const std::string motif(65536, 'x');
        // Ends when the client closes its side or the server stops, as envoyerTout then returns
        // false.
        while (envoyerTout(prise, motif)) {
        }
        return false;
    }
    return !fermer;
}

}  // namespace kavri::test
