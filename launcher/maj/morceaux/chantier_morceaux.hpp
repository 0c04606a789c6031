#pragma once
// The work of the chunks' road on one file, kept from one attempt to the
// next: what was fetched and chunked is not done again. One attempt reads
// the index, catalogues the local sources, plans the assembly, fetches the
// missing chunks into the reserve and assembles the file in "kavri-temp",
// checked against its hash.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"
#include "maj/manifeste.hpp"
#include "maj/morceaux/morceaux_locaux.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/morceaux/plan_assemblage.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "maj/morceaux/sources_morceaux.hpp"
#include "plateforme/fichier_temporaire.hpp"

namespace kavri::maj {

class ChantierMorceaux {
public:
    // Every argument outlives the record; `destination`: the installed file.
    ChantierMorceaux(const Client& client, SourcesMorceaux& supprimes, const Fichier& fichier,
                     const IndexFichier& index, std::string destination);

    // Of the reserve and the staging file in "kavri-temp".
    const std::string& base() const { return base_; }

    // One attempt: the file assembled in "kavri-temp" and checked.
    // `progres` receives the bytes transferred; `annoncer` is told the bytes
    // still to transfer once they are known.
    Resultat<plateforme::FichierTemporaire> essayer(const Contexte& ctx, const Progres& progres,
                                                    const Progres& annoncer);

private:
    Statut cataloguer(const Contexte& ctx);
    Statut lireMorceaux(const Contexte& ctx, ReserveMorceaux& reserve, const std::vector<MorceauManquant>& aLire,
                        const Progres& progres, const Progres& annoncer);
    Resultat<plateforme::FichierTemporaire> assembler(const Contexte& ctx, const PlanAssemblage& plan,
                                                      const std::vector<std::int64_t>& enReserve) const;

    const Client& client_;
    SourcesMorceaux& supprimes_;
    const Fichier& fichier_;
    const IndexFichier& reference_;
    const std::string destination_;
    const std::string base_;

    std::optional<IndexMorceaux> index_;
    std::vector<std::vector<Morceau>> parties_;  // each group's chunks, once its lower part is read
    std::optional<MorceauxLocaux> catalogue_;
    std::optional<std::size_t> installe_;    // the installed file's number in the catalogue
    std::unordered_set<std::uint32_t> sains_;  // chunks of the reserve checked in this run
};

}  // namespace kavri::maj
