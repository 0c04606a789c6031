#include "commun/stock_pretable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace kavri;

namespace {

// Objects told apart by a number, counted as they are made.
struct Fabrique {
    std::atomic<int>* faits;
    std::unique_ptr<int> operator()() const { return std::make_unique<int>(faits->fetch_add(1)); }
};

// Where `n` threads meet, round after round: none goes on before all came.
// A wait is bounded; once one ran out, the meeting is broken and lets
// everyone through.
class RendezVous {
public:
    explicit RendezVous(int n) : n_(n) {}
    void attendre() {
        std::unique_lock verrou(mu_);
        const int tour = tour_;
        if (++arrives_ == n_) {
            arrives_ = 0;
            ++tour_;
            cv_.notify_all();
            return;
        }
        if (!cv_.wait_for(verrou, std::chrono::seconds(20), [&] { return tour_ != tour || rompu_; })) {
            rompu_ = true;
            cv_.notify_all();
        }
    }
    bool rompu() {
        std::lock_guard verrou(mu_);
        return rompu_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    const int n_;
    int arrives_ = 0, tour_ = 0;
    bool rompu_ = false;
};

}  // namespace

TEST(StockPretable, UnPretRendSonObjetAuStock) {
    std::atomic<int> faits = 0;
    StockPretable<std::unique_ptr<int>> stock;
    int* premier = nullptr;
    {
        auto pret = stock.preter(Fabrique{&faits});
        premier = pret->get();
        // Moved into another loan, the object goes back once only.
        auto deplace = std::move(pret);
        EXPECT_EQ(deplace->get(), premier);
    }
    {
        auto pret = stock.preter(Fabrique{&faits});
        EXPECT_EQ(pret->get(), premier);  // the same object again, none made
        EXPECT_EQ(faits.load(), 1);
        // While it is lent, the stock has nothing to give.
        EXPECT_FALSE(stock.prendre());
        auto autre = stock.preter(Fabrique{&faits});
        EXPECT_NE(autre->get(), premier);
    }
    EXPECT_EQ(faits.load(), 2);
    // Both came back, and are taken out one at a time.
    auto a = stock.prendre(), b = stock.prendre();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->get(), b->get());
    EXPECT_FALSE(stock.prendre());
}

TEST(StockPretable, AuDelaDuNombreGardeLesRendusSontLaches) {
    StockPretable<std::unique_ptr<int>> stock(2);
    for (int i = 0; i < 4; ++i) stock.rendre(std::make_unique<int>(i));
    std::set<int> gardes;
    while (auto o = stock.prendre()) gardes.insert(**o);
    EXPECT_EQ(gardes, (std::set<int>{0, 1}));
}

// Borrowers that hold their loans at the same moment never share an object:
// each round, every thread holds one while all the others hold theirs.
TEST(StockPretable, EmprunteursSimultanesJamaisLeMemeObjet) {
    constexpr int fils = 8, tours = 200;
    std::atomic<int> faits = 0;
    StockPretable<std::unique_ptr<int>> stock;
    std::vector<std::atomic<int>> enMain(fils);  // loans held of each object, by number
    std::atomic<bool> partage = false;
    RendezVous ensemble(fils);
    std::vector<std::jthread> travailleurs;
    for (int t = 0; t < fils; ++t) {
        travailleurs.emplace_back([&] {
            for (int tour = 0; tour < tours; ++tour) {
                auto pret = stock.preter(Fabrique{&faits});
                if (enMain[static_cast<std::size_t>(**pret)].fetch_add(1) != 0) partage = true;
                ensemble.attendre();  // every thread holds its loan here
                enMain[static_cast<std::size_t>(**pret)].fetch_sub(1);
                ensemble.attendre();  // the checks of this round are over
            }
        });
    }
    travailleurs.clear();
    EXPECT_FALSE(ensemble.rompu());
    EXPECT_FALSE(partage.load());
    // Objects are reused: never more made than borrowers at once.
    EXPECT_LE(faits.load(), fils);
}
