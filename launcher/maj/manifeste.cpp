#include "maj/manifeste.hpp"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>

#include "commun/date_utc.hpp"
#include "commun/texte.hpp"
#include "maj/lecture_json.hpp"
#include "maj/morceaux/index_morceaux.hpp"

namespace kavri::maj {

namespace {

// The document as the reader sees it, as RapidJSON's MemoryStream does: its
// bytes, then NUL characters past its end. Unlike MemoryStream, the reader
// may keep a copy of it in registers while it reads a value (see its
// StreamTraits below).
//
// It also serves the reader's in-place mode, without writing anything: in a
// document without a backslash no string holds an escape, so each string is
// the very bytes between its quotes, and the reader's writes only have to be
// counted. The reader then hands out pointers into the document instead of
// copying every string, one character at a time, into its own stack.
class FluxDocument {
public:
    using Ch = char;
    explicit FluxDocument(std::string_view texte)
        : debut_(texte.data()), position_(texte.data()), fin_(texte.data() + texte.size()) {}

    Ch Peek() const { return position_ == fin_ ? '\0' : *position_; }
    Ch Take() { return position_ == fin_ ? '\0' : *position_++; }
    std::size_t Tell() const { return static_cast<std::size_t>(position_ - debut_); }

    // The in-place "writes": never stored, only counted from `PutBegin`.
    Ch* PutBegin() {
        ecrits_ = 0;
        return const_cast<Ch*>(position_);  // read only, by the decoder's handlers
    }
    void Put(Ch) { ++ecrits_; }
    void Flush() {}
    std::size_t PutEnd(Ch*) const { return ecrits_; }

private:
    const Ch* debut_;
    const Ch* position_;
    const Ch* fin_;
    std::size_t ecrits_ = 0;
};

}  // namespace

}  // namespace kavri::maj

namespace rapidjson {
template <>
struct StreamTraits<kavri::maj::FluxDocument> {
    enum { copyOptimization = 1 };
};
}  // namespace rapidjson

namespace kavri::maj {

namespace {

// ---------------------------------------------------------------------------
// JSON decoding: RapidJSON's SAX reader feeds the records directly, without
// a document tree, so a manifest of hundreds of thousands of entries costs
// little more than its records.

enum class Cadre : std::uint8_t {
    racine, lancement, arguments, objet, paquet, fichiers, fichier, miroirs, index, deploiement
};

// What the value of the key just read goes into.
enum class Attendu : std::uint8_t {
    rien, texte, entier, drapeau, lancer, launcher, paquet, fichiers, arguments, miroirs, index, deploiement
};

char enMinusculeAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// `cle` equals `nom` (lower case) without regard to ASCII letter case.
bool cleEgale(const char* cle, std::size_t longueur, std::string_view nom) {
    if (longueur != nom.size()) return false;
    for (std::size_t i = 0; i < longueur; ++i)
        if (enMinusculeAscii(cle[i]) != nom[i]) return false;
    return true;
}

const char* texteErreurJson(rapidjson::ParseErrorCode code) {
    using namespace rapidjson;
    switch (code) {
    case kParseErrorDocumentEmpty: return "document vide";
    case kParseErrorDocumentRootNotSingular: return "contenu après la fin du document";
    case kParseErrorValueInvalid: return "valeur invalide";
    case kParseErrorObjectMissName: return "nom de membre attendu";
    case kParseErrorObjectMissColon: return "deux-points attendu";
    case kParseErrorObjectMissCommaOrCurlyBracket: return "virgule ou accolade fermante attendue";
    case kParseErrorArrayMissCommaOrSquareBracket: return "virgule ou crochet fermant attendu";
    case kParseErrorStringUnicodeEscapeInvalidHex: return "échappement \\u invalide";
    case kParseErrorStringUnicodeSurrogateInvalid: return "paire de substitution invalide";
    case kParseErrorStringEscapeInvalid: return "échappement invalide";
    case kParseErrorStringMissQuotationMark: return "guillemet fermant manquant";
    case kParseErrorStringInvalidEncoding: return "UTF-8 invalide";
    case kParseErrorNumberTooBig: return "nombre trop grand";
    case kParseErrorNumberMissFraction: return "partie décimale manquante";
    case kParseErrorNumberMissExponent: return "exposant manquant";
    default: return "syntaxe invalide";
    }
}

class Decodeur : public json::NombresEnTexte, json::Cible<Attendu> {
public:
    Decodeur(Manifeste& m, std::size_t entreesEstimees) : m_(m), entreesEstimees_(entreesEstimees) {}

