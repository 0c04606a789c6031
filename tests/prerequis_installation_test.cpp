// The controller's installation of Microsoft components: the download
// (against an HTTP client that makes bodies of any size, the fault-injecting
// test server, and a real HTTPS nginx on loopback trusted through a test CA,
// started by scripts/tests/prerequis.sh, which names its port in
// KAVRI_HTTPS_TEST), and `preparerComposants` over its failure table, with
// the signature check and the elevated run stood in for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "KavriLauncher/langues/mesures.hpp"
#include "KavriLauncher/prerequis/prerequis.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "support/fixtures_prerequis.hpp"
#include "support/image_pe.hpp"
#include "support/lanceur_test.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using namespace kavri::app;

namespace {

// A scripted answer of `ClientComposants`.
struct ReponseComposant {
    // Tests fill this with designated initialisers, which C++20 accepts only in declaration order,
    // so a field moved here breaks calls such as {.taille = 450000, .longueur = false}.
    int statut = 200;
    std::string urlFinale{};  // empty: the address asked
    std::int64_t taille = 0;  // body bytes, made on the fly
    bool longueur = true;     // with Content-Length
    std::optional<std::int64_t> coupeApres{};  // a transport error once this many bytes are out
};

constexpr std::size_t morceauServi = 200000;  // at most this much per read, below the reader's buffer

// The byte depends on its offset alone, so a reader and the expected text need share no buffer.
// The period of 23 does not divide 200000 (the remainder is 15): offset 200000 gives 'p', not 'a',
// so a lost or repeated read of that size shifts the letters and the comparison fails.
char octetA(std::int64_t i) { return static_cast<char>('a' + i % 23); }

// Builds in memory the same sequence that `lire` hands out, for comparison with the file on disk.
// The tests at the size cap compare sizes instead, to avoid a string of 400 MiB.
std::string corpsDe(std::int64_t taille) {
    std::string s(static_cast<std::size_t>(taille), '\0');
    for (std::int64_t i = 0; i < taille; ++i) s[static_cast<std::size_t>(i)] = octetA(i);
    return s;
}

// Answers from a table of addresses; an address without a route gets 404 with an empty body. `mu_`
// guards the table and the list of requests. Bodies are computed as they are read, so a size of
// 419430401 costs no memory here.
class ClientComposants : public plateforme::ClientHttp {
public:
    // Replaces the earlier answer for this address. A response already handed out keeps its own
    // copy, so only later requests see the change.
    void route(const std::string& url, ReponseComposant r) {
        std::lock_guard v(mu_);
        routes_[url] = std::move(r);
    }
    std::vector<plateforme::RequeteHttp> requetes() {
        std::lock_guard v(mu_);
        return requetes_;
    }
    // Called after each read with the bytes handed out so far.
    std::function<void(std::int64_t)> apresLecture = [](std::int64_t) {};

    // The request is recorded before the lookup, so those that end in 404 are in `requetes()` too.
    // The response takes a copy of `apresLecture` at this moment: a test must set the callback
    // before it starts the download, since a later change does not reach a body being read.
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                           const plateforme::RequeteHttp& requete) override {
        std::lock_guard v(mu_);
        requetes_.push_back(requete);
        auto it = routes_.find(requete.url);
        ReponseComposant r = it != routes_.end() ? it->second : ReponseComposant{.statut = 404};
        if (r.urlFinale.empty()) r.urlFinale = requete.url;
        return std::make_unique<Reponse>(r, ctx, apresLecture);
    }

private:
    class Reponse : public plateforme::ReponseHttp {
    public:
        Reponse(ReponseComposant r, Contexte ctx, std::function<void(std::int64_t)> apres)
            : r_(std::move(r)), ctx_(std::move(ctx)), apres_(std::move(apres)) {}
        int statut() const override { return r_.statut; }
        const std::string& urlFinale() const override { return r_.urlFinale; }
        // Content-Length is the one header answered; an empty string stands for absent. With
        // `longueur` false the reader cannot learn the size in advance and reports a total of -1.
        std::string entete(std::string_view nom) const override {
            return nom == "Content-Length" && r_.longueur ? std::to_string(r_.taille) : "";
        }
        // Cancellation is looked at first, then the cut, then the bytes. A size of 450000 cut at
        // 300000 gives 200000 bytes, then 100000, then the error. Without a cut, the read after
        // the last byte returns 0, which ends the body.
        Resultat<size_t> lire(char* tampon, size_t taille) override {
            if (ctx_.annule()) return echec(ctx_.erreur());
            if (r_.coupeApres && position_ >= *r_.coupeApres) return echec("connexion coupée");
            std::int64_t fin = r_.coupeApres ? std::min(r_.taille, *r_.coupeApres) : r_.taille;
            // The smallest of the caller's buffer, `morceauServi` and what remains before the end
            // or the cut. The cap per read makes the progress steps predictable: 450000 bytes come
            // as 200000, 200000 and 50000.
            const std::size_t n = static_cast<std::size_t>(
                std::min<std::int64_t>({static_cast<std::int64_t>(taille), morceauServi, fin - position_}));
            for (std::size_t i = 0; i < n; ++i) tampon[i] = octetA(position_ + static_cast<std::int64_t>(i));
            position_ += static_cast<std::int64_t>(n);
            // The final read of 0 bytes does not call back, so a test that moves its clock here
            // counts only the reads that brought data.
            if (n > 0) apres_(position_);
            return n;
        }

