#include "KavriLauncher/controleur/diagnostic.hpp"

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/adresse.hpp"
#include "commun/texte.hpp"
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
// The log rotates above 1 MiB: a generation is never much larger.
constexpr std::int64_t tailleMaxJournal = 4 << 20;
constexpr std::int64_t tailleMaxSignature = 4096;

// The last `n` lines of the launch log, the older generation first when the
// current one holds fewer.
std::vector<std::string> finDuJournal(const std::string& chemin, std::size_t n) {
    std::vector<std::string> lignes;
    for (const std::string& c : {chemin + ".1", chemin}) {
        auto contenu = plateforme::lireFichier(c, tailleMaxJournal);
        if (!contenu) continue;
        std::string_view reste = *contenu;
        while (!reste.empty()) {
            std::size_t fin = reste.find('\n');
            std::string_view ligne = reste.substr(0, fin);
            if (ligne.ends_with('\r')) ligne.remove_suffix(1);
            lignes.emplace_back(ligne);
            reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
        }
    }
    if (lignes.size() > n) lignes.erase(lignes.begin(), lignes.end() - static_cast<std::ptrdiff_t>(n));
    return lignes;
}

std::string texteVersionEtat(std::int64_t version, const std::string& libelle) {
    std::string t = std::to_string(version);
    if (!libelle.empty()) t += " (" + libelle + ")";
    return t;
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
    ligne("Mandataire", plateforme::proxyUtilise(controleur.url));
    if (controleur.limiteDebit) ligne("Débit maximal", fmt("%d octets/s", controleur.limiteDebit->octetsParSeconde()));

    maj::Client c = controleur.client();
    maj::Etat etat = c.LireEtat();
    ligne("Version installée", etat.Version > 0 ? texteVersionEtat(etat.Version, etat.Libelle) : "aucune");

    // One request for the manifest, timed; then its signature, to know the
    // version that the server really offers.
    const auto debut = controleur.maintenant();
    auto donnees = c.lireTout(ctx, "manifest.json", maj::tailleMaxManifeste);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(controleur.maintenant() - debut).count();
    std::optional<maj::Manifeste> serveur;
    if (!donnees) {
        ligne("Requête du manifeste", fmt("échec en %d ms : %s", ms, donnees.error()));
        ligne("Version servie", "inconnue");
    } else {
        ligne("Requête du manifeste", fmt("réussie en %d ms (%d octets)", ms, donnees->size()));
        auto signature = c.lireTout(ctx, "manifest.json.sig", tailleMaxSignature);
        auto m = signature ? maj::Lire(*donnees, *signature, c.Cle) : echec(signature.error());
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
    } else if (auto plan = c.Verifier(ctx, *serveur, etat, false)) {
        ligne("Fichiers différents (contrôle rapide)",
              fmt("%d sur %d ; en trop : %d", plan->ATelecharger.size(), serveur->Fichiers.size(),
                  plan->ASupprimer.size()));
    } else {
        ligne("Fichiers différents (contrôle rapide)", "contrôle impossible : " + plan.error().texte());
    }

    r += fmt("Journal (%d dernières lignes) :\r\n", lignesJournal);
    for (const auto& l : finDuJournal(controleur.cheminJournal(), lignesJournal)) r += "  " + l + "\r\n";
    // Any address that reached the report (the server's, in an error, in the
    // log) loses its credentials here, once for all.
    return sansIdentifiants(r);
}

int modeDiagnostic(const std::string& dossier) {
    std::string exe;
    if (auto r = plateforme::cheminExecutable()) exe = *r;
    auto l = nouveauLanceur(dossierDuJeu(dossier, exe), exe);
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
