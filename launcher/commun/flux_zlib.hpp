#pragma once
// zlib streams, owned: one that inflates and one that deflates, raw deflate
// or gzip, ended on every way out. The z_stream itself stays on the heap,
// since zlib's state points back at it: the owner moves, the stream does not.
// The calls that run per block are inline and copy nothing: the caller's
// buffers are handed to zlib as they are.
#include <zlib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri {

// How the compressed bytes are framed.
enum class CadreZlib {
    brut,  // raw deflate data, as in a zip entry
    gzip,  // gzip members (RFC 1952)
};

namespace detail {

// What both directions share: the stream, where its input and output stand.
class FluxZlib {
public:
    // The bytes to read next, and the room to write into; each stays where
    // the last step left it until it is given again. At most 4 GiB - 1 each
    // (zlib counts them in 32 bits).
    void entree(const void* octets, std::size_t taille) {
        etat_->z.next_in = static_cast<Bytef*>(const_cast<void*>(octets));
        etat_->z.avail_in = static_cast<uInt>(taille);
    }
    void sortie(void* octets, std::size_t taille) {
        etat_->z.next_out = static_cast<Bytef*>(octets);
        etat_->z.avail_out = static_cast<uInt>(taille);
    }
    std::size_t entreeRestante() const { return etat_->z.avail_in; }
    std::size_t sortieRestante() const { return etat_->z.avail_out; }
    // The bytes written since the stream (or its last restart) began.
    std::uint64_t totalSortie() const { return etat_->z.total_out; }
    // zlib's own words on the last failure, or null.
    const char* message() const { return etat_->z.msg; }

protected:
    struct Etat {
        z_stream z{};
        gz_header entete{};
        bool deflate = false;
        bool pret = false;  // `z` initialised
        ~Etat() {
            if (pret) deflate ? deflateEnd(&z) : inflateEnd(&z);
        }
    };
    explicit FluxZlib(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}

    std::unique_ptr<Etat> etat_;
};

}  // namespace detail

class FluxInflate : public detail::FluxZlib {
public:
    static Resultat<FluxInflate> ouvrir(CadreZlib cadre);

    // One step of zlib's inflate over the input and output given: its code
    // (Z_OK, Z_STREAM_END, Z_BUF_ERROR when it could not move, else a failure).
    int inflate() { return ::inflate(&etat_->z, Z_NO_FLUSH); }
    // Ready for the next gzip member (or stream), the input left as it is.
    Statut recommencer();
    // Keeps the first gzip member's header as it is read (gzip only);
    // `enteteLu` tells when it was read whole.
    Statut suivreEntete();
    bool enteteLu() const { return etat_->entete.done != 0; }

private:
    using FluxZlib::FluxZlib;
};

class FluxDeflate : public detail::FluxZlib {
public:
    // At zlib's `niveau` (0 to 9). A gzip header carries no name nor date,
    // and "unknown" as its system: the same bytes from every build.
    static Resultat<FluxDeflate> ouvrir(CadreZlib cadre, int niveau);

    // One step of zlib's deflate; `flush` as zlib takes it (Z_NO_FLUSH,
    // Z_FINISH). Its code: Z_OK, Z_STREAM_END once finished, Z_BUF_ERROR
    // when it could not move, Z_STREAM_ERROR on a misuse.
    int deflate(int flush) { return ::deflate(&etat_->z, flush); }
    // The most bytes that `taille` bytes of input can take once finished.
    std::size_t borne(std::size_t taille) const {
        return deflateBound(&etat_->z, static_cast<uLong>(taille));
    }

private:
    using FluxZlib::FluxZlib;
};

// `octets` compressed whole at zlib's `niveau` into one stream (one gzip
// member), in memory.
Resultat<std::string> compresser(std::string_view octets, CadreZlib cadre, int niveau);

}  // namespace kavri
