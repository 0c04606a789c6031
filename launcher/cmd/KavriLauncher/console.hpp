#pragma once
// The text mode of the launcher.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "KavriLauncher/lanceur.hpp"

namespace kavri::app {

// Gives the process a console (its parent's, else a new one) and sends the
// standard output and error there. Windows only; elsewhere the process
// already writes to its terminal.
void attacherConsole();

// The text interface: one line per display state, "texte  détail". Busy
// states are thinned out to one line per 500 ms, shared by every caller;
// other states are always printed.
class consoleUI : public interfaceJoueur {
public:
    explicit consoleUI(std::FILE* sortie = stdout) : sortie_(sortie) {}
    void afficher(const Etat& e) override;
    // The latest state received, printed or not.
    Etat etatCourant();

private:
    std::mutex mu;
    std::chrono::steady_clock::time_point dernier{};  // zero: nothing printed yet
    Etat etat;
    std::FILE* sortie_;
};

// Runs one update in text mode in `dossier` (empty: the executable's
// folder), starts the game with `jouer` once it is ready, and gives the exit
// status: 0, or 1 after a failure. After a self-update the new executable is
// started with `arguments`, this process's own arguments.
int modeConsole(const std::string& dossier, bool jouer, const std::vector<std::string>& arguments);

}  // namespace kavri::app
