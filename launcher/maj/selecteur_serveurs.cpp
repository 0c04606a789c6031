#include "maj/selecteur_serveurs.hpp"

#include <algorithm>
#include <tuple>

#include "commun/parallele.hpp"

namespace kavri::maj {

namespace {

// Probes at once: a list of dozens of mirrors is known in one round of the
// short limit, without a thread per mirror.
constexpr std::size_t sondesSimultanees = 32;

// A body this small says more of the round trip than of the rate.
constexpr std::int64_t octetsPourDebit = 64 * 1024;

}  // namespace

SelecteurServeurs::SelecteurServeurs(Sonde sonde) : sonde_(std::move(sonde)) {}

SelecteurServeurs::~SelecteurServeurs() {
    arret_.annuler();
    for (auto& f : sondeurs_) f.join();
}

void SelecteurServeurs::definir(const std::vector<std::string>& bases) {
    std::lock_guard verrou(mu_);
    std::vector<Serveur> nouveaux;
    nouveaux.reserve(bases.size());
    for (const auto& base : bases) {
        if (std::ranges::any_of(nouveaux, [&](const Serveur& s) { return s.base == base; })) continue;
        const Serveur* connu = trouver(base);
        Serveur nouveau;
        nouveau.base = base;
        nouveaux.push_back(connu ? *connu : std::move(nouveau));
    }
    serveurs_ = std::move(nouveaux);
    if (prefere_ && !trouver(*prefere_)) prefere_.reset();
    changer();
}

std::vector<std::string> SelecteurServeurs::bases() const {
    std::lock_guard verrou(mu_);
    std::vector<std::string> b;
    for (const auto& s : serveurs_) b.push_back(s.base);
    return b;
}

SelecteurServeurs::Serveur* SelecteurServeurs::trouver(std::string_view base) {
    auto it = std::ranges::find(serveurs_, base, &Serveur::base);
    return it == serveurs_.end() ? nullptr : &*it;
}

const SelecteurServeurs::Serveur* SelecteurServeurs::trouver(std::string_view base) const {
    auto it = std::ranges::find(serveurs_, base, &Serveur::base);
    return it == serveurs_.end() ? nullptr : &*it;
}

std::vector<const SelecteurServeurs::Serveur*> SelecteurServeurs::candidats(const SuiviServeurs& suivi) const {
    std::vector<const Serveur*> c;
    for (const auto& s : serveurs_) {
        if (s.ecarte || (suivi.plages && s.sansPlages)) continue;
        if (std::ranges::find(suivi.ecartes, s.base) != suivi.ecartes.end()) continue;
        c.push_back(&s);
    }
    const auto rang = [&](const Serveur* s) {
        const bool prefere = prefere_ && *prefere_ == s->base;
        const auto position = s - serveurs_.data();
        return std::make_tuple(!prefere, s->echecs, !s->vivant, -s->debit, position);
    };
    // The position ends every tie: a plain sort gives the same order every time.
    std::ranges::sort(c, [&](const Serveur* a, const Serveur* b) { return rang(a) < rang(b); });
    return c;
}

std::optional<Choix> SelecteurServeurs::choisir(const Contexte& ctx, const SuiviServeurs& suivi) {
    std::unique_lock verrou(mu_);
    for (;;) {
        if (ctx.annule()) return std::nullopt;
        const auto c = candidats(suivi);
        if (c.empty()) {
            if (!suivi.ecartes.empty()) return std::nullopt;
            // Every server is set aside: the attempt asks the first one
            // that it may, rather than failing with nothing asked.
            for (const auto& s : serveurs_)
                if (!suivi.plages || !s.sansPlages) return Choix{s.base, false};
            return std::nullopt;
        }
        sonderSiUtile();
        const Serveur& meilleur = *c.front();
        const bool prefere = prefere_ && *prefere_ == meilleur.base;
        if (meilleur.vivant || prefere || !sondage_ || !meilleur.sonde) return Choix{meilleur.base, c.size() > 1};
        // The probe tells soon which of the unknown servers answer: the
        // workers wait for it rather than each try them one by one.
        const std::uint64_t vue = generation_;
        ctx.attendreQue(verrou, nouvelles_, [&] { return generation_ != vue; });
    }
}

bool SelecteurServeurs::resteAEssayer(const SuiviServeurs& suivi) const {
    std::lock_guard verrou(mu_);
    return !candidats(suivi).empty();
}

bool SelecteurServeurs::plagesServies() const {
    std::lock_guard verrou(mu_);
    return std::ranges::any_of(serveurs_, [](const Serveur& s) { return !s.sansPlages; });
}

void SelecteurServeurs::sonderSiUtile() {
    if (sondage_ || !std::ranges::any_of(serveurs_, [](const Serveur& s) { return s.ecarte == Defaut::muet; }))
        return;
    std::vector<std::string> bases;
    for (auto& s : serveurs_) {
        if (s.vivant || s.ecarte || s.sonde) continue;
        s.sonde = true;
        bases.push_back(s.base);
    }
    if (bases.empty()) return;
    sondage_ = true;
    try {
        sondeurs_.emplace_back([this, bases = std::move(bases)] {
            const Contexte ctx = arret_.enfant();
            (void)enParallele(ctx, std::min(bases.size(), sondesSimultanees), bases.size(),
                              [&](const Contexte& travail, std::size_t i) -> Statut {
                                  const bool repond = sonde_(travail, bases[i]);
                                  if (travail.annule()) return {};
                                  if (repond)
                                      repondu(bases[i]);
                                  else
                                      echoue(bases[i], Defaut::muet);
                                  return {};
                              });
            std::lock_guard verrou(mu_);
            sondage_ = false;
            changer();
        });
    } catch (const std::system_error&) {
        // Without a thread, each request finds out for itself.
        sondage_ = false;
    }
}

void SelecteurServeurs::repondu(std::string_view base) {
    std::lock_guard verrou(mu_);
    Serveur* s = trouver(base);
    if (!s) return;
    s->vivant = true;
    s->echecs = 0;
    if (s->ecarte == Defaut::muet) s->ecarte.reset();
    if (!prefere_ && !s->ecarte) prefere_ = s->base;
    changer();
}

void SelecteurServeurs::echoue(std::string_view base, Defaut defaut) {
    std::lock_guard verrou(mu_);
    Serveur* s = trouver(base);
    if (!s) return;
    switch (defaut) {
        case Defaut::sansPlages: s->sansPlages = true; break;
        case Defaut::muet:
        case Defaut::lent:
        case Defaut::refuse:
            // Content refused weighs more than slowness, slowness more than silence.
            if (!s->ecarte || *s->ecarte < defaut) s->ecarte = defaut;
            [[fallthrough]];
        case Defaut::absent:
        case Defaut::indisponible: ++s->echecs; break;
    }
    // Only the preferred server's own failure moves the preference: the
    // workers that saw it fail do not each move it one step further.
    if (defaut != Defaut::sansPlages && prefere_ == s->base) prefere_.reset();
    changer();
}

void SelecteurServeurs::debit(std::string_view base, std::int64_t octets, std::chrono::nanoseconds duree) {
    if (octets < octetsPourDebit || duree.count() <= 0) return;
    std::lock_guard verrou(mu_);
    Serveur* s = trouver(base);
    if (!s) return;
    const double mesure = static_cast<double>(octets) / std::chrono::duration<double>(duree).count();
    s->debit = s->debit > 0 ? 0.7 * s->debit + 0.3 * mesure : mesure;
}

std::optional<std::string> SelecteurServeurs::prefere() const {
    std::lock_guard verrou(mu_);
    return prefere_;
}

void SelecteurServeurs::preferer(std::string_view base) {
    std::lock_guard verrou(mu_);
    if (trouver(base)) prefere_ = std::string(base);
    changer();
}

void SelecteurServeurs::changer() {
    ++generation_;
    nouvelles_.notify_all();
}

}  // namespace kavri::maj
