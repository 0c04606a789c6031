#pragma once
// Byte ranges of a server resource, fetched with closed single-range
// requests: near ranges are merged so that a few requests fetch them all,
// and each body is checked to be the range that was asked for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/client.hpp"

namespace kavri::maj {

struct Plage {
    std::int64_t debut = 0;  // first byte
    std::int64_t fin = 0;    // one past the last byte
    std::int64_t taille() const { return fin - debut; }
};

// How near ranges are merged: gaps up to `ecartToujours` bytes always (a
// request costs more than that), then the smallest gaps, while more than
// `maximum` ranges remain and the gap is at most `ecartMax` bytes.
struct Regroupement {
    std::int64_t ecartToujours = 0;
    std::int64_t ecartMax = 0;
    std::size_t maximum = 1;
};

// Sorted, disjoint ranges that cover every range of `plages` (empty ones
// dropped), merged as `regles` says.
std::vector<Plage> regrouperPlages(std::vector<Plage> plages, const Regroupement& regles);

// The server answered a range request with the whole resource (status 200).
// Recognised by identity.
const Erreur& ErrPlagesIgnorees();
// The body of a range ended early or could not be read: the request was
// answered, and a new attempt may go on from what was kept. Recognised by
// identity.
const Erreur& ErrCoupure();

// The bytes that a server sent fail their check (a chunk, a lower part of an
// index, an index's header): the server is not to be asked again for them.
// A `Reception` wraps such a failure in it; recognised by identity.
const Erreur& ErrContenuRefuse();

// Receives the next bytes of a range's body, in order.
using Reception = std::function<Statut(std::string_view)>;

// Fetches `plage` of the server resource `nom` through `Client::get` and
// hands its body to `recevoir`, in pieces of at most 256 KiB, in order. A
// server that answers with a 200 is not asked for ranges again; a body that
// ends short or whose reading fails goes on from the next server at once.
// Fails with `ErrPlagesIgnorees` when no server answers ranges, with an
// error wrapping `ErrCoupure` when every server was cut, and with one
// wrapping `ErrContenuRefuse` when the body holds more than the range; a
// `recevoir` failure wrapping `ErrContenuRefuse` sets its server aside for
// the run.
Statut lirePlage(const Client& client, const Contexte& ctx, std::string_view nom, Plage plage,
                 const Reception& recevoir);

}  // namespace kavri::maj
