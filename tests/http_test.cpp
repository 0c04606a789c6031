#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "commun/adresse.hpp"
#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/http.hpp"
#include "plateforme/http_commun.hpp"
#include "support/depot_test.hpp"
#include "support/http_inactivite.hpp"
#include "support/serveur_test.hpp"
#include "support/signature_test.hpp"
#include "support/socket_test.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using namespace kavri::plateforme;
using namespace kavri::test;
using namespace std::chrono_literals;

namespace {

using Horloge = std::chrono::steady_clock;

RequeteHttp requete(const std::string& url, std::vector<std::pair<std::string, std::string>> entetes = {}) {
    RequeteHttp r;
    r.url = url;
    r.entetes = std::move(entetes);
    return r;
}

// Reads the body to its end, or to `limite` bytes.
Resultat<std::string> lireCorps(ReponseHttp& r, size_t limite = SIZE_MAX, size_t bloc = 4096) {
    std::string corps;
    std::vector<char> tampon(bloc);
    while (corps.size() < limite) {
        auto n = r.lire(tampon.data(), std::min(bloc, limite - corps.size()));
        if (!n) return echec(n.error());
        if (*n == 0) break;
        corps.append(tampon.data(), *n);
    }
    return corps;
}

std::string motif(size_t taille) {
    std::string s(taille, '\0');
    for (size_t i = 0; i < taille; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// Cancels `ctx` after `delai` from another thread.
struct AnnulationDifferee {
    AnnulationDifferee(const Contexte& ctx, std::chrono::milliseconds delai)
        : fil([ctx, delai, this] {
              std::this_thread::sleep_for(delai);
              moment = Horloge::now();
              ctx.annuler();
          }) {}
    ~AnnulationDifferee() { fil.join(); }
    Horloge::time_point moment;
    std::thread fil;
};

// `get` of `req` fails on a time limit: not as a cancellation, with an error
// that names the address, after `auMoins` and before `avant`.
void echecApresDelai(ClientHttp& client, const Contexte& ctx, const RequeteHttp& req,
                     std::chrono::milliseconds auMoins, std::chrono::milliseconds avant) {
    auto debut = Horloge::now();
    auto r = client.get(ctx, req);
    auto duree = Horloge::now() - debut;
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().est(ErrAnnule()));
    EXPECT_TRUE(r.error().texte().starts_with("requête " + req.url + " : ")) << r.error().texte();
    EXPECT_GE(duree, auMoins);
    EXPECT_LT(duree, avant);
}

// Sockets closed when the test ends, whichever way.
struct Prises {
    ~Prises() {
        for (Prise p : liste) fermerPrise(p);
    }
    std::vector<Prise> liste;
};

class Http : public ::testing::Test {
protected:
    ServeurTest serveur;
    std::shared_ptr<ClientHttp> client = nouveauClientHttp();
    Contexte ctx;
};

}  // namespace

TEST_F(Http, StatutsEntetesEtCorps) {
    struct Cas {
        int statut;
        std::string corps;
    } cas[] = {{200, "bonjour"}, {200, ""}, {404, "absent"}, {500, "panne"}, {503, "plus tard"}};
    for (const auto& c : cas) {
        std::string chemin = "/s" + std::to_string(c.statut) + "-" + std::to_string(c.corps.size());
        serveur.route(chemin, {.statut = c.statut, .entetes = {{"X-Essai", "valeur"}}, .corps = c.corps});
        auto r = client->get(ctx, requete(serveur.url(chemin), {{"User-Agent", "KavriLauncher/1"},
                                                                 {"Cache-Control", "no-cache"}}));
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ((*r)->statut(), c.statut);
        EXPECT_EQ((*r)->urlFinale(), serveur.url(chemin));
        EXPECT_EQ((*r)->entete("x-essai"), "valeur");
        EXPECT_EQ((*r)->entete("Absent"), "");
        auto corps = lireCorps(**r);
        ASSERT_TRUE(corps) << corps.error().texte();
        EXPECT_EQ(*corps, c.corps);
        auto vu = serveur.derniere(chemin);
        ASSERT_TRUE(vu);
        EXPECT_EQ(vu->methode, "GET");
        EXPECT_EQ(vu->entete("User-Agent"), "KavriLauncher/1");
        EXPECT_EQ(vu->entete("Cache-Control"), "no-cache");
    }
    auto absent = client->get(ctx, requete(serveur.url("/nulle-part")));
    ASSERT_TRUE(absent);
    EXPECT_EQ((*absent)->statut(), 404);
}

TEST_F(Http, PlageHonoreeOuIgnoree) {
    std::string corps = motif(100000);
    serveur.route("/honore", {.corps = corps});
    serveur.route("/ignore", {.corps = corps, .plages = false});
    auto plage = std::vector<std::pair<std::string, std::string>>{{"Range", "bytes=40000-"}};

    auto r = client->get(ctx, requete(serveur.url("/honore"), plage));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ((*r)->statut(), 206);
    EXPECT_EQ((*r)->entete("Content-Range"), "bytes 40000-99999/100000");
    EXPECT_EQ(lireCorps(**r).value(), corps.substr(40000));
    EXPECT_EQ(serveur.derniere("/honore")->entete("Range"), "bytes=40000-");
    EXPECT_EQ(serveur.nombrePlages("/honore"), 1u);

    r = client->get(ctx, requete(serveur.url("/ignore"), plage));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ((*r)->statut(), 200);
    EXPECT_EQ(lireCorps(**r).value(), corps);
}

TEST_F(Http, ChaineDeRedirections) {
    serveur.redirection("/r1", "/r2", 301);
    serveur.redirection("/r2", serveur.url("/r3"), 302);  // absolute address
    serveur.redirection("/r3", "fin?x=1", 307);            // relative to /r3
    serveur.route("/fin", {.corps = "arrivé"});
    auto r = client->get(ctx, requete(serveur.url("/r1"), {{"User-Agent", "KavriLauncher/1"}}));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ((*r)->statut(), 200);
    EXPECT_EQ((*r)->urlFinale(), serveur.url("/fin?x=1"));
    EXPECT_EQ(lireCorps(**r).value(), "arrivé");
    for (const char* chemin : {"/r1", "/r2", "/r3", "/fin"}) EXPECT_EQ(serveur.nombreRequetes(chemin), 1u) << chemin;
    EXPECT_EQ(serveur.derniere("/fin")->entete("User-Agent"), "KavriLauncher/1");

    // Ten redirects are followed; an eleventh, or an endless loop, is an error.
    serveur.chaineRedirections("/dix", 10, "/fin");
    auto dix = client->get(ctx, requete(serveur.url("/dix")));
    ASSERT_TRUE(dix) << dix.error().texte();
    EXPECT_EQ((*dix)->statut(), 200);
    EXPECT_EQ((*dix)->urlFinale(), serveur.url("/fin"));
    serveur.chaineRedirections("/onze", 11, "/fin");
    EXPECT_FALSE(client->get(ctx, requete(serveur.url("/onze"))));
    serveur.redirection("/boucle", "/boucle");
    auto boucle = client->get(ctx, requete(serveur.url("/boucle")));
    ASSERT_FALSE(boucle);
    EXPECT_NE(boucle.error().texte().find("requête " + serveur.url("/boucle") + " : "), std::string::npos)
        << boucle.error().texte();
    EXPECT_LE(serveur.nombreRequetes("/boucle"), 12u);
}

// The caller stops reading a body that is too large or endless; closing
// the response neither hangs nor disturbs the next request.
TEST_F(Http, CorpsTropGrandOuSansFinLuEnFlux) {
    serveur.route("/gros", {.corps = motif(32 << 20)});
    serveur.route("/sans-fin", {.corps = "début", .sansFin = true});
    serveur.route("/petit", {.corps = "ok"});
    for (const char* chemin : {"/gros", "/sans-fin"}) {
        auto debut = Horloge::now();
        {
            auto r = client->get(ctx, requete(serveur.url(chemin)));
            ASSERT_TRUE(r) << r.error().texte();
            // Reads in small, uneven pieces through the caller's buffer.
            auto corps = lireCorps(**r, (1 << 20) + 1, 1000);
            ASSERT_TRUE(corps) << corps.error().texte();
            EXPECT_EQ(corps->size(), (1u << 20) + 1);
        }
        EXPECT_LT(Horloge::now() - debut, 10s) << chemin;
        auto r = client->get(ctx, requete(serveur.url("/petit")));
        ASSERT_TRUE(r);
        EXPECT_EQ(lireCorps(**r).value(), "ok");
    }
    auto r = client->get(ctx, requete(serveur.url("/gros")));
    ASSERT_TRUE(r);
    EXPECT_EQ(lireCorps(**r, SIZE_MAX, 65536).value(), motif(32 << 20));
}

TEST_F(Http, CorpsTronqueEstUneErreur) {
    serveur.route("/tronque", {.corps = motif(5000), .longueurAnnoncee = 10000});
    auto r = client->get(ctx, requete(serveur.url("/tronque")));
    ASSERT_TRUE(r) << r.error().texte();
    auto corps = lireCorps(**r);
    ASSERT_FALSE(corps);
    EXPECT_NE(corps.error().texte().find("requête " + serveur.url("/tronque") + " : "), std::string::npos)
        << corps.error().texte();
}

TEST_F(Http, ErreursDeTransport) {
    std::string fermee;
    {
        ServeurTest eteint;
        fermee = eteint.url("/x");
    }  // nothing listens on that port any more
    serveur.route("/charabia", {.brut = "ceci n'est pas du HTTP\r\n\r\n"});
    for (const std::string& url : {fermee, serveur.url("/charabia")}) {
        auto r = client->get(ctx, requete(url));
        ASSERT_FALSE(r) << url;
        EXPECT_TRUE(r.error().texte().starts_with("requête " + url + " : ")) << r.error().texte();
        EXPECT_FALSE(r.error().est(ErrAnnule()));
    }
}

TEST_F(Http, AnnulationPendantLeCorpsBloque) {
    serveur.route("/bloque", {.corps = motif(1000), .bloquerApres = 100});
    auto r = client->get(ctx, requete(serveur.url("/bloque")));
    ASSERT_TRUE(r) << r.error().texte();
    AnnulationDifferee annulation(ctx, 300ms);
    auto corps = lireCorps(**r);
    auto fin = Horloge::now();
    ASSERT_FALSE(corps);
    EXPECT_TRUE(corps.error().est(ErrAnnule())) << corps.error().texte();
    EXPECT_LT(fin - annulation.moment, 500ms);
    // Every later read gives the same answer at once.
    char c;
    auto encore = (*r)->lire(&c, 1);
    ASSERT_FALSE(encore);
    EXPECT_TRUE(encore.error().est(ErrAnnule()));
}

TEST_F(Http, AnnulationAvantLesEntetes) {
    serveur.route("/lent", {.corps = "x", .delaiAvantEntetes = 20s});
    {
        AnnulationDifferee annulation(ctx, 300ms);
        auto r = client->get(ctx, requete(serveur.url("/lent")));
        auto fin = Horloge::now();
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().est(ErrAnnule())) << r.error().texte();
        EXPECT_LT(fin - annulation.moment, 500ms);
    }
    // A context already cancelled sends nothing.
    size_t avant = serveur.requetes().size();
    auto r = client->get(ctx, requete(serveur.url("/lent")));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(ErrAnnule()));
    EXPECT_EQ(serveur.requetes().size(), avant);
}

