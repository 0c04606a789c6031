// The installation state file "kavri-etat.json": lenient reading, exact
// writing; local paths.
#include "maj/etat.hpp"

#include <rapidjson/reader.h>

#include <charconv>

#include "commun/json_ecriture.hpp"
#include "maj/client.hpp"
#include "maj/lecture_json.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichier_temporaire.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::maj {

namespace {

// Shared by reads, writes and error texts; `placerLocal` also derives the temporary's name from
// it, giving "kavri-etat.json.tmp".
constexpr std::string_view nomEtat = "kavri-etat.json";
// Far above the state of the largest manifest the client accepts; a larger
// file is not a state this launcher wrote.
constexpr std::int64_t tailleMaxEtat = std::int64_t{512} << 20;

// Folds only ASCII capitals, and only on the side of `cle`, so `nom` must be given in lower case:
// "Version" matches "version", but a `nom` holding a capital could never match. The length is
// compared first because it also bounds the reads of `nom[i]`.
bool cleEgale(const char* cle, std::size_t longueur, std::string_view nom) {
    if (longueur != nom.size()) return false;
    for (std::size_t i = 0; i < longueur; ++i) {
        char c = cle[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        if (c != nom[i]) return false;
    }
    return true;
}

// Decodes the state straight into the record. Values of the wrong type and
// unknown keys are skipped with everything they hold; the reader itself
// rejects what is not well-formed JSON.
class DecodeurEtat {
public:
    // The "place" read, or -1; taken only within 0..9999, drawn anew otherwise.
    std::int64_t placeLue = -1;
    explicit DecodeurEtat(Etat& e) : e_(e) {}

    // A null at the root (`hauteur_` 0) is accepted and leaves the record at its defaults.
    bool Null() {
        if (ignore_ > 0 || hauteur_ == 0) return true;
        switch (sommet()) {
            // A null argument still takes its slot as an empty text, so the arguments after it
            // keep their positions: ["a", null, "b"] gives three entries.
            case Cadre::arguments: e_.Lancer->Arguments.emplace_back(); return true;
            case Cadre::miroirs: return true;  // no address
            case Cadre::racine:
                // The record starts out empty, so these resets matter when a key appears twice: a
                // later null undoes what the earlier value filled in.
                if (attendu_ == Attendu::lancer) e_.Lancer.reset();
                if (attendu_ == Attendu::fichiers) e_.Fichiers.clear();
                if (attendu_ == Attendu::enCours) e_.EnCours.clear();
                if (attendu_ == Attendu::miroirs) e_.Miroirs.clear();
                break;
            case Cadre::lancement:
                if (attendu_ == Attendu::arguments) e_.Lancer->Arguments.clear();
                break;
            default: break;  // texts and integers stay as they are; a null record is no record
        }
        attendu_ = Attendu::rien;
        return true;
    }
    // No field of the state is a boolean, so one is dropped wherever it stands and its field keeps
    // the value it had.
    bool Bool(bool) { return valeurIgnoree(); }
    // With numbers delivered as text, the reader calls `RawNumber` instead of these five.
    // Returning false would stop the parse with an error.
    bool Int(int) { return false; }
    bool Uint(unsigned) { return false; }
    bool Int64(std::int64_t) { return false; }
    bool Uint64(std::uint64_t) { return false; }
    bool Double(double) { return false; }

    // Numbers come as their text, so that only integers in the int64 range
    // are taken; any other number is a value of the wrong type.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0 || hauteur_ == 0) return true;
        if (attendu_ == Attendu::entier) {
            std::int64_t v = 0;
            auto [fin, ec] = std::from_chars(s, s + n, v);
            // Both tests are needed. For "1.5" or "1e3" the conversion succeeds on the leading 1
            // but stops before the end of the text; for a number beyond int64 it reports an error.
            // In either case the field keeps its former value.
            if (ec == std::errc() && fin == s + n) *entier_ = v;
        }
        return valeurIgnoree();
    }

    // List frames are tested before `attendu_`, because list elements have no key to announce
    // them. Elsewhere a text is stored only if the last key asked for one.
    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0 || hauteur_ == 0) return true;
        if (sommet() == Cadre::arguments) {
            e_.Lancer->Arguments.emplace_back(s, n);
            return true;
        }
        if (sommet() == Cadre::miroirs) {
            e_.Miroirs.emplace_back(s, n);
            return true;
        }
        if (attendu_ == Attendu::texte) texte_->assign(s, n);
        return valeurIgnoree();
    }

    bool StartObject() {
        // While a value is being skipped, objects and arrays share one counter, and the matching
        // end brings it back down. Nothing is pushed on `pile_`, so the nesting of skipped data is
        // not bound by its size.
        if (ignore_ > 0) return ++ignore_, true;
        if (hauteur_ == 0) return empiler(Cadre::racine);
        Attendu a = attendu_;
        attendu_ = Attendu::rien;
        switch (a) {
            case Attendu::lancer:
                // A second "lancer" object is merged into the first, member by member, and
                // repeated "fichiers" or "en_cours" objects likewise add to their dictionary.
                // Arrays differ: `StartArray` clears the list first, so the last one replaces the
                // others.
                if (!e_.Lancer) e_.Lancer.emplace();
                return empiler(Cadre::lancement);
            case Attendu::fichiers: return empiler(Cadre::fichiers);
            case Attendu::enCours: return empiler(Cadre::enCours);
            // The record is reused from file to file. Without this reset, a file lacking "h" would
            // inherit the hash of the one read before it.
            case Attendu::fichier: enregistrement_ = EtatFichier{}; return empiler(Cadre::fichier);
            default: return ++ignore_, true;
        }
    }

    bool EndObject(rapidjson::SizeType) {
        if (ignore_ > 0) return --ignore_, true;
        if (sommet() == Cadre::fichier) {
            // The file lists its keys in ascending order, so the end of the
            // dictionary is the right place in the usual case.
            auto& dico = pile_[hauteur_ - 2] == Cadre::enCours ? e_.EnCours : e_.Fichiers;
            // For a key already present, `try_emplace` returns the existing entry and the
            // assignment below overwrites it, so the last duplicate wins.
            auto it = dico.try_emplace(dico.end(), std::move(cleFichier_));
            it->second = std::move(enregistrement_);
        }
        --hauteur_;
        return true;
    }

    // An array at the root is skipped whole, like any unexpected one: the document "[]" decodes
    // without error to a default state.
    bool StartArray() {
        if (ignore_ > 0) return ++ignore_, true;
        if (hauteur_ > 0 && attendu_ == Attendu::arguments) {
            attendu_ = Attendu::rien;
            // `e_.Lancer` holds a value here: "arguments" is only awaited from inside the
            // `lancement` frame, which `StartObject` opens after creating it.
            e_.Lancer->Arguments.clear();
            return empiler(Cadre::arguments);
        }
        if (hauteur_ > 0 && attendu_ == Attendu::miroirs) {
            attendu_ = Attendu::rien;
            e_.Miroirs.clear();
            return empiler(Cadre::miroirs);
        }
        attendu_ = Attendu::rien;
        return ++ignore_, true;
    }

    bool EndArray(rapidjson::SizeType) {
        if (ignore_ > 0) return --ignore_, true;
        --hauteur_;
        return true;
    }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        // Forgetting the previous target first is what makes an unknown key harmless: it returns
        // with `rien` set, and whatever value follows is dropped or skipped.
        attendu_ = Attendu::rien;
        switch (sommet()) {
            case Cadre::racine:
                if (cleEgale(s, n, "version")) return viser(&e_.Version);
                if (cleEgale(s, n, "libelle")) return viser(&e_.Libelle);
                if (cleEgale(s, n, "lancer")) return viser(Attendu::lancer);
                if (cleEgale(s, n, "fichiers")) return viser(Attendu::fichiers);
                if (cleEgale(s, n, "en_cours")) return viser(Attendu::enCours);
                if (cleEgale(s, n, "ps_defaut_applique")) return viser(&e_.PsDefaut);
                if (cleEgale(s, n, "miroirs")) return viser(Attendu::miroirs);
                if (cleEgale(s, n, "serveur")) return viser(&e_.Serveur);
                if (cleEgale(s, n, "jeu")) return viser(&e_.Jeu);
                if (cleEgale(s, n, "racine_plancher")) return viser(&e_.RacinePlancher);
                if (cleEgale(s, n, "place")) return viser(&placeLue);
                if (cleEgale(s, n, "canal")) return viser(&e_.Canal);
                return true;
            case Cadre::lancement:
                if (cleEgale(s, n, "exe")) return viser(&e_.Lancer->Exe);
                if (cleEgale(s, n, "arguments")) return viser(Attendu::arguments);
                if (cleEgale(s, n, "dossier")) return viser(&e_.Lancer->Dossier);
                return true;
            case Cadre::fichiers:
            case Cadre::enCours:
                // Dictionary keys are data: taken as they are.
                cleFichier_.assign(s, n);
                // The entry is created in `EndObject`, not here, so a key whose value is not an
                // object, as in {"a": 3}, leaves no trace in the dictionary.
                return viser(Attendu::fichier);
            case Cadre::fichier:
                if (cleEgale(s, n, "c")) return viser(&enregistrement_.C);
                if (cleEgale(s, n, "h")) return viser(&enregistrement_.H);
                if (cleEgale(s, n, "t")) return viser(&enregistrement_.T);
                if (cleEgale(s, n, "m")) return viser(&enregistrement_.Mtime);
                return true;
            default: return true;
        }
    }

