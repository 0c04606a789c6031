// The window's texts against the room the layout gives them, measured as
// the window draws them, and the text routines' care of the context's font
// (Windows build only).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "KavriLauncher/fenetre/disposition.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/langues/mesures.hpp"
#include "plateforme/windows/procedures.hpp"
#include "support/lanceur_test.hpp"

namespace kavri::app {
namespace {

TEST(PeintureTextes, EspaceInsuffisantEntierSurSesDeuxLignes) {
    ContexteMemoire dc(proc::CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    const Police policeTexte = police(18, 600, "Segoe UI");
    const Police policePetit = police(14, 400, "Segoe UI");
    // The longest figures `taille` writes.
    const std::int64_t figures[] = {1073741823, 999LL * 1073741824};
    for (const Langue& langue : langues) {
        SCOPED_TRACE(langue.code);
        test::LangueImposee imposee{std::string(langue.code)};
        EXPECT_LE(largeurTexte(dc.get(), T("Espace disque insuffisant."), policeTexte.get()),
                  cadreLigneEtat.largeur());
        const std::string detail =
            fmt(T("%s nécessaires, %s libres sur le disque du jeu."), taille(figures[1]), taille(figures[0]));
        EXPECT_LE(largeurTexte(dc.get(), detail, policePetit.get()), cadreLigneDetail.largeur()) << detail;
    }
}

// A text wider than its room gets a smaller size of its font, one that fits;
// one that fits keeps its font (no new one).
TEST(PeintureTextes, PoliceQuiTient) {
    ContexteMemoire dc(proc::CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    const Police petit = police(14, 400, "Segoe UI");
    const std::string_view t = "Launcher Kavri · Kavri Morvane";
    const std::int32_t largeur = largeurTexte(dc.get(), t, petit.get());
    ASSERT_GT(largeur, 40);
    EXPECT_FALSE(policeQuiTient(dc.get(), petit.get(), t, largeur));
    const Police reduite = policeQuiTient(dc.get(), petit.get(), t, largeur * 9 / 10);
    ASSERT_TRUE(reduite);
    EXPECT_LE(largeurTexte(dc.get(), t, reduite.get()), largeur * 9 / 10);
    LOGFONTW avant{}, apres{};
    ASSERT_NE(proc::GetObjectW(petit.get(), sizeof avant, &avant), 0);
    ASSERT_NE(proc::GetObjectW(reduite.get(), sizeof apres, &apres), 0);
    EXPECT_LT(std::abs(apres.lfHeight), std::abs(avant.lfHeight));
    EXPECT_EQ(apres.lfWeight, avant.lfWeight);
    EXPECT_EQ(std::wstring(apres.lfFaceName), std::wstring(avant.lfFaceName));
}

// Every text routine leaves the context's font as it found it: a font is
// deleted only while no context holds it selected.
TEST(PeintureTextes, LaPoliceDuContexteEstRemiseEnPlace) {
    ContexteMemoire dc(proc::CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    const HGDIOBJ avant = GetCurrentObject(dc.get(), OBJ_FONT);
    ASSERT_NE(avant, nullptr);
    const Police petit = police(14, 400, "Segoe UI");
    const std::string_view t = "Launcher Kavri · Kavri Morvane";
    texte(dc.get(), t, cadrePied, rgb(0xF1, 0xE9, 0xDC), petit.get(), formatDroite);
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), avant) << "texte";
    const std::int32_t largeur = largeurTexte(dc.get(), t, petit.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), avant) << "largeurTexte";
    const Police reduite = policeQuiTient(dc.get(), petit.get(), t, largeur * 9 / 10);
    EXPECT_TRUE(reduite);
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_FONT), avant) << "policeQuiTient";
}

}  // namespace
}  // namespace kavri::app
