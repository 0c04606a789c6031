/*
 * Turns the query strings of update reports into runs and prints their figures per release and
 * overall. A query is either read whole or rejected, and the count of unreadable lines comes from
 * the caller. Each run is added to its version's group, or to the group without a version, and
 * also to the total. The groups keep the raw durations, from which the percentiles are computed at
 * printing.
 */
#include "publier/bilans.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "commun/texte.hpp"
#include "maj/bilan.hpp"

namespace kavri::publier {

namespace {

// The whole text must be a number: "12x" stops early, "-1" is negative and an overflow sets ec, so
// all three give none.
std::optional<std::int64_t> nombre(std::string_view s) {
    std::int64_t n = 0;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (s.empty() || ec != std::errc() || fin != s.data() + s.size() || n < 0) return std::nullopt;
    return n;
}

// With no runs the share is 0.0 % instead of a division by zero; 3 of 8 gives 37.5 %.
std::string pourcent(std::int64_t partie, std::int64_t tout) {
    return fmt("%.1f %%", tout > 0 ? 100.0 * static_cast<double>(partie) / static_cast<double>(tout) : 0.0);
}

template <class Carte>
std::string liste(const Carte& c) {
    std::string s;
    for (const auto& [nom, n] : c) s += fmt("%s%s %d", s.empty() ? "" : ", ", nom, n);
    return s;
}

void ecrireSynthese(std::ostream& sortie, std::string_view titre, const Synthese& s) {
    sortie << titre << " : " << s.executions << " exécution(s), " << s.reussies << " réussie(s) ("
           << pourcent(s.reussies, s.executions) << ")\n";
    if (!s.echecs.empty()) sortie << "  échecs : " << liste(s.echecs) << "\n";
    auto mediane = centile(s.durees, 50);
    auto c95 = centile(s.durees, 95);
    if (mediane && c95) sortie << "  durée : médiane " << *mediane << " ms, 95e centile " << *c95 << " ms\n";
    sortie << "  octets épargnés par les morceaux : " << s.epargnes << "\n";
    if (!s.miroirs.empty()) sortie << "  miroirs : " << liste(s.miroirs) << "\n";
}

}  // namespace

std::optional<Execution> lireExecution(std::string_view requete, double heure) {
    Execution e;
    e.heure = heure;
    std::optional<std::string> evenement, resultat;
    for (auto& [nom, valeur] : maj::lireRequete(requete)) {
        auto numero = [&valeur](std::optional<std::int64_t>& champ) {
            champ = nombre(valeur);
            return champ.has_value();
        };
        std::optional<std::int64_t> n;
        if (nom == "ev") evenement = valeur;
        else if (nom == "res") resultat = valeur;
        else if (nom == "cat") e.categorie = valeur;
        else if (nom == "vers" && !numero(e.version)) return std::nullopt;
        else if (nom == "part" && !numero(e.part)) return std::nullopt;
        else if (nom == "ms" && !numero(e.dureeMs)) return std::nullopt;
        else if (nom == "epargnes") {
            if (!numero(n)) return std::nullopt;
            e.epargnes = *n;
        } else if (nom == "miroir") e.miroir = valeur;
    }
    if (!evenement || evenement->empty() || !resultat) return std::nullopt;
    e.reussie = *resultat == maj::nomResultat(maj::ResultatBilan::reussi);
    // A cancelled or failed run without a category gets a default one for the tally, while an
    // unknown result is accepted only if the report names a category.
    if (!e.reussie && e.categorie.empty()) {
        if (*resultat == maj::nomResultat(maj::ResultatBilan::annule))
            e.categorie = maj::nomCategorie(maj::CategorieErreur::annule);
        else if (*resultat == maj::nomResultat(maj::ResultatBilan::echec))
            e.categorie = maj::nomCategorie(maj::CategorieErreur::autre);
        else
            return std::nullopt;
    }
    return e;
}

std::optional<std::int64_t> centile(std::vector<std::int64_t> valeurs, double p) {
    if (valeurs.empty() || !(p > 0) || p > 100) return std::nullopt;
    // For five values, p = 50 gives ceil(2.5) = 3, hence index 2; p = 95 gives ceil(4.75) = 5,
    // hence index 4.
    const auto rang = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(valeurs.size())));
    const std::size_t i = std::clamp<std::size_t>(rang, 1, valeurs.size()) - 1;
    // Only position i needs its sorted value, so a full sort is spared; the reordering touches
    // this function's own copy.
    std::ranges::nth_element(valeurs, valeurs.begin() + static_cast<std::ptrdiff_t>(i));
    return valeurs[i];
}

void Synthese::ajouter(const Execution& e) {
    ++executions;
    if (e.reussie) ++reussies;
    else ++echecs[e.categorie];
    // A run without a duration still counts, so durees may hold fewer entries than executions.
    if (e.dureeMs) durees.push_back(*e.dureeMs);
    epargnes += e.epargnes;
    if (!e.miroir.empty()) ++miroirs[e.miroir];
}

void ecrireSyntheses(std::ostream& sortie, const std::vector<Execution>& executions, std::int64_t illisibles) {
    std::map<std::int64_t, Synthese> parVersion;
    Synthese sansVersion, total;
    for (const Execution& e : executions) {
        (e.version ? parVersion[*e.version] : sansVersion).ajouter(e);
        total.ajouter(e);
    }
    for (const auto& [version, s] : parVersion) ecrireSynthese(sortie, fmt("version %d", version), s);
    if (sansVersion.executions > 0) ecrireSynthese(sortie, "version inconnue (aucun manifeste reçu)", sansVersion);
    ecrireSynthese(sortie, "total", total);
    sortie << "lignes illisibles : " << illisibles << "\n";
}

}  // namespace kavri::publier
