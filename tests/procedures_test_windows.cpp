// The table of Windows procedures bound at their first call, and `u16`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plateforme/windows/procedures.hpp"

namespace kavri {
namespace {

// Checks the procedures that are looked up in Windows DLLs at run time: that they bind, that a DLL
// is loaded no earlier than the first call, and that a failed lookup gives a fallback result and a
// last-error code. The helper below gathers the error texts of the procedures it is given, so the
// table passes when that list is empty. The failure cases use a DLL name and a procedure name that
// do not exist. The last test covers u16, which turns text into wide characters or returns null.
template <class... P>
std::vector<std::string> nonLiees(P&... procedures) {
    std::vector<std::string> erreurs;
    auto essayer = [&](auto& p) {
        // Failures are collected instead of stopping at the first, so one run names each procedure
        // that does not bind.
        if (auto s = p.lier(); !s) erreurs.push_back(s.error().texte());
    };
    (essayer(procedures), ...);
    return erreurs;
}

TEST(Procedures, ChaqueProcedureDuTableauSeLieDansSaDll) {
    using namespace proc;
    // The using-directive makes these names visible as if declared in kavri, so they are found
    // there before the global Windows functions of the same names.
    EXPECT_EQ(nonLiees(RegisterClassExW, CreateWindowExW, DefWindowProcW, GetMessageW, TranslateMessage,
                       DispatchMessageW, PostQuitMessage, PostMessageW, ShowWindow, UpdateWindow, DestroyWindow,
                       BeginPaint, EndPaint, InvalidateRect, FillRect, DrawTextW, LoadCursorW, LoadIconW, MessageBoxW,
                       EnableWindow, AdjustWindowRect, GetSystemMetrics, SendMessageW, GetClientRect,
                       SetForegroundWindow, FindWindowW, ShowWindowAsync, SendMessageTimeoutW, IsChild, SetTimer,
                       KillTimer, SetWindowLongPtrW, GetWindowLongPtrW, CreateCompatibleDC, CreateCompatibleBitmap,
                       SelectObject, DeleteObject, DeleteDC,
                       BitBlt, CreateSolidBrush, CreatePen, CreateFontW, CreateFontIndirectW, GetObjectW, SetTextColor,
                       SetBkMode, Polygon, RoundRect, Ellipse, ShellExecuteW, ShellExecuteExW, CommandLineToArgvW,
                       GradientFill, WinVerifyTrust, WTHelperProvDataFromStateData, WTHelperGetProvSignerFromChain,
                       CertGetNameStringW, CoInitializeEx, CoUninitialize, RmStartSession, RmRegisterResources,
                       RmGetList, RmEndSession, WinHttpOpen, WinHttpCloseHandle, WinHttpCrackUrl, WinHttpConnect,
                       WinHttpOpenRequest, WinHttpSetOption, WinHttpQueryOption, WinHttpSetStatusCallback,
                       WinHttpSetTimeouts, WinHttpAddRequestHeaders, WinHttpSendRequest, WinHttpReceiveResponse,
                       WinHttpQueryHeaders, WinHttpQueryDataAvailable, WinHttpReadData,
                       WinHttpGetIEProxyConfigForCurrentUser, WinHttpGetDefaultProxyConfiguration,
                       WinHttpDetectAutoProxyConfigUrl, WinHttpGetProxyForUrl),
              std::vector<std::string>{});
    // A real call through a bound procedure: the caption and borders widen the 800-pixel client
    // area, so the result must exceed 800.
    RECT r{0, 0, 800, 470};
    ASSERT_TRUE(proc::AdjustWindowRect(&r, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, FALSE));
    EXPECT_GT(r.right - r.left, 800);
}

TEST(Procedures, LaDllEstChargeeAuPremierAppelSeulement) {
    // A system DLL that nothing else of the tests loads (the table's own
    // DLLs are loaded by the test above, in any order).
    plateforme::BibliothequeSysteme hid{L"hid.dll"};
    plateforme::Procedure<void(GUID*)> guidHid{hid, "HidD_GetHidGuid"};
    // Declaring the two objects must not load the DLL; if it were already present, the check after
    // the call would prove nothing.
    ASSERT_EQ(GetModuleHandleW(L"hid.dll"), nullptr);
    GUID guid{};
    guidHid(&guid);
    EXPECT_NE(GetModuleHandleW(L"hid.dll"), nullptr);
    // The structure starts zeroed, so this value shows that the call reached the real function
    // with its pointer intact.
    EXPECT_EQ(guid.Data1, 0x4D1E55B2u);
}

TEST(Procedures, UneDllOuUneProcedureAbsenteEchoueSansPlanter) {
    plateforme::BibliothequeSysteme absente{L"kavri-absente.dll"};
    plateforme::Procedure<decltype(::GetSystemMetrics)> metrique{absente, "GetSystemMetrics"};
    // Cleared first, so that the code read below can only come from the failed call.
    SetLastError(0);
    EXPECT_EQ(metrique(SM_CXSCREEN), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    auto s = metrique.lier();
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().texte().find("kavri-absente.dll : "), std::string::npos) << s.error().texte();

    // Here the DLL exists but the export does not, hence a different error code from the case
    // above.
    plateforme::Procedure<decltype(::GetSystemMetrics)> inconnue{proc::user32, "KavriInconnue"};
    SetLastError(0);
    EXPECT_EQ(inconnue(SM_CXSCREEN), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(inconnue.lier().error().texte(), "user32.dll : procédure KavriInconnue introuvable");

    // An unbound signature check must never answer 0, "trusted".
    plateforme::Procedure<decltype(::WinVerifyTrust)> confiance{absente, "WinVerifyTrust",
                                                              static_cast<LONG>(TRUST_E_SYSTEM_ERROR)};
    EXPECT_NE(confiance(nullptr, nullptr, nullptr), 0);
    // Zero would be WAIT_OBJECT_0, a successful wait, so the fallback has to be given explicitly.
    plateforme::Procedure<decltype(::WaitForSingleObject)> attente{absente, "WaitForSingleObject", WAIT_FAILED};
    EXPECT_EQ(attente(nullptr, 0), WAIT_FAILED);
}

TEST(Procedures, U16CopieLeTexteOuRefuseUnNul) {
    struct Cas {
        std::string texte;
        const wchar_t* attendu;  // null: no text
    };
    // Empty text must give an empty wide string, not null. The emoji lies beyond 16 bits and takes
    // two wchar_t. The explicit length 3 keeps the NUL and the "b" after it in the string.
    const Cas cas[] = {
        {"", L""},
        {"Kavri Morvane", L"Kavri Morvane"},
        {"D:\\Jeux d\u2019O\\\u00e9t\u00e9 \U0001F3AE", L"D:\\Jeux d\u2019O\\\u00e9t\u00e9 \U0001F3AE"},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Cas& c : cas) {
        auto large = u16(c.texte);
        if (c.attendu == nullptr) {
            EXPECT_EQ(large, nullptr);
        } else {
            ASSERT_NE(large, nullptr) << c.texte;
            EXPECT_EQ(std::wstring(large.get()), c.attendu) << c.texte;
        }
    }
}

}  // namespace
}  // namespace kavri
