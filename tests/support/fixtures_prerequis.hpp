#pragma once
// The folder of real images, signed installers and their CA that
// scripts/tests/prerequis.sh makes and names in KAVRI_PREREQUIS_TEST; the
// tests that need it are skipped without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline std::string dossierFixturesPrerequis() {
    const char* d = std::getenv("KAVRI_PREREQUIS_TEST");
    return d != nullptr ? d : "";
}

#define EXIGER_FIXTURES_PREREQUIS()                                                                     \
    if (dossierFixturesPrerequis().empty()) GTEST_SKIP() << "KAVRI_PREREQUIS_TEST absent : lancer "    \
                                                            "scripts/tests/prerequis.sh"