    private:
        ReponseComposant r_;
        Contexte ctx_;
        std::function<void(std::int64_t)> apres_;
        std::int64_t position_ = 0;
    };

    std::mutex mu_;
    std::map<std::string, ReponseComposant> routes_;
    std::vector<plateforme::RequeteHttp> requetes_;
};

// A controller on a scratch game folder, whose temporary folder lies in it.
class InstallationComposants : public test::LanceurTest {
protected:
    // The base class goes first, as `chemin` and the launcher `l` come from it. The temporary
    // folder is redirected under three names because POSIX systems read TMPDIR while Windows reads
    // TMP and TEMP. The variables are fields, not locals, so that they outlive SetUp and hold
    // during the test.
    void SetUp() override {
        LanceurTest::SetUp();
        temporaire = chemin("temp");
        ASSERT_TRUE(plateforme::creerDossiers(temporaire));
        tmpdir.emplace("TMPDIR", temporaire);
        tmp.emplace("TMP", temporaire);
        temp.emplace("TEMP", temporaire);
        http = std::make_shared<ClientComposants>();
        // Tests that want the platform's own client set this back to null.
        l->composants.http = http;
        plateforme::joindreChemin(dossierComposants, temporaire, "KavriComposants");
    }
    std::string installeur(const std::string& nom) const { return plateforme::joindreChemin(dossierComposants, nom); }
    composant essai(const std::string& url) const { return {"Essai", url, "essai.exe", {}, {0}}; }

    // `progression` is emptied first, so it describes the last download only, even when a test
    // makes several. Each entry is the pair (bytes done, total).
    Resultat<std::string> telecharger(const composant& c) {
        progression.clear();
        return telechargerInstalleur(ctx, l->composants, l->hoteComposants(nullptr), c,
                                     [&](std::int64_t fait, std::int64_t total) { progression.push_back({fait, total}); });
    }

    std::string temporaire, dossierComposants;
    std::optional<test::VariableTemporaire> tmpdir, tmp, temp;
    std::shared_ptr<ClientComposants> http;
    std::vector<std::pair<std::int64_t, std::int64_t>> progression;
};

// --- telechargerInstalleur ---------------------------------------------------------

using Telechargement = InstallationComposants;

// The second pass downloads to the same name while the first file is still there, so it also shows
// that an existing installer is replaced.
TEST_F(Telechargement, ParMorceauxDansLeFichierPart) {
    const std::string url = "https://127.0.0.1/essai.exe";
    for (bool longueur : {true, false}) {
        http->route(url, {.taille = 450000, .longueur = longueur});
        auto r = telecharger(essai(url));
        // The text of the error is streamed only when the assertion fails, so `error()` is not
        // called on a successful result.
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ(*r, installeur("essai.exe"));
        EXPECT_EQ(test::contenuDe(*r), corpsDe(450000));
        EXPECT_FALSE(plateforme::existe(*r + ".part"));
        // Without Content-Length the total is given as -1, and the steps stay the same.
        const std::int64_t total = longueur ? 450000 : -1;
        EXPECT_EQ(progression, (std::vector<std::pair<std::int64_t, std::int64_t>>{{200000, total},
                                                                                   {400000, total},
                                                                                   {450000, total}}));
    }
    // The download is a plain request from the first byte: no header, so no Range to resume an
    // earlier attempt, and a limit of 1200 seconds (20 minutes) for the whole of it.
    const plateforme::RequeteHttp requete = http->requetes().back();
    EXPECT_EQ(requete.url, url);
    EXPECT_TRUE(requete.entetes.empty());
    EXPECT_EQ(requete.delaiTotal, std::chrono::seconds(1200));
    EXPECT_EQ(requete.delaiEntetes, std::chrono::milliseconds(0));
}

