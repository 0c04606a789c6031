// HTTP client over WinHTTP, in asynchronous mode.
//
// Every WinHTTP call that may wait (send, receive the headers, read) is
// issued asynchronously; the calling thread then waits on a condition that
// the status callback, the context's stop callback and the time limits can
// all end. So a cancellation returns at once whatever WinHTTP is doing: the
// request handle is then closed, and the state that the callback touches
// (including the read buffer) lives until WinHTTP reports the handle closed.
// Time limits are kept here rather than by WinHTTP, whose receive time-out
// would also cut a body that is merely slow; WinHTTP keeps the connect one.
// Every handle is held by a `Possede` and closed by it.
//
// The proxy is read from the environment at each request, else chosen for
// the request's address by the system's settings (`proxysSysteme`), so that
// what a report says of the proxy is what the request used; of the several
// that the settings may name, the next is tried while one cannot be reached. WinHTTP takes a
// named proxy only when its session is opened, so the client keeps one
// session per proxy setting (usually just one); connections are pooled per
// session by WinHTTP. gzip, when the request accepts it, is decoded here
// with zlib, which works on every Windows version (and under Wine); WinHTTP's
// own decompression is never turned on, so any other body comes as sent.
#include "plateforme/http.hpp"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "commun/encodage.hpp"
#include "commun/adresse.hpp"
#include "commun/flux_zlib.hpp"
#include "commun/texte.hpp"
#include "plateforme/http_commun.hpp"
#include "plateforme/windows/poignee.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

namespace {

using Horloge = std::chrono::steady_clock;

constexpr size_t tailleTampon = 65536;
constexpr DWORD connexionParDefaut = 60000;  // WinHTTP's own connect limit, in ms

const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string u16(std::string_view s) { return utf8VersUtf16(s); }
std::string u8(const wchar_t* s, size_t n) {
    return utf16VersUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

// What WinHTTP needs of a proxy address "http://user:password@host:port/"
// (the scheme is optional): the credentials percent-decoded, as curl takes them.
struct Proxy {
    std::string serveur;  // host:port
    std::string utilisateur, motDePasse;
};

Proxy lireProxy(std::string_view v) {
    const Adresse a = decouperAdresse(v);
    return {a.hoteEtPort(), sansPourcents(a.utilisateur.value_or("")), sansPourcents(a.motDePasse.value_or(""))};
}

// NO_PROXY ("a.com,.b.org,10.0.0.1") as a WinHTTP bypass list: each name
// also covers its subdomains. nullopt for "*": no proxy at all.
std::optional<std::string> listeContournement(std::string_view v) {
    std::string liste;
    while (!v.empty()) {
        size_t virgule = v.find(',');
        std::string_view e = rogner(v.substr(0, virgule));
        v = virgule == std::string_view::npos ? std::string_view() : v.substr(virgule + 1);
        if (e == "*") return std::nullopt;
        while (e.starts_with('.') || e.starts_with("*.")) e.remove_prefix(e.starts_with('.') ? 1 : 2);
        if (e.empty()) continue;
        if (!liste.empty()) liste += ';';
        liste += std::string(e) + ";*." + std::string(e);
    }
    return liste;
}

const char* causeFrancaise(DWORD e) {
    switch (e) {
        case ERROR_WINHTTP_TIMEOUT: return "délai dépassé";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "hôte introuvable";
        case ERROR_WINHTTP_CANNOT_CONNECT: return "connexion impossible";
        case ERROR_WINHTTP_CONNECTION_ERROR: return "connexion interrompue";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "réponse du serveur invalide";
        case ERROR_WINHTTP_REDIRECT_FAILED: return "redirection impossible";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "échec de la connexion sécurisée";
        case ERROR_WINHTTP_INVALID_URL: return "adresse invalide";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "protocole non pris en charge";
        case ERROR_WINHTTP_OPERATION_CANCELLED: return "requête abandonnée";
        default: return "erreur de transport";
    }
}

// A WinHTTP session: the connection pool of one proxy setting; `serveur`
// empty: no proxy.
HINTERNET ouvrirSession(const std::string& serveur, const std::string& contournement) {
    constexpr DWORD asynchrone = WINHTTP_FLAG_ASYNC;
    if (serveur.empty())
        return proc::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, asynchrone);
    std::u16string s = u16(serveur), c = u16(contournement);
    return proc::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, w(s),
                             contournement.empty() ? WINHTTP_NO_PROXY_BYPASS : w(c), asynchrone);
}

