#pragma once
// The chunks of one object fetched so far, kept in "kavri-temp" so that an
// interrupted update goes on from them: their contents one after another in
// <base>.morceaux, and in its register <base>.journal one record per finished chunk (its
// number in the object, its length, where its content lies: u32, u32, u64,
// little-endian). A chunk's record is written after its content, so the
// register names whole chunks only; a record cut short by a crash, or one
// that points beyond the end of the contents file, is dropped when the
// reserve is opened again. What an earlier opening left is checked against
// its chunk's hash before it is used (`verifier`): a damaged chunk costs
// that chunk alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commun/erreur.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

class ReserveMorceaux {
public:
    // Opens the reserve of `base` (a path without extension), going on with
    // what an earlier attempt or run left there, for an object of `morceaux`
    // chunks: records of other numbers are dropped, and the register is read
    // piece by piece, no further than such an object's records can reach.
    static Resultat<ReserveMorceaux> ouvrir(const std::string& base, std::uint32_t morceaux);
    // Deletes the reserve's files; missing ones are fine.
    static void supprimer(const std::string& base);
    static std::string cheminContenu(const std::string& base) { return base + ".morceaux"; }
    static std::string cheminRegistre(const std::string& base) { return base + ".journal"; }

    // Where the content of chunk `numero` lies in the contents file, when it
    // is there with `longueur` bytes.
    std::optional<std::int64_t> position(std::uint32_t numero, std::uint32_t longueur) const;
    // True when chunk `numero` is there and holds the content of `attendu`
    // (its length and hash); a chunk that does not is forgotten, to be
    // fetched again.
    Resultat<bool> verifier(std::uint32_t numero, const Morceau& attendu);
    // Keeps the content of chunk `numero`, which passed its check.
    Statut ajouter(std::uint32_t numero, std::string_view contenu);
    // Closes both files; the error a buffered write gives at close is returned.
    Statut fermer();

private:
    struct Place {
        std::uint32_t longueur = 0;
        std::int64_t position = 0;
    };
    ReserveMorceaux(plateforme::Fichier contenu, plateforme::Fichier registre, std::int64_t taille,
                    std::unordered_map<std::uint32_t, Place> places);

    plateforme::Fichier contenu_;
    plateforme::Fichier registre_;
    std::int64_t taille_ = 0;  // of the contents file: where the next chunk goes
    std::unordered_map<std::uint32_t, Place> places_;
    std::string cheminContenu_;
    std::optional<plateforme::Fichier> lecture_;  // of the contents file, for `verifier`
};

}  // namespace kavri::maj
