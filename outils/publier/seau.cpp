/*
 * Turns the operations of a store into signed HTTP requests on a bucket. An operation hashes its
 * body and calls `envoyer`, which builds side by side what is signed and what is sent; `essayer`
 * then signs, sends and tries again while the failure is a passing one, and `reussite` turns the
 * last answer into a status or a message. Callers that accept a 404, 409 or 412 test for it before
 * `reussite`, which would make it an error. Listing and error documents are read by plain text
 * searches, with no XML parser. The settings are fixed once the constructor ends; after that,
 * requests share the stock of connections.
 */
#include "publier/seau.hpp"

#include <gcrypt.h>

#include <charconv>
#include <memory>
#include <random>
#include <thread>

#include "commun/adresse.hpp"
#include "commun/texte.hpp"
#include "commun/encodage.hpp"
#include "maj/crypto.hpp"
#include "publier/horloge.hpp"
#include "publier/verrou.hpp"

namespace kavri::publier {

namespace {

// The text between <balise> and </balise> from `debut` on; `debut` moves past it.
std::optional<std::string_view> element(std::string_view xml, std::string_view balise, std::size_t& debut) {
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) on "<" + s + ">".
    std::string ouvre("<"), ferme("</");
    ouvre.append(balise).append(">");
    ferme.append(balise).append(">");
    // The view returned points into `xml`, which must outlive it. When either tag is missing
    // `debut` stays where it was, so a loop on `element` ends there.
    std::size_t a = xml.find(ouvre, debut);
    if (a == std::string_view::npos) return std::nullopt;
    a += ouvre.size();
    std::size_t b = xml.find(ferme, a);
    if (b == std::string_view::npos) return std::nullopt;
    debut = b + ferme.size();
    return xml.substr(a, b - a);
}

// Decodes in a single pass, so that a decoded character is never read again: "&amp;lt;" gives
// "&lt;", not "<". An "&" that starts none of the five entities is copied as it is.
std::string sansEntites(std::string_view s) {
    static constexpr std::pair<std::string_view, char> entites[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        bool remplace = false;
        if (s[i] == '&') {
            for (auto [texte, c] : entites) {
                if (s.substr(i).starts_with(texte)) {
                    r += c;
                    i += texte.size();
                    remplace = true;
                    break;
                }
            }
        }
        if (!remplace) r += s[i++];
    }
    return r;
}

// The store's reason, from its error document, for messages: " (Code : Message)".
std::string raisonErreur(std::string_view xml) {
    std::size_t debut = 0;
    auto code = element(xml, "Code", debut);
    if (!code) return "";
    // Searched from the start again, so the two elements may come in either order.
    debut = 0;
    auto message = element(xml, "Message", debut);
    std::string r = " (" + sansEntites(*code);
    if (message && !message->empty()) r.append(" : ").append(sansEntites(*message));
    return r + ")";
}

// Any other status is final and goes back to the caller at the first try, as `deposerSiAbsent`
// needs for 409 and 412.
bool statutPassager(int statut) {
    return statut == 408 || statut == 429 || statut == 500 || statut == 502 || statut == 503 || statut == 504;
}

}  // namespace

// A random share of the doubled wait, or what the store asks for in
// Retry-After (in seconds; a date is not read).
std::chrono::milliseconds attenteAvantReprise(const Reprises& r, int essai, const Entetes* entetes) {
    using std::chrono::milliseconds;
    // Bounded to a day before the product by 1000, which a huge number would overflow, then to
    // `attenteMax`: with the default 20 s, "3" waits 3 s and "120" waits 20 s. A value that does
    // not start with a number falls through to the random wait.
    if (entetes) {
        for (const auto& [nom, valeur] : *entetes) {
            std::int64_t s = 0;
            if (nom == "retry-after" &&
                std::from_chars(valeur.data(), valeur.data() + valeur.size(), s).ec == std::errc() && s >= 0)
                return std::min(milliseconds(std::min<std::int64_t>(s, 86400) * 1000), r.attenteMax);
        }
    }
    // With the defaults, try 1 draws from 250 to 500 ms, try 4 from 2 to 4 s, and from try 7 on
    // (32 s, cut to 20) from 10 to 20 s. The shift stops at 20 so that many tries cannot overflow
    // it.
    milliseconds plafond = std::min(r.premiereAttente * (std::int64_t{1} << std::min(essai - 1, 20)), r.attenteMax);
    // One generator per thread: no lock is needed, and each is seeded on its own so that workers
    // failing together do not draw the same waits.
    thread_local std::mt19937_64 alea{std::random_device{}()};
    std::uniform_int_distribution<std::int64_t> tirage(plafond.count() / 2, plafond.count());
    return milliseconds(tirage(alea));
}