// `cible` (a Location header) resolved against the address `base`.
std::string resoudre(const std::string& base, std::string_view cible) {
    const Adresse b = decouperAdresse(base);
    if (decouperAdresse(cible).schema || !b.schema) return std::string(cible);
    if (cible.starts_with("//")) return *b.schema + ":" + std::string(cible);
    // The base up to its path: the scheme and the authority as written.
    std::size_t suite = b.chemin.size();
    if (b.requete) suite += 1 + b.requete->size();
    if (b.fragment) suite += 1 + b.fragment->size();
    std::string origine = base.substr(0, base.size() - suite);
    if (cible.starts_with('/')) return origine + std::string(cible);
    std::string chemin = b.chemin.empty() ? "/" : b.chemin;
    if (cible.starts_with('?')) return origine + chemin + std::string(cible);
    return origine + chemin.substr(0, chemin.rfind('/') + 1) + std::string(cible);
}

// What the status callback shares with the waiting thread.
struct Etat {
    std::mutex mu;
    std::condition_variable cv;
    bool termine = false;  // the pending call has completed
    DWORD erreur = 0;      // its error, when it failed
    DWORD lus = 0;         // bytes read by a completed read
    bool annule = false;   // the context was cancelled
    std::vector<char> tampon = std::vector<char>(tailleTampon);
    std::string adresse;  // the request's address, followed through redirects
    bool redirige = false;
};

// The callback's context: a reference to the state, released when WinHTTP
// closes the request handle for good.
using Porteur = std::shared_ptr<Etat>;

void CALLBACK rappel(HINTERNET, DWORD_PTR contexte, DWORD statut, LPVOID info, DWORD longueur) {
    auto* porteur = reinterpret_cast<Porteur*>(contexte);
    if (porteur == nullptr) return;
    if (statut == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete porteur;
        return;
    }
    Etat& e = **porteur;
    std::lock_guard v(e.mu);
    switch (statut) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: e.termine = true; break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            e.lus = info ? *static_cast<DWORD*>(info) : 0;
            e.termine = true;
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            e.lus = longueur;
            e.termine = true;
            break;
        case WINHTTP_CALLBACK_STATUS_REDIRECT:
            if (info) {
                auto* cible = static_cast<const wchar_t*>(info);
                e.adresse = resoudre(e.adresse, u8(cible, wcslen(cible)));
                e.redirige = true;
            }
            return;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            e.erreur = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
            if (e.erreur == 0) e.erreur = ERROR_WINHTTP_INTERNAL_ERROR;
            e.termine = true;
            break;
        default: return;
    }
    e.cv.notify_all();
}

class ReponseWinHttp final : public ReponseHttp {
public:
    // `debut`: when `get` was called, from which the limits count.
    ReponseWinHttp(std::shared_ptr<PoigneeInternet> session, const Contexte& ctx, const RequeteHttp& requete,
                   Horloge::time_point debut)
        : session_(std::move(session)), ctx_(ctx), url_(requete.url), adresse_(sansIdentifiants(requete.url)),
          delaiEntetes_(requete.delaiEntetes), delaiTotal_(requete.delaiTotal),
          delaiInactivite_(requete.delaiInactivite) {
        if (delaiEntetes_.count() > 0) finEntetes_ = debut + delaiEntetes_;
        if (delaiTotal_.count() > 0) finTotale_ = debut + delaiTotal_;
    }

    // The request is closed before its connection, the session last (it
    // outlives both as the first member).
    ~ReponseWinHttp() override {
        reveil_.reset();
        requete_.reinitialiser();
        connexion_.reinitialiser();
    }

    Statut demarrer(const RequeteHttp& requete, const Proxy* proxy);
    // Whether `demarrer` failed for want of reaching the proxy (or the
    // server, without one): another proxy of the list may do.
    bool injoignable() const {
        return erreurTransport_ == ERROR_WINHTTP_CANNOT_CONNECT || erreurTransport_ == ERROR_WINHTTP_NAME_NOT_RESOLVED ||
               erreurTransport_ == ERROR_WINHTTP_TIMEOUT;
    }

