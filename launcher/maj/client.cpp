#include "maj/client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>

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
    if (HTTP) return HTTP;
    static const std::shared_ptr<plateforme::ClientHttp> defaut = plateforme::nouveauClientHttp();
    return defaut;
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::get(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, std::int64_t dernier) const {
    plateforme::RequeteHttp requete;
    requete.url = URL;
    requete.url += nom;
    requete.entetes = {{"User-Agent", "KavriLauncher/1"}, {"Cache-Control", "no-cache"}};
    if (dernier >= 0)
        requete.entetes.emplace_back("Range", fmt("bytes=%d-%d", std::max<std::int64_t>(offset, 0), dernier));
    else if (offset > 0)
        requete.entetes.emplace_back("Range", fmt("bytes=%d-", offset));
    auto reponse = http()->get(ctx, requete);
    if (!reponse) return reponse;
    int statut = (*reponse)->statut();
    if (statut != 200 && statut != 206) return echec(erreurf("%s : réponse HTTP %d", nom, statut));
    return reponse;
}

Resultat<std::string> Client::lireTout(const Contexte& ctx, std::string_view nom, std::int64_t maximum) const {
    auto reponse = get(ctx, nom, 0);
    if (!reponse) return echec(reponse.error());
    plateforme::ReponseHttp& corps = **reponse;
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
    return avecTentatives(
        ctx, pauses,
        [&](int) -> Resultat<maj::Manifeste> {
            signal(Progression{TypeEtape::recherche, "Recherche des mises à jour…", 0, 0, {}});
            auto donnees = lireTout(ctx, "manifest.json", tailleMaxManifeste);
            if (!donnees) return echec(erreurf("serveur de mises à jour injoignable : %w", donnees.error()));
            auto signature = lireTout(ctx, "manifest.json.sig", tailleMaxSignature);
            if (!signature) return echec(erreurf("signature introuvable : %w", signature.error()));
            auto m = Lire(*donnees, *signature, Cle);
            // The text stays the validation's own; the identity tells the
            // caller that the server answered.
            if (!m && !m.error().est(ErrSignatureInvalide()))
                return echec(Erreur(m.error().texte(), ErrManifesteRefuse()));
            return m;
        },
        signatureRefusee);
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
