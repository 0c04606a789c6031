#include "maj/client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <vector>

#include "commun/encodage.hpp"
#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"

namespace kavri::maj {

namespace {

constexpr std::int64_t tailleMaxManifeste = 67108864;  // 64 MiB
constexpr std::int64_t tailleMaxSignature = 4096;

}  // namespace

const Erreur& ErrSignatureInvalide() {
    static const Erreur e("signature du manifeste invalide : mise à jour refusée par sécurité");
    return e;
}

const Erreur& ErrManifesteRefuse() {
    static const Erreur e("manifeste refusé");
    return e;
}

void Client::signal(const Progression& progression) const {
    if (Signal) Signal(progression);
}

std::shared_ptr<plateforme::ClientHttp> Client::http() const {
    static const std::shared_ptr<plateforme::ClientHttp> defaut = plateforme::nouveauClientHttp();
    return limiterDebit(HTTP ? HTTP : defaut, Limite);
}

std::optional<std::string> urlDeBase(std::string_view texte) {
    if (!texte.starts_with("http")) return std::nullopt;
    std::string url(texte);
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::vector<std::string> miroirsUtilisables(const std::vector<std::string>& miroirs, std::string_view url) {
    std::vector<std::string> retenus;
    for (const auto& texte : miroirs) {
        auto base = urlDeBase(texte);
        if (!base || *base == url || std::ranges::find(retenus, *base) != retenus.end()) continue;
        retenus.push_back(std::move(*base));
    }
    return retenus;
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::demander(const Contexte& ctx, std::string_view base,
                                                                   std::string_view nom, std::int64_t offset,
                                                                   std::int64_t dernier, bool frais,
                                                                   bool& defaillant) const {
    plateforme::RequeteHttp requete;
    requete.url = base;
    requete.url += nom;
    requete.entetes = {{"User-Agent", "KavriLauncher/1"}};
    // An object never changes under its name, so a cache may answer for it;
    // the manifest and its signature must come fresh.
    if (frais) requete.entetes.emplace_back("Cache-Control", "no-cache");
    requete.accepterGzip = frais;  // the manifest may come compressed; objects stay as stored
    if (dernier >= 0)
        requete.entetes.emplace_back("Range", fmt("bytes=%d-%d", std::max<std::int64_t>(offset, 0), dernier));
    else if (offset > 0)
        requete.entetes.emplace_back("Range", fmt("bytes=%d-", offset));
    auto reponse = http()->get(ctx, requete);
    if (!reponse) {
        defaillant = !ctx.annule();
        return reponse;
    }
    int statut = (*reponse)->statut();
    if (statut != 200 && statut != 206) {
        defaillant = statut == 404 || (statut >= 500 && statut <= 599);
        return echec(erreurf("%s : réponse HTTP %d", nom, statut));
    }
    defaillant = false;
    return reponse;
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::get(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, std::int64_t dernier) const {
    SuiviServeurs suivi;
    return get(ctx, nom, offset, suivi, dernier);
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::get(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, SuiviServeurs& suivi,
                                                              std::int64_t dernier) const {
    const std::size_t n = nombreServeurs();
    const std::size_t depart = prefere_->load() % n;
    suivi.serveur.reset();
    std::optional<Erreur> premiere;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (depart + k) % n;
        if (std::ranges::find(suivi.ecartes, i) != suivi.ecartes.end()) continue;
        bool defaillant = false;
        auto reponse = demander(ctx, serveur(i), nom, offset, dernier, false, defaillant);
        if (reponse) {
            suivi.serveur = i;
            if (n > 1) prefere_->store(i);
            return reponse;
        }
        if (!defaillant) return reponse;
        suivi.ecartes.push_back(i);
        if (!premiere) premiere = reponse.error();
    }
    if (!premiere) return echec(erreurf("%s : aucun serveur ne reste à essayer", nom));
    return echec(*premiere);
}

bool Client::ecarter(SuiviServeurs& suivi) const {
    if (!suivi.serveur) return false;
    const std::size_t i = *suivi.serveur;
    suivi.serveur.reset();
    suivi.ecartes.push_back(i);
    const std::size_t n = nombreServeurs();
    // Only from `i`: another worker may already have moved it to a server
    // that answers.
    std::size_t attendu = i;
    prefere_->compare_exchange_strong(attendu, (i + 1) % n);
    return suivi.ecartes.size() < n;
}

namespace {

// The whole body of `corps`, refused once it exceeds `maximum` bytes; never
// reads more than one byte beyond it.
Resultat<std::string> lireCorps(plateforme::ReponseHttp& corps, std::string_view nom, std::int64_t maximum) {
    const std::size_t limite = static_cast<std::size_t>(std::max<std::int64_t>(maximum, 0)) + 1;

    std::string octets;
    // A declared length sizes the buffer once; it is a hint, never trusted beyond the limit.
    std::string longueur = corps.entete("Content-Length");
    std::size_t annonce = 0;
    auto [fin, ec] = std::from_chars(longueur.data(), longueur.data() + longueur.size(), annonce);
    if (ec == std::errc() && fin == longueur.data() + longueur.size()) octets.reserve(std::min(annonce, limite));

    constexpr std::size_t morceau = 64 * 1024;
    while (octets.size() < limite) {
        std::size_t demande = std::min(morceau, limite - octets.size());
        std::size_t avant = octets.size();
        if (octets.capacity() < avant + demande)
            octets.reserve(std::min(limite, std::max(avant + demande, octets.capacity() * 2)));
        octets.resize(avant + demande);
        auto lu = corps.lire(octets.data() + avant, demande);
        if (!lu) return echec(lu.error());
        octets.resize(avant + *lu);
        if (*lu == 0) break;
    }
    if (octets.size() > static_cast<std::size_t>(maximum)) return echec(erreurf("%s trop gros", nom));
    return octets;
}

}  // namespace

Resultat<std::string> Client::lireTout(const Contexte& ctx, std::string_view nom, std::int64_t maximum) const {
    auto reponse = get(ctx, nom, 0);
    if (!reponse) return echec(reponse.error());
    return lireCorps(**reponse, nom, maximum);
}

Resultat<Manifeste> Client::manifesteDe(const Contexte& ctx, std::string_view base) const {
    const auto lire = [&](std::string_view nom, std::int64_t maximum) -> Resultat<std::string> {
        bool defaillant = false;
        auto reponse = demander(ctx, base, nom, 0, -1, true, defaillant);
        if (!reponse) return echec(reponse.error());
        return lireCorps(**reponse, nom, maximum);
    };
    auto donnees = lire("manifest.json", tailleMaxManifeste);
    if (!donnees) return echec(erreurf("serveur de mises à jour injoignable : %w", donnees.error()));
    auto signature = lire("manifest.json.sig", tailleMaxSignature);
    if (!signature) return echec(erreurf("signature introuvable : %w", signature.error()));
    auto m = Lire(*donnees, *signature, Cle);
    // The text stays the validation's own; the identity tells the caller
    // that the server answered.
    if (!m && !m.error().est(ErrSignatureInvalide())) return echec(Erreur(m.error().texte(), ErrManifesteRefuse()));
    return m;
}

Resultat<Manifeste> Client::Manifeste(const Contexte& ctx) {
    // A manifest and its signature published a moment apart can be read out
    // of step: one new fetch settles it, once per client.
    const std::array<std::chrono::milliseconds, 1> uneReprise{PauseReessai};
    const auto pauses = dejaReessaye ? std::span<const std::chrono::milliseconds>() : std::span(uneReprise);
    const Reessayable signatureRefusee = [this](const Erreur& e) {
        if (!e.est(ErrSignatureInvalide())) return false;
        dejaReessaye = true;
        return true;
    };
    std::string source = URL;  // the server that gave the manifest
    auto m = avecTentatives(
        ctx, pauses,
        [&](int) -> Resultat<maj::Manifeste> {
            signal(Progression{TypeEtape::recherche, "Recherche des mises à jour…", 0, 0, {}});
            source = URL;
            auto lu = manifesteDe(ctx, URL);
            // The base URL first, then the mirrors known from before; a
            // mirror is not trusted, so one whose manifest is not authentic
            // gives way to the next. A manifest refused with a valid
            // signature is the service's own word and ends the search.
            if (lu || ctx.annule() || lu.error().est(ErrManifesteRefuse()) || !MiroirsConnus) return lu;
            for (const auto& base : miroirsUtilisables(MiroirsConnus(), URL)) {
                auto autre = manifesteDe(ctx, base);
                if (autre) {
                    source = base;
                    return autre;
                }
                if (ctx.annule()) return echec(ctx.erreur());
            }
            return lu;
        },
        signatureRefusee);
    if (m) {
        // Objects come first from the server that gave the manifest, while
        // the manifest still lists it.
        Miroirs = miroirsUtilisables(m->Miroirs, URL);
        auto trouve = std::ranges::find(Miroirs, source);
        prefere_->store(trouve == Miroirs.end() ? 0 : static_cast<std::size_t>(trouve - Miroirs.begin()) + 1);
    }
    return m;
}

Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, std::string_view cle) {
    auto octets = decoderBase64(rogner(signature));
    if (!octets || octets->size() != 64) return echec(ErrSignatureInvalide());
    if (cle.size() != 32 || !verifierEd25519(cle, donnees, *octets)) return echec(ErrSignatureInvalide());
    auto m = decoderManifeste(donnees);
    if (!m) return echec(erreurf("manifeste illisible : %w", m.error()));
    if (auto s = m->Valider(); !s) return echec(s.error());
    return m;
}

Statut ControlerVersion(const Manifeste& manifeste, const Etat& etat) {
    if (manifeste.Version < etat.Version)
        return echec(erreurf(
            "le serveur propose la version %d, plus ancienne que la version installée %d : mise à jour refusée",
            manifeste.Version, etat.Version));
    return {};
}

}  // namespace kavri::maj
