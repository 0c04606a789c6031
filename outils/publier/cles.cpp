/*
 * Makes Ed25519 key pairs, signs messages and carries private keys to and from text files. A key
 * is kept as its 32-byte seed alone; the scalar, the hash prefix and the public key are computed
 * again from it on each use. libgcrypt supplies the random key, the curve and the hash, while the
 * signing equation is worked out here over big integers. The wire format is little-endian and
 * libgcrypt's integers are read and written big-endian, so values are reversed on the way in and
 * out. `initialiser` has to run before other libgcrypt calls.
 */
#include "publier/cles.hpp"

#include <gcrypt.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/protection_secret.hpp"

namespace kavri::publier {

namespace {

// libgcrypt is initialised once for the process by the engine's crypto
// module, with its first hash object; key work goes through it too.
void initialiser() { maj::Sha256 amorce; }

// Owns one S-expression and releases it on every return path. Copying is forbidden because two
// owners would release the same pointer.
struct Sexp {
    gcry_sexp_t s = nullptr;
    Sexp() = default;
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;
    ~Sexp() { gcry_sexp_release(s); }
};

Erreur erreurGcrypt(std::string_view quoi, gcry_error_t code) {
    return Erreur(fmt("%s : %s", quoi, gcry_strerror(code)));
}

// The bytes of the token `nom` inside `liste`, or empty.
std::string donnees(gcry_sexp_t liste, const char* nom) {
    Sexp jeton;
    jeton.s = gcry_sexp_find_token(liste, nom, 0);
    if (jeton.s == nullptr) return {};
    size_t taille = 0;
    // Index 1 is the value after the token's name. The pointer leads into `jeton`, so the bytes
    // are copied before it is released.
    const char* d = gcry_sexp_nth_data(jeton.s, 1, &taille);
    return d ? std::string(d, taille) : std::string();
}

// libgcrypt may write an EdDSA point with the 0x40 prefix of its native form.
std::string sansPrefixe(std::string point) {
    // The length decides: a plain 32-byte point may itself begin with 0x40, and removing that byte
    // would damage it.
    if (point.size() == 33 && static_cast<unsigned char>(point[0]) == 0x40) point.erase(0, 1);
    return point;
}

}  // namespace

Resultat<PaireCles> genererCles() {
    initialiser();
    Sexp parametres, cle;
    if (auto e = gcry_sexp_new(&parametres.s, "(genkey (ecc (curve Ed25519) (flags eddsa)))", 0, 1))
        return echec(erreurGcrypt("génération de clé", e));
    if (auto e = gcry_pk_genkey(&cle.s, parametres.s)) return echec(erreurGcrypt("génération de clé", e));
    Sexp privee;
    privee.s = gcry_sexp_find_token(cle.s, "private-key", 0);
    PaireCles paire;
    if (privee.s != nullptr) {
        paire.graine = donnees(privee.s, "d");
        paire.publique = sansPrefixe(donnees(privee.s, "q"));
    }
    // Also catches a missing "private-key" list or token, since both fields are then left empty.
    if (paire.graine.size() != 32 || paire.publique.size() != 32)
        return echec(std::string("génération de clé : forme de clé inattendue"));
    // The seed alone must give the same public key, since only it is kept.
    auto derivee = clePublique(paire.graine);
    if (!derivee) return echec(derivee.error());
    if (*derivee != paire.publique) return echec(std::string("génération de clé : clé publique incohérente"));
    return paire;
}

namespace {

// RFC 8032 arithmetic on libgcrypt's Ed25519 curve. The message is hashed
// here in a stream: libgcrypt's S-expressions cannot carry data of 64 KiB or
// more (gcry_pk_sign aborts the process on them), and a manifest is far larger.
class Courbe {
public:
    // Construction cannot report an error, so callers ask `prete` before computing anything; a
    // failed step leaves its pointer null.
    Courbe() {
        if (gcry_mpi_ec_new(&ctx_, nullptr, "Ed25519") != 0) ctx_ = nullptr;
        if (ctx_) {
            g_ = gcry_mpi_ec_get_point("g", ctx_, 1);
            n_ = gcry_mpi_ec_get_mpi("n", ctx_, 1);
        }
    }
    ~Courbe() {
        for (auto p : points_) gcry_mpi_point_release(p);
        for (auto m : entiers_) gcry_mpi_release(m);
        gcry_mpi_point_release(g_);
        gcry_mpi_release(n_);
        gcry_ctx_release(ctx_);
    }
    Courbe(const Courbe&) = delete;
    Courbe& operator=(const Courbe&) = delete;

    bool prete() const { return ctx_ && g_ && n_; }
    gcry_mpi_t ordre() const { return n_; }

