// Pre-loading the next release: what its update would download is fetched
// into "kavri-temp" while the installed release stays as it is, and that
// update then transfers no object byte, checking every file it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "maj/client.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "support/aleatoire.hpp"
#include "support/depot_test.hpp"
#include "support/espace_simule.hpp"
#include "support/evenement.hpp"
#include "support/objet_morceaux.hpp"
#include "support/serveur_test.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

namespace {

// The installed release 1 and release 2: a file changed in one place (made
// from chunks), a file changed whole (gzipped), a new one (raw), one that
// stays.
struct Versions {
    std::string grosV1 = essai::aleatoire(3 << 20, 1);
    std::string grosV2 = [this] {
        std::string v = grosV1;
        v.replace(1500007, 300000, essai::aleatoire(300000, 2));
        return v;
    }();
    std::string texteV1 = contenuTest(400000, 3);
    std::string texteV2 = contenuTest(500000, 4);
    std::string neuf = essai::aleatoire(1200000, 5);
    std::string pareil = contenuTest(100000, 6);
};

class Prechargement : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client.Paralle = 4;
        poser("Data/gros.dat", v.grosV1);
        poser("Data/texte.txt", v.texteV1);
        poser("Data/pareil.txt", v.pareil);
        installe.Format = 1;
        installe.Version = 1;
        installe.Fichiers = {entree("Data/gros.dat", v.grosV1), entree("Data/texte.txt", v.texteV1, 1),
                             entree("Data/pareil.txt", v.pareil)};
        etat.Version = 1;
        ASSERT_TRUE(client.Verifier(ctx, installe, etat, true));
        ASSERT_TRUE(client.ecrireEtat(etat));

        gros = objetMorceaux("Data/gros.dat", v.grosV2);
        prochain.Format = 1;
        prochain.Version = 2;
        prochain.Index[gros.fichier.H] = gros.reference;
        serveur.route(routeIndex(gros), ReponseTest{.corps = gros.index});
        const Fichier texte = entree("Data/texte.txt", v.texteV2, 1);
        const Fichier neuf = entree("Data/neuf.bin", v.neuf);
        prochain.Fichiers = {gros.fichier, texte, neuf, entree("Data/pareil.txt", v.pareil)};
        servirCompte(gros.fichier, gros.corps);
        servirCompte(texte, corpsGzip(v.texteV2, 1));
        servirCompte(neuf, v.neuf);
    }

    // Serves the object of `f`, counting the bytes each response carries;
    // `panne`, when set, may answer instead (a stall), given the response
    // and the first byte asked for.
    void servirCompte(const Fichier& f, std::string corps) {
        serveur.route(routeObjet(f), [this, route = routeObjet(f), corps](const RequeteRecue& r) {
            long long a = 0, b = static_cast<long long>(corps.size()) - 1;
            const std::string plage = r.entete("Range");
            const bool partielle = !plage.empty() && std::sscanf(plage.c_str(), "bytes=%lld-%lld", &a, &b) >= 1;
            b = std::min<long long>(b, static_cast<long long>(corps.size()) - 1);
            ReponseTest rep{.corps = corps, .plages = false};
            if (partielle) {
                rep.statut = 206;
                rep.corps = corps.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a + 1));
                rep.entetes = {{"Content-Range", "bytes " + std::to_string(a) + "-" + std::to_string(b) + "/" +
                                                     std::to_string(corps.size())}};
            }
            if (panne)
                if (auto autre = panne(route, rep, a)) rep = std::move(*autre);
            std::lock_guard verrou(mu);
            octets[route] += static_cast<std::int64_t>(std::min(rep.corps.size(), rep.bloquerApres.value_or(rep.corps.size())));
            return rep;
        });
    }
    std::int64_t octetsObjets() {
        std::lock_guard verrou(mu);
        std::int64_t n = 0;
        for (const auto& [route, o] : octets) n += o;
        return n;
    }
    std::map<std::string, std::int64_t> octetsParObjet() {
        std::lock_guard verrou(mu);
        return octets;
    }
    void remettreAZero() {
        std::lock_guard verrou(mu);
        octets.clear();
    }

    // A new client of the same folder and server, as each run of the
    // launcher makes one.
    Client nouveauClient() const {
        Client c;
        c.URL = client.URL;
        c.Racine = client.Racine;
        c.HTTP = client.HTTP;
        c.Paralle = client.Paralle;
        c.UnitePauseTentatives = client.UnitePauseTentatives;
        return c;
    }
    Statut precharger() { return nouveauClient().Precharger(ctx, prochain, client.LireEtat()); }
    // The update of a later run to `m`, from the saved state.
    Statut mettreAJour(const Manifeste& m) {
        Client c = nouveauClient();
        c.Signal = [this](const Progression& p) {
            std::lock_guard verrou(mu);
            if (p.Type == TypeEtape::telechargementMiseAJour) derniere = p;
        };
        Etat e = c.LireEtat();
        auto plan = c.Verifier(ctx, m, e, false);
        if (!plan) return echec(plan.error());
        return c.Appliquer(ctx, m, e, *plan);
    }
    void verifierV2() {
        EXPECT_EQ(contenuDe(chemin("Data/gros.dat")), v.grosV2);
        EXPECT_EQ(contenuDe(chemin("Data/texte.txt")), v.texteV2);
        EXPECT_EQ(contenuDe(chemin("Data/neuf.bin")), v.neuf);
        EXPECT_EQ(contenuDe(chemin("Data/pareil.txt")), v.pareil);
        EXPECT_EQ(client.LireEtat().Version, 2);
    }

    Versions v;
    Manifeste installe, prochain;
    Etat etat;
    ObjetMorceaux gros;
    std::function<std::optional<ReponseTest>(const std::string& route, const ReponseTest&, std::int64_t debut)> panne;
    std::mutex mu;
    std::map<std::string, std::int64_t> octets;  // sent per object route
    std::optional<Progression> derniere;         // of the last update's download
};

