#include "KavriLauncher/demarrage/instance_windows.hpp"

#include <array>
#include <chrono>
#include <span>

#include "KavriLauncher/demarrage/boite_windows.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "commun/tentatives.hpp"
#include "plateforme/windows/procedures.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::app {

namespace {

// The guard once taken. Never closed: Windows releases it when the process
// ends, whichever way it ends.
HANDLE gardien = nullptr;

// The waits of a launcher started to wait for another one to end: fifty
// pauses of 0.3 s, so fifty-one attempts in about fifteen seconds.
constexpr auto pausesAttente = [] {
    std::array<std::chrono::milliseconds, 50> pauses;
    pauses.fill(std::chrono::milliseconds(300));
    return pauses;
}();

// How long the other launcher's window may take to answer before it is
// taken as frozen; a live one, whose thread does no slow work, answers at once.
constexpr UINT delaiReponseMs = 1000;

}  // namespace

bool instanceUnique(bool attendre) {
    const auto nom = u16("Local\\KavriMorvaneLauncher");
    auto prendre = [&](int) -> Statut {
        // Created without an owner: only the named object's existence counts.
        plateforme::PoigneeNoyau mutex(CreateMutexW(nullptr, FALSE, nom.get()));
        const DWORD erreur = GetLastError();
        // A failed call (no access to an existing object) counts as a guard
        // held elsewhere.
        if (!mutex || erreur == ERROR_ALREADY_EXISTS) return echec(Erreur("gardien tenu par un autre launcher"));
        gardien = mutex.lacher();
        return {};
    };
    // Without waiting: one attempt.
    const auto pauses = std::span(pausesAttente).first(attendre ? pausesAttente.size() : 0);
    if (avecTentatives(Contexte(), pauses, prendre)) return true;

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
