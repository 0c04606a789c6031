// kavri-bench-stat LISTE: the floor of a warm-start verification, one stat()
// of each path listed in LISTE (one per line), nothing else. Prints the
// number of files found and the time of the loop alone, in milliseconds.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage : kavri-bench-stat LISTE\n");
        return 2;
    }
    std::ifstream liste(argv[1]);
    std::vector<std::string> chemins;
    for (std::string ligne; std::getline(liste, ligne);) chemins.push_back(ligne);
    auto debut = std::chrono::steady_clock::now();
    long trouves = 0;
    long long octets = 0;
    for (const auto& c : chemins) {
        struct stat st;
        if (stat(c.c_str(), &st) == 0) {
            ++trouves;
            octets += st.st_size + st.st_mtim.tv_nsec % 2;
        }
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
    std::printf("%ld fichiers, %lld octets, boucle %.1f ms\n", trouves, octets, ms);
    return trouves == static_cast<long>(chemins.size()) ? 0 : 1;
}