// Only the last address counts: HTTPS, and a host of the allowed domain
// (here the test value "0.0.1") or the domain itself.
TEST_F(Telechargement, AdresseFinale) {
    const std::string url = "https://127.0.0.1/essai.exe";
    const std::vector<std::pair<std::string, std::string>> cas{
        {"https://127.0.0.1/essai.exe", ""},
        {"https://127.0.0.1:8443/x?y", ""},
        {"https://TELECHARGEMENT.0.0.1/x", ""},
        {"https://0.0.1/x", ""},
        {"https://moi@127.0.0.1/x", ""},
        {"http://127.0.0.1:8080/x", "127.0.0.1:8080"},
        {"HTTPS://127.0.0.1/x", "127.0.0.1"},
        {"https://127.10.0.1:8443/x", "127.10.0.1:8443"},
        {"https://0.0.1.ailleurs/x", "0.0.1.ailleurs"},
        {"https://127.0.0.1.ailleurs:443", "127.0.0.1.ailleurs:443"},
    };
    for (const auto& [finale, refus] : cas) {
        // The address asked stays the same and only the one reported by the response varies, so
        // the outcome can depend on nothing else.
        http->route(url, {.urlFinale = finale, .taille = 10});
        auto r = telecharger(essai(url));
        if (refus.empty()) {
            EXPECT_TRUE(r) << finale << " : " << r.error().texte();
        } else {
            ASSERT_FALSE(r) << finale;
            EXPECT_EQ(r.error().texte(), "téléchargement redirigé hors de Microsoft : " + refus);
        }
    }
}

TEST_F(Telechargement, QuatreCentsMioAuPlus) {
    const std::string url = "https://127.0.0.1/essai.exe";
    // 419430400 is 400 × 1024 × 1024: a body of exactly the cap is accepted, and one byte more is
    // refused below.
    http->route(url, {.taille = 419430400});
    auto r = telecharger(essai(url));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(plateforme::infoFichier(*r)->taille, 419430400);
    // Must go before the second download: otherwise the check that no "essai.exe" exists after the
    // refusal would find this one.
    ASSERT_TRUE(plateforme::supprimer(*r));

    // No length is announced, so the excess can be found only by counting the bytes received.
    http->route(url, {.taille = 419430401, .longueur = false});
    r = telecharger(essai(url));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "installateur anormalement gros");
    // 2097 reads of 200000 make 419400000. The next one brings the last 30401 bytes and passes the
    // cap, so it ends in the error without a progress call.
    EXPECT_EQ(progression.back().first, 419400000);  // never called beyond the cap
    EXPECT_FALSE(plateforme::existe(installeur("essai.exe")));
    EXPECT_TRUE(plateforme::existe(installeur("essai.exe.part")));
}

TEST_F(Telechargement, CorpsCoupeStatutEtAnnulation) {
    const std::string url = "https://127.0.0.1/essai.exe";
    http->route(url, {.taille = 450000, .coupeApres = 300000});
    auto r = telecharger(essai(url));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "connexion coupée");
    // What was received before the cut stays in the ".part" file: reads of 200000 and 100000
    // bytes.
    EXPECT_EQ(plateforme::infoFichier(installeur("essai.exe.part"))->taille, 300000);
    // The next attempt starts the ".part" file anew.
    http->route(url, {.taille = 1000});
    // The new body of 1000 bytes is shorter than the 300000 left behind, so a ".part" file that
    // was not emptied, or was continued, would give a different content.
    ASSERT_TRUE(telecharger(essai(url)));
    EXPECT_EQ(test::contenuDe(installeur("essai.exe")), corpsDe(1000));

    http->route(url, {.statut = 404});
    r = telecharger(essai(url));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), url + " : HTTP 404");

    http->route(url, {.taille = 450000});
    // Cancels from inside the first read. That read still returns its 200000 bytes, which are
    // reported, and nothing is reported after them: hence a single progress entry. `ctx` stays
    // cancelled, so this case has to be the last of the test.
    http->apresLecture = [this](std::int64_t) { ctx.annuler(); };
    r = telecharger(essai(url));
    ASSERT_FALSE(r);
    EXPECT_TRUE(ctx.annule());
    EXPECT_EQ(progression.size(), 1u);
}

