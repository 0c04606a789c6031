// Plans the chunked update of a file whose index has many one-chunk groups,
// from an empty catalogue (every lower part is read): the upper level, the
// lower parts at their offsets, the plan. Prints the time of each step:
//   kavri-bench-plan-morceaux [GROUPES [TAILLE]]
// (defaults: 191568 groups, 2 GiB declared). An index that lies about its
// sizes is refused at its upper level, which is timed too.
// Output: "groupes=G taille=T lu=0|1 haut_s=S parties_s=S plan_s=S".
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commun/petit_boutiste.hpp"
#include "maj/morceaux/morceaux_locaux.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "maj/morceaux/plan_assemblage.hpp"

using namespace kavri::maj;

namespace {

void ajouterEmpreinte(std::string& s, const IdMorceau& e) {
    s.append(reinterpret_cast<const char*>(e.data()), e.size());
}

// A raw object's index of `groupes` groups of one chunk each, the chunks of
// equal length but the last, which takes the rest of `taille`.
std::string indexUnMorceauParGroupe(std::uint32_t groupes, std::uint64_t taille) {
    std::string haut, bas;
    haut.append("KVIX");
    kavri::ajouterPetitBoutiste(haut, std::uint32_t{1});
    kavri::ajouterPetitBoutiste(haut, taille);
    kavri::ajouterPetitBoutiste(haut, groupes);
    kavri::ajouterPetitBoutiste(haut, groupes);
    kavri::ajouterPetitBoutiste(haut, std::uint32_t{1});
    kavri::ajouterPetitBoutiste(haut, std::uint32_t{0});
    const std::uint64_t t = taille / groupes;
    for (std::uint32_t i = 0; i < groupes; ++i) {
        Morceau m{static_cast<std::uint32_t>(i + 1 < groupes ? t : taille - t * (groupes - 1)), 0, {}};
        m.E.fill(static_cast<std::uint8_t>(i));
        m.E[1] = static_cast<std::uint8_t>(i >> 8);
        m.E[2] = static_cast<std::uint8_t>(i >> 16);
        std::string partie;
        kavri::ajouterPetitBoutiste(partie, m.T);
        kavri::ajouterPetitBoutiste(partie, std::uint32_t{0});
        ajouterEmpreinte(partie, m.E);
        kavri::ajouterPetitBoutiste(haut, std::uint32_t{1});
        kavri::ajouterPetitBoutiste(haut, std::uint64_t{m.T});
        kavri::ajouterPetitBoutiste(haut, std::uint64_t{m.T});
        ajouterEmpreinte(haut, cleGroupe({&m, 1}));
        ajouterEmpreinte(haut, idMorceau({reinterpret_cast<const std::uint8_t*>(partie.data()), partie.size()}));
        bas += partie;
    }
    return haut + bas;
}

double depuis(std::chrono::steady_clock::time_point debut) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
}

}  // namespace

int main(int argc, char** argv) {
    const auto groupes = static_cast<std::uint32_t>(argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 191568);
    const std::uint64_t taille = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : std::uint64_t{2} << 30;
    if (groupes == 0 || taille < groupes) {
        std::fprintf(stderr, "usage : %s [GROUPES [TAILLE]]\n", argv[0]);
        return 2;
    }
    const std::string objet = indexUnMorceauParGroupe(groupes, taille);

    auto debut = std::chrono::steady_clock::now();
    auto index = lireHautIndex(objet);
    const double haut = depuis(debut);
    double parties = 0, plan = 0;
    if (index) {
        debut = std::chrono::steady_clock::now();
        const MorceauxLocaux catalogue;
        std::vector<std::vector<Morceau>> lues(index->Groupes.size());
        for (std::size_t g : PlanAssemblage::partiesNecessaires(*index, catalogue)) {
            const auto a = static_cast<std::size_t>(positionPartie(*index, g));
            const auto b = static_cast<std::size_t>(positionPartie(*index, g + 1));
            auto m = lirePartie(std::string_view(objet).substr(a, b - a), index->Groupes[g]);
            if (!m) {
                std::fprintf(stderr, "%s\n", m.error().texte().c_str());
                return 1;
            }
            lues[g] = std::move(*m);
        }
        parties = depuis(debut);
        debut = std::chrono::steady_clock::now();
        auto p = PlanAssemblage::calculer(*index, lues, catalogue, std::nullopt);
        plan = depuis(debut);
        if (!p || static_cast<std::uint64_t>(p->octetsManquants()) != taille) {
            std::fprintf(stderr, "plan incomplet\n");
            return 1;
        }
    }
    std::printf("groupes=%u taille=%llu lu=%d haut_s=%.3f parties_s=%.3f plan_s=%.3f\n", groupes,
                static_cast<unsigned long long>(taille), index ? 1 : 0, haut, parties, plan);
    return 0;
}
