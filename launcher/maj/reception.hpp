#pragma once
// The resumable transfer of a server resource that also hashes what the
// local file holds, in the same pass: a raw object or the full-game package
// is checked without being read back from the disk.
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"

namespace kavri::maj {

// `Client::recevoirChemin` of `cheminServeur`, `taille` bytes as sent, into
// `chemin`; on success, the SHA-256 of the whole local file (with what an
// earlier attempt had left), as 64 lower-case hexadecimal digits. With
// `suivi`, the request asks none of its set-aside servers and notes the
// one that answered.
Resultat<std::string> recevoirEtHacher(const Client& client, const Contexte& ctx, std::string_view cheminServeur,
                                       std::int64_t taille, const std::string& chemin, const Progres& progres,
                                       SuiviServeurs* suivi = nullptr);
// The same, the hash computed on a helper thread while the bytes arrive: for
// one long transfer, whose receiving and hashing then overlap.
Resultat<std::string> recevoirEtHacherEnParallele(const Client& client, const Contexte& ctx,
                                                  std::string_view cheminServeur, std::int64_t taille,
                                                  const std::string& chemin, const Progres& progres,
                                                  SuiviServeurs* suivi = nullptr);

}  // namespace kavri::maj
