// A bare window of the launcher's class "KavriLauncher", shown minimised,
// for the single-instance tests. In the folder named by its argument it
// writes "fenetre-prete" once the window is minimised and, once something
// restores it, "fenetre-restauree", then exits with status 0 (3 after a
// minute).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT_PTR minuterie = 1;
std::wstring dossier;

void signaler(const wchar_t* nom) {
    if (FILE* f = _wfopen((dossier + L"\\" + nom).c_str(), L"wb")) std::fclose(f);
}

LRESULT CALLBACK procedure(HWND fenetre, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_TIMER && !IsIconic(fenetre) && IsWindowVisible(fenetre)) {
        signaler(L"fenetre-restauree");
        PostQuitMessage(0);
    }
    return DefWindowProcW(fenetre, message, w, l);
}

}  // namespace

int main() {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (argv == nullptr || n < 2) return 2;
    dossier = argv[1];
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof classe;
    classe.lpfnWndProc = procedure;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = L"KavriLauncher";
    if (!RegisterClassExW(&classe)) return 4;
    HWND fenetre = CreateWindowExW(0, L"KavriLauncher", L"Kavri test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                   nullptr, classe.hInstance, nullptr);
    if (fenetre == nullptr) return 4;
    ShowWindow(fenetre, SW_SHOWMINNOACTIVE);
    signaler(L"fenetre-prete");
    SetTimer(fenetre, minuterie, 50, nullptr);
    const DWORD limite = GetTickCount() + 60000;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (GetTickCount() > limite) return 3;
        DispatchMessageW(&msg);
    }
    return 0;
}
