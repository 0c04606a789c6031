#include "commun/stock_pretable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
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
    std::barrier ensemble(fils);
    std::vector<std::jthread> travailleurs;
    for (int t = 0; t < fils; ++t) {
        travailleurs.emplace_back([&] {
            for (int tour = 0; tour < tours; ++tour) {
                auto pret = stock.preter(Fabrique{&faits});
                if (enMain[static_cast<std::size_t>(**pret)].fetch_add(1) != 0) partage = true;
                ensemble.arrive_and_wait();  // every thread holds its loan here
                enMain[static_cast<std::size_t>(**pret)].fetch_sub(1);
                ensemble.arrive_and_wait();  // the checks of this round are over
            }
        });
    }
    travailleurs.clear();
    EXPECT_FALSE(partage.load());
    // Objects are reused: never more made than borrowers at once.
    EXPECT_LE(faits.load(), fils);
}
