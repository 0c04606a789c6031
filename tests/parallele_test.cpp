#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "commun/parallele.hpp"

using namespace kavri;
using namespace std::chrono_literals;

TEST(EnParallele, ChaqueTacheUneFoisSurPlusieursTravailleurs) {
    constexpr std::size_t taches = 1000;
    std::vector<std::atomic<int>> faites(taches);
    // The first four tasks wait for each other: they can only all arrive when
    // four workers run at once.
    std::mutex mu;
    std::condition_variable cv;
    int arrivees = 0;
    bool ensemble = true;
    auto s = enParallele(Contexte(), 4, taches, [&](const Contexte&, std::size_t i) -> Statut {
        if (i < 4) {
            std::unique_lock verrou(mu);
            ++arrivees;
            cv.notify_all();
            if (!cv.wait_for(verrou, 10s, [&] { return arrivees == 4; })) ensemble = false;
        }
        faites[i].fetch_add(1);
        return {};
    });
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_TRUE(ensemble);
    for (std::size_t i = 0; i < taches; ++i) EXPECT_EQ(faites[i].load(), 1) << i;
}

TEST(EnParallele, SansTacheNiTravailleurRienNeTourne) {
    bool appelee = false;
    auto tache = [&](const Contexte&, std::size_t) -> Statut {
        appelee = true;
        return {};
    };
    EXPECT_TRUE(enParallele(Contexte(), 8, 0, tache));
    // No worker asked for: the calling thread still does the work.
    EXPECT_TRUE(enParallele(Contexte(), 0, 1, tache));
    EXPECT_TRUE(appelee);
}

TEST(EnParallele, PremiereErreurGardeeEtLaSuiteNonCommencee) {
    const Erreur attendue("tâche 3");
    std::vector<std::size_t> commencees;
    auto s = enParallele(Contexte(), 1, 10, [&](const Contexte&, std::size_t i) -> Statut {
        commencees.push_back(i);
        if (i == 3) return echec(attendue);
        if (i > 3) return echec("une tâche après l'erreur");
        return {};
    });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(attendue));
    EXPECT_EQ(commencees, (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(EnParallele, UneErreurReveilleLesAutresTravailleurs) {
    const Erreur attendue("échec");
    auto s = enParallele(Contexte(), 3, 3, [&](const Contexte& travail, std::size_t i) -> Statut {
        if (i == 2) return echec(attendue);
        // Waits on the pool's context: only the failure of task 2 ends it.
        return travail.attendre(1h);
    });
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(attendue));
}

TEST(EnParallele, Annulation) {
    {  // cancelled before: nothing runs
        Contexte ctx;
        ctx.annuler();
        std::atomic<int> appels{0};
        auto s = enParallele(ctx, 4, 100, [&](const Contexte&, std::size_t) -> Statut {
            ++appels;
            return {};
        });
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().est(ErrAnnule()));
        EXPECT_EQ(appels.load(), 0);
    }
    {  // cancelled by a task that then succeeds: the tasks left are not run
        Contexte ctx;
        std::atomic<int> appels{0};
        auto s = enParallele(ctx, 1, 100, [&](const Contexte&, std::size_t) -> Statut {
            ++appels;
            ctx.annuler();
            return {};
        });
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().est(ErrAnnule()));
        EXPECT_EQ(appels.load(), 1);
    }
}
