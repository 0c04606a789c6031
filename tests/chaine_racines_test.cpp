// The root chain as an update run walks it, against the test server: roots
// that rotate the manifest key, a floor after a stolen key's version jump,
// roots below their threshold, expiry and the game binding of manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "commun/date_utc.hpp"
#include "commun/encodage.hpp"
#include "maj/client.hpp"
#include "maj/manifeste.hpp"
#include "support/depot_test.hpp"
#include "support/http_scripte.hpp"
#include "support/racines_test.hpp"

using namespace kavri;
using namespace kavri::test;

namespace {

const CleTest k0(0), k1(1), k2(2), k3(3), k4(4);

class ChaineRacines : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client = neuf();
    }

    // A client as the controller makes for each run, root 1 being `k0`.
    maj::Client neuf() {
        maj::Client c;
        c.URL = serveur.url("/");
        c.Racine = racine;
        c.HTTP = plateforme::nouveauClientHttp();
        c.Cle = k0.publique();
        c.Jeu = std::string(jeuTest);
        c.PauseReessai = std::chrono::milliseconds(1);
        c.UnitePauseTentatives = std::chrono::milliseconds(1);
        c.EtatConnu = [this]() -> const maj::Etat& { return etatConnu; };
        return c;
    }

    // A manifest of `version` with one file, `debut` members first.
    std::string manifesteJson(std::int64_t version, const std::string& debut = "") {
        const maj::Fichier f = publier("jeu.exe", "programme " + std::to_string(version));
        std::string json = "{";
        json += debut;
        json += fmt(R"("format":1,"version":%d,"lancer":{"exe":"jeu.exe"},"fichiers":[{"c":"jeu.exe","h":"%s","t":%d}]})",
                    version, f.H, f.T);
        return json;
    }
    void servirManifeste(const std::string& json, const CleTest& cle) {
        serveur.route("/manifest.json", ReponseTest{.corps = json});
        serveur.route("/manifest.json.sig", ReponseTest{.corps = encoderBase64(cle.signer(json))});
    }
    // Publishes root `d.version`, signed by `signataires`; returns its document.
    std::string publierRacine(const DescriptionRacine& d, std::initializer_list<const CleTest*> signataires) {
        const std::string document = documentRacine(d);
        const std::string chemin = fmt("/racines/%d.json", d.version);
        serveur.route(chemin, ReponseTest{.corps = document});
        serveur.route(fmt("%s.sig", chemin), ReponseTest{.corps = signaturesRacine(document, signataires)});
        return document;
    }
    // Runs the update as the controller does: manifest, version check,
    // verification, apply.
    Statut miseAJour(maj::Client& c, maj::Etat& etat) {
        auto m = c.Manifeste(ctx);
        if (!m) return echec(m.error());
        if (auto s = maj::ControlerVersion(*m, etat, c.plancher(etat)); !s) return s;
        auto plan = c.Verifier(ctx, *m, etat, false);
        if (!plan) return echec(plan.error());
        return c.Appliquer(ctx, *m, etat, *plan);
    }

    maj::Etat etatConnu;
};

TEST_F(ChaineRacines, SansRacinesPublieesRienNeChange) {
    servirManifeste(manifesteJson(3), k0);
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(client.racineDeConfiance().Version, 1);
    EXPECT_EQ(serveur.nombreRequetes("/racines/2.json"), 1u);
    EXPECT_FALSE(plateforme::existe(chemin("kavri-racine.json")));
    // The request asks caches for a fresh answer, like the manifest's.
    EXPECT_EQ(serveur.derniere("/racines/2.json")->entete("Cache-Control"), "no-cache");
}

