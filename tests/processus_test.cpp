/*
 * Starts a real helper program as a child process and checks what it received, how it is waited
 * for, where its output goes and how failed launches are reported. The fixture copies the helper
 * into a scratch folder, builds the launch options, and after the wait decodes the file in which
 * the child wrote its working folder and arguments. That file is complete only once the child has
 * ended, so each test waits before reading it. The remaining tests start no child: they cover
 * Windows quoting, this process's own arguments and path, and the search through PATH.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "support/dossier_jeu.hpp"
#include "commun/encodage.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/arguments.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/processus.hpp"
#include "support/flux_standard.hpp"
#include "support/variable_test.hpp"

using namespace kavri;
using namespace kavri::plateforme;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using essai::versChemin;
using essai::depuisChemin;

const std::string nomAide = KAVRI_ECHO_ARGUMENTS;
// Decided from the helper's name at run time, it selects both the suffix of the copied file and
// the range of exit codes that can be tested.
const bool aideWindows = nomAide.ends_with(".exe");

// What the helper wrote back: its working folder, then its arguments.
struct Echo {
    std::string dossier;
    std::vector<std::string> arguments;
};

// A scratch folder with a space and non-ASCII letters in its name, holding a
// copy of the helper under a name of the same kind.
class ProcessusEnfant : public ::testing::Test {
protected:
    // The random number in the folder name keeps runs that overlap, or that left files behind,
    // from sharing a folder. The helper is looked for beside the running test program, so both
    // must be in the same folder.
    void SetUp() override {
        std::random_device alea;
        racine_ = depuisChemin(fs::temp_directory_path()) + "/kavri processus é-Ж-" + std::to_string(alea());
        fs::create_directories(versChemin(racine_ + "/travail Ж"));
        fs::create_directories(versChemin(racine_ + "/bin é"));
        auto exe = cheminExecutable();
        ASSERT_TRUE(exe) << exe.error().texte();
        aide_ = racine_ + "/bin é/kavri echo é" + (aideWindows ? ".exe" : "");
        fs::copy_file(versChemin(*exe).parent_path() / versChemin(nomAide), versChemin(aide_));
    }
    // The error_code form does not throw, so a file that cannot be deleted does not turn into a
    // test failure.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(versChemin(racine_), ec);
    }

    // Options that run the helper: it writes to `sortie()`, exits with
    // `code` after `pause`, and gets `arguments` after its own three.
    OptionsProcessus options(std::uint32_t code, std::chrono::milliseconds pause = 0ms,
                             std::vector<std::string> arguments = {}) const {
        // The helper's own three arguments come first and in this order: options(7, 1500ms) gives
        // the output path, "7" and "1500". The working folder and the output streams keep their
        // defaults unless the test sets them.
        OptionsProcessus o;
        o.executable = aide_;
        o.arguments = {sortie(), std::to_string(code), std::to_string(pause.count())};
        o.arguments.insert(o.arguments.end(), arguments.begin(), arguments.end());
        return o;
    }
    std::string sortie() const { return racine_ + "/sortie é.txt"; }

    // Each line holds one value in hexadecimal, so an argument such as "a\nb" still takes a single
    // line and an empty argument remains as an empty line. A line that cannot be decoded becomes a
    // marker instead of being dropped, which keeps the later arguments in their places. An
    // unreadable file records a failure and gives an empty Echo.
    Echo lireEcho() const {
        Echo e;
        auto texte = lireFichier(sortie(), 1 << 20);
        if (!texte) {
            ADD_FAILURE() << texte.error().texte();
            return e;
        }
        std::istringstream lignes(*texte);
        std::string ligne;
        bool premiere = true;
        while (std::getline(lignes, ligne)) {
            std::string valeur = decoderHex(ligne).value_or("<illisible>");
            if (premiere)
                e.dossier = valeur;
            else
                e.arguments.push_back(valeur);
            premiere = false;
        }
        return e;
    }

    std::string racine_;
    std::string aide_;
};

}  // namespace

TEST(ProcessusCitation, ArgumentsSelonLesReglesDeWindows) {
    struct Cas {
        std::string argument, attendu;
    } cas[] = {
        {"", R"("")"},
        {"simple", "simple"},
        {"deux mots", R"("deux mots")"},
        {"a\tb", "\"a\tb\""},
        {R"(a"b)", R"("a\"b")"},
        {R"(")", R"("\"")"},
        {R"(a\b)", R"(a\b)"},  // no quote in sight: backslashes stay single
        {R"(\\serveur\partage)", R"(\\serveur\partage)"},
        {R"(a\b c)", R"("a\b c")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(fin\)", R"(fin\)"},
        {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
        {R"(a b\\)", R"("a b\\\\")"},
        {R"(\\")", R"("\\\\\"")"},
        {"é", "é"},
        {"é Ж 日本", "\"é Ж 日本\""},
    };
    for (const auto& c : cas) EXPECT_EQ(citerArgumentWindows(c.argument), c.attendu) << c.argument;
    // The program's path follows the same quoting as the arguments, and the empty argument must
    // remain visible as a pair of quotes or the child would lose it.
    EXPECT_EQ(ligneCommandeWindows(R"(C:\Jeux\Kavri Morvane\jeu.exe)", {"-x", "", "a b", R"(D:\)"}),
              R"("C:\Jeux\Kavri Morvane\jeu.exe" -x "" "a b" D:\)");
    EXPECT_EQ(ligneCommandeWindows(R"(C:\jeu.exe)", {}), R"(C:\jeu.exe)");
}

TEST_F(ProcessusEnfant, LEnfantRecoitSesArgumentsTelsQuelsEtSonDossier) {
    // Besides quotes and backslashes, the list holds text that a shell would expand, such as *,
    // %PATH% and $HOME: it must arrive unchanged.
    const std::vector<std::string> difficiles = {
        "",        " ",         "deux mots",       "\ttab",          "guillemet\"milieu", "\"",
        "\\",      "fin\\",     "fin espace \\",   "\\\\serveur\\p", "a\\\"b",            "a\\\\\"b c",
        "\"\"",    "é Ж 日本 🎮", "--drapeau=valeur", "*",               "%PATH%",            "$HOME",
        "'simple'", "a\nb",
    };
    OptionsProcessus o = options(42, 0ms, difficiles);
    o.dossier = racine_ + "/travail Ж";
    auto p = plateforme::Processus::lancer(o);
    ASSERT_TRUE(p) << p.error().texte();
    EXPECT_NE(p->pid(), 0u);
    auto code = p->attendre();
    ASSERT_TRUE(code) << code.error().texte();
    EXPECT_EQ(*code, 42u);

    Echo e = lireEcho();
    // The helper reports its own three arguments too, so the whole list is compared and not just
    // the difficult ones.
    EXPECT_EQ(e.arguments, o.arguments);
    std::error_code ec;
    // Compares the folders themselves, as the child may spell the same path differently. An error
    // gives false, and so fails the test.
    EXPECT_TRUE(fs::equivalent(versChemin(e.dossier), versChemin(o.dossier), ec)) << e.dossier;
}

TEST_F(ProcessusEnfant, SansDossierLEnfantTravailleDansCeluiDuParent) {
    auto p = plateforme::Processus::lancer(options(0));
    ASSERT_TRUE(p) << p.error().texte();
    ASSERT_TRUE(p->attendre());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(versChemin(lireEcho().dossier), fs::current_path(), ec));
}

TEST_F(ProcessusEnfant, CodesDeSortie) {
    // A POSIX exit status keeps only eight bits, hence the limit of 255. Windows codes have 32
    // bits, and even the one with all bits set must come back as a code and not as an error.
    std::vector<std::uint32_t> codes = {0, 1, 255};
    if (aideWindows) codes.insert(codes.end(), {0xC0000135u, 0xFFFFFFFFu});
    for (std::uint32_t c : codes) {
        SCOPED_TRACE(c);
        auto p = plateforme::Processus::lancer(options(c));
        ASSERT_TRUE(p) << p.error().texte();
        auto code = p->attendre();
        ASSERT_TRUE(code) << code.error().texte();
        EXPECT_EQ(*code, c);
    }
}

TEST_F(ProcessusEnfant, AttenteLimiteeAnnulableEtRepetee) {
    auto p = plateforme::Processus::lancer(options(7, 1500ms));
    ASSERT_TRUE(p) << p.error().texte();

    // Running out of time is not an error: the result succeeds but holds no code, and the child
    // can still be waited for.
    auto limite = p->attendre(50ms);
    ASSERT_TRUE(limite) << limite.error().texte();
    EXPECT_FALSE(*limite) << "the child is still sleeping";

    // A context cancelled beforehand ends the wait with ErrAnnule although the child is still
    // running.
    Contexte deja;
    deja.annuler();
    auto annulee = p->attendre(deja);
    ASSERT_FALSE(annulee);
    EXPECT_TRUE(annulee.error().est(ErrAnnule()));

    Contexte ctx;
    // The thread cancels its own copy of the context, so the copy must share its state with the
    // one being waited on.
    std::jthread annuleur([ctx] {
        std::this_thread::sleep_for(100ms);
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    annulee = p->attendre(ctx);
    // The child sleeps 1500 ms and cancellation comes after about 100 ms, so a return within 1000
    // ms shows that the cancellation ended the wait, not the child's exit.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 1000ms);
    ASSERT_FALSE(annulee);
    EXPECT_TRUE(annulee.error().est(ErrAnnule()));

    // A move keeps the child; the moved-from value refuses to wait.
    plateforme::Processus q = std::move(*p);
    EXPECT_FALSE(p->attendre());
    auto code = q.attendre(Contexte());
    ASSERT_TRUE(code) << code.error().texte();
    EXPECT_EQ(*code, 7u);
    // Once ended, every wait gives the same code at once.
    auto encore = q.attendre(0ms);
    // Two levels to check: the wait succeeded, then it holds a code. An empty inner value would
    // mean the time ran out.
    ASSERT_TRUE(encore && *encore);
    EXPECT_EQ(**encore, 7u);
    EXPECT_EQ(q.attendre().value_or(0), 7u);
}

TEST_F(ProcessusEnfant, FluxNulsOuHerites) {
    const std::string capture = racine_ + "/capture.txt";
    for (FluxStandard flux : {FluxStandard::nul, FluxStandard::herites}) {
        SCOPED_TRACE(flux == FluxStandard::nul ? "nul" : "herites");
        {
            // This process's own output goes to the capture file for the length of the block; the
            // file is read after the redirection has ended. An inheriting child writes there, one
            // with null streams leaves no trace.
            test::SortieStandardRedirigee redirection(capture);
            ASSERT_TRUE(redirection.active());
            OptionsProcessus o = options(0);
            o.flux = flux;
            auto p = plateforme::Processus::lancer(o);
            ASSERT_TRUE(p) << p.error().texte();
            ASSERT_TRUE(p->attendre());
        }
        auto texte = lireFichier(capture, 1 << 20);
        ASSERT_TRUE(texte) << texte.error().texte();
        EXPECT_EQ(texte->find("kavri-sortie-standard") != std::string::npos, flux == FluxStandard::herites) << *texte;
    }
}

// What the child writes goes to the file named, emptied first; none of it to
// this process's own output.
TEST_F(ProcessusEnfant, FluxVersUnFichier) {
    const std::string capture = racine_ + "/capture.txt", fichier = racine_ + "/travail Ж/sortie Ж.txt";
    // The old content is far longer than the 22 bytes the child writes, so a file that was not
    // emptied would still show the rest of the x's.
    ASSERT_TRUE(ecrireFichier(fichier, std::string(4096, 'x')));
    {
        test::SortieStandardRedirigee redirection(capture);
        ASSERT_TRUE(redirection.active());
        OptionsProcessus o = options(0);
        o.flux = FluxStandard::fichier;
        o.fichierSortie = fichier;
        auto p = plateforme::Processus::lancer(o);
        ASSERT_TRUE(p) << p.error().texte();
        ASSERT_TRUE(p->attendre());
    }
    EXPECT_EQ(lireFichier(fichier, 1 << 20).value_or(""), "kavri-sortie-standard\n");
    // The fallback "?" tells a capture that cannot be read from one that is empty, as expected
    // here.
    EXPECT_EQ(lireFichier(capture, 1 << 20).value_or("?"), "");
}

TEST_F(ProcessusEnfant, EchecsDeLancement) {
    OptionsProcessus absent = options(0);
    absent.executable = racine_ + "/bin é/absent" + (aideWindows ? ".exe" : "");
    auto p = plateforme::Processus::lancer(absent);
    ASSERT_FALSE(p);
    EXPECT_TRUE(estAbsent(p.error())) << p.error().texte();
    EXPECT_NE(p.error().texte().find(absent.executable), std::string::npos) << p.error().texte();

    // The program exists this time, so the message must name the working folder as the cause, and
    // give its path.
    OptionsProcessus sansDossier = options(0);
    sansDossier.dossier = racine_ + "/pas là";
    p = plateforme::Processus::lancer(sansDossier);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().texte().find("dossier de travail"), std::string::npos) << p.error().texte();
    EXPECT_NE(p.error().texte().find(sansDossier.dossier), std::string::npos) << p.error().texte();

    // A NUL character cannot reach the child: nothing is started.
    OptionsProcessus nul = options(0, 0ms, {std::string("a\0b", 3)});
    p = plateforme::Processus::lancer(nul);
    ASSERT_FALSE(p);
    EXPECT_FALSE(existe(sortie()));
}

// Windows reads the process's own wide command line, not `argv`: it must
// agree with what main received.
TEST(ProcessusExecutable, ArgumentsDuProgrammeEnCours) {
    std::vector<std::string> attendus = ::testing::internal::GetArgvs();  // as main received them
    ASSERT_FALSE(attendus.empty());
    std::vector<char*> argv;
    // These pointers lead into the strings of attendus, so its first element, the program's name,
    // is erased only after the call.
    for (std::string& a : attendus) argv.push_back(a.data());
    auto args = plateforme::argumentsProcessus(static_cast<int>(argv.size()), argv.data());
    attendus.erase(attendus.begin());
    EXPECT_EQ(args, attendus);
}

TEST(ProcessusExecutable, CheminDuProgrammeEnCours) {
    auto exe = cheminExecutable();
    ASSERT_TRUE(exe) << exe.error().texte();
    fs::path p = versChemin(*exe);
    EXPECT_TRUE(p.is_absolute()) << *exe;
    EXPECT_TRUE(fs::is_regular_file(p)) << *exe;
    EXPECT_TRUE(depuisChemin(p.filename()).starts_with("kavri_tests")) << *exe;
}

// The first folder of PATH that holds the program wins; empty entries and
// a folder of the program's name are passed over.
class ProgrammeDansPath : public essai::DossierJeu {};

TEST_F(ProgrammeDansPath, PremierDossierQuiLeContient) {
#ifdef _WIN32
    const char separateur = ';';
    const std::string fichier = "outil.exe";
#else
    const char separateur = ':';
    const std::string fichier = "outil";
#endif
    // Folder a lacks the program, two separators in a row make an empty entry, and b holds only a
    // folder of that name. The file in c therefore wins, and the one in d is never chosen. On
    // Windows the search is given "outil" and must find "outil.exe".
    poser("a/autre", "x");
    std::filesystem::create_directories(versChemin(chemin("b/" + fichier)));
    poser("c/" + fichier, "x");
    poser("d/" + fichier, "x");
    std::string s(1, separateur);
    test::VariableTemporaire path("PATH", chemin("a") + s + s + chemin("b") + s + chemin("c") + s + chemin("d"));
    EXPECT_EQ(programmeDansPath("outil"), joindreChemin(chemin("c"), fichier));
    // With only folder a left in PATH nothing matches, and the result is an empty string.
    test::VariableTemporaire vide("PATH", chemin("a"));
    EXPECT_EQ(programmeDansPath("outil"), "");
}
