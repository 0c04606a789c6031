/*
 * Applies the kernel handle's validity test and closing to the portable descriptor, cast back from
 * integer to HANDLE.
 */
#include "plateforme/possede.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

bool TraitsDescripteur::valide(Type d) noexcept { return TraitsNoyau::valide(reinterpret_cast<HANDLE>(d)); }

void TraitsDescripteur::fermer(Type d) noexcept { TraitsNoyau::fermer(reinterpret_cast<HANDLE>(d)); }

}  // namespace kavri::plateforme
