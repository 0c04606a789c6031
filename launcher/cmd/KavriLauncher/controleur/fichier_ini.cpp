#include "KavriLauncher/controleur/fichier_ini.hpp"

#include <charconv>
#include <limits>
#include <optional>
#include <system_error>

#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/client.hpp"

namespace kavri::app {

namespace {

// Calls `f` with every line of a settings file, white space trimmed. Lines
// end with LF, CR LF or a lone CR, and a UTF-8 byte-order mark before the
// first one is not part of it: Notepad writes both.
template <class F>
void pourChaqueLigne(std::string_view contenu, F f) {
    if (contenu.starts_with("\xEF\xBB\xBF")) contenu.remove_prefix(3);
    while (!contenu.empty()) {
        std::size_t fin = contenu.find_first_of("\r\n");
        f(rogner(contenu.substr(0, fin)));
        contenu = fin == std::string_view::npos ? std::string_view{} : contenu.substr(fin + 1);
    }
}

// A "debit=" value in bytes per second, or nullopt when it is unusable.
std::optional<std::int64_t> lireDebit(std::string_view v) {
    if (v.empty()) return 0;
    std::int64_t unite = 1;
    switch (v.back()) {
        case 'K': case 'k': unite = std::int64_t{1} << 10; break;
        case 'M': case 'm': unite = std::int64_t{1} << 20; break;
        case 'G': case 'g': unite = std::int64_t{1} << 30; break;
        default: break;
    }
    if (unite > 1) v.remove_suffix(1);
    if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
    std::int64_t n = 0;
    auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || fin != v.data() + v.size()) return std::nullopt;
    if (n > std::numeric_limits<std::int64_t>::max() / unite) return std::nullopt;
    return n * unite;
}

}  // namespace

std::string urlDuFichierIni(std::string_view contenu, std::string defaut) {
    std::string url = std::move(defaut);
    pourChaqueLigne(contenu, [&](std::string_view ligne) {
        if (!ligne.starts_with("url=")) return;
        if (auto base = maj::urlDeBase(ligne.substr(4))) url = std::move(*base);
    });
    return url;
}

namespace {

// The value of the last line that begins with `cle` and holds a usable rate.
std::optional<std::int64_t> debitDeCle(std::string_view contenu, std::string_view cle) {
    std::optional<std::int64_t> debit;
    pourChaqueLigne(contenu, [&](std::string_view ligne) {
        if (!ligne.starts_with(cle)) return;
        if (auto d = lireDebit(ligne.substr(cle.size()))) debit = *d;
    });
    return debit;
}

}  // namespace

std::int64_t debitDuFichierIni(std::string_view contenu) { return debitDeCle(contenu, "debit=").value_or(0); }

std::optional<std::int64_t> debitJeuDuFichierIni(std::string_view contenu) { return debitDeCle(contenu, "debit-jeu="); }

Resultat<std::string> canalDuFichierIni(std::string_view contenu) {
    std::string_view canal;
    pourChaqueLigne(contenu, [&](std::string_view ligne) {
        if (ligne.starts_with("canal=")) canal = rogner(ligne.substr(6));
    });
    if (canal.empty()) return std::string();
    if (auto s = maj::ControlerNomCanal(canal); !s) return echec(erreurf("kavri-launcher.ini : %w", s.error()));
    return std::string(canal);
}

bool bilanDuFichierIni(std::string_view contenu) {
    bool bilan = true;
    pourChaqueLigne(contenu, [&](std::string_view ligne) {
        if (ligne.starts_with("bilan=")) bilan = rogner(ligne.substr(6)) != "0";
    });
    return bilan;
}

}  // namespace kavri::app
