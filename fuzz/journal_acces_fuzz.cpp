// libFuzzer target: access log lines from arbitrary bytes, as any client's
// request can shape them. Each line is read as a log line, its target as an
// outcome report's path and query, and the query as a run; every step
// returns (a value or none) without a crash, a hang or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "publier/bilans.hpp"
#include "publier/journal_acces.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
    std::string_view reste(reinterpret_cast<const char*>(donnees), taille);
    while (!reste.empty()) {
        const std::size_t fin = reste.find('\n');
        const std::string_view ligne = reste.substr(0, fin);
        reste = fin == std::string_view::npos ? std::string_view() : reste.substr(fin + 1);
        if (auto requete = kavri::publier::lireLigneAcces(ligne)) {
            if (auto q = kavri::publier::requeteDeBilan(requete->cible))
                (void)kavri::publier::lireExecution(*q, requete->heure);
        }
        // The query reader alone, on the raw line too.
        (void)kavri::publier::lireExecution(ligne, 0);
    }
    return 0;
}
