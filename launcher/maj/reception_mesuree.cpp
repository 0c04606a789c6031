/*
 * Wraps an HTTP response so that its reads are timed, counted and held to a minimum rate. Each
 * `lire` feeds two sets of figures: totals for the final report, and a window that is judged and
 * emptied once enough waiting has built up. End of body, failure and destruction all lead to
 * `terminer`, which reports once.
 */
#include "maj/reception_mesuree.hpp"

#include "commun/texte.hpp"

namespace kavri::maj {

namespace {

using Horloge = std::chrono::steady_clock;

class ReponseMesuree final : public plateforme::ReponseHttp {
public:
    ReponseMesuree(std::unique_ptr<plateforme::ReponseHttp> reponse, DebitMinimum minimum,
                   std::shared_ptr<std::atomic<std::int64_t>> recus, std::function<void(const MesureReception&)> fin)
        : reponse_(std::move(reponse)), minimum_(minimum), recus_(std::move(recus)), fin_(std::move(fin)) {}
    // Covers a body dropped midway, reported without an error. `fin` then runs inside a
    // destructor, so it must not throw.
    ~ReponseMesuree() override { terminer({}); }

    int statut() const override { return reponse_->statut(); }
    const std::string& urlFinale() const override { return reponse_->urlFinale(); }
    std::string entete(std::string_view nom) const override { return reponse_->entete(nom); }

    Resultat<size_t> lire(char* tampon, size_t taille) override {
        // Only the inner read is timed: what the caller does between two reads does not count
        // against the server.
        const auto debut = Horloge::now();
        auto lu = reponse_->lire(tampon, taille);
        const auto attendu = Horloge::now() - debut;
        attente_ += attendu;
        fenetreAttente_ += attendu;
        if (!lu) {
            // A read that failed after the window's time says a stall.
            Erreur e = tropLent() ? Erreur(fmt("%s (%s)", lu.error().texte(), ErrTropLent().texte()), ErrTropLent())
                                  : lu.error();
            terminer(e);
            return echec(std::move(e));
        }
        const auto n = static_cast<std::int64_t>(*lu);
        // Relaxed order is enough for a plain sum that publishes no other data.
        if (recus_) recus_->fetch_add(n, std::memory_order_relaxed);
        octets_ += n;
        fenetreOctets_ += n;
        // The end comes before the rate check, so a body that has arrived whole is not refused for
        // its last window.
        if (n == 0) {
            terminer({});
            return lu;
        }
        if (minimum_.octetsParSeconde > 0 && fenetreAttente_ >= minimum_.fenetre) {
            if (tropLent()) {
                Erreur e(fmt("%s : %s", reponse_->urlFinale(), ErrTropLent().texte()), ErrTropLent());
                terminer(e);
                return echec(std::move(e));
            }
            // Each window starts from zero, so a fast start cannot make up for a later slowdown.
            fenetreAttente_ = {};
            fenetreOctets_ = 0;
        }
        return lu;
    }

private:
    // Compares with the time really waited, which may exceed the window: at 1000 bytes per second
    // and a 10 s window, 12 s of waiting call for 12000 bytes.
    bool tropLent() const {
        if (minimum_.octetsParSeconde <= 0 || fenetreAttente_ < minimum_.fenetre) return false;
        const double secondes = std::chrono::duration<double>(fenetreAttente_).count();
        return static_cast<double>(fenetreOctets_) < static_cast<double>(minimum_.octetsParSeconde) * secondes;
    }
    // `fin_` is emptied before the call, so the destructor finds nothing left to report after an
    // end or a failure.
    void terminer(std::optional<Erreur> erreur) {
        if (!fin_) return;
        auto fin = std::move(fin_);
        fin_ = nullptr;
        fin(MesureReception{octets_, attente_, std::move(erreur)});
    }

    std::unique_ptr<plateforme::ReponseHttp> reponse_;
    const DebitMinimum minimum_;
    std::shared_ptr<std::atomic<std::int64_t>> recus_;
    std::function<void(const MesureReception&)> fin_;
    std::int64_t octets_ = 0;
    std::chrono::nanoseconds attente_{0};
    std::int64_t fenetreOctets_ = 0;
    std::chrono::nanoseconds fenetreAttente_{0};
};

}  // namespace

const Erreur& ErrTropLent() {
    static const Erreur e("le serveur envoie trop lentement");
    return e;
}

// `recus` and `fin` may both be empty: the count or the report is then left out.
std::unique_ptr<plateforme::ReponseHttp> mesurerReception(std::unique_ptr<plateforme::ReponseHttp> reponse,
                                                          DebitMinimum minimum,
                                                          std::shared_ptr<std::atomic<std::int64_t>> recus,
                                                          std::function<void(const MesureReception&)> fin) {
    return std::make_unique<ReponseMesuree>(std::move(reponse), minimum, std::move(recus), std::move(fin));
}

}  // namespace kavri::maj