// Through the platform's client and the test server: redirects are followed,
// and a chain that ends on plain HTTP is refused.
TEST_F(Telechargement, ServeurDeTest) {
    l->composants.http = nullptr;
    serveur.route("/fin", test::ReponseTest{.corps = "installateur"});
    // Three redirects lead from /court to /fin, all on the test server's plain HTTP address.
    serveur.chaineRedirections("/court", 3, "/fin");
    auto r = telecharger(essai(serveur.url("/court")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "téléchargement redirigé hors de Microsoft : " + serveur.adresse());
    // The chain was followed to its end and /fin was asked once: the refusal comes from looking at
    // the final address, not from stopping at the first redirect.
    EXPECT_EQ(serveur.nombreRequetes("/fin"), 1u);
    r = telecharger(essai(serveur.url("/absent")));
    ASSERT_FALSE(r);
    // This address is plain HTTP as well, yet the error is the 404: the status is examined before
    // the final address.
    EXPECT_EQ(r.error().texte(), serveur.url("/absent") + " : HTTP 404");
}

// Against nginx over HTTPS on 127.0.0.1 and 127.10.0.1 (both loopback; the
// second ends with the letters of the domain "0.0.1" without a dot before them).
TEST_F(Telechargement, HttpsReel) {
    const char* port = std::getenv("KAVRI_HTTPS_TEST");
    if (port == nullptr) GTEST_SKIP() << "KAVRI_HTTPS_TEST absent : lancer scripts/tests/prerequis.sh";
    l->composants.http = nullptr;
    const std::string https = std::string("https://127.0.0.1:") + port;
    // The first hop is plain HTTP on the test server and the last is HTTPS on an accepted host, so
    // the download goes through: intermediate addresses are not judged.
    serveur.redirection("/court", https + "/installeur.bin");
    auto r = telecharger(essai(serveur.url("/court")));
    ASSERT_TRUE(r) << r.error().texte();
    // Reads the fixture with a limit of 16 MiB (1 << 24).
    auto attendu = plateforme::lireFichier(dossierFixturesPrerequis() + "/https/installeur.bin", 1 << 24);
    ASSERT_TRUE(attendu);
    EXPECT_EQ(test::contenuDe(*r), *attendu);
    EXPECT_EQ(progression.back(), std::make_pair(static_cast<std::int64_t>(attendu->size()),
                                                 static_cast<std::int64_t>(attendu->size())));

    // The same cap as with the scripted client, now with a real server: exactly 400 MiB passes,
    // and the larger file is refused.
    r = telecharger(essai(https + "/limite.bin"));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(plateforme::infoFichier(*r)->taille, 419430400);
    r = telecharger(essai(https + "/au-dela.bin"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "installateur anormalement gros");

    // The certificate side is not what fails here: the message is the one for a host outside the
    // domain, with its port.
    serveur.redirection("/ailleurs", std::string("https://127.10.0.1:") + port + "/installeur.bin");
    r = telecharger(essai(serveur.url("/ailleurs")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), std::string("téléchargement redirigé hors de Microsoft : 127.10.0.1:") + port);
}

// --- preparerComposants ----------------------------------------------------

// What the stand-in installers do: the exit code or the error of the run.
struct Issue {
    std::uint32_t code = 0;
    std::optional<Erreur> erreur{};
};

// Simulates the machine on which the components are installed. `systeme` is the set of DLLs
// present: the presence check reads it and a successful run adds the DLLs of that installer to it,
// so the second check of `preparerComposants` sees the effect of the first pass. Tests steer it
// through `refusSignature` and `issues`, both keyed by the installer's file name.
class Preparation : public InstallationComposants {
protected:
    void SetUp() override {
        InstallationComposants::SetUp();
        maj::Manifeste m;
        m.Version = 1;
        // The program named here is the one whose imports are read; `jeu` must write its image at
        // this same path.
        m.Lancer = maj::Lancement{"bin/jeu.exe", {}, "donnees"};
        l->retenirManifeste(m);
        // The real components keep their own addresses, but the scripted client answers for them,
        // with a final address inside the test domain "0.0.1" so that the check on it passes.
        for (const composant* c : {&vcRedistX86, &directX9})
            http->route(c->URL, {.urlFinale = "https://telechargement.0.0.1/" + c->Fichier, .taille = 1000});
        l->composants.presente = [this](const std::string& n, std::uint16_t) { return systeme.contains(n); };
        l->composants.verifierSignature = [this](const std::string& chemin) -> Statut {
            signes.push_back(chemin);
            // Cuts after the last slash or backslash, as the path may use either separator. A file
            // without an entry counts as correctly signed.
            if (auto it = refusSignature.find(chemin.substr(chemin.find_last_of("/\\") + 1)); it != refusSignature.end())
                return echec(it->second);
            return {};
        };
        // Stands in for the elevated run. It also checks what the launcher must guarantee at that
        // moment: the window is passed on, the installer is still on disk and its arguments are
        // those of its component.
        l->composants.executer = [this](plateforme::PoigneeFenetre f, const std::string& programme,
                                        const std::vector<std::string>& args) -> Resultat<std::uint32_t> {
            const std::string nom = programme.substr(programme.find_last_of("/\\") + 1);
            lances.push_back(nom);
            EXPECT_EQ(f, fenetre);
            EXPECT_TRUE(plateforme::existe(programme)) << programme;
            EXPECT_EQ(args, nom == "dxwebsetup.exe" ? directX9.Args : vcRedistX86.Args);
            // `operator[]` creates a missing entry, which means code 0 and no error: a test sets
            // only the runs that should go differently.
            const Issue& issue = issues[nom];
            if (issue.erreur) return echec(*issue.erreur);
            // The DLLs are added whatever the exit code, so a refused code such as 1638 for
            // DirectX fails because of the code and not because the DLL is still missing.
            for (const std::string& dll : installe[nom]) systeme.insert(dll);
            return issue.code;
        };
    }
    // Writes an x86 PE image (machine 0x014C) that imports one function from each DLL given, in
    // that order.
    void jeu(const std::vector<std::string>& dll) {
        std::vector<test::ImportTest> imports;
        for (const std::string& d : dll) imports.push_back({d, {"f"}});
        ecrire("bin/jeu.exe", test::imagePE(0x014C, imports));
    }
    // The log's messages, without their time.
    std::vector<std::string> journal() {
        std::vector<std::string> lignes;
        auto texte = plateforme::lireFichier(chemin("kavri-launcher.log"), 1 << 20);
        // No log file means that nothing was logged, which is the expected outcome when no DLL is
        // missing.
        if (!texte) return lignes;
        for (std::size_t debut = 0; debut < texte->size();) {
            const std::size_t fin = texte->find("\r\n", debut);
            // Drops the 21 characters of the time prefix. A line that begins at 0 and ends at 60
            // gives the 39 characters from 21 on. Each line must end with "\r\n", which `debut`
            // then steps over; a change to the log's prefix has to be carried over here.
            lignes.push_back(texte->substr(debut + 21, fin - debut - 21));
            debut = fin + 2;
        }
        return lignes;
    }

    plateforme::PoigneeFenetre fenetre = reinterpret_cast<plateforme::PoigneeFenetre>(0x5678);
    std::set<std::string> systeme{"kernel32.dll"};
    std::map<std::string, std::string> refusSignature;
    std::map<std::string, Issue> issues;
    // What each installer brings. d3dcompiler_47.dll and api-ms-win-crt-heap-l1-1-0.dll are in
    // neither list, which is how the last case of the table still lacks them after both runs.
    std::map<std::string, std::vector<std::string>> installe{{"vc_redist.x86.exe", {"msvcp140.dll", "vcruntime140.dll"}},
                                                             {"dxwebsetup.exe", {"d3dx9_43.dll", "xinput1_3.dll"}}};
    std::vector<std::string> signes, lances;
};

TEST_F(Preparation, TableDesEchecs) {
    const std::string vc = vcRedistX86.URL, dx = directX9.URL;
    const std::string cheminVc = installeur("vc_redist.x86.exe"), cheminDx = installeur("dxwebsetup.exe");
    // A case gives the game's imports, an adjustment, and then the three things observed: the
    // message for the player, the log and the installers run. The last two show how far the work
    // went before it stopped.
    struct Cas {
        const char* nom;
        std::vector<std::string> dll;
        std::function<void()> regler;
        std::string resultat;  // empty: none
        std::vector<std::string> journal;
        std::vector<std::string> lances;
    };
    // The order of the components follows the missing DLLs: with d3dx9_43.dll first, DirectX is
    // handled first, and its refusal ends the work before Visual C++ is even downloaded. Exit
    // codes are judged per component: 1638 is an error for DirectX (0x666 in the message) and a
    // success for Visual C++, whose run with 3010 also lets the work go on.
    const std::vector<Cas> cas{
        {"rien ne manque", {"kernel32.dll"}, {}, "", {}, {}},
        {"téléchargement échoué",
         {"msvcp140.dll"},
         [&] { http->route(vc, {.statut = 404}); },
         "L'installation de Microsoft Visual C++ (x86) a échoué : " + vc + " : HTTP 404",
         {"DLL manquantes : msvcp140.dll", "téléchargement de Microsoft Visual C++ (x86) (" + vc + ")",
          "échec du téléchargement : " + vc + " : HTTP 404"},
         {}},
        {"signature refusée",
         {"msvcp140.dll"},
         [&] {
             // This text reaches both the player's message and the log, and the installer is not
             // run.
             refusSignature["vc_redist.x86.exe"] = "signé par \"Evil Corporation\" au lieu de Microsoft Corporation";
         },
         "L'installation de Microsoft Visual C++ (x86) a échoué : signé par \"Evil Corporation\" au lieu de "
         "Microsoft Corporation",
         {"DLL manquantes : msvcp140.dll", "téléchargement de Microsoft Visual C++ (x86) (" + vc + ")",
          "installateur rejeté : signé par \"Evil Corporation\" au lieu de Microsoft Corporation"},
         {}},
        {"consentement refusé au premier",
         {"d3dx9_43.dll", "msvcp140.dll"},
         [&] { issues["dxwebsetup.exe"].erreur = ErrInstallationRefusee(); },
         "L'installation de Microsoft DirectX 9 a été refusée. Le jeu ne peut pas démarrer sans ce composant.",
         {"DLL manquantes : d3dx9_43.dll, msvcp140.dll", "téléchargement de Microsoft DirectX 9 (" + dx + ")",
          "signature Microsoft vérifiée : " + cheminDx,
          "installation de Microsoft DirectX 9 : installation refusée dans la fenêtre de Windows"},
         {"dxwebsetup.exe"}},
        {"élévation échouée",
         {"msvcp140.dll"},
         [&] { issues["vc_redist.x86.exe"].erreur = Erreur("accès refusé"); },
         "L'installation de Microsoft Visual C++ (x86) a échoué : accès refusé",
         {"DLL manquantes : msvcp140.dll", "téléchargement de Microsoft Visual C++ (x86) (" + vc + ")",
          "signature Microsoft vérifiée : " + cheminVc, "installation de Microsoft Visual C++ (x86) : accès refusé"},
         {"vc_redist.x86.exe"}},
        {"code refusé",
         {"xinput1_3.dll"},
         [&] { issues["dxwebsetup.exe"].code = 1638; },
         "L'installation de Microsoft DirectX 9 a échoué : Microsoft DirectX 9 : code 1638 (0x666)",
         {"DLL manquantes : xinput1_3.dll", "téléchargement de Microsoft DirectX 9 (" + dx + ")",
          "signature Microsoft vérifiée : " + cheminDx, "installation de Microsoft DirectX 9 terminée, code 1638"},
         {"dxwebsetup.exe"}},
        {"Visual C++ 1638 accepté",
         {"vcruntime140.dll"},
         [&] { issues["vc_redist.x86.exe"].code = 1638; },
         "",
         {"DLL manquantes : vcruntime140.dll", "téléchargement de Microsoft Visual C++ (x86) (" + vc + ")",
          "signature Microsoft vérifiée : " + cheminVc, "installation de Microsoft Visual C++ (x86) terminée, code 1638"},
         {"vc_redist.x86.exe"}},
        {"toujours manquantes",
         {"api-ms-win-crt-heap-l1-1-0.dll", "d3dcompiler_47.dll", "d3dx9_43.dll"},
         [&] { issues["vc_redist.x86.exe"].code = 3010; },
         "Il manque des fichiers à Windows pour lancer le jeu : api-ms-win-crt-heap-l1-1-0.dll, d3dcompiler_47.dll",
         {"DLL manquantes : api-ms-win-crt-heap-l1-1-0.dll, d3dcompiler_47.dll, d3dx9_43.dll",
          "téléchargement de Microsoft Visual C++ (x86) (" + vc + ")", "signature Microsoft vérifiée : " + cheminVc,
          "installation de Microsoft Visual C++ (x86) terminée, code 3010",
          "téléchargement de Microsoft DirectX 9 (" + dx + ")", "signature Microsoft vérifiée : " + cheminDx,
          "installation de Microsoft DirectX 9 terminée, code 0",
          "toujours manquantes : api-ms-win-crt-heap-l1-1-0.dll, d3dcompiler_47.dll"},
         {"vc_redist.x86.exe", "dxwebsetup.exe"}},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        (void)plateforme::supprimer(chemin("kavri-launcher.log"));
        // Without this reset, the DLLs installed by one case would be present in the next, which
        // would then find nothing to do.
        systeme = {"kernel32.dll"};
        refusSignature.clear();
        issues.clear();
        lances.clear();
        // Restores the answers before `regler` runs, since one case replaces the Visual C++ route
        // with a 404.
        for (const composant* comp : {&vcRedistX86, &directX9})
            http->route(comp->URL, {.urlFinale = "https://telechargement.0.0.1/" + comp->Fichier, .taille = 1000});
        jeu(c.dll);
        // The first case has no adjustment, and calling an empty std::function throws.
        if (c.regler) c.regler();

        auto r = l->preparerComposants(ctx, fenetre);
        if (c.resultat.empty()) {
            EXPECT_TRUE(r) << r.error().texte();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().texte(), c.resultat);
            // Holds for the declined consent too: the caller gets an error that carries the
            // finished sentence, not the `ErrInstallationRefusee` value itself.
            EXPECT_FALSE(r.error().est(ErrInstallationRefusee()));
        }
        EXPECT_EQ(journal(), c.journal);
        EXPECT_EQ(lances, c.lances);
        // The installer never stays: deleted after a refused signature and after its run.
        EXPECT_FALSE(plateforme::existe(cheminVc));
        EXPECT_FALSE(plateforme::existe(cheminDx));
    }
}

TEST_F(Preparation, JeuNonInstalleOuIllisible) {
    // A second launcher on the same folder that was given no manifest, unlike `l`: it does not
    // know which program to examine.
    auto neuf = app::nouveauLanceur(racine, exe);
    auto r = neuf->preparerComposants(ctx, fenetre);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "jeu non installé");

    ecrire("bin/jeu.exe", "pas une image");
    // An image that cannot be read does not prevent the game from starting: the call succeeds, and
    // the log alone keeps the reason.
    ASSERT_TRUE(l->preparerComposants(ctx, fenetre));
    std::string exeJeu;
    plateforme::joindreChemin(exeJeu, racine, "bin/jeu.exe");
    EXPECT_EQ(journal(), std::vector<std::string>{"lecture des imports de " + exeJeu +
                                                  " impossible : pas une image PE : signature MZ absente"});
}

