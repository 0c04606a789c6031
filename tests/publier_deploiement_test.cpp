// The publisher's staged rollout: publier --part, deployer, revenir, and
// what resigner, ramasser and verifier-racines make of a rollout.
#include <gtest/gtest.h>

#include <filesystem>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/cle.hpp"
#include "maj/crypto.hpp"
#include "maj/deploiement.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/deploiement.hpp"
#include "support/dossier_jeu.hpp"
#include "support/ligne_publier.hpp"

using namespace kavri;

namespace {

using Sortie = essai::SortiePublier;
using essai::lancerPublier;

// The game files of a manifest, as paths and hashes.
std::vector<std::pair<std::string, std::string>> fichiers(const maj::Manifeste& m) {
    std::vector<std::pair<std::string, std::string>> r;
    for (const auto& f : m.Fichiers) r.emplace_back(f.C, f.H);
    return r;
}

// A key, and releases of a small game published into "sortie": release N
// holds "Game.exe" and "Data/n.dat" with a content of its own.
class PublierDeploiement : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        Sortie s = lancerPublier({"cles", "--prive", chemin("cle")});
        ASSERT_EQ(s.statut, 0) << s.err;
        poser("cle.pub", s.out);
        publique = maj::decoderCle(rogner(s.out));
    }
    std::string sortie() const { return chemin("sortie"); }
    std::string lire(const std::string& c) const {
        auto r = plateforme::lireFichier(chemin(c), 1 << 26);
        return r ? *r : "<absent>";
    }
    Sortie publierVersion(std::int64_t version, std::vector<std::string> options = {}) {
        (void)plateforme::supprimerTout(chemin("jeu"));
        poser("jeu/Game.exe", "le jeu");
        poser("jeu/Data/n.dat", "contenu de la version " + std::to_string(version));
        std::vector<std::string> ligne = {"publier", "--jeu", chemin("jeu"), "--sortie", sortie(), "--version",
                                          std::to_string(version), "--cle", chemin("cle"), "--exe", "Game.exe"};
        ligne.insert(ligne.end(), options.begin(), options.end());
        return lancerPublier(ligne);
    }
    Sortie commande(std::vector<std::string> ligne) {
        ligne.insert(ligne.end(), {"--sortie", sortie(), "--cle", chemin("cle")});
        return lancerPublier(ligne);
    }
    // The served manifest of channel `canal`, its signature checked.
    maj::Manifeste servi(std::string_view canal = {}) {
        const std::string nom = "sortie/" + maj::cheminManifeste(canal);
        const std::string texte = lire(nom);
        auto sig = decoderBase64(rogner(lire(nom + ".sig")));
        EXPECT_TRUE(sig && maj::verifierEd25519(publique, texte, *sig));
        auto m = maj::decoderManifeste(texte);
        EXPECT_TRUE(m) << texte;
        return m ? *m : maj::Manifeste{};
    }
    // The designated manifest that the served one names, checked as a launcher does.
    std::optional<maj::Manifeste> designe(std::string_view canal = {}) {
        const maj::Manifeste s = servi(canal);
        if (!s.Deploiement) return std::nullopt;
        auto m = maj::controlerManifesteDesigne(s, lire("sortie/" + maj::cheminManifesteDesigne(s.Deploiement->H)));
        EXPECT_TRUE(m) << m.error().texte();
        return m ? std::optional(*m) : std::nullopt;
    }
    // The game files of release `version` as its plain publication lists them.
    std::vector<std::pair<std::string, std::string>> contenuDe(std::int64_t version, std::string_view canal = {}) {
        auto m = maj::decoderManifeste(
            lire("sortie/" + maj::dossierCanal(canal) + "manifestes/manifest-v" + std::to_string(version) + ".json"));
        EXPECT_TRUE(m);
        return m ? fichiers(*m) : decltype(fichiers(*m)){};
    }

    std::string publique;
};

}  // namespace