// One unreadable object fails the whole page: a caller is never handed a listing with silent gaps.
Resultat<PageListe> lirePageListe(std::string_view xml) {
    PageListe page;
    std::size_t debut = 0;
    while (auto contenu = element(xml, "Contents", debut)) {
        // Each search restarts at the top of the object, as the order of its elements is not
        // relied on.
        std::size_t i = 0;
        auto nom = element(*contenu, "Key", i);
        i = 0;
        auto taille = element(*contenu, "Size", i);
        i = 0;
        auto date = element(*contenu, "LastModified", i);
        std::int64_t t = 0;
        if (!nom || !taille || !date ||
            std::from_chars(taille->data(), taille->data() + taille->size(), t).ec != std::errc())
            return echec(std::string("liste du seau illisible : un objet sans nom, taille ou date"));
        auto s = lireDateIso(*date);
        if (!s) return echec(fmt("liste du seau illisible : date %q", *date));
        i = 0;
        auto etag = element(*contenu, "ETag", i);
        std::string e = etag ? sansEntites(*etag) : std::string();
        // Entities go first, since the quotes may come as "&quot;": "&quot;9A0B&quot;" ends as
        // 9a0b, in lower case like the result of `md5Fichier`. An object without ETag keeps an
        // empty one.
        if (e.size() >= 2 && e.front() == '"' && e.back() == '"') e = e.substr(1, e.size() - 2);
        page.objets.push_back({sansEntites(*nom), t, *s, minuscules(e)});
    }
    std::size_t i = 0;
    auto tronque = element(xml, "IsTruncated", i);
    if (tronque && *tronque == "true") {
        i = 0;
        auto jeton = element(xml, "NextContinuationToken", i);
        // `lister` stops when `suite` is empty, so without this error a cut listing would pass for
        // a complete one.
        if (!jeton) return echec(std::string("liste du seau tronquée sans jeton de suite"));
        page.suite = sansEntites(*jeton);
    }
    return page;
}

Seau::Seau(ReglagesSeau reglages) : reglages_(std::move(reglages)) {
    while (reglages_.point.ends_with('/')) reglages_.point.pop_back();
    // Names are appended straight to the prefix, so it is either empty or ends with "/", and never
    // starts with one: "/jeu" becomes "jeu/".
    if (!reglages_.prefixe.empty() && !reglages_.prefixe.ends_with('/')) reglages_.prefixe += '/';
    while (reglages_.prefixe.starts_with('/')) reglages_.prefixe.erase(0, 1);
    // Taken from the same `point` as the URLs, because the host is part of what is signed.
    hote_ = decouperAdresse(reglages_.point).hoteEtPort();
}

std::string Seau::designation(std::string_view nom) const {
    return "s3://" + reglages_.seau + "/" + reglages_.prefixe + std::string(nom);
}

// `hashCorps` must be the SHA-256 of what is really sent, be it `corps` or the content of
// `fichier`; it is signed as given.
Resultat<ReponseS3> Seau::envoyer(std::string methode, std::string_view nom,
                                  std::vector<std::pair<std::string, std::string>> parametres, Entetes entetes,
                                  std::string corps, std::string fichier, std::string hashCorps) {
    RequeteASigner r;
    // Copied here, since `methode` is moved into `requete` further down.
    r.methode = methode;
    r.hote = hote_;
    r.chemin = "/" + reglages_.seau;
    // Without a name the request is for the bucket itself, as a listing needs; the prefix is then
    // a query parameter, not a part of the path.
    if (!nom.empty()) r.chemin.append("/").append(reglages_.prefixe).append(nom);
    r.parametres = parametres;
    r.entetes = std::move(entetes);
    r.hashCorps = std::move(hashCorps);
    RequeteS3 requete;
    requete.methode = std::move(methode);
    // The path and the query must reach the store in the encoding that was signed, or it refuses
    // the signature; hence the shared `encoderUri` and `chaineParametres`.
    requete.url = reglages_.point + encoderUri(r.chemin, true);
    if (!parametres.empty()) requete.url.append("?").append(chaineParametres(parametres));
    requete.corps = std::move(corps);
    requete.fichier = std::move(fichier);
    requete.autorite = reglages_.autorite;
    return essayer(r, requete);
}

