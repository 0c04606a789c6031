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

// The signer's name of a file whose Authenticode signature WinVerifyTrust
// confirms (revocation not checked); an error when it does not.
Resultat<std::string> signataireAuthenticode(const std::string& chemin);

// `executerEleve` with `lancer` in place of ShellExecuteExW.
Resultat<std::uint32_t> executerEleve(plateforme::PoigneeFenetre fenetre, const std::string& programme,
                                      const std::vector<std::string>& arguments, const LancementShell& lancer);

}  // namespace kavri::app
