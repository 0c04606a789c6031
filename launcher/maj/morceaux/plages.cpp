#include "maj/morceaux/plages.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>

#include "commun/texte.hpp"

namespace kavri::maj {

std::vector<Plage> regrouperPlages(std::vector<Plage> plages, const Regroupement& regles) {
    std::erase_if(plages, [](const Plage& p) { return p.taille() <= 0; });
    std::sort(plages.begin(), plages.end(), [](const Plage& a, const Plage& b) { return a.debut < b.debut; });
    std::vector<Plage> unies;
    for (const Plage& p : plages) {
        if (!unies.empty() && p.debut - unies.back().fin <= regles.ecartToujours)
            unies.back().fin = std::max(unies.back().fin, p.fin);
        else
            unies.push_back(p);
    }
    // The smallest gaps go first, while too many ranges remain; a gap's
    // neighbours are found again through `suivant`, as merged ranges grow.
    const std::size_t n = unies.size();
    if (n <= regles.maximum) return unies;
    std::vector<std::size_t> ecarts(n - 1);  // gap i lies between ranges i and i + 1
    std::iota(ecarts.begin(), ecarts.end(), std::size_t{0});
    auto ecart = [&](std::size_t i) { return unies[i + 1].debut - unies[i].fin; };
    // Equal gaps in file order, so that the result depends on the ranges alone.
    std::sort(ecarts.begin(), ecarts.end(), [&](std::size_t a, std::size_t b) {
        return ecart(a) != ecart(b) ? ecart(a) < ecart(b) : a < b;
    });
    std::vector<bool> fusionne(n - 1, false);
    std::size_t restantes = n;
    for (std::size_t i : ecarts) {
        if (restantes <= regles.maximum || ecart(i) > regles.ecartMax) break;
        fusionne[i] = true;
        --restantes;
    }
    std::vector<Plage> resultat;
    resultat.reserve(restantes);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && fusionne[i - 1])
            resultat.back().fin = unies[i].fin;
        else
            resultat.push_back(unies[i]);
    }
    return resultat;
}

const Erreur& ErrPlagesIgnorees() {
    static const Erreur e("le serveur ignore les demandes de plages");
    return e;
}

const Erreur& ErrCoupure() {
    static const Erreur e("transfert interrompu");
    return e;
}

const Erreur& ErrContenuRefuse() {
    static const Erreur e("données du serveur refusées");
    return e;
}

Statut lirePlage(const Client& client, const Contexte& ctx, std::string_view nom, Plage plage,
                 const Reception& recevoir) {
    constexpr std::size_t tailleTampon = 256 * 1024;
    auto tampon = std::make_unique_for_overwrite<char[]>(tailleTampon);
    SuiviServeurs suivi;
    suivi.plages = true;
    std::int64_t recus = 0;
    // A body cut short goes on at once from the next server, from where it
    // stopped: every server holds the same bytes under the object's name.
    std::optional<Erreur> coupure;
    const auto couper = [&](Erreur e) {
        coupure = Erreur(e.texte(), ErrCoupure());
        return client.ecarter(suivi);
    };
    for (;;) {
        auto reponse = client.get(ctx, nom, plage.debut + recus, suivi, plage.fin - 1);
        if (!reponse) {
            if (ctx.annule()) return echec(ctx.erreur());
            if (coupure) return echec(*coupure);
            if (!client.plagesServies()) return echec(ErrPlagesIgnorees());
            return echec(reponse.error());
        }
        plateforme::ReponseHttp& corps = **reponse;
        if (corps.statut() != 206) {
            if (client.ecarter(suivi, Defaut::sansPlages)) continue;
            if (coupure) return echec(*coupure);
            return echec(ErrPlagesIgnorees());
        }
        bool coupe = false;
        for (;;) {
            // One byte more than the range may hold shows a body that is too long.
            const auto demande =
                static_cast<std::size_t>(std::min<std::int64_t>(plage.taille() - recus + 1, tailleTampon));
            auto n = corps.lire(tampon.get(), demande);
            if (!n) {
                if (ctx.annule()) return echec(ctx.erreur());
                if (!couper(n.error())) return echec(*coupure);
                coupe = true;
                break;
            }
            if (*n == 0) break;
            if (recus + static_cast<std::int64_t>(*n) > plage.taille()) {
                (void)client.ecarter(suivi, Defaut::refuse);
                return echec(Erreur("le serveur envoie plus de données que prévu", ErrContenuRefuse()));
            }
            recus += static_cast<std::int64_t>(*n);
            if (auto s = recevoir(std::string_view(tampon.get(), *n)); !s) {
                // Bytes refused are the server's fault, for the whole run.
                if (s.error().est(ErrContenuRefuse())) (void)client.ecarter(suivi, Defaut::refuse);
                return s;
            }
        }
        if (coupe) continue;
        if (recus == plage.taille()) return {};
        if (!couper(Erreur(fmt("téléchargement incomplet (%d/%d octets)", recus, plage.taille()))))
            return echec(*coupure);
    }
}

}  // namespace kavri::maj
