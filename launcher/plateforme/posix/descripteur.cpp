#include <unistd.h>

#include "plateforme/possede.hpp"

namespace kavri::plateforme {

bool TraitsDescripteur::valide(Type d) noexcept { return d >= 0; }

// The descriptor is released even when close reports an error (EINTR
// included), so it is never closed twice.
void TraitsDescripteur::fermer(Type d) noexcept { ::close(static_cast<int>(d)); }

}  // namespace kavri::plateforme