    int statut() const override { return statut_; }
    const std::string& urlFinale() const override { return urlFinale_; }
    std::string entete(std::string_view nom) const override { return valeurEntete(entetes_, nom); }
    Resultat<size_t> lire(char* tampon, size_t taille) override;

private:
    Erreur erreurWinHttp(DWORD code) const {
        return Erreur(fmt("requête %s : %s (erreur WinHTTP %d)", adresse_, causeFrancaise(code),
                          static_cast<int64_t>(code)),
                      ErrReseau());
    }
    // Issues one asynchronous call and waits for its completion, within the
    // limits of the phase: the headers' and the total one while the response
    // is awaited, the total one and the inactivity one (counted from the
    // call) while the body is read.
    template <class Appel>
    Statut attendre(bool phaseEntetes, Appel appel);
    Resultat<size_t> lireBrut();
    Statut lireEntetes();

    std::shared_ptr<PoigneeInternet> session_;
    Contexte ctx_;
    std::string url_;
    std::string adresse_;  // `url_` without credentials, as messages name it
    std::chrono::milliseconds delaiEntetes_, delaiTotal_, delaiInactivite_;
    std::optional<Horloge::time_point> finEntetes_, finTotale_;

    // The callback's state lives until WinHTTP reports the request handle
    // closed, through the `Porteur` that the callback then deletes.
    std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
    PoigneeInternet connexion_;
    PoigneeInternet requete_;
    std::optional<Contexte::Rappel> reveil_;

    int statut_ = 0;
    std::string urlFinale_;
    std::vector<std::pair<std::string, std::string>> entetes_;
    std::optional<int64_t> longueurAttendue_;  // Content-Length of the bytes as sent
    int64_t recus_ = 0;

    // Raw bytes read but not yet handed over (or not yet decoded).
    size_t brutDebut_ = 0, brutFin_ = 0;
    bool finBrute_ = false;
    std::optional<FluxInflate> gzip_;  // the body is gzip, decoded here
    bool finGzip_ = false;             // the last gzip member is complete
    std::optional<Erreur> echec_;
    DWORD erreurTransport_ = 0;  // WinHTTP's error of the last call that failed
};

template <class Appel>
Statut ReponseWinHttp::attendre(bool phaseEntetes, Appel appel) {
    {
        std::lock_guard v(etat_->mu);
        etat_->termine = false;
        etat_->erreur = 0;
        etat_->lus = 0;
    }
    if (!appel()) return echec(erreurWinHttp(erreurTransport_ = GetLastError()));
    // The nearest limit of the phase, the limit it is and its length.
    std::optional<std::tuple<Horloge::time_point, LimiteHttp, std::chrono::milliseconds>> fin;
    auto borner = [&](std::optional<Horloge::time_point> t, LimiteHttp limite, std::chrono::milliseconds duree) {
        if (t && (!fin || *t < std::get<0>(*fin))) fin.emplace(*t, limite, duree);
    };
    borner(finTotale_, LimiteHttp::totale, delaiTotal_);
    if (phaseEntetes) {
        borner(finEntetes_, LimiteHttp::entetes, delaiEntetes_);
    } else if (delaiInactivite_.count() > 0) {
        borner(Horloge::now() + delaiInactivite_, LimiteHttp::inactivite, delaiInactivite_);
    }
    std::unique_lock v(etat_->mu);
    auto pret = [this] { return etat_->termine || etat_->annule; };
    if (fin) {
        etat_->cv.wait_until(v, std::get<0>(*fin), pret);
    } else {
        etat_->cv.wait(v, pret);
    }
    if (etat_->annule) return echec(ctx_.erreur());
    if (!etat_->termine) return echec(erreurDelai(adresse_, std::get<1>(*fin), std::get<2>(*fin)));
    if (etat_->erreur != 0) return echec(erreurWinHttp(erreurTransport_ = etat_->erreur));
    return {};
}