// Sends `requete`, signed anew for each try. Every request may be sent
// again: objects are named by their content and the other files are
// rewritten whole.
Resultat<ReponseS3> Seau::essayer(const RequeteASigner& r, RequeteS3& requete) {
    // A setting of zero or less still gives one try.
    const int essais = std::max(1, reglages_.reprises.essais);
    for (int essai = 1;; ++essai) {
        // The signature covers the time, and a store refuses one too far from its own clock;
        // signing inside the loop keeps it fresh after the waits.
        requete.entetes = signerRequete(r, reglages_.identifiants, reglages_.region, dateUtcMaintenant(true));
        Resultat<ReponseS3> reponse = [&] {
            // Borrowed inside the lambda, so the connection is given back before the wait below
            // and other threads can use it meanwhile.
            auto connexion = connexions_.preter([] { return std::make_unique<ConnexionS3>(); });
            return (*connexion)->envoyer(requete);
        }();
        bool passager = reponse ? statutPassager(reponse->statut) : reponse.error().est(ErrEchangeInterrompu());
        if (!passager) return reponse;
        // Out of tries: a cut exchange stays an error, its cause wrapped, while a passing status
        // is returned as an answer carrying the number of tries, for `reussite` to report.
        if (essai == essais) {
            if (!reponse) return echec(erreurf("%w, après %d essais", reponse.error(), essais));
            reponse->essais = essais;
            return reponse;
        }
        std::this_thread::sleep_for(attenteAvantReprise(reglages_.reprises, essai, reponse ? &reponse->entetes : nullptr));
    }
}

namespace {

// `quoi` and `designation` open the message; the number of tries is added only when `essayer` gave
// up after several.
Statut reussite(const Resultat<ReponseS3>& reponse, std::string_view quoi, const std::string& designation) {
    if (!reponse) return echec(erreurf("%s %s : %w", quoi, designation, reponse.error()));
    if (reponse->statut < 200 || reponse->statut > 299) {
        return echec(fmt("%s %s : réponse HTTP %d%s%s", quoi, designation, reponse->statut,
                         raisonErreur(reponse->corps),
                         reponse->essais > 1 ? fmt(", après %d essais", reponse->essais) : std::string()));
    }
    return {};
}

Entetes entetesDepot(const Depot& depot) {
    return {{"Content-Type", depot.typeContenu}, {"Cache-Control", depot.cacheControl}};
}

}  // namespace

Resultat<std::vector<ObjetSeau>> Seau::lister(std::string_view dossier) {
    std::vector<ObjetSeau> objets;
    std::optional<std::string> suite;
    std::string sous = reglages_.prefixe;
    // The final "/" keeps "fichiers" from also matching a name such as "fichiers-bis/x".
    if (!dossier.empty()) sous.append(dossier).append("/");
    do {
        std::vector<std::pair<std::string, std::string>> parametres = {{"list-type", "2"}, {"prefix", sous}};
        if (suite) parametres.emplace_back("continuation-token", *suite);
        auto reponse = envoyer("GET", "", parametres, {}, "", "", maj::sha256Hex(""));
        if (auto s = reussite(reponse, "liste de", designation("")); !s) return echec(s.error());
        auto page = lirePageListe(reponse->corps);
        if (!page) return echec(page.error());
        for (auto& o : page->objets) {
            if (!o.nom.starts_with(sous)) continue;
            // Only the prefix goes, not `dossier`: with "jeu/", "jeu/fichiers/ab/abcd" becomes
            // "fichiers/ab/abcd", a name that `lire` and `supprimer` take as it is.
            o.nom.erase(0, reglages_.prefixe.size());
            objets.push_back(std::move(o));
        }
        suite = std::move(page->suite);
    } while (suite);
    return objets;
}

