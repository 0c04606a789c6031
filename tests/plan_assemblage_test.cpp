// The assembly plan of a chunked file: which bytes stay where the installed
// file holds them, which come from a local source, which chunks are fetched.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maj/morceaux/morceaux_locaux.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/morceaux/plan_assemblage.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

// Chunk `k` of the fixtures: its length from k, its hash naming it. Every
// 16th chunk of a run (k % 16 == 15) ends a group.
Morceau morceau(std::uint32_t k) {
    Morceau m{static_cast<std::uint32_t>(morceauMin + (k % 7) * 100), 0, {}};
    m.E.fill(static_cast<std::uint8_t>(k));
    m.E[0] = k % 16 == 15 ? 0 : 1;
    m.E[1] = static_cast<std::uint8_t>(k >> 8);
    return m;
}

std::vector<Morceau> suite(std::uint32_t debut, std::uint32_t nombre) {
    std::vector<Morceau> m;
    for (std::uint32_t k = debut; k < debut + nombre; ++k) m.push_back(morceau(k));
    return m;
}

std::vector<Morceau> operator+(std::vector<Morceau> a, const std::vector<Morceau>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bytes of chunks [debut, fin) of `m`, to its end without `fin`.
std::int64_t octets(const std::vector<Morceau>& m, std::size_t debut = 0, std::optional<std::size_t> fin = {}) {
    const std::span<const Morceau> s = std::span(m).subspan(debut, fin.value_or(m.size()) - debut);
    return std::accumulate(s.begin(), s.end(), std::int64_t{0},
                           [](std::int64_t t, const Morceau& x) { return t + x.T; });
}

// A chunk of the same length as chunk `k` and another content.
Morceau autre(std::uint32_t k) {
    Morceau m = morceau(k);
    m.E[2] ^= 0xff;
    return m;
}

Placement enPlace(std::int64_t position, std::int64_t longueur) {
    return {Origine::enPlace, longueur, {0, position}, 0};
}
Placement local(std::size_t source, std::int64_t position, std::int64_t longueur) {
    return {Origine::local, longueur, {source, position}, 0};
}
Placement serveur(std::uint32_t numero, std::int64_t longueur) {
    return {Origine::serveur, longueur, {}, numero};
}

}  // namespace

namespace kavri::maj {
void PrintTo(const Placement& p, std::ostream* os) {
    const char* origines[] = {"enPlace", "local", "serveur"};
    *os << origines[static_cast<int>(p.origine)] << "(" << p.local.source << "@" << p.local.position << ", n°"
        << p.numero << ", " << p.longueur << ")";
}
}  // namespace kavri::maj

