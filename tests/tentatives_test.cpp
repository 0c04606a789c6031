/*
 * Checks avecTentatives, which calls an operation until it succeeds, its error is not to be
 * retried, or the list of pauses runs out. The table covers the outcomes with zero-length pauses;
 * the later tests cover real waiting, a pause function given by the caller, and cancellation. Each
 * operation records its calls, so the number of attempts is checked as well as the result.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "commun/tentatives.hpp"

using namespace kavri;
using namespace std::chrono_literals;

namespace {

const Erreur& ErrPassagere() {
    static const Erreur e("passagère");
    return e;
}
const Erreur& ErrDefinitive() {
    static const Erreur e("définitive");
    return e;
}

}  // namespace

// N pauses allow N + 1 attempts. With 2 pauses, "passagere", "passagere", "definitive" gives 3
// attempts and the last error; with none, the "ok" in second place is never reached. In "erreur
// non reprise" 3 pauses would allow 4 attempts, but the predicate refuses the second error, so it
// stops at 2.
TEST(AvecTentatives, Table) {
    // Each attempt's outcome in turn: "ok", "passagere" or "definitive".
    struct Cas {
        const char* nom;
        std::vector<std::string> issues;
        std::size_t pauses;
        bool seulementPassageres;
        int tentativesAttendues;
        const Erreur* erreurAttendue;  // null: success
    } cas[] = {
        {"succès du premier coup", {"ok"}, 3, false, 1, nullptr},
        {"succès à la dernière", {"passagere", "passagere", "passagere", "ok"}, 3, false, 4, nullptr},
        {"toutes échouent: la dernière erreur", {"passagere", "passagere", "definitive"}, 2, false, 3, &ErrDefinitive()},
        {"sans pause: une seule tentative", {"passagere", "ok"}, 0, false, 1, &ErrPassagere()},
        {"erreur non reprise", {"passagere", "definitive", "ok"}, 3, true, 2, &ErrDefinitive()},
        {"erreur reprise", {"passagere", "ok"}, 1, true, 2, nullptr},
    };
    for (const auto& c : cas) {
        const std::vector<std::chrono::milliseconds> pauses(c.pauses, 0ms);
        int tentatives = 0;
        auto r = avecTentatives(
            Contexte(), pauses,
            [&](int n) -> Resultat<int> {
                EXPECT_EQ(n, tentatives + 1) << c.nom;
                // at() throws if there are more attempts than planned outcomes.
                const std::string& issue = c.issues.at(static_cast<std::size_t>(tentatives++));
                // Returning the attempt's number lets the end of the loop check that the value
                // comes from the last attempt.
                if (issue == "ok") return n;
                return echec(issue == "passagere" ? ErrPassagere() : ErrDefinitive());
            },
            c.seulementPassageres ? Reessayable([](const Erreur& e) { return e.est(ErrPassagere()); })
                                  : Reessayable());
        EXPECT_EQ(tentatives, c.tentativesAttendues) << c.nom;
        if (c.erreurAttendue) {
            // Stops here on an unexpected success, since error() may only be read on a failure.
            ASSERT_FALSE(r) << c.nom;
            EXPECT_TRUE(r.error().est(*c.erreurAttendue)) << c.nom << ": " << r.error().texte();
        } else {
            ASSERT_TRUE(r) << c.nom;
            EXPECT_EQ(*r, tentatives) << c.nom;
        }
    }
}

TEST(AvecTentatives, LesPausesSontAttendues) {
    constexpr std::array pauses{20ms, 40ms};
    std::vector<std::chrono::steady_clock::time_point> moments;
    auto s = avecTentatives(Contexte(), pauses, [&](int) -> Statut {
        moments.push_back(std::chrono::steady_clock::now());
        return echec("non");
    });
    ASSERT_FALSE(s);
    // Two pauses, three attempts; checked before the indexing below.
    ASSERT_EQ(moments.size(), 3u);
    // Lower bounds only: a sleep may last longer on a busy machine.
    EXPECT_GE(moments[1] - moments[0], pauses[0]);
    EXPECT_GE(moments[2] - moments[1], pauses[1]);
}

TEST(AvecTentatives, PausesParLaFonctionDonnee) {
    // Attempts and pauses in their order, through the caller's pause: no sleep.
    constexpr std::array pauses{20ms, 40ms, 80ms};
    std::vector<std::string> suite;
    const Contexte ctx;
    const Pause pause = [&](const Contexte& c, std::chrono::milliseconds d) -> Statut {
        // The very same context object must reach the pause, not a copy.
        EXPECT_EQ(&c, &ctx);
        suite.push_back("pause " + std::to_string(d.count()));
        if (d == 40ms) return echec(ErrDefinitive());  // a pause cut short
        return {};
    };
    auto s = avecTentatives(
        ctx, pauses,
        [&](int n) -> Statut {
            suite.push_back("tentative " + std::to_string(n));
            return echec(ErrPassagere());
        },
        {}, pause);
    ASSERT_FALSE(s);
    // The failed pause's error replaces that of the attempt before it, and neither attempt 3 nor
    // the 80 ms pause takes place.
    EXPECT_TRUE(s.error().est(ErrDefinitive()));
    EXPECT_EQ(suite, (std::vector<std::string>{"tentative 1", "pause 20", "tentative 2", "pause 40"}));
}

TEST(AvecTentatives, AnnulationPendantLaPause) {
    Contexte ctx;
    // Declared after `ctx`, so it is joined before the context it cancels is destroyed.
    std::jthread annuleur;
    constexpr std::array pauses{std::chrono::milliseconds(1h)};
    int tentatives = 0;
    auto s = avecTentatives(ctx, pauses, [&](int) -> Statut {
        ++tentatives;
        // Cancelled from another thread, before or during the hour's pause.
        annuleur = std::jthread([&ctx] { ctx.annuler(); });
        return echec(ErrPassagere());
    });
    ASSERT_FALSE(s);
    // The cancellation is reported, not the attempt's own error.
    EXPECT_TRUE(s.error().est(ErrAnnule()));
    EXPECT_EQ(tentatives, 1);
}
