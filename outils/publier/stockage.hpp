#pragma once
// Where a published tree lies: the output folder, or a bucket under its
// prefix. Both hold the same names ("fichiers/xx/<h>", "manifest.json",
// "manifestes/...", "/"-separated, relative to the folder or the prefix), so
// that what reads, collects or sends a tree does it the same way on either.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::publier {

struct ObjetStocke {
    std::string nom;           // relative to the folder or the prefix
    std::int64_t taille = 0;
    std::int64_t dateS = 0;    // last modified, seconds since 1970 UTC
    std::string etag;          // a bucket's, without quotes (of a single PUT, the body's MD5 in hex); empty in a folder
};

// What is stored with an object (a folder keeps neither).
struct Depot {
    std::string typeContenu;
    std::string cacheControl;
};

// A lock on a store, for one work: held until `lever` or destruction.
class VerrouStockage {
public:
    virtual ~VerrouStockage() = default;
    // Releases it now and tells whether that went as it should; the
    // destructor releases a lock still held and says nothing.
    virtual Statut lever() = 0;
};

class Stockage {
public:
    virtual ~Stockage() = default;
    // Every object whose name lies under the folder `dossier` ("" : all), in no particular order.
    virtual Resultat<std::vector<ObjetStocke>> lister(std::string_view dossier = {}) = 0;
    // The content of `nom`, at most maj::tailleMaxManifeste bytes; nullopt when it is not stored.
    virtual Resultat<std::optional<std::string>> lire(std::string_view nom) = 0;
    // Stores the text `contenu` (or the file `fichier`) as `nom`, replacing it whole.
    virtual Statut deposerTexte(std::string_view nom, std::string_view contenu, const Depot& depot) = 0;
    virtual Statut deposerFichier(std::string_view nom, const std::string& fichier, const Depot& depot) = 0;
    // Deletes `nom`; an absent object is fine.
    virtual Statut supprimer(std::string_view nom) = 0;
    // Takes the store's lock for `travail` on `version` (0: none in particular);
    // fails, saying what holds it, when another run does.
    virtual Resultat<std::unique_ptr<VerrouStockage>> verrouiller(std::string_view travail, std::int64_t version) = 0;
    // How `nom` is named in messages.
    virtual std::string designation(std::string_view nom) const = 0;
};

}  // namespace kavri::publier
