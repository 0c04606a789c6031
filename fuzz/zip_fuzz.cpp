// libFuzzer target: the zip reader on arbitrary bytes. The input is written
// to a scratch file, opened as an archive, and every entry is read to its
// end: each step returns a value or an error, without a crash, a hang, a
// sanitizer report, or more content than an entry declares.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "maj/zip.hpp"
#include "plateforme/fichiers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    static const std::string chemin = "/tmp/kavri-fuzz-zip-" + std::to_string(::getpid()) + ".zip";
    if (!kavri::plateforme::ecrireFichier(chemin, std::string_view(reinterpret_cast<const char*>(donnees), taille)))
        std::abort();
    auto archive = kavri::maj::ArchiveZip::ouvrir(chemin);
    if (!archive) return 0;
    std::vector<char> tampon(4096);
    for (const auto& e : archive->Entrees()) {
        auto lecteur = archive->ouvrirEntree(e);
        if (!lecteur) continue;
        std::int64_t total = 0;
        for (;;) {
            auto n = lecteur->lire(tampon.data(), tampon.size());
            if (!n || *n == 0) break;
            total += static_cast<std::int64_t>(*n);
            if (total > e.Taille) std::abort();  // never more than declared
        }
    }
    return 0;
}
