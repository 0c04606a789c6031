// The Windows side of the prerequisites, under Wine: where Windows finds a
// DLL, the Authenticode check of installers signed by osslsigncode with test
// certificates (made by scripts/tests/prerequis.sh into KAVRI_PREREQUIS_TEST),
// and the elevated run of a stand-in installer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <map>
#include <thread>

#include "KavriLauncher/prerequis/prerequis_windows.hpp"
#include "plateforme/windows/procedures.hpp"
#include "commun/encodage.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"
#include "support/dossier_jeu.hpp"
#include "support/fixtures_prerequis.hpp"
#include "support/http_scripte.hpp"
#include "support/image_pe.hpp"
#include "support/lanceur_test.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using namespace kavri::app;

namespace {

// --- dllSysteme ----------------------------------------------------------------

class DllSysteme : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        windows = racine_ + "\\Windows";
        std::filesystem::create_directories(essai::versChemin(windows + "\\System32"));
        std::filesystem::create_directories(essai::versChemin(racine_ + "\\autre"));
        poser("Windows/System32/seul64.dll", "");
        poser("Windows/racine.dll", "");
        poser("autre/chemin.dll", "");
        std::filesystem::create_directories(essai::versChemin(windows + "\\System32\\dossier.dll"));
    }
    void avecSysWow64() {
        poser("Windows/SysWOW64/seul32.dll", "");
    }
    test::VariableTemporaire systemRoot{"SystemRoot", std::nullopt};
    test::VariableTemporaire path{"PATH", std::nullopt};
    std::string windows;
};

TEST_F(DllSysteme, DossierSystemeDossierWindowsPuisPath) {
    test::definirVariable("SystemRoot", windows);
    test::definirVariable("PATH", "\"" + racine_ + "\\autre\";;" + racine_ + "\\absent");
    for (const auto& [nom, machine, attendu] : std::vector<std::tuple<std::string, std::uint16_t, bool>>{
             {"seul64.dll", 0x8664, true},   {"racine.dll", 0x8664, true}, {"chemin.dll", 0x8664, true},
             {"absente.dll", 0x8664, false}, {"dossier.dll", 0x8664, false},
             // Without SysWOW64, a 32-bit image also gets System32.
             {"seul64.dll", machineI386, true}, {"chemin.dll", machineI386, true}})
        EXPECT_EQ(dllSysteme(nom, machine), attendu) << nom << " " << machine;
}

// On 64-bit Windows a 32-bit image never gets System32, not even through PATH.
TEST_F(DllSysteme, UneImage32BitsNeVoitPasSystem32) {
    avecSysWow64();
    test::definirVariable("SystemRoot", windows);
    for (const std::string& entree : {windows + "\\System32", windows + "\\SYSTEM32\\", windows + "\\.\\system32\\\\",
                                      windows + "\\autre\\..\\System32"}) {
        test::definirVariable("PATH", racine_ + "\\autre;" + entree);
        EXPECT_FALSE(dllSysteme("seul64.dll", machineI386)) << entree;
        EXPECT_TRUE(dllSysteme("seul32.dll", machineI386)) << entree;
        EXPECT_TRUE(dllSysteme("chemin.dll", machineI386)) << entree;
        EXPECT_TRUE(dllSysteme("seul64.dll", 0x8664)) << entree;
        EXPECT_FALSE(dllSysteme("seul32.dll", 0x8664)) << entree;
    }
    // A quoted PATH entry may hold a semicolon.
    std::filesystem::create_directories(essai::versChemin(racine_ + "\\a;b"));
    poser("a;b/guillemets.dll", "");
    test::definirVariable("PATH", "\"" + racine_ + "\\a;b\"");
    EXPECT_TRUE(dllSysteme("guillemets.dll", 0x8664));
}

TEST_F(DllSysteme, SansSystemRootLeDossierWindowsParDefaut) {
    EXPECT_TRUE(dllSysteme("kernel32.dll", 0x8664));
    EXPECT_FALSE(dllSysteme("kavri-absente.dll", 0x8664));
}

// --- verifierSignatureMicrosoft --------------------------------------------
// Wine's WinVerifyTrust does not check the root: the test CA is trusted
// nowhere, yet passes. The refusal of an untrusted root rests on Windows.