// A descriptor skipped for its unreadable DLL name goes to the log; the
// other DLLs are still checked.
TEST_F(Preparation, DescripteurIgnoreAuJournal) {
    test::PlanPE plan;
    // The first name has 600 characters and is refused as too long; the second is valid and its
    // DLL is missing. `plan` receives where the parts of the image were placed.
    ecrire("bin/jeu.exe", test::imagePE(0x014C, {{std::string(600, 'x'), {"f"}}, {"vcruntime140.dll", {"g"}}}, &plan));
    ASSERT_TRUE(l->preparerComposants(ctx, fenetre));
    std::string exeJeu;
    plateforme::joindreChemin(exeJeu, racine, "bin/jeu.exe");
    // Turns the position of the first DLL name in the file into its address in the loaded image:
    // its distance from the start of the section, added to the address of that section.
    const std::int64_t adresse = test::PlanPE::adresseSection + plan.nomsDll[0] - test::PlanPE::section;
    const std::vector<std::string> attendu{
        "descripteur d'importation ignoré dans " + exeJeu +
            fmt(" : nom sans fin ou trop long dans l'image PE (adresse 0x%X)", adresse),
        "DLL manquantes : vcruntime140.dll"};
    const auto lignes = journal();
    // Must stop the test when lines are missing, as the comparison below takes the first two
    // without looking. The lines about the download and the run come after them and are not
    // compared.
    ASSERT_GE(lignes.size(), attendu.size());
    EXPECT_EQ(std::vector<std::string>(lignes.begin(), lignes.begin() + 2), attendu);
    EXPECT_EQ(lances, std::vector<std::string>{"vc_redist.x86.exe"});
}