    // Set when a handler stopped the reader; the reader's own error otherwise.
    std::optional<Erreur> erreur;

    bool Null() {
        if (ignore_ > 0) return true;
        if (hauteur_ == 0) return racineInvalide();
        switch (sommet()) {
        case Cadre::arguments: m_.Lancer.Arguments.emplace_back(); return true;
        case Cadre::miroirs: m_.Miroirs.emplace_back(); return true;
        case Cadre::fichiers: m_.Fichiers.emplace_back(); return true;
        default: break;
        }
        switch (attendu_) {
        case Attendu::launcher: m_.Launcher.reset(); break;
        case Attendu::paquet: m_.Paquet.reset(); break;
        case Attendu::deploiement: m_.Deploiement.reset(); break;
        case Attendu::fichiers: m_.Fichiers.clear(); m_.Index.clear(); break;
        case Attendu::index: index_.reset(); break;
        case Attendu::arguments: m_.Lancer.Arguments.clear(); break;
        case Attendu::miroirs: m_.Miroirs.clear(); break;
        default: break;  // texts, integers, flags and "lancer" stay as they are
        }
        return true;
    }

    bool Bool(bool b) {
        if (ignore_ > 0) return true;
        if (!valeurSimple()) return false;
        if (attendu_ == Attendu::rien) return true;
        if (attendu_ != Attendu::drapeau) return mauvaisType();
        *drapeau_ = b;
        return true;
    }

    // Numbers come as their text (kParseNumbersAsStringsFlag), so an integer
    // field accepts exactly the integer syntax and the int64 range.
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        if (!valeurSimple()) return false;
        if (attendu_ == Attendu::rien) return true;
        if (attendu_ != Attendu::entier) return mauvaisType();
        if (!json::lireEntier(s, n, *entier_)) {
            std::string_view texte(s, std::min<std::size_t>(n, 40));
            erreur = erreurf("nombre entier invalide pour %q : %s", nom_, texte);
            return false;
        }
        return true;
    }

    bool String(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        if (hauteur_ == 0) return racineInvalide();
        if (sommet() == Cadre::arguments) {
            m_.Lancer.Arguments.emplace_back(s, n);
            return true;
        }
        if (sommet() == Cadre::miroirs) {
            m_.Miroirs.emplace_back(s, n);
            return true;
        }
        if (!valeurSimple()) return false;
        if (attendu_ == Attendu::rien) return true;
        if (attendu_ != Attendu::texte) return mauvaisType();
        texte_->assign(s, n);
        return true;
    }

    bool StartObject() {
        if (ignore_ > 0) {
            ++ignore_;
            return true;
        }
        if (hauteur_ == 0) return empiler(Cadre::racine);
        if (sommet() == Cadre::fichiers) {
            m_.Fichiers.emplace_back();
            index_.reset();
            return empiler(Cadre::fichier);
        }
        if (sommet() == Cadre::arguments || sommet() == Cadre::miroirs) return mauvaisType();
        switch (attendu_) {
        case Attendu::rien: ignore_ = 1; return true;
        case Attendu::lancer: m_.Lancer = Lancement{}; return empiler(Cadre::lancement);
        case Attendu::launcher: m_.Launcher.emplace(); return empiler(Cadre::objet);
        case Attendu::paquet: m_.Paquet.emplace(); return empiler(Cadre::paquet);
        case Attendu::deploiement: m_.Deploiement.emplace(); return empiler(Cadre::deploiement);
        case Attendu::index: index_.emplace(); return empiler(Cadre::index);
        default: return mauvaisType();
        }
    }

