// Test helper: kavri-echo-arguments FILE CODE PAUSE_MS [ARGUMENT...]
// Writes into FILE its working folder and every argument after the program
// name, as CommandLineToArgvW reads them from the command line, one per line
// in hexadecimal of their UTF-8 form; prints a marker on its standard
// output, sleeps PAUSE_MS milliseconds and exits with CODE (all 32 bits).
#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>

#include "commun/encodage.hpp"

namespace {
std::string utf8(const wchar_t* s) {
    return kavri::utf16VersUtf8(std::u16string(reinterpret_cast<const char16_t*>(s)));
}
void ecrire(DWORD flux, const char* texte) {
    DWORD n = 0;
    HANDLE h = GetStdHandle(flux);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) WriteFile(h, texte, static_cast<DWORD>(strlen(texte)), &n, nullptr);
}
}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 4) return 120;
    wchar_t dossier[32768];
    DWORD n = GetCurrentDirectoryW(32768, dossier);
    if (n == 0 || n >= 32768) return 121;
    std::string sortie = kavri::hexMinuscule(utf8(dossier)) + "\n";
    for (int i = 1; i < argc; ++i) sortie += kavri::hexMinuscule(utf8(argv[i])) + "\n";
    HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return 122;
    DWORD ecrit = 0;
    BOOL ok = WriteFile(f, sortie.data(), static_cast<DWORD>(sortie.size()), &ecrit, nullptr);
    CloseHandle(f);
    if (!ok || ecrit != sortie.size()) return 123;
    ecrire(STD_OUTPUT_HANDLE, "kavri-sortie-standard\n");
    Sleep(static_cast<DWORD>(wcstoul(argv[3], nullptr, 0)));
    ExitProcess(static_cast<UINT>(wcstoul(argv[2], nullptr, 0)));
}