// The states shown: the download progress from the first chunk on, with the
// rate after the first second, then the consent request.
TEST_F(Preparation, EtatsAffichesEtTraduction) {
    jeu({"msvcp140.dll"});
    http->route(vcRedistX86.URL, {.urlFinale = "https://0.0.1/vc_redist.x86.exe", .taille = 450000});
    // A clock that moves only when the test says so: 700 ms per read that brought data, so the
    // three progress calls happen at 0.7, 1.4 and 2.1 seconds and the displayed rates are exact.
    auto horloge = std::chrono::steady_clock::now();
    l->maintenant = [&] { return horloge; };
    http->apresLecture = [&](std::int64_t) { horloge += std::chrono::milliseconds(700); };
    ASSERT_TRUE(l->preparerComposants(ctx, fenetre));

    const std::string titre = "Installation d'un composant Windows nécessaire au jeu : Microsoft Visual C++ (x86)…";
    const std::vector<app::Etat> etats = ui.etats();
    // One state for each of the three reads, then the consent request.
    ASSERT_EQ(etats.size(), 4u);
    // The rate is the bytes done over the time elapsed, in whole numbers: 400000 × 10 / 14 is
    // 285714 bytes per second at 1.4 s, and 450000 × 10 / 21 is 214285 at 2.1 s. At 0.7 s it is
    // still left out.
    const std::vector<std::pair<std::int64_t, std::string>> progression{
        {200000, taille(200000) + " / " + taille(450000)},
        {400000, taille(400000) + " / " + taille(450000) + "  ·  " + taille(400000 * 10 / 14) + "/s"},
        {450000, taille(450000) + " / " + taille(450000) + "  ·  " + taille(450000 * 10 / 21) + "/s"},
    };
    for (std::size_t i = 0; i < progression.size(); ++i) {
        const app::Etat& e = etats[i];
        EXPECT_EQ(e.Texte, titre);
        EXPECT_EQ(e.Detail, progression[i].second) << i;
        EXPECT_EQ(e.Fait, progression[i].first);
        EXPECT_EQ(e.Total, 450000);
        EXPECT_TRUE(e.Octets && e.Occupe && !e.Pret && !e.Erreur);
    }
    const app::Etat& consentement = etats.back();
    EXPECT_EQ(consentement.Texte, titre);
    EXPECT_EQ(consentement.Detail, "Windows va demander l'autorisation : accordez-la.");
    EXPECT_TRUE(consentement.Occupe && !consentement.Octets && !consentement.Pret && !consentement.Erreur);
    // The counts of the download do not carry over to this state.
    EXPECT_EQ(consentement.Fait, 0);
    EXPECT_EQ(consentement.Total, 0);

    // The result is in the player's language.
    test::LangueImposee anglais("en");
    // The run above installed this DLL; unless it is taken away again, nothing would be missing
    // and no error would come.
    systeme.erase("msvcp140.dll");
    issues["vc_redist.x86.exe"].erreur = ErrInstallationRefusee();
    auto r = l->preparerComposants(ctx, fenetre);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(),
              "Installation of Microsoft Visual C++ (x86) was declined. The game cannot start without it.");
    // Only the sentence around it is translated: the detail of the underlying error is inserted as
    // it came.
    issues["vc_redist.x86.exe"].erreur = Erreur("accès refusé");
    EXPECT_EQ(l->preparerComposants(ctx, fenetre).error().texte(),
              "Installation of Microsoft Visual C++ (x86) failed: accès refusé");
}

}  // namespace