    // A little-endian integer of the wire format (libgcrypt reads big-endian).
    gcry_mpi_t entier(const unsigned char* octets, std::size_t taille) {
        // Room for 64 bytes, the size of a whole SHA-512 digest, which is the largest input taken;
        // `taille` must not exceed it.
        std::array<unsigned char, 64> inverse{};
        for (std::size_t i = 0; i < taille; ++i) inverse[i] = octets[taille - 1 - i];
        gcry_mpi_t m = nullptr;
        gcry_mpi_scan(&m, GCRYMPI_FMT_USG, inverse.data(), taille, nullptr);
        return garder(m ? m : gcry_mpi_new(0));
    }
    gcry_mpi_t nouveau() { return garder(gcry_mpi_new(0)); }

    // 32 little-endian bytes of an integer below 2^256.
    static std::string octets32(gcry_mpi_t m) {
        // The print drops leading zero bytes, so `ecrits` may be under 32; the bytes not copied
        // stay zero at the high end of `r`. For 258, it prints 01 02 and `r` starts 02 01. An
        // integer too large for 32 bytes gives an empty string, which callers detect by its
        // length.
        std::array<unsigned char, 32> grand{};
        std::size_t ecrits = 0;
        if (gcry_mpi_print(GCRYMPI_FMT_USG, grand.data(), grand.size(), &ecrits, m) != 0) return {};
        std::string r(32, '\0');
        for (std::size_t i = 0; i < ecrits; ++i) r[i] = static_cast<char>(grand[ecrits - 1 - i]);
        return r;
    }

    // The encoding of [k]B: y little-endian, the low bit of x in the top bit.
    std::string foisBase(gcry_mpi_t k) {
        gcry_mpi_point_t p = gcry_mpi_point_new(0);
        points_.push_back(p);
        gcry_mpi_ec_mul(p, k, g_, ctx_);
        gcry_mpi_t x = nouveau(), y = nouveau();
        if (gcry_mpi_ec_get_affine(x, y, p, ctx_) != 0) return {};
        std::string e = octets32(y);
        // y is below 2^255, so the top bit of the last byte is free to hold the parity of x, which
        // tells apart the two points sharing that y.
        if (e.size() == 32 && gcry_mpi_test_bit(x, 0)) e[31] = static_cast<char>(e[31] | 0x80);
        return e;
    }

private:
    // Hands the integer to this object, which frees it in its destructor. The handles returned by
    // `entier` and `nouveau` must therefore not be released by callers nor outlive the `Courbe`.
    gcry_mpi_t garder(gcry_mpi_t m) {
        entiers_.push_back(m);
        return m;
    }
    gcry_ctx_t ctx_ = nullptr;
    gcry_mpi_point_t g_ = nullptr;
    gcry_mpi_t n_ = nullptr;
    std::vector<gcry_mpi_t> entiers_;
    std::vector<gcry_mpi_point_t> points_;
};

using Sha512 = std::array<unsigned char, 64>;

// Hashes the parts as if they were joined, without building the joined string, so a large message
// is not copied.
Sha512 sha512(std::initializer_list<std::string_view> parties) {
    Sha512 r{};
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, GCRY_MD_SHA512, 0) != 0) return r;
    for (auto p : parties) gcry_md_write(h, p.data(), p.size());
    std::memcpy(r.data(), gcry_md_read(h, GCRY_MD_SHA512), r.size());
    gcry_md_close(h);
    return r;
}

std::string_view vue(const unsigned char* o, std::size_t n) { return {reinterpret_cast<const char*>(o), n}; }

// The secret scalar a of a seed (clamped) and the prefix that makes r.
struct Secret {
    Sha512 h;
    Secret(std::string_view graine) : h(sha512({graine})) {
        // Clears the three low bits, making the scalar a multiple of 8, then clears bit 255 and
        // sets bit 254: a first byte ff becomes f8, and a last byte 00 becomes 40. Bytes 32 to 63
        // stay untouched, as they are the prefix that `signer` hashes.
        h[0] &= 248;
        h[31] &= 127;
        h[31] |= 64;
    }
};

}  // namespace

Resultat<std::string> clePublique(std::string_view graine) {
    if (graine.size() != 32) return echec(std::string("clé privée invalide : 32 octets attendus"));
    initialiser();
    Courbe c;
    if (!c.prete()) return echec(std::string("courbe Ed25519 indisponible"));
    Secret s(graine);
    std::string a = c.foisBase(c.entier(s.h.data(), 32));
    if (a.size() != 32) return echec(std::string("clé privée : calcul de la clé publique impossible"));
    return a;
}