// A lost or stolen manifest key is replaced by a root: the old key's
// manifests are refused from then on, also once the server stops serving
// the root, since the game folder keeps it.
TEST_F(ChaineRacines, CleDeManifesteRemplacee) {
    const std::string document =
        publierRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}}, {&k0, &k1});
    servirManifeste(manifesteJson(3), k0);
    auto ancien = client.Manifeste(ctx);
    ASSERT_FALSE(ancien);
    EXPECT_TRUE(ancien.error().est(maj::ErrSignatureInvalide())) << ancien.error().texte();
    EXPECT_EQ(contenuDe(chemin("kavri-racine.json")), document);

    servirManifeste(manifesteJson(3), k2);
    maj::Client suivant = neuf();
    auto m = suivant.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(suivant.racineDeConfiance().Version, 2);
    // Asked by both attempts of the first run, then by this one.
    EXPECT_EQ(serveur.nombreRequetes("/racines/3.json"), 3u);

    serveur.route("/racines/2.json", ReponseTest{.statut = 404});
    servirManifeste(manifesteJson(3), k0);
    maj::Client plusTard = neuf();
    auto refuse = plusTard.Manifeste(ctx);
    ASSERT_FALSE(refuse);
    EXPECT_TRUE(refuse.error().est(maj::ErrSignatureInvalide())) << refuse.error().texte();
    EXPECT_EQ(plusTard.racineDeConfiance().Version, 2);
}

// A thief pushed version 2^62 with the stolen key; a root that revokes it
// and sets a floor lets the genuine release 3 through once, then the
// ordinary downgrade rule holds again.
TEST_F(ChaineRacines, VolDeCleEtPlancher) {
    etatConnu.Version = std::int64_t{1} << 62;
    servirManifeste(manifesteJson(3), k0);
    maj::Etat etat = etatConnu;
    auto sansRacine = miseAJour(client, etat);
    ASSERT_FALSE(sansRacine);
    EXPECT_TRUE(sansRacine.error().est(maj::ErrManifestePerime())) << sansRacine.error().texte();

    publierRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}, .plancher = 3}, {&k0, &k1});
    servirManifeste(manifesteJson(3), k2);
    maj::Client apres = neuf();
    auto s = miseAJour(apres, etat);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(etat.Version, 3);
    EXPECT_EQ(etat.RacinePlancher, 2);
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "programme 3");
    EXPECT_EQ(apres.LireEtat().RacinePlancher, 2);

    etatConnu = etat;
    servirManifeste(manifesteJson(2), k2);
    maj::Client ensuite = neuf();
    auto retour = miseAJour(ensuite, etat);
    ASSERT_FALSE(retour);
    EXPECT_TRUE(retour.error().est(maj::ErrManifestePerime())) << retour.error().texte();
    EXPECT_EQ(etat.Version, 3);
}

// Root 3 signed by one of root 2's three keys where two are needed: refused,
// the walk stops there, and the manifest is checked against root 2.
TEST_F(ChaineRacines, RacineSousLeSeuilRefusee) {
    const std::string deux =
        publierRacine({.version = 2, .racine = {&k1, &k2, &k3}, .seuil = 2, .manifeste = {&k4}}, {&k0, &k1, &k2});
    publierRacine({.version = 3, .racine = {&k1}, .seuil = 1, .manifeste = {&k1}}, {&k1});
    servirManifeste(manifesteJson(3), k1);
    auto refuse = client.Manifeste(ctx);
    ASSERT_FALSE(refuse);
    EXPECT_TRUE(refuse.error().est(maj::ErrSignatureInvalide())) << refuse.error().texte();
    EXPECT_EQ(client.racineDeConfiance().Version, 2);
    EXPECT_EQ(contenuDe(chemin("kavri-racine.json")), deux);
    EXPECT_EQ(serveur.nombreRequetes("/racines/4.json"), 0u);

    servirManifeste(manifesteJson(3), k4);
    maj::Client suivant = neuf();
    auto m = suivant.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(suivant.racineDeConfiance().Version, 2);
}

// An expired root is still a link of the chain; only the newest one must
// not have expired for an update to be applied.
TEST_F(ChaineRacines, RacineExpireeAuMilieuOuEnDernier) {
    publierRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k1}, .expire = "2001-01-01T00:00:00Z"},
                  {&k0, &k1});
    servirManifeste(manifesteJson(3), k2);
    auto gele = client.Manifeste(ctx);
    ASSERT_FALSE(gele);
    EXPECT_TRUE(gele.error().est(maj::ErrInformationsPerimees())) << gele.error().texte();
    EXPECT_EQ(client.PerimeDepuis, *lireDateIso("2001-01-01T00:00:00Z"));
    EXPECT_EQ(serveur.nombreRequetes("/manifest.json"), 0u);

    publierRacine({.version = 3, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}}, {&k1});
    maj::Client suivant = neuf();
    auto m = suivant.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(suivant.racineDeConfiance().Version, 3);
    EXPECT_FALSE(suivant.PerimeDepuis);
}