    bool EndObject(rapidjson::SizeType) {
        if (ignore_ > 0) {
            --ignore_;
            return true;
        }
        // The entry's hash may come after its index.
        if (index_ && sommet() == Cadre::fichier) {
            m_.Index.insert_or_assign(m_.Fichiers.back().H, std::move(*index_));
            index_.reset();
        }
        --hauteur_;
        return true;
    }

    bool StartArray() {
        if (ignore_ > 0) {
            ++ignore_;
            return true;
        }
        if (hauteur_ == 0) return racineInvalide();
        if (sommet() == Cadre::fichiers || sommet() == Cadre::arguments || sommet() == Cadre::miroirs)
            return mauvaisType();
        switch (attendu_) {
        case Attendu::rien: ignore_ = 1; return true;
        case Attendu::fichiers:
            m_.Fichiers.clear();
            m_.Index.clear();
            m_.Fichiers.reserve(entreesEstimees_);
            return empiler(Cadre::fichiers);
        case Attendu::arguments: m_.Lancer.Arguments.clear(); return empiler(Cadre::arguments);
        case Attendu::miroirs: m_.Miroirs.clear(); return empiler(Cadre::miroirs);
        default: return mauvaisType();
        }
    }

    bool EndArray(rapidjson::SizeType) {
        if (ignore_ > 0) {
            --ignore_;
            return true;
        }
        --hauteur_;
        return true;
    }

    bool Key(const char* s, rapidjson::SizeType n, bool) {
        if (ignore_ > 0) return true;
        attendu_ = Attendu::rien;
        switch (sommet()) {
        case Cadre::racine: return cleRacine(s, n);
        case Cadre::lancement:
            if (cleEgale(s, n, "exe")) return viser(&m_.Lancer.Exe, "exe");
            if (cleEgale(s, n, "arguments")) return viser(Attendu::arguments, "arguments");
            if (cleEgale(s, n, "dossier")) return viser(&m_.Lancer.Dossier, "dossier");
            return true;
        case Cadre::objet: return cleObjet(s, n, *m_.Launcher);
        case Cadre::paquet: {
            auto& p = *m_.Paquet;
            if (cleEgale(s, n, "chemin")) return viser(&p.Chemin, "chemin");
            if (cleEgale(s, n, "version")) return viser(&p.Version, "version");
            if (cleEgale(s, n, "h")) return viser(&p.H, "h");
            if (cleEgale(s, n, "t")) return viser(&p.T, "t");
            return true;
        }
        case Cadre::deploiement: {
            auto& d = *m_.Deploiement;
            if (cleEgale(s, n, "version")) return viser(&d.Version, "version");
            if (cleEgale(s, n, "h")) return viser(&d.H, "h");
            if (cleEgale(s, n, "t")) return viser(&d.T, "t");
            if (cleEgale(s, n, "part")) return viser(&d.Part, "part");
            if (cleEgale(s, n, "prechargement")) return viser(&d.Prechargement, "prechargement");
            return true;
        }
        case Cadre::fichier: return cleFichier(s, n, m_.Fichiers.back());
        case Cadre::index: return cleIndex(s, n, *index_);
        default: return true;  // arrays have no keys
        }
    }

private:
    Cadre sommet() const { return pile_[hauteur_ - 1]; }

    bool empiler(Cadre c) {
        // The records nest at most four deep (a file entry's index); deeper values are skipped
        // through `ignore_` and never reach here.
        pile_[hauteur_++] = c;
        return true;
    }

    // A scalar outside the lists: at the top it is not a manifest.
    bool valeurSimple() {
        if (hauteur_ == 0) return racineInvalide();
        if (sommet() == Cadre::fichiers || sommet() == Cadre::arguments || sommet() == Cadre::miroirs)
            return mauvaisType();
        return true;
    }

    bool racineInvalide() {
        erreur = Erreur("le manifeste n'est pas un objet JSON");
        return false;
    }

    bool mauvaisType() {
        if (hauteur_ > 0 && sommet() == Cadre::fichiers) erreur = Erreur("élément de type inattendu dans \"fichiers\"");
        else if (hauteur_ > 0 && sommet() == Cadre::arguments) erreur = Erreur("élément de type inattendu dans \"arguments\"");
        else if (hauteur_ > 0 && sommet() == Cadre::miroirs) erreur = Erreur("élément de type inattendu dans \"miroirs\"");
        else erreur = erreurf("valeur de type inattendu pour %q", nom_);
        return false;
    }