TEST_F(Http, AnnulationParLeParent) {
    serveur.route("/bloque", {.corps = motif(1000), .bloquerApres = 10});
    Contexte enfant = ctx.enfant();
    auto r = client->get(enfant, requete(serveur.url("/bloque")));
    ASSERT_TRUE(r);
    AnnulationDifferee annulation(ctx, 200ms);
    auto corps = lireCorps(**r);
    ASSERT_FALSE(corps);
    EXPECT_TRUE(corps.error().est(ErrAnnule()));
    EXPECT_LT(Horloge::now() - annulation.moment, 500ms);
}

TEST_F(Http, DelaiDesEntetes) {
    serveur.route("/muet", {.corps = "x", .delaiAvantEntetes = 20s});
    auto req = requete(serveur.url("/muet"));
    req.delaiEntetes = 300ms;
    echecApresDelai(*client, ctx, req, 250ms, 2s);
}

// The header time limit does not cut a body that arrives slowly.
TEST_F(Http, DelaiDesEntetesNeLimitePasLeCorps) {
    serveur.route("/lent", {.corps = "0123456789", .sansLongueur = true, .bloquerApres = 4, .dureeBlocage = 800ms});
    auto req = requete(serveur.url("/lent"));
    req.delaiEntetes = 300ms;
    auto r = client->get(ctx, req);
    ASSERT_TRUE(r) << r.error().texte();
    auto corps = lireCorps(**r);
    ASSERT_TRUE(corps) << corps.error().texte();
    EXPECT_EQ(*corps, "0123");
}

