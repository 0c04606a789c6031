#pragma once
// An HTTP client that serves scripted responses from memory and records the
// requests it receives.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plateforme/http.hpp"

namespace kavri::test {

struct ReponseScriptee {
    int statut = 200;
    std::string corps;
    // Serves `corps` over and over, without end.
    bool sansFin = false;
    // A transport error instead of a response.
    std::optional<Erreur> erreur;
    std::vector<std::pair<std::string, std::string>> entetes;
};

class ClientHttpScripte : public plateforme::ClientHttp {
public:
    // Responses to `url`, served in order; the last one repeats. As on a
    // static server, a request's query does not change what it gets.
    void scripter(const std::string& url, std::vector<ReponseScriptee> reponses);
    void scripter(const std::string& url, ReponseScriptee reponse) { scripter(url, std::vector{std::move(reponse)}); }

    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx,
                                                           const plateforme::RequeteHttp& requete) override;

    std::vector<plateforme::RequeteHttp> requetes() const;
    // Body bytes handed out through every response so far.
    std::int64_t octetsLus() const { return *octetsLus_; }

private:
    mutable std::mutex mu_;
    std::map<std::string, std::vector<ReponseScriptee>> script_;
    std::map<std::string, std::size_t> servies_;
    std::vector<plateforme::RequeteHttp> requetes_;
    std::shared_ptr<std::int64_t> octetsLus_ = std::make_shared<std::int64_t>(0);
};

}  // namespace kavri::test
