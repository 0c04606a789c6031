#pragma once
// A scratch game folder under the system's temporary folder (with non-ASCII
// characters in its own name), removed at the end, and small helpers to lay
// files out in it by game path.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "plateforme/fichiers.hpp"

namespace essai {

// UTF-8 text <-> std::filesystem::path without the narrow (ANSI on Windows) route.
inline std::filesystem::path versChemin(const std::string& s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}
inline std::string depuisChemin(const std::filesystem::path& p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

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
