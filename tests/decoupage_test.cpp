// The content-defined chunker: the same cut points on every build, cuts that
// move with the content, and the groups of chunks built on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "maj/morceaux/decoupage.hpp"
#include "support/aleatoire.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

std::span<const std::uint8_t> octets(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The end offsets of the chunks of `s`, cut in memory.
std::vector<std::size_t> coupures(const std::string& s) {
    std::vector<std::size_t> fins;
    for (std::size_t debut = 0; debut < s.size();) {
        debut += longueurMorceau(octets(s).subspan(debut), true);
        fins.push_back(debut);
    }
    return fins;
}

// `taille` bytes whose first `decalage` bytes come from seed `graine` + 1
// and the rest from seed `graine`: a copy of the same content shifted.
std::string decale(std::size_t taille, unsigned graine, std::size_t decalage) {
    return essai::aleatoire(decalage, graine + 1) + essai::aleatoire(taille, graine);
}

// Cut points measured once; any change to the gear table, the masks or the
// limits moves them, and both builds must find exactly these.
TEST(Decoupage, CoupuresFixes) {
    struct Cas {
        const char* nom;
        std::string donnees;
        std::vector<std::size_t> fins;
    };
    const std::vector<Cas> cas = {
        {"vide", "", {}},
        {"plus court que le minimum", essai::aleatoire(1000, 7), {1000}},
        {"zéros : coupé au maximum", std::string(600 * 1024, '\0'), {262144, 524288, 614400}},
        {"aléatoire",
         essai::aleatoire(1 << 20, 1),
         {80439, 148744, 238266, 291350, 379424, 450142, 547542, 630506, 696750, 714157, 803116, 885279, 966720,
          1034332, 1048576}},
        // Every cut of the row above, 1000 bytes later.
        {"le même décalé de 1000 octets",
         decale(1 << 20, 1, 1000),
         {81439, 149744, 239266, 292350, 380424, 451142, 548542, 631506, 697750, 715157, 804116, 886279, 967720,
          1035332, 1049576}},
    };
    for (const auto& c : cas) EXPECT_EQ(coupures(c.donnees), c.fins) << c.nom;
}

TEST(Decoupage, LongueursDansLesBornes) {
    const std::string s = essai::aleatoire(8 << 20, 3);
    std::size_t precedente = 0, total = 0;
    const auto fins = coupures(s);
    for (std::size_t i = 0; i < fins.size(); ++i) {
        const std::size_t l = fins[i] - precedente;
        EXPECT_LE(l, morceauMax);
        if (i + 1 < fins.size()) {
            EXPECT_GE(l, morceauMin);
        }
        total += l;
        precedente = fins[i];
    }
    EXPECT_EQ(total, s.size());
    // Around the average: far from every chunk being cut at the maximum.
    EXPECT_GT(fins.size(), s.size() / (2 * morceauMoyen));
    EXPECT_LT(fins.size(), s.size() / (morceauMoyen / 2));
}

// After an insertion, and after the copy shifted, the cuts come back to the
// original ones (moved by the inserted length) within a few chunks.
TEST(Decoupage, CoupuresResynchroniseesApresInsertion) {
    const std::string original = essai::aleatoire(4 << 20, 5);
    struct Cas {
        const char* nom;
        std::size_t position;
        std::string insere;
    };
    const std::vector<Cas> cas = {
        {"100 000 octets près du début", 300000, essai::aleatoire(100000, 6)},
        {"un octet", 2000000, "x"},
        {"en tête", 0, essai::aleatoire(777, 8)},
    };
    const auto avant = coupures(original);
    for (const auto& c : cas) {
        std::string modifie = original;
        modifie.insert(c.position, c.insere);
        const auto apres = coupures(modifie);
        // Every cut of the original past the insertion plus two maximal
        // chunks is a cut of the changed file, shifted.
        std::size_t retrouvees = 0, attendues = 0;
        for (std::size_t fin : avant) {
            if (fin < c.position + 2 * morceauMax) continue;
            ++attendues;
            retrouvees += std::binary_search(apres.begin(), apres.end(), fin + c.insere.size());
        }
        EXPECT_GT(attendues, 20u) << c.nom;
        EXPECT_EQ(retrouvees, attendues) << c.nom;
    }
}

class DecoupageFichier : public essai::DossierJeu {};

// Through the file reader, across its block boundaries and on several
// threads: the same cuts and hashes as in memory.
TEST_F(DecoupageFichier, CommeEnMemoire) {
    const std::string s = essai::aleatoire((17 << 20) + 12345, 9);
    poser("gros.bin", s);
    std::vector<Morceau> attendus;
    std::size_t debut = 0;
    for (std::size_t fin : coupures(s)) {
        attendus.push_back(Morceau{static_cast<std::uint32_t>(fin - debut), 0,
                                   idMorceau(octets(s).subspan(debut, fin - debut))});
        debut = fin;
    }
    for (int taches : {1, 4}) {
        auto r = decouperFichier(Contexte(), chemin("gros.bin"), taches);
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ(*r, attendus) << taches << " tâches";
    }
}

TEST_F(DecoupageFichier, Refus) {
    poser("petit.bin", "abc");
    Contexte annule;
    annule.annuler();
    EXPECT_FALSE(decouperFichier(annule, chemin("petit.bin"), 2));
    EXPECT_FALSE(decouperFichier(Contexte(), chemin("absent.bin"), 2));
}

// Chunks with random hashes; about one in 256 has E[0] == 0.
std::vector<Morceau> morceauxAleatoires(std::size_t nombre, unsigned graine) {
    std::mt19937 g(graine);
    std::vector<Morceau> m(nombre);
    for (auto& x : m) {
        x.T = morceauMin + g() % (morceauMax - morceauMin);
        for (auto& o : x.E) o = static_cast<std::uint8_t>(g());
    }
    return m;
}

TEST(Groupes, BornesEtFins) {
    auto m = morceauxAleatoires(5000, 11);
    // A run with no group end forces a cut at the maximum; one early in a
    // group is not an end.
    for (std::size_t i = 1000; i < 2100; ++i) m[i].E[0] = 1;
    m[2105].E[0] = 0;
    const auto groupes = grouper(m);
    std::size_t total = 0;
    bool maximum = false;
    for (std::size_t i = 0; i < groupes.size(); ++i) {
        const auto& g = groupes[i];
        EXPECT_EQ(g.data(), m.data() + total);
        total += g.size();
        EXPECT_LE(g.size(), groupeMax);
        maximum |= g.size() == groupeMax;
        if (i + 1 < groupes.size()) {
            EXPECT_GE(g.size(), groupeMin);
            if (g.size() < groupeMax) {
                EXPECT_EQ(g.back().E[0], 0);
            }
            for (std::size_t j = groupeMin - 1; j + 1 < g.size(); ++j) EXPECT_NE(g[j].E[0], 0);
        }
    }
    EXPECT_EQ(total, m.size());
    EXPECT_TRUE(maximum);
    EXPECT_TRUE(grouper({}).empty());
}

// Chunks inserted at the start change the first group's key only: the
// following groups and their keys are the same.
TEST(Groupes, ResynchronisesApresInsertion) {
    const auto m = morceauxAleatoires(3000, 12);
    auto modifies = morceauxAleatoires(40, 13);
    modifies.insert(modifies.end(), m.begin(), m.end());
    auto cles = [](const std::vector<Morceau>& x) {
        std::vector<IdMorceau> c;
        for (auto g : grouper(x)) c.push_back(cleGroupe(g));
        return c;
    };
    const auto avant = cles(m), apres = cles(modifies);
    ASSERT_GT(avant.size(), 4u);
    std::size_t communes = 0;
    for (const auto& c : avant) communes += std::find(apres.begin(), apres.end(), c) != apres.end();
    EXPECT_GE(communes, avant.size() - 1);
}

TEST(Groupes, CleSelonLongueursEtEmpreintes) {
    auto m = morceauxAleatoires(20, 14);
    const auto cle = cleGroupe(m);
    auto autre = m;
    autre[5].T += 1;
    EXPECT_NE(cleGroupe(autre), cle);
    autre = m;
    autre[19].E[15] ^= 1;
    EXPECT_NE(cleGroupe(autre), cle);
    autre = m;
    autre[3].Z = 999;  // the stored length is not part of the identity
    EXPECT_EQ(cleGroupe(autre), cle);
}

}  // namespace
