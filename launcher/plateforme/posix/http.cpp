// HTTP client over libcurl.
//
// Each response drives its own transfer through its own multi handle, in the
// thread that reads it: `lire` hands the caller's buffer to the write
// callback, which fills it with the chunks that arrive, and the transfer is
// paused once the buffer is full or the read returns, so the body is never
// held in memory beyond one curl chunk. Chunks are large (`tailleReception`):
// a large read costs one system call and one callback, not sixteen. The DNS
// and TLS session caches of one client live in a curl share handle, locked
// per kind of data. The connections stay with the multi handle that opened
// them: the multi handles (each with its wake-up socket pair) and the easy
// handles of finished transfers go back to the client when a response is
// closed and serve its next requests, so a transfer costs no handle set-up
// and reuses the connection of the handle it takes. (A connection pool in the
// share would be locked at every step of every transfer, a lock that
// concurrent workers fight over.) Transfers use HTTP/1.1: one request per
// connection at a time.
// Cancellation wakes the multi handle's poll from the context's stop callback.
// The time limits of the headers, of the whole request and of a read that
// waits for the body are kept here, between polls; curl keeps the connect one.
#include "plateforme/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "commun/adresse.hpp"
#include "commun/stock_pretable.hpp"
#include "commun/texte.hpp"
#include "plateforme/http_commun.hpp"

