/*
 * Turns the launcher's arguments into a `LigneCommande`, driven by one constant table that also
 * produces the usage text. The parser splits each argument into a name and an optional value,
 * looks the name up, then stores the result; a bad argument stops the reading at once with the
 * reason and the usage. It also records where the folder's value stood, so that the same argument
 * list can later be rebuilt with another folder in that place.
 */
#include "KavriLauncher/controleur/ligne_commande.hpp"

#include <optional>
#include <string_view>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "plateforme/chemins.hpp"

namespace kavri::app {

namespace {

struct Drapeau {
    std::string_view nom;
    bool texte;  // takes a value; otherwise on/off
    std::string_view aide;
};

// A new row is not enough to add a flag: in `analyserLigneCommande`, a text flag other than
// "canal" is stored as the folder, and an on/off flag without its own branch sets `attendre`.
constexpr Drapeau drapeaux[] = {
    {"console", false, "mode texte (dépannage)"},
    {"dossier", true, "dossier du jeu"},
    {"jouer", false, "mode texte : lancer le jeu une fois à jour"},
    {"attendre", false, "attendre la fin de l'instance précédente (relance interne)"},
    {"diagnostic", false,
     "écrire le rapport de diagnostic kavri-diagnostic.txt dans le dossier du jeu et afficher son chemin"},
    {"canal", true, "canal de mises à jour (vide : le canal par défaut), à la place de celui de kavri-launcher.ini"},
};

// nullopt means an unknown word, which the caller refuses instead of reading it as false.
std::optional<bool> lireBooleen(std::string_view v) {
    for (std::string_view vrai : {"1", "t", "T", "true", "TRUE", "True"})
        if (v == vrai) return true;
    for (std::string_view faux : {"0", "f", "F", "false", "FALSE", "False"})
        if (v == faux) return false;
    return std::nullopt;
}

std::unexpected<FinImmediate> refus(const std::string& raison) {
    return std::unexpected(FinImmediate{2, raison + "\n" + texteUsage()});
}

}  // namespace

std::string texteUsage() {
    std::string r = "Utilisation : KavriLauncher [options]\n";
    for (const auto& d : drapeaux) {
        r += "  -";
        r += d.nom;
        if (d.texte) r += " texte";
        r += "\n        ";
        r += d.aide;
        r += "\n";
    }
    return r;
}

std::expected<LigneCommande, FinImmediate> analyserLigneCommande(const std::vector<std::string>& arguments) {
    LigneCommande l;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view a = arguments[i];
        // An empty argument or a lone "-" ends the flags too.
        if (a.size() < 2 || a[0] != '-') break;  // the first argument that is not a flag
        std::size_t tirets = 1;
        if (a[1] == '-') {
            if (a.size() == 2) break;  // "--" ends the flags
            tirets = 2;
        }
        std::string_view nom = a.substr(tirets);
        if (nom.empty() || nom[0] == '-' || nom[0] == '=') return refus(fmt("syntaxe d'option incorrecte : %s", a));
        // Unset differs from empty: "-canal=" gives an empty value, while "-canal" takes the next
        // argument.
        std::optional<std::string_view> valeur;
        // Only the first "=" splits, so a value may contain others.
        if (auto egal = nom.find('='); egal != std::string_view::npos) {
            valeur = nom.substr(egal + 1);
            nom = nom.substr(0, egal);
        }

        const Drapeau* d = nullptr;
        for (const auto& candidat : drapeaux)
            if (candidat.nom == nom) d = &candidat;
        if (d == nullptr) {
            if (nom == "h" || nom == "help") return std::unexpected(FinImmediate{0, texteUsage()});
            return refus(fmt("option inconnue : -%s", nom));
        }

        if (d->texte) {
            if (!valeur) {
                if (i + 1 >= arguments.size()) return refus(fmt("l'option -%s attend une valeur", nom));
                // Moving `i` keeps the value from being read as a flag, even when it starts with
                // "-", and makes `i` the index of the argument that holds it.
                valeur = arguments[++i];
            }
            if (nom == "canal") {
                if (!valeur->empty())
                    if (auto s = maj::ControlerNomCanal(*valeur); !s) return refus(fmt("-canal : %s", s.error().texte()));
                l.canal = std::string(*valeur);
                continue;
            }
            // The value ends the argument that holds it.
            l.argumentDossier = i;
            // "-dossier=C:\Jeu" has 15 characters and its value 6, so the value starts at 9; a
            // value in its own argument starts at 0. When the flag is repeated, the last one wins.
            l.debutDossier = arguments[i].size() - valeur->size();
            l.dossier = std::string(*valeur);
            continue;
        }
        bool active = true;
        if (valeur) {
            auto b = lireBooleen(*valeur);
            if (!b) return refus(fmt("valeur %q incorrecte pour l'option -%s", *valeur, nom));
            active = *b;
        }
        if (nom == "console")
            l.console = active;
        else if (nom == "jouer")
            l.jouer = active;
        else if (nom == "diagnostic")
            l.diagnostic = active;
        else
            l.attendre = active;
    }
    return l;
}

std::string dossierDuJeu(const std::string& dossier, const std::string& exe) {
    if (!dossier.empty()) return dossier;
    return exe.empty() ? dossierAbsolu(".") : plateforme::dossierParent(exe);
}

std::vector<std::string> avecDossier(std::vector<std::string> arguments, const LigneCommande& ligne) {
    // `aucunArgument` is the largest `size_t`, so this test also fails when no folder was given.
    if (ligne.argumentDossier < arguments.size()) {
        std::string& a = arguments[ligne.argumentDossier];
        a.replace(ligne.debutDossier, std::string::npos, ligne.dossier);
    }
    return arguments;
}

}  // namespace kavri::app
