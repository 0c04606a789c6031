// Staged rollout, launcher side: the "deploiement" key of a served manifest,
// the place kept in the state, which release a run takes, and the checks of
// the designated manifest.
#include <gtest/gtest.h>

#include <algorithm>

#include "KavriLauncher/controleur/lanceur.hpp"
#include "maj/crypto.hpp"
#include "maj/etat.hpp"
#include "maj/manifeste.hpp"
#include "support/http_scripte.hpp"
#include "support/lanceur_test.hpp"

using namespace kavri;
using test::FichierJeu;
using test::ReponseTest;

namespace {

const std::string hashA(64, 'a');

std::string avecDeploiement(const std::string& json, const std::string& deploiement) {
    std::string r = json;
    r.pop_back();
    r.append(",\"deploiement\":").append(deploiement).push_back('}');
    return r;
}

}  // namespace

TEST(DeploiementManifeste, LuEcritEtControle) {
    const std::string base = R"({"format":1,"version":1,"lancer":{"exe":"jeu.exe"},"fichiers":[]})";
    auto m = maj::decoderManifeste(
        avecDeploiement(base, R"({"version":2,"h":")" + hashA + R"(","t":300,"part":125,"autre":[1]})"));
    ASSERT_TRUE(m) << m.error().texte();
    ASSERT_TRUE(m->Deploiement);
    EXPECT_EQ(*m->Deploiement, (maj::Deploiement{2, hashA, 300, 125}));
    EXPECT_TRUE(m->Valider());
    // Written back as read, so that a re-signature keeps it.
    auto relu = maj::decoderManifeste(maj::ecrireManifeste(*m));
    ASSERT_TRUE(relu);
    EXPECT_EQ(relu->Deploiement, m->Deploiement);
    EXPECT_EQ(maj::cheminManifesteDesigne(hashA), "manifestes/" + hashA + ".json");

    const auto deploiement = [](std::int64_t version, const std::string& h, std::int64_t t, std::int64_t part) {
        return fmt(R"({"version":%d,"h":"%s","t":%d,"part":%d})", version, h, t, part);
    };
    struct Cas {
        const char* nom;
        std::string deploiement;
        bool valide;
    };
    const Cas cas[] = {
        {"toute la part", deploiement(2, hashA, 300, 10000), true},
        {"arrêt", deploiement(2, hashA, 300, 0), true},
        {"part au-delà de tous", deploiement(2, hashA, 300, 10001), false},
        {"part négative", deploiement(2, hashA, 300, -1), false},
        {"hash invalide", deploiement(2, std::string(64, 'A'), 300, 1), false},
        {"taille nulle", deploiement(2, hashA, 0, 1), false},
        {"taille au-delà d'un manifeste", deploiement(2, hashA, maj::tailleMaxManifeste + 1, 1), false},
        {"version nulle", deploiement(0, hashA, 300, 1), false},
    };
    for (const auto& c : cas) {
        auto d = maj::decoderManifeste(avecDeploiement(base, c.deploiement));
        ASSERT_TRUE(d) << c.nom;
        EXPECT_EQ(d->Valider().has_value(), c.valide) << c.nom;
    }
    // The pre-load flag, written only when set, so that a rollout without
    // it keeps the bytes it had.
    auto sans = maj::decoderManifeste(maj::ecrireManifeste(*m));
    ASSERT_TRUE(sans);
    EXPECT_EQ(maj::ecrireManifeste(*sans).find("prechargement"), std::string::npos);
    auto avec = maj::decoderManifeste(
        avecDeploiement(base, R"({"version":2,"h":")" + hashA + R"(","t":300,"part":0,"prechargement":true})"));
    ASSERT_TRUE(avec) << avec.error().texte();
    ASSERT_TRUE(avec->Deploiement);
    EXPECT_TRUE(avec->Deploiement->Prechargement);
    EXPECT_TRUE(avec->Valider());
    auto reluAvec = maj::decoderManifeste(maj::ecrireManifeste(*avec));
    ASSERT_TRUE(reluAvec);
    EXPECT_EQ(reluAvec->Deploiement, avec->Deploiement);
    EXPECT_FALSE(maj::decoderManifeste(
        avecDeploiement(base, R"({"version":2,"h":")" + hashA + R"(","t":300,"part":0,"prechargement":1})")));

    auto retire = maj::decoderManifeste(avecDeploiement(base, "null"));
    ASSERT_TRUE(retire);
    EXPECT_FALSE(retire->Deploiement);
}

