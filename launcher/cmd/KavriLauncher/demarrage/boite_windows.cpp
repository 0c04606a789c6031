#include "KavriLauncher/demarrage/boite_windows.hpp"

#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

int boite(HWND proprietaire, std::string_view texte, UINT options) {
    // The caption is the game's name in every language.
    return proc::MessageBoxW(proprietaire, u16(texte).get(), L"Kavri Morvane", options);
}

}  // namespace kavri::app