// The pre-load leaves every game file and the state as they were (and the
// update of the installed release, run at each start, keeps what it
// fetched); the update to release 2 then transfers no object byte and
// needs no room for what is already there.
TEST_F(Prechargement, PuisMiseAJourSansOctetDObjet) {
    const std::string etatAvant = contenuDe(chemin("kavri-etat.json"));
    ASSERT_TRUE(precharger());
    EXPECT_GT(octetsObjets(), 0);
    EXPECT_LT(octetsParObjet()[routeObjet(gros.fichier)], gros.fichier.Z / 2);  // chunks, not the object
    EXPECT_EQ(contenuDe(chemin("Data/gros.dat")), v.grosV1);
    EXPECT_EQ(contenuDe(chemin("Data/texte.txt")), v.texteV1);
    EXPECT_FALSE(plateforme::existe(chemin("Data/neuf.bin")));
    EXPECT_EQ(contenuDe(chemin("kavri-etat.json")), etatAvant);

    ASSERT_TRUE(mettreAJour(installe));
    EXPECT_EQ(client.LireEtat().Version, 1);
    remettreAZero();
    ASSERT_TRUE(precharger());  // finds everything there
    EXPECT_EQ(octetsObjets(), 0);

    {
        // The room the update still needs: the gzipped file unpacked
        // beside its received object; the others are renamed into place.
        EspaceSimule simule(static_cast<std::int64_t>(v.texteV2.size()));
        ASSERT_TRUE(mettreAJour(prochain));
    }
    EXPECT_EQ(octetsObjets(), 0);
    {
        // The progress meets its total.
        std::lock_guard verrou(mu);
        ASSERT_TRUE(derniere);
        EXPECT_EQ(derniere->Fait, derniere->Total);
    }
    verifierV2();
    EXPECT_FALSE(plateforme::existe(temp("")));
}

// The index cannot be read during the pre-load: the whole object, which the
// update would download then, is fetched, and the update takes it although
// the index is back.
TEST_F(Prechargement, SansIndexObjetEntier) {
    serveur.route(routeIndex(gros), ReponseTest{.statut = 404});
    ASSERT_TRUE(precharger());
    EXPECT_EQ(octetsParObjet()[routeObjet(gros.fichier)], gros.fichier.Z);
    serveur.route(routeIndex(gros), ReponseTest{.corps = gros.index});

    remettreAZero();
    ASSERT_TRUE(mettreAJour(prochain));
    EXPECT_EQ(octetsObjets(), 0);
    verifierV2();
}