Statut ReponseWinHttp::demarrer(const RequeteHttp& requete, const Proxy* proxy) {
    std::u16string url16 = u16(url_);
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!proc::WinHttpCrackUrl(w(url16), 0, 0, &uc)) return echec(erreurWinHttp(GetLastError()));
    if (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS)
        return echec(erreurWinHttp(ERROR_WINHTTP_UNRECOGNIZED_SCHEME));
    std::u16string hote(reinterpret_cast<const char16_t*>(uc.lpszHostName), uc.dwHostNameLength);
    std::u16string chemin(reinterpret_cast<const char16_t*>(uc.lpszUrlPath), uc.dwUrlPathLength);
    chemin.append(reinterpret_cast<const char16_t*>(uc.lpszExtraInfo), uc.dwExtraInfoLength);
    if (chemin.empty()) chemin.push_back(u'/');

    connexion_.reinitialiser(proc::WinHttpConnect(session_->get(), w(hote), uc.nPort, 0));
    if (!connexion_) return echec(erreurWinHttp(GetLastError()));
    requete_.reinitialiser(proc::WinHttpOpenRequest(connexion_.get(), L"GET", w(chemin), nullptr, WINHTTP_NO_REFERER,
                                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!requete_) return echec(erreurWinHttp(GetLastError()));
    HINTERNET r = requete_.get();
    etat_->adresse = url_;
    // The callback's context belongs to the callback once it is installed
    // (it deletes it when the handle closes); until then, to this call.
    auto porteur = std::make_unique<Porteur>(etat_);
    auto contexte = reinterpret_cast<DWORD_PTR>(porteur.get());
    proc::WinHttpSetOption(r, WINHTTP_OPTION_CONTEXT_VALUE, &contexte, sizeof contexte);
    if (proc::WinHttpSetStatusCallback(r, rappel,
                                       WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                           WINHTTP_CALLBACK_FLAG_REDIRECT,
                                       0) == WINHTTP_INVALID_STATUS_CALLBACK)
        return echec(erreurWinHttp(GetLastError()));
    (void)porteur.release();

    // Waits are bounded here; WinHTTP itself only bounds connecting and sending.
    auto connexion = requete.delaiConnexion.count() > 0 ? static_cast<DWORD>(requete.delaiConnexion.count())
                                                        : connexionParDefaut;
    proc::WinHttpSetTimeouts(r, 0, static_cast<int>(connexion), 30000, 0);
    DWORD infini = 0xFFFFFFFF;
    proc::WinHttpSetOption(r, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &infini, sizeof infini);
    if (proxy && !proxy->utilisateur.empty()) {
        std::u16string u = u16(proxy->utilisateur), m = u16(proxy->motDePasse);
        proc::WinHttpSetOption(r, WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(w(u)),
                               static_cast<DWORD>(u.size()));
        proc::WinHttpSetOption(r, WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(w(m)),
                               static_cast<DWORD>(m.size()));
    }

    bool decoder = requete.accepterGzip;
    std::string entetes;
    for (const auto& [nom, valeur] : requete.entetes) {
        if (minuscules(nom) == "range") decoder = false;
        entetes += nom + ": " + valeur + "\r\n";
    }
    if (decoder) entetes += "Accept-Encoding: gzip\r\n";
    // WinHTTP refuses an empty list of headers.
    std::u16string entetes16 = u16(entetes);
    if (!entetes16.empty() &&
        !proc::WinHttpAddRequestHeaders(r, w(entetes16), static_cast<DWORD>(entetes16.size()),
                                        WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
        return echec(erreurWinHttp(GetLastError()));

    auto etat = etat_;
    reveil_.emplace(ctx_, [etat] {
        std::lock_guard v(etat->mu);
        etat->annule = true;
        etat->cv.notify_all();
    });
    if (auto s = attendre(true, [&] {
            return proc::WinHttpSendRequest(r, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                                            contexte);
        });
        !s)
        return s;
    if (auto s = attendre(true, [&] { return proc::WinHttpReceiveResponse(r, nullptr); }); !s) return s;
    if (auto s = lireEntetes(); !s) return s;

    std::string codage = minuscules(entete("Content-Encoding"));
    if (decoder && (codage == "gzip" || codage == "x-gzip")) {
        auto flux = FluxInflate::ouvrir(CadreZlib::gzip);
        if (!flux) return echec(erreurf("requête %s : %w", adresse_, flux.error()));
        gzip_.emplace(std::move(*flux));
        std::erase_if(entetes_, [](const auto& h) {
            std::string n = minuscules(h.first);
            return n == "content-encoding" || n == "content-length";
        });
    }
    return {};
}

Statut ReponseWinHttp::lireEntetes() {
    DWORD code = 0, taille = sizeof code;
    if (!proc::WinHttpQueryHeaders(requete_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &code, &taille, WINHTTP_NO_HEADER_INDEX))
        return echec(erreurWinHttp(GetLastError()));
    statut_ = static_cast<int>(code);

    taille = 0;
    proc::WinHttpQueryHeaders(requete_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr,
                              &taille, WINHTTP_NO_HEADER_INDEX);
    std::vector<wchar_t> brut(taille / sizeof(wchar_t) + 1);
    if (!proc::WinHttpQueryHeaders(requete_.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                                   brut.data(), &taille, WINHTTP_NO_HEADER_INDEX))
        return echec(erreurWinHttp(GetLastError()));
    std::string texte = u8(brut.data(), taille / sizeof(wchar_t));
    std::string_view reste = texte;
    bool premiere = true;
    while (!reste.empty()) {
        size_t fin = reste.find("\r\n");
        std::string_view ligne = reste.substr(0, fin);
        reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 2);
        if (std::exchange(premiere, false)) continue;  // the status line
        size_t dp = ligne.find(':');
        if (dp == std::string_view::npos) continue;
        entetes_.emplace_back(std::string(rogner(ligne.substr(0, dp))), std::string(rogner(ligne.substr(dp + 1))));
    }
    if (minuscules(entete("Transfer-Encoding")).find("chunked") == std::string::npos) {
        std::string l = entete("Content-Length");
        if (!l.empty() && l.find_first_not_of("0123456789") == std::string::npos && l.size() < 19)
            longueurAttendue_ = std::stoll(l);
    }

    // WinHTTP's own answer, unless it still names the first address after
    // redirects (Wine does): then the redirects as the callback saw them.
    taille = 0;
    proc::WinHttpQueryOption(requete_.get(), WINHTTP_OPTION_URL, nullptr, &taille);
    std::vector<wchar_t> url(taille / sizeof(wchar_t) + 1);
    if (taille > 0 && proc::WinHttpQueryOption(requete_.get(), WINHTTP_OPTION_URL, url.data(), &taille))
        urlFinale_ = u8(url.data(), wcsnlen(url.data(), url.size()));
    std::lock_guard v(etat_->mu);
    if (urlFinale_.empty() || (etat_->redirige && urlFinale_ == url_)) urlFinale_ = etat_->adresse;
    return {};
}

// Reads the next raw bytes of the body into the state's buffer. It first
// asks how many bytes are there, then reads no more than that: a read of
// more may wait, in the calling thread, for the rest (Wine fills the whole
// buffer before it returns).
Resultat<size_t> ReponseWinHttp::lireBrut() {
    auto lus = [this] {
        std::lock_guard v(etat_->mu);
        return static_cast<size_t>(etat_->lus);
    };
    if (auto s = attendre(false, [&] { return proc::WinHttpQueryDataAvailable(requete_.get(), nullptr); }); !s)
        return echec(s.error());
    size_t n = std::min(lus(), etat_->tampon.size());
    if (n > 0) {
        auto s = attendre(false, [&] {
            return proc::WinHttpReadData(requete_.get(), etat_->tampon.data(), static_cast<DWORD>(n), nullptr);
        });
        if (!s) return echec(s.error());
        n = lus();
    }
    recus_ += static_cast<int64_t>(n);
    if (n == 0) {
        finBrute_ = true;
        if (longueurAttendue_ && recus_ < *longueurAttendue_)
            return echec(Erreur(fmt("requête %s : réponse tronquée (%d octets reçus sur %d annoncés)", adresse_,
                                    recus_, *longueurAttendue_),
                                ErrReseau()));
    }
    brutDebut_ = 0;
    brutFin_ = n;
    return n;
}

Resultat<size_t> ReponseWinHttp::lire(char* tampon, size_t taille) {
    if (echec_) return echec(*echec_);
    if (taille == 0) return 0;
    auto echouer = [this](Erreur e) -> Resultat<size_t> {
        echec_ = e;
        requete_.reinitialiser();
        return echec(std::move(e));
    };
    if (ctx_.annule()) return echouer(ctx_.erreur());
    if (finTotale_ && Horloge::now() >= *finTotale_)
        return echouer(erreurf("requête %s : délai total de %d ms dépassé", adresse_, delaiTotal_.count()));
    for (;;) {
        if (brutDebut_ == brutFin_ && !finBrute_) {
            auto n = lireBrut();
            if (!n) return echouer(n.error());
        }
        const char* brut = etat_->tampon.data() + brutDebut_;
        size_t disponible = brutFin_ - brutDebut_;
        if (!gzip_) {
            size_t k = std::min(taille, disponible);
            std::memcpy(tampon, brut, k);
            brutDebut_ += k;
            return k;  // 0 only at the end
        }
        if (disponible == 0) {
            if (!finGzip_)
                return echouer(Erreur(fmt("requête %s : réponse tronquée (flux gzip incomplet)", adresse_), ErrReseau()));
            return 0;
        }
        if (finGzip_) {  // another gzip member follows
            if (auto s = gzip_->recommencer(); !s) return echouer(erreurf("requête %s : %w", adresse_, s.error()));
            finGzip_ = false;
        }
        const size_t place = std::min<size_t>(taille, 1u << 30);
        gzip_->entree(brut, disponible);
        gzip_->sortie(tampon, place);
        int r = gzip_->inflate();
        brutDebut_ = brutFin_ - gzip_->entreeRestante();
        size_t produit = place - gzip_->sortieRestante();
        if (r == Z_STREAM_END) {
            finGzip_ = true;
        } else if (r != Z_OK && r != Z_BUF_ERROR) {
            return echouer(erreurf("requête %s : contenu gzip invalide", adresse_));
        }
        if (produit > 0) return produit;
    }
}

class ClientWinHttp final : public ClientHttp {
public:
    Resultat<std::unique_ptr<ReponseHttp>> get(const Contexte& ctx, const RequeteHttp& requete) override {
        if (ctx.annule()) return echec(ctx.erreur());
        const auto debut = Horloge::now();
        std::string variable =
            adresseHttps(requete.url) ? variableProxy("HTTPS_PROXY", "https_proxy")
                                      : variableProxy("HTTP_PROXY", "http_proxy");
        std::optional<Proxy> proxy;
        std::string contournement;
        if (!variable.empty()) {
            auto liste = listeContournement(variableProxy("NO_PROXY", "no_proxy"));
            if (liste) {
                proxy = lireProxy(variable);
                contournement = *liste;
            }
        }
        // Neither variable set: the system's choice for this address, whose
        // credentials, when it has some, go as the environment's do. Else the
        // environment's alone: NO_PROXY=*, or only the other scheme's
        // variable, is a direct session ("").
        bool environnement = !variableProxy("HTTPS_PROXY", "https_proxy").empty() ||
                             !variableProxy("HTTP_PROXY", "http_proxy").empty();
        std::vector<Proxy> proxys;
        if (proxy) {
            proxys = {*proxy};
        } else if (!environnement) {
            for (const std::string& p : proxysSysteme(ctx, requete.url)) proxys.push_back(lireProxy(p));
            if (ctx.annule()) return echec(ctx.erreur());
        }
        if (proxys.empty()) proxys = {Proxy{}};
        // The proxies in turn, while one cannot be reached; "" is a direct session.
        for (size_t i = 0;; ++i) {
            const Proxy& essai = proxys[i];
            auto session = sessionPour(essai.serveur, contournement);
            if (!session)
                return echec(erreurf("requête %s : ouverture de WinHTTP impossible (erreur %d)",
                                     sansIdentifiants(requete.url), static_cast<int64_t>(GetLastError())));
            auto r = std::make_unique<ReponseWinHttp>(session, ctx, requete, debut);
            auto s = r->demarrer(requete, essai.serveur.empty() ? nullptr : &essai);
            if (s) return std::unique_ptr<ReponseHttp>(std::move(r));
            if (i + 1 == proxys.size() || !r->injoignable() || ctx.annule()) return echec(s.error());
        }
    }

private:
    std::shared_ptr<PoigneeInternet> sessionPour(const std::string& serveur, const std::string& contournement) {
        std::string cle = serveur + "\n" + contournement;
        std::lock_guard v(mu_);
        auto& s = sessions_[cle];
        if (!s) {
            HINTERNET h = ouvrirSession(serveur, contournement);
            if (!h) {
                sessions_.erase(cle);
                return nullptr;
            }
            s = std::make_shared<PoigneeInternet>(h);
        }
        return s;
    }

    std::mutex mu_;
    std::map<std::string, std::shared_ptr<PoigneeInternet>> sessions_;
};

}  // namespace

std::shared_ptr<ClientHttp> nouveauClientHttp() { return std::make_shared<ClientWinHttp>(); }

}  // namespace kavri::plateforme