TEST(PartDeploiement, PourcentagesLus) {
    struct Cas {
        const char* texte;
        std::int64_t part;  // -1: refused
    };
    const Cas cas[] = {{"5", 500},     {"12.5", 1250}, {"0.01", 1},  {"99.99", 9999}, {"100", 10000}, {"0", 0},
                       {"100.01", -1}, {"101", -1},    {"1.234", -1}, {"", -1},       {".5", -1},     {"5.", -1},
                       {"-1", -1},     {"1e2", -1},    {"5 %", -1},  {"1000", -1}};
    for (const auto& c : cas) {
        auto p = publier::lirePart(c.texte);
        EXPECT_EQ(p ? *p : -1, c.part) << c.texte;
        if (p) {
            EXPECT_EQ(publier::lirePart(publier::textePart(*p)).value_or(-1), *p) << c.texte;
        }
    }
    EXPECT_EQ(publier::textePart(1250), "12.5");
    EXPECT_EQ(publier::textePart(1), "0.01");
}

// One tree through a rollout's life: after each command, the served
// release, the release it names and its share, and the content of each.
TEST_F(PublierDeploiement, LesCommandesEcriventLArbre) {
    ASSERT_EQ(publierVersion(1).statut, 0);
    const auto v1 = contenuDe(1);
    struct Etape {
        const char* nom;
        std::function<Sortie()> commande;
        std::int64_t servie;
        std::int64_t designee;  // 0: none
        std::int64_t part;
        std::int64_t contenuServi;    // the release whose game files the served manifest lists
        std::int64_t contenuDesigne;  // the same for the designated one
    };
    const Etape etapes[] = {
        {"publier --part 5", [&] { return publierVersion(2, {"--part", "5"}); }, 1, 2, 500, 1, 2},
        {"deployer --part 25.5", [&] { return commande({"deployer", "--part", "25.5"}); }, 1, 2, 2550, 1, 2},
        {"resigner", [&] { return commande({"resigner"}); }, 1, 2, 2550, 1, 2},
        {"deployer --part 0", [&] { return commande({"deployer", "--part", "0"}); }, 1, 2, 0, 1, 2},
        {"deployer --part 100", [&] { return commande({"deployer", "--part", "100"}); }, 2, 0, 0, 2, 0},
        {"revenir --version 1", [&] { return commande({"revenir", "--version", "1"}); }, 3, 0, 0, 1, 0},
        {"revenir --version 2 --part 1", [&] { return commande({"revenir", "--version", "2", "--part", "1"}); }, 3, 4,
         100, 1, 2},
    };
    std::optional<std::string> designeAvant;
    for (const auto& e : etapes) {
        SCOPED_TRACE(e.nom);
        Sortie s = e.commande();
        ASSERT_EQ(s.statut, 0) << s.err;
        const maj::Manifeste m = servi();
        EXPECT_EQ(m.Version, e.servie);
        EXPECT_EQ(fichiers(m), contenuDe(e.contenuServi == 1 ? 1 : 2));
        if (e.designee == 0) {
            EXPECT_FALSE(m.Deploiement);
            continue;
        }
        ASSERT_TRUE(m.Deploiement);
        EXPECT_EQ(m.Deploiement->Version, e.designee);
        EXPECT_EQ(m.Deploiement->Part, e.part);
        auto d = designe();
        ASSERT_TRUE(d);
        EXPECT_EQ(fichiers(*d), e.contenuDesigne == 2 ? contenuDe(2) : v1);
        // Every object it names is in the tree, and it is in the history.
        for (const auto& f : d->Fichiers) EXPECT_TRUE(plateforme::existe(chemin("sortie/" + f.CheminObjet()))) << f.C;
        EXPECT_EQ(lire("sortie/manifestes/manifest-v" + std::to_string(e.designee) + ".json"),
                  lire("sortie/" + maj::cheminManifesteDesigne(m.Deploiement->H)));
        // Changing the share re-signs the served manifest only.
        if (designeAvant && e.designee == 2) {
            EXPECT_EQ(*designeAvant, m.Deploiement->H);
        }
        designeAvant = m.Deploiement->H;
    }
    // The rollback's content is the old release's, its number above all.
    EXPECT_EQ(contenuDe(3), v1);
}

