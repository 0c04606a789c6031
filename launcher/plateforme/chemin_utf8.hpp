#pragma once
// UTF-8 text <-> std::filesystem::path. The text goes through char8_t: on
// Windows a path built from a narrow string is read in the ANSI code page,
// which loses every character outside it.
#include <filesystem>
#include <string>
#include <string_view>

namespace kavri::plateforme {

inline std::filesystem::path versChemin(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::string depuisChemin(const std::filesystem::path& p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

}  // namespace kavri::plateforme
