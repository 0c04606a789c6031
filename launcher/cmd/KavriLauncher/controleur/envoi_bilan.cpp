#include "KavriLauncher/controleur/envoi_bilan.hpp"

#include <system_error>
#include <utility>

#include "commun/contexte.hpp"

namespace kavri::app {

std::string_view versionLauncher() { return KAVRI_VERSION; }

void envoiBilan::attendre() {
    std::lock_guard verrou(mu_);
    if (fil_.joinable()) fil_.join();
}

void envoiBilan::envoyer(std::shared_ptr<plateforme::ClientHttp> http, std::string url) {
    plateforme::RequeteHttp requete;
    requete.url = std::move(url);
    requete.entetes = {{"User-Agent", "KavriLauncher/1"}};
    requete.delaiConnexion = delai;
    requete.delaiEntetes = delai;
    requete.delaiTotal = delai;
    std::lock_guard verrou(mu_);
    if (fil_.joinable()) fil_.join();
    try {
        fil_ = std::jthread([http = std::move(http), requete = std::move(requete)] {
            // The headers are all it waits for: the body is never read.
            (void)http->get(Contexte(), requete);
        });
    } catch (const std::system_error&) {
        // Without a thread the report is not sent: it never holds up the run.
    }
}

}  // namespace kavri::app