// A manifest for another game, or one that names none once a named one was
// applied, is refused before any file is touched; a tree published before
// manifests named their game keeps working until then.
TEST_F(ChaineRacines, ManifesteLieASonJeu) {
    poser("jeu.exe", "installé");
    servirManifeste(manifesteJson(3, R"("jeu":"autre-jeu",)"), k0);
    maj::Etat etat;
    auto autre = miseAJour(client, etat);
    ASSERT_FALSE(autre);
    EXPECT_TRUE(autre.error().est(maj::ErrAutreJeu())) << autre.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu.exe")), "installé");
    EXPECT_FALSE(plateforme::existe(chemin("kavri-etat.json")));

    servirManifeste(manifesteJson(3), k0);
    maj::Client ancien = neuf();
    ASSERT_TRUE(miseAJour(ancien, etat));
    EXPECT_EQ(etat.Jeu, "");

    servirManifeste(manifesteJson(4, R"("jeu":"kavri-morvane",)"), k0);
    maj::Client nomme = neuf();
    ASSERT_TRUE(miseAJour(nomme, etat));
    EXPECT_EQ(nomme.LireEtat().Jeu, "kavri-morvane");

    etatConnu = etat;
    servirManifeste(manifesteJson(5), k0);
    maj::Client anonyme = neuf();
    auto sansJeu = miseAJour(anonyme, etat);
    ASSERT_FALSE(sansJeu);
    EXPECT_TRUE(sansJeu.error().est(maj::ErrAutreJeu())) << sansJeu.error().texte();
    EXPECT_EQ(etat.Version, 4);
}

// The mirror that a frozen CDN stands for serves what it last held: an
// expired manifest is not applied; an older one that has not expired is
// still refused as older, with roots published.
TEST_F(ChaineRacines, MiroirGele) {
    ServeurTest miroir;
    etatConnu.Version = 6;
    etatConnu.Miroirs = {miroir.url("/")};
    publierRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}}, {&k0, &k1});
    serveur.route("/manifest.json", ReponseTest{.statut = 503});
    const auto servirMiroir = [&](const std::string& json) {
        miroir.route("/manifest.json", ReponseTest{.corps = json});
        miroir.route("/manifest.json.sig", ReponseTest{.corps = encoderBase64(k2.signer(json))});
    };
    servirMiroir(manifesteJson(7, R"("expire":"2001-01-01T00:00:00Z",)"));
    auto expire = client.Manifeste(ctx);
    ASSERT_FALSE(expire);
    EXPECT_TRUE(expire.error().est(maj::ErrInformationsPerimees())) << expire.error().texte();
    EXPECT_EQ(client.PerimeDepuis, *lireDateIso("2001-01-01T00:00:00Z"));

    servirMiroir(manifesteJson(5, R"("expire":"2099-01-01T00:00:00Z",)"));
    maj::Client suivant = neuf();
    auto ancien = suivant.Manifeste(ctx);
    ASSERT_FALSE(ancien);
    EXPECT_TRUE(ancien.error().est(maj::ErrManifestePerime())) << ancien.error().texte();
}

// A server that sends a root document without end is read no further than
// the largest root, and the run applies no update.
TEST_F(ChaineRacines, RacineSansFinBornee) {
    serveur.route("/racines/2.json", ReponseTest{.corps = "{", .sansFin = true});
    servirManifeste(manifesteJson(3), k0);
    auto m = client.Manifeste(ctx);
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().texte().find("racines/2.json trop gros"), std::string::npos) << m.error().texte();
    EXPECT_LE(client.octetsRecus(), 2 * maj::tailleMaxRacine);
    EXPECT_EQ(serveur.nombreRequetes("/manifest.json"), 0u);
}

