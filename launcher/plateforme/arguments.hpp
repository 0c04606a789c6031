#pragma once
// The arguments this process was started with, as UTF-8.
#include <string>
#include <vector>

namespace kavri::plateforme {

// The arguments after the program name. Posix: `argv` as given to main.
// Windows: `argv` is ignored and the UTF-16 command line of the process is
// split by the system's rules (CommandLineToArgvW), since the C runtime's
// narrow arguments lose every character outside the ANSI code page.
std::vector<std::string> argumentsProcessus(int argc, char** argv);

}  // namespace kavri::plateforme
