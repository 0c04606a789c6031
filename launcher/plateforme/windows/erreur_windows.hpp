#pragma once
// Helpers shared by the Windows side of the platform layer.
#include <windows.h>

#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::plateforme {

// "erreur système N", followed by the system's own text in brackets when it
// has one: for the codes without a French text of their own.
Erreur erreurCodeWindows(DWORD code);

// NUL-terminated UTF-16 for a Windows call.
std::wstring large(std::string_view s);

}  // namespace kavri::plateforme
