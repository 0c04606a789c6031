#pragma once
// Where the public test corpora live: KAVRI_CORPUS when set, else the shared
// folder beside the project's sources.
#include <cstdlib>
#include <string>

inline std::string dossierCorpus() {
    if (const char* d = std::getenv("KAVRI_CORPUS"); d && *d) return d;
    return std::string(KAVRI_DOSSIER_SOURCES) + "/../shared/corpus";
}