// A base URL that cannot answer for a root gives way to the state's
// mirrors; a root that one server serves forged gives way to the next.
TEST_F(ChaineRacines, RacineDesMiroirsConnus) {
    ServeurTest miroir;
    etatConnu.Miroirs = {miroir.url("/")};
    serveur.route("/racines/2.json", ReponseTest{.statut = 503});
    const DescriptionRacine d{.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}};
    const std::string document = documentRacine(d);
    miroir.route("/racines/2.json", ReponseTest{.corps = document});
    miroir.route("/racines/2.json.sig", ReponseTest{.corps = signaturesRacine(document, {&k0, &k1})});
    servirManifeste(manifesteJson(3), k2);
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(client.racineDeConfiance().Version, 2);

    maj::Client suivant = neuf();
    const std::size_t avant = miroir.nombreRequetes("/racines/3.json");
    const std::string falsifie = documentRacine({.version = 3, .racine = {&k3}, .seuil = 1, .manifeste = {&k3}});
    serveur.route("/racines/3.json", ReponseTest{.corps = falsifie});
    serveur.route("/racines/3.json.sig", ReponseTest{.corps = signaturesRacine(falsifie, {&k3})});
    auto encore = suivant.Manifeste(ctx);
    ASSERT_TRUE(encore) << encore.error().texte();
    EXPECT_EQ(suivant.racineDeConfiance().Version, 2);
    EXPECT_EQ(miroir.nombreRequetes("/racines/3.json"), avant + 1);
}

// A cache that keeps answering 404 for the exact addresses it was told,
// whatever "no-cache" asks, and passes every other request on.
class CacheAbsent : public plateforme::ClientHttp {
public:
    explicit CacheAbsent(std::shared_ptr<plateforme::ClientHttp> origine) : origine_(std::move(origine)) {}
    void tenirAbsente(const std::string& url) {
        ReponseScriptee absente;
        absente.statut = 404;
        tenu_.scripter(url, absente);
        tenues_.push_back(url);
    }
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                           const plateforme::RequeteHttp& requete) override {
        if (std::ranges::find(tenues_, requete.url) != tenues_.end()) return tenu_.get(ctx, requete);
        return origine_->get(ctx, requete);
    }

private:
    std::shared_ptr<plateforme::ClientHttp> origine_;
    ClientHttpScripte tenu_;
    std::vector<std::string> tenues_;
};

// A cache still holds the answer that root 2 did not exist when the new
// root and the manifest signed by its key come out: the new attempt of the
// run asks for the roots under its own query too, and finds the new key.
TEST_F(ChaineRacines, RacineNouvelleAuDelaDuCache) {
    publierRacine({.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k2}}, {&k0, &k1});
    servirManifeste(manifesteJson(3), k2);
    auto cache = std::make_shared<CacheAbsent>(client.HTTP);
    cache->tenirAbsente(serveur.url("/racines/2.json"));
    client.HTTP = cache;
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(client.racineDeConfiance().Version, 2);
    EXPECT_EQ(serveur.nombreRequetes("/racines/2.json"), 1u);
}

// One run walks at most 100 roots; the next run goes on from the last one kept.
TEST_F(ChaineRacines, CentRacinesParPassage) {
    std::vector<std::unique_ptr<CleTest>> cles;
    cles.push_back(std::make_unique<CleTest>(0));
    for (int v = 2; v <= 102; ++v) {
        cles.push_back(std::make_unique<CleTest>(v + 10));
        const CleTest& nouvelle = *cles.back();
        publierRacine({.version = v, .racine = {&nouvelle}, .seuil = 1, .manifeste = {&k2}},
                      {cles[cles.size() - 2].get(), &nouvelle});
    }
    servirManifeste(manifesteJson(3), k2);
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(client.racineDeConfiance().Version, 101);
    EXPECT_EQ(serveur.nombreRequetes("/racines/102.json"), 0u);

    maj::Client suivant = neuf();
    ASSERT_TRUE(suivant.Manifeste(ctx));
    EXPECT_EQ(suivant.racineDeConfiance().Version, 102);
}

}  // namespace
