/*
 * Draws update runs as an SVG text with two curves, the success rate and the mean rollout share.
 * grapheBilan first scans the runs for their time span, which sets the period to an hour or a day,
 * then groups them by period in an ordered map. Two lambdas turn periods and percentages into
 * coordinates, and the elements are appended in painting order. An empty input still gives a
 * complete image, with a message in place of the curves.
 */
#include "publier/graphe_bilan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>

#include "commun/date_utc.hpp"
#include "commun/texte.hpp"

namespace kavri::publier {

namespace {

// These are SVG units. With the margins below, the plot area is 900 - 60 - 30 = 810 wide and 420 -
// 50 - 60 = 310 high.
constexpr double largeur = 900, hauteur = 420;
constexpr double gauche = 60, droite = 30, haut = 50, bas = 60;

// The runs of one period.
struct Periode {
    std::int64_t executions = 0;
    std::int64_t reussies = 0;
    std::int64_t parts = 0;       // runs that told their rollout share
    std::int64_t sommeParts = 0;  // in ten-thousandths
};

// Works character by character on the input, so the "&" of an entity it has just written is not
// escaped again.
std::string echapper(std::string_view texte) {
    std::string s;
    for (char c : texte) {
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            default: s += c;
        }
    }
    return s;
}

}  // namespace

std::string grapheBilan(const std::vector<Execution>& executions) {
    std::optional<double> premiere, derniere;
    for (const Execution& e : executions) {
        premiere = std::min(premiere.value_or(e.heure), e.heure);
        derniere = std::max(derniere.value_or(e.heure), e.heure);
    }
    // With no runs `premiere` is empty and the step is an hour. The limit is strict: a span of
    // exactly 259200 seconds is still drawn by the hour.
    const std::int64_t pas = premiere && *derniere - *premiere > 3 * 86400.0 ? 86400 : 3600;
    std::map<std::int64_t, Periode> periodes;
    for (const Execution& e : executions) {
        // The key is the period's number since the origin of the times: 7250 seconds with a step
        // of 3600 gives 2, and 2 * 3600 gives back the start of the period for its label.
        Periode& p = periodes[static_cast<std::int64_t>(std::floor(e.heure / static_cast<double>(pas)))];
        ++p.executions;
        if (e.reussie) ++p.reussies;
        if (e.part) {
            ++p.parts;
            p.sommeParts += *e.part;
        }
    }

    const double zoneL = largeur - gauche - droite, zoneH = hauteur - haut - bas;
    // The map is ordered, so its first and last keys bound the time axis.
    const std::int64_t debut = periodes.empty() ? 0 : periodes.begin()->first;
    const std::int64_t fin = periodes.empty() ? 0 : periodes.rbegin()->first;
    // A single period is centred, at 60 + 405 = 465, which also avoids a division by zero.
    // Otherwise the place is proportional, so hours without runs leave a gap: from 10 to 14,
    // period 11 falls at 60 + 810 / 4 = 262.5.
    auto x = [&](std::int64_t periode) {
        return fin == debut ? gauche + zoneL / 2
                            : gauche + zoneL * static_cast<double>(periode - debut) / static_cast<double>(fin - debut);
    };
    // SVG ordinates grow downwards: 100 % is at 50, 50 % at 205 and 0 % at 360.
    auto y = [&](double pourcent) { return haut + zoneH * (1 - pourcent / 100.0); };

    // The text goes through fmt, so a literal percent sign is written twice.
    std::string svg = fmt(R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" font-family="sans-serif" font-size="12">
<rect width="100%%" height="100%%" fill="white"/>
<text x="%d" y="24" font-size="16">Mises à jour : réussite et part du déploiement (par %s, UTC)</text>
)",
                          static_cast<std::int64_t>(largeur), static_cast<std::int64_t>(hauteur),
                          static_cast<std::int64_t>(largeur), static_cast<std::int64_t>(hauteur),
                          static_cast<std::int64_t>(gauche), pas == 3600 ? "heure" : "jour");
    for (int graduation = 0; graduation <= 100; graduation += 25) {
        svg += fmt(R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#ddd"/>)"
                   R"(<text x="%.1f" y="%.1f" text-anchor="end">%d %%</text>)"
                   "\n",
                   gauche, y(graduation), largeur - droite, y(graduation), gauche - 6, y(graduation) + 4,
                   static_cast<std::int64_t>(graduation));
    }
    if (!periodes.empty()) {
        // The first and last periods are named, once when they are one.
        for (std::int64_t bord : {debut, fin}) {
            if (bord == fin && fin == debut) break;
            svg += fmt(R"(<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>)"
                       "\n",
                       x(bord), hauteur - bas + 20, echapper(dateUtcLisible(bord * pas)));
        }
    }
    std::string reussite, part;
    std::string points;
    for (const auto& [periode, p] : periodes) {
        // A period exists only because a run was counted in it, so the divisor is at least 1.
        const double taux = 100.0 * static_cast<double>(p.reussies) / static_cast<double>(p.executions);
        reussite += fmt("%.1f,%.1f ", x(periode), y(taux));
        std::string detail = fmt("%s : %d exécution(s), %.1f %% réussies", dateUtcLisible(periode * pas),
                                 p.executions, taux);
        // A period in which no run told its share adds no point, and the dashed line joins its
        // neighbours directly.
        if (p.parts > 0) {
            // Shares are in ten-thousandths: 2500 and 5000 add up to 7500, whose mean of 3750
            // divided by 100 gives 37.50 %.
            const double moyenne = static_cast<double>(p.sommeParts) / static_cast<double>(p.parts) / 100.0;
            part += fmt("%.1f,%.1f ", x(periode), y(moyenne));
            detail += fmt(", part %.2f %%", moyenne);
        }
        points += fmt(R"(<circle cx="%.1f" cy="%.1f" r="3" fill="#2a7"><title>%s</title></circle>)"
                      "\n",
                      x(periode), y(taux), echapper(detail));
    }
    if (!reussite.empty())
        svg += fmt(R"(<polyline fill="none" stroke="#2a7" stroke-width="2" points="%s"/>)"
                   "\n",
                   rogner(reussite));
    if (!part.empty())
        svg += fmt(R"(<polyline fill="none" stroke="#36c" stroke-width="2" stroke-dasharray="6 3" points="%s"/>)"
                   "\n",
                   rogner(part));
    // Added after the curves because SVG paints in document order: the dots stay on top, where the
    // pointer can reach their titles. They also show a lone period, for which a polyline of one
    // point draws no segment.
    svg += points;
    svg += fmt(R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#2a7" stroke-width="2"/>)"
               R"(<text x="%.1f" y="%.1f">taux de réussite</text>)"
               R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#36c" stroke-width="2" stroke-dasharray="6 3"/>)"
               R"(<text x="%.1f" y="%.1f">part du déploiement</text>)"
               "\n",
               gauche, hauteur - 18, gauche + 30, hauteur - 18, gauche + 36, hauteur - 14, gauche + 200, hauteur - 18,
               gauche + 230, hauteur - 18, gauche + 236, hauteur - 14);
    if (periodes.empty())
        svg += fmt(R"(<text x="%.1f" y="%.1f" text-anchor="middle">aucune exécution</text>)"
                   "\n",
                   gauche + zoneL / 2, haut + zoneH / 2);
    svg += "</svg>\n";
    return svg;
}

}  // namespace kavri::publier
