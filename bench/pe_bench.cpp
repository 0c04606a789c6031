// The launcher's reading of a PE image's imports (importsPE), timed.
//   kavri-bench-pe FICHIER...       one line per file: "secondes=S dll=N FICHIER"
//   kavri-bench-pe --fabriquer DOSSIER
// writes there the hostile images of the benchmark (scripts/bancs/pe.sh),
// made by the tests' image builder: ordinaux.exe, one descriptor of a
// million ordinal entries; descripteurs.exe, 30,000 descriptors of one
// ordinal each; dll.exe, 5,000 DLLs of one function imported by name each.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "KavriLauncher/prerequis/prerequis.hpp"
#include "plateforme/fichiers.hpp"
#include "support/image_pe.hpp"

namespace {

int fabriquer(const std::string& dossier) {
    using kavri::test::ImportTest;
    std::vector<std::uint16_t> ordinaux(1000000);
    for (std::size_t i = 0; i < ordinaux.size(); ++i) ordinaux[i] = static_cast<std::uint16_t>(i % 65535 + 1);
    std::vector<ImportTest> descripteurs(30000, ImportTest{"meme.dll", {}, {1}});
    std::vector<ImportTest> dll;
    for (int i = 0; i < 5000; ++i) dll.push_back({"dll" + std::to_string(i) + ".dll", {"Fonction"}});
    const std::vector<std::pair<const char*, std::vector<ImportTest>>> images{
        {"ordinaux.exe", {{"ordinaux.dll", {}, ordinaux}}}, {"descripteurs.exe", descripteurs}, {"dll.exe", dll}};
    for (const auto& [nom, imports] : images) {
        if (auto s = kavri::plateforme::ecrireFichier(dossier + "/" + nom, kavri::test::imagePE(0x8664, imports)); !s) {
            std::fprintf(stderr, "%s : %s\n", nom, s.error().texte().c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--fabriquer") return fabriquer(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage : %s FICHIER... | --fabriquer DOSSIER\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const auto debut = std::chrono::steady_clock::now();
        auto r = kavri::app::importsPE(argv[i]);
        const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        if (!r) {
            std::fprintf(stderr, "%s : %s\n", argv[i], r.error().texte().c_str());
            return 1;
        }
        std::printf("secondes=%.4f dll=%zu %s\n", secondes, r->dll.size(), argv[i]);
    }
    return 0;
}
