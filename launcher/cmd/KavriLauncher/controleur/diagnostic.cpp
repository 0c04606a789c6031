#include "KavriLauncher/controleur/diagnostic.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/adresse.hpp"
#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/crypto.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/disque.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/flux_standard.hpp"
#include "plateforme/http_commun.hpp"
#include "plateforme/version_systeme.hpp"

namespace kavri::app {

namespace {

constexpr std::size_t lignesJournal = 50;
// A line of the log section keeps at most this many bytes of its text.
constexpr std::size_t longueurMaxLigne = 1000;
// The end of each log generation that is read, whatever the file's size: the
// log rotates above 1 MiB, so this holds a generation whole but for a
// runaway line.
constexpr std::int64_t fenetreJournal = 4 << 20;
constexpr std::int64_t tailleMaxSignature = 4096;
// The folders found in place of game files that the report names.
constexpr std::size_t dossiersNommes = 10;

// `ligne` without credentials, cut to `longueurMaxLigne` bytes (on a UTF-8
// character boundary) with a note of the cut. The credentials go first: a
// cut inside an address must not leave a part of its password behind.
std::string ligneBornee(std::string_view ligne) {
    std::string texte = sansIdentifiants(ligne);
    if (texte.size() <= longueurMaxLigne) return texte;
    std::size_t coupe = longueurMaxLigne;
    while (coupe > 0 && (static_cast<unsigned char>(texte[coupe]) & 0xC0) == 0x80) --coupe;
    return fmt("%s […] (ligne coupée, %d octets)", std::string_view(texte).substr(0, coupe), texte.size());
}

// The last `n` lines of the last `fenetreJournal` bytes of `chemin`, or none
// when it cannot be read; `entier` tells whether the file was read from its
// start. A line whose start lies before what was read is replaced by a note.
std::vector<std::string> lignesDeLaFin(const std::string& chemin, std::size_t n, bool& entier) {
    entier = false;
    std::vector<std::string> lignes;
    auto fichier = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!fichier) return lignes;
    auto taille = fichier->taille();
    if (!taille) return lignes;
    // One byte before the window tells whether its first line starts there.
    const std::int64_t debut = std::max<std::int64_t>(*taille - fenetreJournal - 1, 0);
    std::string fin(static_cast<std::size_t>(*taille - debut), '\0');
    std::size_t lu = 0;
    while (lu < fin.size()) {
        auto octets = fichier->lireA(debut + static_cast<std::int64_t>(lu), fin.data() + lu, fin.size() - lu);
        if (!octets) return lignes;
        if (*octets == 0) break;
        lu += *octets;
    }
    fin.resize(lu);
    std::string_view reste = fin;
    entier = debut == 0;
    bool tronquee = false;
    if (!entier) {
        const std::size_t premiere = reste.find('\n');
        reste = premiere == std::string_view::npos ? std::string_view{} : reste.substr(premiere + 1);
        tronquee = premiere != 0;
    }
    std::vector<std::string_view> vues;
    while (!reste.empty()) {
        std::size_t f = reste.find('\n');
        std::string_view ligne = reste.substr(0, f);
        if (ligne.ends_with('\r')) ligne.remove_suffix(1);
        vues.push_back(ligne);
        reste = f == std::string_view::npos ? std::string_view{} : reste.substr(f + 1);
    }
    if (tronquee && vues.size() < n) lignes.emplace_back("[…] (début de ligne trop loin dans le journal)");
    for (std::size_t i = vues.size() - std::min(n, vues.size()); i < vues.size(); ++i)
        lignes.push_back(ligneBornee(vues[i]));
    return lignes;
}

// The last `n` lines of the launch log, the older generation first when the
// current one, read whole, holds fewer.
std::vector<std::string> finDuJournal(const std::string& chemin, std::size_t n) {
    bool entier = false;
    std::vector<std::string> lignes = lignesDeLaFin(chemin, n, entier);
    if (lignes.size() < n && entier) {
        bool ancienEntier = false;
        std::vector<std::string> anciennes = lignesDeLaFin(chemin + ".1", n - lignes.size(), ancienEntier);
        lignes.insert(lignes.begin(), std::make_move_iterator(anciennes.begin()),
                      std::make_move_iterator(anciennes.end()));
    }
    return lignes;
}

// Version 12 with the label "Test" gives "12 (Test)"; without a label, just "12".
std::string texteVersionEtat(std::int64_t version, const std::string& libelle) {
    std::string t = std::to_string(version);
    if (!libelle.empty()) t += " (" + libelle + ")";
    return t;
}

// How many files of `m` the quick check finds different and how many the
// state records beyond it. A game file that became a folder stops the
// check: the others are still counted, and such folders named.
std::string controleRapide(const maj::Client& c, const Contexte& ctx, const maj::Manifeste& m, const maj::Etat& etat) {
    maj::Etat copie = etat;
    auto plan = c.Verifier(ctx, m, copie, false);
    if (plan) return fmt("%d sur %d ; en trop : %d", plan->ATelecharger.size(), m.Fichiers.size(), plan->ASupprimer.size());

    std::set<std::string, std::less<>> dossiers;  // lower-case paths
    std::string noms;
    for (const maj::Fichier& f : m.Fichiers) {
        auto info = plateforme::infoFichier(c.local(f.C));
        if (!info || !info->dossier) continue;
        if (dossiers.size() < dossiersNommes) noms += (noms.empty() ? "" : ", ") + f.C;
        dossiers.insert(minuscules(f.C));
    }
    if (dossiers.empty()) return "contrôle impossible : " + plan.error().texte();
    if (dossiers.size() > dossiersNommes) noms += fmt(" et %d autres", dossiers.size() - dossiersNommes);

    maj::Manifeste reste = m;
    std::erase_if(reste.Fichiers, [&](const maj::Fichier& f) { return dossiers.contains(minuscules(f.C)); });
    copie = etat;
    auto sans = c.Verifier(ctx, reste, copie, false);
    if (!sans) return "contrôle impossible : " + sans.error().texte();
    // The records of the folders' entries are no files in excess.
    const auto enTrop = std::ranges::count_if(
        sans->ASupprimer, [&](const std::string& chemin) { return !dossiers.contains(minuscules(chemin)); });
    return fmt("%d sur %d ; en trop : %d ; dossiers à la place des fichiers : %s",
               sans->ATelecharger.size() + dossiers.size(), m.Fichiers.size(), enTrop, noms);
}

}  // namespace

