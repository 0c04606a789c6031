/*
 * Checks the SHA-256, HMAC-SHA-256 and Ed25519 functions against published vectors, and against
 * each other where two paths must agree. Expected digests are lowercase hex, while keys, messages
 * and signatures are decoded to raw bytes before they reach the verifier. The one-shot SHA-256 is
 * pinned to known values first, then serves as the reference for the streamed and the deferred
 * hashing. The Ed25519 tests pair accepted signatures with altered ones, so a verifier that
 * accepts or refuses everything fails.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "commun/encodage.hpp"
#include "maj/crypto.hpp"
#include "maj/hachage_differe.hpp"
#include "support/corpus.hpp"
#include "support/fichier_texte.hpp"
#include "support/signature_test.hpp"

using namespace kavri;

namespace {
// The decoded result is dereferenced unchecked, so the argument must be valid hex; input that may
// fail to decode goes through decoderHex directly, as the Wycheproof signatures do.
std::string hex(std::string_view h) { return *decoderHex(h); }
}  // namespace

TEST(Sha256, ValeursConnuesEtFlux) {
    EXPECT_EQ(maj::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(maj::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Feeding one byte per call shows that the state carried between calls gives the same digest
    // as a single pass.
    maj::Sha256 h;
    for (char c : std::string("abc")) h.ajouter(&c, 1);
    EXPECT_EQ(h.finirHex(), maj::sha256Hex("abc"));
}

// RFC 4231: test cases 1, 2 and 6 (a key longer than a block, hashed first).
TEST(HmacSha256, VecteursRfc4231) {
    EXPECT_EQ(hexMinuscule(maj::hmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hexMinuscule(maj::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hexMinuscule(maj::hmacSha256(std::string(131, '\xaa'),
                                           "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The digest made on the helper thread is the one of the bytes in the order
// given, whatever the pieces: empty, around a block's end, and more than the
// blocks that can wait at once (the caller then waits for the helper).
TEST(Sha256, HachageDiffereCommeEnLigne) {
    constexpr std::size_t bloc = 256 * 1024;
    // Six whole blocks and 17 bytes, 1572881 in all, so the last block is a partial one.
    std::string donnees(6 * bloc + 17, '\0');
    // A fixed seed gives the same bytes on every run, and varied content makes blocks hashed out
    // of order or twice change the digest, which a constant fill could hide.
    std::uint32_t x = 12345;
    for (char& c : donnees) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    struct Cas {
        std::size_t total;
        std::vector<std::size_t> morceaux;  // repeated until `total` bytes are given
    };
    // With bloc - 1 then 2, the second piece has one byte on each side of the block's end. A total
    // of 0 never enters the loop, so the digest is finished with nothing added.
    const std::vector<Cas> cas = {
        {0, {1}},
        {1, {1}},
        {bloc, {bloc}},
        {bloc + 1, {bloc - 1, 2}},
        {donnees.size(), {bloc}},
        {donnees.size(), {1000, 300000, 7}},
        {donnees.size(), {donnees.size()}},
    };
    for (const Cas& c : cas) {
        maj::HachageDiffere h;
        std::size_t fait = 0;
        for (std::size_t i = 0; fait < c.total; ++i) {
            // The last piece is cut to what remains: whole blocks over the full data give six of
            // 262144 bytes, then one of 17.
            std::size_t n = std::min(c.morceaux[i % c.morceaux.size()], c.total - fait);
            h.ajouter(donnees.data() + fait, n);
            fait += n;
        }
        EXPECT_EQ(h.finirHex(), maj::sha256Hex(std::string_view(donnees).substr(0, c.total))) << c.total;
    }
}

// RFC 8032, section 7.1: tests 1, 2 and 3.
TEST(Ed25519, VecteursRfc8032) {
    struct Cas {
        const char *cle, *message, *signature;
    } cas[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& c : cas) {
        std::string cle = hex(c.cle), msg = hex(c.message), sig = hex(c.signature);
        EXPECT_TRUE(maj::verifierEd25519(cle, msg, sig));
        std::string autre = msg + "x";
        EXPECT_FALSE(maj::verifierEd25519(cle, autre, sig));
        // A key of 31 bytes and a signature of 63 must give a plain refusal.
        EXPECT_FALSE(maj::verifierEd25519(cle.substr(1), msg, sig));
        EXPECT_FALSE(maj::verifierEd25519(cle, msg, sig.substr(0, 63)));
    }
}

// S + L in place of S verifies in libgcrypt; it must be refused here.
TEST(Ed25519, SAuDelaDeLOrdreRefuse) {
    std::string cle = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    std::string sig = hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    static const unsigned char L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                        0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    int retenue = 0;
    // S is the second half of the signature, least significant byte first like L, so the carry
    // moves up from byte 32. The first step is 0x5f + 0xed = 0x14c: 0x4c is stored and 1 carried.
    for (int i = 0; i < 32; ++i) {
        int v = static_cast<unsigned char>(sig[32 + i]) + L[i] + retenue;
        sig[32 + i] = static_cast<char>(v & 0xFF);
        retenue = v >> 8;
    }
    // A carry left over would mean the sum was truncated to 256 bits and no longer equal to S + L.
    ASSERT_EQ(retenue, 0);
    EXPECT_FALSE(maj::verifierEd25519(cle, "", sig));
}

TEST(Ed25519, Wycheproof) {
    std::string json = lireFichierTest(dossierCorpus() + "/wycheproof/ed25519_test.json");
    rapidjson::Document d;
    d.Parse(json.data(), json.size());
    // Stops before the document is indexed, which needs an object.
    ASSERT_TRUE(d.IsObject()) << "corpus introuvable : " << dossierCorpus();
    int nombre = 0;
    for (const auto& groupe : d["testGroups"].GetArray()) {
        std::string cle = hex(groupe["publicKey"]["pk"].GetString());
        for (const auto& t : groupe["tests"].GetArray()) {
            std::string msg = hex(t["msg"].GetString());
            auto sig = decoderHex(t["sig"].GetString());
            bool attendu = std::string(t["result"].GetString()) == "valid";
            // A signature that does not decode counts as refused, and the verifier is not called.
            bool obtenu = sig && maj::verifierEd25519(cle, msg, *sig);
            EXPECT_EQ(obtenu, attendu) << "tcId " << t["tcId"].GetInt() << " " << t["comment"].GetString();
            ++nombre;
        }
    }
    // Comparing with the total the corpus declares catches groups or tests left out of the loops.
    EXPECT_EQ(nombre, d["numberOfTests"].GetInt());
}

// libgcrypt cannot take messages of 64 KiB or more in an S-expression; a
// manifest is far larger, so the message is hashed in a stream.
TEST(Ed25519, GrandsMessages) {
    const std::string cle = kavri::test::clePubliqueTest();
    for (std::size_t taille : {65535u, 65536u, 5u * 1024 * 1024}) {
        std::string message(taille, 'm');
        std::string sig = kavri::test::signerTest(message);
        EXPECT_TRUE(maj::verifierEd25519(cle, message, sig)) << taille;
        // Changing only the last byte, at the same length, shows that the end of the message is
        // covered too.
        message.back() = 'n';
        EXPECT_FALSE(maj::verifierEd25519(cle, message, sig)) << taille;
    }
}
