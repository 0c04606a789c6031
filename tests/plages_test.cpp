// Merging the byte ranges of chunked fetches into few requests.
#include <gtest/gtest.h>

#include <vector>

#include "maj/morceaux/plages.hpp"

using namespace kavri::maj;

namespace {

bool operator==(const Plage& a, const Plage& b) { return a.debut == b.debut && a.fin == b.fin; }

struct Cas {
    const char* nom;
    std::vector<Plage> plages;
    Regroupement regles;
    std::vector<Plage> attendu;
};

TEST(RegrouperPlages, Table) {
    const Regroupement serre{0, 0, 10};
    const std::vector<Cas> cas = {
        {"vide, et les plages vides tombent", {{5, 5}}, serre, {}},
        {"triées, jointives réunies", {{20, 30}, {0, 10}, {10, 20}}, serre, {{0, 30}}},
        {"chevauchantes réunies", {{0, 15}, {10, 12}, {14, 20}}, serre, {{0, 20}}},
        {"petit écart toujours franchi", {{0, 10}, {14, 20}, {40, 50}}, {4, 0, 10}, {{0, 20}, {40, 50}}},
        // Three ranges for two requests: the smallest gap goes.
        {"au-delà du maximum, le plus petit écart", {{0, 10}, {30, 40}, {45, 50}}, {0, 100, 2}, {{0, 10}, {30, 50}}},
        {"jusqu'au maximum", {{0, 1}, {3, 4}, {8, 9}, {20, 21}}, {0, 100, 1}, {{0, 21}}},
        // A gap beyond ecartMax costs more than one more request.
        {"écart trop grand gardé", {{0, 10}, {1000, 1010}, {1012, 1020}}, {0, 100, 1}, {{0, 10}, {1000, 1020}}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::vector<Plage> r = regrouperPlages(c.plages, c.regles);
        ASSERT_EQ(r.size(), c.attendu.size());
        for (std::size_t i = 0; i < r.size(); ++i) EXPECT_TRUE(r[i] == c.attendu[i]) << i;
    }
}

}  // namespace

#include <chrono>
#include <optional>
#include <string>

#include "support/depot_test.hpp"
#include "support/http_inactivite.hpp"

namespace {

using namespace kavri;
using namespace kavri::test;
using namespace std::chrono_literals;

// A range of an object that the base URL's server serves badly while a
// mirror serves it well.
class PlageDeDeuxServeurs : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client.Miroirs = {miroir.url("/")};
        client.HTTP = std::make_shared<ClientHttpInactivite>(300ms);
        miroir.route(routeObjet(f), ReponseTest{.corps = contenu});
    }
    void TearDown() override {
        miroir.arreter();
        DepotTest::TearDown();
    }
    Statut lire(std::string& recu) {
        return lirePlage(client, ctx, f.CheminObjet(), plage, [&](std::string_view o) -> Statut {
            recu.append(o);
            return {};
        });
    }

    const std::string contenu = contenuTest(300000);
    const maj::Fichier f = entree("a.bin", contenu);
    const Plage plage{1000, 290000};
    ServeurTest miroir;
};

// A body cut short or stalled goes on from the mirror at once, from where it
// stopped; a server that ignores ranges gives way to one that does not.
TEST_F(PlageDeDeuxServeurs, LaSuiteVientDuMiroir) {
    // What the base does with the range's bytes.
    struct Cas {
        const char* nom;
        std::optional<std::size_t> coupeeApres;
        std::optional<std::size_t> bloqueeApres;
        bool plagesIgnorees = false;
    };
    const Cas cas[] = {
        {"coupée", 100000, {}},
        {"bloquée", {}, 150000},
        {"plages ignorées", {}, {}, true},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        // A new run, whose selector knows nothing of the servers yet.
        maj::Client neuf;
        neuf.URL = client.URL;
        neuf.Racine = client.Racine;
        neuf.HTTP = client.HTTP;
        neuf.Miroirs = client.Miroirs;
        client = neuf;
        serveur.route(routeObjet(f), [c, this](const RequeteRecue&) {
            if (c.plagesIgnorees) return ReponseTest{.corps = contenu, .plages = false};
            ReponseTest r{.statut = 206,
                          .entetes = {{"Content-Range", "bytes " + std::to_string(plage.debut) + "-" +
                                                            std::to_string(plage.fin - 1) + "/" +
                                                            std::to_string(contenu.size())}},
                          .corps = contenu.substr(static_cast<std::size_t>(plage.debut),
                                                  static_cast<std::size_t>(plage.taille())),
                          .plages = false,
                          .bloquerApres = c.bloqueeApres};
            if (c.coupeeApres) {
                r.corps.resize(*c.coupeeApres);
                r.longueurAnnoncee = plage.taille();
            }
            return r;
        });
        const std::size_t avantBase = requetesObjet(f), avantMiroir = miroir.nombreRequetes(routeObjet(f));
        std::string recu;
        Statut s = lire(recu);
        ASSERT_TRUE(s) << s.error().texte();
        EXPECT_TRUE(recu == contenu.substr(1000, 289000));
        EXPECT_EQ(requetesObjet(f) - avantBase, 1u);
        EXPECT_EQ(miroir.nombreRequetes(routeObjet(f)) - avantMiroir, 1u);
    }
}

// Bytes refused set their server aside for the run: the next range comes
// from the mirror alone. With no server left that answers ranges, the range
// fails as ignored, for the caller to fetch the whole object.
TEST_F(PlageDeDeuxServeurs, ServeurRefuseOuSansPlages) {
    servir(f, contenu);
    auto refuser = [](std::string_view) -> Statut { return echec(Erreur("morceau faux", ErrContenuRefuse())); };
    Statut s = lirePlage(client, ctx, f.CheminObjet(), plage, refuser);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrContenuRefuse()));
    EXPECT_EQ(requetesObjet(f), 1u);
    std::string recu;
    ASSERT_TRUE(lire(recu));
    EXPECT_EQ(requetesObjet(f), 1u);
    EXPECT_EQ(miroir.nombreRequetes(routeObjet(f)), 1u);

    miroir.route(routeObjet(f), ReponseTest{.corps = contenu, .plages = false});
    recu.clear();
    s = lire(recu);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrPlagesIgnorees())) << s.error().texte();
}

}  // namespace
