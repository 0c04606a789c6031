/*
 * Decodes signed root documents and checks whether one can follow the root in force or be taken up
 * again from an earlier run. JSON events pass through `DecodeurRacine` into a `Lu`, whose texts
 * `decoderRacine` turns into keys and a date before it checks the values. `verifierSuivante` and
 * `verifierConservee` start from that decoded root, compare version and game, then count
 * signatures over the document's text as received. Their refusals go through `refuser`, so that
 * callers can recognise them by the identity of `ErrRacineRefusee`.
 */
#include "maj/racine.hpp"

#include <algorithm>

#include "commun/date_utc.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/lecture_json.hpp"

namespace kavri::maj {

namespace {

// What the document's members give, before the checks.
struct Lu {
    Racine racine;
    std::string type;
    std::string expire;
    std::vector<std::string> clesRacine, clesManifeste;  // as written
};

// What the value of the current key must be; `rien` stands for an unknown key, or for a value
// already read.
enum class Attendu : std::uint8_t { rien, texte, entier, liste };

// Reads the root document's members straight into `Lu`: the document is
// flat, with two lists of texts; unknown members are skipped whole.
class DecodeurRacine : public json::NombresEnTexte, json::Cible<Attendu> {
public:
    explicit DecodeurRacine(Lu& lu) : lu_(lu) {}

    // Set before a handler returns false, which stops the parse; `decoderRacine` then reports it
    // in place of the reader's own error.
    std::optional<Erreur> erreur;

    bool Null() {
        if (ignore_ > 0) return true;
        if (hauteur_ == 0) return pasUnObjet();
        if (liste_ != nullptr && hauteur_ == 2) {
            liste_->emplace_back();  // an empty element: an invalid key
            return true;
        }
        // A list given as null is empty; any other value stays as it is.
        if (listeAttendue_ != nullptr) listeAttendue_->clear();
        return rien();
    }
    // Inside a skipped value `attendu_` is still `rien`: only an unknown key starts one, and `Key`
    // returns early for the keys within. The one test so covers both cases, here and in
    // `RawNumber`.
    bool Bool(bool) { return scalaire() && (attendu_ == Attendu::rien || mauvaisType()); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (!scalaire()) return false;
        if (attendu_ == Attendu::rien) return true;
        if (attendu_ != Attendu::entier) return mauvaisType();
        std::int64_t v = 0;
        if (!json::lireEntier(s, n, v)) {
            erreur = erreurf("nombre entier invalide pour %q", nom_);
            return false;
        }
        // The floor is an optional, so `Key` aimed the integer target at null for it: this test
        // must come before `entier_` is followed.
        if (plancher_) lu_.racine.Plancher = v;
        else *entier_ = v;
        return rien();
    }

    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        if (liste_ != nullptr && hauteur_ == 2) {
            liste_->emplace_back(s, n);
            return true;
        }
        if (!scalaire()) return false;
        if (attendu_ == Attendu::rien) return true;
        if (attendu_ != Attendu::texte) return mauvaisType();
        texte_->assign(s, n);
        return rien();
    }

    bool StartObject() {
        // Brackets and braces inside an unknown member move `ignore_` alone. For an unknown "x"
        // holding [{}] it goes 1, 2, 1, 0 while `hauteur_` stays at 1, and the next key is read
        // normally.
        if (ignore_ > 0 || (hauteur_ == 1 && attendu_ == Attendu::rien)) return ++ignore_, true;
        if (hauteur_ == 0) return ++hauteur_, true;
        return mauvaisType();
    }
    bool EndObject(rapidjson::SizeType) {
        if (ignore_ > 0) return --ignore_, true;
        --hauteur_;
        return true;
    }
    bool StartArray() {
        if (ignore_ > 0 || (hauteur_ == 1 && attendu_ == Attendu::rien)) return ++ignore_, true;
        if (hauteur_ == 0) return pasUnObjet();
        if (liste_ != nullptr || attendu_ != Attendu::liste) return mauvaisType();
        liste_ = listeAttendue_;
        // A repeated key starts its list afresh, so the elements of the earlier one do not add up
        // with the later ones.
        liste_->clear();
        ++hauteur_;
        return true;
    }
    bool EndArray(rapidjson::SizeType) {
        if (ignore_ > 0) return --ignore_, true;
        liste_ = nullptr;
        --hauteur_;
        return rien();
    }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        // Forgets the target of the previous key first: a key that matches none of the names below
        // then leaves `rien`, and its value is skipped.
        rien();
        const std::string cle = minuscules(std::string_view(s, n));
        Racine& r = lu_.racine;
        if (cle == "type") return viser(&lu_.type, "type");
        if (cle == "version") return viser(&r.Version, "version");
        if (cle == "expire") return viser(&lu_.expire, "expire");
        if (cle == "jeu") return viser(&r.Jeu, "jeu");
        if (cle == "cles_racine") return viser(&lu_.clesRacine, "cles_racine");
        if (cle == "seuil") return viser(&r.Seuil, "seuil");
        if (cle == "cles_manifeste") return viser(&lu_.clesManifeste, "cles_manifeste");
        // The typed null only selects the integer overload of `viser`; `plancher_` then sends the
        // number to the optional itself.
        if (cle == "plancher") {
            viser(static_cast<std::int64_t*>(nullptr), "plancher");
            plancher_ = true;
        }
        return true;
    }

private:
    bool pasUnObjet() {
        erreur = Erreur("la racine n'est pas un objet JSON");
        return false;
    }
    bool mauvaisType() {
        erreur = liste_ != nullptr ? erreurf("élément de type inattendu dans %q", nom_)
                                   : erreurf("valeur de type inattendu pour %q", nom_);
        return false;
    }
    // A scalar value: at the top it is not a root; in a list, of the wrong type.
    bool scalaire() {
        if (ignore_ > 0) return true;
        if (hauteur_ == 0) return pasUnObjet();
        if (liste_ != nullptr) return mauvaisType();
        return true;
    }
    bool rien() {
        attendu_ = Attendu::rien;
        listeAttendue_ = nullptr;
        plancher_ = false;
        return true;
    }
    using json::Cible<Attendu>::viser;
    bool viser(std::vector<std::string>* l, const char* nom) {
        attendu_ = Attendu::liste;
        listeAttendue_ = l;
        nom_ = nom;
        return true;
    }

