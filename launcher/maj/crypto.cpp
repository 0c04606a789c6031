#include "maj/crypto.hpp"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <mutex>

#include "commun/encodage.hpp"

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

struct Sexp {
    gcry_sexp_t s = nullptr;
    ~Sexp() { gcry_sexp_release(s); }
};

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

bool verifierEd25519(std::string_view cle, std::string_view message, std::string_view signature) {
    if (cle.size() != 32 || signature.size() != 64) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.data());
    if (!sSousOrdre(sig + 32)) return false;
    initialiser();
    Sexp cleS, donneesS, sigS;
    if (gcry_sexp_build(&cleS.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(cle.size()), cle.data()) != 0)
        return false;
    if (gcry_sexp_build(&donneesS.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) != 0)
        return false;
    if (gcry_sexp_build(&sigS.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                        signature.data() + 32) != 0)
        return false;
    return gcry_pk_verify(sigS.s, donneesS.s, cleS.s) == 0;
}

}  // namespace kavri::maj