private:
    enum class Cadre : std::uint8_t { racine, lancement, arguments, fichiers, enCours, fichier, miroirs };
    enum class Attendu : std::uint8_t { rien, texte, entier, lancer, arguments, fichiers, enCours, fichier, miroirs };

    // Must not be called with `hauteur_` at 0. The value handlers return before reaching it in
    // that case, and keys and object ends outside a skipped value imply an open frame.
    Cadre sommet() const { return pile_[hauteur_ - 1]; }
    bool empiler(Cadre c) {
        pile_[hauteur_++] = c;  // at most three deep: deeper values are skipped
        return true;
    }
    // A scalar that is not (or no longer) wanted; in a list of texts it is
    // dropped.
    bool valeurIgnoree() {
        attendu_ = Attendu::rien;
        return true;
    }
    bool viser(std::string* t) {
        attendu_ = Attendu::texte;
        texte_ = t;
        return true;
    }
    bool viser(std::int64_t* e) {
        attendu_ = Attendu::entier;
        entier_ = e;
        return true;
    }
    bool viser(Attendu a) {
        attendu_ = a;
        return true;
    }

    Etat& e_;
    // The deepest paths are root, dictionary, record and root, launch, arguments: three frames out
    // of the four available. A new nested kind of value has to be checked against this size.
    Cadre pile_[4]{};
    int hauteur_ = 0;
    std::uint64_t ignore_ = 0;  // depth inside a skipped value
    Attendu attendu_ = Attendu::rien;
    // This pointer and `entier_` aim into the record being decoded, and are followed only while
    // `attendu_` is `texte` or `entier`.
    std::string* texte_ = nullptr;
    std::int64_t* entier_ = nullptr;
    std::string cleFichier_;
    EtatFichier enregistrement_;
};

}  // namespace