    using json::Cible<Attendu>::viser;
    bool viser(bool* d, const char* nom) {
        attendu_ = Attendu::drapeau;
        drapeau_ = d;
        nom_ = nom;
        return true;
    }
    bool viser(Attendu a, const char* nom) {
        attendu_ = a;
        nom_ = nom;
        return true;
    }

    bool cleRacine(const char* s, rapidjson::SizeType n) {
        if (cleEgale(s, n, "fichiers")) return viser(Attendu::fichiers, "fichiers");
        if (cleEgale(s, n, "format")) return viser(&m_.Format, "format");
        if (cleEgale(s, n, "version")) return viser(&m_.Version, "version");
        if (cleEgale(s, n, "date")) return viser(&m_.Date, "date");
        if (cleEgale(s, n, "nom")) return viser(&m_.Nom, "nom");
        if (cleEgale(s, n, "libelle")) return viser(&m_.Libelle, "libelle");
        if (cleEgale(s, n, "lancer")) return viser(Attendu::lancer, "lancer");
        if (cleEgale(s, n, "launcher")) return viser(Attendu::launcher, "launcher");
        if (cleEgale(s, n, "paquet")) return viser(Attendu::paquet, "paquet");
        if (cleEgale(s, n, "miroirs")) return viser(Attendu::miroirs, "miroirs");
        if (cleEgale(s, n, "expire")) return viser(&m_.Expire, "expire");
        if (cleEgale(s, n, "jeu")) return viser(&m_.Jeu, "jeu");
        if (cleEgale(s, n, "deploiement")) return viser(Attendu::deploiement, "deploiement");
        if (cleEgale(s, n, "canal")) return viser(&m_.Canal, "canal");
        return true;
    }

    bool cleObjet(const char* s, rapidjson::SizeType n, Objet& o) {
        if (n != 1) return true;
        switch (enMinusculeAscii(s[0])) {
        case 'h': return viser(&o.H, "h");
        case 't': return viser(&o.T, "t");
        case 'z': return viser(&o.Z, "z");
        default: return true;
        }
    }

    // The hot path: five one-letter keys per entry, three of them its object's.
    bool cleFichier(const char* s, rapidjson::SizeType n, Fichier& f) {
        if (n == 1) {
            switch (enMinusculeAscii(s[0])) {
            case 'c': return viser(&f.C, "c");
            case 'u': return viser(&f.U, "u");
            default: break;
            }
        }
        if (cleEgale(s, n, "index")) return viser(Attendu::index, "index");
        return cleObjet(s, n, f);
    }

    bool cleIndex(const char* s, rapidjson::SizeType n, IndexFichier& x) {
        if (cleEgale(s, n, "h")) return viser(&x.H, "h");
        if (cleEgale(s, n, "t")) return viser(&x.T, "t");
        if (cleEgale(s, n, "hh")) return viser(&x.HH, "hh");
        if (cleEgale(s, n, "th")) return viser(&x.TH, "th");
        return true;
    }

