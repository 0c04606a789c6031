#include "maj/pe.hpp"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "commun/petit_boutiste.hpp"
#include "commun/texte.hpp"

namespace kavri::maj {

namespace {

// The field offsets of the PE format (Microsoft's "PE Format" document).
constexpr std::int64_t offsetLfanew = 0x3C;
constexpr std::int64_t tailleEnTeteFichier = 20;
constexpr std::int64_t tailleSection = 40;
constexpr std::int64_t tailleDescripteur = 20;
constexpr std::uint16_t magicPE32 = 0x10B;
constexpr std::uint16_t magicPE32Plus = 0x20B;
constexpr std::uint32_t indexImports = 1;

// Bounds against hostile images: a real one stays far below them.
constexpr std::int64_t descripteursMax = 65536;
constexpr std::int64_t entreesLuesMax = 1 << 20;
constexpr std::size_t longueurNomDllMax = 512;
constexpr std::size_t longueurNomFonctionMax = 4096;
// The file is read in blocks, each read once and then kept: the number of
// reads follows the bytes that the import data spans, never the counts in
// the image, and what is kept is bounded.
constexpr std::int64_t tailleBloc = 64 * 1024;
constexpr std::int64_t octetsGardesMax = 64 << 20;

// The cause of the errors of a DLL name that cannot be read: only its
// descriptor is skipped.
const Erreur& errNomIllisible() {
    static const Erreur e("nom illisible dans l'image PE");
    return e;
}

struct Section {
    std::uint32_t adresse = 0;      // VirtualAddress
    std::uint32_t tailleFichier = 0;  // SizeOfRawData
    std::uint32_t position = 0;     // PointerToRawData
};

class Image {
public:
    Image(std::int64_t taille, const LecturePE& lire) : taille_(taille), lire_(lire) {}

