#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

#include "maj/client.hpp"
#include "maj/manifeste.hpp"
#include "support/depot_test.hpp"
#include "support/http_inactivite.hpp"
#include "support/signature_test.hpp"

using namespace kavri;
using namespace kavri::test;
using namespace std::chrono_literals;

namespace {

// What goes wrong on the base URL's server while the mirror stays healthy.
enum class Panne { connexionRefusee, indisponible, absent, altere, bloque };

struct CasPanne {
    const char* nom;
    Panne panne;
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
        // A stalled body fails its read quickly.
        client.HTTP = std::make_shared<ClientHttpInactivite>(300ms);
        client.UnitePauseTentatives = std::chrono::hours(1);
    }
    void TearDown() override {
        miroir.arreter();
        DepotTest::TearDown();
    }

    // The game files, raw and gzipped, served by the mirror as they are and
    // by the base server with `panne`.
    std::vector<maj::Fichier> publierAvecPanne(Panne panne) {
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
            switch (panne) {
                case Panne::connexionRefusee: break;
                case Panne::indisponible: serveur.route(routeObjet(f), ReponseTest{.statut = 503, .corps = "plus tard"}); break;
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
            }
        }
        if (panne == Panne::connexionRefusee) {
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
    {"indisponible_503", Panne::indisponible},
    {"absent_404", Panne::absent},
    {"objet_altere", Panne::altere},
    {"corps_bloque", Panne::bloque},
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
    const auto fichiers = publierAvecPanne(cas.panne);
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