// Optional members are left out when they hold their default, which the decoder gives back when
// the key is missing. "version" and "fichiers" are written even when zero or empty.
std::string encoderEtat(const Etat& e) {
    EcrivainJson j(true);
    // An estimate of 200 bytes per record to limit regrowth: 10,000 files reserve about 2 MB.
    j.reserver(64 + (e.Fichiers.size() + e.EnCours.size()) * 200);
    j.debutObjet();
    j.membre("version", e.Version);
    if (!e.Libelle.empty()) j.membre("libelle", e.Libelle);
    if (e.Lancer) {
        j.cle("lancer");
        ecrireLancement(j, *e.Lancer);
    }
    j.cle("fichiers");
    j.debutObjet();
    for (const auto& [cle, f] : e.Fichiers) {
        j.cle(cle);
        j.debutObjet();
        j.membre("c", f.C);
        j.membre("h", f.H);
        j.membre("t", f.T);
        j.membre("m", f.Mtime);
        j.finObjet();
    }
    j.finObjet();
    if (!e.EnCours.empty()) {
        j.cle("en_cours");
        j.debutObjet();
        for (const auto& [cle, f] : e.EnCours) {
            j.cle(cle);
            j.debutObjet();
            j.membre("c", f.C);
            j.membre("h", f.H);
            j.membre("t", f.T);
            j.finObjet();
        }
        j.finObjet();
    }
    if (!e.Miroirs.empty()) {
        j.cle("miroirs");
        j.debutTableau();
        for (const auto& url : e.Miroirs) j.texte(url);
        j.finTableau();
    }
    if (e.PsDefaut != 0) j.membre("ps_defaut_applique", e.PsDefaut);
    if (!e.Serveur.empty()) j.membre("serveur", e.Serveur);
    if (!e.Jeu.empty()) j.membre("jeu", e.Jeu);
    if (e.RacinePlancher != 0) j.membre("racine_plancher", e.RacinePlancher);
    // Tested for presence, not against zero as the integers above are, because 0 is a valid place
    // and must survive a rewrite.
    if (e.Place) j.membre("place", *e.Place);
    if (!e.Canal.empty()) j.membre("canal", e.Canal);
    j.finObjet();
    return j.prendre();
}

