#include "publier/objet_decoupe.hpp"

#include "commun/contexte.hpp"
#include "maj/crypto.hpp"
#include "maj/morceaux/decoupage.hpp"
#include "maj/morceaux/index_morceaux.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::publier {

namespace {

std::string dossierObjet(const std::string& sortie, const std::string& h) {
    return joindre(sortie, "fichiers/" + h.substr(0, 2));
}

// Puts the index object in the store, named by its hash; one in place
// under that name and of that size holds these bytes.
Resultat<maj::IndexFichier> placerIndex(const std::string& sortie, const std::string& index,
                                        std::int64_t& octetsEcrits) {
    const auto haut = maj::lireHautIndex(index);
    if (!haut) return echec(haut.error());
    const auto th = maj::tailleHautIndex(haut->Groupes.size());
    maj::IndexFichier x{maj::sha256Hex(index), static_cast<std::int64_t>(index.size()),
                        maj::sha256Hex(std::string_view(index).substr(0, static_cast<std::size_t>(th))), th};
    const std::string dossier = dossierObjet(sortie, x.H);
    const std::string cible = joindre(dossier, x.H);
    if (auto i = plateforme::infoFichier(cible); i && !i->dossier && i->taille == x.T) return x;
    if (auto s = plateforme::creerDossiers(dossier); !s) return echec(s.error());
    auto t = temporairePour(dossier, x.H);
    if (!t) return echec(t.error());
    if (auto s = t->ecrire(index); !s) return echec(s.error());
    if (auto s = t->placer(cible); !s) return echec(s.error());
    octetsEcrits += x.T;
    return x;
}

// True when the index `x` is in the store and describes the object `place`
// of the file `e`: the same file size, the same form (raw or gzip), stored
// lengths that add up to the object's size.
bool indexConforme(const std::string& sortie, const Empreinte& e, const Place& place, const maj::IndexFichier& x) {
    if (!maj::hashValide(x.H) || x.T > maj::tailleMaxIndex(e.t)) return false;
    auto octets = plateforme::lireFichier(joindre(dossierObjet(sortie, x.H), x.H), x.T);
    if (!octets || static_cast<std::int64_t>(octets->size()) != x.T || maj::sha256Hex(*octets) != x.H) return false;
    auto haut = maj::lireHautIndex(*octets);
    if (!haut || haut->T != static_cast<std::uint64_t>(e.t) || haut->Brut != (place.z == 0)) return false;
    if (x.TH != maj::tailleHautIndex(haut->Groupes.size()) ||
        maj::sha256Hex(std::string_view(*octets).substr(0, static_cast<std::size_t>(x.TH))) != x.HH)
        return false;
    std::uint64_t stocke = 0;
    for (const auto& g : haut->Groupes) stocke += g.Z;
    return stocke == static_cast<std::uint64_t>(place.z > 0 ? place.z : e.t);
}

// Cuts the file, compresses its chunks in parallel and writes their members
// in order; when the members together are not smaller than the file, the
// file is stored raw instead, its chunks still hashed for the index.
Resultat<ObjetDecoupe> ecrireDecoupe(const std::string& sortie, const std::string& local, const Empreinte& e,
                                     int taches, std::vector<char>& tampon) {
    const std::string dossier = dossierObjet(sortie, e.h);
    auto temporaire = temporairePour(dossier, e.h);
    if (!temporaire) return echec(temporaire.error());
    maj::Sha256 sha;
    std::int64_t lu = 0, produit = 0;
    bool tropGros = false;
    std::vector<std::string> membres(maj::tailleBlocDecoupe / maj::morceauMin + 1);
    std::string bloc;
    std::vector<maj::Morceau> morceaux;
    const Statut parcouru = maj::parcourirMorceaux(
        Contexte(), local, taches, morceaux,
        [&](std::size_t i, std::span<const std::uint8_t> octets, maj::Morceau& m) -> Statut {
            m.E = maj::idMorceau(octets);
            if (tropGros) return {};
            auto membre = membreGzip(octets);
            if (!membre) return echec(membre.error());
            membres[i] = std::move(*membre);
            return {};
        },
        [&](std::size_t premier, std::size_t nombre, std::span<const std::uint8_t> octets) -> Statut {
            sha.ajouter(octets.data(), octets.size());
            lu += static_cast<std::int64_t>(octets.size());
            if (tropGros) return {};
            bloc.clear();
            for (std::size_t i = 0; i < nombre; ++i) {
                morceaux[premier + i].Z = static_cast<std::uint32_t>(membres[i].size());
                bloc += membres[i];
            }
            produit += static_cast<std::int64_t>(bloc.size());
            if (produit >= e.t) {
                tropGros = true;  // it can only grow: the raw form wins
                return {};
            }
            return temporaire->ecrire(bloc);
        });
    if (!parcouru) return echec(parcouru.error());
    if (auto s = memeContenu(local, e, Empreinte{sha.finirHex(), lu}); !s) return echec(s.error());

    ObjetDecoupe objet;
    if (!tropGros) {
        if (auto s = temporaire->placer(joindre(dossier, e.h + ".gz")); !s) return echec(s.error());
        objet.place = Place{produit, true, produit};
    } else {
        if (auto s = ecrireBrut(local, e, dossier, joindre(dossier, e.h), tampon); !s) return echec(s.error());
        objet.place = Place{0, true, e.t};
    }
    auto index = placerIndex(sortie, maj::ecrireIndex(morceaux, static_cast<std::uint64_t>(e.t), tropGros),
                             objet.place.octetsEcrits);
    if (!index) return echec(index.error());
    objet.index = std::move(*index);
    return objet;
}

}  // namespace

Resultat<ObjetDecoupe> placerObjetDecoupe(const std::string& sortie, const std::string& local, const Empreinte& e,
                                          int taches, std::vector<char>& tampon,
                                          const std::optional<maj::IndexFichier>& precedent) {
    auto present = objetPresent(sortie, e);
    if (!present) return ecrireDecoupe(sortie, local, e, taches, tampon);
    ObjetDecoupe objet{*present, std::nullopt};
    if (precedent && indexConforme(sortie, e, *present, *precedent)) {
        objet.index = *precedent;
    } else if (present->z == 0) {
        // A raw object is read at the file's own offsets: its index comes
        // from the file alone.
        auto morceaux = maj::decouperFichier(Contexte(), local, taches);
        if (!morceaux) return echec(morceaux.error());
        auto index = placerIndex(sortie, maj::ecrireIndex(*morceaux, static_cast<std::uint64_t>(e.t), true),
                                 objet.place.octetsEcrits);
        if (!index) return echec(index.error());
        objet.index = std::move(*index);
    }
    return objet;
}

}  // namespace kavri::publier
