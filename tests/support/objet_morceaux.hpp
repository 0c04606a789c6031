#pragma once
// A chunked object as the publisher lays it out, built in memory for the
// tests: the content cut by the chunker, each chunk a gzip member (or the
// content as it is, for a raw object), and the object's index.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "maj/crypto.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/manifeste.hpp"
#include "support/serveur_test.hpp"

namespace kavri::test {

struct ObjetMorceaux {
    maj::Fichier fichier;           // the entry, its Z the object's size when gzipped
    std::string corps;              // the object's bytes
    std::string index;              // the index object's bytes
    maj::IndexFichier reference;    // the manifest's "index" of the entry
    std::vector<maj::Morceau> morceaux;
};

inline ObjetMorceaux objetMorceaux(const std::string& c, const std::string& contenu, bool brut = false) {
    ObjetMorceaux o;
    const auto* octets = reinterpret_cast<const std::uint8_t*>(contenu.data());
    for (std::size_t debut = 0; debut < contenu.size();) {
        const std::span<const std::uint8_t> reste(octets + debut, contenu.size() - debut);
        const std::size_t n = maj::longueurMorceau(reste, true);
        maj::Morceau m{static_cast<std::uint32_t>(n), 0, maj::idMorceau(reste.first(n))};
        if (!brut) {
            const std::string membre = compresserGzip(std::string_view(contenu).substr(debut, n));
            m.Z = static_cast<std::uint32_t>(membre.size());
            o.corps += membre;
        }
        o.morceaux.push_back(m);
        debut += n;
    }
    if (brut) o.corps = contenu;
    o.fichier.C = c;
    o.fichier.H = maj::sha256Hex(contenu);
    o.fichier.T = static_cast<std::int64_t>(contenu.size());
    o.fichier.Z = brut ? 0 : static_cast<std::int64_t>(o.corps.size());
    o.index = maj::ecrireIndex(o.morceaux, contenu.size(), brut);
    o.reference.H = maj::sha256Hex(o.index);
    o.reference.T = static_cast<std::int64_t>(o.index.size());
    o.reference.TH = maj::tailleHautIndex(maj::grouper(o.morceaux).size());
    o.reference.HH = maj::sha256Hex(std::string_view(o.index).substr(0, static_cast<std::size_t>(o.reference.TH)));
    return o;
}

// The server path of the index object of `o`.
inline std::string routeIndex(const ObjetMorceaux& o) {
    return "/fichiers/" + o.reference.H.substr(0, 2) + "/" + o.reference.H;
}

}  // namespace kavri::test
