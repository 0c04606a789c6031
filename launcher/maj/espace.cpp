// The disk space an installation needs, compared with what the game folder's
// volume has free before anything is downloaded: a disk that fills half-way
// leaves a package or an update that fails at the same place at every run.
#include <algorithm>
#include <limits>
#include <set>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/paquet.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "plateforme/disque.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// What an earlier run left of a temporary in "kavri-temp", counted against
// the `prevu` bytes it will hold; `presents` are the names found there.
std::int64_t dejaRecu(const Client& client, const std::set<std::string, std::less<>>& presents,
                      const std::string& nom, std::int64_t prevu) {
    if (!presents.contains(nom)) return 0;
    auto info = plateforme::infoFichier(client.local("kavri-temp/" + nom));
    if (!info || info->dossier) return 0;
    return std::clamp<std::int64_t>(info->taille, 0, prevu);
}

// Adds `n` bytes to `total`, stopping at the largest count rather than
// overflowing on a manifest's absurd sizes.
void ajouter(std::int64_t& total, std::int64_t n) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    n = std::max<std::int64_t>(n, 0);
    total = n > max - total ? max : total + n;
}

std::int64_t octetsPlan(const Client& client, const maj::Manifeste& m, const Plan& plan,
                        const std::set<std::string, std::less<>>& presents) {
    std::int64_t total = 0;
    for (const FichierPrevu& f : plan.ATelecharger) {
        if (f.Source == Provenance::copie) {
            ajouter(total, f.T);  // a copy of its model's placed file
            continue;
        }
        // Content that a pre-load assembled is renamed into place.
        if (dejaRecu(client, presents, nomAssemble(f), f.T) == f.T && f.T > 0) continue;
        // The received file, then the checked one, which becomes the game
        // file; a raw object is renamed from the one to the other.
        const std::int64_t recu = f.TailleTelechargee();
        const std::int64_t part = dejaRecu(client, presents, nomRecu(f), recu);
        std::int64_t octets = recu - part;
        if (f.Z > 0) octets += f.T;
        // A file that local files may give chunks of is assembled in
        // "kavri-temp" beside the chunks fetched for it (half its content at
        // most), both gone before its object would be downloaded instead.
        // That road deletes what a whole download left first: its room is
        // counted as free.
        if (m.Index.contains(f.H) && (!plan.ASupprimer.empty() || plateforme::existe(client.local(f.C)))) {
            const std::int64_t morceaux = f.T / 2;
            octets = std::max(octets, f.T + morceaux - part -
                                          dejaRecu(client, presents, ReserveMorceaux::cheminContenu(f.H), morceaux));
        }
        ajouter(total, octets);
    }
    return total;
}

std::int64_t octetsPaquet(const Client& client, const maj::Paquet& p, const Plan& plan,
                          const std::set<std::string, std::less<>>& presents) {
    std::int64_t total = 0;
    ajouter(total, p.T - dejaRecu(client, presents, nomArchive(p), p.T));
    for (const Fichier& f : plan.ATelecharger) ajouter(total, f.T);  // unpacked from it
    return total;
}

}  // namespace

const Erreur& ErrEspaceInsuffisant() {
    static const Erreur e("espace disque insuffisant");
    return e;
}

Resultat<EspaceDisque> Client::EspaceRequis(const maj::Manifeste& m, const Plan& plan, bool avecPaquet) const {
    std::set<std::string, std::less<>> presents;
    if (auto l = plateforme::listerDossier(local("kavri-temp")))
        for (auto& e : *l) presents.insert(std::move(e.nom));
    EspaceDisque espace;
    espace.Necessaire = avecPaquet && m.Paquet ? octetsPaquet(*this, *m.Paquet, plan, presents)
                                               : octetsPlan(*this, m, plan, presents);
    auto libre = plateforme::espaceLibre(Racine);
    if (!libre) return echec(libre.error());
    espace.Libre = *libre;
    return espace;
}

Statut verifierEspace(const Client& client, const maj::Manifeste& m, const Plan& plan) {
    if (plan.ATelecharger.empty()) return {};
    auto espace = client.EspaceRequis(m, plan, false);
    // Where the free space cannot be known, the installation is tried.
    if (!espace || espace->Necessaire <= espace->Libre) return {};
    return echec(Erreur(fmt("espace disque insuffisant : %d octets nécessaires, %d octets libres", espace->Necessaire,
                            espace->Libre),
                        ErrEspaceInsuffisant()));
}

}  // namespace kavri::maj
