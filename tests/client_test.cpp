/*
 * Runs the update client against an in-memory HTTP client with scripted answers: what it sends,
 * how far it reads, and how it fetches, checks and refetches the signed manifest. Clients made by
 * the `ClientTest` fixture share one scripted transport and one list of reported steps, so the
 * counts in a test are running totals over its clients. Two tests call the signature, key and
 * version checks directly, without any transport. The last group works on a real game folder and a
 * test server, and follows files that belong to the launcher through verification, update and
 * package installation.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/cle.hpp"
#include "maj/client.hpp"
#include "publier/zip_ecriture.hpp"
#include "support/depot_test.hpp"
#include "support/http_scripte.hpp"
#include "support/signature_test.hpp"
#include "support/evenement.hpp"

using namespace kavri;
using namespace kavri::maj;
using kavri::test::ClientHttpScripte;
using kavri::test::ReponseScriptee;

namespace {

// The trailing slash matters: names such as "manifest.json" are appended as they are, here and in
// the URLs expected below. The scripted client answers for these addresses, so nothing has to
// listen there.
const std::string base = "http://127.0.0.1:9/maj/";
// Has the length of a SHA-256 in hexadecimal, which is enough for a manifest that is read but
// whose file is not downloaded.
const std::string h1(64, 'a');

// Manifests 6 and 7 differ in a single digit, yet the signature of one does not fit the other; the
// retry tests rely on that.
std::string manifesteJson(std::int64_t version = 7) {
    return R"({"format":1,"version":)" + std::to_string(version) +
           R"(,"lancer":{"exe":"Jeu.exe"},"fichiers":[{"c":"Jeu.exe","h":")" + h1 + R"(","t":3}]})";
}

// Gives an empty text on success, so comparing it with an expected message also fails when the
// call wrongly succeeds.
template <class T>
std::string texteErreur(const Resultat<T>& r) {
    return r ? std::string() : r.error().texte();
}

ReponseScriptee ok(std::string corps) {
    ReponseScriptee r;
    r.corps = std::move(corps);
    return r;
}
// Has a body like a real error page, so the status alone tells it from a good answer.
ReponseScriptee statut(int s) {
    ReponseScriptee r;
    r.statut = s;
    r.corps = "page d'erreur";
    return r;
}

// A client retries a refused signature once in its life, so a test that needs a fresh retry takes
// another client from `neuf()`. The clients keep a callback that points into the fixture and must
// not outlive it.
class ClientTest : public ::testing::Test {
protected:
    // A client that has not retried yet, as the controller makes for each run.
    Client neuf() {
        Client c;
        c.URL = base;
        c.Cle = test::clePubliqueTest();
        c.HTTP = http;
        // Keeps the retry tests short; the default pause is three seconds.
        c.PauseReessai = std::chrono::milliseconds(20);
        // Looking for the manifest reports a step text alone: every report is checked to have zero
        // counts and no file name. The list is locked because the callback belongs to the client,
        // while the test reads it through `nombreEtapes()`.
        c.Signal = [this](const Progression& p) {
            std::lock_guard v(mu);
            etapes.push_back(p.Etape);
            EXPECT_EQ(p.Fait, 0);
            EXPECT_EQ(p.Total, 0);
            EXPECT_EQ(p.Fichier, "");
        };
        return c;
    }

    // Scripted without a query, these answers also serve the retry, which asks for the same names
    // with "?v=" and a value behind them.
    void servir(const std::string& manifeste, const std::string& signature) {
        http->scripter(base + "manifest.json", ok(manifeste));
        http->scripter(base + "manifest.json.sig", ok(signature));
    }
    // Requests of `nom`, whatever their query.
    int requetesDe(const std::string& nom) const {
        int n = 0;
        // Without a query `find` gives npos and `substr` keeps the whole URL. The comparison is
        // exact and adds 0 or 1, so "manifest.json" does not count the requests for
        // "manifest.json.sig".
        for (const auto& r : http->requetes()) n += r.url.substr(0, r.url.find('?')) == base + nom;
        return n;
    }
    std::size_t nombreEtapes() {
        std::lock_guard v(mu);
        return etapes.size();
    }

    // Must stay declared before `client`: members are initialised in order of declaration, and
    // `neuf()` copies this pointer into the client.
    std::shared_ptr<ClientHttpScripte> http = std::make_shared<ClientHttpScripte>();
    Client client = neuf();
    Contexte ctx;
    std::mutex mu;
    std::vector<std::string> etapes;
};

}  // namespace

TEST_F(ClientTest, GetEntetesEtStatuts) {
    http->scripter(base + "a", ok("x"));
    // The last argument is the offset to start from. Zero sends no Range header, while 1234 below
    // sends "bytes=1234-" and takes a 206 as success.
    auto r = client.get(ctx, "a", 0);
    ASSERT_TRUE(r) << texteErreur(r);
    EXPECT_EQ((*r)->statut(), 200);
    ReponseScriptee partiel = ok("y");
    partiel.statut = 206;
    http->scripter(base + "b", partiel);
    auto p = client.get(ctx, "b", 1234);
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)->statut(), 206);

    auto requetes = http->requetes();
    ASSERT_EQ(requetes.size(), 2u);
    using Entetes = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(requetes[0].url, base + "a");
    // A cache on the way may answer for what never changes under its name.
    EXPECT_EQ(requetes[0].entetes, (Entetes{{"User-Agent", "KavriLauncher/1"}}));
    EXPECT_EQ(requetes[1].entetes, (Entetes{{"User-Agent", "KavriLauncher/1"}, {"Range", "bytes=1234-"}}));

    // A 204 is refused too, although it is in the 2xx range. The message gives the name asked for,
    // not the full URL.
    for (int s : {204, 301, 404, 416, 500}) {
        http->scripter(base + "c", statut(s));
        EXPECT_EQ(texteErreur(client.get(ctx, "c", 0)), fmt("c : réponse HTTP %d", s));
    }
    // A transport error comes back as it is.
    const Erreur transport("connexion refusée");
    ReponseScriptee e;
    e.erreur = transport;
    http->scripter(base + "d", e);
    auto d = client.get(ctx, "d", 0);
    ASSERT_FALSE(d);
    EXPECT_TRUE(d.error().est(transport));
}

// The limit is inclusive: 100 bytes pass under a limit of 100, and 101 are refused.
TEST_F(ClientTest, LireToutBorne) {
    http->scripter(base + "juste", ok(std::string(100, 'x')));
    auto juste = client.lireTout(ctx, "juste", 100);
    ASSERT_TRUE(juste) << texteErreur(juste);
    EXPECT_EQ(juste->size(), 100u);
    http->scripter(base + "trop", ok(std::string(101, 'x')));
    // The first "trop" is the name of the file, the rest is the message.
    EXPECT_EQ(texteErreur(client.lireTout(ctx, "trop", 100)), "trop trop gros");

    // An endless body, announced short: reading stops one byte past the limit.
    ReponseScriptee sansFin = ok(std::string(1000, 'z'));
    sansFin.sansFin = true;
    // The announced length of 10 must not be believed: only counting the bytes really read stops
    // this body.
    sansFin.entetes = {{"Content-Length", "10"}};
    http->scripter(base + "infini", sansFin);
    // The counter runs over the whole life of the transport, so the difference is taken. With a
    // limit of 300000 it must be 300001, the extra byte being what proves the body too long.
    std::int64_t avant = http->octetsLus();
    EXPECT_EQ(texteErreur(client.lireTout(ctx, "infini", 300000)), "infini trop gros");
    EXPECT_EQ(http->octetsLus() - avant, 300001);

    // An empty body is a valid answer, not an error.
    http->scripter(base + "vide", ok(""));
    auto vide = client.lireTout(ctx, "vide", 10);
    ASSERT_TRUE(vide);
    EXPECT_TRUE(vide->empty());
}

TEST_F(ClientTest, ManifesteSigne) {
    const std::string json = manifesteJson();
    // The line end after the Base64 text must not spoil the signature.
    servir(json, test::signatureBase64Test(json) + "\r\n");
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Version, 7);
    // One step means one attempt; a retry would have reported a second.
    EXPECT_EQ(etapes, std::vector<std::string>{"Recherche des mises à jour…"});
}

TEST_F(ClientTest, EchecsDuManifeste) {
    const std::string json = manifesteJson();
    const std::string sig = test::signatureBase64Test(json);
    struct Cas {
        const char* nom;
        ReponseScriptee manifeste, signature;
        std::string message;
    };
    // Taken from the error itself so that the loop can tell the refusals apart by text; the
    // wording is pinned once, after the loop.
    const std::string invalide = ErrSignatureInvalide().texte();
    // A manifest that cannot be fetched, a signature that cannot be fetched and a signature that
    // does not fit give three different messages. The last two rows add one space after or before
    // the same JSON: the signature covers the exact bytes, not the meaning, so both are refused.
    const std::vector<Cas> cas = {
        {"manifeste absent", statut(404), ok(sig),
         "serveur de mises à jour injoignable : manifest.json : réponse HTTP 404"},
        {"signature absente", ok(json), statut(404), "signature introuvable : manifest.json.sig : réponse HTTP 404"},
        {"signature trop grosse", ok(json), ok(std::string(4097, 'A')),
         "signature introuvable : manifest.json.sig trop gros"},
        {"signature pas en Base64", ok(json), ok("pas du base64!"), invalide},
        {"signature de 63 octets", ok(json), ok(encoderBase64(std::string(63, '\1'))), invalide},
        {"octets changés", ok(json + " "), ok(sig), invalide},
        {"blancs changés", ok(" " + json), ok(sig), invalide},
    };
    for (const auto& c : cas) {
        // A new client for each row, so that every refusal goes through the retry as in a first
        // run. Both attempts get the same bad answers.
        Client premier = neuf();
        http->scripter(base + "manifest.json", c.manifeste);
        http->scripter(base + "manifest.json.sig", c.signature);
        auto m = premier.Manifeste(ctx);
        EXPECT_EQ(texteErreur(m), c.message) << c.nom;
        if (c.message == invalide) {
            EXPECT_TRUE(m.error().est(ErrSignatureInvalide())) << c.nom;
        }
    }
    EXPECT_EQ(invalide, "signature du manifeste invalide : mise à jour refusée par sécurité");
}

TEST_F(ClientTest, ManifesteDeLaTailleMaximale) {
    std::string json = manifesteJson();
    // 67108864 is 64 * 1024 * 1024, the largest size accepted. The padding is part of what gets
    // signed, so the signature is made after it.
    json.resize(67108864, ' ');  // white space after the object
    servir(json, test::signatureBase64Test(json));
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Version, 7);

    // One byte over the limit, and signed correctly, so that size is the only ground for refusal.
    json += ' ';
    Client autre = neuf();
    servir(json, test::signatureBase64Test(json));
    // The server answered: what it gave is refused, it is not said unreachable.
    auto trop = autre.Manifeste(ctx);
    EXPECT_EQ(texteErreur(trop), "manifest.json trop gros");
    EXPECT_TRUE(!trop && trop.error().est(ErrReponseTropGrosse()));
}

TEST_F(ClientTest, ReessaiUniqueApresSignatureRefusee) {
    const std::string ancien = manifesteJson(6), nouveau = manifesteJson(7);
    // The manifest changed between the two reads: the second fetch agrees.
    http->scripter(base + "manifest.json", std::vector{ok(ancien), ok(nouveau)});
    http->scripter(base + "manifest.json.sig", ok(test::signatureBase64Test(nouveau)));
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << texteErreur(m);
    EXPECT_EQ(m->Version, 7);
    // Each attempt reports the step again, so a retry shows as a second entry.
    EXPECT_EQ(nombreEtapes(), 2u);
    EXPECT_EQ(requetesDe("manifest.json"), 2);

    // Fails on both attempts: the refusal itself.
    Client deux = neuf();
    // The signature of version 7 is still being served, so version 6 alone fails on both attempts.
    http->scripter(base + "manifest.json", ok(ancien));
    auto r = deux.Manifeste(ctx);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(ErrSignatureInvalide()));
    EXPECT_EQ(requetesDe("manifest.json"), 4);
    // The same client never retries again.
    auto encore = deux.Manifeste(ctx);
    ASSERT_FALSE(encore);
    EXPECT_TRUE(encore.error().est(ErrSignatureInvalide()));
    // The total goes from 4 to 5: the retry was spent in the previous call, so this one fetches
    // once.
    EXPECT_EQ(requetesDe("manifest.json"), 5);
    // Two attempts by the first client, two by the second, then its single last one: 2 + 2 + 1.
    EXPECT_EQ(nombreEtapes(), 5u);
    for (const auto& e : etapes) EXPECT_EQ(e, "Recherche des mises à jour…");

    // Errors other than the signature are not retried.
    Client trois = neuf();
    const std::string illisible = R"({"version":1.5})";
    // Signed correctly, so the refusal comes from decoding; the request total then grows by one
    // only.
    servir(illisible, test::signatureBase64Test(illisible));
    EXPECT_EQ(texteErreur(trois.Manifeste(ctx)), "manifeste illisible : nombre entier invalide pour \"version\" : 1.5");
    EXPECT_EQ(requetesDe("manifest.json"), 6);
}

namespace {

// A cache on the way that ignores "no-cache": what it holds under a URL (its
// query included) it serves for ever; any other URL goes to the origin.
class CacheObstine : public plateforme::ClientHttp {
public:
    explicit CacheObstine(std::shared_ptr<ClientHttpScripte> origine) : origine_(std::move(origine)) {}
    // Fills the list without the lock, so it has to be called before the client starts its
    // requests.
    void tenir(const std::string& url, const std::string& corps) {
        tenu_.scripter(url, ok(corps));
        tenues_.push_back(url);
    }
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                           const plateforme::RequeteHttp& requete) override {
        std::lock_guard v(mu_);
        // Noted before the choice below, so the list holds cached and forwarded requests alike, in
        // the order they were made.
        vues_.push_back(requete.url);
        if (std::ranges::find(tenues_, requete.url) != tenues_.end()) return tenu_.get(ctx, requete);
        return origine_->get(ctx, requete);
    }
    std::vector<std::string> vues() {
        std::lock_guard v(mu_);
        return vues_;
    }

private:
    std::shared_ptr<ClientHttpScripte> origine_;
    ClientHttpScripte tenu_;
    std::vector<std::string> tenues_, vues_;
    std::mutex mu_;
};

}  // namespace

// A cache holds a new manifest beside the old signature: the one new fetch
// asks for both under one query of its own, which the cache has not seen.
TEST_F(ClientTest, ReessaiAuDelaDuCache) {
    const std::string ancien = manifesteJson(6), nouveau = manifesteJson(7);
    servir(nouveau, test::signatureBase64Test(nouveau));
    std::vector<std::string> queries;
    for (int joueur = 0; joueur < 2; ++joueur) {
        // Each player has a cache of his own in front of the same origin, where manifest and
        // signature agree.
        auto cache = std::make_shared<CacheObstine>(http);
        cache->tenir(base + "manifest.json", nouveau);
        cache->tenir(base + "manifest.json.sig", test::signatureBase64Test(ancien));
        Client c = neuf();
        c.HTTP = cache;
        auto m = c.Manifeste(ctx);
        ASSERT_TRUE(m) << texteErreur(m);
        EXPECT_EQ(m->Version, 7);
        // The manifest pair's requests; each attempt also asks for the next root.
        auto vues = cache->vues();
        std::erase_if(vues, [](const std::string& url) { return url.starts_with(base + "racines/"); });
        // The first two requests are the plain pair answered by the cache, which does not match;
        // the last two are the retry that reaches the origin.
        ASSERT_EQ(vues.size(), 4u);
        EXPECT_EQ(vues[2].substr(0, vues[2].find('?')), base + "manifest.json");
        const std::string query = vues[2].substr(vues[2].find('?'));
        EXPECT_TRUE(query.starts_with("?v=")) << query;
        EXPECT_EQ(vues[3], base + "manifest.json.sig" + query);
        queries.push_back(query);
    }
    // A query that was the same for everyone would itself end up in a shared cache, so two runs
    // must not use the same one.
    EXPECT_NE(queries[0], queries[1]);
}

TEST_F(ClientTest, PauseParDefautEtAnnulation) {
    EXPECT_EQ(Client{}.PauseReessai, std::chrono::seconds(3));
    const std::string json = manifesteJson();
    servir(json, test::signatureBase64Test(json + "x"));
    // Far longer than the 10 seconds allowed below, so the test passes only if cancelling cuts the
    // pause short.
    client.PauseReessai = std::chrono::seconds(30);
    // Cancelled once the first attempt has fetched the signature it refuses.
    std::thread annuleur([this] {
        EXPECT_TRUE(test::attendreQue([this] { return requetesDe("manifest.json.sig") > 0; }));
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    auto m = client.Manifeste(ctx);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable ends the whole program.
    annuleur.join();
    ASSERT_FALSE(m);
    EXPECT_TRUE(m.error().est(ErrAnnule()));
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(10));
    // The cancelled client must not go on to its second attempt.
    EXPECT_EQ(requetesDe("manifest.json"), 1);
}

TEST(Client, LireEtCles) {
    const std::string json = manifesteJson();
    const std::string sig = test::signatureBase64Test(json);
    const std::string cle = test::clePubliqueTest();
    ASSERT_TRUE(Lire(json, " \t" + sig + "\n", cle));
    // A key text of 62 digits, or with a non-hexadecimal digit, gives no key:
    // every manifest is then refused.
    const std::string prefixe = "KAVRI-CLE-PUBLIQUE-v1:";
    const std::string hex = hexMinuscule(cle);
    for (const std::string& texte : {prefixe + hex.substr(0, 62), prefixe + hex.substr(0, 63) + "x",
                                     prefixe + std::string(64, '0')}) {
        std::string k = decoderCle(texte);
        EXPECT_TRUE(k.empty()) << texte;
        auto r = Lire(json, sig, k);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().est(ErrSignatureInvalide()));
    }
    // The full 64 digits give back the same 32 bytes, so the refusals above come from the damaged
    // texts.
    EXPECT_EQ(decoderCle(prefixe + hex), cle);
    // Another 32-byte key.
    std::string autre = cle;
    // Flips one bit: the key keeps its valid length, and only the signature check can refuse it.
    autre[0] ^= 1;
    EXPECT_TRUE(Lire(json, sig, autre).error().est(ErrSignatureInvalide()));

    // After the signature, decoding errors are wrapped and rule violations come as they are.
    const std::string format2 = R"({"format":2,"version":1})";
    EXPECT_EQ(texteErreur(Lire(format2, test::signatureBase64Test(format2), cle)),
              "format de manifeste 2 non pris en charge : mettez le launcher à jour");
    const std::string version0 = R"({"format":1,"version":0})";
    EXPECT_EQ(texteErreur(Lire(version0, test::signatureBase64Test(version0), cle)), "version du manifeste invalide");
    const std::string type = R"({"format":1,"version":1,"fichiers":[{"t":"1"}]})";
    EXPECT_EQ(texteErreur(Lire(type, test::signatureBase64Test(type), cle)),
              "manifeste illisible : valeur de type inattendu pour \"t\"");
}

// Only a lower version is refused: 11 after 12 fails, 12 after 12 passes, and so does 12 on a
// default state.
TEST(Client, ControlerVersion) {
    Etat installe;
    installe.Version = 12;
    Manifeste m;
    m.Version = 11;
    EXPECT_EQ(ControlerVersion(m, installe).error().texte(),
              "le serveur propose la version 11, plus ancienne que la version installée 12 : mise à jour refusée");
    m.Version = 12;
    EXPECT_TRUE(ControlerVersion(m, installe));
    EXPECT_TRUE(ControlerVersion(m, Etat{}));
}

// The launcher's own files, listed by a manifest: never fetched, placed or
// deleted, so each player keeps his own and a run that ends "up to date"
// has nothing left to do.
class FichiersDuLauncher : public test::DepotTest {
protected:
    // Differs from the address in the published copy, so an overwrite would show in the content.
    static constexpr const char* ini = "url=http://127.0.0.1:1/du-joueur/\r\n";

    void SetUp() override {
        DepotTest::SetUp();
        ecrire("kavri-launcher.ini", ini);
        ecrire("Langue.txt", "en\r\n");
        ecrire("kavri-launcher.log", "journal\r\n");
        m.Format = 1;
        m.Version = 3;
        m.Lancer.Exe = "Jeu.exe";
        // Only Jeu.exe belongs to the game. "LANGUE.TXT" and "Kavri-Temp" are written in another
        // case than the launcher's names, so the names must be matched without regard to case. The
        // log is left out on purpose for the deletion test.
        m.Fichiers = {publier("Jeu.exe", "jeu"), publier("kavri-launcher.ini", "url=http://127.0.0.1:2/publie/\r\n"),
                      publier("kavri-etat.json.tmp", "{}"), publier("LANGUE.TXT", "ru\r\n"),
                      publier("Kavri-Temp/x.ok", "temp")};
    }
    void verifierIntacts() {
        EXPECT_EQ(test::contenuDe(chemin("kavri-launcher.ini")), ini);
        EXPECT_EQ(test::contenuDe(chemin("Langue.txt")), "en\r\n");
        EXPECT_EQ(test::contenuDe(chemin("kavri-launcher.log")), "journal\r\n");
        EXPECT_FALSE(plateforme::existe(chemin("kavri-temp/x.ok")));
        for (const auto& f : m.Fichiers)
            if (f.C != "Jeu.exe") {
                // Comparing contents would miss a file that was downloaded and then dropped; the
                // request count shows that it was not even fetched.
                EXPECT_EQ(requetesObjet(f), 0u) << f.C;
            }
    }

    Manifeste m;
};

TEST_F(FichiersDuLauncher, NiTelechargesNiRemplacesNiSupprimes) {
    // A state of an older launcher that recorded the log as a game file:
    // the manifest no longer lists it, and it stays.
    Etat etat;
    // Hash and size (7 letters and 2 line-end bytes make 9) match the file on disk, so it does not
    // look changed by the player: its name is what must protect it.
    etat.Fichiers["kavri-launcher.log"] = {"kavri-launcher.log", sha256Hex("journal\r\n"), 9, 1};
    auto plan = client.Verifier(ctx, m, etat, true);
    ASSERT_TRUE(plan) << plan.error().texte();
    ASSERT_EQ(plan->ATelecharger.size(), 1u);
    EXPECT_EQ(plan->ATelecharger[0].C, "Jeu.exe");
    EXPECT_EQ(plan->ASupprimer, std::vector<std::string>{});
    ASSERT_TRUE(client.Appliquer(ctx, m, etat, *plan));
    EXPECT_EQ(test::contenuDe(chemin("Jeu.exe")), "jeu");
    verifierIntacts();

    // Read back from the folder, as a next start would do. The skipped files are still in the
    // manifest but must not count as missing, or each run would find the same work again.
    Etat relu = client.LireEtat();
    EXPECT_EQ(relu.Version, 3);
    auto ensuite = client.Verifier(ctx, m, relu, false);
    ASSERT_TRUE(ensuite) << ensuite.error().texte();
    EXPECT_TRUE(ensuite->ATelecharger.empty());
    EXPECT_TRUE(ensuite->ASupprimer.empty());
}

// The package step skips them too, even when the archive holds them.
TEST_F(FichiersDuLauncher, PasDeballesDuPaquet) {
    std::string zip;
    // The writer hands over its output in pieces and the callback appends them, so the archive is
    // built in memory. An empty `Statut` reports success.
    publier::EcrivainZip ecrivain([&](std::string_view d) {
        zip.append(d);
        return Statut{};
    });
    const std::vector<std::pair<std::string, std::string>> entrees = {
        {"Jeu.exe", "jeu"}, {"kavri-launcher.ini", "url=http://127.0.0.1:2/publie/\r\n"},
        {"kavri-etat.json.tmp", "{}"}, {"LANGUE.TXT", "ru\r\n"}, {"Kavri-Temp/x.ok", "temp"}};
    for (const auto& [nom, contenu] : entrees) {
        // The checksum and both sizes are passed before the data. A stored entry is not
        // compressed, so the two sizes are equal: 3 and 3 for "jeu".
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(contenu.data()), static_cast<uInt>(contenu.size())));
        auto taille = static_cast<std::int64_t>(contenu.size());
        ASSERT_TRUE(ecrivain.debutEntree(nom, publier::MethodeZip::stockee, crc, taille, taille));
        ASSERT_TRUE(ecrivain.ecrire(contenu));
        ASSERT_TRUE(ecrivain.finEntree());
    }
    ASSERT_TRUE(ecrivain.finir());
    // Hash and size are taken after `finir()`, since a ZIP archive ends with its directory and is
    // not complete before.
    m.Paquet = maj::Paquet{"paquet/jeu.zip", 3, sha256Hex(zip), static_cast<std::int64_t>(zip.size())};
    serveur.route("/paquet/jeu.zip", test::ReponseTest{.corps = zip});

    Etat etat;
    ASSERT_TRUE(client.InstallerPaquet(ctx, m, etat));
    EXPECT_EQ(test::contenuDe(chemin("Jeu.exe")), "jeu");
    verifierIntacts();
    // Skipped entries must not be recorded as installed either: of the five in the archive, the
    // state keeps Jeu.exe alone.
    EXPECT_EQ(etat.Fichiers.size(), 1u);
}
