// A stand-in for powershell.exe in the shortcut tests: it decodes the
// script given to -EncodedCommand (Base64 of UTF-16LE) and writes it, as
// UTF-8, to the file named by KAVRI_FAUX_POWERSHELL_SORTIE. Arguments other
// than "-NoProfile -NonInteractive -EncodedCommand <script>" are written as
// such instead, so that the test sees them.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "commun/encodage.hpp"

namespace {

std::string utf8(const wchar_t* w) { return kavri::utf16VersUtf8(reinterpret_cast<const char16_t*>(w)); }

std::string script(int n, wchar_t** argv) {
    if (n != 5 || utf8(argv[1]) != "-NoProfile" || utf8(argv[2]) != "-NonInteractive" ||
        utf8(argv[3]) != "-EncodedCommand") {
        std::string texte = "arguments inattendus :";
        for (int i = 1; i < n; ++i) {
            texte += ' ';
            texte += utf8(argv[i]);
        }
        return texte;
    }
    auto octets = kavri::decoderBase64(utf8(argv[4]));
    if (!octets || octets->size() % 2 != 0) return "Base64 invalide";
    std::u16string unites;
    for (std::size_t i = 0; i < octets->size(); i += 2)
        unites += static_cast<char16_t>(static_cast<unsigned char>((*octets)[i]) |
                                        static_cast<unsigned char>((*octets)[i + 1]) << 8);
    return kavri::utf16VersUtf8(unites);
}

}  // namespace

int main() {
    int n = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &n);
    wchar_t sortie[32768];
    if (argv == nullptr || GetEnvironmentVariableW(L"KAVRI_FAUX_POWERSHELL_SORTIE", sortie, 32768) == 0) return 2;
    const std::string texte = script(n, argv);
    FILE* f = _wfopen(sortie, L"wb");
    if (f == nullptr) return 3;
    std::fwrite(texte.data(), 1, texte.size(), f);
    std::fclose(f);
    return 0;
}
