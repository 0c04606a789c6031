#include "KavriLauncher/fenetre/dpi_windows.hpp"

#include "KavriLauncher/fenetre/echelle.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::app {

void declarerSensibiliteDpi() {
    if (!proc::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) proc::SetProcessDPIAware();
}

int dpiDe(HWND hwnd) {
    if (const UINT dpi = proc::GetDpiForWindow(hwnd); dpi != 0) return static_cast<int>(dpi);
    // Without per-window DPI, every window of an aware process has the
    // system's, which the window's device context tells.
    int dpi = 0;
    if (HDC dc = proc::GetDC(hwnd)) {
        dpi = proc::GetDeviceCaps(dc, LOGPIXELSY);
        proc::ReleaseDC(hwnd, dc);
    }
    return dpi > 0 ? dpi : dpiReference;
}

}  // namespace kavri::app