    Resultat<ImportsPE> lireTout() {
        ImportsPE r;
        char dos[4];
        if (auto s = lireExact(0, dos, 2); !s) return echec(s.error());
        if (dos[0] != 'M' || dos[1] != 'Z') return echec("pas une image PE : signature MZ absente");
        auto lfanew = lireEntier<std::uint32_t>(offsetLfanew);
        if (!lfanew) return echec(lfanew.error());
        char signature[4];
        if (auto s = lireExact(*lfanew, signature, 4); !s) return echec(s.error());
        if (std::memcmp(signature, "PE\0\0", 4) != 0) return echec("pas une image PE : signature PE absente");

        char fichier[tailleEnTeteFichier];
        const std::int64_t debutFichier = std::int64_t{*lfanew} + 4;
        if (auto s = lireExact(debutFichier, fichier, sizeof fichier); !s) return echec(s.error());
        r.Machine = lirePetitBoutiste<std::uint16_t>(fichier);
        const auto nombreSections = lirePetitBoutiste<std::uint16_t>(fichier + 2);
        const auto tailleOptionnel = lirePetitBoutiste<std::uint16_t>(fichier + 16);

        const std::int64_t debutOptionnel = debutFichier + tailleEnTeteFichier;
        if (tailleOptionnel > taille_ - debutOptionnel) return echec("image PE tronquée");
        std::string optionnel(tailleOptionnel, '\0');
        if (auto s = lireExact(debutOptionnel, optionnel.data(), optionnel.size()); !s) return echec(s.error());
        if (tailleOptionnel < 2) return echec("image PE sans en-tête optionnel");
        const auto magic = lirePetitBoutiste<std::uint16_t>(optionnel.data());
        std::size_t champNombre;
        if (magic == magicPE32)
            champNombre = 92;
        else if (magic == magicPE32Plus)
            champNombre = 108;
        else
            return echec(fmt("en-tête optionnel PE inconnu (0x%X)", magic));

        std::uint32_t rvaImports = 0;
        const std::size_t champRepertoire = champNombre + 4 + 8 * indexImports;
        if (optionnel.size() >= champRepertoire + 8 &&
            lirePetitBoutiste<std::uint32_t>(optionnel.data() + champNombre) > indexImports)
            rvaImports = lirePetitBoutiste<std::uint32_t>(optionnel.data() + champRepertoire);
        if (rvaImports == 0) return r;

        const std::int64_t debutTable = debutOptionnel + tailleOptionnel;
        if (std::int64_t{nombreSections} * tailleSection > taille_ - debutTable) return echec("image PE tronquée");
        std::string table(static_cast<std::size_t>(nombreSections) * tailleSection, '\0');
        if (auto s = lireExact(debutTable, table.data(), table.size()); !s) return echec(s.error());
        for (std::uint16_t i = 0; i < nombreSections; ++i) {
            const char* p = table.data() + std::size_t{i} * tailleSection;
            sections_.push_back({lirePetitBoutiste<std::uint32_t>(p + 12), lirePetitBoutiste<std::uint32_t>(p + 16),
                                 lirePetitBoutiste<std::uint32_t>(p + 20)});
        }
        const bool pe32Plus = magic == magicPE32Plus;
        for (std::int64_t i = 0;; ++i) {
            if (i == descripteursMax) return echec("répertoire d'importation PE sans fin");
            char d[tailleDescripteur];
            if (auto s = lireAdresse(std::int64_t{rvaImports} + i * tailleDescripteur, d, sizeof d); !s)
                return echec(s.error());
            const auto rvaNom = lirePetitBoutiste<std::uint32_t>(d + 12);
            if (rvaNom == 0) break;  // the all-zero descriptor ends the directory, as for Windows' loader
            auto nom = lireNom(rvaNom, longueurNomDllMax);
            if (!nom) {
                if (!nom.error().est(errNomIllisible())) return echec(nom.error());
                r.Ignores.push_back(nom.error());
                continue;
            }
            std::uint32_t entrees = lirePetitBoutiste<std::uint32_t>(d);  // OriginalFirstThunk
            if (entrees == 0) entrees = lirePetitBoutiste<std::uint32_t>(d + 16);  // else FirstThunk
            auto importe = importeUneFonction(entrees, pe32Plus);
            if (!importe) return echec(importe.error());
            if (*importe) r.Dll.push_back(std::move(*nom));
        }
        return r;
    }

private:
    Statut lireExact(std::int64_t position, char* tampon, std::size_t n) {
        if (position < 0 || position > taille_ || static_cast<std::int64_t>(n) > taille_ - position)
            return echec("image PE tronquée");
        while (n > 0) {
            auto b = bloc(position / tailleBloc);
            if (!b) return echec(b.error());
            const std::size_t debut = static_cast<std::size_t>(position % tailleBloc);
            const std::size_t k = std::min(n, (*b)->size() - debut);
            std::memcpy(tampon, (*b)->data() + debut, k);
            position += static_cast<std::int64_t>(k);
            tampon += k;
            n -= k;
        }
        return {};
    }
    // The block of the file of this index, read on its first use.
    Resultat<const std::string*> bloc(std::int64_t index) {
        if (auto trouve = blocs_.find(index); trouve != blocs_.end()) return &trouve->second;
        const std::int64_t debut = index * tailleBloc;
        const std::int64_t longueur = std::min(tailleBloc, taille_ - debut);
        if (longueur > octetsGardesMax - octetsGardes_) return echec("données d'importation PE trop dispersées");
        std::string donnees(static_cast<std::size_t>(longueur), '\0');
        for (std::size_t fait = 0; fait < donnees.size();) {
            auto lu = lire_(debut + static_cast<std::int64_t>(fait), donnees.data() + fait, donnees.size() - fait);
            if (!lu) return echec(lu.error());
            if (*lu == 0 || *lu > donnees.size() - fait) return echec("image PE tronquée");
            fait += *lu;
        }
        octetsGardes_ += longueur;
        return &blocs_.emplace(index, std::move(donnees)).first->second;
    }
    template <class T>
    Resultat<T> lireEntier(std::int64_t position) {
        char o[sizeof(T)];
        if (auto s = lireExact(position, o, sizeof o); !s) return echec(s.error());
        return lirePetitBoutiste<T>(o);
    }