TEST(Signature, SeulMicrosoftCorporationEstAccepte) {
    EXIGER_FIXTURES_PREREQUIS();
    const std::string d = dossierFixturesPrerequis() + "/signature/";
    EXPECT_TRUE(verifierSignatureMicrosoft(d + "signe-microsoft.exe"));
    const std::vector<std::pair<std::string, std::string>> refus{
        {"signe-evil.exe", "signé par \"Evil Corporation\" au lieu de Microsoft Corporation"},
        {"non-signe.exe", "signature numérique invalide (0x800B0100)"},
        {"altere.exe", "signature numérique invalide (0x80096010)"},
        {"absent.exe", "signature numérique invalide (0x"},
    };
    for (const auto& [fichier, texte] : refus) {
        auto r = verifierSignatureMicrosoft(d + fichier);
        ASSERT_FALSE(r) << fichier;
        EXPECT_TRUE(r.error().texte().starts_with(texte)) << fichier << " : " << r.error().texte();
    }
}

// --- executerEleve --------------------------------------------------------------

class Elevation : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        auto exe = plateforme::cheminExecutable();
        ASSERT_TRUE(exe);
        const auto echo = essai::versChemin(*exe).parent_path() / essai::versChemin(KAVRI_ECHO_ARGUMENTS);
        installeur = chemin("composants é/installeur.exe");
        std::filesystem::create_directories(essai::versChemin(chemin("composants é")));
        std::filesystem::copy_file(echo, essai::versChemin(installeur));
    }
    std::string installeur;
};

// The stand-in installer writes its working folder and arguments, then exits
// with the code it is given; the code comes back whole.
TEST_F(Elevation, RendLeCodeDeSortie) {
    for (std::uint32_t code : {0u, 3010u, 1638u, 1641u, 5u}) {
        const std::string appel = chemin("appel.txt");
        auto r = executerEleve(nullptr, installeur, {appel, std::to_string(code), "0", "/install", "/quiet"});
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ(*r, code);
        auto ecrit = plateforme::lireFichier(appel, 1 << 16);
        ASSERT_TRUE(ecrit);
        std::string dossierWindows;
        plateforme::joindreChemin(dossierWindows, chemin("composants é"), "");
        EXPECT_EQ(*ecrit, hexMinuscule(dossierWindows) + "\n" + hexMinuscule(appel) + "\n" +
                              hexMinuscule(std::to_string(code)) + "\n" + hexMinuscule("0") + "\n" +
                              hexMinuscule("/install") + "\n" + hexMinuscule("/quiet") + "\n");
    }
}

TEST_F(Elevation, ConsentementRefuseEtAutresEchecs) {
    struct Cas {
        DWORD erreur;
        bool refus;
    };
    for (const Cas& c : {Cas{ERROR_CANCELLED, true}, Cas{ERROR_ACCESS_DENIED, false}}) {
        SHELLEXECUTEINFOW vu{};
        std::wstring verbe, parametres;
        auto r = executerEleve(reinterpret_cast<plateforme::PoigneeFenetre>(0x1234), installeur, {"/Q"},
                               [&](SHELLEXECUTEINFOW* info) {
                                   vu = *info;
                                   verbe = info->lpVerb;
                                   parametres = info->lpParameters;
                                   SetLastError(c.erreur);
                                   return FALSE;
                               });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().est(ErrInstallationRefusee()), c.refus);
        if (c.refus) {
            EXPECT_EQ(r.error().texte(), "installation refusée dans la fenêtre de Windows");
        }
        EXPECT_EQ(vu.cbSize, 112u);
        EXPECT_EQ(vu.fMask, 0x140u);
        EXPECT_EQ(vu.hwnd, reinterpret_cast<HWND>(0x1234));
        EXPECT_EQ(verbe, L"runas");
        EXPECT_EQ(parametres, L"/Q");
        EXPECT_EQ(vu.nShow, SW_SHOWNORMAL);
    }
}

// Started without a process handle: nothing to wait for, success.
TEST_F(Elevation, SansProcessusCodeZero) {
    auto r = executerEleve(nullptr, installeur, {}, [](SHELLEXECUTEINFOW* info) {
        info->hProcess = nullptr;
        return TRUE;
    });
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(*r, 0u);
}

