/*
 * Answers HTTP requests from memory, from lists of responses that a test sets per address. Each
 * request is recorded, matched by its address without the query, and given the next response of
 * its list, as a transport error or as a body read piece by piece. The bodies add what they hand
 * out to one counter shared with the client.
 */
#include "support/http_scripte.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kavri::test {

namespace {

class ReponseMemoire : public plateforme::ReponseHttp {
public:
    // Holds its own copy of the scripted response, so a later call to scripter leaves a body being
    // read unchanged.
    ReponseMemoire(ReponseScriptee r, std::string url, std::shared_ptr<std::int64_t> compteur, Contexte ctx)
        : r_(std::move(r)), url_(std::move(url)), compteur_(std::move(compteur)), ctx_(std::move(ctx)) {}

    int statut() const override { return r_.statut; }
    const std::string& urlFinale() const override { return url_; }
    std::string entete(std::string_view nom) const override {
        for (const auto& [n, v] : r_.entetes)
            if (n.size() == nom.size() && std::equal(n.begin(), n.end(), nom.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return v;
        return {};
    }
    Resultat<size_t> lire(char* tampon, size_t taille) override {
        if (ctx_.annule()) return echec(ctx_.erreur());
        // Comes before the rewind below: an endless response with an empty body ends here instead
        // of giving nothing to copy.
        if (r_.corps.empty()) return 0;
        if (position_ == r_.corps.size()) {
            if (!r_.sansFin) return 0;
            // With a 3-byte endless body and reads of 2, the sizes are 2, 1, then 2 again from the
            // start.
            position_ = 0;
        }
        size_t n = std::min(taille, r_.corps.size() - position_);
        std::memcpy(tampon, r_.corps.data() + position_, n);
        position_ += n;
        *compteur_ += static_cast<std::int64_t>(n);
        return n;
    }

private:
    ReponseScriptee r_;
    std::string url_;
    std::shared_ptr<std::int64_t> compteur_;
    Contexte ctx_;
    size_t position_ = 0;
};

}  // namespace

void ClientHttpScripte::scripter(const std::string& url, std::vector<ReponseScriptee> reponses) {
    std::lock_guard verrou(mu_);
    script_[url] = std::move(reponses);
    // A new script starts at its first response, whatever was served before.
    servies_[url] = 0;
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> ClientHttpScripte::get(const Contexte& ctx,
                                                                          const plateforme::RequeteHttp& requete) {
    std::lock_guard verrou(mu_);
    // Recorded before the cancellation check, so a cancelled request is listed too.
    requetes_.push_back(requete);
    if (ctx.annule()) return echec(ctx.erreur());
    const std::string url = requete.url.substr(0, requete.url.find('?'));
    auto it = script_.find(url);
    if (it == script_.end() || it->second.empty()) {
        ReponseScriptee absente;
        absente.statut = 404;
        return std::make_unique<ReponseMemoire>(absente, requete.url, octetsLus_, ctx);
    }
    std::size_t& n = servies_[url];
    // With two responses, successive requests get entries 0, 1, 1 and so on.
    const ReponseScriptee& r = it->second[std::min(n, it->second.size() - 1)];
    // A scripted error uses up its turn as well, so an error followed by a response plays a
    // failure and then a successful retry.
    ++n;
    if (r.erreur) return echec(*r.erreur);
    return std::make_unique<ReponseMemoire>(r, requete.url, octetsLus_, ctx);
}

std::vector<plateforme::RequeteHttp> ClientHttpScripte::requetes() const {
    std::lock_guard verrou(mu_);
    return requetes_;
}

}  // namespace kavri::test
