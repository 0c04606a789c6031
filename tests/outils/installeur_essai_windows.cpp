// Test helper: a stand-in for a Microsoft component installer, for the
// end-to-end test of the component installation. It appends its arguments
// (the command line after the program name) as one line to the file named by
// KAVRI_INSTALLEUR_TRACE, creates each file of the semicolon-separated list
// KAVRI_INSTALLEUR_DLL (the DLLs it "installs"), and exits with the code in
// KAVRI_INSTALLEUR_CODE (0 when unset).
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring variable(const wchar_t* nom) {
    wchar_t valeur[32768];
    const DWORD n = GetEnvironmentVariableW(nom, valeur, 32768);
    return n > 0 && n < 32768 ? std::wstring(valeur, n) : std::wstring();
}

bool ecrire(const std::wstring& chemin, const std::string& contenu, DWORD disposition, DWORD acces) {
    HANDLE f = CreateFileW(chemin.c_str(), acces, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD ecrit = 0;
    const BOOL ok = WriteFile(f, contenu.data(), static_cast<DWORD>(contenu.size()), &ecrit, nullptr);
    CloseHandle(f);
    return ok && ecrit == contenu.size();
}

// The command line without the program name, in UTF-8.
std::string arguments() {
    const wchar_t* l = GetCommandLineW();
    if (*l == L'"') {
        ++l;
        while (*l != L'\0' && *l != L'"') ++l;
        if (*l == L'"') ++l;
    } else {
        while (*l != L'\0' && *l != L' ' && *l != L'\t') ++l;
    }
    while (*l == L' ' || *l == L'\t') ++l;
    const int n = WideCharToMultiByte(CP_UTF8, 0, l, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, l, -1, s.data(), n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

}  // namespace

int main() {
    if (const std::wstring trace = variable(L"KAVRI_INSTALLEUR_TRACE"); !trace.empty())
        if (!ecrire(trace, arguments() + "\n", OPEN_ALWAYS, FILE_APPEND_DATA)) return 120;
    const std::wstring dll = variable(L"KAVRI_INSTALLEUR_DLL");
    for (std::size_t debut = 0; debut < dll.size();) {
        std::size_t fin = dll.find(L';', debut);
        if (fin == std::wstring::npos) fin = dll.size();
        if (fin > debut && !ecrire(dll.substr(debut, fin - debut), "", CREATE_ALWAYS, GENERIC_WRITE)) return 121;
        debut = fin + 1;
    }
    ExitProcess(static_cast<UINT>(wcstoul(variable(L"KAVRI_INSTALLEUR_CODE").c_str(), nullptr, 0)));
}
