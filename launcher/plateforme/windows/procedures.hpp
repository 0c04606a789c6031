#pragma once
// The Windows procedures the launcher calls, each bound by name in its
// system DLL at its first call: user32, gdi32, msimg32, shell32, wintrust,
// crypt32, ole32 and winhttp are loaded only when the launcher needs them, and none of
// them is in the executable's import table. Call them as the functions they stand
// for: `proc::MessageBoxW(nullptr, u16(texte).get(), ...)`.
//
// Each procedure has the exact prototype of the system headers. One that
// cannot be bound returns its failure value (the one given below, else 0 or
// null) with the last error ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
#include <windows.h>
// After windows.h, which they need:
#include <restartmanager.h>
#include <shellapi.h>
#include <winhttp.h>
#include <wintrust.h>

#include <memory>
#include <string_view>

#include "plateforme/windows/procedure.hpp"

namespace kavri::proc {

inline plateforme::BibliothequeSysteme user32{L"user32.dll"};
inline plateforme::BibliothequeSysteme gdi32{L"gdi32.dll"};
inline plateforme::BibliothequeSysteme shell32{L"shell32.dll"};
inline plateforme::BibliothequeSysteme msimg32{L"msimg32.dll"};
inline plateforme::BibliothequeSysteme wintrust{L"wintrust.dll"};
inline plateforme::BibliothequeSysteme crypt32{L"crypt32.dll"};
inline plateforme::BibliothequeSysteme ole32{L"ole32.dll"};
inline plateforme::BibliothequeSysteme rstrtmgr{L"rstrtmgr.dll"};
inline plateforme::BibliothequeSysteme winhttp{L"winhttp.dll"};

// `nom` of `dll`, typed as the system headers declare it; the optional last
// argument is the value returned when it cannot be bound.
#define KAVRI_PROCEDURE(dll, nom, ...) \
    inline plateforme::Procedure<decltype(::nom)> nom{dll, #nom __VA_OPT__(, ) __VA_ARGS__}

KAVRI_PROCEDURE(user32, RegisterClassExW);
KAVRI_PROCEDURE(user32, CreateWindowExW);
KAVRI_PROCEDURE(user32, DefWindowProcW);
KAVRI_PROCEDURE(user32, GetMessageW, -1);
KAVRI_PROCEDURE(user32, TranslateMessage);
KAVRI_PROCEDURE(user32, DispatchMessageW);
KAVRI_PROCEDURE(user32, PostQuitMessage);
KAVRI_PROCEDURE(user32, PostMessageW);
KAVRI_PROCEDURE(user32, ShowWindow);
KAVRI_PROCEDURE(user32, UpdateWindow);
KAVRI_PROCEDURE(user32, DestroyWindow);
KAVRI_PROCEDURE(user32, BeginPaint);
KAVRI_PROCEDURE(user32, EndPaint);
KAVRI_PROCEDURE(user32, InvalidateRect);
KAVRI_PROCEDURE(user32, FillRect);
KAVRI_PROCEDURE(user32, DrawTextW);
KAVRI_PROCEDURE(user32, LoadCursorW);
KAVRI_PROCEDURE(user32, LoadIconW);
KAVRI_PROCEDURE(user32, MessageBoxW);
KAVRI_PROCEDURE(user32, EnableWindow);
KAVRI_PROCEDURE(user32, AdjustWindowRect);
KAVRI_PROCEDURE(user32, GetSystemMetrics);
KAVRI_PROCEDURE(user32, SendMessageW);
KAVRI_PROCEDURE(user32, GetClientRect);
KAVRI_PROCEDURE(user32, SetForegroundWindow);
KAVRI_PROCEDURE(user32, FindWindowW);
KAVRI_PROCEDURE(user32, ShowWindowAsync);
KAVRI_PROCEDURE(user32, SendMessageTimeoutW);
KAVRI_PROCEDURE(user32, IsChild);
KAVRI_PROCEDURE(user32, SetTimer);
KAVRI_PROCEDURE(user32, KillTimer);
KAVRI_PROCEDURE(user32, SetWindowLongPtrW);
KAVRI_PROCEDURE(user32, GetWindowLongPtrW);
KAVRI_PROCEDURE(user32, SetWindowPos);
KAVRI_PROCEDURE(user32, SetWindowTextW);
KAVRI_PROCEDURE(user32, GetDC);
KAVRI_PROCEDURE(user32, ReleaseDC);
// The keyboard's dialog keys and the focus among a window's controls.
KAVRI_PROCEDURE(user32, IsDialogMessageW);
KAVRI_PROCEDURE(user32, GetNextDlgTabItem);
KAVRI_PROCEDURE(user32, GetFocus);
KAVRI_PROCEDURE(user32, SetFocus);
KAVRI_PROCEDURE(user32, IsWindowEnabled);
// Per-monitor DPI awareness (Windows 10 1703 and later), the process-wide
// awareness before it, and the DPI of one window (Windows 10 1607 and later).
KAVRI_PROCEDURE(user32, SetProcessDpiAwarenessContext);
KAVRI_PROCEDURE(user32, SetProcessDPIAware);
KAVRI_PROCEDURE(user32, GetDpiForWindow);
KAVRI_PROCEDURE(user32, AdjustWindowRectExForDpi);

KAVRI_PROCEDURE(gdi32, CreateCompatibleDC);
KAVRI_PROCEDURE(gdi32, CreateCompatibleBitmap);
KAVRI_PROCEDURE(gdi32, SelectObject);
KAVRI_PROCEDURE(gdi32, DeleteObject);
KAVRI_PROCEDURE(gdi32, DeleteDC);
KAVRI_PROCEDURE(gdi32, BitBlt);
KAVRI_PROCEDURE(gdi32, CreateSolidBrush);
KAVRI_PROCEDURE(gdi32, CreatePen);
KAVRI_PROCEDURE(gdi32, CreateFontW);
KAVRI_PROCEDURE(gdi32, CreateFontIndirectW);
KAVRI_PROCEDURE(gdi32, GetObjectW);
KAVRI_PROCEDURE(gdi32, SetTextColor, CLR_INVALID);
KAVRI_PROCEDURE(gdi32, SetBkMode);
KAVRI_PROCEDURE(gdi32, Polygon);
KAVRI_PROCEDURE(gdi32, RoundRect);
KAVRI_PROCEDURE(gdi32, Ellipse);
KAVRI_PROCEDURE(gdi32, GetDeviceCaps);

// ShellExecuteW reports success with a value above 32; null is a failure.
KAVRI_PROCEDURE(shell32, ShellExecuteW);
KAVRI_PROCEDURE(shell32, ShellExecuteExW);
KAVRI_PROCEDURE(shell32, CommandLineToArgvW);

KAVRI_PROCEDURE(msimg32, GradientFill);

// 0 would mean a trusted file: an unbound WinVerifyTrust must say otherwise.
KAVRI_PROCEDURE(wintrust, WinVerifyTrust, static_cast<LONG>(TRUST_E_SYSTEM_ERROR));
KAVRI_PROCEDURE(wintrust, WTHelperProvDataFromStateData);
KAVRI_PROCEDURE(wintrust, WTHelperGetProvSignerFromChain);

// 0 when unbound: below the 1 of an empty name, so a caller that checks for a
// name longer than its terminating NUL sees none.
KAVRI_PROCEDURE(crypt32, CertGetNameStringW);

// A failure when unbound: 0 would be S_OK, a COM initialised to be undone.
KAVRI_PROCEDURE(ole32, CoInitializeEx, E_FAIL);
KAVRI_PROCEDURE(ole32, CoUninitialize);

// Each Restart Manager procedure answers ERROR_MOD_NOT_FOUND when unbound.
KAVRI_PROCEDURE(rstrtmgr, RmStartSession, ERROR_MOD_NOT_FOUND);
KAVRI_PROCEDURE(rstrtmgr, RmRegisterResources, ERROR_MOD_NOT_FOUND);
KAVRI_PROCEDURE(rstrtmgr, RmGetList, ERROR_MOD_NOT_FOUND);
KAVRI_PROCEDURE(rstrtmgr, RmEndSession, ERROR_MOD_NOT_FOUND);

KAVRI_PROCEDURE(winhttp, WinHttpOpen);
KAVRI_PROCEDURE(winhttp, WinHttpCloseHandle);
KAVRI_PROCEDURE(winhttp, WinHttpCrackUrl);
KAVRI_PROCEDURE(winhttp, WinHttpConnect);
KAVRI_PROCEDURE(winhttp, WinHttpOpenRequest);
KAVRI_PROCEDURE(winhttp, WinHttpSetOption);
KAVRI_PROCEDURE(winhttp, WinHttpQueryOption);
// Null would be the success of a first callback: an unbound one must fail.
KAVRI_PROCEDURE(winhttp, WinHttpSetStatusCallback, WINHTTP_INVALID_STATUS_CALLBACK);
KAVRI_PROCEDURE(winhttp, WinHttpSetTimeouts);
KAVRI_PROCEDURE(winhttp, WinHttpAddRequestHeaders);
KAVRI_PROCEDURE(winhttp, WinHttpSendRequest);
KAVRI_PROCEDURE(winhttp, WinHttpReceiveResponse);
KAVRI_PROCEDURE(winhttp, WinHttpQueryHeaders);
KAVRI_PROCEDURE(winhttp, WinHttpQueryDataAvailable);
KAVRI_PROCEDURE(winhttp, WinHttpReadData);
KAVRI_PROCEDURE(winhttp, WinHttpGetIEProxyConfigForCurrentUser);
KAVRI_PROCEDURE(winhttp, WinHttpGetDefaultProxyConfiguration);
KAVRI_PROCEDURE(winhttp, WinHttpDetectAutoProxyConfigUrl);
KAVRI_PROCEDURE(winhttp, WinHttpGetProxyForUrl);

#undef KAVRI_PROCEDURE

}  // namespace kavri::proc

namespace kavri {

// A new NUL-terminated UTF-16 copy of a UTF-8 text, for a Windows call: an
// empty text gives a lone NUL, a text holding a NUL character gives null
// (no text at all for Windows). Invalid UTF-8 becomes U+FFFD.
std::unique_ptr<wchar_t[]> u16(std::string_view texte);

}  // namespace kavri
