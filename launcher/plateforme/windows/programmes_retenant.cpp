/*
 * Asks the Restart Manager which programs hold the given files: opens a session, registers the
 * paths, reads the list and joins it into one text. A failed step gives an empty text, just as
 * when nobody holds them.
 */
#include "plateforme/windows/programmes_retenant.hpp"

#include <windows.h>
#include <restartmanager.h>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/possede.hpp"
#include "plateforme/windows/erreur_windows.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

namespace {

// A Restart Manager session, ended once.
struct TraitsSession {
    using Type = DWORD;
    static Type invalide() noexcept { return 0xFFFFFFFF; }
    static bool valide(Type s) noexcept { return s != invalide(); }
    static void fermer(Type s) noexcept { proc::RmEndSession(s); }
};
using Session = Possede<TraitsSession>;

}  // namespace

std::string programmesRetenant(const std::vector<std::string>& chemins) {
    if (chemins.empty()) return {};
    DWORD numero = TraitsSession::invalide();
    WCHAR cle[CCH_RM_SESSION_KEY + 1] = {};
    if (proc::RmStartSession(&numero, 0, cle) != ERROR_SUCCESS) return {};
    Session session(numero);

    std::vector<std::wstring> larges;
    for (const auto& c : chemins) larges.push_back(large(c));
    // Filled only once `larges` is complete: growing that vector could move its strings and leave
    // these pointers dangling.
    std::vector<LPCWSTR> noms;
    for (const auto& l : larges) noms.push_back(l.c_str());
    if (proc::RmRegisterResources(session.get(), static_cast<UINT>(noms.size()), noms.data(), 0, nullptr, 0, nullptr) !=
        ERROR_SUCCESS)
        return {};

    // The list may grow between the two calls: a few rounds, then give up.
    std::vector<RM_PROCESS_INFO> programmes;
    // With two holders, the first round offers no room and learns `requis` = 2; the second passes
    // two entries and gets them filled.
    for (int essai = 0; essai < 3; ++essai) {
        UINT requis = 0;
        UINT nombre = static_cast<UINT>(programmes.size());
        DWORD raisons = 0;
        DWORD r = proc::RmGetList(session.get(), &requis, &nombre, programmes.empty() ? nullptr : programmes.data(), &raisons);
        if (r == ERROR_SUCCESS) {
            // `nombre` now counts the entries really filled, which may be fewer than the buffer
            // holds.
            programmes.resize(nombre);
            break;
        }
        if (r != ERROR_MORE_DATA) return {};
        programmes.resize(requis);
        // No round is left to fill the resized buffer, whose blank entries would otherwise be
        // listed as programs.
        if (essai == 2) return {};
    }

    std::string texte;
    for (const RM_PROCESS_INFO& p : programmes) {
        if (!texte.empty()) texte += ", ";
        texte += fmt("%s (processus %d)", utf16VersUtf8(reinterpret_cast<const char16_t*>(p.strAppName)),
                     p.Process.dwProcessId);
    }
    return texte;
}

}  // namespace kavri::plateforme
