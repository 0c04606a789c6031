#pragma once
// The desktop shortcut "Kavri Morvane.lnk", made by Windows PowerShell
// through the WScript.Shell COM object.
#include <optional>
#include <string>
#include <string_view>

namespace kavri::app {

// `texte` between single quotes for PowerShell, every character PowerShell
// reads as a single quote (' and the typographic U+2018 to U+201B) doubled.
std::string citerPowerShell(std::string_view texte);

// The script that creates or refreshes the shortcut to `cible`, with the
// folder of `cible` as its working folder. A shortcut that already points at
// another executable is left alone.
std::string scriptRaccourci(std::string_view cible);

// `script` for -EncodedCommand: its UTF-16LE bytes in standard Base64.
std::string commandeEncodee(std::string_view script);

// "powershell.exe" in the first folder of PATH that holds it; relative
// entries, and so the current folder, are never searched.
std::optional<std::string> powershellDansPath();

// Creates or refreshes the desktop shortcut to the executable `cible`, and
// waits for PowerShell to end. Reports nothing: without PowerShell, or if it
// fails, there is no shortcut and installation goes on.
void raccourci(const std::string& cible);

}  // namespace kavri::app