TEST_F(Http, DelaiTotal) {
    serveur.route("/bloque", {.corps = motif(1000), .bloquerApres = 100});
    auto req = requete(serveur.url("/bloque"));
    req.delaiTotal = 500ms;
    auto debut = Horloge::now();
    auto r = client->get(ctx, req);
    ASSERT_TRUE(r) << r.error().texte();
    auto corps = lireCorps(**r);
    auto duree = Horloge::now() - debut;
    ASSERT_FALSE(corps);
    EXPECT_FALSE(corps.error().est(ErrAnnule()));
    EXPECT_TRUE(corps.error().texte().starts_with("requête " + req.url + " : ")) << corps.error().texte();
    EXPECT_GE(duree, 450ms);
    EXPECT_LT(duree, 2s);
}

// A body that stops arriving fails the read once the inactivity limit has
// passed without a byte, with the same error at every later read; a body
// that comes slowly but steadily, for longer than the limit, is read whole.
TEST_F(Http, DelaiDInactiviteDuCorps) {
    serveur.route("/bloque", {.corps = motif(1000), .bloquerApres = 100});
    auto req = requete(serveur.url("/bloque"));
    req.delaiInactivite = 400ms;
    auto r = client->get(ctx, req);
    ASSERT_TRUE(r) << r.error().texte();
    std::string recu;
    char tampon[4096];
    auto debut = Horloge::now();
    Resultat<size_t> n = 0;
    while ((n = (*r)->lire(tampon, sizeof tampon)) && *n > 0) recu.append(tampon, *n);
    auto duree = Horloge::now() - debut;
    ASSERT_FALSE(n);
    EXPECT_EQ(recu, motif(100));
    EXPECT_FALSE(n.error().est(ErrAnnule()));
    EXPECT_EQ(n.error().texte(), "requête " + req.url + " : plus aucune donnée reçue du serveur depuis 400 ms");
    EXPECT_GE(duree, 350ms);
    EXPECT_LT(duree, 3s);
    auto encore = (*r)->lire(tampon, 1);
    ASSERT_FALSE(encore);
    EXPECT_EQ(encore.error().texte(), n.error().texte());

    std::string lent = motif(2000);
    serveur.route("/goutte", {.corps = lent, .tailleMorceau = 100, .pauseMorceaux = 80ms});
    req = requete(serveur.url("/goutte"));
    req.delaiInactivite = 400ms;
    debut = Horloge::now();
    r = client->get(ctx, req);
    ASSERT_TRUE(r) << r.error().texte();
    auto corps = lireCorps(**r);
    ASSERT_TRUE(corps) << corps.error().texte();
    EXPECT_EQ(*corps, lent);
    EXPECT_GT(Horloge::now() - debut, req.delaiInactivite);
}