namespace {

// A served release 1 and a designated release 2, each with its own content
// of "jeu.exe" and "donnees.txt", on the test server.
class Deploiement : public test::LanceurTest {
protected:
    std::string json(std::int64_t version, const std::string& contenu) {
        return manifesteJson(version, {{"jeu.exe", contenu + "-exe"}, {"donnees.txt", contenu}});
    }
    // Serves `designe` as a designated manifest and release 1 naming it
    // for `part`; `nomme` replaces the bytes the served manifest names.
    // With `prechargement`, the served manifest flags it for a pre-load.
    void servirDeploiement(const std::string& designe, std::int64_t part, std::optional<std::string> nomme = {},
                           std::int64_t versionNommee = 2, bool prechargement = false) {
        const std::string octets = nomme.value_or(designe);
        std::string route = "/";
        route += maj::cheminManifesteDesigne(maj::sha256Hex(octets));
        serveur.route(route, ReponseTest{.corps = designe});
        servirManifeste(avecDeploiement(
            json(1, "un"), fmt(R"({"version":%d,"h":"%s","t":%d,"part":%d%s})", versionNommee, maj::sha256Hex(octets),
                               octets.size(), part, prechargement ? R"(,"prechargement":true)" : "")));
    }
    // The game folder on release `version` of channel `canal`, with or without a place.
    void installer(std::int64_t version, std::optional<std::int64_t> place, std::string canal = {}) {
        const std::string contenu = version == 1 ? "un" : "deux";
        ecrire("jeu.exe", contenu + "-exe");
        ecrire("donnees.txt", contenu);
        maj::Etat e;
        e.Version = version;
        e.Lancer = maj::Lancement{"jeu.exe", {"-x"}, ""};
        e.Place = place;
        e.Canal = std::move(canal);
        ASSERT_TRUE(l->client().ecrireEtat(e));
    }
    std::string etat() { return test::contenuDe(chemin("kavri-etat.json")); }
};

}  // namespace

TEST_F(Deploiement, LaPlaceEtLaPartChoisissentLaVersion) {
    struct Cas {
        const char* nom;
        std::int64_t installee;
        std::int64_t place;
        std::int64_t part;
        bool promu;  // release 2 served plainly
        std::int64_t attendue;
        const char* raison;
        const char* canalInstalle = "";  // the channel the installation is on
        bool prechargement = false;       // the served manifest flags a pre-load
        std::int64_t prochain = 0;        // the release retained for a pre-load, if any
    };
    const Cas cas[] = {
        {"place sous la part", 1, 99, 100, false, 2, "(place dans la part)"},
        {"place égale à la part", 1, 100, 100, false, 1, "(place hors de la part)"},
        {"place au-dessus de la part", 1, 5000, 100, false, 1, "(place hors de la part)"},
        {"toute la part", 1, 9999, 10000, false, 2, "(place dans la part)"},
        {"arrêt", 1, 0, 0, false, 1, "(place hors de la part)"},
        {"déjà sur la version, arrêt", 2, 9999, 0, false, 2, "(déjà installée)"},
        {"déjà sur la version, part baissée", 2, 9999, 100, false, 2, "(déjà installée)"},
        // Version 2 of another channel is not this rollout's release.
        {"la version d'un autre canal, arrêt", 2, 9999, 0, false, 1, "(place hors de la part)", "beta"},
        {"promue, pas encore installée", 1, 9999, 0, true, 2, nullptr},
        {"promue, déjà installée", 2, 9999, 0, true, 2, nullptr},
        // Outside the share, the served release is kept and the designated
        // one pre-loaded; inside it, the designated release is installed.
        {"préchargement, hors de la part", 1, 5000, 0, false, 1, "(place hors de la part)", "", true, 2},
        {"préchargement, place égale à la part", 1, 100, 100, false, 1, "(place hors de la part)", "", true, 2},
        {"préchargement, dans la part", 1, 99, 100, false, 2, "(place dans la part)", "", true, 0},
        {"préchargement, déjà installée", 2, 9999, 0, false, 2, "(déjà installée)", "", true, 0},
    };
    const std::string designe = json(2, "deux");
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        if (c.promu) servirManifeste(designe);
        else servirDeploiement(designe, c.part, std::nullopt, 2, c.prechargement);
        installer(c.installee, c.place, c.canalInstalle);
        EXPECT_FALSE(l->verifier(false));
        EXPECT_FALSE(ui.dernier().Erreur) << ui.dernier().Texte << " " << ui.dernier().Detail;
        const std::string contenu = c.attendue == 1 ? "un" : "deux";
        EXPECT_EQ(test::contenuDe(chemin("donnees.txt")), contenu);
        EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), contenu + "-exe");
        auto lu = l->client().LireEtat();
        EXPECT_EQ(lu.Version, c.attendue);
        EXPECT_EQ(lu.Canal, "");
        EXPECT_EQ(lu.Place, c.place);
        const auto prochain = l->prochainConnu();
        EXPECT_EQ(prochain ? prochain->Version : 0, c.prochain);
        if (prochain) {
            const auto& f = prochain->Fichiers;
            EXPECT_TRUE(std::ranges::any_of(f, [](const maj::Fichier& x) {
                return x.C == "donnees.txt" && x.H == maj::sha256Hex("deux");
            }));
        }
        EXPECT_EQ(ui.dernier().Detail.find("Préchargement") != std::string::npos, c.prochain != 0)
            << ui.dernier().Detail;
        const std::string journal = test::contenuDe(chemin("kavri-launcher.log"));
        EXPECT_EQ(journal.find("préchargement de la version 2 retenu") != std::string::npos, c.prochain != 0)
            << journal;
        if (c.prochain == 0) {
            EXPECT_EQ(journal.find("préchargement"), std::string::npos) << journal;
        }
        if (c.raison) {
            EXPECT_NE(journal.find(fmt("déploiement de la version 2 à %.2f %% des joueurs, place %d : version %d "
                                       "retenue %s",
                                       static_cast<double>(c.part) / 100.0, c.place, c.attendue, c.raison)),
                      std::string::npos)
                << journal;
        } else {
            EXPECT_EQ(journal.find("déploiement"), std::string::npos) << journal;
        }
    }
}

