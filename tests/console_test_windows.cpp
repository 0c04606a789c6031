// The game folder of the command line made absolute on Windows (Windows build only).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "KavriLauncher/controleur/ligne_commande.hpp"
#include "commun/encodage.hpp"
#include "plateforme/chemins.hpp"

using namespace kavri;

TEST(DossierAbsolu, ContreLeDossierCourantEtPartageReseauGarde) {
    wchar_t courant[MAX_PATH];
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, courant);
    ASSERT_GT(n, 0u);
    ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
    const std::string ici = utf16VersUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(courant), n));
    std::string autre;
    plateforme::joindreChemin(autre, ici, "autre");
    struct Cas {
        std::string dossier, attendu;
    };
    const Cas cas[] = {
        {".", ici},
        {"jeu/../autre", autre},
        {"C:/Jeux//Kavri/./x/..", "C:\\Jeux\\Kavri"},
        // A share stays a share, never a folder of the current drive.
        {"\\\\serveur\\partage\\Jeu", "\\\\serveur\\partage\\Jeu"},
    };
    for (const Cas& c : cas) EXPECT_EQ(app::dossierAbsolu(c.dossier), c.attendu) << c.dossier;
}
