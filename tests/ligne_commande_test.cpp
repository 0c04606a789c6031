/*
 * Checks how a list of command line arguments becomes the launcher's options.
 * analyserLigneCommande gives either the parsed options or an error that carries a status and a
 * text to show. avecDossier goes the other way: from the original arguments and options whose
 * folder was changed, it rebuilds a list that parses to the new folder. The tests share no state.
 */
#include <gtest/gtest.h>

#include <optional>

#include "KavriLauncher/controleur/ligne_commande.hpp"

using namespace kavri::app;

namespace {

std::string decrire(const std::vector<std::string>& args) {
    // The brackets keep empty arguments and inner spaces visible in a failure message:
    // {"-dossier", ""} reads "[-dossier] [] ".
    std::string r;
    for (const auto& a : args) r += "[" + a + "] ";
    return r;
}

}  // namespace

// Each row gives all four expected values, so a flag that wrongly turns another one on is seen
// too. -dossier takes the next argument whatever it looks like: with {"-dossier", "-console"} the
// folder is "-console" and console stays false.
TEST(LigneCommande, FormesAcceptees) {
    struct Cas {
        std::vector<std::string> args;
        bool console, jouer, attendre;
        std::string dossier;
    } cas[] = {
        {{}, false, false, false, ""},
        {{"-console"}, true, false, false, ""},
        {{"--console"}, true, false, false, ""},
        {{"-console=true"}, true, false, false, ""},
        {{"--console=TRUE"}, true, false, false, ""},
        {{"-console=1"}, true, false, false, ""},
        {{"-console=t"}, true, false, false, ""},
        {{"-console=True"}, true, false, false, ""},
        {{"-console=false"}, false, false, false, ""},
        {{"-console=0"}, false, false, false, ""},
        {{"-console", "-console=F"}, false, false, false, ""},  // the last one counts
        {{"-jouer"}, false, true, false, ""},
        {{"-console", "-jouer", "--attendre"}, true, true, true, ""},
        {{"-dossier", "D:\\Jeux"}, false, false, false, "D:\\Jeux"},
        {{"--dossier=D:\\Jeux Kavri"}, false, false, false, "D:\\Jeux Kavri"},
        {{"-dossier=a=b"}, false, false, false, "a=b"},
        {{"-dossier="}, false, false, false, ""},
        {{"-dossier", ""}, false, false, false, ""},
        {{"-dossier", "-console"}, false, false, false, "-console"},  // a value, not a flag
        {{"-dossier", "D:\\", "--attendre=false", "-jouer"}, false, true, false, "D:\\"},
        // Parsing stops at the first argument that is not a flag, or after "--".
        {{"-console", "reste", "-x", "-jouer"}, true, false, false, ""},
        {{"-console", "--", "-x"}, true, false, false, ""},
        {{"-", "-console"}, false, false, false, ""},
        {{"", "-console"}, false, false, false, ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(decrire(c.args));
        auto r = analyserLigneCommande(c.args);
        // An ASSERT because the lines below need a value in r; a refused row ends the test, and
        // the rows after it are not run.
        ASSERT_TRUE(r) << r.error().texte;
        EXPECT_EQ(r->console, c.console);
        EXPECT_EQ(r->jouer, c.jouer);
        EXPECT_EQ(r->attendre, c.attendre);
        EXPECT_EQ(r->dossier, c.dossier);
    }
}

// The report is off by default and can be turned off explicitly; the rows mix it with other flags
// to show that they do not affect it.
TEST(LigneCommande, RapportDeDiagnostic) {
    struct Cas {
        std::vector<std::string> args;
        bool diagnostic;
    } cas[] = {
        {{}, false},
        {{"-diagnostic"}, true},
        {{"--diagnostic", "-dossier", "D:\\Jeux"}, true},
        {{"-diagnostic=false", "-console"}, false},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(decrire(c.args));
        auto r = analyserLigneCommande(c.args);
        ASSERT_TRUE(r) << r.error().texte;
        EXPECT_EQ(r->diagnostic, c.diagnostic);
    }
}

// The channel given on the command line, checked before any path is built
// from it; an empty one asks for the default channel, over the settings
// file's. It is not the folder: the folder's place in the arguments stays.
TEST(LigneCommande, Canal) {
    struct Cas {
        std::vector<std::string> args;
        // Absent and empty differ: without -canal this is nullopt, while "-canal=" and "-canal"
        // followed by "" give an empty string.
        std::optional<std::string> canal;
        std::string dossier;
    } cas[] = {
        {{}, std::nullopt, ""},
        {{"-canal", "beta"}, "beta", ""},
        {{"--canal=test-2"}, "test-2", ""},
        {{"-canal="}, "", ""},
        {{"-canal", ""}, "", ""},
        {{"-dossier", "D:\\Jeux", "-canal", "beta", "-console"}, "beta", "D:\\Jeux"},
        {{"-canal=beta", "-canal=alpha"}, "alpha", ""},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(decrire(c.args));
        auto r = analyserLigneCommande(c.args);
        ASSERT_TRUE(r) << r.error().texte;
        EXPECT_EQ(r->canal, c.canal);
        EXPECT_EQ(r->dossier, c.dossier);
    }
    auto avecLesDeux = analyserLigneCommande({"-dossier", "jeu", "-canal", "beta"});
    ASSERT_TRUE(avecLesDeux);
    // Only the value that follows -dossier may change: "jeu" becomes "/abs/jeu", while "beta",
    // also a separate argument, stays as it is.
    avecLesDeux->dossier = "/abs/jeu";
    EXPECT_EQ(avecDossier({"-dossier", "jeu", "-canal", "beta"}, *avecLesDeux),
              (std::vector<std::string>{"-dossier", "/abs/jeu", "-canal", "beta"}));

    // An upper-case letter, a path, a leading dash and a missing value are each refused with
    // status 2.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-canal", "Beta"}, {"-canal=../x"}, {"-canal", "-beta"}, {"-canal"}}) {
        SCOPED_TRACE(decrire(args));
        auto r = analyserLigneCommande(args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().statut, 2);
        EXPECT_NE(r.error().texte.find("-canal"), std::string::npos) << r.error().texte;
    }
}

