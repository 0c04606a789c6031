#include "publier/authenticode.hpp"

#include <algorithm>

#include "commun/texte.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kavri::publier {

namespace {

// `osslsigncode verify` of `exe` (of its signature at `index` only, when
// given), its report written to `rapport`; its exit code.
Resultat<std::uint32_t> verifier(const std::string& osslsigncode, const std::string& exe, const std::string& autorite,
                                 const std::string& rapport, std::optional<int> index) {
    plateforme::OptionsProcessus options;
    options.executable = osslsigncode;
    options.arguments = {"verify", "-CAfile", autorite, "-in", exe};
    if (index) options.arguments.insert(options.arguments.end(), {"-index", std::to_string(*index)});
    options.flux = plateforme::FluxStandard::fichier;
    options.fichierSortie = rapport;
    auto p = plateforme::Processus::lancer(options);
    if (!p) return echec(p.error());
    return p->attendre();
}

// The number of signatures that a report of `osslsigncode verify` lists.
int nombreDeSignatures(std::string_view rapport) {
    int n = 0;
    for (auto p = rapport.find("Signature Index:"); p != std::string_view::npos;
         p = rapport.find("Signature Index:", p + 1))
        ++n;
    return n;
}

}  // namespace

Statut verifierAuthenticode(const std::string& exe, const std::string& autorite) {
    std::string chemin = plateforme::programmeDansPath("osslsigncode");
    if (chemin.empty())
        return echec(fmt("osslsigncode introuvable dans PATH : la signature de %s ne peut être vérifiée", exe));
    auto dossier = plateforme::dossierTemporaire();
    if (!dossier) return echec(dossier.error());
    auto rapport = plateforme::FichierTemporaire::creer(*dossier, "kavri-authenticode-", ".txt");
    if (!rapport) return echec(rapport.error());
    if (auto s = rapport->fermer(); !s) return s;

    // osslsigncode accepts a file of several signatures when any one of
    // them verifies; Windows shows the first signer, and a signature that
    // fails must not hide behind one that holds: each is verified on its
    // own. The first one at least, should the report not list them.
    auto refus = [&](std::string_view quelle, std::uint32_t code) {
        return echec(fmt("la signature Authenticode %s de %s ne se vérifie pas avec l'autorité %s "
                         "(osslsigncode verify : code %d)",
                         quelle, exe, autorite, code));
    };
    auto code = verifier(chemin, exe, autorite, rapport->chemin(), std::nullopt);
    if (!code) return echec(code.error());
    if (*code != 0) return refus("du fichier", *code);
    auto texte = plateforme::lireFichier(rapport->chemin(), 16 << 20);
    if (!texte) return echec(texte.error());
    const int signatures = std::max(1, nombreDeSignatures(*texte));
    for (int i = 0; i < signatures; ++i) {
        code = verifier(chemin, exe, autorite, rapport->chemin(), i);
        if (!code) return echec(code.error());
        if (*code != 0) return refus(i == 0 ? std::string("principale") : fmt("imbriquée n° %d", i), *code);
    }
    return {};
}

}  // namespace kavri::publier
