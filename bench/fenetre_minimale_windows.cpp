// The peer of the window start-up benchmark (scripts/bancs/fenetre.sh): the
// least a Win32 program does to show a window of the launcher's size and
// style, painted in one colour (#141019, the launcher's sky at its top).
// Built by the benchmark script with the MinGW-w64 compiler.
#include <windows.h>

namespace {

LRESULT CALLBACK procedure(HWND fenetre, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(fenetre, &ps);
            HBRUSH pinceau = CreateSolidBrush(RGB(0x14, 0x10, 0x19));
            FillRect(dc, &ps.rcPaint, pinceau);
            DeleteObject(pinceau);
            EndPaint(fenetre, &ps);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(fenetre, message, w, l);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof classe;
    classe.lpfnWndProc = procedure;
    classe.hInstance = instance;
    classe.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(0x7F00));
    classe.lpszClassName = L"KavriMinimale";
    RegisterClassExW(&classe);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r{0, 0, 800, 470};
    AdjustWindowRect(&r, style, FALSE);
    HWND fenetre = CreateWindowExW(0, L"KavriMinimale", L"Kavri Morvane", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                   r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    ShowWindow(fenetre, SW_SHOWNORMAL);
    UpdateWindow(fenetre);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