// Computes R = [r]B and s = r + k·a modulo the group order, and returns R followed by s. Nothing
// random enters, so the same seed and message give the same signature.
Resultat<std::string> signer(std::string_view graine, std::string_view message) {
    if (graine.size() != 32) return echec(std::string("clé privée invalide : 32 octets attendus"));
    initialiser();
    Courbe c;
    if (!c.prete()) return echec(std::string("courbe Ed25519 indisponible"));
    Secret secret(graine);
    gcry_mpi_t a = c.entier(secret.h.data(), 32);
    std::string publique = c.foisBase(a);
    // r depends on the secret prefix and the message together. Two messages signed with the same r
    // would let the private scalar be worked out.
    Sha512 hr = sha512({vue(secret.h.data() + 32, 32), message});
    gcry_mpi_t r = c.entier(hr.data(), 64);
    // Reducing the full 512-bit digest, rather than a 256-bit one, keeps the bias of r negligible.
    gcry_mpi_mod(r, r, c.ordre());
    std::string encR = c.foisBase(r);
    if (publique.size() != 32 || encR.size() != 32) return echec(std::string("signature : calcul impossible"));
    // The order R, public key, message is fixed by the standard; a verifier recomputes k from the
    // same sequence.
    Sha512 hk = sha512({encR, publique, message});
    gcry_mpi_t k = c.entier(hk.data(), 64);
    gcry_mpi_mod(k, k, c.ordre());
    gcry_mpi_t s = c.nouveau();
    gcry_mpi_mulm(s, k, a, c.ordre());
    gcry_mpi_addm(s, s, r, c.ordre());
    std::string sig = encR + Courbe::octets32(s);
    // The length test comes first and covers an `octets32` that returned nothing, which would
    // leave only 32 bytes.
    if (sig.size() != 64 || !maj::verifierEd25519(publique, message, sig))
        return echec(std::string("signature : vérification échouée"));
    return sig;
}

std::string texteClePublique(std::string_view publique) {
    return std::string(prefixeClePublique) + hexMinuscule(publique);
}

// The text is 85 bytes long: 20 of prefix, 64 digits and the line break, which
// `lireTexteClePrivee` trims off again.
std::string texteClePrivee(std::string_view graine) {
    return std::string(prefixeClePrivee) + hexMinuscule(graine) + "\n";
}

Resultat<std::string> lireTexteClePrivee(std::string_view texte) {
    texte = rogner(texte);
    // The messages here quote the expected prefix or length and not the text received, which may
    // hold a key.
    if (!texte.starts_with(prefixeClePrivee))
        return echec(fmt("clé privée illisible : le texte ne commence pas par %s", prefixeClePrivee));
    auto graine = decoderHex(texte.substr(prefixeClePrivee.size()));
    if (!graine || graine->size() != 32) return echec(std::string("clé privée illisible : 64 chiffres hexadécimaux attendus"));
    return *graine;
}

Statut ecrireClePrivee(const std::string& chemin, std::string_view graine) {
    if (plateforme::existe(chemin)) return echec(fmt("%s existe déjà : une clé n'est jamais remplacée", chemin));
    // Written under a temporary name that is made owner-only before it
    // receives a byte, then renamed: the key is never seen half-written nor
    // readable by others.
    std::string dossier = ".";
    std::string nom = chemin;
    // "a/b/cle" gives folder "a/b" and name "cle"; "/cle" keeps "/" as its folder instead of an
    // empty one. The temporary file goes in the target's own folder, so the rename stays within
    // one file system.
    if (auto barre = chemin.find_last_of("/\\"); barre != std::string::npos) {
        dossier = barre == 0 ? chemin.substr(0, 1) : chemin.substr(0, barre);
        nom = chemin.substr(barre + 1);
    }
    auto f = plateforme::Fichier::creerUnique(dossier, "." + nom + ".", ".tmp");
    if (!f) return echec(f.error());
    std::string temporaire = f->chemin();
    // Grouped in a lambda so that a failure at any step reaches the single clean-up below.
    auto ecrire = [&]() -> Statut {
        if (auto s = plateforme::changerMode(temporaire, 0600); !s) return s;
        std::string texte = texteClePrivee(graine);
        if (auto s = f->ecrire(texte.data(), texte.size()); !s) return s;
        if (auto s = f->synchroniser(); !s) return s;
        if (auto s = f->fermer(); !s) return s;
        // Looked up again because the name may have been taken since the first test, and a rename
        // can replace an existing file.
        if (plateforme::existe(chemin)) return echec(fmt("%s existe déjà : une clé n'est jamais remplacée", chemin));
        return plateforme::renommer(temporaire, chemin);
    };
    Statut s = ecrire();
    if (!s) {
        (void)f->fermer();  // an error only when it is already closed
        (void)plateforme::supprimer(temporaire);
    }
    return s;
}

Resultat<std::string> lireClePrivee(const std::string& chemin) {
    auto texte = plateforme::lireFichier(chemin, 4096);
    if (!texte) return echec(texte.error());
    auto graine = lireTexteClePrivee(*texte);
    if (!graine) return echec(erreurf("%s : %w", chemin, graine.error()));
    return graine;
}

Resultat<std::string> lireClePriveeProtegee(const std::string& chemin) {
    // Tested first, with a message that omits `chemin`; the later errors may name it, as by then
    // it is known to be a file.
    if (!plateforme::infoFichier(chemin))
        return echec(std::string("clé privée : aucun fichier à ce nom (la valeur donnée n'est pas répétée ici : une "
                                 "clé n'a pas sa place sur la ligne de commande ; donnez le fichier qui la contient)"));
    if (auto prive = verifierFichierPrive(chemin); !prive) return echec(erreurf("clé privée : %w", prive.error()));
    return lireClePrivee(chemin);
}

}  // namespace kavri::publier