    Manifeste& m_;
    std::size_t entreesEstimees_;
    Cadre pile_[4]{};
    int hauteur_ = 0;
    std::uint64_t ignore_ = 0;  // depth inside an ignored value
    bool* drapeau_ = nullptr;
    std::optional<IndexFichier> index_;  // of the file entry being read
};

// What one pass over the document tells, before it is read.
struct Apercu {
    std::size_t entrees = 0;    // an upper bound of the entries worth reserving
    bool ascii = true;          // only bytes below 0x80: valid UTF-8 as a whole
    bool echappements = false;  // a backslash somewhere: a string may hold an escape
};

// Every entry is an object, and the shortest useful one takes well over 64
// bytes. Each block is summed without a branch per byte, which the compiler
// turns into vector code: a whole manifest is looked over at memory speed.
Apercu apercevoir(std::string_view json) {
    constexpr std::size_t bloc = 4096;
    std::size_t accolades = 0;
    unsigned char tous = 0;
    bool barre = false;
    for (std::size_t debut = 0; debut < json.size(); debut += bloc) {
        const std::size_t fin = std::min(json.size(), debut + bloc);
        std::uint32_t n = 0;
        unsigned char b = 0;
        for (std::size_t i = debut; i < fin; ++i) {
            const unsigned char c = static_cast<unsigned char>(json[i]);
            tous |= c;
            n += c == '{';
            b |= c == '\\';
        }
        accolades += n;
        barre = barre || b != 0;
    }
    return Apercu{std::min(accolades, json.size() / 64), tous < 0x80, barre};
}

// The reader run with `options`, checking the UTF-8 of every string only
// where the document is not ASCII alone.
template <unsigned options>
rapidjson::ParseResult lire(FluxDocument& flux, Decodeur& decodeur, bool ascii) {
    rapidjson::Reader lecteur;
    if (ascii) return lecteur.Parse<options>(flux, decodeur);
    return lecteur.Parse<options | rapidjson::kParseValidateEncodingFlag>(flux, decodeur);
}

// ---------------------------------------------------------------------------
// Duplicate paths: entries whose lower-case forms are equal. Sorting 64-bit
// hashes of the lower-case forms finds them without keeping a copy of
// every path; equal hashes are confirmed by comparing the forms.

bool asciiSeul(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// The ASCII capitals among eight bytes made small, every other byte kept:
// all eight at once, without a branch.
std::uint64_t minusculesAscii8(std::uint64_t mot) {
    constexpr std::uint64_t un = 0x0101010101010101ull;
    const std::uint64_t sept = mot & (0x7f * un);  // no carry from one byte into the next below
    const std::uint64_t capitale = ((sept + (0x80 - 'A') * un) ^ (sept + (0x80 - 'Z' - 1) * un)) & ~mot & (0x80 * un);
    return mot | (capitale >> 2);
}

// A hash of `forme` with its ASCII capitals made small, eight bytes at a
// time: a function of the lower-case form alone when `forme` is ASCII or
// already in lower case.
std::uint64_t hacherMots(std::string_view forme) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ forme.size();
    for (std::size_t i = 0; i < forme.size(); i += 8) {
        std::uint64_t mot = 0;
        std::memcpy(&mot, forme.data() + i, std::min<std::size_t>(8, forme.size() - i));
        h = (h ^ minusculesAscii8(mot)) * 0xff51afd7ed558ccdull;
        h ^= h >> 32;
    }
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

std::uint64_t hacherMinuscules(std::string_view chemin) {
    return asciiSeul(chemin) ? hacherMots(chemin) : hacherMots(minuscules(chemin));
}

bool memesMinuscules(std::string_view a, std::string_view b) {
    if (asciiSeul(a) && asciiSeul(b)) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (enMinusculeAscii(a[i]) != enMinusculeAscii(b[i])) return false;
        return true;
    }
    return minuscules(a) == minuscules(b);
}

// For each entry, whether an earlier entry has the same lower-case path.
std::vector<bool> doublons(const std::vector<Fichier>& fichiers) {
    struct Cle {
        std::uint64_t hash;
        std::uint32_t indice;
    };
    std::vector<Cle> cles(fichiers.size());
    for (std::size_t i = 0; i < fichiers.size(); ++i)
        cles[i] = Cle{hacherMinuscules(fichiers[i].C), static_cast<std::uint32_t>(i)};
    std::sort(cles.begin(), cles.end(), [](const Cle& a, const Cle& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.indice < b.indice;
    });
    std::vector<bool> double_(fichiers.size(), false);
    std::vector<std::uint32_t> premiers;  // distinct paths seen in one run of equal hashes
    for (std::size_t debut = 0; debut < cles.size();) {
        std::size_t fin = debut + 1;
        while (fin < cles.size() && cles[fin].hash == cles[debut].hash) ++fin;
        if (fin - debut > 1) {
            premiers.clear();
            for (std::size_t k = debut; k < fin; ++k) {
                std::uint32_t i = cles[k].indice;
                bool vu = std::any_of(premiers.begin(), premiers.end(),
                                      [&](std::uint32_t p) { return memesMinuscules(fichiers[p].C, fichiers[i].C); });
                if (vu) double_[i] = true;
                else premiers.push_back(i);
            }
        }
        debut = fin;
    }
    return double_;
}

// ---------------------------------------------------------------------------
// Path elements that Windows would read as another name or as a device.

bool egalSansCasse(std::string_view texte, std::string_view minuscule) {
    if (texte.size() != minuscule.size()) return false;
    for (std::size_t i = 0; i < texte.size(); ++i)
        if (enMinusculeAscii(texte[i]) != minuscule[i]) return false;
    return true;
}

// Windows opens a device instead of a file under these names, whatever the
// extension and the spaces before it: "nul.txt", "COM1 .log", "lpt¹".
bool nomDePeripherique(std::string_view element) {
    std::string_view base = element.substr(0, element.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base.size() == 3)
        return egalSansCasse(base, "con") || egalSansCasse(base, "prn") || egalSansCasse(base, "aux") ||
               egalSansCasse(base, "nul");
    if (base.size() < 4 || !(egalSansCasse(base.substr(0, 3), "com") || egalSansCasse(base.substr(0, 3), "lpt")))
        return false;
    std::string_view numero = base.substr(3);
    if (numero.size() == 1) return numero[0] >= '1' && numero[0] <= '9';
    // The superscript digits one, two and three, in UTF-8.
    return numero == "\u00b9" || numero == "\u00b2" || numero == "\u00b3";
}

// An element with one spelling on every file system: not empty, not ending
// in a dot or a space (Windows drops those, so "a." and "a" would be one file
// under two names; this also refuses "." and ".."), not a device name.
bool elementSur(std::string_view element) {
    if (element.empty() || element.back() == '.' || element.back() == ' ') return false;
    return !nomDePeripherique(element);
}

}  // namespace

