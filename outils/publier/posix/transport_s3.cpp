/*
 * Sends one request to the store over libcurl and returns its status, headers and body. envoyer
 * sets up the handle, and during curl_easy_perform curl calls back lireCorps for the body to send,
 * and lireEntete and ecrireCorps for the answer. An HTTP error status is still a normal reply
 * here, for the caller to judge; a failed result means that no complete exchange took place.
 * Failures that passager accepts carry ErrEchangeInterrompu as their cause.
 */
#include "publier/transport_s3.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <optional>

#include "commun/texte.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::publier {

namespace {

// The store's answers that are read whole: listings, error documents and
// the served manifest, read back.
constexpr std::size_t tailleMaxCorps = static_cast<std::size_t>(maj::tailleMaxManifeste);

// The body to send: the file when `fichier` is set, otherwise the string, where `position` marks
// what has been sent.
struct Lecture {
    plateforme::Fichier* fichier = nullptr;
    const std::string* corps = nullptr;
    std::size_t position = 0;
    bool echoue = false;
};

// Returning 0 tells curl that the body is over. A 10-byte string asked for 8 bytes at a time gives
// 8, then 2, then 0.
std::size_t lireCorps(char* tampon, std::size_t taille, std::size_t n, void* donnees) {
    auto* l = static_cast<Lecture*>(donnees);
    std::size_t voulu = taille * n;
    if (l->fichier) {
        auto lu = l->fichier->lire(tampon, voulu);
        if (!lu) {
            l->echoue = true;
            return CURL_READFUNC_ABORT;
        }
        return *lu;
    }
    std::size_t reste = l->corps->size() - l->position;
    std::size_t k = std::min(reste, voulu);
    l->corps->copy(tampon, k, l->position);
    l->position += k;
    return k;
}

std::size_t ecrireCorps(char* donnees, std::size_t taille, std::size_t n, void* sortie) {
    auto* r = static_cast<ReponseS3*>(sortie);
    // Taking fewer bytes than offered makes curl fail the transfer with a write error, which
    // passager does not accept.
    if (r->corps.size() + taille * n > tailleMaxCorps) return 0;
    r->corps.append(donnees, taille * n);
    return taille * n;
}

// Called once per header line. Names are kept in lower case because HTTP ignores their case; a
// status line such as "HTTP/1.1 200 OK" has no colon and adds nothing.
std::size_t lireEntete(char* donnees, std::size_t taille, std::size_t n, void* sortie) {
    auto* r = static_cast<ReponseS3*>(sortie);
    std::string_view ligne(donnees, taille * n);
    if (ligne.starts_with("HTTP/")) r->entetes.clear();  // a new response (after a 100 Continue)
    if (auto deux = ligne.find(':'); deux != std::string_view::npos)
        r->entetes.emplace_back(minuscules(ligne.substr(0, deux)), std::string(rogner(ligne.substr(deux + 1))));
    return taille * n;
}

struct ListeEntetes {
    curl_slist* l = nullptr;
    ~ListeEntetes() { curl_slist_free_all(l); }
};

// The failures of the way, not of the request: worth another try.
bool passager(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return true;
        default:
            return false;
    }
}

}  // namespace

// A single static object, attached as the cause of passing failures so that callers can tell them
// from the others.
const Erreur& ErrEchangeInterrompu() {
    static const Erreur e("échange avec le stockage interrompu");
    return e;
}

std::optional<Erreur> transportIndisponible() { return std::nullopt; }

struct ConnexionS3::Etat {
    CURL* curl = nullptr;
    ~Etat() {
        if (curl) curl_easy_cleanup(curl);
    }
};

ConnexionS3::ConnexionS3() : etat_(std::make_unique<Etat>()) {}
// Defined here, where Etat is complete, as unique_ptr needs to delete it.
ConnexionS3::~ConnexionS3() = default;

Resultat<ReponseS3> ConnexionS3::envoyer(const RequeteS3& requete) {
    if (!etat_->curl) etat_->curl = curl_easy_init();
    CURL* c = etat_->curl;
    if (!c) return echec(std::string("libcurl : initialisation impossible"));
    // Clears the options of the previous request but keeps the handle's open connections, which
    // the next request can reuse.
    curl_easy_reset(c);

    std::optional<plateforme::Fichier> fichier;
    std::int64_t taille = static_cast<std::int64_t>(requete.corps.size());
    if (!requete.fichier.empty()) {
        auto f = plateforme::Fichier::ouvrir(requete.fichier, plateforme::Fichier::Mode::lecture);
        if (!f) return echec(f.error());
        auto t = f->taille();
        if (!t) return echec(t.error());
        taille = *t;
        fichier.emplace(std::move(*f));
    }
    // Holds pointers to the local file and to the request's own body, so both must stay alive
    // until curl_easy_perform returns.
    Lecture lecture{fichier ? &*fichier : nullptr, &requete.corps};
    ReponseS3 reponse;

    ListeEntetes entetes;
    for (const auto& [nom, valeur] : requete.entetes) entetes.l = curl_slist_append(entetes.l, (nom + ": " + valeur).c_str());
    // The store answers at once; curl's wait for a "100 Continue" would only slow every upload.
    entetes.l = curl_slist_append(entetes.l, "Expect:");

    curl_easy_setopt(c, CURLOPT_URL, requete.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, entetes.l);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // Less than 1 byte per second for 60 seconds ends the transfer as a timeout, which passager
    // accepts. No limit is set on the total time, so a long upload that still moves goes on.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ecrireCorps);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reponse);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, lireEntete);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &reponse);
    if (!requete.autorite.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, requete.autorite.c_str());
    if (requete.methode == "PUT") {
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, lireCorps);
        curl_easy_setopt(c, CURLOPT_READDATA, &lecture);
        curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(taille));
    } else if (requete.methode == "HEAD") {
        // Without this curl would wait for a body that an answer to HEAD does not carry.
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else if (requete.methode != "GET") {
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, requete.methode.c_str());
    }

    CURLcode code = curl_easy_perform(c);
    // Tested before `code`: the abort asked for by lireCorps would otherwise be reported as a curl
    // error that does not name the file.
    if (lecture.echoue) return echec(fmt("%s : lecture impossible pendant l'envoi", requete.fichier));
    if (code != CURLE_OK) {
        std::string texte = fmt("%s %s : %s", requete.methode, requete.url, curl_easy_strerror(code));
        if (passager(code)) return echec(Erreur(std::move(texte), ErrEchangeInterrompu()));
        return echec(std::move(texte));
    }
    long statut = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
    reponse.statut = static_cast<int>(statut);
    return reponse;
}

}  // namespace kavri::publier