namespace kavri::plateforme {

namespace {

using Horloge = std::chrono::steady_clock;

constexpr long redirectionsMax = 10;
constexpr long connexionsGardees = 2;  // idle connections kept by a multi handle: the server's, a redirect's
constexpr long inactiviteMax = 60;     // seconds before an idle connection is dropped
constexpr long tailleReception = 256 * 1024;  // bytes that curl receives at most in one chunk
constexpr size_t poigneesGardees = 16;        // idle handles of each kind kept by a client

// The handles of libcurl, each freed by its own function.
struct FermerMulti {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct FermerEasy {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct FermerPartage {
    void operator()(CURLSH* p) const { curl_share_cleanup(p); }
};
struct LibererListe {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using MultiCurl = std::unique_ptr<CURLM, FermerMulti>;
using EasyCurl = std::unique_ptr<CURL, FermerEasy>;
using PartageCurl = std::unique_ptr<CURLSH, FermerPartage>;
using ListeCurl = std::unique_ptr<curl_slist, LibererListe>;

void initialiserCurl() {
    static std::once_flag fait;
    std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The shared caches of one client, and its idle transfer handles.
class Partage {
public:
    Partage() : sh_(curl_share_init()) {
        CURLSH* sh = sh_.get();
        curl_share_setopt(sh, CURLSHOPT_LOCKFUNC, &Partage::verrouiller);
        curl_share_setopt(sh, CURLSHOPT_UNLOCKFUNC, &Partage::deverrouiller);
        curl_share_setopt(sh, CURLSHOPT_USERDATA, this);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(sh, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    Partage(const Partage&) = delete;
    Partage& operator=(const Partage&) = delete;
    CURLSH* poignee() const { return sh_.get(); }

    // An idle multi handle, or a new one (null when curl has no memory left).
    MultiCurl prendreMulti() {
        if (auto m = multis_.prendre()) return std::move(*m);
        MultiCurl m(curl_multi_init());
        if (m) curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, connexionsGardees);
        return m;
    }
    // An idle easy handle, its options back to their defaults, or a new one.
    EasyCurl prendreEasy() {
        if (auto e = easys_.prendre()) return std::move(*e);
        return EasyCurl(curl_easy_init());
    }
    // Takes back a multi handle that holds no transfer, and an easy handle
    // (may be null) whose transfer is over.
    void rendre(MultiCurl multi, EasyCurl easy) {
        if (multi) multis_.rendre(std::move(multi));
        if (easy) {
            curl_easy_reset(easy.get());
            easys_.rendre(std::move(easy));
        }
    }

private:
    static void verrouiller(CURL*, curl_lock_data d, curl_lock_access, void* u) {
        static_cast<Partage*>(u)->verrous_[static_cast<size_t>(d)].lock();
    }
    static void deverrouiller(CURL*, curl_lock_data d, void* u) {
        static_cast<Partage*>(u)->verrous_[static_cast<size_t>(d)].unlock();
    }
    // The locks outlive the share handle, whose clean-up takes them; the idle
    // easy handles, which use the share, go first.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> verrous_;
    PartageCurl sh_;
    StockPretable<MultiCurl> multis_{poigneesGardees};
    StockPretable<EasyCurl> easys_{poigneesGardees};
};

const char* causeFrancaise(CURLcode c) {
    switch (c) {
        case CURLE_COULDNT_RESOLVE_HOST: return "hôte introuvable";
        case CURLE_COULDNT_RESOLVE_PROXY: return "mandataire introuvable";
        case CURLE_COULDNT_CONNECT: return "connexion impossible";
        case CURLE_OPERATION_TIMEDOUT: return "délai dépassé";
        case CURLE_PARTIAL_FILE: return "réponse tronquée";
        case CURLE_RECV_ERROR: return "erreur de réception";
        case CURLE_SEND_ERROR: return "erreur d'envoi";
        case CURLE_GOT_NOTHING: return "le serveur n'a rien répondu";
        case CURLE_TOO_MANY_REDIRECTS: return "trop de redirections";
        case CURLE_PEER_FAILED_VERIFICATION: return "certificat du serveur refusé";
        case CURLE_SSL_CONNECT_ERROR: return "échec de la négociation TLS";
        case CURLE_BAD_CONTENT_ENCODING: return "contenu compressé invalide";
        case CURLE_UNSUPPORTED_PROTOCOL: return "protocole non pris en charge";
        case CURLE_URL_MALFORMAT: return "adresse invalide";
        case CURLE_WEIRD_SERVER_REPLY: return "réponse du serveur invalide";
        default: return nullptr;
    }
}

class ReponseCurl final : public ReponseHttp {
public:
    ReponseCurl(std::shared_ptr<Partage> partage, const Contexte& ctx, const RequeteHttp& requete)
        : partage_(std::move(partage)), ctx_(ctx), url_(requete.url), adresse_(sansIdentifiants(requete.url)) {
        debut_ = Horloge::now();
        if (requete.delaiEntetes.count() > 0) finEntetes_ = debut_ + requete.delaiEntetes;
        if (requete.delaiTotal.count() > 0) finTotale_ = debut_ + requete.delaiTotal;
        delaiEntetes_ = requete.delaiEntetes;
        delaiTotal_ = requete.delaiTotal;
        delaiInactivite_ = requete.delaiInactivite;
    }

    // The handles go back to the client (an easy handle only when its
    // transfer is over: one cut short is freed), then the header list that
    // they no longer use is freed.
    ~ReponseCurl() override {
        reveil_.reset();  // no wake-up may reach the multi handle once it is given back
        if (multi_ && easy_) curl_multi_remove_handle(multi_.get(), easy_.get());
        if (!fini_) easy_.reset();
        partage_->rendre(std::move(multi_), std::move(easy_));
    }

    Statut demarrer(const RequeteHttp& requete);

    int statut() const override { return statut_; }
    const std::string& urlFinale() const override { return urlFinale_; }
    std::string entete(std::string_view nom) const override { return valeurEntete(entetes_, nom); }
    Resultat<size_t> lire(char* tampon, size_t taille) override;

private:
    struct Reveil {
        CURLM* multi;
        void operator()() const { curl_multi_wakeup(multi); }
    };

    static size_t recevoirEntete(char* p, size_t, size_t n, void* u);
    static size_t recevoirCorps(char* p, size_t, size_t n, void* u);

    // Runs the transfer until `fait()` holds or it ends; a cancellation or
    // a time limit reached ends it with an error. In the body phase, the
    // wait is also bounded by the inactivity limit, counted from the call.
    template <class Pred>
    Statut pomper(bool phaseEntetes, Pred fait);
    Erreur erreurTransfert() const;

    std::shared_ptr<Partage> partage_;
    Contexte ctx_;
    std::string url_;
    std::string adresse_;  // `url_` without credentials, as messages name it
    ListeCurl entetesRequete_;
    MultiCurl multi_;
    EasyCurl easy_;
    std::optional<Contexte::Rappel> reveil_;
    char erreurs_[CURL_ERROR_SIZE] = {};

    Horloge::time_point debut_;
    std::optional<Horloge::time_point> finEntetes_, finTotale_;
    std::chrono::milliseconds delaiEntetes_{0}, delaiTotal_{0}, delaiInactivite_{0};

    // Headers of the response block being received, then of the final one.
    std::vector<std::pair<std::string, std::string>> entetes_;
    bool avecLocation_ = false;
    bool entetesFinis_ = false;
    int statut_ = 0;
    std::string urlFinale_;

    // The reader's buffer while `lire` runs the transfer.
    char* cible_ = nullptr;
    size_t capacite_ = 0;
    size_t copie_ = 0;
    std::string reste_;  // the part of a curl chunk that did not fit
    size_t resteLu_ = 0;
    bool enPause_ = false;
    bool fini_ = false;
    CURLcode resultat_ = CURLE_OK;
    std::optional<Erreur> echec_;  // a failure already reported, repeated on later reads
};

size_t ReponseCurl::recevoirEntete(char* p, size_t, size_t n, void* u) {
    auto* r = static_cast<ReponseCurl*>(u);
    if (r->entetesFinis_) return n;  // trailers of a chunked body
    std::string_view ligne = rogner(std::string_view(p, n));
    if (ligne.starts_with("HTTP/")) {
        r->entetes_.clear();
        r->avecLocation_ = false;
        return n;
    }
    if (ligne.empty()) {
        long code = 0;
        curl_easy_getinfo(r->easy_.get(), CURLINFO_RESPONSE_CODE, &code);
        bool intermediaire = code < 200 || (code >= 300 && code < 400 && r->avecLocation_);
        if (!intermediaire) r->entetesFinis_ = true;  // else curl follows the redirect
        return n;
    }
    size_t dp = ligne.find(':');
    if (dp == std::string_view::npos) return n;
    std::string nom(rogner(ligne.substr(0, dp)));
    if (minuscules(nom) == "location") r->avecLocation_ = true;
    r->entetes_.emplace_back(std::move(nom), std::string(rogner(ligne.substr(dp + 1))));
    return n;
}

size_t ReponseCurl::recevoirCorps(char* p, size_t, size_t n, void* u) {
    auto* r = static_cast<ReponseCurl*>(u);
    if (n == 0) return 0;
    if (r->cible_ == nullptr || r->copie_ == r->capacite_) {
        r->enPause_ = true;  // curl keeps the chunk and hands it again on resume
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t k = std::min(n, r->capacite_ - r->copie_);
    std::memcpy(r->cible_ + r->copie_, p, k);
    r->copie_ += k;
    if (k < n) {  // the buffer is now full: later chunks pause
        r->reste_.assign(p + k, n - k);
        r->resteLu_ = 0;
    }
    return n;
}

Erreur ReponseCurl::erreurTransfert() const {
    // curl's own text may name the proxy's address as it was set.
    std::string detail = sansIdentifiants(erreurs_[0] ? std::string(rogner(erreurs_)) : curl_easy_strerror(resultat_));
    if (const char* cause = causeFrancaise(resultat_))
        return Erreur(fmt("requête %s : %s (%s)", adresse_, cause, detail), ErrReseau());
    return Erreur(fmt("requête %s : %s", adresse_, detail), ErrReseau());
}

template <class Pred>
Statut ReponseCurl::pomper(bool phaseEntetes, Pred fait) {
    struct Limite {
        Horloge::time_point fin;
        LimiteHttp quoi;
        std::chrono::milliseconds duree;
    };
    Limite limites[3];
    size_t nombre = 0;
    if (phaseEntetes && finEntetes_) limites[nombre++] = {*finEntetes_, LimiteHttp::entetes, delaiEntetes_};
    if (finTotale_) limites[nombre++] = {*finTotale_, LimiteHttp::totale, delaiTotal_};
    if (!phaseEntetes && delaiInactivite_.count() > 0)
        limites[nombre++] = {Horloge::now() + delaiInactivite_, LimiteHttp::inactivite, delaiInactivite_};
    CURLM* multi = multi_.get();
    for (;;) {
        if (ctx_.annule()) return echec(ctx_.erreur());
        int actifs = 0;
        curl_multi_perform(multi, &actifs);
        int restants = 0;
        while (CURLMsg* m = curl_multi_info_read(multi, &restants)) {
            if (m->msg == CURLMSG_DONE) {
                fini_ = true;
                resultat_ = m->data.result;
            }
        }
        if (fait() || fini_) return {};

        long attente = -1;
        curl_multi_timeout(multi, &attente);
        if (attente < 0 || attente > 1000) attente = 1000;
        auto maintenant = Horloge::now();
        for (const Limite& l : std::span(limites, nombre)) {
            if (maintenant >= l.fin) return echec(erreurDelai(adresse_, l.quoi, l.duree));
            auto reste = std::chrono::ceil<std::chrono::milliseconds>(l.fin - maintenant).count();
            attente = std::min<long>(attente, static_cast<long>(reste));
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(attente), nullptr);
    }
}

Statut ReponseCurl::demarrer(const RequeteHttp& requete) {
    multi_ = partage_->prendreMulti();
    easy_ = partage_->prendreEasy();
    if (!multi_ || !easy_) return echec(erreurf("requête %s : initialisation de libcurl impossible", adresse_));

    bool decoder = requete.accepterGzip;
    for (const auto& [nom, valeur] : requete.entetes) {
        if (minuscules(nom) == "range") decoder = false;
        curl_slist* liste = curl_slist_append(entetesRequete_.get(), (nom + ": " + valeur).c_str());
        if (!liste) return echec(erreurf("requête %s : initialisation de libcurl impossible", adresse_));
        (void)entetesRequete_.release();  // now part of `liste`
        entetesRequete_.reset(liste);
    }

    // The proxy is read from the environment for each request. Both the
    // upper- and lower-case forms are honoured (curl alone ignores
    // HTTP_PROXY); setting it explicitly, even empty, keeps curl from
    // applying variables of its own.
    std::string proxy =
        adresseHttps(url_) ? variableProxy("HTTPS_PROXY", "https_proxy") : variableProxy("HTTP_PROXY", "http_proxy");
    std::string sansProxy = variableProxy("NO_PROXY", "no_proxy");

    CURL* e = easy_.get();
    curl_easy_setopt(e, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, entetesRequete_.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, redirectionsMax);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SHARE, partage_->poignee());
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, inactiviteMax);
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, tailleReception);
    if (requete.delaiConnexion.count() > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(requete.delaiConnexion.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, sansProxy.c_str());
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (decoder)
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
    else
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, erreurs_);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &ReponseCurl::recevoirEntete);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ReponseCurl::recevoirCorps);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    if (curl_multi_add_handle(multi_.get(), e) != CURLM_OK)
        return echec(erreurf("requête %s : initialisation de libcurl impossible", adresse_));
    reveil_.emplace(ctx_, Reveil{multi_.get()});

