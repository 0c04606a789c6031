#pragma once
// The screen density the window is drawn at.
#include <windows.h>

namespace kavri::app {

// Makes the process draw its windows at each screen's own DPI (per-monitor
// awareness, version 2), or where Windows does not know that, at the
// system's DPI: Windows then never stretches the window's picture, which
// would blur it. Called before the process shows any window.
void declarerSensibiliteDpi();

// The DPI at which the window `hwnd` is drawn.
int dpiDe(HWND hwnd);

}  // namespace kavri::app
