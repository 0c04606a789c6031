#pragma once
// The launcher's message box.
#include <windows.h>

#include <string_view>

namespace kavri::app {

// Flags and answers of `boite`.
inline constexpr UINT boiteErreur = MB_ICONERROR;
inline constexpr UINT boiteInformation = MB_ICONINFORMATION;
inline constexpr UINT boiteQuestion = MB_YESNOCANCEL | MB_ICONQUESTION;

// Shows `texte` (already translated) in a message box captioned "Kavri
// Morvane", owned by `proprietaire` or by no window, and gives the button
// pressed (IDYES, IDNO, IDCANCEL, IDOK), or 0 when no box could be shown.
int boite(HWND proprietaire, std::string_view texte, UINT options);

}  // namespace kavri::app