// A server whose queue of waiting connections is full never completes a new
// one: the connect limit ends the request, with no header limit set.
TEST_F(Http, DelaiDeConnexion) {
    std::uint16_t port = 0;
    Prises prises;
    Prise ecoute = ecouterLocal(port, 0);
    ASSERT_NE(ecoute, priseInvalide);
    prises.liste.push_back(ecoute);
    for (int i = 0; i < 2; ++i) {
        Prise p = connecterLocal(port);
        ASSERT_NE(p, priseInvalide);
        prises.liste.push_back(p);
        (void)attendrePrise(p, true, 200);  // the queue is full once the first one is established
    }
    auto req = requete("http://127.0.0.1:" + std::to_string(port) + "/x");
    req.delaiEntetes = 0ms;
    req.delaiTotal = 20s;  // a bound for the test itself, should the connection complete
    req.delaiConnexion = 300ms;
    echecApresDelai(*client, ctx, req, 250ms, 5s);
}

using HttpTransfert = DepotTest;

// An object whose transfer stalls half-way: the attempt fails on the
// inactivity limit and the next one resumes from what was received.
TEST_F(HttpTransfert, CorpsBloqueRepris) {
    const std::string contenu = contenuTest(100000);
    const maj::Fichier f = entree("a.bin", contenu);
    servirPar(f, [&](const RequeteRecue&, int n) {
        if (n == 1) return ReponseTest{.corps = contenu, .bloquerApres = 40000};
        return ReponseTest{.corps = contenu};
    });
    client.HTTP = std::make_shared<ClientHttpInactivite>(300ms);
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    Statut s = client.telecharger(ctx, f, chemin("jeu/a.bin"), nullptr);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu/a.bin")), contenu);
    auto a = arriveesNotees();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].range, "");
    EXPECT_EQ(a[1].range, "bytes=40000-");
}