    // The file offset of an address of the loaded image: inside the part of
    // a section that the file holds.
    Resultat<std::int64_t> position(std::int64_t rva) const {
        for (const Section& s : sections_)
            if (rva >= s.adresse && rva - s.adresse < s.tailleFichier) return std::int64_t{s.position} + (rva - s.adresse);
        return echec(fmt("adresse 0x%X hors des sections de l'image PE", rva));
    }
    Statut lireAdresse(std::int64_t rva, char* tampon, std::size_t n) {
        auto p = position(rva);
        if (!p) return echec(p.error());
        return lireExact(*p, tampon, n);
    }

    // The NUL-terminated text at `rva`, of at most `maximum` bytes. A text
    // outside the sections, without its NUL before the end of the file or
    // too long gives an error caused by `errNomIllisible`.
    Resultat<std::string> lireNom(std::int64_t rva, std::size_t maximum) {
        auto p = position(rva);
        if (!p) return echec(Erreur(p.error().texte(), errNomIllisible()));
        std::string nom;
        char morceau[256];
        for (std::int64_t pos = *p; nom.size() <= maximum && pos < taille_;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(sizeof morceau, taille_ - pos));
            if (auto s = lireExact(pos, morceau, n); !s) return echec(s.error());
            const char* fin = std::find(morceau, morceau + n, '\0');
            nom.append(morceau, static_cast<std::size_t>(fin - morceau));
            if (fin != morceau + n) {
                if (nom.size() > maximum) break;
                return nom;
            }
            pos += static_cast<std::int64_t>(n);
        }
        return echec(Erreur(fmt("nom sans fin ou trop long dans l'image PE (adresse 0x%X)", rva), errNomIllisible()));
    }

    // Whether the import lookup table at `rva` imports at least one function,
    // by name or by ordinal: Windows' loader needs its DLL either way.
    // Reading stops at the first function imported by name, whose name is
    // checked; a table of ordinals only is read to its end, so that one
    // without an end is refused.
    Resultat<bool> importeUneFonction(std::uint32_t rva, bool pe32Plus) {
        if (rva == 0) return false;
        const std::int64_t pas = pe32Plus ? 8 : 4;
        bool parOrdinal = false;
        for (std::int64_t k = 0;; ++k) {
            if (++entreesLues_ > entreesLuesMax) return echec("table d'importation PE trop longue");
            char e[8];
            if (auto s = lireAdresse(std::int64_t{rva} + k * pas, e, static_cast<std::size_t>(pas)); !s)
                return echec(s.error());
            const std::uint64_t v = pe32Plus ? lirePetitBoutiste<std::uint64_t>(e) : lirePetitBoutiste<std::uint32_t>(e);
            if (v == 0) return parOrdinal;
            const std::uint64_t ordinal = pe32Plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
            if (v & ordinal) {
                parOrdinal = true;
                continue;
            }
            // IMAGE_IMPORT_BY_NAME: a 16-bit hint, then the name.
            auto nom = lireNom(static_cast<std::int64_t>(v & 0x7FFFFFFF) + 2, longueurNomFonctionMax);
            if (!nom) return echec(nom.error());
            return true;
        }
    }

    std::int64_t taille_;
    const LecturePE& lire_;
    std::vector<Section> sections_;
    std::int64_t entreesLues_ = 0;
    std::unordered_map<std::int64_t, std::string> blocs_;
    std::int64_t octetsGardes_ = 0;
};

}  // namespace

Resultat<ImportsPE> LireImportsPE(std::int64_t taille, const LecturePE& lire) { return Image(taille, lire).lireTout(); }

Resultat<ImportsPE> LireImportsPE(std::string_view image) {
    const LecturePE lire = [image](std::int64_t position, char* tampon, std::size_t taille) -> Resultat<std::size_t> {
        if (position < 0 || static_cast<std::uint64_t>(position) >= image.size()) return std::size_t{0};
        const std::size_t n = std::min(taille, image.size() - static_cast<std::size_t>(position));
        std::memcpy(tampon, image.data() + position, n);
        return n;
    };
    return LireImportsPE(static_cast<std::int64_t>(image.size()), lire);
}

}  // namespace kavri::maj
