// The window's texts against the room the painting gives them, measured as
// the window draws them (Windows build only).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "plateforme/windows/procedures.hpp"
#include "support/lanceur_test.hpp"

namespace kavri::app {
namespace {

// The status and detail lines are 540 pixels wide, in the window's fonts.
constexpr std::int32_t largeurLigne = 540;

TEST(PeintureTextes, EspaceInsuffisantEntierSurSesDeuxLignes) {
    ContexteMemoire dc(proc::CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    HFONT policeTexte = police(18, 600, "Segoe UI");
    HFONT policePetit = police(14, 400, "Segoe UI");
    // The longest figures `taille` writes.
    const std::int64_t figures[] = {1073741823, 999LL * 1073741824};
    for (const Langue& langue : langues) {
        SCOPED_TRACE(langue.code);
        test::LangueImposee imposee{std::string(langue.code)};
        EXPECT_LE(largeurTexte(dc.get(), T("Espace disque insuffisant."), policeTexte), largeurLigne);
        const std::string detail =
            fmt(T("%s nécessaires, %s libres sur le disque du jeu."), taille(figures[1]), taille(figures[0]));
        EXPECT_LE(largeurTexte(dc.get(), detail, policePetit), largeurLigne) << detail;
    }
    proc::DeleteObject(policeTexte);
    proc::DeleteObject(policePetit);
}

// A text wider than its room gets a smaller size of its font, one that fits;
// one that fits keeps its font.
TEST(PeintureTextes, PoliceQuiTient) {
    ContexteMemoire dc(proc::CreateCompatibleDC(nullptr));
    ASSERT_NE(dc.get(), nullptr);
    HFONT petit = police(14, 400, "Segoe UI");
    const std::string_view t = "Launcher Kavri · Kavri Morvane";
    const std::int32_t largeur = largeurTexte(dc.get(), t, petit);
    ASSERT_GT(largeur, 40);
    EXPECT_EQ(policeQuiTient(dc.get(), petit, t, largeur), petit);
    HFONT reduite = policeQuiTient(dc.get(), petit, t, largeur * 9 / 10);
    ASSERT_NE(reduite, petit);
    EXPECT_LE(largeurTexte(dc.get(), t, reduite), largeur * 9 / 10);
    LOGFONTW avant{}, apres{};
    ASSERT_NE(proc::GetObjectW(petit, sizeof avant, &avant), 0);
    ASSERT_NE(proc::GetObjectW(reduite, sizeof apres, &apres), 0);
    EXPECT_LT(std::abs(apres.lfHeight), std::abs(avant.lfHeight));
    EXPECT_EQ(apres.lfWeight, avant.lfWeight);
    EXPECT_EQ(std::wstring(apres.lfFaceName), std::wstring(avant.lfFaceName));
    proc::SelectObject(dc.get(), petit);
    proc::DeleteObject(reduite);
    proc::DeleteObject(petit);
}

}  // namespace
}  // namespace kavri::app