std::string Objet::CheminObjet() const {
    std::string s = "fichiers/";
    s.append(H, 0, 2);
    s += '/';
    s += H;
    if (Z > 0) s += ".gz";
    return s;
}

std::string cheminManifesteDesigne(std::string_view h) {
    std::string s = "manifestes/";
    s += h;
    s += ".json";
    return s;
}

Resultat<Manifeste> decoderManifeste(std::string_view json) {
    Manifeste m;
    const Apercu apercu = apercevoir(json);
    Decodeur decodeur(m, apercu.entrees);
    FluxDocument flux(json);
    // Iterative: a deeply nested document cannot exhaust the stack. Numbers
    // come as text, checked by the decoder. Strings must be valid UTF-8.
    constexpr unsigned options = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::ParseResult r = apercu.echappements
                                   ? lire<options>(flux, decodeur, apercu.ascii)
                                   : lire<options | rapidjson::kParseInsituFlag>(flux, decodeur, apercu.ascii);
    if (!r) {
        if (decodeur.erreur) return echec(*decodeur.erreur);
        return echec(erreurf("JSON invalide à l'octet %d : %s", r.Offset(), texteErreurJson(r.Code())));
    }
    // The reader takes a NUL byte for the end of its input; whatever follows
    // one is still part of the document.
    if (flux.Tell() != json.size())
        return echec(erreurf("JSON invalide à l'octet %d : %s", flux.Tell(),
                             texteErreurJson(rapidjson::kParseErrorDocumentRootNotSingular)));
    return m;
}

Statut CheminSur(std::string_view chemin) {
    // A path whose elements are all acceptable (none empty, "." or "..") is
    // its own lexical normalisation and cannot climb out of the folder, so
    // the element rule also covers those two checks. One pass, no
    // allocation: it runs for every entry of the manifest.
    bool refuse = chemin.empty() || chemin.front() == '/';
    std::size_t debut = 0;  // start of the current element
    for (std::size_t i = 0; !refuse && i <= chemin.size(); ++i) {
        char c = i < chemin.size() ? chemin[i] : '/';
        if (c == '\\' || c == ':' || c == '\0') {
            refuse = true;
        } else if (c == '/') {
            refuse = !elementSur(chemin.substr(debut, i - debut));
            debut = i + 1;
        }
    }
    if (refuse) return echec(erreurf("chemin refusé : %q", chemin));
    return {};
}

