#include "maj/crypto.hpp"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

#include "commun/encodage.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

void initialiser() {
    static std::once_flag fait;
    std::call_once(fait, [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    });
}

// The order L of the Ed25519 group, little-endian as S is encoded.
// Large enough for the disk to stream, small enough to stay in the cache.
constexpr std::size_t tailleTamponHash = 256 * 1024;

constexpr std::array<unsigned char, 32> ordreL = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// libgcrypt accepts S + L in place of S; a signature has one valid spelling only.
bool sSousOrdre(const unsigned char* s) {
    for (int i = 31; i >= 0; --i) {
        if (s[i] != ordreL[i]) return s[i] < ordreL[i];
    }
    return false;  // S == L
}

}  // namespace

Sha256::Sha256() : etat_(nullptr) {
    initialiser();
    gcry_md_hd_t h = nullptr;
    gcry_md_open(&h, GCRY_MD_SHA256, 0);
    etat_ = h;
}

Sha256::~Sha256() { gcry_md_close(static_cast<gcry_md_hd_t>(etat_)); }

void Sha256::ajouter(const void* donnees, std::size_t taille) {
    gcry_md_write(static_cast<gcry_md_hd_t>(etat_), donnees, taille);
}

std::string Sha256::finirHex() {
    auto* h = static_cast<gcry_md_hd_t>(etat_);
    const unsigned char* d = gcry_md_read(h, GCRY_MD_SHA256);
    return hexMinuscule(std::string_view(reinterpret_cast<const char*>(d), 32));
}

std::string sha256Hex(std::string_view donnees) {
    Sha256 h;
    h.ajouter(donnees.data(), donnees.size());
    return h.finirHex();
}

std::string hmacSha256(std::string_view cle, std::string_view message) {
    initialiser();
    gcry_md_hd_t h = nullptr;
    gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC);
    gcry_md_setkey(h, cle.data(), cle.size());
    gcry_md_write(h, message.data(), message.size());
    std::string code(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
    gcry_md_close(h);
    return code;
}

std::array<std::uint8_t, 32> sha256Octets(std::span<const std::uint8_t> donnees) {
    initialiser();
    std::array<std::uint8_t, 32> somme{};
    gcry_md_hash_buffer(GCRY_MD_SHA256, somme.data(), donnees.data(), donnees.size());
    return somme;
}

Resultat<Empreinte> HashFichier(const std::string& chemin) {
    auto tampon = std::make_unique_for_overwrite<char[]>(tailleTamponHash);
    return HashFichier(chemin, std::span<char>(tampon.get(), tailleTamponHash), {});
}

Resultat<Empreinte> HashFichier(const std::string& chemin, std::span<char> tampon, const BlocLu& bloc) {
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!f) return echec(f.error());
    Sha256 sha;
    std::int64_t octets = 0;
    for (;;) {
        auto n = f->lire(tampon.data(), tampon.size());
        if (!n) return echec(n.error());
        if (*n == 0) break;
        sha.ajouter(tampon.data(), *n);
        octets += static_cast<std::int64_t>(*n);
        if (bloc)
            if (Statut s = bloc(std::string_view(tampon.data(), *n)); !s) return echec(s.error());
    }
    return Empreinte{sha.finirHex(), octets};
}

// RFC 8032 verification, cofactorless, as libgcrypt's own: [S]B - [k]A,
// encoded, must equal the bytes of R, with k = SHA-512(R || A || M) mod L.
// The message is hashed here in a stream: libgcrypt's S-expressions cannot
// carry data of 64 KiB or more (gcry_pk_verify aborts the process on them),
// and a manifest is far larger.
bool verifierEd25519(std::string_view cle, std::string_view message, std::string_view signature) {
    if (cle.size() != 32 || signature.size() != 64) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    if (!sSousOrdre(sig + 32)) return false;
    initialiser();

    struct Ressources {
        gcry_ctx_t ctx = nullptr;
        gcry_mpi_point_t g = nullptr, a = nullptr, sb = nullptr, ka = nullptr, r = nullptr;
        gcry_mpi_t p = nullptr, n = nullptr, s = nullptr, k = nullptr, x = nullptr, y = nullptr, valeurA = nullptr;
        ~Ressources() {
            for (gcry_mpi_point_t q : {g, a, sb, ka, r}) gcry_mpi_point_release(q);
            for (gcry_mpi_t m : {p, n, s, k, x, y, valeurA}) gcry_mpi_release(m);
            gcry_ctx_release(ctx);
        }
    } e;
    if (gcry_mpi_ec_new(&e.ctx, nullptr, "Ed25519") != 0) return false;
    e.g = gcry_mpi_ec_get_point("g", e.ctx, 1);
    e.p = gcry_mpi_ec_get_mpi("p", e.ctx, 1);
    e.n = gcry_mpi_ec_get_mpi("n", e.ctx, 1);
    if (!e.g || !e.p || !e.n) return false;

    e.valeurA = gcry_mpi_set_opaque_copy(nullptr, cle.data(), 256);
    e.a = gcry_mpi_point_new(0);
    if (gcry_mpi_ec_decode_point(e.a, e.valeurA, e.ctx) != 0) return false;

    // Little-endian integers of the wire format, read big-endian by libgcrypt.
    auto entier = [](const unsigned char* octets, std::size_t taille) {
        std::array<unsigned char, 64> inverse{};
        for (std::size_t i = 0; i < taille; ++i) inverse[i] = octets[taille - 1 - i];
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_USG, inverse.data(), taille, nullptr);
        return m;
    };
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_SHA512, 0) != 0) return false;
    gcry_md_write(h, sig, 32);
    gcry_md_write(h, cle.data(), 32);
    gcry_md_write(h, message.data(), message.size());
    e.k = entier(gcry_md_read(h, GCRY_MD_SHA512), 64);
    gcry_md_close(h);
    e.s = entier(sig + 32, 32);
    if (!e.k || !e.s) return false;
    gcry_mpi_mod(e.k, e.k, e.n);

    e.sb = gcry_mpi_point_new(0);
    e.ka = gcry_mpi_point_new(0);
    e.r = gcry_mpi_point_new(0);
    e.x = gcry_mpi_new(0);
    e.y = gcry_mpi_new(0);
    gcry_mpi_ec_mul(e.sb, e.s, e.g, e.ctx);
    gcry_mpi_ec_mul(e.ka, e.k, e.a, e.ctx);
    // -[k]A: the same point with x negated.
    if (gcry_mpi_ec_get_affine(e.x, e.y, e.ka, e.ctx) != 0) return false;
    gcry_mpi_sub(e.x, e.p, e.x);
    gcry_mpi_mod(e.x, e.x, e.p);
    gcry_mpi_point_set(e.ka, e.x, e.y, GCRYMPI_CONST_ONE);
    gcry_mpi_ec_add(e.r, e.sb, e.ka, e.ctx);
    if (gcry_mpi_ec_get_affine(e.x, e.y, e.r, e.ctx) != 0) return false;

    // Encoding: y little-endian, the low bit of x in the top bit.
    std::array<unsigned char, 32> grand{};
    std::size_t ecrits = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, grand.data(), grand.size(), &ecrits, e.y) != 0) return false;
    std::array<unsigned char, 32> encode{};
    for (std::size_t i = 0; i < ecrits; ++i) encode[i] = grand[ecrits - 1 - i];
    if (gcry_mpi_test_bit(e.x, 0)) encode[31] |= 0x80;
    return std::memcmp(encode.data(), sig, 32) == 0;
}

}  // namespace kavri::maj
