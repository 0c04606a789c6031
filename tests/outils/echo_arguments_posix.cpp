// Test helper: kavri-echo-arguments FILE CODE PAUSE_MS [ARGUMENT...]
// Writes into FILE its working folder and every argument after the program
// name, one per line in hexadecimal (so any byte survives), prints a marker
// on its standard output, sleeps PAUSE_MS milliseconds and exits with CODE.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "commun/encodage.hpp"

int main(int argc, char** argv) {
    if (argc < 4) return 120;
    char dossier[4096];
    if (getcwd(dossier, sizeof dossier) == nullptr) return 121;
    std::string sortie = kavri::hexMinuscule(dossier) + "\n";
    for (int i = 1; i < argc; ++i) sortie += kavri::hexMinuscule(argv[i]) + "\n";
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 122;
    std::fwrite(sortie.data(), 1, sortie.size(), f);
    if (std::fclose(f) != 0) return 123;
    std::fputs("kavri-sortie-standard\n", stdout);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::strtoul(argv[3], nullptr, 0)));
    return static_cast<int>(std::strtoul(argv[2], nullptr, 0));
}