TEST(LigneCommande, ErreursEtAideDonnentLUsage) {
    struct Cas {
        std::vector<std::string> args;
        // 2 for a refused line, 0 when the help was asked for.
        int statut;
        std::string raison;  // empty: the usage text alone
    } cas[] = {
        {{"-x"}, 2, "-x"},
        {{"--inconnu=1"}, 2, "-inconnu"},
        {{"-console", "-x"}, 2, "-x"},
        {{"-Console"}, 2, "-Console"},
        {{"-console=oui"}, 2, "\"oui\""},
        {{"-console="}, 2, "\"\""},
        {{"-dossier"}, 2, "-dossier"},
        {{"-jouer", "-dossier"}, 2, "-dossier"},
        {{"---console"}, 2, "---console"},
        {{"-=console"}, 2, "-=console"},
        {{"-h"}, 0, ""},
        {{"-help"}, 0, ""},
        {{"--help"}, 0, ""},
        {{"-console", "-h", "-x"}, 0, ""},
    };
    // The first argument that settles the outcome ends the reading: with "-h" before "-x" the
    // result is the help, and "-x" is not reported. Flag names are case-sensitive. An empty value
    // is refused for the boolean -console, though -dossier accepts one.
    for (const auto& c : cas) {
        SCOPED_TRACE(decrire(c.args));
        auto r = analyserLigneCommande(c.args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().statut, c.statut);
        const std::string& t = r.error().texte;
        // A reason, when there is one, comes before the usage text, so this holds for errors and
        // help alike.
        EXPECT_TRUE(t.ends_with(texteUsage())) << t;
        if (c.raison.empty())
            EXPECT_EQ(t, texteUsage());
        else
            EXPECT_NE(t.find(c.raison), std::string::npos) << t;
    }
}

TEST(LigneCommande, UsageNommeChaqueOptionAvecSonAide) {
    const std::string u = texteUsage();
    for (auto [nom, aide] : {std::pair{"-console", "mode texte (dépannage)"}, {"-dossier", "dossier du jeu"},
                             {"-jouer", "mode texte : lancer le jeu une fois à jour"},
                             {"-attendre", "attendre la fin de l'instance précédente (relance interne)"},
                             {"-diagnostic", "écrire le rapport de diagnostic kavri-diagnostic.txt"},
                             {"-canal", "canal de mises à jour"}}) {
        auto p = u.find(nom);
        ASSERT_NE(p, std::string::npos) << nom;
        // The search starts at the option's name, so a help text that stands only before it does
        // not count.
        EXPECT_NE(u.find(aide, p), std::string::npos) << aide;
    }
}

// The value is replaced in the form it was written in, after '=' or as the next argument. With
// {"-dossier", "a", "-dossier=b"} the parser keeps "b", so only that one is rewritten and "a"
// stays.
TEST(LigneCommande, DossierRemplaceLaOuIlAEteLu) {
    struct Cas {
        std::vector<std::string> args, apres;
    } cas[] = {
        {{"-dossier", "jeu", "-attendre"}, {"-dossier", "/abs/jeu", "-attendre"}},
        {{"--dossier=jeu", "-console"}, {"--dossier=/abs/jeu", "-console"}},
        {{"-dossier=a=b"}, {"-dossier=/abs/jeu"}},
        // The last one counts: only it is replaced.
        {{"-dossier", "a", "-dossier=b"}, {"-dossier", "a", "-dossier=/abs/jeu"}},
        // A value that looks like a flag is still the value; what follows
        // the end of the flags is not read.
        {{"-dossier", "-jouer", "--", "-dossier", "x"}, {"-dossier", "/abs/jeu", "--", "-dossier", "x"}},
        {{"-console", "-jouer"}, {"-console", "-jouer"}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(decrire(c.args));
        auto r = analyserLigneCommande(c.args);
        ASSERT_TRUE(r) << r.error().texte;
        LigneCommande l = *r;
        // Without a folder it stays empty, and avecDossier must then return the arguments
        // unchanged, as in the last row, rather than add a flag.
        if (!l.dossier.empty()) l.dossier = "/abs/jeu";
        const auto apres = avecDossier(c.args, l);
        EXPECT_EQ(apres, c.apres);
        // Read again, the same line with the new folder.
        auto relu = analyserLigneCommande(apres);
        // Parsing the rebuilt list must give the new folder back with console and jouer unchanged.
        // A replacement made in the wrong place, such as an overridden -dossier, would show up
        // here.
        ASSERT_TRUE(relu);
        EXPECT_EQ(relu->dossier, l.dossier);
        EXPECT_EQ(relu->console, l.console);
        EXPECT_EQ(relu->jouer, l.jouer);
    }
}
