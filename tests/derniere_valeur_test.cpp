#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "commun/derniere_valeur.hpp"

using namespace std::chrono_literals;

namespace {

// A slot of numbers with a pause of 100 ms, on a clock that the test moves.
class DerniereValeurTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point t = std::chrono::steady_clock::time_point{} + 1h;
    kavri::DerniereValeur<int> v{100ms, [this] { return t; }};
};

}  // namespace

TEST_F(DerniereValeurTest, LaPremiereAussitotPuisLaDerniereALaFinDeLaPause) {
    EXPECT_TRUE(v.deposer(1));
    // On its way: the others wait, the newest replacing the older.
    EXPECT_FALSE(v.deposer(2));
    EXPECT_FALSE(v.deposer(3));
    EXPECT_EQ(v.prendre(), 3);
    // Within the pause, by the clock alone.
    t += 99ms;
    EXPECT_FALSE(v.deposer(4));
    EXPECT_EQ(v.courante(), 4);
    // The consumer's timer ends the pause: the waiting value goes, a pause follows.
    EXPECT_TRUE(v.finPause());
    EXPECT_EQ(v.prendre(), 4);
    EXPECT_FALSE(v.deposer(5));
    EXPECT_TRUE(v.finPause());
    EXPECT_EQ(v.prendre(), 5);
    // A pause with nothing waiting frees the slot, even early by the clock.
    EXPECT_FALSE(v.finPause());
    EXPECT_TRUE(v.deposer(6));
}

TEST_F(DerniereValeurTest, SansMinuterieLaPauseFinitAvecLeTemps) {
    EXPECT_TRUE(v.deposer(1));
    EXPECT_EQ(v.prendre(), 1);
    t += 50ms;
    EXPECT_FALSE(v.deposer(2));
    t += 50ms;
    EXPECT_TRUE(v.deposer(3));
    EXPECT_EQ(v.prendre(), 3);
    // Nothing waits once taken.
    EXPECT_EQ(v.retenue(), std::nullopt);
    EXPECT_FALSE(v.deposer(4));
    EXPECT_EQ(v.retenue(), 4);
    EXPECT_EQ(v.retenue(), std::nullopt);
}

TEST_F(DerniereValeurTest, EnvoiRefuse) {
    // Refused with a newer value given meanwhile: the consumer tries again.
    EXPECT_TRUE(v.deposer(1));
    EXPECT_FALSE(v.deposer(2));
    EXPECT_TRUE(v.renoncer());
    // Refused alone: the next value goes at once, even within a pause.
    EXPECT_FALSE(v.renoncer());
    EXPECT_TRUE(v.deposer(3));
    EXPECT_EQ(v.prendre(), 3);
    EXPECT_FALSE(v.deposer(4));
    EXPECT_TRUE(v.finPause());
    EXPECT_FALSE(v.renoncer());
    EXPECT_TRUE(v.deposer(5));
}

TEST_F(DerniereValeurTest, ReportsConcurrentsUnSeulEnvoi) {
    std::vector<std::thread> fils;
    std::atomic<int> envois{0};
    for (int f = 0; f < 8; ++f)
        fils.emplace_back([this, &envois, f] {
            for (int i = 0; i < 100; ++i)
                if (v.deposer(f * 100 + i)) ++envois;
        });
    for (auto& fil : fils) fil.join();
    EXPECT_EQ(envois, 1);
    const int dernier = v.prendre();
    EXPECT_EQ(dernier % 100, 99);
}
