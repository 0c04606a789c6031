#pragma once
// The platform's HTTP client with a short inactivity limit on every request,
// so that a stalled body fails its read within a test's time.
#include <chrono>
#include <memory>

#include "plateforme/http.hpp"

namespace kavri::test {

class ClientHttpInactivite final : public plateforme::ClientHttp {
public:
    explicit ClientHttpInactivite(std::chrono::milliseconds delai) : delai_(delai) {}
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                          const plateforme::RequeteHttp& requete) override {
        plateforme::RequeteHttp r = requete;
        r.delaiInactivite = delai_;
        return client_->get(ctx, r);
    }

private:
    std::chrono::milliseconds delai_;
    std::shared_ptr<plateforme::ClientHttp> client_ = plateforme::nouveauClientHttp();
};

}  // namespace kavri::test