std::string rapportDiagnostic(lanceur& controleur, const Contexte& ctx) {
    std::string r = "Diagnostic du launcher Kavri Morvane\r\n";
    auto ligne = [&r](std::string_view cle, const std::string& valeur) {
        r += cle;
        r += " : ";
        r += valeur;
        r += "\r\n";
    };

    ligne("Version du launcher", KAVRI_VERSION);
    ligne("Build", KAVRI_BUILD);
    std::string exe = controleur.exe.empty() ? "inconnu" : controleur.exe;
    if (auto h = maj::HashFichier(controleur.exe)) exe += " (SHA-256 " + h->H + ")";
    ligne("Exécutable", exe);
    ligne("Système", plateforme::versionSysteme());
    ligne("Dossier du jeu", controleur.racine);
    auto libre = plateforme::espaceLibre(controleur.racine);
    ligne("Espace libre", libre ? fmt("%d octets", *libre) : "inconnu : " + libre.error().texte());
    ligne("URL de base", controleur.url);
    if (!controleur.canal)
        ligne("Canal", "incorrect : " + controleur.canal.error().texte());
    else if (!controleur.canal->empty())
        ligne("Canal", *controleur.canal);
    ligne("Mandataire", plateforme::proxyUtilise(controleur.url));
    if (controleur.limiteDebit) ligne("Débit maximal", fmt("%d octets/s", controleur.limiteDebit->octetsParSeconde()));

    maj::Client c = controleur.client();
    // The request below measures the server, not the player's rate limit.
    c.Limite.reset();
    auto etatLu = c.examinerEtat();
    maj::Etat etat = etatLu.value_or(maj::Etat{});
    if (!etatLu)
        ligne("Version installée", "inconnue : " + etatLu.error().texte());
    else
        ligne("Version installée", etat.Version > 0 ? texteVersionEtat(etat.Version, etat.Libelle) : "aucune");

    // One request for the manifest, timed, asked fresh of any cache on the
    // way; then its signature, to know the version that the server really
    // offers.
    const auto debut = controleur.maintenant();
    const std::string cheminManifeste = maj::cheminManifeste(c.Canal);
    auto donnees = c.lireTout(ctx, cheminManifeste, maj::tailleMaxManifeste);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(controleur.maintenant() - debut).count();
    std::optional<maj::Manifeste> serveur;
    if (!donnees) {
        ligne("Requête du manifeste", fmt("échec en %d ms : %s", ms, donnees.error()));
        ligne("Version servie", "inconnue");
    } else {
        ligne("Requête du manifeste", fmt("réussie en %d ms (%d octets)", ms, donnees->size()));
        auto signature = c.lireTout(ctx, cheminManifeste + ".sig", tailleMaxSignature);
        // Checked against the keys of the root the last run kept, without
        // walking the chain: the report changes nothing in the game folder.
        auto m = signature ? maj::Lire(*donnees, *signature, c.RacineConservee().ClesManifeste)
                           : echec(signature.error());
        if (m) {
            ligne("Version servie", texteVersionEtat(m->Version, m->Libelle));
            std::string miroirs;
            for (const auto& u : m->Miroirs) miroirs += (miroirs.empty() ? "" : ", ") + u;
            if (!miroirs.empty()) ligne("Miroirs", miroirs);
            serveur = std::move(*m);
        } else {
            ligne("Version servie", "inconnue : " + m.error().texte());
        }
    }

    if (!serveur) {
        ligne("Fichiers différents (contrôle rapide)", "non contrôlés, sans manifeste du serveur");
    } else {
        ligne("Fichiers différents (contrôle rapide)", controleRapide(c, ctx, *serveur, etat));
    }

    r += fmt("Journal (%d dernières lignes) :\r\n", lignesJournal);
    for (const auto& l : finDuJournal(controleur.cheminJournal(), lignesJournal)) r += "  " + l + "\r\n";
    // Any address that reached the report (the server's, in an error, in the
    // log) loses its credentials here, once for all.
    return sansIdentifiants(r);
}

int modeDiagnostic(const std::string& dossier, const std::optional<std::string>& canal) {
    std::string exe;
    if (auto r = plateforme::cheminExecutable()) exe = *r;
    auto l = nouveauLanceur(dossierDuJeu(dossier, exe), exe, canal);
    const std::string rapport = rapportDiagnostic(*l, Contexte());
    const std::string chemin = plateforme::joindreChemin(l->racine, nomRapportDiagnostic);
    if (auto s = plateforme::ecrireFichier(chemin, rapport); !s) {
        plateforme::ecrireErreur(fmt("%s : %s\n", chemin, s.error()));
        return 1;
    }
    plateforme::ecrireSortie(chemin + "\n");
    return 0;
}

}  // namespace kavri::app
