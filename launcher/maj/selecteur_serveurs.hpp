#pragma once
// The choice of server for every request of a run: the base URL and its
// mirrors, what the run learnt of each of them, and what one request
// learnt. Shared by the copies of the client and by the workers of a run.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commun/contexte.hpp"

namespace kavri::maj {

// What went wrong with a server for one request.
enum class Defaut : std::uint8_t {
    absent,        // 403, 404, 410, 416: it lacks this resource (a mirror still syncing)
    indisponible,  // another status, a cut body: the request moves on, the server stays
    muet,          // no connection or no headers: set aside for the run, the others probed
    lent,          // a body below the minimum rate: set aside for the run
    refuse,        // bytes that fail their check: set aside for the run
    sansPlages,    // a 200 to a range: never asked for ranges again
};

// What one attempt of one request learnt of the servers: those it asked
// and that failed it (asked no more for it), and the one that answered last.
struct SuiviServeurs {
    std::vector<std::string> ecartes;
    std::optional<std::string> serveur;
    bool plages = false;  // the request needs ranges: servers that ignore them are skipped
};

// The server that a request asks next.
struct Choix {
    std::string base;
    bool autreRestant = false;  // another server remains to ask after it
};

class SelecteurServeurs {
public:
    // Whether the server at `base` answers at all (headers in time), asked
    // of the servers never heard from once one is found dead.
    using Sonde = std::function<bool(const Contexte&, const std::string& base)>;

    explicit SelecteurServeurs(Sonde sonde);
    // Stops the probe in progress and waits for it.
    ~SelecteurServeurs();
    SelecteurServeurs(const SelecteurServeurs&) = delete;
    SelecteurServeurs& operator=(const SelecteurServeurs&) = delete;

    // The servers, in order of preference among those never heard from;
    // what was learnt of a base that stays is kept.
    void definir(const std::vector<std::string>& bases);
    std::vector<std::string> bases() const;

    // The server that the request of `suivi` asks next: the preferred one,
    // then those that answered (fewest failures, then fastest), then those
    // never heard from, in order; none that `suivi` asked or that the run
    // set aside. While a probe runs, an unknown server waits for its
    // outcome. When every server is set aside, an attempt that asked none
    // still gets the first of them. Nothing when none remains, or when
    // `ctx` is cancelled.
    std::optional<Choix> choisir(const Contexte& ctx, const SuiviServeurs& suivi);
    // Whether `choisir` would still give a server to `suivi`, without waiting.
    bool resteAEssayer(const SuiviServeurs& suivi) const;
    // Whether any server may still answer a range with its bytes.
    bool plagesServies() const;

    // `base` sent its headers: a server set aside as dead is back.
    void repondu(std::string_view base);
    // `base` failed a request for `defaut`.
    void echoue(std::string_view base, Defaut defaut);
    // `base` sent `octets` of a body in `duree` of waiting on the network.
    void debit(std::string_view base, std::int64_t octets, std::chrono::nanoseconds duree);

    // The preferred server, when one is: the first to answer since the
    // previous one failed.
    std::optional<std::string> prefere() const;
    void preferer(std::string_view base);

private:
    struct Serveur {
        std::string base;
        bool vivant = false;            // it answered at least once
        std::optional<Defaut> ecarte;   // set aside for the run: muet, lent or refuse
        bool sansPlages = false;
        bool sonde = false;             // probed, or being probed
        int echecs = 0;                 // failed requests since it last answered
        double debit = 0;               // bytes per second, smoothed
    };

    Serveur* trouver(std::string_view base);
    const Serveur* trouver(std::string_view base) const;
    // The servers that `suivi` may ask, best first.
    std::vector<const Serveur*> candidats(const SuiviServeurs& suivi) const;
    // Starts a probe of the servers never heard from once one is dead.
    void sonderSiUtile();
    void changer();  // under `mu_`: wakes those who wait for news

    const Sonde sonde_;
    mutable std::mutex mu_;
    std::condition_variable nouvelles_;
    std::vector<Serveur> serveurs_;
    std::optional<std::string> prefere_;
    bool sondage_ = false;  // a probe runs
    std::uint64_t generation_ = 0;  // counts the changes, for those who wait
    Contexte arret_;
    std::vector<std::thread> sondeurs_;
};

}  // namespace kavri::maj
