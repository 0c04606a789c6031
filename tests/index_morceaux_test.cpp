// The index of a chunked file: what is written reads back, group by group,
// and a damaged index is refused wherever the damage lies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commun/petit_boutiste.hpp"
#include "maj/morceaux/index_morceaux.hpp"

using namespace kavri;
using namespace kavri::maj;

namespace {

// `nombre` chunks with plausible lengths, stored lengths (gzip members, or 0
// when the object is raw) and random hashes.
std::vector<Morceau> morceaux(std::size_t nombre, bool brut, unsigned graine) {
    std::mt19937 g(graine);
    std::vector<Morceau> m(nombre);
    for (auto& x : m) {
        x.T = morceauMin + g() % (morceauMax - morceauMin);
        x.Z = brut ? 0 : 18 + g() % x.T;
        for (auto& o : x.E) o = static_cast<std::uint8_t>(g());
    }
    m.back().T = 5;  // the last chunk of a file may be short
    return m;
}

std::uint64_t taille(const std::vector<Morceau>& m) {
    std::uint64_t t = 0;
    for (const auto& x : m) t += x.T;
    return t;
}

// Reads the whole index as a client would: the upper level, then every
// group's lower part at its position.
Resultat<std::vector<Morceau>> toutLire(const std::string& objet) {
    auto haut = lireHautIndex(objet);
    if (!haut) return echec(haut.error());
    std::vector<Morceau> tous;
    for (std::size_t g = 0; g < haut->Groupes.size(); ++g) {
        const auto position = static_cast<std::size_t>(positionPartie(*haut, g));
        if (position > objet.size()) return echec("partie hors de l'objet");
        auto partie = lirePartie(std::string_view(objet).substr(position, haut->Groupes[g].Morceaux * 24u),
                                 haut->Groupes[g]);
        if (!partie) return echec(partie.error());
        tous.insert(tous.end(), partie->begin(), partie->end());
    }
    return tous;
}

TEST(IndexMorceaux, AllerRetour) {
    for (bool brut : {false, true}) {
        const auto m = morceaux(2000, brut, brut ? 2 : 1);
        const std::string objet = ecrireIndex(m, taille(m), brut);
        const auto groupes = grouper(m);
        ASSERT_GT(groupes.size(), 2u);
        EXPECT_EQ(objet.size(), static_cast<std::size_t>(tailleHautIndex(groupes.size())) + 24 * m.size());

        // The header and upper level alone are enough for the upper level.
        auto haut = lireHautIndex(std::string_view(objet).substr(0, tailleHautIndex(groupes.size())));
        ASSERT_TRUE(haut) << haut.error().texte();
        EXPECT_EQ(haut->T, taille(m));
        EXPECT_EQ(haut->Brut, brut);
        EXPECT_EQ(haut->Morceaux, m.size());
        ASSERT_EQ(haut->Groupes.size(), groupes.size());
        for (std::size_t g = 0; g < groupes.size(); ++g) {
            EXPECT_EQ(haut->Groupes[g].Morceaux, groupes[g].size());
            EXPECT_EQ(haut->Groupes[g].Cle, cleGroupe(groupes[g]));
            if (brut) {
                EXPECT_EQ(haut->Groupes[g].Z, haut->Groupes[g].T);
            }
        }

        auto tous = toutLire(objet);
        ASSERT_TRUE(tous) << tous.error().texte();
        EXPECT_EQ(*tous, m) << "brut " << brut;
    }
}

TEST(IndexMorceaux, BrutEcritLesLongueursStockeesAZero) {
    auto m = morceaux(30, false, 3);
    auto tous = toutLire(ecrireIndex(m, taille(m), true));
    ASSERT_TRUE(tous) << tous.error().texte();
    for (auto& x : m) x.Z = 0;
    EXPECT_EQ(*tous, m);
}

// Positions in a small index of one group of 20 chunks.
constexpr std::size_t entete = 32, haut = entete + 52;
constexpr std::size_t morceau(std::size_t i) { return haut + 24 * i; }

void ecrire32(std::string& o, std::size_t position, std::uint32_t v) {
    std::string s;
    ajouterPetitBoutiste(s, v);
    o.replace(position, 4, s);
}

// After a change to the lower part, its Controle made right again, so that
// the checks behind it are reached.
void resceller(std::string& o) {
    const auto c = idMorceau(
        {reinterpret_cast<const std::uint8_t*>(o.data()) + haut, o.size() - haut});
    std::memcpy(o.data() + entete + 36, c.data(), c.size());
}

TEST(IndexMorceaux, Refus) {
    const auto m = morceaux(20, false, 4);
    const std::string bon = ecrireIndex(m, taille(m), false);
    ASSERT_EQ(grouper(m).size(), 1u);
    ASSERT_EQ(bon.size(), morceau(20));
    ASSERT_TRUE(toutLire(bon));

    struct Cas {
        const char* nom;
        std::function<void(std::string&)> abimer;
    };
    const std::vector<Cas> cas = {
        {"signature", [](std::string& o) { o[0] = 'X'; }},
        {"format", [](std::string& o) { ecrire32(o, 4, 2); }},
        {"taille du fichier", [](std::string& o) { o[8] ^= 1; }},
        {"un morceau de plus", [](std::string& o) { ecrire32(o, 16, 21); }},
        {"aucun groupe", [](std::string& o) { ecrire32(o, 20, 0); }},
        {"plus de groupes que de morceaux", [](std::string& o) { ecrire32(o, 20, 21); }},
        {"drapeau inconnu", [](std::string& o) { ecrire32(o, 24, 2); }},
        {"réservé non nul", [](std::string& o) { ecrire32(o, 28, 1); }},
        {"brut mais compressé", [](std::string& o) { ecrire32(o, 24, 1); }},
        {"morceaux du groupe", [](std::string& o) { ecrire32(o, entete, 19); }},
        {"longueur du groupe", [](std::string& o) { o[entete + 4] ^= 1; }},
        {"longueur stockée du groupe", [](std::string& o) { o[entete + 12] ^= 1; }},
        {"clé du groupe", [](std::string& o) { o[entete + 20] ^= 1; }},
        {"contrôle du groupe", [](std::string& o) { o[entete + 36] ^= 1; }},
        {"partie basse", [](std::string& o) { o[morceau(7) + 10] ^= 1; }},
        {"longueur de morceau, contrôle refait",
         [](std::string& o) { o[morceau(3)] ^= 1; resceller(o); }},
        {"longueur stockée, contrôle refait",
         [](std::string& o) { o[morceau(3) + 4] ^= 1; resceller(o); }},
        {"morceau brut dans un objet compressé",
         [](std::string& o) { ecrire32(o, morceau(3) + 4, 0); resceller(o); }},
        {"empreinte de morceau, contrôle refait",
         [](std::string& o) { o[morceau(3) + 8] ^= 1; resceller(o); }},
        {"tronqué dans l'en-tête", [](std::string& o) { o.resize(20); }},
        {"tronqué dans le niveau haut", [](std::string& o) { o.resize(haut - 1); }},
        {"tronqué dans la partie basse", [](std::string& o) { o.resize(morceau(20) - 1); }},
    };
    for (const auto& c : cas) {
        std::string o = bon;
        c.abimer(o);
        EXPECT_FALSE(toutLire(o)) << c.nom;
    }
}

// The upper level alone refuses lengths that the chunker never gives, so
// that a client knows the index's true size before it asks for more: only
// the file's last chunk may hold fewer than morceauMin bytes.
TEST(IndexMorceaux, HautRefuseCeQueLeDecoupageNeDonneJamais) {
    auto egaux = [](std::size_t nombre, std::uint32_t t) {
        std::vector<Morceau> m(nombre, Morceau{t, 0, {}});
        for (std::size_t i = 0; i < nombre; ++i) m[i].E.fill(static_cast<std::uint8_t>(i + 1));
        return m;
    };
    struct Cas {
        const char* nom;
        std::vector<Morceau> morceaux;
        bool lu;
    };
    std::vector<Morceau> dernierCourt = egaux(3, morceauMin);
    dernierCourt.back().T = 1;
    std::vector<Morceau> premierCourt = dernierCourt;
    premierCourt.front().T = morceauMin - 1;
    const std::vector<Cas> cas = {
        {"un fichier plus petit qu'un morceau", egaux(1, 5), true},
        {"le dernier morceau court", dernierCourt, true},
        {"un autre morceau court", premierCourt, false},
        {"des morceaux tous courts", egaux(40, 1000), false},
    };
    for (const Cas& c : cas) {
        const std::string objet = ecrireIndex(c.morceaux, taille(c.morceaux), true);
        auto haut = lireHautIndex(objet);
        EXPECT_EQ(haut.has_value(), c.lu) << c.nom;
        if (haut) {
            EXPECT_EQ(positionPartie(*haut, haut->Groupes.size()), static_cast<std::int64_t>(objet.size())) << c.nom;
        }
    }
}

}  // namespace
