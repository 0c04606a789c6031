/*
 * Runs osslsigncode as a child process and turns each way this can fail, from a program missing in
 * PATH to a non-zero exit code, into an error that names the cause.
 */
#include "publier/authenticode.hpp"

#include "commun/texte.hpp"
#include "plateforme/processus.hpp"

namespace kavri::publier {

Statut verifierAuthenticode(const std::string& exe, const std::string& autorite) {
    std::string chemin = plateforme::programmeDansPath("osslsigncode");
    // A missing tool counts as a failure, so an unchecked signature is not reported as accepted.
    if (chemin.empty())
        return echec(fmt("osslsigncode introuvable dans PATH : la signature de %s ne peut être vérifiée", exe));
    plateforme::OptionsProcessus options;
    options.executable = chemin;
    options.arguments = {"verify", "-CAfile", autorite, "-in", exe};
    auto p = plateforme::Processus::lancer(options);
    if (!p) return echec(p.error());
    auto code = p->attendre();
    if (!code) return echec(code.error());
    if (*code != 0)
        return echec(fmt("la signature Authenticode de %s ne se vérifie pas avec l'autorité %s "
                         "(osslsigncode verify : code %d)",
                         exe, autorite, *code));
    return {};
}

}  // namespace kavri::publier
