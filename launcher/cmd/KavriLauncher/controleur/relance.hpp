#pragma once
// The command line of the launcher that a self-update started anew.
#include <string>
#include <vector>

namespace kavri::app {

// This process's arguments (after the program name) for its successor: the
// same, in order, without any argument that is exactly "-attendre" or
// "--attendre", then one "-attendre", so that the successor waits for this
// process to release the single-instance guard. A flag with a value, such as
// "-attendre=true", is kept as it is.
std::vector<std::string> argsRelance(const std::vector<std::string>& arguments);

}  // namespace kavri::app
