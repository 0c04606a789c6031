#include <gtest/gtest.h>

#include <thread>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"

using namespace kavri;

TEST(Erreur, IdentiteAtraversLesEnveloppes) {
    const Erreur sentinelle("sentinelle");
    Erreur e = erreurf("niveau 2 : %w", erreurf("niveau 1 : %w", sentinelle));
    EXPECT_EQ(e.texte(), "niveau 2 : niveau 1 : sentinelle");
    EXPECT_TRUE(e.est(sentinelle));
    EXPECT_FALSE(e.est(Erreur("sentinelle")));  // same text, other identity
    EXPECT_FALSE(erreurf("%v", sentinelle).est(sentinelle));  // %v does not wrap
}

TEST(Erreur, CodeSystemeATraversLesEnveloppes) {
    const Erreur systeme("accès refusé", CodeSysteme{5});
    const Erreur absent("fichier introuvable", Erreur("sentinelle"), CodeSysteme{2});
    EXPECT_EQ(erreurf("renommage de a en b : %w", systeme).codeSysteme(), CodeSysteme{5});
    EXPECT_EQ(erreurf("x : %w", erreurf("y : %w", absent)).codeSysteme(), CodeSysteme{2});
    EXPECT_EQ(erreurf("x : %w", systeme).texte(), "x : accès refusé") << "the code adds nothing to the text";
    // The nearest code wins; an error without one anywhere has none.
    EXPECT_EQ(Erreur("enveloppe", systeme, CodeSysteme{32}).codeSysteme(), CodeSysteme{32});
    EXPECT_FALSE(erreurf("x : %w", Erreur("sans code")).codeSysteme());
}

TEST(Formateur, Verbes) {
    struct Cas {
        std::string attendu, obtenu;
    } cas[] = {
        {"a 42 b", fmt("a %d b", 42)},
        {"-7", fmt("%d", -7)},
        {"texte", fmt("%s", "texte")},
        {"1F", fmt("%X", 31)},
        {"C3A9", fmt("%X", "é")},
        {"3", fmt("%.0f", 2.5000001)},
        {"2.5", fmt("%.1f", 2.46)},
        {"0.33", fmt("%.2f", 1.0 / 3)},
        {"100%", fmt("%d%%", 100)},
        {"x %!d(MANQUANT)", fmt("x %d")},
        {"fin%!(SANS VERBE)", fmt("fin%")},
        {"é", fmt("%v", "é")},
        {"v=1", fmt("v=%v", 1)},
    };
    for (const auto& c : cas) EXPECT_EQ(c.obtenu, c.attendu);
}

TEST(Formateur, Citation) {
    struct Cas {
        std::string entree, attendu;
    } cas[] = {
        {"a/b", "\"a/b\""},
        {"a\\b", "\"a\\\\b\""},
        {"\"x\"", "\"\\\"x\\\"\""},
        {"l1\nl2\t", "\"l1\\nl2\\t\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"\x7f", "\"\\x7f\""},
        {"Données Привет", "\"Données Привет\""},
        {"\xff", "\"\\xff\""},
        {"\xc2\x85", "\"\\u0085\""},
        {"\xe2\x80\xa8", "\"\\u2028\""},
    };
    for (const auto& c : cas) EXPECT_EQ(citer(c.entree), c.attendu) << c.entree;
    EXPECT_EQ(fmt("chemin refusé : %q", "C:a"), "chemin refusé : \"C:a\"");
}

TEST(Encodage, Hex) {
    EXPECT_EQ(hexMinuscule("\x01\xab"), "01ab");
    EXPECT_EQ(decoderHex("01AbfF"), std::string("\x01\xab\xff"));
    EXPECT_FALSE(decoderHex("abc"));
    EXPECT_FALSE(decoderHex("0g"));
}

TEST(Encodage, Base64Strict) {
    for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"})
        EXPECT_EQ(decoderBase64(encoderBase64(s)), s);
    EXPECT_EQ(encoderBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encoderBase64("fo"), "Zm8=");
    for (const char* refuse : {"Zm8", "Zm9=v", "Zm9v\n", "Zg==Zg==", "Zh==", "Zm9=", "Z===", "====", "Zm-v"})
        EXPECT_FALSE(decoderBase64(refuse)) << refuse;
}

TEST(Encodage, Utf8Utf16) {
    std::string texte = "é Привет 𝄞";
    EXPECT_EQ(utf16VersUtf8(utf8VersUtf16(texte)), texte);
    EXPECT_EQ(utf8VersUtf16("𝄞").size(), 2u);
    EXPECT_EQ(utf8VersUtf16("\xff" "a"), u"\uFFFDa");
    EXPECT_EQ(utf8VersUtf16("\xc3"), u"\uFFFD");          // truncated
    EXPECT_EQ(utf8VersUtf16("\xc0\xaf"), u"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(utf16VersUtf8(u"\xD800"), "\xEF\xBF\xBD");    // lone surrogate
}

TEST(Contexte, EnfantAnnuleAvecSonParentEtSeul) {
    Contexte parent;
    Contexte a = parent.enfant(), b = parent.enfant();
    a.annuler();
    EXPECT_TRUE(a.annule());
    EXPECT_FALSE(parent.annule());
    EXPECT_FALSE(b.annule());
    Contexte petit = b.enfant();
    parent.annuler();
    EXPECT_TRUE(b.annule());
    EXPECT_TRUE(petit.annule());
    EXPECT_TRUE(petit.enfant().annule());  // a child of a cancelled context starts cancelled
}

TEST(Contexte, AttenteInterrompueParAnnulation) {
    Contexte ctx;
    EXPECT_TRUE(ctx.attendre(std::chrono::milliseconds(1)));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    auto r = ctx.attendre(std::chrono::seconds(30));
    t.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().est(ErrAnnule()));
    EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(5));
}

TEST(Texte, Rogner) {
    const std::pair<std::string_view, std::string_view> cas[] = {
        {"", ""}, {" \t\r\n\v\f", ""}, {"abc", "abc"}, {"  a b\t\r\n", "a b"}, {"\nvaleur ", "valeur"},
    };
    for (const auto& [entree, attendu] : cas) EXPECT_EQ(rogner(entree), attendu) << citer(entree);
}

TEST(Texte, Minuscules) {
    struct Cas {
        const char *entree, *attendu;
    } cas[] = {
        {"Data/A.TXT", "data/a.txt"},
        {"ÉTÉ/Ÿ/Œuvre", "été/ÿ/œuvre"},
        {"ПРИВЕТ/Ёж", "привет/ёж"},
        {"ΑΒΓ/Ά", "αβγ/ά"},
        {"×÷ß", "×÷ß"},
        {"\xff" "A", "\xff" "a"},
    };
    for (const auto& c : cas) EXPECT_EQ(minuscules(c.entree), c.attendu) << c.entree;
}
