#pragma once
// The command line of kavri-publier, apart from the process: arguments in
// (UTF-8, without the program name), texts out, the exit status back.
//   0  done;  1  the work failed;  2  bad command line (usage on `erreurs`).
#include <ostream>
#include <string>
#include <vector>

namespace kavri::publier {

int executer(const std::vector<std::string>& arguments, std::ostream& sortie, std::ostream& erreurs);

}  // namespace kavri::publier