// Objects are kept as the store holds them, whatever Content-Encoding a
// server or an uploader put on them, in one request; the manifest may come
// gzip-encoded and still reads.
TEST_F(HttpTransfert, CodageDeContenuDesObjetsEtDuManifeste) {
    const std::string contenu = contenuTest(300000);
    const maj::Fichier gz = entree("g.bin", contenu, 1);
    const maj::Fichier brut = entree("b.bin", contenu);
    const std::string stocke = corpsGzip(contenu, 1);
    struct Cas {
        const char* nom;
        maj::Fichier f;
        ReponseTest reponse;
    } cas[] = {
        {".gz annoncé en gzip", gz, {.entetes = {{"Content-Encoding", "gzip"}}, .corps = stocke}},
        {"brut annoncé en gzip", brut, {.entetes = {{"Content-Encoding", "gzip"}}, .corps = contenu}},
        {"brut, compressé sur demande", brut, {.corps = contenu, .compression = Compression::siDemandee}},
    };
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        serveur.route(routeObjet(c.f), c.reponse);
        const std::size_t avant = requetesObjet(c.f);
        Statut s = client.telecharger(ctx, c.f, chemin("jeu/x.bin"), nullptr);
        ASSERT_TRUE(s) << s.error().texte();
        EXPECT_EQ(contenuDe(chemin("jeu/x.bin")), contenu);
        EXPECT_EQ(requetesObjet(c.f) - avant, 1u);
        EXPECT_FALSE(serveur.derniere(routeObjet(c.f))->aEntete("Accept-Encoding"));
    }

    const std::string json = R"({"format":1,"version":4,"lancer":{"exe":"Jeu.exe"},"fichiers":[{"c":"Jeu.exe","h":")" +
                             brut.H + R"(","t":300000}]})";
    serveur.route("/manifest.json", {.corps = json, .compression = Compression::siDemandee});
    serveur.route("/manifest.json.sig", {.corps = signatureBase64Test(json), .compression = Compression::siDemandee});
    client.Cle = clePubliqueTest();
    auto m = client.Manifeste(ctx);
    ASSERT_TRUE(m) << m.error().texte();
    EXPECT_EQ(m->Version, 4);
    for (const char* nom : {"/manifest.json", "/manifest.json.sig"})
        EXPECT_NE(minuscules(serveur.derniere(nom)->entete("Accept-Encoding")).find("gzip"), std::string::npos) << nom;
}

