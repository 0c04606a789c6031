// The window moved to a screen of another DPI: its fonts, its controls and
// its outer size follow. Wine's screens all have one DPI and never send the
// message themselves: the test sends it. Its controls need a window that is
// not message-only, hence a display: scripts/tests/fenetre.sh runs this test
// on its virtual one; without a display it is skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "support/classe_fenetre_windows.hpp"

namespace kavri::app {
namespace {

constexpr wchar_t classeEssai[] = L"KavriLauncherEchelle";

LONG hauteurPolice(HFONT police) {
    LOGFONTW description{};
    return GetObjectW(police, sizeof description, &description) == sizeof description ? description.lfHeight : 0;
}

SIZE taille(HWND fenetre) {
    RECT r{};
    GetWindowRect(fenetre, &r);
    return {r.right - r.left, r.bottom - r.top};
}

TEST(EchelleFenetre, ChangementDeDpi) {
    const test::ClasseFenetre classe(classeEssai);
    ASSERT_TRUE(classe.enregistree());
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    fenetre f;
    // Never shown.
    if (CreateWindowExW(0, classeEssai, L"", WS_OVERLAPPED, 0, 0, 800, 470, nullptr, nullptr, instance, &f) == nullptr)
        GTEST_SKIP() << "no display: no window";
    f.creerPolices();
    f.creerControles(instance);
    ASSERT_TRUE(f.jouer && f.reparer && f.site && f.langue && f.ligneEtat && f.ligneDetail && f.etiquetteLangue);
    EXPECT_EQ(hauteurPolice(f.policePetit.get()), -14);
    EXPECT_EQ(taille(f.jouer).cx, cadreJouer.largeur());

    RECT propose{100, 50, 100 + 1230, 50 + 760};
    EXPECT_EQ(SendMessageW(f.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&propose)), 0);
    EXPECT_EQ(f.echelle.dpi, 144);
    struct {
        HFONT police;
        LONG hauteur;
    } polices[] = {{f.policeTitre.get(), -117}, {f.policeSous.get(), -29}, {f.policeTexte.get(), -27},
                   {f.policePetit.get(), -21}, {f.policeBouton.get(), -36}};
    for (const auto& p : polices) EXPECT_EQ(hauteurPolice(p.police), p.hauteur);
    // The box draws in the new small font, not in a deleted one.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(f.langue, WM_GETFONT, 0, 0)), f.policePetit.get());
    struct {
        HWND controle;
        Cadre cadre;
    } places[] = {{f.jouer, cadreJouer}, {f.reparer, cadreReparer}, {f.site, cadreSite},
                  {f.ligneEtat, cadreLigneEtat}, {f.ligneDetail, cadreLigneDetail},
                  {f.etiquetteLangue, cadreEtiquetteLangue}};
    for (const auto& p : places) {
        RECT r{};
        GetWindowRect(p.controle, &r);
        MapWindowPoints(HWND_DESKTOP, f.hwnd, reinterpret_cast<POINT*>(&r), 2);
        const Cadre attendu = Echelle{144}(p.cadre);
        EXPECT_EQ(r.left, attendu.gauche);
        EXPECT_EQ(r.top, attendu.haut);
        EXPECT_EQ(r.right, attendu.droite);
        EXPECT_EQ(r.bottom, attendu.bas);
    }
    const SIZE fenetre = taille(f.hwnd);
    EXPECT_EQ(fenetre.cx, 1230);
    EXPECT_EQ(fenetre.cy, 760);

    DestroyWindow(f.hwnd);
}

}  // namespace
}  // namespace kavri::app