    Lu& lu_;
    // 0 outside the root object, 1 among its members, 2 inside one of its lists.
    int hauteur_ = 0;
    std::uint64_t ignore_ = 0;  // depth inside a skipped value
    bool plancher_ = false;  // the integer expected is the floor, optional
    // The list that the current key names, until its value has been read; `StartArray` hands it to
    // `liste_`.
    std::vector<std::string>* listeAttendue_ = nullptr;
    std::vector<std::string>* liste_ = nullptr;  // the list being read
};

// Keys of 64 hexadecimal digits made 32 bytes each; a key listed twice is
// kept once.
Resultat<std::vector<std::string>> cles(const std::vector<std::string>& textes, std::string_view nom) {
    std::vector<std::string> liste;
    for (const std::string& texte : textes) {
        auto octets = texte.size() == 64 ? decoderHex(texte) : std::nullopt;
        if (!octets) return echec(erreurf("clé invalide dans %q", nom));
        // The threshold is later compared with this list's size, so a key written twice must not
        // count for two.
        if (std::ranges::find(liste, *octets) == liste.end()) liste.push_back(std::move(*octets));
    }
    return liste;
}

Resultat<Racine> refuser(const Erreur& e) { return echec(Erreur(fmt("racine refusée : %s", e.texte()), ErrRacineRefusee())); }

}  // namespace

std::string cheminRacine(std::int64_t version) { return fmt("racines/%d.json", version); }

// One object for the whole run, made at the first call: recognition by identity needs the same one
// each time.
const Erreur& ErrRacineRefusee() {
    static const Erreur e("racine de confiance refusée");
    return e;
}

// With a key of another length both lists stay empty while the threshold is 1, so
// `verifierSuivante` can accept no successor: zero signers never reach it.
Racine racineIntegree(std::string_view cle, std::string_view jeu) {
    Racine r;
    r.Version = 1;
    r.Jeu = jeu;
    if (cle.size() == 32) {
        r.ClesRacine.emplace_back(cle);
        r.ClesManifeste.emplace_back(cle);
    }
    r.Seuil = 1;
    return r;
}

