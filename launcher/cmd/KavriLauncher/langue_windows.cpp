// The Windows user-interface language.
#include "KavriLauncher/langue.hpp"

#include <windows.h>

#include "KavriLauncher/procedures_windows.hpp"

namespace kavri::app {

namespace {

// Bound by name where it is used, at its first call.
plateforme::Procedure<decltype(::GetUserDefaultUILanguage)> langueInterface{proc::kernel32,
                                                                            "GetUserDefaultUILanguage"};

}  // namespace

std::string langueSysteme() {
    if (!langueInterface.lier()) return "en";
    return std::string(codeLangid(langueInterface()));
}

}  // namespace kavri::app