// A pre-load stopped (the game exited) while each object's first response
// stalls half-way goes on at the next run: a whole object loses nothing of
// what it received, a chunked file only the chunk it was receiving (its
// response stalls half-way through its second chunk, once the first one is
// kept in the reserve).
TEST_F(Prechargement, ArretePuisRepris) {
    // What one whole pre-load sends, for each object.
    ASSERT_TRUE(precharger());
    const std::map<std::string, std::int64_t> entier = octetsParObjet();
    ASSERT_TRUE(plateforme::supprimerTout(temp("")));
    remettreAZero();

    // Where each object's first response stalls, and what the client then holds.
    std::mutex muArrets;
    std::map<std::string, std::int64_t> arrets;
    std::map<std::string, std::int64_t> enVol;  // bytes of the chunk being received at the stall
    panne = [&](const std::string& route, const ReponseTest& rep, std::int64_t debut) -> std::optional<ReponseTest> {
        std::lock_guard verrou(muArrets);
        if (arrets.contains(route)) return std::nullopt;
        std::size_t apres = rep.corps.size() / 2;
        if (route == routeObjet(gros.fichier)) {
            std::int64_t position = 0;
            std::size_t i = 0;
            while (i + 1 < gros.morceaux.size() && position < debut) position += gros.morceaux[i++].Z;
            EXPECT_EQ(position, debut);  // ranges begin on a chunk
            apres = gros.morceaux[i].Z + gros.morceaux[i + 1].Z / 2;
            enVol[route] = gros.morceaux[i + 1].Z / 2;
        }
        arrets[route] = static_cast<std::int64_t>(apres);
        ReponseTest arrete = rep;
        arrete.bloquerApres = apres;
        arrete.dureeBlocage = attenteMaximale;
        return arrete;
    };
    auto premier = std::async(std::launch::async, [this] { return precharger(); });
    const auto tailleDe = [&](const std::string& chemin) -> std::int64_t {
        auto info = plateforme::infoFichier(chemin);
        return info ? info->taille : 0;
    };
    ASSERT_TRUE(attendreQue([&] {
        std::lock_guard verrou(muArrets);
        if (arrets.size() < 3) return false;
        for (const Fichier& f : {prochain.Fichiers[1], prochain.Fichiers[2]})
            if (tailleDe(temp(nomRecu(f))) < arrets[routeObjet(f)]) return false;
        return tailleDe(ReserveMorceaux::cheminRegistre(temp(gros.fichier.H))) >= 16;  // one chunk's record
    }));
    ctx.annuler();
    EXPECT_FALSE(premier.get());
    panne = nullptr;
    ctx = Contexte();
    ASSERT_TRUE(precharger());

    const std::map<std::string, std::int64_t> envoyes = octetsParObjet();
    for (const auto& [route, o] : entier) {
        ASSERT_TRUE(envoyes.contains(route)) << route;
        EXPECT_LE(envoyes.at(route), o + enVol[route]) << route;
    }
    EXPECT_GT(enVol[routeObjet(gros.fichier)], 0);
    remettreAZero();
    ASSERT_TRUE(mettreAJour(prochain));
    EXPECT_EQ(octetsObjets(), 0);
    verifierV2();
}

// A pre-loaded file damaged in "kavri-temp" before the update is fetched
// again, never put in place: a raw or gzipped received object, or a file
// assembled from chunks (whose chunks are then fetched again).
class PrechargementAbime : public Prechargement, public ::testing::WithParamInterface<const char*> {};

TEST_P(PrechargementAbime, RecuDeNouveau) {
    ASSERT_TRUE(precharger());
    const std::string nom = GetParam();
    const Fichier& f = nom == "brut" ? prochain.Fichiers[2] : nom == "gzip" ? prochain.Fichiers[1] : gros.fichier;
    const std::string abime = nom == "assemblé" ? temp(nomAssemble(f)) : temp(nomRecu(f));
    std::string contenu = contenuDe(abime);
    ASSERT_GT(contenu.size(), 100u);
    contenu[contenu.size() / 2] ^= 0x20;
    ecrire("kavri-temp/" + std::string(plateforme::nomFichier(abime)), contenu);

    remettreAZero();
    ASSERT_TRUE(mettreAJour(prochain));
    verifierV2();
    const std::map<std::string, std::int64_t> envoyes = octetsParObjet();
    EXPECT_EQ(envoyes.size(), 1u);
    EXPECT_TRUE(envoyes.contains(routeObjet(f)));
}

INSTANTIATE_TEST_SUITE_P(Objets, PrechargementAbime, ::testing::Values("brut", "gzip", "assemblé"));

}  // namespace
