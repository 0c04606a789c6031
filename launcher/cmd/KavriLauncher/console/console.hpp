#pragma once
// The text mode of the launcher.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/derniere_valeur.hpp"
#include "plateforme/flux_standard.hpp"

namespace kavri::app {

// The text interface: one line per display state, "texte  détail". Busy
// states are thinned out to one line per 500 ms (`intervalleOccupe`), shared
// by every caller; other states are always printed, after the last busy
// state held back, so that the final progress shows.
inline constexpr std::chrono::milliseconds intervalleOccupe{500};
class consoleUI : public interfaceJoueur {
public:
    using Ecriture = std::function<void(std::string_view)>;
    using Horloge = std::function<std::chrono::steady_clock::time_point()>;

    explicit consoleUI(Ecriture ecriture = plateforme::ecrireSortie, Horloge horloge = [] {
        return std::chrono::steady_clock::now();
    }) : etats(intervalleOccupe, std::move(horloge)), ecrire_(std::move(ecriture)) {}

    void afficher(const Etat& recu) override;
    // Prints a line of its own, translated by the caller, after the busy
    // state held back.
    void ligne(std::string_view texte);
    // The latest state received, printed or not.
    Etat etatCourant();

private:
    // Under `mu`: prints the busy state held back, if any.
    void ecrireRetenue();
    // Under `mu`: prints the line of `e`.
    void ecrireEtat(const Etat& e);

    std::mutex mu;  // held while a line is printed, so that lines keep their order
    DerniereValeur<Etat> etats;  // the latest state received, printed or held back
    Ecriture ecrire_;
};

// Runs one update in text mode in `ligne.dossier` (absolute, or empty: the
// executable's folder) on the channel `ligne.canal` when given, starts the
// game with `ligne.jouer` once it is ready, and gives the exit status: 0, or
// 1 after a failure. After a self-update the new executable is started with
// `arguments`, this process's own arguments.
int modeConsole(const LigneCommande& ligne, const std::vector<std::string>& arguments);
// The same run with this controller, its interface being `ui`.
int executerModeConsole(lanceur& controleur, consoleUI& ui, bool jouer, const std::vector<std::string>& arguments);

}  // namespace kavri::app
