#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "maj/crypto.hpp"
#include "maj/reception.hpp"
#include "plateforme/fichiers.hpp"
#include "support/depot_test.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

using Reception = DepotTest;

// The hash given with a successful transfer is the one of the whole file as
// it lies on disk: what an earlier attempt left (good or damaged) counts when
// it is kept, and only then; a damaged file is told by its hash.
TEST_F(Reception, EmpreinteDuFichierEntier) {
    const std::string contenu = contenuTest(100000);
    std::string abime = contenu.substr(0, 30000);
    abime[1234] ^= 1;
    std::string completAbime = contenu;
    completAbime[99999] ^= 1;
    struct Cas {
        const char* nom;
        std::optional<std::string> present;  // the ".part" before the call
        ReponseTest reponse;
        bool bon;  // the file ends with the content
    } cas[] = {
        {"rien sur le disque", std::nullopt, {.corps = contenu}, true},
        {"reprise d'un début intact", contenu.substr(0, 30000), {.corps = contenu}, true},
        {"reprise d'un début abîmé", abime, {.corps = contenu}, false},
        {"200 à une plage : l'ancien début ne compte plus", abime, {.corps = contenu, .plages = false}, true},
        {"complet et intact, sans requête", contenu, {.statut = 500}, true},
        {"complet mais abîmé, sans requête", completAbime, {.statut = 500}, false},
    };
    const Fichier f = entree("a.bin", contenu);
    const std::string part = chemin("objet.part");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        serveur.route(routeObjet(f), c.reponse);
        (void)plateforme::supprimer(part);
        if (c.present) {
            ASSERT_TRUE(plateforme::ecrireFichier(part, *c.present));
        }

        auto empreinte = recevoirEtHacher(client, ctx, f.CheminObjet(), f.T, part, nullptr);
        ASSERT_TRUE(empreinte) << empreinte.error().texte();
        EXPECT_EQ(*empreinte, sha256Hex(contenuDe(part)));
        EXPECT_EQ(*empreinte == f.H, c.bon);
    }
}

// A raw object whose kept beginning was damaged: the check of the resumed
// file fails, and the next attempt fetches it whole.
TEST_F(Reception, DebutAbimeRetelecharge) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = publier("a.bin", contenu);
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    std::string abime = contenu.substr(0, 30000);
    abime[10] ^= 1;
    ASSERT_TRUE(plateforme::ecrireFichier(temp(f.H + ".part"), abime));

    Statut s = client.telecharger(ctx, f, chemin("jeu/a.bin"), nullptr);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu/a.bin")), contenu);
    EXPECT_EQ(serveur.nombrePlages(routeObjet(f)), 1u);
    EXPECT_EQ(requetesObjet(f), 2u);
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".part")));
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".ok")));
}