// The shell's verbs want COM, apartment-threaded, on the thread that calls
// them. A thread already in COM keeps its apartment, and afterwards the
// thread is in COM as much as it was before. Each case on a new thread, as
// the tasks that install components are.
TEST_F(Elevation, ComEnAppartementPendantLeLancement) {
    struct Cas {
        const char* nom;
        std::optional<DWORD> avant;  // the thread's own COM initialisation
        HRESULT pendant;             // a further apartment-threaded one, in the call
    };
    for (const Cas& c : {Cas{"sans COM", std::nullopt, S_FALSE}, Cas{"appartement", COINIT_APARTMENTTHREADED, S_FALSE},
                         Cas{"multithread", COINIT_MULTITHREADED, RPC_E_CHANGED_MODE}}) {
        HRESULT initial = S_OK, pendant = E_UNEXPECTED, apres = E_UNEXPECTED;
        bool reussi = false;
        std::thread([&] {
            if (c.avant) initial = proc::CoInitializeEx(nullptr, *c.avant);
            reussi = executerEleve(nullptr, installeur, {}, [&](SHELLEXECUTEINFOW* info) {
                pendant = proc::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
                if (SUCCEEDED(pendant)) proc::CoUninitialize();
                info->hProcess = nullptr;
                return TRUE;
            }).has_value();
            apres = proc::CoInitializeEx(nullptr, c.avant.value_or(COINIT_APARTMENTTHREADED));
            if (SUCCEEDED(apres)) proc::CoUninitialize();
            if (c.avant && SUCCEEDED(initial)) proc::CoUninitialize();
        }).join();
        EXPECT_EQ(initial, S_OK) << c.nom;
        EXPECT_TRUE(reussi) << c.nom;
        EXPECT_EQ(pendant, c.pendant) << c.nom;
        EXPECT_EQ(apres, c.avant ? S_FALSE : S_OK) << c.nom;
    }
}

// --- The installer held from its check to the end of its run -----------------
// Another program of the player's tries to put other bytes in place of the
// downloaded installer while it is checked and while it runs elevated; both
// must see the downloaded bytes.

class InstalleurTenu : public test::LanceurTest {
protected:
    void SetUp() override {
        LanceurTest::SetUp();
        poser("temp/.garde", "");
        tmp.emplace("TMP", chemin("temp"));
        maj::Manifeste m;
        m.Version = 1;
        m.Lancer = maj::Lancement{"bin/jeu.exe", {}, ""};
        l->retenirManifeste(m);
        ecrire("bin/jeu.exe", test::imagePE(machineI386, {{"MSVCP140.dll", {"f"}}}));
        test::ReponseScriptee reponse;
        reponse.corps = corps;
        http->scripter(vcRedistX86.URL, reponse);
        l->composants.http = http;
        l->composants.presente = [this](const std::string&, std::uint16_t) { return installe; };
        l->composants.verifierSignature = [this](const std::string& installeur) -> Statut {
            vus["vérification"] = tentatives(installeur);
            return {};
        };
        l->composants.executer = [this](plateforme::PoigneeFenetre, const std::string& installeur,
                                        const std::vector<std::string>&) -> Resultat<std::uint32_t> {
            vus["exécution"] = tentatives(installeur);
            installe = true;
            return 0u;
        };
    }