    if (auto s = pomper(true, [this] { return entetesFinis_; }); !s) return s;
    if (fini_ && resultat_ != CURLE_OK) return echec(erreurTransfert());

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    statut_ = static_cast<int>(code);
    char* efficace = nullptr;
    curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &efficace);
    urlFinale_ = efficace ? efficace : url_;
    // A body that curl decoded no longer has the announced encoding or length.
    std::string codage = minuscules(entete("Content-Encoding"));
    if (decoder && !codage.empty() && codage != "identity") {
        std::erase_if(entetes_, [](const auto& h) {
            std::string n = minuscules(h.first);
            return n == "content-encoding" || n == "content-length";
        });
    }
    return {};
}

Resultat<size_t> ReponseCurl::lire(char* tampon, size_t taille) {
    if (echec_) return echec(*echec_);
    if (taille == 0) return 0;
    if (resteLu_ < reste_.size()) {
        size_t k = std::min(taille, reste_.size() - resteLu_);
        std::memcpy(tampon, reste_.data() + resteLu_, k);
        resteLu_ += k;
        return k;
    }
    if (!fini_) {
        cible_ = tampon;
        capacite_ = taille;
        copie_ = 0;
        if (enPause_) {
            enPause_ = false;
            curl_easy_pause(easy_.get(), CURLPAUSE_CONT);  // may hand the kept chunk at once
        }
        Statut s = pomper(false, [this] { return copie_ > 0; });
        cible_ = nullptr;
        if (!s) {
            echec_ = s.error();
            return echec(s.error());
        }
        if (copie_ > 0) return copie_;
    }
    if (resultat_ != CURLE_OK) {
        echec_ = erreurTransfert();
        return echec(*echec_);
    }
    return 0;
}

class ClientCurl final : public ClientHttp {
public:
    ClientCurl() : partage_(std::make_shared<Partage>()) {}

    Resultat<std::unique_ptr<ReponseHttp>> get(const Contexte& ctx, const RequeteHttp& requete) override {
        if (ctx.annule()) return echec(ctx.erreur());
        auto r = std::make_unique<ReponseCurl>(partage_, ctx, requete);
        if (auto s = r->demarrer(requete); !s) return echec(s.error());
        return std::unique_ptr<ReponseHttp>(std::move(r));
    }

private:
    std::shared_ptr<Partage> partage_;
};

}  // namespace

std::vector<std::string> proxysSysteme(const Contexte&, std::string_view) { return {}; }

std::shared_ptr<ClientHttp> nouveauClientHttp() {
    initialiserCurl();
    return std::make_shared<ClientCurl>();
}

}  // namespace kavri::plateforme