// The designated manifest of a pre-load that cannot be had (missing, or
// not the one named) is logged; the run on the served release succeeds and
// the game plays. A later run that finds it retains it, and one whose served
// manifest no longer flags it forgets it.
TEST_F(Deploiement, UnPrechargementImpossibleNeFaitPasEchouerLaMiseAJour) {
    const std::string designe = json(2, "deux");
    servirDeploiement(designe, 0, designe + " ", 2, true);
    installer(1, 5000);
    EXPECT_FALSE(l->verifier(false));
    EXPECT_FALSE(ui.dernier().Erreur) << ui.dernier().Detail;
    EXPECT_TRUE(ui.dernier().Pret);
    EXPECT_EQ(ui.dernier().Detail.find("Préchargement"), std::string::npos) << ui.dernier().Detail;
    EXPECT_FALSE(l->prochainConnu());
    EXPECT_EQ(l->client().LireEtat().Version, 1);
    EXPECT_NE(test::contenuDe(chemin("kavri-launcher.log"))
                  .find("préchargement de la version 2 impossible : manifeste désigné de la version 2 refusé"),
              std::string::npos);

    servirDeploiement(designe, 0, std::nullopt, 2, true);
    EXPECT_FALSE(l->verifier(false));
    ASSERT_TRUE(l->prochainConnu());
    EXPECT_EQ(l->prochainConnu()->Version, 2);
    servirDeploiement(designe, 0);
    EXPECT_FALSE(l->verifier(false));
    EXPECT_FALSE(l->prochainConnu());
}

TEST_F(Deploiement, LaPlaceEstTireeUneFoisEtGardee) {
    // A place outside 0..9999 (edited by hand) is drawn again.
    for (const std::string ancienne : {"", R"(,"place":10000)"}) {
        SCOPED_TRACE(ancienne);
        repartir();
        servirDeploiement(json(2, "deux"), 0);
        installer(1, std::nullopt);
        std::string texte = etat();
        ASSERT_TRUE(plateforme::ecrireFichier(chemin("kavri-etat.json"),
                                              texte.substr(0, texte.rfind('}')) + ancienne + "}"));
        EXPECT_FALSE(l->verifier(false));
        const auto premiere = l->client().LireEtat().Place;
        ASSERT_TRUE(premiere);
        EXPECT_GE(*premiere, 0);
        EXPECT_LT(*premiere, maj::partTotale);
        // The next runs keep it, also once the release is served to all.
        EXPECT_FALSE(l->verifier(false));
        EXPECT_EQ(l->client().LireEtat().Place, premiere);
        servirManifeste(json(2, "deux"));
        EXPECT_FALSE(l->verifier(false));
        EXPECT_EQ(l->client().LireEtat().Place, premiere);
        EXPECT_EQ(l->client().LireEtat().Version, 2);
    }
}

