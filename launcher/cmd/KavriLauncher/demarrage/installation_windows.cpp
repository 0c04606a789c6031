#include "KavriLauncher/demarrage/installation_windows.hpp"

#include <vector>

#include "KavriLauncher/demarrage/boite_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/chemins_absolus.hpp"
#include "KavriLauncher/demarrage/raccourci_windows.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

// "Kavri Morvane" in the user's profile folder (relative when USERPROFILE
// is not set).
std::string dossierProfil() {
    return plateforme::joindreChemin(plateforme::variableEnvironnement("USERPROFILE").value_or(""), "Kavri Morvane");
}

// Yes: the launcher goes into the default folder (or the fallback one) and
// restarts from there. Never true unless it already runs from there.
bool installerParDefaut(const std::string& exe, const std::string& defaut) {
    std::string cible = defaut;
    if (!plateforme::creerDossiers(cible)) {
        cible = dossierProfil();
        if (auto cree = plateforme::creerDossiers(cible); !cree) {
            std::string texte = std::string(T("Impossible de créer ")) + cible + " :\n" + cree.error().texte();
            boite(nullptr, texte, boiteErreur);
            return false;
        }
    }
    const std::string nouveau = plateforme::joindreChemin(cible, plateforme::nomFichier(exe));
    if (plateforme::memeChemin(exe, nouveau)) {
        raccourci(exe);
        return true;
    }
    if (auto copie = copier(exe, nouveau); !copie) {
        boite(nullptr, texteCopieImpossible(copie.error(), nouveau, cible), boiteErreur);
        return false;
    }
    // The copy starts in the current language.
    (void)choisirLangue(cible, langueCourante());
    raccourci(nouveau);
    // The copy waits for this process to end and release the guard.
    auto p = plateforme::Processus::lancer({.executable = nouveau, .arguments = {"-attendre"}, .dossier = cible});
    if (!p) boite(nullptr, p.error().texte(), boiteErreur);
    return false;
}

}  // namespace

std::string dossierParDefaut() {
    const std::string lecteur = plateforme::variableEnvironnement("SystemDrive").value_or("");
    if (!lecteur.empty()) return lecteur + "\\Kavri Morvane";
    return dossierProfil();
}

bool installationInitiale(const std::string& exe, const std::string& dossier) {
    // Neither sign of an installation makes a shortcut.
    if (plateforme::existe(plateforme::joindreChemin(dossier, "kavri-etat.json"))) return true;
    if (plateforme::existe(plateforme::joindreChemin(dossier, "Data"))) return true;

    const std::string defaut = dossierParDefaut();
    if (plateforme::memeChemin(defaut, dossier)) {
        raccourci(exe);
        return true;
    }

    const std::string texte = fmt(T("Bienvenue sur %s !\n\nLe jeu va être téléchargé (plusieurs Go).\n\nOui : "
                                    "l'installer dans %s (conseillé)\nNon : l'installer ici, dans %s\nAnnuler : quitter"),
                                  "Kavri Morvane", defaut, dossier);
    switch (boite(nullptr, texte, boiteQuestion)) {
        case IDNO:
            (void)choisirLangue(dossier, langueCourante());
            raccourci(exe);
            return true;
        case IDYES:
            return installerParDefaut(exe, defaut);
        default:
            // Cancelled, or the box closed: nothing written.
            return false;
    }
}

std::string texteCopieImpossible(const Erreur& erreur, const std::string& nouveau, const std::string& cible) {
    // Another program has the file open without letting others write it, as
    // Windows does for a running executable. Any other reason (a read-only
    // file, another user's) is the copy's failure, said as it is.
    const DWORD code = erreur.codeSysteme().value_or(CodeSysteme{}).valeur;
    if ((code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) && plateforme::existe(nouveau))
        return fmt(T("Le launcher est déjà ouvert dans %s.\nFermez-le, puis réessayez."), cible);
    return std::string(T("Impossible de copier le launcher :\n")) + erreur.texte();
}

Statut copier(const std::string& source, const std::string& destination) {
    auto entree = plateforme::Fichier::ouvrir(source, plateforme::Fichier::Mode::lecture);
    if (!entree) return echec(entree.error());
    auto sortie = plateforme::Fichier::ouvrir(destination, plateforme::Fichier::Mode::creerTronquer);
    if (!sortie) return echec(sortie.error());
    std::vector<char> tampon(1 << 20);
    for (;;) {
        auto n = entree->lire(tampon.data(), tampon.size());
        if (!n) return echec(n.error());
        if (*n == 0) break;
        if (auto e = sortie->ecrire(tampon.data(), *n); !e) return e;
    }
    return sortie->fermer();
}

}  // namespace kavri::app
