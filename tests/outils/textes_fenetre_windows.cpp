// What assistive technologies read of the launcher's window: the window
// text of each of its controls, through the Windows API. Writes to the file
// named by its argument, in UTF-8, one control a line: its identifier, a
// tab, its text; then "nom-104", a tab, and the text of the static control
// just before the language box in the window order (the box's name for a
// screen reader). Exit status 0, or 1 when no window of the launcher's
// class titled "Kavri Morvane" exists.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(HWND controle) {
    wchar_t texte[512] = {};
    const int n = GetWindowTextW(controle, texte, 512);
    const int octets = WideCharToMultiByte(CP_UTF8, 0, texte, n, nullptr, 0, nullptr, nullptr);
    std::string r(static_cast<std::size_t>(octets), '\0');
    WideCharToMultiByte(CP_UTF8, 0, texte, n, r.data(), octets, nullptr, nullptr);
    return r;
}

bool estStatique(HWND controle) {
    wchar_t classe[32] = {};
    GetClassNameW(controle, classe, 32);
    return lstrcmpiW(classe, L"Static") == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const HWND fenetre = FindWindowW(L"KavriLauncher", L"Kavri Morvane");
    if (fenetre == nullptr) return 1;
    std::string lignes;
    for (HWND c = GetWindow(fenetre, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(c);
        lignes += std::to_string(id) + "\t" + utf8(c) + "\n";
        if (id == 104) {
            const HWND avant = GetWindow(c, GW_HWNDPREV);
            lignes += "nom-104\t" + (avant != nullptr && estStatique(avant) ? utf8(avant) : std::string()) + "\n";
        }
    }
    FILE* f = _wfopen(argv[1], L"wb");
    if (f == nullptr) return 2;
    std::fwrite(lignes.data(), 1, lignes.size(), f);
    std::fclose(f);
    return 0;
}
