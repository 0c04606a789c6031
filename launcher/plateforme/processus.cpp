// The parts of the process layer that are the same in both builds.
#include "plateforme/processus.hpp"

#include <utility>

#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus_commun.hpp"

namespace kavri::plateforme {

// Looks at the disk again after the failed start, the working folder first, then the executable.
// When both checks pass, the system's own error is given behind the executable's name.
Erreur erreurLancement(const OptionsProcessus& o, bool executableAbsent, const Erreur& systeme) {
    if (!o.dossier.empty()) {
        auto info = infoFichier(o.dossier);
        if (!info) return erreurf("dossier de travail %w", info.error());
        if (!info->dossier) return erreurf("dossier de travail %s : ce n'est pas un dossier", o.dossier);
    }
    if (executableAbsent) {
        // If the file can be found after all, there is no absence to report and the system's error
        // below is used.
        if (auto info = infoFichier(o.executable); !info) return info.error();
    }
    return erreurf("%s : %w", o.executable, systeme);
}

std::string programmeDansPath(std::string_view nom) {
    const std::string path = variableEnvironnement("PATH").value_or("");
#ifdef _WIN32
    const std::vector<std::string> dossiers = entreesPath(path);
    const std::string fichier = std::string(nom) + ".exe";
#else
    // Starts with one empty entry so that back() is valid from the first character. "/a::/b" gives
    // "/a", "" and "/b"; the loop below skips the empty one, so it never stands for the current
    // folder.
    std::vector<std::string> dossiers(1);
    for (char c : path) {
        if (c == ':')
            dossiers.emplace_back();
        else
            dossiers.back() += c;
    }
    const std::string fichier(nom);
#endif
    for (const std::string& dossier : dossiers) {
        if (dossier.empty()) continue;
        std::string chemin = joindreChemin(dossier, fichier);
        // A folder that bears the program's name does not count: the search goes on with the next
        // entry.
        if (auto info = infoFichier(chemin); info && !info->dossier) return chemin;
    }
    return {};
}

std::optional<Erreur> erreurCaractereNul(const OptionsProcessus& o) {
    auto nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (nul(o.executable) || nul(o.dossier)) return erreurf("%q : caractère nul dans un chemin", o.executable);
    for (const auto& a : o.arguments)
        if (nul(a)) return erreurf("%s : caractère nul dans l'argument %q", o.executable, a);
    return std::nullopt;
}

Processus::Processus(Processus&& autre) noexcept
    : poignee_(std::move(autre.poignee_)), pid_(std::exchange(autre.pid_, 0)),
      code_(std::exchange(autre.code_, std::nullopt)) {}

Processus& Processus::operator=(Processus&& autre) noexcept {
    // Without this test, a move onto itself would reset pid_ to 0 and lose the exit code.
    if (this != &autre) {
        poignee_ = std::move(autre.poignee_);
        pid_ = std::exchange(autre.pid_, 0);
        // The exchange empties the source; a plain move of an optional would leave it holding its
        // old code.
        code_ = std::exchange(autre.code_, std::nullopt);
    }
    return *this;
}

Resultat<std::uint32_t> Processus::attendre() {
    auto r = attendreJusque(std::nullopt, nullptr);
    if (!r) return echec(r.error());
    // The first star opens the result, the second the optional inside it.
    return **r;  // without a time limit or a context, only the end returns
}

Resultat<std::optional<std::uint32_t>> Processus::attendre(std::chrono::milliseconds duree) {
    return attendreJusque(duree, nullptr);
}

Resultat<std::uint32_t> Processus::attendre(const Contexte& ctx) {
    auto r = attendreJusque(std::nullopt, &ctx);
    if (!r) return echec(r.error());
    // No time limit was given, so an empty optional can only mean that the context was cancelled.
    if (!*r) return echec(ctx.erreur());
    return **r;
}

std::string citerArgumentWindows(std::string_view argument) {
    // Backslashes alone need no quotes, so C:\jeu\a.exe comes back unchanged.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string_view::npos) return std::string(argument);
    std::string r = "\"";
    // Each backslash is written as it comes and counted; only a quote right after the run adds
    // more. For a\"b the run is 1, so two backslashes are added before the quote, which makes
    // three in all: "a\\\"b".
    std::size_t barres = 0;  // backslashes written since the last other character
    for (char c : argument) {
        if (c == '\\') {
            ++barres;
        } else if (c == '"') {
            // 2n backslashes give n; the odd one escapes the quote.
            r.append(barres + 1, '\\');
            barres = 0;
        } else {
            barres = 0;
        }
        r += c;
    }
    r.append(barres, '\\');  // doubled in front of the closing quote
    r += '"';
    return r;
}

std::string ligneCommandeWindows(std::string_view executable, const std::vector<std::string>& arguments) {
    std::string r = citerArgumentWindows(executable);
    for (const auto& a : arguments) {
        r += ' ';
        r += citerArgumentWindows(a);
    }
    return r;
}

}  // namespace kavri::plateforme