// A pre-load through its life: flagged from its publication (0 % by
// default) while the share changes and the manifest is re-signed, shown by
// verifier-racines, kept by a collection, gone with the promotion.
TEST_F(PublierDeploiement, UnPrechargementGardeSonDrapeauJusquALaPromotion) {
    ASSERT_EQ(publierVersion(1).statut, 0);
    EXPECT_EQ(publierVersion(2, {"--precharger", "--part", "100"}).statut, 2);
    EXPECT_EQ(publierVersion(2, {"--precharger", "--part", "-1"}).statut, 2);
    struct Etape {
        const char* nom;
        std::function<Sortie()> commande;
        std::int64_t servie;
        std::int64_t part;  // -1: no rollout left
    };
    const Etape etapes[] = {
        {"publier --precharger", [&] { return publierVersion(2, {"--precharger"}); }, 1, 0},
        {"deployer --part 10", [&] { return commande({"deployer", "--part", "10"}); }, 1, 1000},
        {"resigner", [&] { return commande({"resigner"}); }, 1, 1000},
        {"ramasser", [&] { return lancerPublier({"ramasser", "--sortie", sortie(), "--garder", "1", "--grace", "0"}); },
         1, 1000},
        {"deployer --part 100", [&] { return commande({"deployer", "--part", "100"}); }, 2, -1},
    };
    for (const auto& e : etapes) {
        SCOPED_TRACE(e.nom);
        Sortie s = e.commande();
        ASSERT_EQ(s.statut, 0) << s.err;
        const maj::Manifeste m = servi();
        EXPECT_EQ(m.Version, e.servie);
        if (e.part < 0) {
            EXPECT_FALSE(m.Deploiement);
            EXPECT_EQ(lire("sortie/manifest.json").find("prechargement"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(m.Deploiement);
        EXPECT_TRUE(m.Deploiement->Prechargement);
        EXPECT_EQ(m.Deploiement->Part, e.part);
        auto d = designe();
        ASSERT_TRUE(d);
        EXPECT_EQ(fichiers(*d), contenuDe(2));
        for (const auto& f : d->Fichiers) EXPECT_TRUE(plateforme::existe(chemin("sortie/" + f.CheminObjet()))) << f.C;
        Sortie v = lancerPublier({"verifier-racines", "--sortie", sortie(), "--cle-integree", chemin("cle.pub")});
        EXPECT_EQ(v.statut, 0) << v.out << v.err;
        EXPECT_NE(v.out.find(fmt("déploie la version 2 pour %s %% des joueurs, préchargée par les autres",
                                 publier::textePart(e.part))),
                  std::string::npos)
            << v.out;
    }
}

TEST_F(PublierDeploiement, RefusLaissentLArbre) {
    ASSERT_EQ(publierVersion(1).statut, 0);
    EXPECT_EQ(commande({"deployer", "--part", "5"}).statut, 1);  // nothing rolled out
    EXPECT_EQ(publierVersion(2, {"--part", "0"}).statut, 2);
    EXPECT_EQ(publierVersion(2, {"--part", "100"}).statut, 2);
    EXPECT_EQ(publierVersion(1, {"--part", "5"}).statut, 1);  // not above the served release
    ASSERT_EQ(publierVersion(2, {"--part", "5"}).statut, 0);
    const std::string manifeste = lire("sortie/manifest.json");
    struct Cas {
        const char* nom;
        std::function<Sortie()> commande;
        const char* raison;
    };
    const Cas cas[] = {
        {"une autre version par-dessus", [&] { return publierVersion(3, {"--part", "5"}); }, "en cours de déploiement"},
        {"un retour déployé par-dessus", [&] { return commande({"revenir", "--version", "1", "--part", "5"}); },
         "en cours de déploiement"},
        {"une version hors de l'historique", [&] { return commande({"revenir", "--version", "9"}); },
         "n'est pas dans l'historique"},
    };
    for (const auto& c : cas) {
        Sortie s = c.commande();
        EXPECT_EQ(s.statut, 1) << c.nom;
        EXPECT_NE(s.err.find(c.raison), std::string::npos) << c.nom << " : " << s.err;
        EXPECT_EQ(lire("sortie/manifest.json"), manifeste) << c.nom;
    }
    // A rollback whose objects were collected cannot be served.
    const maj::Manifeste m = servi();
    ASSERT_TRUE(plateforme::supprimer(chemin("sortie/" + m.Fichiers.front().CheminObjet())));
    Sortie s = commande({"revenir", "--version", "1"});
    EXPECT_EQ(s.statut, 1);
    EXPECT_NE(s.err.find("manque ou a changé"), std::string::npos) << s.err;
    EXPECT_EQ(lire("sortie/manifest.json"), manifeste);
}

// The designated release's objects stay, also when the history kept for the
// collection does not hold it; verifier-racines accepts the rollout and
// tells a designated manifest gone.
TEST_F(PublierDeploiement, RamasserEtVerifierConnaissentLeDeploiement) {
    ASSERT_EQ(publierVersion(1).statut, 0);
    ASSERT_EQ(publierVersion(2, {"--part", "5"}).statut, 0);
    auto d = designe();
    ASSERT_TRUE(d);
    ASSERT_TRUE(plateforme::supprimer(chemin("sortie/manifestes/manifest-v2.json")));
    Sortie s = lancerPublier({"ramasser", "--sortie", sortie(), "--garder", "1", "--grace", "0"});
    ASSERT_EQ(s.statut, 0) << s.err;
    for (const auto& f : d->Fichiers) EXPECT_TRUE(plateforme::existe(chemin("sortie/" + f.CheminObjet()))) << f.C;
    EXPECT_TRUE(plateforme::existe(chemin("sortie/" + maj::cheminManifesteDesigne(servi().Deploiement->H))));

    const std::vector<std::string> verification = {"verifier-racines", "--sortie", sortie(), "--cle-integree",
                                                   chemin("cle.pub")};
    s = lancerPublier(verification);
    EXPECT_EQ(s.statut, 0) << s.out << s.err;
    EXPECT_NE(s.out.find("déploie la version 2 pour 5 % des joueurs"), std::string::npos) << s.out;
    ASSERT_TRUE(plateforme::supprimer(chemin("sortie/" + maj::cheminManifesteDesigne(servi().Deploiement->H))));
    s = lancerPublier(verification);
    EXPECT_EQ(s.statut, 1) << s.out;
    EXPECT_NE(s.out.find("absent"), std::string::npos) << s.out;
}

// A channel's rollout lives in the channel: its served manifest, its history
// and its numbers; the default channel is left as it was, and a collection
// keeps what the channel's rollout names.
TEST_F(PublierDeploiement, LeDeploiementDUnCanal) {
    ASSERT_EQ(publierVersion(5).statut, 0);
    ASSERT_EQ(publierVersion(1, {"--canal", "beta"}).statut, 0);
    const std::string defaut = lire("sortie/manifest.json");
    ASSERT_EQ(publierVersion(2, {"--canal", "beta", "--part", "5"}).statut, 0);
    EXPECT_EQ(lire("sortie/manifest.json"), defaut);
    maj::Manifeste m = servi("beta");
    EXPECT_EQ(m.Version, 1);
    ASSERT_TRUE(m.Deploiement);
    EXPECT_EQ(m.Deploiement->Part, 500);
    auto d = designe("beta");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->Canal, "beta");
    EXPECT_EQ(lire("sortie/canaux/beta/manifestes/manifest-v2.json"),
              lire("sortie/" + maj::cheminManifesteDesigne(m.Deploiement->H)));
    EXPECT_FALSE(plateforme::existe(chemin("sortie/manifestes/manifest-v2.json"))) << "not the default's history";

    // Out of the history kept, the designated release's objects stay all the same.
    ASSERT_TRUE(plateforme::supprimer(chemin("sortie/canaux/beta/manifestes/manifest-v2.json")));
    Sortie s = lancerPublier({"ramasser", "--sortie", sortie(), "--garder", "1", "--grace", "0"});
    ASSERT_EQ(s.statut, 0) << s.err;
    for (const auto& f : d->Fichiers) EXPECT_TRUE(plateforme::existe(chemin("sortie/" + f.CheminObjet()))) << f.C;

    EXPECT_EQ(commande({"deployer", "--part", "100"}).statut, 1) << "the default channel rolls nothing out";
    s = commande({"deployer", "--canal", "beta", "--part", "100"});
    ASSERT_EQ(s.statut, 0) << s.err;
    m = servi("beta");
    EXPECT_EQ(m.Version, 2);
    EXPECT_EQ(m.Canal, "beta");
    EXPECT_FALSE(m.Deploiement);
    EXPECT_EQ(fichiers(m), contenuDe(2, "beta"));

    // Numbered above the channel's own versions, not the default's 5.
    s = commande({"revenir", "--canal", "beta", "--version", "1"});
    ASSERT_EQ(s.statut, 0) << s.err;
    m = servi("beta");
    EXPECT_EQ(m.Version, 3);
    EXPECT_EQ(m.Canal, "beta");
    EXPECT_EQ(fichiers(m), contenuDe(1, "beta"));
    EXPECT_EQ(lire("sortie/manifest.json"), defaut);
}
