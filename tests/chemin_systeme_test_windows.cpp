// The form of the paths that the file layer gives Windows (Windows build only:
// Wine does not enforce the classic length limit, so only the form itself
// shows whether a long path would pass on a real Windows).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plateforme/windows/chemin_systeme.hpp"

using kavri::plateforme::cheminSysteme;

namespace {

// `n` elements of 20 characters: "\dossier-numero-0000".
std::string elements(int n, char sep) {
    std::string r;
    for (int i = 0; i < n; ++i) {
        std::string numero = std::to_string(1000 + i).substr(1);
        r += sep + std::string("dossier-numero-0") + numero;
    }
    return r;
}

std::wstring large(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

TEST(CheminSysteme, CourtTelQuelLongPrefixe) {
    const std::string long15 = elements(15, '\\');  // 300 characters
    struct Cas {
        std::string chemin;
        std::string attendu;
    } cas[] = {
        {"C:\\jeu\\Data/a.txt", "C:\\jeu\\Data/a.txt"},
        {"C:/jeu/./x/../a.txt", "C:/jeu/./x/../a.txt"},
        {"\\\\serveur\\partage\\a.txt", "\\\\serveur\\partage\\a.txt"},
        {"C:" + long15 + "\\a.txt", "\\\\?\\C:" + long15 + "\\a.txt"},
        {"C:" + elements(15, '/') + "/./x/../a.txt", "\\\\?\\C:" + long15 + "\\a.txt"},
        {"\\\\serveur\\partage" + long15, "\\\\?\\UNC\\serveur\\partage" + long15},
        {"\\\\?\\C:" + long15, "\\\\?\\C:" + long15},
        {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.chemin);
        EXPECT_EQ(cheminSysteme(c.chemin), large(c.attendu));
    }
}

TEST(CheminSysteme, RelatifLongDevientAbsolu) {
    const std::wstring courant = std::filesystem::current_path().wstring();
    const std::string relatif = elements(15, '/').substr(1);
    std::wstring attendu = L"\\\\?\\" + courant;
    if (attendu.back() != L'\\') attendu += L'\\';
    attendu += large(elements(15, '\\').substr(1));
    EXPECT_EQ(cheminSysteme(relatif), attendu);
    EXPECT_EQ(cheminSysteme("a\\b.txt"), L"a\\b.txt") << "a short relative path stays as it is";
}
