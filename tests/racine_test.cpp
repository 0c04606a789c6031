/*
 * Tests the reading of root documents and the rules by which one root may follow another. A
 * described root is turned into document text, signed with test keys, then handed to the decoder
 * or to a verifier together with the root it must follow. Two tables drive most of it: one for
 * links between roots, one for the JSON rules with their exact error texts. The remaining tests
 * cover a root checked again by itself, the built-in root, the expiry moment and the decoded
 * values.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "commun/encodage.hpp"
#include "maj/racine.hpp"
#include "support/racines_test.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

namespace {

// Descriptions and cases hold pointers to these keys, so they must live as long as the tables do.
// k0 signs for root 1, k1 to k3 are root keys of the later roots, and k4 is the usual manifest
// key, which also serves as a signer the roots do not know.
const CleTest k0(0), k1(1), k2(2), k3(3), k4(4);

// Root 2 of the tables below: three root keys, two of which sign root 3.
DescriptionRacine deuxSurTrois() { return {.version = 2, .racine = {&k1, &k2, &k3}, .seuil = 2, .manifeste = {&k4}}; }

// Goes through the decoder, so the links from root 2 start from a root that was read from a
// document rather than filled in by hand.
Racine racineDeux() {
    auto r = decoderRacine(documentRacine(deuxSurTrois()));
    EXPECT_TRUE(r) << r.error().texte();
    return *r;
}

// One attempt to move from a current root to `suivante`. A refused case should break a single
// rule, otherwise it passes for the wrong reason.
struct CasLien {
    const char* nom;
    int courante;  // 1: the built-in root; 2: `deuxSurTrois`
    DescriptionRacine suivante;
    // The order is kept and a key may be repeated: {&k1, &k1} gives two signature lines from one
    // key.
    std::vector<const CleTest*> signataires;
    bool accepte;
    std::string signatures = {};  // extra lines, after those of `signataires`
};
// gtest finds this by argument-dependent lookup and prints the case name instead of the raw
// contents of the struct, so it must stay in the namespace of CasLien.
void PrintTo(const CasLien& cas, std::ostream* os) { *os << cas.nom; }

class LienRacine : public ::testing::TestWithParam<CasLien> {};

TEST_P(LienRacine, SeuilsVersionEtJeu) {
    const CasLien& cas = GetParam();
    const Racine courante = cas.courante == 1 ? racineUneTest() : racineDeux();
    // The signatures below are made over this very string, which is also the one verified;
    // building the text differently for either use would invalidate them.
    const std::string document = documentRacine(cas.suivante);
    std::string signatures;
    for (const CleTest* c : cas.signataires) signatures += signaturesRacine(document, {c});
    signatures += cas.signatures;
    auto r = verifierSuivante(courante, document, signatures);
    // An ASSERT, so that the branches below run only when the outcome is the expected one: past
    // this point, a root means an accepted case.
    ASSERT_EQ(r.has_value(), cas.accepte) << (r ? "acceptée" : r.error().texte());
    if (r) {
        EXPECT_EQ(r->Version, cas.suivante.version);
        EXPECT_EQ(r->ClesManifeste.size(), cas.suivante.manifeste.size());
    } else {
        // A refused link must carry this particular error, so a failure of some other kind does
        // not count as a refusal.
        EXPECT_TRUE(r.error().est(ErrRacineRefusee())) << r.error().texte();
    }
}

// Replaces k0 by k1 as the only root key, so the link from root 1 needs both: k0 for the old
// root's threshold, k1 for its own.
DescriptionRacine deuxApresUne() { return {.version = 2, .racine = {&k1}, .seuil = 1, .manifeste = {&k4}}; }
// Drops k1 from root 2's keys and requires both k2 and k3. Signed by k1 and k2, it meets root 2's
// threshold (2 of 3) but reaches only 1 of 2 for itself.
DescriptionRacine troisApresDeux() { return {.version = 3, .racine = {&k2, &k3}, .seuil = 2, .manifeste = {&k4}}; }
// Takes the description by value, so a case alters its own copy and can name just the field that
// sets it apart.
DescriptionRacine avec(DescriptionRacine d, auto changer) {
    changer(d);
    return d;
}

// Signatures are counted twice, against the old root's keys and against the new root's own, and
// both thresholds must be met. In the case signed by k1 and k4, the new root lists both and has
// its 2, but root 2 knows only k1 and counts 1 of 2, hence the refusal. The name generator at the
// end gives gtest its test names, so `nom` must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, LienRacine,
    ::testing::Values(
        CasLien{"signee_par_l_ancienne_et_par_elle_meme", 1, deuxApresUne(), {&k0, &k1}, true},
        CasLien{"sans_la_cle_de_l_ancienne", 1, deuxApresUne(), {&k1}, false},
        CasLien{"sans_sa_propre_cle", 1, deuxApresUne(), {&k0}, false},
        CasLien{"seuil_de_l_ancienne_atteint", 2, troisApresDeux(), {&k1, &k2, &k3}, true},
        CasLien{"seuil_de_l_ancienne_manque", 2, avec(troisApresDeux(), [](auto& d) { d.racine = {&k1, &k4}; }),
                {&k1, &k4}, false},
        // Two lines of one key are one signature.
        CasLien{"une_cle_comptee_une_fois", 2, avec(troisApresDeux(), [](auto& d) { d.racine = {&k1}; d.seuil = 1; }),
                {&k1, &k1}, false},
        CasLien{"son_propre_seuil_manque", 2, troisApresDeux(), {&k1, &k2}, false},
        CasLien{"cles_inconnues_ignorees", 2, troisApresDeux(), {&k4, &k1, &k2, &k3}, true},
        CasLien{"version_sautee", 1, avec(deuxApresUne(), [](auto& d) { d.version = 3; }), {&k0, &k1}, false},
        CasLien{"version_repetee", 2, avec(troisApresDeux(), [](auto& d) { d.version = 2; }), {&k1, &k2, &k3}, false},
        CasLien{"autre_jeu", 1, avec(deuxApresUne(), [](auto& d) { d.jeu = "autre-jeu"; }), {&k0, &k1}, false},
        // Expiry is the walk's business: an expired root is still a link.
        CasLien{"expiree_reste_un_maillon", 1,
                avec(deuxApresUne(), [](auto& d) { d.expire = "2001-01-01T00:00:00Z"; }), {&k0, &k1}, true},
        // Lines that do not parse count for nothing and stop nothing.
        CasLien{"lignes_malformees_autour", 1, deuxApresUne(), {&k0, &k1}, true,
                "\n\r\nabc\n" + hexMinuscule(k1.publique()) + "  " + std::string(128, '0') + "\n"},
        CasLien{"signature_tronquee", 1, deuxApresUne(), {&k0}, false,
                hexMinuscule(k1.publique()) + " " + std::string(126, '0') + "\n"},
        CasLien{"signature_d_un_autre_document", 1, deuxApresUne(), {&k0}, false,
                signaturesRacine("{}", {&k1})},
        CasLien{"fin_de_ligne_windows_et_majuscules", 1, deuxApresUne(), {&k0}, true,
                [] {
                    // Built a second time, apart from the text the test verifies: the case holds
                    // only because the same description gives the same bytes.
                    const std::string d = documentRacine(deuxApresUne());
                    std::string l = signaturesRacine(d, {&k1});
                    // Raises only the hexadecimal letters, in the key and the signature alike;
                    // digits and separators stay as they are.
                    for (char& c : l)
                        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
                    // Goes in before the last character, the newline, so that the line ends in CR
                    // LF.
                    l.insert(l.size() - 1, "\r");
                    return l;
                }()}),
    [](const auto& info) { return std::string(info.param.nom); });

// A kept root is judged by its own signatures, without those of the root before it. Signed by k1
// alone, this document passes here, while the link table refuses it as a successor of root 1.
TEST(RacineConservee, SeReverifieSeule) {
    const Racine une = racineUneTest();
    const std::string document = documentRacine(deuxApresUne());
    EXPECT_TRUE(verifierConservee(une, document, signaturesRacine(document, {&k1})));
    // Half-written (the document without its own signature), another
    // game's, or the built-in version itself: walked to again from root 1.
    EXPECT_FALSE(verifierConservee(une, document, signaturesRacine(document, {&k0})));
    // Properly signed by its own key k1, as is the version 1 document below, so only the game
    // name, or the version, can cause the refusal.
    const std::string autre = documentRacine(avec(deuxApresUne(), [](auto& d) { d.jeu = "autre-jeu"; }));
    EXPECT_FALSE(verifierConservee(une, autre, signaturesRacine(autre, {&k1})));
    const std::string un = documentRacine(avec(deuxApresUne(), [](auto& d) { d.version = 1; }));
    EXPECT_FALSE(verifierConservee(une, un, signaturesRacine(un, {&k1})));
}

// The build's single key becomes both the root key and the manifest key, with a threshold of 1.
TEST(RacineIntegree, CleDuBuildSeuilUnSansExpiration) {
    const Racine r = racineIntegree(k0.publique(), "jeu");
    EXPECT_EQ(r.Version, 1);
    EXPECT_EQ(r.ClesRacine, std::vector<std::string>{k0.publique()});
    EXPECT_EQ(r.ClesManifeste, std::vector<std::string>{k0.publique()});
    EXPECT_EQ(r.Seuil, 1);
    // A moment far beyond any real date, in seconds, stands for "never expires".
    EXPECT_FALSE(expiree(r, std::int64_t{1} << 62));
    // A build without a key: no root, no manifest can be signed for it.
    EXPECT_TRUE(racineIntegree("", "jeu").ClesRacine.empty());
    EXPECT_TRUE(racineIntegree("", "jeu").ClesManifeste.empty());
}

// The bound is inclusive: with an expiry of 1000, the root is still good at 999 and expired at
// 1000 itself.
TEST(RacineExpiree, AuMomentDeSonExpiration) {
    Racine r;
    r.Expire = 1000;
    EXPECT_FALSE(expiree(r, 999));
    EXPECT_TRUE(expiree(r, 1000));
}

// One document text and the exact message expected from the decoder; rewording an error there
// means changing it here.
struct CasDocument {
    const char* nom;
    std::string json;
    std::string erreur;  // empty: accepted
};
void PrintTo(const CasDocument& cas, std::ostream* os) { *os << cas.nom; }

class DocumentRacine : public ::testing::TestWithParam<CasDocument> {};

// 64 hexadecimal digits, that is 32 bytes once decoded, the length the decoder takes for a key.
const std::string h1 = std::string(64, 'a'), h2 = std::string(64, 'b');
// A valid document around `milieu`, which may repeat or replace its members.
std::string document(const std::string& milieu) {
    // `milieu` lands after the last member, so it is either empty or starts with its own comma. As
    // a repeated member replaces the earlier one, `,"version":0` turns the valid version 2 into 0
    // and leaves the rest valid.
    return R"({"type":"racine","version":2,"expire":"2099-01-01T00:00:00Z","jeu":"j","cles_racine":[")" + h1 +
           R"("],"seuil":1,"cles_manifeste":[")" + h2 + "\"]" + milieu + "}";
}

TEST_P(DocumentRacine, LectureEtRegles) {
    const CasDocument& cas = GetParam();
    auto r = decoderRacine(cas.json);
    if (cas.erreur.empty()) {
        EXPECT_TRUE(r) << r.error().texte();
    } else {
        // Stops here if the document was accepted, since there would be no error to read.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texte(), cas.erreur);
    }
}

// Offsets in the JSON errors count from 0: the valid document is 250 bytes long, so after one
// space the stray brace is at 251. A null leaves a single value as it was, but a null key list
// ends up with no key, and the threshold of 1 is then too high. The key written in both cases of
// "a" decodes to the same bytes, so it counts once. The oversized version is one more than the
// largest signed 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    Cas, DocumentRacine,
    ::testing::Values(
        CasDocument{"valide", document(""), ""},
        CasDocument{"cles_sans_casse_et_inconnues_ignorees",
                    document(R"(,"SEUIL":1,"autre":{"x":[1,{"y":null}]},"liste":[[]])"), ""},
        CasDocument{"null_laisse_la_valeur", document(R"(,"version":null,"jeu":null,"plancher":null)"), ""},
        CasDocument{"pas_un_objet", "[1]", "la racine n'est pas un objet JSON"},
        CasDocument{"json_invalide", "{\"type\":", "JSON invalide à l'octet 8"},
        CasDocument{"contenu_apres", document("") + " {}", "JSON invalide à l'octet 251"},
        CasDocument{"type_manifeste", document(R"(,"type":"manifeste")"), "type de document autre que \"racine\""},
        CasDocument{"version_zero", document(R"(,"version":0)"), "version de racine invalide"},
        CasDocument{"version_texte", document(R"(,"version":"3")"), "valeur de type inattendu pour \"version\""},
        CasDocument{"version_fraction", document(R"(,"version":2.5)"), "nombre entier invalide pour \"version\""},
        CasDocument{"version_trop_grande", document(R"(,"version":9223372036854775808)"),
                    "nombre entier invalide pour \"version\""},
        CasDocument{"sans_expiration", document(R"(,"expire":"")"),
                    "date d'expiration de la racine absente ou invalide"},
        CasDocument{"expiration_sans_z", document(R"(,"expire":"2099-01-01T00:00:00")"),
                    "date d'expiration de la racine absente ou invalide"},
        CasDocument{"expiration_impossible", document(R"(,"expire":"2099-02-30T00:00:00Z")"),
                    "date d'expiration de la racine absente ou invalide"},
        CasDocument{"sans_jeu", document(R"(,"jeu":"")"), "jeu de la racine absent"},
        CasDocument{"cle_courte", document(R"(,"cles_racine":["abcd"])"), "clé invalide dans \"cles_racine\""},
        CasDocument{"cle_non_hexa", document(R"(,"cles_manifeste":[")" + std::string(64, 'g') + "\"]"),
                    "clé invalide dans \"cles_manifeste\""},
        CasDocument{"cle_nombre", document(R"(,"cles_racine":[12])"), "élément de type inattendu dans \"cles_racine\""},
        CasDocument{"cle_nulle", document(R"(,"cles_racine":[null])"), "clé invalide dans \"cles_racine\""},
        CasDocument{"liste_imbriquee", document(R"(,"cles_racine":[[]])"),
                    "élément de type inattendu dans \"cles_racine\""},
        CasDocument{"cles_en_objet", document(R"(,"cles_racine":{})"), "valeur de type inattendu pour \"cles_racine\""},
        CasDocument{"seuil_zero", document(R"(,"seuil":0)"), "seuil de la racine invalide"},
        // A key listed twice is one key: a threshold of 2 is out of reach.
        CasDocument{"seuil_au_dela_des_cles_distinctes", document(R"(,"seuil":2,"cles_racine":[")" + h1 + "\",\"" +
                                                                  std::string(64, 'A') + "\"]"),
                    "seuil de la racine invalide"},
        CasDocument{"cles_racine_nulles", document(R"(,"cles_racine":null)"), "seuil de la racine invalide"},
        CasDocument{"sans_cle_de_manifeste", document(R"(,"cles_manifeste":[])"),
                    "aucune clé de manifeste dans la racine"},
        CasDocument{"plancher_zero", document(R"(,"plancher":0)"), "plancher de la racine invalide"},
        CasDocument{"plancher_texte", document(R"(,"plancher":"4")"), "valeur de type inattendu pour \"plancher\""},
        CasDocument{"drapeau_pour_un_texte", document(R"(,"jeu":true)"), "valeur de type inattendu pour \"jeu\""}),
    [](const auto& info) { return std::string(info.param.nom); });

// The table only tells accepted from refused; this checks the values. The repeated version and
// expiry must win over the first ones, and one day after the epoch gives 86400 seconds.
TEST(DocumentRacine, ValeursLues) {
    auto r = decoderRacine(document(R"(,"plancher":7,"version":5,"expire":"1970-01-02T00:00:00Z")"));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(r->Version, 5);
    EXPECT_EQ(r->Expire, 86400);
    EXPECT_EQ(r->Jeu, "j");
    EXPECT_EQ(r->ClesRacine, std::vector<std::string>{*decoderHex(h1)});
    EXPECT_EQ(r->ClesManifeste, std::vector<std::string>{*decoderHex(h2)});
    EXPECT_EQ(r->Plancher, 7);
    // Without the member there is no floor at all, which differs from a floor of 0, refused in the
    // table.
    EXPECT_FALSE(decoderRacine(document(""))->Plancher);
}

}  // namespace
