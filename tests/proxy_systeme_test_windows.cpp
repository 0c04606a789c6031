// The system's proxy settings under Wine: each case writes the user's
// settings into the registry, then a request of the launcher's client must
// go through the proxy, or directly, as they say. The settings are written
// only when KAVRI_PROXY_SYSTEME_TEST names a real proxy on loopback, which
// scripts/tests/proxy-systeme.sh does in a Wine prefix of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "commun/adresse.hpp"
#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/http.hpp"
#include "plateforme/http_commun.hpp"
#include "support/evenement.hpp"
#include "support/serveur_test.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using namespace kavri::plateforme;
using namespace kavri::test;

namespace {

struct Reglages {
    std::string proxy{}, contournement{}, script{};
};

const wchar_t* cleReglages = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

void ecrireValeur(HKEY cle, const wchar_t* nom, DWORD type, const void* donnees, size_t taille) {
    ASSERT_EQ(RegSetValueExW(cle, nom, 0, type, static_cast<const BYTE*>(donnees), static_cast<DWORD>(taille)),
              ERROR_SUCCESS);
}

void ecrireTexte(HKEY cle, const wchar_t* nom, const std::string& valeur) {
    std::u16string v = utf8VersUtf16(valeur);
    ecrireValeur(cle, nom, REG_SZ, v.c_str(), (v.size() + 1) * sizeof(char16_t));
}

// The settings as the system's dialog keeps them: the binary record of the
// connection (what WinHTTP reads), and the plain values beside it.
void ecrire(const Reglages& r) {
    std::vector<uint8_t> blob;
    auto mot = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) blob.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto texte = [&](const std::string& s) {
        mot(static_cast<uint32_t>(s.size()));
        blob.insert(blob.end(), s.begin(), s.end());
    };
    uint32_t drapeaux = 1;  // a direct connection is allowed
    if (!r.proxy.empty()) drapeaux |= 2;
    if (!r.script.empty()) drapeaux |= 4;
    mot(0x46);
    mot(1);
    mot(drapeaux);
    texte(r.proxy);
    texte(r.contournement);
    texte(r.script);
    blob.resize(blob.size() + 32, 0);

    HKEY cle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(cleReglages) + L"\\Connections").c_str(), 0, nullptr,
                              0, KEY_SET_VALUE, nullptr, &cle, nullptr),
              ERROR_SUCCESS);
    ecrireValeur(cle, L"DefaultConnectionSettings", REG_BINARY, blob.data(), blob.size());
    RegCloseKey(cle);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, cleReglages, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &cle, nullptr),
              ERROR_SUCCESS);
    DWORD actif = r.proxy.empty() ? 0 : 1;
    ecrireValeur(cle, L"ProxyEnable", REG_DWORD, &actif, sizeof actif);
    ecrireTexte(cle, L"ProxyServer", r.proxy);
    ecrireTexte(cle, L"ProxyOverride", r.contournement);
    ecrireTexte(cle, L"AutoConfigURL", r.script);
    RegCloseKey(cle);
}

}  // namespace

