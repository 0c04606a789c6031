#pragma once
// A scratch game folder under the system's temporary folder (with non-ASCII
// characters in its own name), removed at the end, and small helpers to lay
// files out in it by game path.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "plateforme/chemin_utf8.hpp"
#include "plateforme/fichiers.hpp"

namespace essai {

using kavri::plateforme::depuisChemin;
using kavri::plateforme::versChemin;

class DossierJeu : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device alea;
        racine_ = depuisChemin(std::filesystem::temp_directory_path()) + "/kavri-jeu-é-" + std::to_string(alea());
        std::filesystem::create_directory(versChemin(racine_));
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::permissions(versChemin(racine_), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(versChemin(racine_), ec);
    }
    // The file at game path `c` ("/"-separated), under the folder.
    std::string chemin(const std::string& c) const { return racine_ + "/" + c; }
    // Writes `contenu` at game path `c`, creating its folders.
    void poser(const std::string& c, const std::string& contenu) const {
        auto p = versChemin(chemin(c));
        std::filesystem::create_directories(p.parent_path());
        ASSERT_TRUE(kavri::plateforme::ecrireFichier(chemin(c), contenu)) << c;
    }
    std::string racine_;
};

}  // namespace essai
