// The game's default settings: "Data/Etc/ps-defaut.dat", when the game folder
// has one, is copied over the settings file "Data/Etc/ps.dat" when that is
// missing, at the first game start of an installation, and once more when an
// installation whose defaults date from before version 28 reaches 28.
#include <filesystem>

#include "maj/client.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// Versions below this one shipped defaults that a later version replaced.
constexpr std::int64_t versionNouveauxReglages = 28;

// The folder that holds `chemin` (lexically; the separators of the build's
// system), or an empty text when it has none. The UTF-8 text goes through
// char8_t so that Windows reads it as UTF-8, not in the ANSI code page.
std::string dossierDe(const std::string& chemin) {
    std::u8string u8(chemin.begin(), chemin.end());
    std::u8string dossier = std::filesystem::path(u8).parent_path().u8string();
    return std::string(dossier.begin(), dossier.end());
}

}  // namespace

Statut copierPs(const std::string& source, const std::string& cible) {
    auto entree = plateforme::Fichier::ouvrir(source, plateforme::Fichier::Mode::lecture);
    if (!entree) return echec(entree.error());
    if (std::string dossier = dossierDe(cible); !dossier.empty())
        if (auto r = plateforme::creerDossiers(dossier); !r) return r;

    // A temporary left by an earlier failed copy is truncated and reused.
    auto sortie = plateforme::FichierTemporaire::ouvrir(cible + ".tmp", plateforme::Fichier::Mode::creerTronquer);
    if (!sortie) return echec(sortie.error());
    std::string tampon(64 * 1024, '\0');
    for (;;) {
        auto lu = entree->lire(tampon.data(), tampon.size());
        if (!lu) return echec(lu.error());
        if (*lu == 0) break;
        if (auto ecrit = sortie->fichier().ecrire(tampon.data(), *lu); !ecrit) return ecrit;
    }

    // Replaced in one rename, so that a failure keeps the old settings; a
    // read-only settings file is made writable first.
    return sortie->placer(cible, remplacer);
}

ResultatPsDefaut Client::AppliquerPsDefaut(std::int64_t version) const {
    const std::string defaut = local("Data/Etc/ps-defaut.dat");
    if (!plateforme::infoFichier(defaut)) return {};

    const std::string reglages = local("Data/Etc/ps.dat");
    auto info = plateforme::infoFichier(reglages);
    // Only a file that is not there counts as missing; one that cannot be
    // looked up for another reason is left alone.
    const bool manquant = !info && plateforme::estAbsent(info.error());

    // A state file that exists but cannot be read (held by another program,
    // too large) leaves unknown what was applied, and saving would replace
    // the real state with an empty one: only a missing settings file is
    // restored then.
    auto lu = chargerEtat();
    if (!lu) {
        if (!manquant) return {};
        if (auto r = copierPs(defaut, reglages); !r) return {false, r.error()};
        return {true, std::nullopt};
    }

    Etat etat = std::move(*lu);
    const std::int64_t applique = etat.PsDefaut;
    const bool jamais = applique == 0;
    const bool encore = applique != 0 && applique < versionNouveauxReglages && version >= versionNouveauxReglages;
    if (!manquant && !jamais && !encore) return {};

    if (auto r = copierPs(defaut, reglages); !r) return {false, r.error()};
    if (jamais || encore) {
        // 0 means "never": a version of 0 or below is remembered as 1.
        etat.PsDefaut = version > 0 ? version : 1;
        if (auto r = ecrireEtat(etat); !r) return {true, r.error()};
    }
    return {true, std::nullopt};
}

}  // namespace kavri::maj
