// The Windows user-interface language.
#include "KavriLauncher/langues/langue.hpp"

#include <windows.h>

namespace kavri::app {

std::string langueSysteme() { return std::string(codeLangid(GetUserDefaultUILanguage())); }

}  // namespace kavri::app
