/*
 * Checks the JSON writer by driving it call by call and comparing the exact bytes it produces,
 * then by having RapidJSON read them back. The caller opens and closes objects and arrays, and the
 * writer adds commas, quotes and escapes. The finished text comes out through `document` or
 * `prendre`.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "commun/json_ecriture.hpp"

using namespace kavri;

namespace {

std::string texteJson(std::string_view s, bool html = false) {
    EcrivainJson j(html);
    j.texte(s);
    return j.prendre();
}

}  // namespace

TEST(JsonEcriture, StructureCompacteDansLOrdreDonne) {
    EcrivainJson j;
    j.debutObjet();
    j.membre("z", std::int64_t{1});
    j.membre("a", "x");
    j.cle("vide");
    j.debutObjet();
    j.finObjet();
    j.cle("liste");
    j.debutTableau();
    j.entier(INT64_MIN);
    j.entier(INT64_MAX);
    j.entier(0);
    j.booleen(true);
    // Containers closed while empty still need a comma before the next element.
    j.debutTableau();
    j.finTableau();
    j.debutObjet();
    j.membreBooleen("b", false);
    j.finObjet();
    j.texte("");
    j.finTableau();
    j.finObjet();
    EXPECT_EQ(j.document(),
              R"({"z":1,"a":"x","vide":{},"liste":[-9223372036854775808,9223372036854775807,0,true,[],{"b":false},""]})");

    EcrivainJson seul;
    seul.debutTableau();
    seul.finTableau();
    EXPECT_EQ(seul.prendre(), "[]");
}

TEST(JsonEcriture, Echappements) {
    // The control characters are given an explicit length, since a C string would end at its
    // leading NUL. In the invalid cases each bad byte gets its own U+FFFD: the three bytes of the
    // encoded surrogate give three.
    struct Cas {
        std::string entree, attendu;
        bool html = false;
    } cas[] = {
        {"simple", R"("simple")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"<a>&b", R"("<a>&b")"},
        {"<a>&b", R"("\u003ca\u003e\u0026b")", true},
        {"\"<\n", R"("\"\u003c\n")", true},
        // Valid UTF-8 stays as it is, up to four-byte sequences.
        {"é€\xF0\x9F\x98\x80", "\"é€\xF0\x9F\x98\x80\""},
        // Invalid UTF-8: a stray continuation byte, a truncated sequence at
        // the end, an overlong form, an encoded surrogate, a byte never valid.
        {"a\x80z", "\"a\xEF\xBF\xBDz\""},
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xFF<", "\"\xEF\xBF\xBD\\u003c\"", true},
    };
    for (const auto& c : cas) EXPECT_EQ(texteJson(c.entree, c.html), c.attendu) << c.attendu;

    // Keys are escaped like texts; without the html option '<' stays.
    EcrivainJson cles;
    cles.debutObjet();
    cles.membre("a\"<", "v");
    cles.finObjet();
    EXPECT_EQ(cles.document(), R"({"a\"<":"v"})");
}

// Whatever bytes a text holds, the document is valid JSON that reads back as
// the same text (with U+FFFD where the input was not UTF-8).
TEST(JsonEcriture, RelectureDeTousLesOctets) {
    std::string tous;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int c = 0; c < 256; ++c) tous += static_cast<char>(c);
    for (bool html : {false, true}) {
        EcrivainJson j(html);
        j.debutObjet();
        j.membre("ascii", std::string_view(tous).substr(0, 128));
        j.membre("tous", tous);
        j.finObjet();
        rapidjson::Document d;
        // The flag makes RapidJSON refuse invalid UTF-8, which it otherwise lets through.
        d.Parse<rapidjson::kParseValidateEncodingFlag>(j.document().data(), j.document().size());
        ASSERT_FALSE(d.HasParseError()) << html;
        // The length is needed because the text starts with a NUL.
        EXPECT_EQ(std::string(d["ascii"].GetString(), d["ascii"].GetStringLength()), tous.substr(0, 128));
        std::string attendu = tous.substr(0, 128);
        // In rising order these 128 bytes never form a sequence: the continuation bytes come
        // first, and no lead byte is followed by one. Each is therefore replaced separately.
        for (int c = 128; c < 256; ++c) attendu += "\xEF\xBF\xBD";
        EXPECT_EQ(std::string(d["tous"].GetString(), d["tous"].GetStringLength()), attendu);
    }
}