// The checks run after the whole document is read, since its members may come in any order and a
// repeated one may replace an earlier value.
Resultat<Racine> decoderRacine(std::string_view json) {
    Lu lu;
    DecodeurRacine decodeur(lu);
    // A decoder's own error first: it says which member is wrong.
    if (auto lecture = json::lireDocument(json, decodeur, "JSON invalide à l'octet %d"); !lecture)
        return echec(decodeur.erreur ? *decodeur.erreur : lecture.error());
    auto clesRacine = cles(lu.clesRacine, "cles_racine");
    if (!clesRacine) return echec(clesRacine.error());
    auto clesManifeste = cles(lu.clesManifeste, "cles_manifeste");
    if (!clesManifeste) return echec(clesManifeste.error());
    lu.racine.ClesRacine = std::move(*clesRacine);
    lu.racine.ClesManifeste = std::move(*clesManifeste);

    Racine& r = lu.racine;
    if (lu.type != "racine") return echec(Erreur("type de document autre que \"racine\""));
    if (r.Version < 1) return echec(Erreur("version de racine invalide"));
    auto expire = lireDateIso(lu.expire);
    if (!expire) return echec(Erreur("date d'expiration de la racine absente ou invalide"));
    r.Expire = *expire;
    if (r.Jeu.empty()) return echec(Erreur("jeu de la racine absent"));
    // Measured on the distinct keys: a threshold of 2 with one key listed twice is refused, as no
    // set of signatures could reach it. The lower bound of 1 also rules out an empty list of root
    // keys.
    if (r.Seuil < 1 || r.Seuil > static_cast<std::int64_t>(r.ClesRacine.size()))
        return echec(Erreur("seuil de la racine invalide"));
    if (r.ClesManifeste.empty()) return echec(Erreur("aucune clé de manifeste dans la racine"));
    if (r.Plancher && *r.Plancher < 1) return echec(Erreur("plancher de la racine invalide"));
    return std::move(r);
}

// Takes the signature text line by line and collects the keys that verified, so the result can be
// compared directly with a threshold. With two good lines of key A and one of a key not in `cles`,
// it returns 1.
std::int64_t signataires(std::string_view document, std::string_view signatures,
                         const std::vector<std::string>& cles) {
    std::vector<std::string> comptees;
    while (!signatures.empty()) {
        // A last line without a line feed gives `npos`, brought down to the size before the 1 is
        // added below, so the addition cannot wrap and the loop ends.
        const std::size_t fin = std::min(signatures.find('\n'), signatures.size());
        std::string_view ligne = rogner(signatures.substr(0, fin));
        signatures.remove_prefix(std::min(fin + 1, signatures.size()));
        if (ligne.size() != 64 + 1 + 128 || ligne[64] != ' ') continue;
        auto cle = decoderHex(ligne.substr(0, 64));
        auto signature = decoderHex(ligne.substr(65));
        if (!cle || !signature || std::ranges::find(cles, *cle) == cles.end() ||
            std::ranges::find(comptees, *cle) != comptees.end())
            continue;
        // A key is noted only once a signature of it verifies: a bad line does not keep a later
        // good line of the same key from counting.
        if (verifierEd25519(*cle, document, *signature)) comptees.push_back(std::move(*cle));
    }
    return static_cast<std::int64_t>(comptees.size());
}

// Both signature counts read the same lines, so a key present in both roots serves twice. From
// keys A, B, C to keys B, C, D, each with threshold 2, lines from B and C are enough.
Resultat<Racine> verifierSuivante(const Racine& courante, std::string_view document, std::string_view signatures) {
    auto r = decoderRacine(document);
    if (!r) return refuser(erreurf("%s illisible : %w", cheminRacine(courante.Version + 1), r.error()));
    if (r->Version != courante.Version + 1)
        return refuser(erreurf("%s porte la version %d", cheminRacine(courante.Version + 1), r->Version));
    if (r->Jeu != courante.Jeu)
        return refuser(erreurf("racine %d pour le jeu %q, pas %q", r->Version, r->Jeu, courante.Jeu));
    // The keys in force approve their replacement here; without this count, a document could name
    // its own keys and approve itself.
    if (signataires(document, signatures, courante.ClesRacine) < courante.Seuil)
        return refuser(erreurf("racine %d : moins de %d signature(s) des clés de la racine %d", r->Version,
                               courante.Seuil, courante.Version));
    // The new root must also show that enough of its own keys can sign, since they will have to
    // sign the one after it.
    if (signataires(document, signatures, r->ClesRacine) < r->Seuil)
        return refuser(erreurf("racine %d : moins de %d signature(s) de ses propres clés", r->Version, r->Seuil));
    return r;
}

// The root before the kept one is not at hand, so signatures are counted against the document's
// own keys. A version equal to the integrated one is refused too.
Resultat<Racine> verifierConservee(const Racine& integree, std::string_view document, std::string_view signatures) {
    auto r = decoderRacine(document);
    if (!r) return refuser(erreurf("racine conservée illisible : %w", r.error()));
    if (r->Version <= integree.Version || r->Jeu != integree.Jeu)
        return refuser(Erreur("racine conservée d'une autre version ou d'un autre jeu"));
    if (signataires(document, signatures, r->ClesRacine) < r->Seuil)
        return refuser(erreurf("racine conservée %d : signatures insuffisantes", r->Version));
    return r;
}

// The expiry second itself already counts as expired: with `Expire` at 1000, 999 gives false and
// 1000 gives true. A root without expiry gives false.
bool expiree(const Racine& racine, std::int64_t maintenant) { return racine.Expire && *racine.Expire <= maintenant; }

}  // namespace kavri::maj
