#include <gtest/gtest.h>

#include "KavriLauncher/controleur/relance.hpp"

using kavri::app::argsRelance;

TEST(Relance, ArgumentsDuSuccesseur) {
    struct Cas {
        std::vector<std::string> avant, apres;
    } cas[] = {
        {{}, {"-attendre"}},
        {{"-dossier", "D:\\Jeux", "--attendre"}, {"-dossier", "D:\\Jeux", "-attendre"}},
        // Every exact form goes, wherever it stands; the order of the rest stays.
        {{"-attendre", "-dossier", "D:\\Jeux", "-attendre", "--attendre"}, {"-dossier", "D:\\Jeux", "-attendre"}},
        // Only the two exact forms: a flag with a value, another case or a
        // folder named like the flag are kept.
        {{"-attendre=true"}, {"-attendre=true", "-attendre"}},
        {{"--attendre=false", "-Attendre", "---attendre"}, {"--attendre=false", "-Attendre", "---attendre", "-attendre"}},
        {{"-dossier", "C:\\a -attendre"}, {"-dossier", "C:\\a -attendre", "-attendre"}},
    };
    for (const auto& c : cas) EXPECT_EQ(argsRelance(c.avant), c.apres);
}
