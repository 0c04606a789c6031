// The window procedure: each window of its class reaches the record it was
// created with, whatever other windows and records exist. Message-only
// windows: no display needed.
#include <gtest/gtest.h>

#include <windows.h>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"
#include "KavriLauncher/fenetre/gdi_windows.hpp"
#include "support/classe_fenetre_windows.hpp"

namespace kavri::app {
namespace {

constexpr wchar_t classeEssai[] = L"KavriLauncherEssai";

HWND creer(fenetre& f) {
    return CreateWindowExW(0, classeEssai, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), &f);
}

TEST(ProcedureFenetre, ChaqueFenetreTrouveSonEnregistrement) {
    const test::ClasseFenetre classe(classeEssai);
    ASSERT_TRUE(classe.enregistree());

    fenetre premiere, seconde;
    const HWND h1 = creer(premiere);
    const HWND h2 = creer(seconde);
    ASSERT_TRUE(h1 && h2);
    EXPECT_EQ(premiere.hwnd, h1);
    EXPECT_EQ(seconde.hwnd, h2);

    // The second window's procedure draws a Repair button with its own
    // record: the corners outside the rounded face take the panel's colour.
    seconde.policePetit = police(14, 400, "Segoe UI");
    ContexteMemoire dc(CreateCompatibleDC(nullptr));
    BITMAPINFO format{};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), 120, -30, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* octets = nullptr;
    Image image(CreateDIBSection(dc.get(), &format, DIB_RGB_COLORS, &octets, nullptr, 0));
    ASSERT_TRUE(dc && image);
    const HGDIOBJ ancienne = SelectObject(dc.get(), image.get());
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = idReparer;
    item.hDC = dc.get();
    item.rcItem = {0, 0, 120, 30};
    EXPECT_EQ(SendMessageW(h2, WM_DRAWITEM, idReparer, reinterpret_cast<LPARAM>(&item)), 1);
    EXPECT_EQ(GetPixel(dc.get(), 0, 0), rgb(0x14, 0x10, 0x19));
    SelectObject(dc.get(), ancienne);

    DestroyWindow(h2);
    DestroyWindow(h1);
}

}  // namespace
}  // namespace kavri::app