// A request that accepts gzip (the manifest's) gets it decoded, unless it
// asks for a range.
TEST_F(Http, GzipRetireSansPlageEtPasDemandeAvecPlage) {
    std::string corps = motif(200000);
    serveur.route("/z", {.corps = corps, .compression = Compression::siDemandee});
    RequeteHttp gzip = requete(serveur.url("/z"));
    gzip.accepterGzip = true;

    auto r = client->get(ctx, gzip);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ((*r)->statut(), 200);
    EXPECT_NE(minuscules(serveur.derniere("/z")->entete("Accept-Encoding")).find("gzip"), std::string::npos);
    EXPECT_EQ((*r)->entete("Content-Encoding"), "");  // removed with the encoding
    EXPECT_EQ(lireCorps(**r, SIZE_MAX, 777).value(), corps);

    gzip.entetes = {{"Range", "bytes=1000-"}};
    r = client->get(ctx, gzip);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ((*r)->statut(), 206);
    EXPECT_EQ(minuscules(serveur.derniere("/z")->entete("Accept-Encoding")).find("gzip"), std::string::npos);
    EXPECT_EQ(lireCorps(**r).value(), corps.substr(1000));
}

// Any other request neither asks for gzip nor decodes it: the body is the
// bytes as sent, with their Content-Encoding and Content-Length, whatever
// the server says of them.
TEST_F(Http, SansGzipDemandeLeCorpsResteTelQuEnvoye) {
    const std::string texte = motif(200000);
    const std::string gz = compresserGzip(texte);
    struct Cas {
        const char* nom;
        ReponseTest reponse;
        std::string corps;     // what the caller reads
        std::string codage;    // the Content-Encoding it sees
    } cas[] = {
        {"un .gz annoncé en gzip", {.entetes = {{"Content-Encoding", "gzip"}}, .corps = gz}, gz, "gzip"},
        {"compressé seulement sur demande", {.corps = texte, .compression = Compression::siDemandee}, texte, ""},
        {"compressé quoi que dise la requête", {.corps = texte, .compression = Compression::toujours}, gz, "gzip"},
        {"brut annoncé en gzip", {.entetes = {{"Content-Encoding", "gzip"}}, .corps = texte}, texte, "gzip"},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        serveur.route("/f", c.reponse);
        auto r = client->get(ctx, requete(serveur.url("/f")));
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_FALSE(serveur.derniere("/f")->aEntete("Accept-Encoding"));
        EXPECT_EQ((*r)->entete("Content-Encoding"), c.codage);
        EXPECT_EQ((*r)->entete("Content-Length"), std::to_string(c.corps.size()));
        auto corps = lireCorps(**r, SIZE_MAX, 777);
        ASSERT_TRUE(corps) << corps.error().texte();
        EXPECT_EQ(corps->size(), c.corps.size());
        EXPECT_TRUE(*corps == c.corps);
    }
}

