#pragma once
// The text mode of the launcher.

namespace kavri::app {

// Gives the process a console (its parent's, else a new one) and sends the
// standard output and error there. Windows only; elsewhere the process
// already writes to its terminal.
void attacherConsole();

}  // namespace kavri::app