TEST(ProxySysteme, ReglagesDeLUtilisateur) {
    auto adresse = variableEnvironnement("KAVRI_PROXY_SYSTEME_TEST");
    if (!adresse || adresse->empty()) GTEST_SKIP() << "KAVRI_PROXY_SYSTEME_TEST non défini";
    const std::string proxy = decouperAdresse(*adresse).hoteEtPort();  // 127.0.0.1:port

    ServeurTest serveur;
    auto pac = [](const std::string& reponse) {
        return ReponseTest{.entetes = {{"Content-Type", "application/x-ns-proxy-autoconfig"}},
                           .corps = "function FindProxyForURL(url, host) { return \"" + reponse + "\"; }"};
    };
    serveur.route("/proxy.pac", pac("PROXY " + proxy));
    serveur.route("/direct.pac", pac("DIRECT"));
    // A port where nothing listens: a proxy that cannot be reached.
    std::string mort = [] {
        ServeurTest arrete;
        arrete.arreter();
        return arrete.adresse();
    }();
    auto script = [&](const char* chemin) { return serveur.url(chemin); };

    VariableTemporaire sans[] = {{"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt},
                                 {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                                 {"NO_PROXY", std::nullopt}, {"no_proxy", std::nullopt}};
    struct Cas {
        const char* nom;  // also the path asked, which the proxy's log shows
        Reglages reglages;
        bool parProxy;
        // What the settings choose, when not only the proxy or nothing.
        std::optional<std::vector<std::string>> choix{};
    } cas[] = {
        {"manuel-proxy", {.proxy = proxy}, true},
        {"local-direct", {.proxy = proxy, .contournement = "<local>"}, false},
        {"motif-direct", {.proxy = proxy, .contournement = "example.invalid;local*"}, false},
        {"autre-proxy", {.proxy = proxy, .contournement = "example.invalid"}, true},
        {"schema-proxy", {.proxy = "https=example.invalid:1;http=" + proxy}, true},
        {"script-proxy", {.script = script("/proxy.pac")}, true},
        {"script-direct", {.proxy = proxy, .script = script("/direct.pac")}, false},
        {"sans-script-proxy", {.proxy = proxy, .script = script("/absent.pac")}, true},
        {"rien-direct", {}, false},
        {"secours-proxy", {.proxy = mort + ";" + proxy}, true, std::vector<std::string>{mort, proxy}},
    };
    auto client = nouveauClientHttp();
    Contexte ctx;
    // One request to `c.nom`, through the proxy or directly as `c.parProxy`
    // says; `choixSysteme`: whether the system's settings alone name the proxy.
    auto verifier = [&](const Cas& c, bool choixSysteme) {
        SCOPED_TRACE(c.nom);
        ecrire(c.reglages);
        std::string chemin = std::string("/") + c.nom;
        serveur.route(chemin, {.corps = c.nom});
        // "localhost", not the proxy's 127.0.0.1: WinHTTP under Wine takes a
        // server of the proxy's own name for the proxy itself.
        std::string url = "http://localhost:" + std::to_string(serveur.port()) + chemin;
        EXPECT_EQ(proxysSysteme(ctx, url),
                  c.choix.value_or(choixSysteme ? std::vector<std::string>{proxy} : std::vector<std::string>{}));
        RequeteHttp q;
        q.url = url;
        auto r = client->get(ctx, q);
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ((*r)->statut(), 200);
        auto vu = serveur.derniere(chemin);
        ASSERT_TRUE(vu);
        EXPECT_EQ(vu->aEntete("Via") || vu->cible.starts_with("http://"), c.parProxy) << "Via=" << vu->entete("Via");
    };
    for (const auto& c : cas) verifier(c, c.parProxy);

    // A script whose server sends it a byte a second: the lookup gives up at
    // its bound, or sooner when the request is cancelled, and the proxy set
    // by hand serves. Were the lookup not to end, the server's stop ends it.
    serveur.route("/lent.pac", ReponseTest{.entetes = {{"Content-Type", "application/x-ns-proxy-autoconfig"}},
                                           .corps = std::string(100000, ' '),
                                           .tailleMorceau = 1,
                                           .pauseMorceaux = std::chrono::seconds(1)});
    auto lent = std::async(std::launch::async, [&] {
        const Cas c{"script-lent-proxy", {.proxy = proxy, .script = script("/lent.pac")}, true};
        ecrire(c.reglages);
        Contexte annule;
        std::jthread annulation([&] {
            EXPECT_TRUE(attendreQue([&] { return serveur.nombreRequetes("/lent.pac") > 0; }));
            annule.annuler();
        });
        RequeteHttp q;
        q.url = "http://localhost:" + std::to_string(serveur.port()) + "/script-lent-annule";
        auto r = client->get(annule, q);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().est(ErrAnnule())) << r.error().texte();
        verifier(c, true);
    });
    if (lent.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the lookup of a script that does not answer did not end";
        serveur.arreter();
    }
    lent.get();

    // A proxy variable of either scheme leaves the system's settings aside:
    // this address, of the other scheme, goes directly.
    VariableTemporaire https("HTTPS_PROXY", "http://127.0.0.1:9");
    verifier({"environnement-direct", {.proxy = proxy}, false}, true);
}

// A proxy set with credentials ("user:password@host:port", with a scheme or
// without, for every scheme or for one): the request goes through it with
// them (the test server stands for the proxy: 407 unless they come right),
// and the description that a report shows carries none of them.
TEST(ProxySysteme, IdentifiantsDuReglage) {
    auto adresse = variableEnvironnement("KAVRI_PROXY_SYSTEME_TEST");
    if (!adresse || adresse->empty()) GTEST_SKIP() << "KAVRI_PROXY_SYSTEME_TEST non défini";
    ServeurTest proxy;
    const std::string attendu = "Basic " + encoderBase64("kavri:Mdp#Secret é");
    proxy.route("/identifiants", [attendu](const RequeteRecue& r) {
        if (r.entete("Proxy-Authorization") != attendu)
            return ReponseTest{.statut = 407, .entetes = {{"Proxy-Authenticate", "Basic realm=\"kavri\""}}};
        return ReponseTest{.corps = "par le proxy"};
    });
    VariableTemporaire sans[] = {{"HTTP_PROXY", std::nullopt}, {"http_proxy", std::nullopt},
                                 {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt},
                                 {"NO_PROXY", std::nullopt}, {"no_proxy", std::nullopt}};
    const std::string identifiants = "kavri:Mdp%23Secret%20%C3%A9@";
    const std::string url = "http://maj.example.invalid/identifiants";
    auto client = nouveauClientHttp();
    Contexte ctx;
    for (const std::string& reglage : {identifiants + proxy.adresse(), "http://" + identifiants + proxy.adresse(),
                                      "https=example.invalid:1;http=" + identifiants + proxy.adresse()}) {
        SCOPED_TRACE(reglage);
        ecrire({.proxy = reglage});
        EXPECT_EQ(proxyUtilise(url), proxy.adresse() + " (réglages du système)");
        RequeteHttp q;
        q.url = url;
        auto r = client->get(ctx, q);
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ((*r)->statut(), 200);
        auto vu = proxy.derniere("/identifiants");
        ASSERT_TRUE(vu);
        EXPECT_TRUE(vu->cible.starts_with("http://maj.example.invalid")) << vu->cible;  // Wine adds ":80"
        EXPECT_EQ(vu->entete("Proxy-Authorization"), attendu);
    }
    ecrire({});
}
