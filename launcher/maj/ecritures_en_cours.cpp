/*
 * Moves paths between two maps of the state: a planned write is noted in EnCours with its expected
 * hash and size, and leaves it once Fichiers holds its record. Notes left over are settled by
 * comparing the disk with them. These functions change the state only in memory; saving it is left
 * to the caller.
 */
#include "maj/ecritures_en_cours.hpp"

#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

bool noterEnCours(Etat& etat, const Fichier& f) {
    std::string cle = minuscules(f.C);
    if (etat.Fichiers.contains(cle)) return false;
    auto [it, nouveau] = etat.EnCours.try_emplace(std::move(cle));
    // Noted before for another content (a file that could not be read):
    // this run's content is the one it may leave there.
    if (!nouveau && it->second.C == f.C && it->second.H == f.H && it->second.T == f.T) return false;
    // Time 0 stands in until the file exists; reconnaitreEnCours puts the real one in the record.
    it->second = EtatFichier{f.C, f.H, f.T, 0};
    return true;
}

void enregistrerPlace(Etat& etat, std::string cle, EtatFichier enregistrement) {
    // Erase first: the next line moves `cle` away.
    etat.EnCours.erase(cle);
    etat.Fichiers.insert_or_assign(std::move(cle), std::move(enregistrement));
}

namespace {

enum class Trouve : std::uint8_t { autre, place, illisible };

// What lies at the path of the noted `note`.
Trouve examiner(const Client& client, const EtatFichier& note, std::int64_t& mtimeNs) {
    const std::string chemin = client.local(note.C);
    auto info = plateforme::infoFichier(chemin);
    // The size is compared before any hashing: a file cut at 60 bytes of a noted 100 is ruled out
    // without being read.
    if (!info || info->dossier || info->taille != note.T) return Trouve::autre;
    auto empreinte = HashFichier(chemin);
    // A file that vanished since infoFichier counts as absent, not as unreadable, so its note is
    // dropped.
    if (!empreinte) return plateforme::estAbsent(empreinte.error()) ? Trouve::autre : Trouve::illisible;
    if (empreinte->H != note.H) return Trouve::autre;
    mtimeNs = info->mtimeNs;
    return Trouve::place;
}

}  // namespace

Statut reconnaitreEnCours(const Contexte& ctx, const Client& client, Etat& etat, std::string_view launcher) {
    decltype(Etat::EnCours) gardes;
    for (auto it = etat.EnCours.begin(); it != etat.EnCours.end();) {
        if (ctx.annule()) return echec(ctx.erreur());
        // Taken before the switch, since extract moves the node out of EnCours and `it` could no
        // longer advance through it.
        auto suivant = std::next(it);
        const std::string& cle = it->first;
        const EtatFichier& note = it->second;
        if (!etat.Fichiers.contains(cle) && cle != launcher && !fichierDuLauncher(cle) && CheminSur(note.C)) {
            std::int64_t mtimeNs = 0;
            switch (examiner(client, note, mtimeNs)) {
                case Trouve::place:
                    etat.Fichiers.emplace(cle, EtatFichier{note.C, note.H, note.T, mtimeNs});
                    break;
                case Trouve::illisible: gardes.insert(etat.EnCours.extract(it)); break;
                case Trouve::autre: break;
            }
        }
        it = suivant;
    }
    // Replaces the whole map, which drops every note not extracted above, including those just
    // turned into records.
    etat.EnCours = std::move(gardes);
    return {};
}

}  // namespace kavri::maj