TEST_F(Http, ConnexionsReutilisees) {
    serveur.route("/petit", {.corps = "ok"});
    for (int i = 0; i < 40; ++i) {
        auto r = client->get(ctx, requete(serveur.url("/petit")));
        ASSERT_TRUE(r) << r.error().texte();
        ASSERT_EQ(lireCorps(**r).value(), "ok");
    }
    EXPECT_LE(serveur.connexionsAcceptees(), 2);

    // Eight tasks at once on one client: every body intact, connections reused.
    std::string grand = motif(300000);
    serveur.route("/grand", {.corps = grand});
    std::atomic<int> echecs{0};
    std::vector<std::thread> taches;
    for (int t = 0; t < 8; ++t)
        taches.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto r = client->get(ctx, requete(serveur.url("/grand")));
                if (!r || lireCorps(**r).value_or("") != grand) ++echecs;
            }
        });
    for (auto& t : taches) t.join();
    EXPECT_EQ(echecs.load(), 0);
    EXPECT_LE(serveur.connexionsAcceptees(), 2 + 16);
    EXPECT_EQ(serveur.nombreRequetes("/grand"), 80u);
}

TEST(ProxyUtilise, LeMandataireDeLAdresseSansIdentifiants) {
    // The lower-case forms out of the way first: on Windows both name one variable.
    VariableTemporaire httpsMin("https_proxy", std::nullopt), httpMin("http_proxy", std::nullopt),
        noMin("no_proxy", std::nullopt);
    struct Cas {
        const char* nom;
        std::optional<std::string> https, http, noProxy;
        const char* url;
        const char* attendu;
    } cas[] = {
        {"aucune variable", std::nullopt, std::nullopt, std::nullopt, "https://maj.example/maj/", "aucun"},
        {"la variable du schéma", "http://p.example:3128", "http://autre:8080", std::nullopt,
         "https://maj.example/maj/", "http://p.example:3128"},
        {"HTTP_PROXY pour http", "http://p.example:3128", "http://autre:8080", std::nullopt, "http://maj.example/",
         "http://autre:8080"},
        {"utilisateur et mot de passe retirés", "http://kavri:S3cr3t@p.example:3128/", std::nullopt, std::nullopt,
         "https://maj.example/", "http://p.example:3128/"},
        {"sans schéma", "kavri:S3cr3t@p.example:3128", std::nullopt, std::nullopt, "https://maj.example/",
         "p.example:3128"},
        {"un @ dans le mot de passe", "http://kavri:a@b@p.example:3128", std::nullopt, std::nullopt,
         "https://maj.example/", "http://p.example:3128"},
        {"NO_PROXY nomme l'hôte", "http://p.example:3128", std::nullopt, "autre.example, MAJ.example",
         "https://maj.example:8443/maj/", "aucun (NO_PROXY)"},
        {"NO_PROXY nomme un domaine parent", "http://p.example:3128", std::nullopt, ".example",
         "https://maj.example/", "aucun (NO_PROXY)"},
        {"NO_PROXY *", "http://p.example:3128", std::nullopt, "*", "https://maj.example/", "aucun (NO_PROXY)"},
        {"NO_PROXY d'un autre hôte", "http://p.example:3128", std::nullopt, "aj.example", "https://maj.example/",
         "http://p.example:3128"},
    };
    for (const auto& c : cas) {
        VariableTemporaire https("HTTPS_PROXY", c.https), http("HTTP_PROXY", c.http), no("NO_PROXY", c.noProxy);
        EXPECT_EQ(proxyUtilise(c.url), c.attendu) << c.nom;
    }
}

TEST(ProxyUtilise, SansIdentifiantsDansUnTexte) {
    struct Cas {
        const char* texte;
        const char* attendu;
    } cas[] = {
        {"requête https://j:S3cr3t@h.example/maj/a : refus", "requête https://h.example/maj/a : refus"},
        {"deux http://a:b@x/ et \"https://c@y:1\"", "deux http://x/ et \"https://y:1\""},
        {"sans adresse, a:b@c", "sans adresse, a:b@c"},
        {"http://h.example/chemin@avec-arobase", "http://h.example/chemin@avec-arobase"},
        {"fin http://u:p@h", "fin http://h"},
    };
    for (const auto& c : cas) EXPECT_EQ(sansIdentifiants(c.texte), c.attendu) << c.texte;
}

