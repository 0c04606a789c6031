#pragma once
// One fetched chunk: its stored bytes as they arrive (one gzip member, or
// the content itself when the object is stored raw), inflated into its
// content and checked against its length and hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"
#include "commun/flux_zlib.hpp"
#include "maj/morceaux/decoupage.hpp"

namespace kavri::maj {

class MorceauRecu {
public:
    // Starts the chunk `attendu`, whose stored form holds `stocke` bytes;
    // `gzip` when they form a gzip member.
    Statut commencer(const Morceau& attendu, std::uint32_t stocke, bool gzip);
    // Stored bytes still to come.
    std::uint32_t restant() const { return restant_; }
    // The next stored bytes, at most `restant()` of them.
    Statut ajouter(std::string_view octets);
    // Once every stored byte came: the content, checked.
    Resultat<std::string_view> finir();

private:
    Morceau attendu_;
    std::uint32_t restant_ = 0;
    bool gzip_ = false;
    bool fini_ = false;
    std::optional<FluxInflate> flux_;  // made for the first gzip chunk, restarted for the next
    std::string contenu_;  // holds at most morceauMax bytes
    std::size_t produit_ = 0;
};

}  // namespace kavri::maj
