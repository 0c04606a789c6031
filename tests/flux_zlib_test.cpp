#include "commun/flux_zlib.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/aleatoire.hpp"

using namespace kavri;

namespace {

// `contenu` deflated whole, the output taken in small blocks so that the
// stream keeps its state between steps.
std::string compresserParBlocs(CadreZlib cadre, const std::string& contenu) {
    auto d = FluxDeflate::ouvrir(cadre, 6);
    EXPECT_TRUE(d) << d.error().texte();
    std::string sortie;
    char bloc[512];
    d->entree(contenu.data(), contenu.size());
    int r;
    do {
        d->sortie(bloc, sizeof bloc);
        r = d->deflate(Z_FINISH);
        EXPECT_TRUE(r == Z_OK || r == Z_STREAM_END) << r;
        sortie.append(bloc, sizeof bloc - d->sortieRestante());
    } while (r == Z_OK);
    EXPECT_EQ(d->totalSortie(), sortie.size());
    return sortie;
}

// What inflating `donnees` gave, given `pas` bytes at a time, and whether
// the stream reached its end; the first failure code, if any.
struct Inflation {
    std::string contenu;
    bool fin = false;
    int erreur = Z_OK;
};

Inflation decompresser(FluxInflate& f, const std::string& donnees, std::size_t pas) {
    Inflation resultat;
    char bloc[700];
    for (std::size_t debut = 0; debut < donnees.size() && !resultat.fin; debut += pas) {
        f.entree(donnees.data() + debut, std::min(pas, donnees.size() - debut));
        while (f.entreeRestante() > 0 || f.sortieRestante() == 0) {
            f.sortie(bloc, sizeof bloc);
            const int r = f.inflate();
            resultat.contenu.append(bloc, sizeof bloc - f.sortieRestante());
            if (r == Z_STREAM_END) {
                resultat.fin = true;
                break;
            }
            if (r == Z_BUF_ERROR) break;  // this piece is used up
            if (r != Z_OK) {
                resultat.erreur = r;
                return resultat;
            }
        }
    }
    return resultat;
}

Inflation decompresser(CadreZlib cadre, const std::string& donnees, std::size_t pas = 1000) {
    auto f = FluxInflate::ouvrir(cadre);
    EXPECT_TRUE(f) << f.error().texte();
    return decompresser(*f, donnees, pas);
}

}  // namespace

TEST(FluxZlib, AllerRetourBrutEtGzip) {
    struct Cas {
        const char* nom;
        CadreZlib cadre;
        std::string contenu;
    };
    const Cas cas[] = {
        {"brut, vide", CadreZlib::brut, ""},
        {"gzip, vide", CadreZlib::gzip, ""},
        {"brut, texte", CadreZlib::brut, std::string(100000, 'k')},
        {"gzip, texte", CadreZlib::gzip, std::string(100000, 'k')},
        {"brut, aléatoire", CadreZlib::brut, essai::aleatoire(300000, 1)},
        {"gzip, aléatoire", CadreZlib::gzip, essai::aleatoire(300000, 2)},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string z = compresserParBlocs(c.cadre, c.contenu);
        // Fed in pieces of every size, from a single byte to the whole stream.
        for (std::size_t pas : {std::size_t{1}, std::size_t{4096}, z.size()}) {
            auto r = decompresser(c.cadre, z, pas);
            EXPECT_EQ(r.erreur, Z_OK) << pas;
            EXPECT_TRUE(r.fin) << pas;
            EXPECT_EQ(r.contenu, c.contenu) << pas;
        }
        // Compressed whole in memory, in one call.
        auto entier = compresser(c.contenu, c.cadre, 6);
        ASSERT_TRUE(entier) << entier.error().texte();
        auto r = decompresser(c.cadre, *entier);
        EXPECT_TRUE(r.fin);
        EXPECT_EQ(r.contenu, c.contenu);
    }
}

TEST(FluxZlib, ChaqueCadreSeReconnait) {
    const std::string contenu = essai::aleatoire(5000, 3);
    const std::string gz = compresserParBlocs(CadreZlib::gzip, contenu);
    const std::string brut = compresserParBlocs(CadreZlib::brut, contenu);
    // A gzip member whose header is the same from every build: no date, no
    // name, "unknown" system.
    ASSERT_GE(gz.size(), 18u);
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
    // Raw deflate data is no gzip member, and gzip is no raw deflate data.
    EXPECT_NE(brut.substr(0, 2), "\x1f\x8b");
    EXPECT_NE(decompresser(CadreZlib::gzip, brut).erreur, Z_OK);
    EXPECT_NE(decompresser(CadreZlib::brut, gz).erreur, Z_OK);
}

