#pragma once
// Chunked updates: a changed file whose content has an index is made from
// the chunks that local files already hold (its installed version, a file
// that the plan deletes) and the few others, fetched with closed
// single-range requests into its usual object. It is assembled in
// "kavri-temp", checked against its hash and put in place as a downloaded
// file is. Whatever else fails on that road, the whole object is downloaded
// instead; a full disk ends with `ErrEspaceInsuffisant`, as the whole object
// needs more room still.
#include <string>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"
#include "maj/plan.hpp"
#include "maj/morceaux/sources_morceaux.hpp"

namespace kavri::maj {

// What the workers of one run share for the chunked updates.
class Assemblage {
public:
    // `client`, `manifeste` and `plan` outlive the record.
    Assemblage(const Client& client, const Manifeste& manifeste, const Plan& plan);

    // Puts the lead file `fichier` in place at `destination`: the file a
    // pre-load assembled when it holds the content, else from chunks
    // when its content has an index, local files may hold at least half of
    // it and "kavri-temp" holds no whole received object of it, by
    // `Client::telecharger` otherwise and after a failure of the chunks'
    // road other than a full disk. `progres` receives the bytes
    // transferred, as a download reports them; `epargne` receives the changes of the bytes of its
    // object that the chunks' road does not transfer (negative when more
    // are, or to take back an earlier change): once the file is in place,
    // their sum is what its object had more than what was transferred.
    Statut placer(const Contexte& ctx, const Fichier& fichier, const std::string& destination,
                  const Progres& progres, const Progres& epargne);
    // Fetches into "kavri-temp" what `placer` of `fichier` would transfer,
    // places nothing: when it takes the chunks' road, the chunks it lacks,
    // with which the new file is assembled and checked there (under
    // `nomAssemble`); else, and after a failure of that road other than a
    // full disk, its whole object, checked.
    Statut precharger(const Contexte& ctx, const Fichier& fichier, const std::string& destination,
                      const Progres& progres);
    // Whether `placer` tries the chunks' road for `fichier` first.
    bool parMorceaux(const Fichier& fichier, const std::string& destination);

private:
    const Client& client_;
    const Manifeste& manifeste_;
    SourcesMorceaux supprimes_;
};

// What a run of `plan` sets out to fetch before any index is read: the bytes
// of the objects fetched whole, and how many files the chunks' road is tried
// for, whose ranges are known only once their index is read.
struct PrevisionTelechargement {
    std::int64_t Octets = 0;
    std::int64_t FichiersParMorceaux = 0;
};
PrevisionTelechargement prevoirTelechargement(const Client& client, const Manifeste& manifeste, const Plan& plan);

}  // namespace kavri::maj
