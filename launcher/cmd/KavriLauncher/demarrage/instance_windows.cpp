#include "KavriLauncher/demarrage/instance_windows.hpp"

#include <chrono>
#include <thread>

#include "KavriLauncher/fenetre/boite_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::app {

namespace {

// The guard once taken. Never closed: Windows releases it when the process
// ends, whichever way it ends.
HANDLE gardien = nullptr;

constexpr int pausesMax = 50;
constexpr std::chrono::milliseconds pause{300};

// How long the other launcher's window may take to answer before it is
// taken as frozen; a live one, whose thread does no slow work, answers at once.
constexpr UINT delaiReponseMs = 1000;

}  // namespace

bool instanceUnique(bool attendre) {
    const auto nom = u16("Local\\KavriMorvaneLauncher");
    for (int i = 0;; ++i) {
        // Created without an owner: only the named object's existence counts.
        plateforme::PoigneeNoyau mutex(CreateMutexW(nullptr, FALSE, nom.get()));
        const DWORD erreur = GetLastError();
        // A failed call (no access to an existing object) counts as a guard
        // held elsewhere.
        if (mutex && erreur != ERROR_ALREADY_EXISTS) {
            gardien = mutex.lacher();
            return true;
        }
        if (!attendre || i >= pausesMax) break;
        std::this_thread::sleep_for(pause);
    }

    // The running launcher's window, even hidden or minimised, comes back to
    // the front; without one (its first-run question is open), say so. The
    // other launcher may be frozen: nothing here waits for its window's
    // thread. The restore is queued to that thread (ShowWindow would wait for
    // it for ever) and the window comes to the front only once it has shown
    // that it still reads its messages.
    if (HWND fenetre = proc::FindWindowW(L"KavriLauncher", nullptr)) {
        proc::ShowWindowAsync(fenetre, SW_RESTORE);
        DWORD_PTR reponse = 0;
        if (proc::SendMessageTimeoutW(fenetre, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, delaiReponseMs, &reponse) != 0)
            proc::SetForegroundWindow(fenetre);
    } else {
        boite(nullptr, T("Le launcher Kavri est déjà ouvert."), boiteInformation);
    }
    return false;
}

}  // namespace kavri::app
