// Test helper: kavri-retenir-fichier FILE HOLD_MS
// Opens FILE (creating it when missing) as a program that keeps a file open
// does: others may read it, but not write, rename nor delete it. Then it
// creates FILE.tenu to say so, and keeps the file open for HOLD_MS
// milliseconds or until FILE.lacher appears, closes it and exits with 0
// (1 when FILE cannot be opened, 2 for a bad command line).
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cwchar>
#include <string>
#include <thread>

namespace {

bool existe(const std::wstring& chemin) { return GetFileAttributesW(chemin.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) return 2;
    const std::wstring fichier = argv[1];
    const auto duree = std::chrono::milliseconds(std::wcstol(argv[2], nullptr, 10));
    LocalFree(argv);

    HANDLE h = CreateFileW(fichier.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    const auto fin = std::chrono::steady_clock::now() + duree;
    HANDLE marque = CreateFileW((fichier + L".tenu").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marque != INVALID_HANDLE_VALUE) CloseHandle(marque);
    while (std::chrono::steady_clock::now() < fin && !existe(fichier + L".lacher"))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    CloseHandle(h);
    return 0;
}
