#pragma once
// Helpers shared by the Windows side of the platform layer.
#include <windows.h>

#include <string>
#include <string_view>

namespace kavri::plateforme {

// The system's own text for an error code, without its trailing line break
// and full stop; empty when the system has none.
std::string texteWindows(DWORD code);

// NUL-terminated UTF-16 for a Windows call.
std::wstring large(std::string_view s);

}  // namespace kavri::plateforme
