#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "plateforme/disque.hpp"
#include "plateforme/fichiers.hpp"
#include "support/depot_test.hpp"
#include "support/espace_simule.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

namespace {

Manifeste manifeste(std::vector<Fichier> fichiers) {
    Manifeste m;
    m.Format = 1;
    m.Version = 2;
    m.Fichiers = std::move(fichiers);
    return m;
}

using Espace = DepotTest;

}  // namespace

// Raw and gzip objects, a copy, and what an earlier run left in "kavri-temp".
TEST_F(Espace, OctetsNecessaires) {
    const Fichier brut = publier("brut.bin", contenuTest(10000));
    const Fichier gz = publier("gz.bin", contenuTest(30000, 1), 1);
    Fichier copie = brut;
    copie.C = "copie.bin";
    Plan plan = planifier({brut, gz, copie});
    ecrire("kavri-temp/" + brut.H + ".part", std::string(4000, 'x'));
    Manifeste m = manifeste({brut, gz, copie});
    m.Paquet = maj::Paquet{"jeu.zip", 2, std::string(64, 'a'), 50000};
    ecrire("kavri-temp/paquet-" + std::string(16, 'a') + ".zip", std::string(1000, 'x'));

    EspaceSimule simule(123);
    auto e = client.EspaceRequis(m, plan, false);
    ASSERT_TRUE(e) << e.error().texte();
    EXPECT_EQ(e->Libre, 123);
    // The raw object less what lies in its .part, the gzip one and its
    // unpacked content, and the copy.
    EXPECT_EQ(e->Necessaire, (10000 - 4000) + (gz.Z + 30000) + 10000);
    // With the package: what is left of it, then the unpacked files.
    e = client.EspaceRequis(m, plan, true);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Necessaire, (50000 - 1000) + 10000 + 30000 + 10000);
}

// A file that may be made from chunks: its staging file and the chunks
// fetched for it (half its content at most, less what an earlier run kept)
// when they outweigh its object; not for a file with no local version.
TEST_F(Espace, FichierParMorceaux) {
    const Fichier brut = publier("Data/gros.bin", contenuTest(10000));
    const Fichier gz = publier("Data/gz.bin", contenuTest(30000, 1), 1);
    const Fichier neuf = publier("Data/neuf.bin", contenuTest(20000, 2));
    ecrire("Data/gros.bin", "version installée");
    ecrire("Data/gz.bin", "version installée");
    ecrire("kavri-temp/" + brut.H + ".morceaux", std::string(1000, 'x'));
    Manifeste m = manifeste({brut, gz, neuf});
    for (const Fichier& f : m.Fichiers) m.Index[f.H] = IndexFichier{std::string(64, 'b'), 500, std::string(64, 'c'), 100};

    EspaceSimule simule(123);
    auto e = client.EspaceRequis(m, planifier(m.Fichiers), false);
    ASSERT_TRUE(e) << e.error().texte();
    EXPECT_EQ(e->Necessaire, (10000 + 5000 - 1000) + std::max<std::int64_t>(gz.Z + 30000, 30000 + 15000) + 20000);
}

// Not enough room: refused before any request, and nothing changes.
TEST_F(Espace, InsuffisantRienNeChange) {
    const Fichier f = publier("Data/gros.bin", contenuTest(200000));
    Plan plan = planifier({f});
    Etat etat;
    etat.Version = 1;
    {
        EspaceSimule simule(199999);
        Statut s = client.Appliquer(ctx, manifeste({f}), etat, plan);
        ASSERT_FALSE(s);
        EXPECT_TRUE(s.error().est(ErrEspaceInsuffisant()));
        EXPECT_EQ(s.error().texte(), "espace disque insuffisant : 200000 octets nécessaires, 199999 octets libres");
        EXPECT_TRUE(serveur.requetes().empty());
        EXPECT_FALSE(plateforme::existe(chemin("kavri-temp")));
        EXPECT_FALSE(plateforme::existe(chemin("kavri-etat.json")));
        EXPECT_EQ(etat.Version, 1);
    }
    {
        EspaceSimule simule(200000);
        ASSERT_TRUE(client.Appliquer(ctx, manifeste({f}), etat, plan));
        EXPECT_EQ(contenuDe(chemin("Data/gros.bin")), contenuTest(200000));
    }
}

TEST_F(Espace, EspaceLibreDuSysteme) {
    auto libre = plateforme::espaceLibre(racine);
    ASSERT_TRUE(libre) << libre.error().texte();
    EXPECT_GT(*libre, 0);
    EXPECT_FALSE(plateforme::espaceLibre(chemin("absent/dossier")));
}

// A real small volume: the system's free space stops the download.
TEST_F(Espace, VolumeReelTropPetit) {
    const std::string volume = chemin("petit");
    ASSERT_TRUE(plateforme::creerDossiers(volume));
    const std::string commande = "mount -t tmpfs -o size=256k tmpfs '" + volume + "' 2>/dev/null";
    if (std::system(commande.c_str()) != 0) GTEST_SKIP() << "no tmpfs could be mounted here (needs root on Linux)";
    struct Demontage {
        std::string volume;
        ~Demontage() { (void)std::system(("umount '" + volume + "'").c_str()); }
    } demontage{volume};

    auto libre = plateforme::espaceLibre(volume);
    ASSERT_TRUE(libre) << libre.error().texte();
    EXPECT_GT(*libre, 0);
    EXPECT_LE(*libre, 256 * 1024);

    client.Racine = volume;
    const Fichier f = publier("gros.bin", contenuTest(400000));
    Plan plan = planifier({f});
    Etat etat;
    Statut s = client.Appliquer(ctx, manifeste({f}), etat, plan);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrEspaceInsuffisant())) << s.error().texte();
    EXPECT_TRUE(serveur.requetes().empty());
    EXPECT_TRUE(plateforme::listerDossier(volume).value().empty());
}
