/*
 * Checks how the launcher chooses, stores and applies its language, and that its table of
 * translations is consistent. A code comes from the content of Langue.txt, from a Windows language
 * identifier or from locale variables; once it is in the shared langueActive, T uses it to look up
 * a French key in traductions. Tests that change langueActive run in the LangueEssai fixture,
 * which restores it, since the variable outlives each test. The others pass their input as
 * arguments or only read the tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/dossier_jeu.hpp"
#include "KavriLauncher/langues/langue.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"

using namespace kavri;
using namespace kavri::app;
namespace fs = std::filesystem;

namespace {

using essai::versChemin;
using essai::depuisChemin;

// Takes langueMu because one test calls this while other threads read the language. The code is
// not checked against langues, which lets tests set "xx" or an empty string.
void definirLangueActive(const std::string& code) {
    std::lock_guard verrou(langueMu);
    langueActive = code;
}

// Puts the current language back at the end of each test, and gives a
// scratch game folder (with a non-ASCII name) removed afterwards.
class LangueEssai : public ::testing::Test {
protected:
    void SetUp() override {
        avant_ = langueCourante();
        std::random_device alea;
        // The random suffix keeps runs that share the temporary folder apart.
        dossier_ = depuisChemin(fs::temp_directory_path()) + "/kavri-langue-é-" + std::to_string(alea());
        fs::create_directory(versChemin(dossier_));
    }
    void TearDown() override {
        definirLangueActive(avant_);
        std::error_code ec;
        // The error_code overload reports a failed removal in ec instead of throwing, so a
        // leftover folder does not fail the test.
        fs::remove_all(versChemin(dossier_), ec);
    }
    std::string fichierLangue() const { return dossier_ + "/Langue.txt"; }
    std::string dossier_;

private:
    std::string avant_;
};

// The format placeholders of a text, in order ("%%" is none).
std::vector<std::string> marqueurs(std::string_view s) {
    // Each placeholder runs from '%' to the first ASCII letter, precision included: in "%.0f s"
    // the scan stops at 'f' and yields "%.0f". With no letter left, j reaches the end and substr
    // clips the piece to what remains.
    std::vector<std::string> r;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Both signs of "%%" are skipped. Otherwise, in "100 %% : %d", the scan from the first
        // sign would run on to 'd' and swallow the real "%d".
        if (i + 1 < s.size() && s[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < s.size() && !((s[j] >= 'a' && s[j] <= 'z') || (s[j] >= 'A' && s[j] <= 'Z'))) ++j;
        r.emplace_back(s.substr(i, j + 1 - i));
        i = j;
    }
    return r;
}

bool finitPar(std::string_view s, std::string_view fin) { return s.ends_with(fin); }

// Whether the code point that ends before `fin` (or begins at `debut`) of
// `s` is a letter of the catalogue's scripts: Latin or Cyrillic.
bool lettreAvant(std::string_view s, std::size_t fin) {
    // The start of the text counts as no letter, so a word at the very beginning can still stand
    // alone.
    if (fin == 0) return false;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the code point. For
    // "é", bytes C3 A9, with fin at 2, debut starts on A9 and moves to 0, so the slice holds the
    // whole letter.
    std::size_t debut = fin - 1;
    while (debut > 0 && (static_cast<unsigned char>(s[debut]) & 0xC0) == 0x80) --debut;
    std::u16string c = utf8VersUtf16(s.substr(debut, fin - debut));
    char16_t u = c.empty() ? 0 : c[0];
    // The range from 0xC0 to 0x24F also holds the signs × (0xD7) and ÷ (0xF7), hence the two
    // exclusions. A slice that converts to nothing gives 0, which is in no range.
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7) ||
           (u >= 0x400 && u <= 0x4FF);
}
bool lettreApres(std::string_view s, std::size_t debut) {
    if (debut >= s.size()) return false;
    // Finds the end of the code point that starts at debut and lets lettreAvant classify it, so
    // both directions share one definition of a letter.
    std::size_t fin = debut + 1;
    while (fin < s.size() && (static_cast<unsigned char>(s[fin]) & 0xC0) == 0x80) ++fin;
    return lettreAvant(s, fin);
}

}  // namespace

using LangueFichier = LangueEssai;

TEST_F(LangueFichier, FormesLuesEtRefusees) {
    const struct {
        std::string contenu;
        const char* attendu;
    } cas[] = {
        {"de\r\n", "de"},                        // as the launcher writes it
        {"DE\r\n", "de"},                        // upper case
        {"\xEF\xBB\xBF  it  ", "it"},            // byte-order mark and spaces
        {"\t\v\fRU\r\n\n", "ru"},                // every ASCII white space
        {"\xC2\xA0tr\xE3\x80\x80", "tr"},        // no-break and ideographic spaces
        {"fr", "fr"},
        {"fr-FR", "en"},                         // a region
        {"french", "en"},                        // a name
        {"fr\nxx", "en"},                        // a second line
        {"", "en"},
        {"\xEF\xBB\xBF", "en"},                  // a mark and nothing else
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "de", "en"},  // only one mark is dropped
        {"\xFF" "de", "en"},                     // an invalid byte is text
        {"d e", "en"},
        {"zh", "en"},                            // a code outside the table
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(citer(c.contenu));
        EXPECT_EQ(codeFichierLangue(c.contenu), c.attendu);
        // Through the file, from another current language.
        ASSERT_TRUE(plateforme::ecrireFichier(fichierLangue(), c.contenu));
        // No row expects "pl", so the check after the load proves that chargerLangue really set
        // the current language, even when the result is the fallback "en".
        definirLangueActive("pl");
        EXPECT_EQ(chargerLangue(dossier_), c.attendu);
        EXPECT_EQ(langueCourante(), c.attendu);
    }
}

TEST_F(LangueFichier, IlisibleDonneAnglais) {
    // Starting from "de" ensures that the "en" found afterwards is not simply what was there
    // before.
    definirLangueActive("de");
    EXPECT_EQ(chargerLangue(dossier_), "en");  // no file
    EXPECT_EQ(langueCourante(), "en");

    fs::create_directory(versChemin(fichierLangue()));  // a folder in its place
    definirLangueActive("de");
    EXPECT_EQ(chargerLangue(dossier_), "en");
    EXPECT_EQ(chargerLangue(dossier_ + "/absent"), "en");
}

TEST_F(LangueFichier, DossierAvecSeparateurFinal) {
    ASSERT_TRUE(plateforme::ecrireFichier(fichierLangue(), "es\r\n"));
    EXPECT_EQ(chargerLangue(dossier_ + "/"), "es");
    // Compared as text, so a doubled separator, which file systems usually accept, fails here.
    EXPECT_EQ(cheminFichierLangue(dossier_ + "/"), fichierLangue());
    EXPECT_EQ(cheminFichierLangue(dossier_), fichierLangue());
}

using LangueChoix = LangueEssai;

TEST_F(LangueChoix, EcritLeCodeEtCRLFSansMarque) {
    // A longer file is truncated, and the launcher reads back what it wrote.
    ASSERT_TRUE(plateforme::ecrireFichier(fichierLangue(), "\xEF\xBB\xBF  it  \r\n\r\n"));
    // The old content is 13 bytes long and the new one 4, so a write without truncation would
    // leave 9 old bytes after "de\r\n" and fail the exact comparison.
    auto r = choisirLangue(dossier_, "de");
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(langueCourante(), "de");
    auto contenu = plateforme::lireFichier(fichierLangue(), 1024);
    ASSERT_TRUE(contenu);
    EXPECT_EQ(*contenu, "de\r\n");
    definirLangueActive("en");
    EXPECT_EQ(chargerLangue(dossier_), "de");
}

TEST_F(LangueChoix, EcritureEchoueeChangeQuandMemeLaLangue) {
    ASSERT_TRUE(plateforme::ecrireFichier(fichierLangue(), "it\r\n"));
    definirLangueActive("it");
    // This folder is never created, which makes the write fail. The choice must hold for the
    // running launcher all the same: r is an error, yet the current language is "ru" and T already
    // answers in Russian.
    const std::string absent = dossier_ + "/absent";
    auto r = choisirLangue(absent, "ru");
    EXPECT_FALSE(r);
    EXPECT_EQ(langueCourante(), "ru");
    EXPECT_EQ(T("Go"), "ГБ");
    EXPECT_FALSE(plateforme::existe(absent + "/Langue.txt"));
    // The next start reads the old file.
    EXPECT_EQ(chargerLangue(dossier_), "it");
}

// A language identifier holds the primary language in its low ten bits and the region above them:
// 0x0407 and 0x0C07 both leave 0x007, German, whatever the country. 0x0804 and 0x0404 leave 0x004,
// which has no text here and gives English.
TEST(LangueSysteme, LangidParLangueSansSousLangue) {
    const struct {
        std::uint16_t langid;
        const char* attendu;
    } cas[] = {
        {0x0407, "de"}, {0x0C07, "de"},  // Germany, Austria
        {0x040A, "es"}, {0x0C0A, "es"}, {0x080A, "es"},
        {0x040C, "fr"}, {0x0C0C, "fr"},  // France, Canada
        {0x0410, "it"}, {0x0415, "pl"},
        {0x0416, "pt"}, {0x0816, "pt"},  // Brazil, Portugal
        {0x0419, "ru"}, {0x041F, "tr"},
        {0x0409, "en"}, {0x0809, "en"},
        {0x0804, "en"}, {0x0404, "en"},  // Chinese
        {0x0411, "en"}, {0x0413, "en"},  // Japanese, Dutch
        {0x0000, "en"}, {0xFFFF, "en"},
        {0x0400 | 0x20, "en"},           // 0x20 is not Turkish + 1
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.langid);
        EXPECT_EQ(codeLangid(c.langid), c.attendu);
    }
    // Pins the sixth entry of langues: Portugal's identifier leads to the same code, whose
    // displayed name is the Brazilian one.
    EXPECT_EQ(langues[5].code, codeLangid(0x0816));
    EXPECT_EQ(langues[5].nom, "Português (Brasil)");
}

// The first non-empty value of the three decides alone, with no second try: "C" ahead of
// "de_DE.UTF-8" gives English, not German. The two letters must be followed by '_', '.' or the end
// of the value, so "deu" is not read as German.
TEST(LangueSysteme, LocaleParPrioriteEtPrefixe) {
    const struct {
        const char *lcAll, *lcMessages, *lang, *attendu;
    } cas[] = {
        {"", "", "de_DE.UTF-8", "de"},
        {"", "pt_BR.UTF-8", "de_DE.UTF-8", "pt"},
        {"fr_CA", "pt_BR", "de_DE", "fr"},
        {"C", "", "de_DE.UTF-8", "en"},  // LC_ALL wins even when it is C
        {"", "", "POSIX", "en"},
        {"", "", "ru", "ru"},
        {"", "", "tr_TR@euro", "tr"},
        {"", "", "it.UTF-8", "it"},
        {"", "", "deu", "en"},
        {"", "", "zh_CN.UTF-8", "en"},
        {"", "", "", "en"},
        {"", "", "d", "en"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcMessages + "|" + c.lang);
        EXPECT_EQ(codeLocale(c.lcAll, c.lcMessages, c.lang), c.attendu);
    }
}

using LangueSystemeReel = LangueEssai;

// The result depends on the machine, so the test only requires a code found in langues.
// langueSysteme must report without applying, hence the check that "pl" is still current;
// adopterLangueSysteme then applies the same code.
TEST_F(LangueSystemeReel, UnCodeDeLaTableSansChangerLaLangue) {
    definirLangueActive("pl");
    const std::string code = langueSysteme();
    bool connu = false;
    for (const auto& l : langues) connu = connu || l.code == code;
    EXPECT_TRUE(connu) << code;
    EXPECT_EQ(langueCourante(), "pl");
    adopterLangueSysteme();
    EXPECT_EQ(langueCourante(), code);
}

// The lookup tries the requested language, then English, then gives back the source. French skips
// the lookup: "Bonjour" comes back as it is although an English text exists.
TEST(LangueT, RepliSurAnglaisPuisSurLaSource) {
    const Traduction complet[] = {{"en", "Hello"}, {"de", "Hallo"}};
    const Traduction allemandSeul[] = {{"de", "Nur Deutsch"}};
    const Traduction vide[] = {{"de", ""}, {"en", "Empty"}};
    const Entree entrees[] = {{"Bonjour", complet}, {"Seulement allemand", allemandSeul}, {"Vide", vide}};
    const Catalogue catalogue(entrees);

    const struct {
        const char *langue, *source, *attendu;
    } cas[] = {
        {"de", "Bonjour", "Hallo"},
        {"it", "Bonjour", "Hello"},                           // no Italian: English
        {"it", "Seulement allemand", "Seulement allemand"},  // neither: the key
        {"de", "Vide", ""},                                   // present, even empty
        {"fr", "Bonjour", "Bonjour"},                         // never consulted
        {"de", "bonjour", "bonjour"},                         // bytes, case included
        {"de", "Bonjour ", "Bonjour "},
        {"de", "Absent", "Absent"},
        {"", "Bonjour", "Hello"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(std::string(c.langue) + " " + c.source);
        // A copy with its own address: if traduire returned the catalogue's key instead of its
        // argument, the text would match but the data pointer would not. An untranslated result is
        // therefore valid only as long as the string passed in.
        const std::string source = c.source;
        std::string_view r = traduire(catalogue, c.langue, source);
        EXPECT_EQ(r, c.attendu);
        // Untranslated: the caller's own bytes, not a copy.
        if (r == source) {
            EXPECT_EQ(r.data(), source.data());
        }
    }
}

using LangueTCourante = LangueEssai;

TEST_F(LangueTCourante, SelonLaLangueCourante) {
    definirLangueActive("fr");
    const std::string jouer = "JOUER";
    EXPECT_EQ(T(jouer).data(), jouer.data());

    definirLangueActive("de");
    EXPECT_EQ(T("Langue :"), "Sprache:");
    EXPECT_EQ(T("JOUER"), "SPIELEN");
    definirLangueActive("ru");
    EXPECT_EQ(T("Go"), "ГБ");
    definirLangueActive("es");
    EXPECT_EQ(fmt(T("Version %d"), 12), "Versión 12");

    // A code with no texts reads English, however long.
    definirLangueActive("xx");
    EXPECT_EQ(T("JOUER"), "PLAY");
    definirLangueActive(std::string(40, 'x'));
    EXPECT_EQ(T("JOUER"), "PLAY");
    definirLangueActive("");
    EXPECT_EQ(T("JOUER"), "PLAY");
}

TEST_F(LangueTCourante, CleExacteDansChaqueLangue) {
    for (const auto& l : langues) {
        SCOPED_TRACE(l.code);
        definirLangueActive(std::string(l.code));
        // In French the key is the text, while in the other languages an exact key must come back
        // changed. Comparing the equality with this flag checks both cases in one line.
        const bool francais = l.code == "fr";
        // The trailing space is part of the key.
        EXPECT_EQ(T("Impossible de créer ") == "Impossible de créer ", francais);
        EXPECT_EQ(T("Impossible de créer"), "Impossible de créer");
        // Three full stops are not the ellipsis.
        EXPECT_EQ(T("Recherche des mises à jour…") == "Recherche des mises à jour…", francais);
        EXPECT_EQ(T("Recherche des mises à jour..."), "Recherche des mises à jour...");
        EXPECT_EQ(T("texte sans entrée"), "texte sans entrée");
    }
}

TEST_F(LangueTCourante, LecturesPendantUnChangementDeLangue) {
    std::atomic<bool> fin{false};
    // The readers count unexpected texts instead of asserting, and the main thread checks the
    // total once they have ended.
    std::atomic<int> inattendus{0};
    std::vector<std::thread> lecteurs;
    for (int i = 0; i < 4; ++i)
        lecteurs.emplace_back([&] {
            while (!fin) {
                std::string_view r = T("JOUER");
                if (r != "PLAY" && r != "SPIELEN" && r != "JOUER" && r != "ИГРАТЬ") ++inattendus;
                (void)langueCourante();
            }
        });
    const char* codes[] = {"en", "de", "fr", "ru"};
    // The language changes in two ways under the readers: directly, then through choisirLangue,
    // which also writes the file. A reader may get the text of any of the four codes, whichever is
    // current at that moment.
    for (int i = 0; i < 2000; ++i) definirLangueActive(codes[i % 4]);
    for (int i = 0; i < 20; ++i) (void)choisirLangue(dossier_, codes[i % 4]);
    // Must come before the joins, since the readers loop until they see it.
    fin = true;
    for (auto& t : lecteurs) t.join();
    EXPECT_EQ(inattendus, 0);
}

TEST(Catalogue, ClesEtLanguesDeChaqueEntree) {
    // Adding or removing a key means changing this number too.
    EXPECT_EQ(traductions.size(), 59u);
    const std::set<std::string_view> attendus{"en", "de", "es", "it", "pt", "pl", "ru", "tr"};
    std::set<std::string_view> cles;
    for (const Entree& e : traductions) {
        SCOPED_TRACE(citer(e.cle));
        EXPECT_TRUE(cles.insert(e.cle).second) << "key twice";
        // Compares addresses: the lookup must reach this very entry.
        EXPECT_EQ(chercherEntree(traductions, e.cle), &e);
        // A multiset, so that an entry with "de" twice fails; a set would merge the two.
        std::multiset<std::string_view> codes;
        for (const Traduction& t : e.textes) codes.insert(t.code);
        EXPECT_EQ(codes, std::multiset<std::string_view>(attendus.begin(), attendus.end()));
        EXPECT_EQ(e.texte("fr"), nullptr);
    }
    // The language table is French plus the catalogue's languages.
    std::set<std::string_view> table;
    for (const auto& l : langues) {
        EXPECT_EQ(l.code.size(), 2u);
        EXPECT_EQ(minuscules(l.code), l.code);
        table.insert(l.code);
    }
    std::set<std::string_view> attendusTable = attendus;
    attendusTable.insert("fr");
    EXPECT_EQ(table, attendusTable);
    // Eight catalogue languages plus French. The size also catches a code listed twice in langues,
    // which the set above would hide.
    EXPECT_EQ(langues.size(), 9u);
}

// The labels of a system message box's buttons, or of the system's consent
// prompt, come in the system's language, which need not be the launcher's:
// no text may name one. Each language's "Yes", "Cancel" and "OK"; its "No"
// is also a common word of several of them, and is left out.
TEST(Catalogue, AucunTexteNeNommeUnBoutonDuSysteme) {
    const std::string_view boutons[] = {"Oui",  "Annuler",  "Yes",    "Cancel", "OK",    "Ja",    "Abbrechen",
                                        "Sí",   "Cancelar", "Sì",     "Annulla", "Sim",  "Tak",   "Anuluj",
                                        "Да",   "Отмена",   "Evet",   "İptal"};
    // An occurrence is allowed only when a letter touches it, as part of a longer word: "Yes" in
    // "Yesterday" is followed by 't' and passes, while "Yes." fails. The search resumes one byte
    // after each hit, so a later occurrence is examined too.
    auto verifier = [&](std::string_view texte) {
        for (std::string_view b : boutons)
            for (auto p = texte.find(b); p != std::string_view::npos; p = texte.find(b, p + 1))
                EXPECT_TRUE(lettreAvant(texte, p) || lettreApres(texte, p + b.size()))
                    << "names the button " << b << ": " << citer(texte);
    };
    for (const Entree& e : traductions) {
        verifier(e.cle);
        for (const Traduction& t : e.textes) verifier(t.texte);
    }
}

TEST(Catalogue, InvariantsDeChaqueTexte) {
    // The placeholder reader the checks rely on.
    ASSERT_EQ(marqueurs("%.0f s et %s, 100 %% : %d"), (std::vector<std::string>{"%.0f", "%s", "%d"}));
    // Precision is part of the placeholder, so a translation that turns "%.0f" into "%.1f" is
    // caught.
    ASSERT_NE(marqueurs("%.0f"), marqueurs("%.1f"));

    const std::string_view ellipse = "…";
    for (const Entree& e : traductions) {
        SCOPED_TRACE(citer(e.cle));
        EXPECT_TRUE(utf8Valide(e.cle));
        EXPECT_EQ(e.cle.find("..."), std::string_view::npos) << "three dots in the key";
        // Kept in order, so that a translation cannot swap a "%s" and a "%d" and receive each
        // other's argument.
        const auto marqueursCle = marqueurs(e.cle);
        const auto sautsCle = std::count(e.cle.begin(), e.cle.end(), '\n');
        for (const Traduction& t : e.textes) {
            SCOPED_TRACE(std::string(t.code) + " " + citer(t.texte));
            EXPECT_FALSE(t.texte.empty());
            EXPECT_TRUE(utf8Valide(t.texte));
            EXPECT_EQ(marqueurs(t.texte), marqueursCle);
            EXPECT_EQ(std::count(t.texte.begin(), t.texte.end(), '\n'), sautsCle);
            EXPECT_EQ(finitPar(t.texte, "\n"), finitPar(e.cle, "\n"));
            EXPECT_EQ(finitPar(t.texte, " "), finitPar(e.cle, " "));
            EXPECT_EQ(finitPar(t.texte, ellipse), finitPar(e.cle, ellipse));
            EXPECT_EQ(t.texte.find("..."), std::string_view::npos) << "three dots";
            if (t.code == "ru") {
                // Cyrillic throughout, units included: no Latin letter outside
                // the names and the placeholders.
                std::string reste(t.texte);
                // Each deletion shifts the rest, so the search starts again from the beginning.
                // Only these six pieces are removed: another placeholder form in a Russian text,
                // such as "%u", would leave its letter behind and fail until it is listed here.
                for (std::string_view nom : {"Windows", "Kavri", "%s", "%d", "%.0f", "%.1f"})
                    for (auto p = reste.find(nom); p != std::string::npos; p = reste.find(nom)) reste.erase(p, nom.size());
                EXPECT_FALSE(std::any_of(reste.begin(), reste.end(),
                                         [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
                    << reste;
            }
        }
    }
}