bool hashValide(std::string_view texte) {
    if (texte.size() != 64) return false;
    // Without a branch per digit: hexadecimal digits are random, so a
    // branch per digit is mispredicted half the time.
    bool ok = true;
    for (char c : texte) {
        unsigned char u = static_cast<unsigned char>(c);
        ok &= (static_cast<unsigned char>(u - '0') < 10) | (static_cast<unsigned char>(u - 'a') < 6);
    }
    return ok;
}

bool fichierDuLauncher(std::string_view cle) {
    constexpr std::string_view noms[] = {"kavri-launcher.ini",     "langue.txt",
                                         "kavri-launcher.log",     "kavri-launcher.log.1",
                                         "kavri-etat.json",        "kavri-etat.json.tmp",
                                         "kavri-racine.json",      "kavri-racine.json.tmp",
                                         "kavri-racine.json.sig",  "kavri-racine.json.sig.tmp",
                                         "kavri-temp"};
    return std::ranges::find(noms, cle) != std::end(noms) || cle.starts_with("kavri-temp/");
}

namespace {

// A size the sums of the engine can carry: within [0, `reste`], which
// then loses it.
bool tailleAdmise(std::int64_t taille, std::int64_t& reste) {
    if (taille < 0 || taille > reste) return false;
    reste -= taille;
    return true;
}

}  // namespace

Statut Manifeste::Valider() const {
    if (Format != 1) return echec(erreurf("format de manifeste %d non pris en charge : mettez le launcher à jour", Format));
    if (Version <= 0) return echec(Erreur("version du manifeste invalide"));
    if (!Expire.empty() && !lireDateIso(Expire)) return echec(Erreur("date d'expiration du manifeste invalide"));
    if (auto s = CheminSur(Lancer.Exe); !s) return echec(erreurf("exe : %w", s.error()));
    if (!Lancer.Dossier.empty())
        if (auto s = CheminSur(Lancer.Dossier); !s) return echec(erreurf("dossier : %w", s.error()));
    if (Launcher && !hashValide(Launcher->H)) return echec(Erreur("hash du launcher invalide"));
    // Negative launcher sizes are taken as they are; only a huge one is refused.
    if (Launcher && (Launcher->T > octetsMaxManifeste || Launcher->Z > octetsMaxManifeste))
        return echec(Erreur("taille du launcher invalide"));
    if (Paquet && (!CheminSur(Paquet->Chemin) || !Paquet->Chemin.starts_with("paquet/") || !hashValide(Paquet->H) ||
                   Paquet->T <= 0 || Paquet->T > octetsMaxManifeste))
        return echec(Erreur("paquet invalide dans le manifeste"));
    if (const auto& d = Deploiement;
        d && (d->Version <= 0 || !hashValide(d->H) || d->T <= 0 || d->T > tailleMaxManifeste || d->Part < 0 ||
              d->Part > partTotale))
        return echec(Erreur("déploiement invalide dans le manifeste"));
    std::vector<bool> double_ = doublons(Fichiers);
    std::int64_t reste = octetsMaxManifeste;  // for the sizes and compressed sizes of all the files
    for (std::size_t i = 0; i < Fichiers.size(); ++i) {
        const Fichier& f = Fichiers[i];
        if (auto s = CheminSur(f.C); !s) return s;
        if (!hashValide(f.H) || !tailleAdmise(f.T, reste) || !tailleAdmise(f.Z, reste))
            return echec(erreurf("entrée invalide : %s", f.C));
        if (double_[i]) return echec(erreurf("fichier en double : %s", f.C));
    }
    // An index holds its header and upper level, and is no larger than the
    // finest chunking of its file makes one.
    if (!Index.empty()) {
        for (const Fichier& f : Fichiers) {
            const auto it = Index.find(f.H);
            if (it == Index.end()) continue;
            const IndexFichier& x = it->second;
            if (!hashValide(x.H) || !hashValide(x.HH) || x.TH <= 0 || x.TH > x.T || x.T > tailleMaxIndex(f.T))
                return echec(erreurf("index invalide : %s", f.C));
        }
    }
    return {};
}

}  // namespace kavri::maj
