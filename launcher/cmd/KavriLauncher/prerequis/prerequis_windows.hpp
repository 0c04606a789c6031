#pragma once
// The Windows side of the prerequisites, as the tests reach it: the elevated
// run with the call that starts the program given, so that a test can stand
// in for the consent prompt that Wine never shows.
#include <windows.h>
// After windows.h, which it needs:
#include <shellapi.h>

#include <functional>

#include "KavriLauncher/prerequis/prerequis.hpp"

namespace kavri::app {

using LancementShell = std::function<BOOL(SHELLEXECUTEINFOW*)>;

// `executerEleve` with `lancer` in place of ShellExecuteExW.
Resultat<std::uint32_t> executerEleve(PoigneeFenetre fenetre, const std::string& programme,
                                      const std::vector<std::string>& arguments, const LancementShell& lancer);

}  // namespace kavri::app
