// Decodes and validates a manifest file, then prints the time this took and
// the process's peak memory:  kavri-bench-manifeste FILE
// Output: "secondes=S rss_max_ko=K octets=N entrees=E".
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "maj/manifeste.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage : %s FICHIER\n", argv[0]);
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "%s : lecture impossible\n", argv[1]);
        return 1;
    }
    f.seekg(0, std::ios::end);
    // Opened in binary mode and placed at its end, the stream's position is the file's byte count.
    // The whole file is in memory before the clock starts, so disk reads stay out of the measured
    // time.
    std::string json(static_cast<std::size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(json.data(), static_cast<std::streamsize>(json.size()));

    auto debut = std::chrono::steady_clock::now();
    auto m = kavri::maj::decoderManifeste(json);
    // Only a decoded manifest is validated. After a decoding error the default status is a filler
    // that is never consulted, since the test below looks at `m` first.
    kavri::Statut valide = m ? m->Valider() : kavri::Statut{};
    double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    if (!m || !valide) {
        std::fprintf(stderr, "%s\n", (!m ? m.error() : valide.error()).texte().c_str());
        return 1;
    }
    // Read after the work, the peak covers the whole process, including the JSON text still held
    // here.
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    std::printf("secondes=%.3f rss_max_ko=%ld octets=%zu entrees=%zu\n", secondes, r.ru_maxrss, json.size(),
                m->Fichiers.size());
    return 0;
}
