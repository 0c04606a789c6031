#pragma once
// Channels: a tree serves beside its default manifest one manifest per named
// channel ("beta"), each with its own versions, all sharing the objects and
// the roots of trust. A launcher follows one channel, the default unless the
// player chose another.
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::maj {

// The name of a channel: 1 to 32 characters among a-z, 0-9 and "-", the
// first not a "-". The default channel has no name (empty), and only a name
// that passes this check ever goes into a path.
Statut ControlerNomCanal(std::string_view nom);

// Where the files of `canal` lie in the tree: "" for the default channel,
// "canaux/<canal>/" for another; `canal` has passed `ControlerNomCanal`.
std::string dossierCanal(std::string_view canal);

// `canal` as messages name it: quoted, or "par défaut".
std::string nomLisibleCanal(std::string_view canal);

// The manifest of `canal` in the tree ("manifest.json" for the default channel).
std::string cheminManifeste(std::string_view canal);

}  // namespace kavri::maj
