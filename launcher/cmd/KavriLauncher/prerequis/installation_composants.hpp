#pragma once
// The installation of the Microsoft components the game lacks: download,
// signature check, elevated run, and the check that follows. What it needs
// of the launcher (its log, its display, its download limit, the owner of the
// consent prompt) comes in `HoteComposants`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KavriLauncher/prerequis/prerequis.hpp"
#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "commun/texte.hpp"
#include "maj/limite_debit.hpp"
#include "plateforme/poignee_fenetre.hpp"

namespace kavri::app {

// What the installation shows while it works: a busy state, already translated.
struct AvancementComposant {
    std::string texte;
    std::string detail;
    std::int64_t fait = 0;
    std::int64_t total = 0;  // 0: no progress to show
    bool octets = false;     // fait and total count bytes
};

struct HoteComposants {
    plateforme::PoigneeFenetre fenetre = nullptr;  // the owner of Windows' consent prompt
    std::shared_ptr<maj::LimiteDebit> limite;      // the download limit the launcher shares, or none
    std::function<void(std::string_view format, const std::vector<Arg>& args)> journal;
    std::function<void(const AvancementComposant&)> montrer;
    std::function<std::chrono::steady_clock::time_point()> maintenant;
};

// Installs the components of the DLLs that `executable` (started in
// `dossier`) needs and Windows lacks, with the player's consent. The error's
// text is already translated.
Statut preparerComposants(const Contexte& ctx, const operationsComposants& operations, const HoteComposants& hote,
                          const std::string& executable, const std::string& dossier);
Statut installerComposant(const Contexte& ctx, const operationsComposants& operations, const HoteComposants& hote,
                          const composant& c);
// The installer's path once wholly downloaded; `avancement` gets the bytes
// received and the announced total (-1: unknown) after every chunk.
Resultat<std::string> telechargerInstalleur(const Contexte& ctx, const operationsComposants& operations,
                                            const HoteComposants& hote, const composant& c,
                                            const std::function<void(std::int64_t, std::int64_t)>& avancement);

}  // namespace kavri::app