    // Which of the other program's moves on the installer go through.
    static std::map<std::string, bool> tentatives(const std::string& installeur) {
        const std::wstring w = essai::versChemin(installeur).wstring();
        std::map<std::string, bool> r;
        r["lecture"] = plateforme::lireFichier(installeur, 1 << 20).value_or("") == corps;
        HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        r["écriture"] = h != INVALID_HANDLE_VALUE;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        const std::wstring leurre = w + L".leurre";
        HANDLE l = CreateFileW(leurre.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (l != INVALID_HANDLE_VALUE) CloseHandle(l);
        r["remplacement"] = MoveFileExW(leurre.c_str(), w.c_str(), MOVEFILE_REPLACE_EXISTING);
        DeleteFileW(leurre.c_str());
        const std::wstring ailleurs = w + L".ailleurs";
        r["renommage"] = MoveFileExW(w.c_str(), ailleurs.c_str(), 0);
        if (r["renommage"]) MoveFileExW(ailleurs.c_str(), w.c_str(), 0);
        r["suppression"] = DeleteFileW(w.c_str());
        return r;
    }

    static constexpr const char* corps = "MZ l'installateur téléchargé";
    std::optional<test::VariableTemporaire> tmp;
    std::shared_ptr<test::ClientHttpScripte> http = std::make_shared<test::ClientHttpScripte>();
    bool installe = false;
    std::map<std::string, std::map<std::string, bool>> vus;
};

TEST_F(InstalleurTenu, NiEcritNiRemplaceNiSupprimeDeLaVerificationALaFinDeLExecution) {
    ASSERT_TRUE(l->preparerComposants(ctx, nullptr));
    const std::map<std::string, bool> seuleLaLecture{
        {"lecture", true}, {"écriture", false}, {"remplacement", false}, {"renommage", false}, {"suppression", false}};
    EXPECT_EQ(vus, (std::map<std::string, std::map<std::string, bool>>{{"vérification", seuleLaLecture},
                                                                        {"exécution", seuleLaLecture}}));
    // Let go once the run has ended: deleted as before.
    auto restants = plateforme::listerDossier(chemin("temp/KavriComposants"));
    ASSERT_TRUE(restants);
    EXPECT_TRUE(restants->empty());
}

// --- The whole installation, for real ---------------------------------------
// The components' test addresses lead to nginx on 127.0.0.1:443 inside the
// namespaces of scripts/tests/prerequis.sh, which serves kavri-installeur-essai
// signed by the test "Microsoft Corporation"; a fresh Windows folder lacks
// the game's DLLs until the stand-in installers create them.

class PreparationReelle : public test::LanceurTest {
protected:
    void SetUp() override {
        LanceurTest::SetUp();
        if (std::getenv("KAVRI_HTTPS_TEST") == nullptr) GTEST_SKIP() << "KAVRI_HTTPS_TEST absent : lancer scripts/tests/prerequis.sh";
        windows = chemin("Windows");
        std::filesystem::create_directories(essai::versChemin(windows + "/System32"));
        poser("Windows/SysWOW64/kernel32.dll", "");
        poser("temp/.garde", "");
        maj::Manifeste m;
        m.Version = 1;
        m.Lancer = maj::Lancement{"bin/jeu.exe", {}, ""};
        l->retenirManifeste(m);
        ecrire("bin/jeu.exe", test::imagePE(machineI386, {{"KERNEL32.dll", {"f"}}, {"d3dx9_43.dll", {"f"}},
                                                           {"MSVCP140.dll", {"f"}}}));
        variables.emplace_back("SystemRoot", windows);
        variables.emplace_back("PATH", chemin("bin"));
        variables.emplace_back("TMP", chemin("temp"));
        variables.emplace_back("KAVRI_INSTALLEUR_TRACE", chemin("trace.txt"));
        variables.emplace_back("KAVRI_INSTALLEUR_DLL",
                               chemin("Windows/SysWOW64/d3dx9_43.dll") + ";" + chemin("Windows/SysWOW64/msvcp140.dll"));
    }
    std::string windows;
    std::list<test::VariableTemporaire> variables;
};

TEST_F(PreparationReelle, TelechargeVerifieInstalleEtVerifieDeNouveau) {
    test::VariableTemporaire code("KAVRI_INSTALLEUR_CODE", "3010");
    auto r = l->preparerComposants(ctx, nullptr);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(test::contenuDe(chemin("trace.txt")), "/Q\n/install /quiet /norestart\n");
    const std::string journal = test::contenuDe(chemin("kavri-launcher.log"));
    for (const char* ligne : {"DLL manquantes : d3dx9_43.dll, msvcp140.dll", "signature Microsoft vérifiée : ",
                              "installation de Microsoft DirectX 9 terminée, code 3010",
                              "installation de Microsoft Visual C++ (x86) terminée, code 3010"})
        EXPECT_NE(journal.find(ligne), std::string::npos) << ligne << "\n" << journal;
    EXPECT_EQ(journal.find("toujours manquantes"), std::string::npos) << journal;
    auto restants = plateforme::listerDossier(chemin("temp/KavriComposants"));
    ASSERT_TRUE(restants);
    EXPECT_TRUE(restants->empty());  // each installer deleted after its run
}

TEST_F(PreparationReelle, CodeRefuseParDirectX) {
    test::VariableTemporaire code("KAVRI_INSTALLEUR_CODE", "1638");
    auto r = l->preparerComposants(ctx, nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texte(), "L'installation de Microsoft DirectX 9 a échoué : Microsoft DirectX 9 : code 1638 (0x666)");
    EXPECT_EQ(test::contenuDe(chemin("trace.txt")), "/Q\n");
}

}  // namespace
