#pragma once
// The parts of the file layer that both sides use: the error every "does not
// exist" wraps, and the name search of Fichier::creerUnique (only the call that
// creates the file is each side's own).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plateforme/fichiers.hpp"

namespace kavri::plateforme {

// Every "does not exist" error wraps this one, whatever its text says.
const Erreur& ErrAbsent();

// The error of a call on a closed file.
Erreur erreurFermee(const std::string& chemin);

// What `creer` answers for one name: nullopt when a file of that name is
// already there (another name is tried), else the new file or the error.
using CreationNom = std::function<std::optional<Resultat<Fichier>>(const std::string& nom)>;

// Offers `creer` names "<prefixe><random number><suffixe>" until one is free;
// an error naming `dossier` when 10000 were taken.
Resultat<Fichier> creerNomUnique(const std::string& dossier, std::string_view prefixe, std::string_view suffixe,
                                 const CreationNom& creer);

}  // namespace kavri::plateforme
