/*
 * Slows HTTP downloads so that all the responses sharing one `LimiteDebit` keep together to a
 * single byte rate. The wrapped client wraps each response it obtains; each read then charges the
 * bytes received to the budget and sleeps for the delay it is told. The budget is one instant, the
 * time up to which the bytes are paid for, moved forward under a mutex. The sleep happens outside
 * that lock, so one waiting transfer does not block the others' accounting.
 */
#include "maj/limite_debit.hpp"

#include <algorithm>

namespace kavri::maj {

namespace {

// A response whose reads keep within the shared budget.
class ReponseLimitee final : public plateforme::ReponseHttp {
public:
    ReponseLimitee(std::unique_ptr<plateforme::ReponseHttp> reponse, std::shared_ptr<LimiteDebit> limite, Contexte ctx)
        : reponse_(std::move(reponse)), limite_(std::move(limite)), ctx_(std::move(ctx)) {}

    int statut() const override { return reponse_->statut(); }
    const std::string& urlFinale() const override { return reponse_->urlFinale(); }
    std::string entete(std::string_view nom) const override { return reponse_->entete(nom); }

    Resultat<size_t> lire(char* tampon, size_t taille) override {
        auto lu = reponse_->lire(tampon, std::min(taille, limite_->lectureMax()));
        // Errors and the end of the body cost nothing. The charge comes after the read because
        // only then is the real byte count known.
        if (!lu || *lu == 0) return lu;
        const auto attente = limite_->prelever(static_cast<std::int64_t>(*lu));
        if (attente.count() > 0) {
            // Rounded up: waking a little late costs nothing, since the
            // budget is kept in absolute time.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(attente);
            if (auto s = ctx_.attendre(ms); !s) return echec(s.error());
        }
        return lu;
    }

private:
    std::unique_ptr<plateforme::ReponseHttp> reponse_;
    std::shared_ptr<LimiteDebit> limite_;
    Contexte ctx_;
};

class ClientLimite final : public plateforme::ClientHttp {
public:
    ClientLimite(std::shared_ptr<plateforme::ClientHttp> http, std::shared_ptr<LimiteDebit> limite)
        : http_(std::move(http)), limite_(std::move(limite)) {}

    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                          const plateforme::RequeteHttp& requete) override {
        auto reponse = http_->get(ctx, requete);
        if (!reponse) return reponse;
        return limiterReponse(std::move(*reponse), limite_, ctx);
    }

private:
    std::shared_ptr<plateforme::ClientHttp> http_;
    std::shared_ptr<LimiteDebit> limite_;
};

}  // namespace

LimiteDebit::LimiteDebit(std::int64_t octetsParSeconde, Horloge horloge)
    : debit_(std::max<std::int64_t>(octetsParSeconde, 1)),
      tolerance_(std::chrono::milliseconds(100)),
      horloge_(std::move(horloge)) {}

std::chrono::nanoseconds LimiteDebit::prelever(std::int64_t octets) {
    // Computed in floating point because octets * 1e9 would overflow int64 beyond about 9.2 GB.
    const auto cout = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(std::max<std::int64_t>(octets, 0)) * 1e9 /
                                  static_cast<double>(debit_)));
    std::lock_guard verrou(mu_);
    const auto maintenant = horloge_();
    // Idle time earns no credit, as the debt restarts from now. At 1,000,000 bytes per second,
    // three immediate reads of 50,000 bytes cost 50 ms each: the first two fit in the 100 ms
    // tolerance, the third waits 50 ms.
    paye_ = std::max(paye_, maintenant) + cout;
    return std::max(std::chrono::nanoseconds(0), paye_ - maintenant - tolerance_);
}

std::size_t LimiteDebit::lectureMax() const {
    // A twentieth of a second's worth, so that waits stay short. At least 1, since a rate below 20
    // would otherwise ask for empty reads, which look like the end of the body.
    return static_cast<std::size_t>(std::max<std::int64_t>(debit_ / 20, 1));
}

std::unique_ptr<plateforme::ReponseHttp> limiterReponse(std::unique_ptr<plateforme::ReponseHttp> reponse,
                                                        std::shared_ptr<LimiteDebit> limite, const Contexte& ctx) {
    if (!limite) return reponse;
    return std::make_unique<ReponseLimitee>(std::move(reponse), std::move(limite), ctx);
}

std::shared_ptr<plateforme::ClientHttp> limiterDebit(std::shared_ptr<plateforme::ClientHttp> http,
                                                    std::shared_ptr<LimiteDebit> limite) {
    if (!limite) return http;
    return std::make_shared<ClientLimite>(std::move(http), std::move(limite));
}

}  // namespace kavri::maj
