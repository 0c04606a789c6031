#pragma once
// The files an update writes before the state records them. The records of
// placed files are saved at the end of a run (or on its failure): a run
// killed before then leaves files that no record names, which no later run
// would ever delete. So before its first write an update notes, in one save,
// the paths it may create that no record vouches for, with the content it
// would place there; the next verification takes each path that holds
// exactly that content for a recorded file, and forgets the others.
#include <string>
#include <string_view>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"

namespace kavri::maj {

// Notes `f` in `etat.EnCours` unless a record vouches for its path; true when
// it was not noted yet (the state then needs a save before `f` is written).
bool noterEnCours(Etat& etat, const Fichier& f);

// Records a file that an update placed: its record vouches for it from now on.
void enregistrerPlace(Etat& etat, std::string cle, EtatFichier enregistrement);

// Settles `etat.EnCours` before a verification: a noted path without a record
// whose file holds the noted content becomes a record, with the file's time,
// so that the verification keeps it or deletes it as any recorded file; the
// others are forgotten (nothing there, or a content the update never
// placed), except those whose file cannot be read, noted still. Paths of the
// launcher (`launcher`: its file name in lower case) are never taken.
Statut reconnaitreEnCours(const Contexte& ctx, const Client& client, Etat& etat, std::string_view launcher);

}  // namespace kavri::maj
