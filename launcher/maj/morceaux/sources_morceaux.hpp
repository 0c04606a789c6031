#pragma once
// Local files of a run that may hold chunks of the objects it fetches (the
// files that the plan deletes: a renamed or moved asset), each chunked once,
// on first demand, however many objects look for their chunks in it. Shared
// by the download workers.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/morceaux/decoupage.hpp"

namespace kavri::maj {

class SourcesMorceaux {
public:
    // `chemins`: local paths of the candidates; only files of at least
    // `tailleMinDecoupe` bytes are kept, their sizes read at the first call.
    explicit SourcesMorceaux(std::vector<std::string> chemins);

    struct Source {
        std::string chemin;
        std::int64_t taille = 0;
    };
    // The candidates that are large enough.
    const std::vector<Source>& sources();
    // The bytes of all of them.
    std::int64_t octets();
    // The chunks of source `i`, null when it cannot be read; computed once,
    // again only after a cancelled attempt.
    Resultat<const std::vector<Morceau>*> morceaux(const Contexte& ctx, std::size_t i);
    // `decouperFichier` of any local file, one file at a time in the run:
    // each already keeps several threads and the disk busy, and the memory
    // of one.
    Resultat<std::vector<Morceau>> decouper(const Contexte& ctx, const std::string& chemin);

private:
    struct Decoupe {
        std::mutex mu;  // held while the file is being chunked, so that it is once
        bool fait = false;
        std::optional<std::vector<Morceau>> morceaux;
    };
    std::mutex unParUn_;  // held while a file is being chunked
    std::vector<std::string> chemins_;
    std::once_flag consulte_;
    std::vector<Source> sources_;
    std::vector<std::unique_ptr<Decoupe>> decoupes_;
};

}  // namespace kavri::maj