namespace {

// The state that `json` holds, or why it is malformed.
Resultat<Etat> decoderEtat(std::string_view json) {
    Etat e;
    DecodeurEtat decodeur(e);
    // Texts must be valid UTF-8, as the writer always makes them.
    if (auto lu = json::lireDocument(json, decodeur, "JSON malformé à l'octet %d"); !lu) return echec(lu.error());
    // `placeLue` stays at -1 when the key is missing or not an integer, which leaves `Place`
    // empty.
    if (decodeur.placeLue >= 0 && decodeur.placeLue < partTotale) e.Place = decodeur.placeLue;
    return e;
}

// The state file's bytes; none when there is no file.
Resultat<std::optional<std::string>> contenuEtat(const std::string& chemin) {
    // Told from its size, before anything is read.
    if (auto info = plateforme::infoFichier(chemin); info && info->taille > tailleMaxEtat)
        return echec(erreurf("%s : fichier trop gros (plus de %d octets)", nomEtat, tailleMaxEtat));
    // The limit is given again because the check above is passed over when the file's details
    // cannot be had, and the file may have grown since.
    auto contenu = plateforme::lireFichier(chemin, tailleMaxEtat);
    if (!contenu) {
        // Absence is a normal answer, which the callers turn into a default state; other read
        // failures remain errors.
        if (plateforme::estAbsent(contenu.error())) return std::nullopt;
        return echec(erreurf("lecture de %s : %w", nomEtat, contenu.error()));
    }
    return std::move(*contenu);
}

}  // namespace

// Malformed content counts as an empty state here, while a file that cannot be read or is too big
// is still an error. `examinerEtat` reports both, and `LireEtat` reports neither.
Resultat<Etat> Client::chargerEtat() const {
    auto contenu = contenuEtat(local(nomEtat));
    if (!contenu) return echec(contenu.error());
    if (!*contenu) return Etat{};
    return decoderEtat(**contenu).value_or(Etat{});
}

Resultat<Etat> Client::examinerEtat() const {
    auto contenu = contenuEtat(local(nomEtat));
    if (!contenu) return echec(contenu.error());
    if (!*contenu) return Etat{};
    auto etat = decoderEtat(**contenu);
    if (!etat) return echec(erreurf("%s illisible : %w", nomEtat, etat.error()));
    return etat;
}

// The caller cannot tell a failed read from a folder where nothing was installed; use
// `chargerEtat` or `examinerEtat` where that matters.
Etat Client::LireEtat() const { return chargerEtat().value_or(Etat{}); }

Statut Client::ecrireEtat(const Etat& etat) const { return placerLocal(nomEtat, encoderEtat(etat)); }

std::string Client::local(std::string_view chemin) const {
    return plateforme::joindreChemin(Racine, chemin);
}

// The bytes go to "<nom>.tmp" first, and `placer` is reached only once they are all written, so a
// failed write returns without touching the file under its final name. Truncating on opening
// discards what an interrupted run left in the temporary.
Statut Client::placerLocal(std::string_view nom, std::string_view octets) const {
    auto temporaire = plateforme::FichierTemporaire::ouvrir(local(std::string(nom) + ".tmp"),
                                                           plateforme::Fichier::Mode::creerTronquer);
    if (!temporaire) return echec(temporaire.error());
    if (auto s = temporaire->ecrire(octets); !s) return s;
    return temporaire->placer(local(nom));
}

}  // namespace kavri::maj
