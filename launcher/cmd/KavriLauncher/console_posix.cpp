#include "KavriLauncher/console.hpp"

namespace kavri::app {

// The process already has its terminal, or its streams were redirected.
void attacherConsole() {}

}  // namespace kavri::app
