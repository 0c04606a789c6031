// Writing a manifest: the publisher's output, read back by `decoderManifeste`.
#include "commun/json_ecriture.hpp"
#include "maj/manifeste.hpp"

namespace kavri::maj {

namespace {

// Adds members to an object the caller has already opened and will close, so the same code serves
// the nested "launcher" object and a file entry, where "h", "t" and "z" sit beside "c".
void ecrireObjet(EcrivainJson& json, const Objet& o) {
    json.membre("h", o.H);
    json.membre("t", o.T);
    // Zero means stored raw and is also the field's default, so a missing "z" reads back as the
    // same value.
    if (o.Z != 0) json.membre("z", o.Z);
}

void ecrireIndexFichier(EcrivainJson& json, const IndexFichier& index) {
    json.cle("index");
    json.debutObjet();
    json.membre("h", index.H);
    json.membre("t", index.T);
    json.membre("hh", index.HH);
    json.membre("th", index.TH);
    json.finObjet();
}

// Indexes are looked up by content hash, not by path: two entries with the same `H` both carry the
// same "index". The list is written even when empty, and its order is kept because it is the
// verification order.
void ecrireFichiers(EcrivainJson& json, const Manifeste& manifeste) {
    json.cle("fichiers");
    json.debutTableau();
    for (const Fichier& f : manifeste.Fichiers) {
        json.debutObjet();
        json.membre("c", f.C);
        ecrireObjet(json, f);
        if (f.U) json.membreBooleen("u", true);
        // Spares one hash lookup per file when the manifest has no index at all.
        if (!manifeste.Index.empty())
            if (const auto it = manifeste.Index.find(f.H); it != manifeste.Index.end()) ecrireIndexFichier(json, it->second);
        json.finObjet();
    }
    json.finTableau();
}

}  // namespace

// Writes only the value: inside a manifest, the caller must write the "lancer" key first.
void ecrireLancement(EcrivainJson& json, const Lancement& lancement) {
    json.debutObjet();
    json.membre("exe", lancement.Exe);
    if (!lancement.Arguments.empty()) {
        json.cle("arguments");
        json.debutTableau();
        for (const auto& a : lancement.Arguments) json.texte(a);
        json.finTableau();
    }
    if (!lancement.Dossier.empty()) json.membre("dossier", lancement.Dossier);
    json.finObjet();
}

// The order of these calls fixes the bytes produced, and a designated manifest is named by the
// hash of its bytes, so moving a member changes that hash. The reservation grows with the file
// count: 1,000 files ask for 200 + 160,000 = 160,200.
std::string ecrireManifeste(const Manifeste& manifeste) {
    EcrivainJson json;
    // About the size of an entry with a short path: one allocation for most.
    json.reserver(200 + manifeste.Fichiers.size() * 160);
    json.debutObjet();
    json.membre("format", manifeste.Format);
    json.membre("version", manifeste.Version);
    json.membre("date", manifeste.Date);
    if (!manifeste.Expire.empty()) json.membre("expire", manifeste.Expire);
    if (!manifeste.Jeu.empty()) json.membre("jeu", manifeste.Jeu);
    if (!manifeste.Canal.empty()) json.membre("canal", manifeste.Canal);
    json.membre("nom", manifeste.Nom);
    if (!manifeste.Libelle.empty()) json.membre("libelle", manifeste.Libelle);
    json.cle("lancer");
    ecrireLancement(json, manifeste.Lancer);
    if (const auto& l = manifeste.Launcher) {
        json.cle("launcher");
        json.debutObjet();
        ecrireObjet(json, *l);
        json.finObjet();
    }
    // Written member by member rather than through `ecrireObjet`, since a package has no "z".
    if (const auto& p = manifeste.Paquet) {
        json.cle("paquet");
        json.debutObjet();
        json.membre("chemin", p->Chemin);
        json.membre("version", p->Version);
        json.membre("h", p->H);
        json.membre("t", p->T);
        json.finObjet();
    }
    if (!manifeste.Miroirs.empty()) {
        json.cle("miroirs");
        json.debutTableau();
        for (const auto& url : manifeste.Miroirs) json.texte(url);
        json.finTableau();
    }
    if (const auto& d = manifeste.Deploiement) {
        json.cle("deploiement");
        json.debutObjet();
        json.membre("version", d->Version);
        json.membre("h", d->H);
        json.membre("t", d->T);
        json.membre("part", d->Part);
        if (d->Prechargement) json.membreBooleen("prechargement", true);
        json.finObjet();
    }
    ecrireFichiers(json, manifeste);
    json.finObjet();
    return json.prendre();
}

}  // namespace kavri::maj
