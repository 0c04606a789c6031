#pragma once
// Reader of Windows PE images (PE32 and PE32+): the machine type of the file
// header and the DLLs named in the import directory. Images come from
// outside: every offset, address, count and string is checked against the
// file, and a damaged image gives an error, never a crash, a long loop or an
// allocation beyond what the file itself holds. The file is read in a few
// large blocks, whatever the counts in the image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::maj {

// Reads up to `taille` bytes at `position` into `tampon`; fewer only at the
// end of the data (0 at or beyond it).
using LecturePE = std::function<Resultat<std::size_t>(std::int64_t position, char* tampon, std::size_t taille)>;

struct ImportsPE {
    std::uint16_t Machine = 0;  // IMAGE_FILE_HEADER.Machine: 0x014C i386, 0x8664 x86-64
    // The DLL of every import descriptor that imports at least one function,
    // by name or by ordinal, spelt as in the image, in directory order
    // (duplicates kept). Delay-load imports are not read.
    std::vector<std::string> Dll;
    // Why each descriptor whose DLL name cannot be read (outside the
    // sections, without its end, too long) was skipped; the others are read.
    std::vector<Erreur> Ignores;
};

// The image of `taille` bytes read through `lire`.
Resultat<ImportsPE> LireImportsPE(std::int64_t taille, const LecturePE& lire);
// The image held in memory.
Resultat<ImportsPE> LireImportsPE(std::string_view image);

}  // namespace kavri::maj
