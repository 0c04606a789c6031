#include "KavriLauncher/demarrage/boite_windows.hpp"

#include "commun/adresse.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

int boite(HWND proprietaire, std::string_view texte, UINT options) {
    // The caption is the game's name in every language. The text may quote
    // an error that names an address: shown without credentials.
    return proc::MessageBoxW(proprietaire, u16(sansIdentifiants(texte)).get(), L"Kavri Morvane", options);
}

}  // namespace kavri::app
