// The released launcher's Authenticode signature as Windows checks it:
// scripts/tests/signature-lanceur.sh signs the launcher with a test CA and
// names the folder of the signed, tampered and unsigned copies in
// KAVRI_LANCEUR_SIGNE.
#include <gtest/gtest.h>

#include "KavriLauncher/prerequis/prerequis_windows.hpp"
#include "plateforme/environnement.hpp"

using namespace kavri;

TEST(SignatureLanceur, WinVerifyTrust) {
    auto dossier = plateforme::variableEnvironnement("KAVRI_LANCEUR_SIGNE");
    if (!dossier || dossier->empty()) GTEST_SKIP() << "KAVRI_LANCEUR_SIGNE non défini";
    auto signe = app::signataireAuthenticode(*dossier + "\\signe.exe");
    ASSERT_TRUE(signe) << signe.error().texte();
    EXPECT_EQ(*signe, "Kavri Launcher essai");
    for (const char* refuse : {"altere.exe", "non-signe.exe"}) {
        auto r = app::signataireAuthenticode(*dossier + "\\" + refuse);
        EXPECT_FALSE(r) << refuse << " accepté, signé par " << r.value_or("");
    }
}
