#pragma once
// One graphical launcher per Windows logon.

namespace kavri::app {

// Takes the launcher's named mutex "Local\KavriMorvaneLauncher", held until
// the process ends. True: this process holds it and goes on. False: another
// launcher holds it; its window, if it has one, has been asked to restore
// itself and, when it still answers, brought to the front (never waiting for
// a frozen one), else the user has been told; this process must end.
// With `attendre` (a launcher restarting itself) the previous instance is
// given about 15 s to end: 51 attempts, 300 ms apart.
bool instanceUnique(bool attendre);

}  // namespace kavri::app