// A proxy of the environment that asks for credentials gets them, decoded
// from the address (the test server stands for the proxy: it answers 407
// unless they come right).
TEST_F(Http, ProxyDeLEnvironnementAvecIdentifiants) {
    const std::string attendu = "Basic " + encoderBase64("kavri:Mdp#Secret é");
    serveur.route("/p", [attendu](const RequeteRecue& r) {
        if (r.entete("Proxy-Authorization") != attendu)
            return ReponseTest{.statut = 407, .entetes = {{"Proxy-Authenticate", "Basic realm=\"kavri\""}}};
        return ReponseTest{.corps = "par le proxy"};
    });
    VariableTemporaire sans[] = {{"http_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},
                                 {"https_proxy", std::nullopt}, {"NO_PROXY", std::nullopt},
                                 {"no_proxy", std::nullopt}};
    for (const std::string schema : {"http://", ""}) {
        SCOPED_TRACE(schema);
        VariableTemporaire proxy("HTTP_PROXY", schema + "kavri:Mdp%23Secret%20%C3%A9@" + serveur.adresse());
        RequeteHttp q;
        q.url = "http://maj.example.invalid/p";
        auto r = client->get(ctx, q);
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ((*r)->statut(), 200);
        EXPECT_EQ(lireCorps(**r).value_or(""), "par le proxy");
        auto vu = serveur.derniere("/p");
        ASSERT_TRUE(vu);
        EXPECT_TRUE(vu->cible.starts_with("http://maj.example.invalid")) << vu->cible;  // Wine adds ":80"
    }
}

// Needs a real proxy on loopback (scripts/serveurs/demarrer-tinyproxy.sh),
// named by KAVRI_PROXY_TEST.
TEST_F(Http, ProxyDeLEnvironnement) {
    auto proxy = plateforme::variableEnvironnement("KAVRI_PROXY_TEST");
    if (!proxy || proxy->empty()) GTEST_SKIP() << "KAVRI_PROXY_TEST non défini";
    serveur.route("/p", {.corps = "par le proxy"});
    // The server is named "localhost", not by the proxy's 127.0.0.1: WinHTTP
    // (under Wine) takes a server of the proxy's own name for the proxy.
    std::string url = "http://localhost:" + std::to_string(serveur.port()) + "/p";
    auto parProxy = [](const RequeteRecue& r) { return r.aEntete("Via") || r.cible.starts_with("http://"); };

    VariableTemporaire sansMin("no_proxy", std::nullopt), httpsMaj("HTTPS_PROXY", std::nullopt),
        httpsMin("https_proxy", std::nullopt);
    struct Cas {
        const char* variable;
        std::optional<std::string> noProxy;
        bool attendu;
    } cas[] = {
        {"HTTP_PROXY", std::nullopt, true},
        {"http_proxy", std::nullopt, true},
        {"HTTP_PROXY", "localhost", false},
        {"HTTP_PROXY", "example.invalid,localhost", false},
        {"HTTP_PROXY", "example.invalid", true},
    };
    for (const auto& c : cas) {
        std::string autre = std::string(c.variable) == "HTTP_PROXY" ? "http_proxy" : "HTTP_PROXY";
        // The other letter case first: on Windows both name one variable.
        VariableTemporaire sans(autre, std::nullopt), v(c.variable, *proxy), np("NO_PROXY", c.noProxy);
        auto r = client->get(ctx, requete(url));
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ((*r)->statut(), 200);
        EXPECT_EQ(lireCorps(**r).value(), "par le proxy");
        auto vu = serveur.derniere("/p");
        ASSERT_TRUE(vu);
        EXPECT_EQ(parProxy(*vu), c.attendu) << c.variable << " NO_PROXY=" << c.noProxy.value_or("(absent)")
                                            << " Via=" << vu->entete("Via");
    }
}
