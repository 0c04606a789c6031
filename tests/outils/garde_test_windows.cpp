// Keeps the launchers' single-instance mutex alive for the start-up tests:
// it opens "Local\KavriMorvaneLauncher" (created or existing), writes
// "garde-prise" in the folder named by its first argument, and holds the
// mutex until "garde-liberee" appears there (exit 0; 3 after a minute).
// With the second argument "figee" it plays a frozen launcher: before
// "garde-prise" it also creates a window of the launcher's class
// "KavriLauncher", and its thread never reads that window's messages.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A window of the launcher's class, shown, whose messages nobody reads.
bool fenetreFigee() {
    WNDCLASSEXW classe{};
    classe.cbSize = sizeof classe;
    classe.lpfnWndProc = DefWindowProcW;
    classe.hInstance = GetModuleHandleW(nullptr);
    classe.lpszClassName = L"KavriLauncher";
    if (!RegisterClassExW(&classe)) return false;
    HWND fenetre = CreateWindowExW(0, L"KavriLauncher", L"Kavri figée", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                   nullptr, classe.hInstance, nullptr);
    if (fenetre == nullptr) return false;
    ShowWindow(fenetre, SW_SHOWNOACTIVATE);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dossier = argv[1];
    HANDLE garde = CreateMutexW(nullptr, FALSE, L"Local\\KavriMorvaneLauncher");
    if (garde == nullptr) return 4;
    if (argc > 2 && std::strcmp(argv[2], "figee") == 0 && !fenetreFigee()) return 4;
    if (FILE* f = std::fopen((dossier + "\\garde-prise").c_str(), "wb")) std::fclose(f);
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesA((dossier + "\\garde-liberee").c_str()) != INVALID_FILE_ATTRIBUTES) {
            CloseHandle(garde);
            return 0;
        }
        Sleep(20);
    }
    return 3;
}