Statut Seau::deposerFichier(std::string_view nom, const std::string& fichier, const Depot& depot) {
    // The file is read here for its hash and again when sent; it must not change in between, or
    // the body would no longer match the signed hash.
    auto empreinte = maj::HashFichier(fichier);
    if (!empreinte) return echec(empreinte.error());
    auto reponse = envoyer("PUT", nom, {}, entetesDepot(depot), "", fichier, empreinte->H);
    return reussite(reponse, "envoi de", designation(nom));
}

Statut Seau::deposerTexte(std::string_view nom, std::string_view contenu, const Depot& depot) {
    auto reponse = envoyer("PUT", nom, {}, entetesDepot(depot), std::string(contenu), "", maj::sha256Hex(contenu));
    return reussite(reponse, "envoi de", designation(nom));
}

Resultat<bool> Seau::deposerSiAbsent(std::string_view nom, std::string_view contenu, const Depot& depot) {
    Entetes entetes = entetesDepot(depot);
    // The store itself tests and writes in one step, which a read followed by a PUT could not do
    // between two runs.
    entetes.emplace_back("If-None-Match", "*");
    auto reponse = envoyer("PUT", nom, {}, std::move(entetes), std::string(contenu), "", maj::sha256Hex(contenu));
    // 412: another object has the name; 409: another conditional PUT of it is under way.
    if (reponse && (reponse->statut == 412 || reponse->statut == 409)) return false;
    if (auto s = reussite(reponse, "envoi de", designation(nom)); !s) return echec(s.error());
    return true;
}

Resultat<std::optional<std::string>> Seau::lire(std::string_view nom) {
    auto reponse = envoyer("GET", nom, {}, {}, "", "", maj::sha256Hex(""));
    // An absent object gives an empty optional, a stored but empty one an optional holding an
    // empty string.
    if (reponse && reponse->statut == 404) return std::optional<std::string>();
    if (auto s = reussite(reponse, "lecture de", designation(nom)); !s) return echec(s.error());
    return std::optional<std::string>(std::move(reponse->corps));
}

Statut Seau::supprimer(std::string_view nom) {
    auto reponse = envoyer("DELETE", nom, {}, {}, "", "", maj::sha256Hex(""));
    // Also covers a repeated DELETE whose first try went through but whose answer was lost.
    if (reponse && reponse->statut == 404) return {};
    return reussite(reponse, "suppression de", designation(nom));
}

namespace {

// The bucket's lock as a store's: released on every way out.
class VerrouDuSeau : public VerrouStockage {
public:
    explicit VerrouDuSeau(VerrouSeau verrou) : verrou_(std::move(verrou)) {}
    ~VerrouDuSeau() override { (void)lever(); }
    Statut lever() override {
        if (!verrou_) return {};
        Statut s = verrou_->lever();
        // Emptied even when the release failed: a later call, the destructor's included, finds
        // nothing to do and reports success.
        verrou_.reset();
        return s;
    }

private:
    std::optional<VerrouSeau> verrou_;
};

}  // namespace

Resultat<std::unique_ptr<VerrouStockage>> Seau::verrouiller(std::string_view travail, std::int64_t version) {
    auto verrou = VerrouSeau::prendre(*this, travail, version);
    if (!verrou) return echec(verrou.error());
    return std::make_unique<VerrouDuSeau>(std::move(*verrou));
}

Resultat<std::string> md5Fichier(const std::string& chemin) {
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_MD5, 0) != 0) return echec(std::string("MD5 indisponible"));
    // Closes the handle on every return below.
    std::unique_ptr<gcry_md_handle, decltype(&gcry_md_close)> proprietaire(h, &gcry_md_close);
    std::vector<char> tampon(1 << 20);
    // Relies on the reading loop of `HashFichier`, which hands over each block; its own result
    // serves only to detect a failed read.
    auto lu = maj::HashFichier(chemin, tampon, [&](std::string_view bloc) -> Statut {
        gcry_md_write(h, bloc.data(), bloc.size());
        return {};
    });
    if (!lu) return echec(lu.error());
    // The digest lies in memory owned by `h`, so it is turned into text (16 bytes, 32 digits)
    // before the handle closes.
    const auto* d = reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_MD5));
    return hexMinuscule(std::string_view(d, 16));
}

}  // namespace kavri::publier
