#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include "maj/client.hpp"
#include "maj/limite_debit.hpp"
#include "maj/manifeste.hpp"
#include "support/depot_test.hpp"
#include "support/http_inactivite.hpp"
#include "support/signature_test.hpp"

using namespace kavri;
using namespace kavri::test;
using namespace std::chrono_literals;

namespace {

// What goes wrong on the base URL's server while the mirror stays healthy.
enum class Panne { connexionRefusee, statut, absent, altere, bloque, goutteAGoutte };

struct CasPanne {
    const char* nom;
    Panne panne;
    int statut = 0;  // of `Panne::statut`
};
void PrintTo(const CasPanne& cas, std::ostream* os) { *os << cas.nom; }

// Cancels `ctx` unless the test ends within `delai`: a pause between download
// attempts (an hour here) then fails the test instead of holding it.
class Garde {
public:
    Garde(const Contexte& ctx, std::chrono::milliseconds delai)
        : fil_([this, ctx, delai] {
              std::unique_lock v(mu_);
              if (!cv_.wait_for(v, delai, [this] { return fini_; })) ctx.annuler();
          }) {}
    ~Garde() {
        {
            std::lock_guard v(mu_);
            fini_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool fini_ = false;
    std::jthread fil_;
};

// The base URL's server (`serveur`) and a mirror that both hold the tree.
class Miroirs : public DepotTest {
protected:
    void SetUp() override {
        DepotTest::SetUp();
        client.Miroirs = {miroir.url("/")};
        // A stalled body fails its read quickly, a trickle soon after.
        client.HTTP = std::make_shared<ClientHttpInactivite>(300ms);
        client.Debit = {512, 300ms};
        client.UnitePauseTentatives = std::chrono::hours(1);
    }
    void TearDown() override {
        miroir.arreter();
        DepotTest::TearDown();
    }

    // The game files, raw and gzipped, served by the mirror as they are and
    // by the base server with `panne`.
    std::vector<maj::Fichier> publierAvecPanne(const CasPanne& panne) {
        std::vector<maj::Fichier> fichiers;
        for (int i = 0; i < 4; ++i) {
            const std::string c = "jeu/f" + std::to_string(i) + ".bin";
            const std::string contenu = contenuTest(60000 + 1000 * static_cast<std::size_t>(i), i + 1);
            const int membres = i % 2;
            maj::Fichier f = entree(c, contenu, membres);
            const std::string corps = membres > 0 ? corpsGzip(contenu, membres) : contenu;
            fichiers.push_back(f);
            contenus.push_back(contenu);
            miroir.route(routeObjet(f), ReponseTest{.corps = corps});
            switch (panne.panne) {
                case Panne::connexionRefusee: break;
                case Panne::statut: serveur.route(routeObjet(f), ReponseTest{.statut = panne.statut, .corps = "non"}); break;
                case Panne::absent: break;  // the test server answers 404
                case Panne::altere: {
                    std::string altere = corps;
                    altere[altere.size() / 2] ^= 0x20;
                    serveur.route(routeObjet(f), ReponseTest{.corps = altere});
                    break;
                }
                case Panne::bloque:
                    serveur.route(routeObjet(f), ReponseTest{.corps = corps, .bloquerApres = corps.size() / 2});
                    break;
                case Panne::goutteAGoutte:
                    // Never still long enough for the inactivity limit.
                    serveur.route(routeObjet(f), ReponseTest{.corps = corps, .tailleMorceau = 1, .pauseMorceaux = 50ms});
                    break;
            }
        }
        if (panne.panne == Panne::connexionRefusee) {
            ServeurTest ferme;
            client.URL = ferme.url("/");
            ferme.arreter();
        }
        return fichiers;
    }

    ServeurTest miroir;
    std::vector<std::string> contenus;
};

const CasPanne pannes[] = {
    {"connexion_refusee", Panne::connexionRefusee},
    {"indisponible_503", Panne::statut, 503},
    {"absent_404", Panne::absent},
    // An object store that only grants reading answers 403 for a missing key.
    {"interdit_403", Panne::statut, 403},
    {"disparu_410", Panne::statut, 410},
    {"plage_hors_limites_416", Panne::statut, 416},
    {"trop_de_requetes_429", Panne::statut, 429},
    {"objet_altere", Panne::altere},
    {"corps_bloque", Panne::bloque},
    {"goutte_a_goutte", Panne::goutteAGoutte},
};

class PanneDUnServeur : public Miroirs, public ::testing::WithParamInterface<std::tuple<CasPanne, std::int64_t>> {};

}  // namespace

// Whatever fails on the preferred server, the install completes from the
// other one without a pause, every object checked and fetched at most twice.
// With one worker, the preference has moved after the first object: the
// failing server is asked once in all.
TEST_P(PanneDUnServeur, InstallationCompleteDepuisLAutre) {
    const auto [cas, ouvriers] = GetParam();
    client.Paralle = ouvriers;
    const auto fichiers = publierAvecPanne(cas);
    Garde garde(ctx, 60s);
    maj::Etat etat;
    maj::Manifeste m;
    m.Format = 1;
    m.Version = 1;
    Statut s = client.Appliquer(ctx, m, etat, planifier(fichiers));
    ASSERT_TRUE(s) << s.error().texte();
    std::size_t demandesBase = 0;
    for (std::size_t i = 0; i < fichiers.size(); ++i) {
        EXPECT_EQ(contenuDe(chemin(fichiers[i].C)), contenus[i]) << fichiers[i].C;
        EXPECT_EQ(etat.Fichiers.at(fichiers[i].C).H, fichiers[i].H);
        const std::size_t n = requetesObjet(fichiers[i]) + miroir.nombreRequetes(routeObjet(fichiers[i]));
        EXPECT_GE(n, 1u) << fichiers[i].C;
        EXPECT_LE(n, 2u) << fichiers[i].C;
        demandesBase += requetesObjet(fichiers[i]);
    }
    if (ouvriers == 1) {
        EXPECT_LE(demandesBase, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Pannes, PanneDUnServeur,
                         ::testing::Combine(::testing::ValuesIn(pannes), ::testing::Values(std::int64_t{1}, std::int64_t{8})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).nom) + "_" +
                                    std::to_string(std::get<1>(info.param)) + "_ouvriers";
                         });

namespace {

// What the base URL's server does with the manifest while a mirror known
// from the installed version serves a good one.
struct CasManifeste {
    const char* nom;
    int statut;             // 0: nothing listens there
    bool signatureValide;  // of the manifest the base serves with 200
};

class ManifesteDesMiroirs : public Miroirs {
protected:
    void SetUp() override {
        Miroirs::SetUp();
        client.Miroirs.clear();
        client.Cle = clePubliqueTest();
        client.PauseReessai = 1ms;
        connu.Miroirs = {"ftp://ailleurs/", miroir.url("/")};
        client.EtatConnu = [this]() -> const maj::Etat& { return connu; };
    }
    // Serves on `s` a signed manifest of `version` that lists `miroirs`.
    static void servirManifeste(ServeurTest& s, std::int64_t version, const std::vector<std::string>& miroirs,
                                bool signatureValide = true) {
        maj::Manifeste m;
        m.Format = 1;
        m.Version = version;
        m.Lancer.Exe = "jeu.exe";
        m.Miroirs = miroirs;
        const std::string json = maj::ecrireManifeste(m);
        s.route("/manifest.json", ReponseTest{.corps = json});
        s.route("/manifest.json.sig", ReponseTest{.corps = signatureBase64Test(signatureValide ? json : json + " ")});
    }
    maj::Etat connu;  // the installed version's, known before the manifest
};

}  // namespace

// The manifest comes from the base URL first; when that fails, from the
// mirrors known before, and the objects then come first from the mirror
// that gave it. Only the manifest and its signature ask caches for a fresh
// copy: objects never change under their name.
TEST_F(ManifesteDesMiroirs, BaseDefaillanteMiroirConnu) {
    const CasManifeste cas[] = {
        {"connexion refusée", 0, true}, {"503", 503, true}, {"404", 404, true}, {"signature fausse", 200, false}};
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ServeurTest base;
        client.URL = base.url("/");
        if (c.statut == 200) servirManifeste(base, 9, {}, c.signatureValide);
        else if (c.statut != 0) base.route("/manifest.json", ReponseTest{.statut = c.statut, .corps = "non"});
        if (c.statut == 0) base.arreter();
        servirManifeste(miroir, 8, {miroir.url("/"), "http://127.0.0.1:9/autre"});

        auto m = client.Manifeste(ctx);
        ASSERT_TRUE(m) << m.error().texte();
        EXPECT_EQ(m->Version, 8);
        EXPECT_EQ(client.Miroirs, (std::vector<std::string>{miroir.url("/"), "http://127.0.0.1:9/autre/"}));
        for (const char* nom : {"/manifest.json", "/manifest.json.sig"})
            EXPECT_EQ(miroir.derniere(nom)->entete("Cache-Control"), "no-cache") << nom;

        const maj::Fichier f = entree("a.bin", "contenu");
        miroir.route(routeObjet(f), ReponseTest{.corps = "contenu"});
        auto objet = client.get(ctx, f.CheminObjet(), 0);
        ASSERT_TRUE(objet) << objet.error().texte();
        EXPECT_EQ(base.nombreRequetes(routeObjet(f)), 0u);
        EXPECT_FALSE(miroir.derniere(routeObjet(f))->aEntete("Cache-Control"));
    }
}

// A base URL that gives the manifest is the only server asked; a manifest
// that every server fails gives the base URL's error.
TEST_F(ManifesteDesMiroirs, BaseSaineOuToutEnPanne) {
    servirManifeste(serveur, 5, {});
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(miroir.nombreRequetes("/manifest.json"), 0u);
    EXPECT_EQ(serveur.derniere("/manifest.json")->entete("Cache-Control"), "no-cache");

    serveur.route("/manifest.json", ReponseTest{.statut = 503, .corps = "non"});
    miroir.route("/manifest.json", ReponseTest{.statut = 500, .corps = "non"});
    auto echec = client.Manifeste(ctx);
    ASSERT_FALSE(echec);
    EXPECT_EQ(echec.error().texte(), "serveur de mises à jour injoignable : manifest.json : réponse HTTP 503");
    EXPECT_EQ(miroir.nombreRequetes("/manifest.json"), 1u);
}

// Usable mirror addresses: as the settings file's base URL, with the base
// URL itself and repeats left out.
TEST(AdressesDesMiroirs, Utilisables) {
    EXPECT_EQ(maj::miroirsUtilisables({"https://a", "ftp://b/", "", "http://c/", "https://a/", "http://base/"}, "http://base/"),
              (std::vector<std::string>{"https://a/", "http://c/"}));
}

namespace {

// A server that accepts connections and never sends headers.
class TrouNoir {
public:
    explicit TrouNoir(const std::vector<std::string>& chemins) {
        for (const auto& c : chemins) serveur.route(c, ReponseTest{.corps = "x", .delaiAvantEntetes = 10min});
    }
    ServeurTest serveur;
};

}  // namespace

// Many mirrors before the good one never answer: the workers do not each
// wait for every one of them in turn. Once the base is found dead, one probe
// asks the others at once, and every worker goes to the one that answers.
// The full limit is an hour: only the short one, while other servers
// remain, lets the test end.
TEST_F(Miroirs, TrousNoirsSondesEnParallele) {
    client.Paralle = 8;
    client.DelaiReponse = 1h;
    client.DelaiReponseCourt = 300ms;
    std::vector<maj::Fichier> fichiers;
    std::vector<std::string> chemins{"/manifest.json.sig"};
    for (int i = 0; i < 8; ++i) {
        const std::string contenu = contenuTest(2000, static_cast<unsigned>(i + 1));
        fichiers.push_back(entree("f" + std::to_string(i), contenu));
        contenus.push_back(contenu);
        miroir.route(routeObjet(fichiers.back()), ReponseTest{.corps = contenu});
        chemins.push_back(routeObjet(fichiers.back()));
    }
    TrouNoir base(chemins);
    std::vector<std::unique_ptr<TrouNoir>> trous;
    client.URL = base.serveur.url("/");
    client.Miroirs.clear();
    for (int i = 0; i < 12; ++i) {
        trous.push_back(std::make_unique<TrouNoir>(chemins));
        client.Miroirs.push_back(trous.back()->serveur.url("/"));
    }
    client.Miroirs.push_back(miroir.url("/"));

    Garde garde(ctx, 60s);
    maj::Etat etat;
    maj::Manifeste m;
    m.Format = 1;
    m.Version = 1;
    Statut s = client.Appliquer(ctx, m, etat, planifier(fichiers));
    ASSERT_TRUE(s) << s.error().texte();
    for (std::size_t i = 0; i < fichiers.size(); ++i) EXPECT_EQ(contenuDe(chemin(fichiers[i].C)), contenus[i]);
    // Each silent mirror was asked once, by the probe; no worker waited on it.
    for (const auto& t : trous) {
        EXPECT_EQ(t->serveur.requetes().size(), 1u) << t->serveur.url("/");
        for (const auto& f : fichiers) EXPECT_EQ(t->serveur.nombreRequetes(routeObjet(f)), 0u);
    }
    // The next run asks the mirror that served first among the known ones.
    EXPECT_EQ(etat.Serveur, miroir.url("/"));
    for (auto& t : trous) t->serveur.arreter();
    base.serveur.arreter();
}

namespace {

// Signed manifests served by several mirrors while the base URL is down.
class MiroirsEnRetard : public ManifesteDesMiroirs {
protected:
    void SetUp() override {
        ManifesteDesMiroirs::SetUp();
        ServeurTest ferme;
        client.URL = ferme.url("/");
        ferme.arreter();
    }
    ServeurTest autre;
};

}  // namespace

// A mirror that lags behind the installed version gives way to the next
// one; when none has a newer one, or the same, the search says so.
TEST_F(MiroirsEnRetard, ManifestePlusAncienPasseAuSuivant) {
    connu.Version = 2;
    connu.Miroirs = {miroir.url("/"), autre.url("/")};
    servirManifeste(miroir, 1, {});
    servirManifeste(autre, 3, {});
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(m->Version, 3);

    servirManifeste(autre, 1, {});
    auto perime = client.Manifeste(ctx);
    ASSERT_FALSE(perime);
    EXPECT_TRUE(perime.error().est(maj::ErrManifestePerime())) << perime.error().texte();
    EXPECT_EQ(autre.nombreRequetes("/manifest.json"), 2u);

    // The same version as installed is taken.
    servirManifeste(miroir, 2, {});
    auto meme = client.Manifeste(ctx);
    ASSERT_TRUE(meme) << meme.error().texte();
    EXPECT_EQ(meme->Version, 2);
}

// The mirror that the last run preferred is asked for the manifest before
// the others that the installed version lists.
TEST_F(MiroirsEnRetard, MiroirPrefereDuDernierPassageDAbord) {
    connu.Miroirs = {miroir.url("/"), autre.url("/")};
    connu.Serveur = autre.url("/");
    servirManifeste(miroir, 4, {miroir.url("/"), autre.url("/")});
    servirManifeste(autre, 4, {miroir.url("/"), autre.url("/")});
    // The preferred mirror is the slower to answer the probe that the dead
    // base starts: the probe does not give its place to the other one.
    maj::Manifeste m4;
    m4.Format = 1;
    m4.Version = 4;
    m4.Lancer.Exe = "jeu.exe";
    m4.Miroirs = {miroir.url("/"), autre.url("/")};
    autre.route("/manifest.json.sig", ReponseTest{.corps = signatureBase64Test(maj::ecrireManifeste(m4)),
                                                  .delaiAvantEntetes = 300ms});
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(autre.nombreRequetes("/manifest.json"), 1u);
    EXPECT_EQ(miroir.nombreRequetes("/manifest.json"), 0u);
}

// The minimum rate is measured on the waits of the network alone: a
// download rate limit below it holds the body back without failing it.
TEST_F(Miroirs, DebitLimiteSousLeMinimumSansEchec) {
    client.Miroirs.clear();
    client.Limite = std::make_shared<maj::LimiteDebit>(1000);
    client.Debit = {4000, 100ms};
    const std::string contenu = contenuTest(1500);
    const maj::Fichier f = publier("lent.bin", contenu);
    Garde garde(ctx, 60s);
    maj::Etat etat;
    maj::Manifeste m;
    m.Format = 1;
    m.Version = 1;
    Statut s = client.Appliquer(ctx, m, etat, planifier({f}));
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(requetesObjet(f), 1u);
    EXPECT_EQ(client.octetsRecus(), 1500);
}