namespace {

struct Cas {
    const char* nom;
    std::vector<Morceau> installe, supprime, nouveau;
    std::vector<Placement> placements;
    std::vector<std::uint32_t> manquants;  // numbers of the chunks fetched
    std::size_t parties;                   // lower parts needed
};

std::vector<Cas> cas() {
    const std::vector<Morceau> v1 = suite(0, 32);
    std::vector<Morceau> change = v1;
    change[20] = autre(20);
    const std::vector<Morceau> insere = suite(0, 16) + std::vector<Morceau>{morceau(500)} + suite(16, 16);
    const Morceau zero = morceau(600);
    const std::vector<Morceau> repete = suite(0, 16) + std::vector<Morceau>{zero, zero, zero};
    return {
        {"identique", v1, {}, v1, {enPlace(0, octets(v1))}, {}, 0},
        // The changed chunk's group alone needs its lower part; the bytes
        // around it stay where they are.
        {"un morceau change", v1, {}, change,
         {enPlace(0, octets(v1, 0, 20)), serveur(20, v1[20].T), enPlace(octets(v1, 0, 21), octets(v1, 21))},
         {20},
         1},
        // After an insertion the installed bytes come from another offset.
        {"insertion", v1, {}, insere,
         {enPlace(0, octets(v1, 0, 16)), serveur(16, morceau(500).T), local(0, octets(v1, 0, 16), octets(v1, 16))},
         {16},
         1},
        // A chunk the new content holds three times is fetched once.
        {"morceau répété", v1, {}, repete,
         {enPlace(0, octets(v1, 0, 16)), serveur(16, zero.T), serveur(16, zero.T), serveur(16, zero.T)},
         {16},
         1},
        // Whole groups found in a file the plan deletes, in one run.
        {"groupes d'un fichier supprimé", suite(1000, 16), v1, v1, {local(1, 0, octets(v1))}, {}, 0},
        // Chunks of both sources in one group, runs of each merged.
        {"deux sources dans un groupe", suite(0, 8), suite(100, 4) + suite(8, 8),
         suite(0, 16),
         {enPlace(0, octets(suite(0, 8))), local(1, octets(suite(100, 4)), octets(suite(8, 8)))},
         {},
         1},
    };
}

TEST(PlanAssemblage, Placements) {
    for (const Cas& c : cas()) {
        MorceauxLocaux catalogue;
        const std::size_t installe = catalogue.ajouter("installé", c.installe);
        if (!c.supprime.empty()) catalogue.ajouter("supprimé", c.supprime);
        const std::string objet = ecrireIndex(c.nouveau, static_cast<std::uint64_t>(octets(c.nouveau)), true);
        auto index = lireHautIndex(objet);
        ASSERT_TRUE(index) << c.nom << " : " << index.error().texte();

        const std::vector<std::size_t> necessaires = PlanAssemblage::partiesNecessaires(*index, catalogue);
        EXPECT_EQ(necessaires.size(), c.parties) << c.nom;
        std::vector<std::vector<Morceau>> parties(index->Groupes.size());
        for (std::size_t g : necessaires) {
            const auto debut = static_cast<std::size_t>(positionPartie(*index, g));
            auto p = lirePartie(std::string_view(objet).substr(debut, positionPartie(*index, g + 1) - debut),
                                index->Groupes[g]);
            ASSERT_TRUE(p) << c.nom;
            parties[g] = std::move(*p);
        }
        auto plan = PlanAssemblage::calculer(*index, parties, catalogue, installe);
        ASSERT_TRUE(plan) << c.nom << " : " << plan.error().texte();
        EXPECT_EQ(plan->placements(), c.placements) << c.nom;
        std::vector<std::uint32_t> numeros;
        std::int64_t manquants = 0;
        for (const MorceauManquant& m : plan->manquants()) {
            numeros.push_back(m.numero);
            manquants += m.morceau.T;
            // A raw object: the stored form is the content, at the file's offset.
            EXPECT_EQ(m.debut, octets(c.nouveau, 0, m.numero)) << c.nom;
            EXPECT_EQ(m.stocke, m.morceau.T) << c.nom;
        }
        EXPECT_EQ(numeros, c.manquants) << c.nom;
        EXPECT_EQ(plan->octetsManquants(), manquants) << c.nom;
        std::int64_t total = 0;
        for (const Placement& p : plan->placements()) total += p.longueur;
        EXPECT_EQ(total, octets(c.nouveau)) << c.nom;
    }
}

// A group that no source holds and whose lower part was not given: an
// error, not a plan with a hole.
TEST(PlanAssemblage, PartieBasseAbsente) {
    MorceauxLocaux catalogue;
    catalogue.ajouter("installé", suite(0, 16));
    const std::vector<Morceau> nouveau = suite(100, 16);
    auto index = lireHautIndex(ecrireIndex(nouveau, static_cast<std::uint64_t>(octets(nouveau)), true));
    ASSERT_TRUE(index);
    std::vector<std::vector<Morceau>> parties(index->Groupes.size());
    EXPECT_FALSE(PlanAssemblage::calculer(*index, parties, catalogue, 0));
}

}  // namespace