TEST(FluxZlib, DonneesEndommageesRefusees) {
    const std::string contenu = essai::aleatoire(20000, 4) + std::string(20000, 'a');
    struct Cas {
        const char* nom;
        CadreZlib cadre;
        void (*abimer)(std::string&);
    };
    const Cas cas[] = {
        {"brut, type de bloc invalide", CadreZlib::brut, [](std::string& z) { z[0] = '\x07'; }},
        {"gzip, en-tête invalide", CadreZlib::gzip, [](std::string& z) { z[2] = '\x09'; }},
        {"gzip, CRC-32 final faux", CadreZlib::gzip, [](std::string& z) { z[z.size() - 8] ^= 1; }},
        {"gzip, taille finale fausse", CadreZlib::gzip, [](std::string& z) { z[z.size() - 1] ^= 1; }},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        std::string z = compresserParBlocs(c.cadre, contenu);
        c.abimer(z);
        auto f = FluxInflate::ouvrir(c.cadre);
        ASSERT_TRUE(f);
        auto r = decompresser(*f, z, 4096);
        EXPECT_EQ(r.erreur, Z_DATA_ERROR);
        EXPECT_FALSE(r.fin);
        ASSERT_NE(f->message(), nullptr);
        EXPECT_STRNE(f->message(), "");
    }
}

// A stream cut short ends without its end: once every byte given is taken,
// the next step cannot move, which is how the readers tell a truncation.
TEST(FluxZlib, FluxCoupeSansFin) {
    const std::string contenu = essai::aleatoire(50000, 5);
    for (CadreZlib cadre : {CadreZlib::brut, CadreZlib::gzip}) {
        const std::string z = compresserParBlocs(cadre, contenu);
        for (std::size_t coupe : {z.size() / 2, z.size() - 1}) {
            auto f = FluxInflate::ouvrir(cadre);
            ASSERT_TRUE(f);
            auto r = decompresser(*f, z.substr(0, coupe), 4096);
            EXPECT_EQ(r.erreur, Z_OK) << coupe;
            EXPECT_FALSE(r.fin) << coupe;
            EXPECT_EQ(f->entreeRestante(), 0u);
            char bloc[64];
            f->sortie(bloc, sizeof bloc);
            EXPECT_EQ(f->inflate(), Z_BUF_ERROR) << coupe;
        }
    }
}

// Two gzip members one after the other: the second is read once the stream
// restarts, from the input that the first left.
TEST(FluxZlib, MembreSuivantApresRecommencer) {
    const std::string un = essai::aleatoire(3000, 6), deux(4000, 'z');
    const std::string z = compresserParBlocs(CadreZlib::gzip, un) + compresserParBlocs(CadreZlib::gzip, deux);
    auto f = FluxInflate::ouvrir(CadreZlib::gzip);
    ASSERT_TRUE(f);
    std::string sortie(un.size() + deux.size() + 1, '\0');
    f->entree(z.data(), z.size());
    f->sortie(sortie.data(), sortie.size());
    ASSERT_EQ(f->inflate(), Z_STREAM_END);
    EXPECT_GT(f->entreeRestante(), 0u);
    ASSERT_TRUE(f->recommencer());
    ASSERT_EQ(f->inflate(), Z_STREAM_END);
    EXPECT_EQ(f->entreeRestante(), 0u);
    sortie.resize(sortie.size() - f->sortieRestante());
    EXPECT_EQ(sortie, un + deux);
}

// The header is known as read once its bytes have gone through, before any
// content came out.
TEST(FluxZlib, EnteteGzipSuivi) {
    const std::string z = compresserParBlocs(CadreZlib::gzip, std::string(1000, 'e'));
    auto f = FluxInflate::ouvrir(CadreZlib::gzip);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->suivreEntete());
    char bloc[2000];
    f->sortie(bloc, sizeof bloc);
    f->entree(z.data(), 5);
    EXPECT_EQ(f->inflate(), Z_OK);
    EXPECT_FALSE(f->enteteLu());
    f->entree(z.data() + 5, 5);
    EXPECT_EQ(f->inflate(), Z_OK);
    EXPECT_TRUE(f->enteteLu());
    EXPECT_EQ(f->sortieRestante(), sizeof bloc);
}

// The owner moves while zlib's state stays valid: a stream moved halfway
// through goes on to its end.
TEST(FluxZlib, DeplaceEnCoursDeRoute) {
    const std::string contenu = essai::aleatoire(40000, 7);
    const std::string z = compresserParBlocs(CadreZlib::gzip, contenu);
    auto f = FluxInflate::ouvrir(CadreZlib::gzip);
    ASSERT_TRUE(f);
    std::string sortie(contenu.size(), '\0');
    f->entree(z.data(), z.size() / 2);
    f->sortie(sortie.data(), sortie.size());
    ASSERT_EQ(f->inflate(), Z_OK);
    FluxInflate deplace = std::move(*f);
    deplace.entree(z.data() + z.size() / 2, z.size() - z.size() / 2);
    ASSERT_EQ(deplace.inflate(), Z_STREAM_END);
    EXPECT_EQ(deplace.sortieRestante(), 0u);
    EXPECT_EQ(sortie, contenu);
}
