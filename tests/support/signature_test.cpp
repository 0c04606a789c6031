/*
 * Makes Ed25519 key pairs and signatures from 32-byte seeds, working directly on libgcrypt's
 * integers and curve points. A seed is hashed into a secret scalar and a prefix; the scalar times
 * the base point gives the public key, and signing uses the scalar, the prefix and that key. No
 * random input is drawn, so the same seed and message give the same signature.
 */
#include "support/signature_test.hpp"

#include <gcrypt.h>

#include <array>
#include <stdexcept>

#include "commun/encodage.hpp"

namespace kavri::test {

namespace {

// The key pair of RFC 8032's first Ed25519 test vector.
constexpr std::string_view graineHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
// Must stay the key that publiqueDe derives from graineHex: clePubliqueTest returns this constant,
// while signerTest derives the key again from the seed.
constexpr std::string_view publiqueHex = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

// Owns one libgcrypt integer. A copy would release it twice, so pass it by reference.
struct Mpi {
    gcry_mpi_t m = nullptr;
    ~Mpi() { gcry_mpi_release(m); }
};

// A little-endian integer of the wire format.
void lireLe(Mpi& sortie, const unsigned char* octets, std::size_t taille) {
    // libgcrypt reads the most significant byte first, hence the reversal: bytes 01 02 become 02
    // 01, the number 513. The buffer limits `taille` to 64. The scan allocates a new integer, so
    // `sortie` must arrive empty.
    std::array<unsigned char, 64> inverse{};
    for (std::size_t i = 0; i < taille; ++i) inverse[i] = octets[taille - 1 - i];
    gcry_mpi_scan(&sortie.m, GCRYMPI_FMT_USG, inverse.data(), taille, nullptr);
}

std::string ecrireLe32(gcry_mpi_t m) {
    std::array<unsigned char, 32> grand{};
    std::size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, grand.data(), grand.size(), &n, m) != 0) throw std::runtime_error("mpi");
    // The print leaves out leading zero bytes, so n can be below 32. For 513 it is 2, and the
    // result is 01 02 followed by thirty zeros.
    std::string s(32, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(grand[n - 1 - i]);
    return s;
}

// SHA-512 of the parts, read as a little-endian integer.
void hacher(Mpi& sortie, std::initializer_list<std::string_view> parties) {
    gcry_md_hd_t h = nullptr;
    gcry_md_open(&h, GCRY_MD_SHA512, 0);
    for (auto p : parties) gcry_md_write(h, p.data(), p.size());
    // The digest belongs to the handle, so it must be read before the close.
    lireLe(sortie, gcry_md_read(h, GCRY_MD_SHA512), 64);
    gcry_md_close(h);
}

// The secret scalar and the prefix of a seed (RFC 8032, 5.1.5).
std::array<unsigned char, 64> etendre(std::string_view graine) {
    std::array<unsigned char, 64> etendue{};
    gcry_md_hash_buffer(GCRY_MD_SHA512, etendue.data(), graine.data(), graine.size());
    // Clamps the first half into the scalar: a multiple of 8, with bit 255 clear and bit 254 set.
    // A last byte of ff becomes 7f, and 00 becomes 40. Bytes 32 to 63, the prefix, stay as hashed.
    etendue[0] &= 248;
    etendue[31] &= 127;
    etendue[31] |= 64;
    return etendue;
}

// The encoding of the point `p` (RFC 8032, 5.1.2).
std::string encoderPoint(gcry_mpi_point_t p, gcry_ctx_t ctx) {
    Mpi x, y;
    x.m = gcry_mpi_new(0);
    y.m = gcry_mpi_new(0);
    gcry_mpi_ec_get_affine(x.m, y.m, p, ctx);
    std::string code = ecrireLe32(y.m);
    // y is below 2^255, which leaves the top bit of the last byte free to carry the parity of x.
    if (gcry_mpi_test_bit(x.m, 0)) code[31] = static_cast<char>(code[31] | 0x80);
    return code;
}

// The public key of a 32-byte seed.
std::string publiqueDe(std::string_view graine) {
    // Initialises libgcrypt, which has to happen before its other functions are used.
    gcry_check_version(nullptr);
    const auto etendue = etendre(graine);
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, "Ed25519") != 0) throw std::runtime_error("courbe Ed25519");
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_point_t pa = gcry_mpi_point_new(0);
    Mpi a;
    lireLe(a, etendue.data(), 32);
    gcry_mpi_ec_mul(pa, a.m, g, ctx);
    std::string publique = encoderPoint(pa, ctx);
    gcry_mpi_point_release(pa);
    gcry_mpi_point_release(g);
    gcry_ctx_release(ctx);
    return publique;
}

// RFC 8032 signing, written out because libgcrypt's S-expressions cannot
// carry messages of 64 KiB or more.
std::string signerGraine(std::string_view graine, std::string_view message) {
    gcry_check_version(nullptr);
    const std::string publique = publiqueDe(graine);
    const auto etendue = etendre(graine);
    const std::string_view prefixe(reinterpret_cast<const char*>(etendue.data()) + 32, 32);

    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, "Ed25519") != 0) throw std::runtime_error("courbe Ed25519");
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_point_t pr = gcry_mpi_point_new(0);
    Mpi n, a, r, k, s;
    n.m = gcry_mpi_ec_get_mpi("n", ctx, 1);
    lireLe(a, etendue.data(), 32);
    // The per-signature secret r comes from the prefix and the message. Two different messages
    // signed with one r would reveal the scalar.
    hacher(r, {prefixe, message});
    gcry_mpi_mod(r.m, r.m, n.m);
    gcry_mpi_ec_mul(pr, r.m, g, ctx);
    const std::string encodeR = encoderPoint(pr, ctx);
    hacher(k, {encodeR, publique, message});
    s.m = gcry_mpi_new(0);
    // s = k * a + r modulo the group order n. k is still a full 64-byte hash here; this product
    // reduces it.
    gcry_mpi_mulm(s.m, k.m, a.m, n.m);
    gcry_mpi_addm(s.m, s.m, r.m, n.m);
    std::string signature = encodeR + ecrireLe32(s.m);
    gcry_mpi_point_release(pr);
    gcry_mpi_point_release(g);
    gcry_ctx_release(ctx);
    return signature;
}

}  // namespace

std::string clePubliqueTest() { return *decoderHex(publiqueHex); }

std::string signerTest(std::string_view message) { return signerGraine(*decoderHex(graineHex), message); }

std::string signatureBase64Test(std::string_view message) { return encoderBase64(signerTest(message)); }

// For number 1 the seed starts 32, 39, 46; the cast keeps the low 8 bits of each sum.
CleTest::CleTest(int numero) : graine_(32, '\0') {
    // A seed of its own per number; 0 is the fixed pair's.
    if (numero == 0) graine_ = *decoderHex(graineHex);
    else
        for (std::size_t i = 0; i < graine_.size(); ++i) graine_[i] = static_cast<char>(numero * 31 + i * 7 + 1);
    publique_ = publiqueDe(graine_);
}

std::string CleTest::signer(std::string_view message) const { return signerGraine(graine_, message); }

}  // namespace kavri::test