TEST_F(Deploiement, UnManifesteDesigneAltereEstRefuseSansToucherAuJeu) {
    const std::string bon = json(2, "deux");
    struct Cas {
        const char* nom;
        std::string servi;                  // the designated manifest's bytes on the server
        std::optional<std::string> nomme;   // the bytes the served manifest names
        std::int64_t versionNommee;
        const char* detail;
    };
    const Cas cas[] = {
        {"autre contenu que le hash nommé", bon, bon + " ", 2, "son contenu n'est pas celui que nomme"},
        {"autre jeu", R"({"jeu":"autre-jeu",)" + bon.substr(1), std::nullopt, 2, "du jeu \"autre-jeu\""},
        {"autre canal", R"({"canal":"beta",)" + bon.substr(1), std::nullopt, 2, "désigné est du canal \"beta\""},
        {"version plus basse", json(1, "deux"), std::nullopt, 1, "la version 1 au-dessus de 1"},
        {"autre version que celle nommée", json(3, "deux"), std::nullopt, 2, "il porte la version 3"},
        {"illisible", "{\"format\":1,", std::nullopt, 2, "illisible"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        repartir();
        servirDeploiement(c.servi, 10000, c.nomme, c.versionNommee);
        installer(1, 0);
        const std::string avant = etat();
        EXPECT_FALSE(l->verifier(false));
        const auto dernier = ui.dernier();
        EXPECT_TRUE(dernier.Erreur);
        EXPECT_TRUE(dernier.Pret);  // the installed game still starts
        EXPECT_NE(dernier.Detail.find(c.detail), std::string::npos) << dernier.Detail;
        EXPECT_EQ(test::contenuDe(chemin("donnees.txt")), "un");
        EXPECT_EQ(test::contenuDe(chemin("jeu.exe")), "un-exe");
        EXPECT_EQ(etat(), avant);
    }
}

// The designated manifest comes through the run's servers: a server whose
// copy fails the check, or that lacks it, gives way to the next one; when
// none has a good copy, the first refusal is told.
TEST(DeploiementServeurs, UneCopieAltereeCedeAuServeurSuivant) {
    const std::string base = "http://127.0.0.1:9/maj/", miroir = "http://127.0.0.1:9/miroir/";
    const std::string designe = R"({"format":1,"version":2,"lancer":{"exe":"jeu.exe"},"fichiers":[]})";
    maj::Manifeste servi;
    servi.Version = 1;
    servi.Deploiement = maj::Deploiement{2, maj::sha256Hex(designe), static_cast<std::int64_t>(designe.size()), 10000};
    const std::string nom = maj::cheminManifesteDesigne(servi.Deploiement->H);
    std::string altere = designe;
    altere[altere.find('2')] = '3';
    struct Cas {
        const char* nom;
        std::optional<std::string> chezBase, chezMiroir;  // none: 404
        bool accepte;
        const char* detail;
    };
    const Cas cas[] = {
        {"altéré à la base, bon au miroir", altere, designe, true, ""},
        {"absent de la base, bon au miroir", std::nullopt, designe, true, ""},
        {"altéré partout", altere, altere, false, "son contenu n'est pas celui que nomme"},
        {"absent partout", std::nullopt, std::nullopt, false, "manifeste désigné introuvable"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto http = std::make_shared<test::ClientHttpScripte>();
        for (const auto& [url, corps] : {std::pair{base, c.chezBase}, std::pair{miroir, c.chezMiroir}}) {
            test::ReponseScriptee r;
            if (corps) r.corps = *corps;
            else r.statut = 404;
            std::string cible = url;
            http->scripter(cible.append(nom), r);
            cible = url;
            http->scripter(cible.append("manifest.json.sig"), test::ReponseScriptee{});
        }
        maj::Client client;
        client.URL = base;
        client.Miroirs = {miroir};
        client.HTTP = http;
        auto m = client.ManifesteDesigne(Contexte(), servi);
        EXPECT_EQ(m.has_value(), c.accepte) << (m ? "" : m.error().texte());
        if (m) {
            EXPECT_EQ(m->Version, 2);
        } else {
            EXPECT_NE(m.error().texte().find(c.detail), std::string::npos) << m.error().texte();
        }
    }
}
