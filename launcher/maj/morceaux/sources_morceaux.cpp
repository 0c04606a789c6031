/*
 * Gives download threads the chunk lists of local files, computed on demand. The first call to
 * sources() filters the paths under call_once and adds one Decoupe per kept file, so both vectors
 * share their indices and stay unchanged afterwards. morceaux takes the file's own mutex, then
 * decouper takes the run-wide one; this order must hold to avoid a deadlock.
 */
#include "maj/morceaux/sources_morceaux.hpp"

#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// Threads that chunk one local file.
constexpr int tachesDecoupe = 4;

}  // namespace

SourcesMorceaux::SourcesMorceaux(std::vector<std::string> chemins) : chemins_(std::move(chemins)) {}

const std::vector<SourcesMorceaux::Source>& SourcesMorceaux::sources() {
    std::call_once(consulte_, [this] {
        for (std::string& chemin : chemins_) {
            auto info = plateforme::infoFichier(chemin);
            if (!info || info->dossier || info->taille < tailleMinDecoupe) continue;
            sources_.push_back(Source{std::move(chemin), info->taille});
            decoupes_.push_back(std::make_unique<Decoupe>());
        }
        chemins_.clear();
    });
    return sources_;
}

std::int64_t SourcesMorceaux::octets() {
    std::int64_t total = 0;
    for (const Source& s : sources()) total += s.taille;
    return total;
}

Resultat<const std::vector<Morceau>*> SourcesMorceaux::morceaux(const Contexte& ctx, std::size_t i) {
    const std::vector<Source>& s = sources();
    Decoupe& d = *decoupes_.at(i);
    std::lock_guard verrou(d.mu);
    if (!d.fait) {
        auto m = decouper(ctx, s[i].chemin);
        if (!m && ctx.annule()) return echec(ctx.erreur());
        if (m) d.morceaux = std::move(*m);
        d.fait = true;
    }
    // Once `fait` is set the list is not modified again, so the pointer stays usable after the
    // lock is released.
    return d.morceaux ? &*d.morceaux : nullptr;
}

Resultat<std::vector<Morceau>> SourcesMorceaux::decouper(const Contexte& ctx, const std::string& chemin) {
    std::lock_guard verrou(unParUn_);
    return decouperFichier(ctx, chemin, tachesDecoupe);
}

}  // namespace kavri::maj
