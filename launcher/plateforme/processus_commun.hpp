#pragma once
// The checks and error texts of a process start, the same in both builds.
#include <optional>

#include "commun/erreur.hpp"
#include "plateforme/processus.hpp"

namespace kavri::plateforme {

// The reason a start failed, from the system's error `systeme`: a working
// folder that is not there says more than the system's code, which cannot
// tell it from a missing executable. `executableAbsent`: the code says a
// file was not found; the file layer's error is then given for a missing
// executable, which callers recognise as "absent".
Erreur erreurLancement(const OptionsProcessus& o, bool executableAbsent, const Erreur& systeme);

// A NUL character would cut a text short without a word: refused.
std::optional<Erreur> erreurCaractereNul(const OptionsProcessus& o);

}  // namespace kavri::plateforme
