#include "publier/chaine_racines.hpp"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "publier/horloge.hpp"

namespace kavri::publier {

namespace {

bool cleEgale(std::string_view cle, std::string_view nom) {
    return cle.size() == nom.size() && minuscules(cle) == nom;
}

Resultat<std::string> texte(const rapidjson::Value& v, std::string_view nom) {
    if (!v.IsString()) return echec(fmt("valeur de type inattendu pour %q", nom));
    return std::string(v.GetString(), v.GetStringLength());
}

Resultat<std::int64_t> entier(const rapidjson::Value& v, std::string_view nom) {
    if (!v.IsInt64()) return echec(fmt("valeur de type inattendu pour %q : entier attendu", nom));
    return v.GetInt64();
}

Resultat<std::vector<std::string>> cles(const rapidjson::Value& v, std::string_view nom) {
    if (!v.IsArray()) return echec(fmt("valeur de type inattendu pour %q : liste attendue", nom));
    std::vector<std::string> r;
    for (const auto& e : v.GetArray()) {
        auto octets = e.IsString() ? decoderHex(std::string_view(e.GetString(), e.GetStringLength())) : std::nullopt;
        if (!octets || octets->size() != 32) return echec(fmt("%q : clé publique de 64 chiffres hexadécimaux attendue", nom));
        r.push_back(std::move(*octets));
    }
    return r;
}

// The distinct keys of `autorisees` whose signature of `document` is among `signatures` and verifies.
std::int64_t signataires(std::string_view document, const std::vector<SignatureRacine>& signatures,
                         const std::vector<std::string>& autorisees) {
    std::set<std::string> ok;
    for (const auto& s : signatures) {
        if (ok.contains(s.cle) || std::ranges::find(autorisees, s.cle) == autorisees.end()) continue;
        if (maj::verifierEd25519(s.cle, document, s.signature)) ok.insert(s.cle);
    }
    return static_cast<std::int64_t>(ok.size());
}

}  // namespace

Resultat<Racine> lireRacine(std::string_view document) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(document.data(), document.size());
    if (d.HasParseError())
        return echec(fmt("racine illisible : %s (octet %d)", rapidjson::GetParseError_En(d.GetParseError()),
                         d.GetErrorOffset()));
    if (!d.IsObject()) return echec(std::string("racine illisible : objet JSON attendu"));
    Racine r;
    std::string type;
    // In document order, so that a repeated key replaces what an earlier one gave.
    for (const auto& m : d.GetObject()) {
        const std::string_view cle(m.name.GetString(), m.name.GetStringLength());
        const auto& v = m.value;
        if (v.IsNull()) continue;
        Statut s;
        auto prendre = [&](auto resultat, auto& champ) {
            if (!resultat) s = echec(resultat.error());
            else champ = std::move(*resultat);
        };
        if (cleEgale(cle, "type")) prendre(texte(v, "type"), type);
        else if (cleEgale(cle, "version")) prendre(entier(v, "version"), r.version);
        else if (cleEgale(cle, "expire")) prendre(texte(v, "expire"), r.expire);
        else if (cleEgale(cle, "jeu")) prendre(texte(v, "jeu"), r.jeu);
        else if (cleEgale(cle, "cles_racine")) prendre(cles(v, "cles_racine"), r.clesRacine);
        else if (cleEgale(cle, "seuil")) prendre(entier(v, "seuil"), r.seuil);
        else if (cleEgale(cle, "cles_manifeste")) prendre(cles(v, "cles_manifeste"), r.clesManifeste);
        else if (cleEgale(cle, "plancher")) {
            std::int64_t p = 0;
            prendre(entier(v, "plancher"), p);
            r.plancher = p;
        }
        if (!s) return echec(erreurf("racine illisible : %w", s.error()));
    }
    if (type != "racine") return echec(fmt("document de type %q : \"racine\" attendu", type));
    if (auto s = validerRacine(r); !s) return echec(erreurf("racine %d invalide : %w", r.version, s.error()));
    return r;
}

Resultat<std::vector<SignatureRacine>> lireSignaturesRacine(std::string_view texte) {
    std::vector<SignatureRacine> r;
    int numero = 0;
    while (!texte.empty()) {
        ++numero;
        const std::size_t fin = texte.find('\n');
        const std::string_view ligne = rogner(texte.substr(0, fin));
        texte = fin == std::string_view::npos ? std::string_view() : texte.substr(fin + 1);
        if (ligne.empty()) continue;
        const std::size_t espace = ligne.find(' ');
        auto cle = decoderHex(ligne.substr(0, espace));
        auto sig = espace == std::string_view::npos ? std::nullopt : decoderHex(rogner(ligne.substr(espace + 1)));
        if (!cle || cle->size() != 32 || !sig || sig->size() != 64)
            return echec(fmt("signatures, ligne %d : « clé (64 chiffres hexadécimaux) signature (128) » attendu", numero));
        r.push_back({std::move(*cle), std::move(*sig)});
    }
    return r;
}

Racine racineIntegree(std::string cle, std::string jeu) {
    Racine r;
    r.version = 1;
    r.jeu = std::move(jeu);
    r.clesRacine = {cle};
    r.seuil = 1;
    r.clesManifeste = {std::move(cle)};
    return r;
}

Resultat<RacineAcceptee> accepterRacineSuivante(const Racine& precedente, std::string_view document,
                                                std::string_view signatures) {
    if (static_cast<std::int64_t>(document.size()) > tailleMaxRacine)
        return echec(fmt("document de %d octets : les launchers n'en lisent pas plus de %d", document.size(),
                         tailleMaxRacine));
    auto r = lireRacine(document);
    if (!r) return echec(r.error());
    if (r->version != precedente.version + 1)
        return echec(fmt("version %d : %d attendue après la racine %d", r->version, precedente.version + 1,
                         precedente.version));
    if (r->jeu != precedente.jeu)
        return echec(fmt("jeu %q : la racine %d est celle de %q", r->jeu, precedente.version, precedente.jeu));
    if (r->expire.empty()) return echec(std::string("sans expiration : seule la racine intégrée n'en a pas"));
    auto sigs = lireSignaturesRacine(signatures);
    if (!sigs) return echec(sigs.error());
    RacineAcceptee a{*r, signataires(document, *sigs, precedente.clesRacine), signataires(document, *sigs, r->clesRacine)};
    if (a.parPrecedente < precedente.seuil)
        return echec(fmt("signée par %d clé(s) de la racine %d, il en faut %d", a.parPrecedente, precedente.version,
                         precedente.seuil));
    if (a.parElleMeme < r->seuil)
        return echec(fmt("signée par %d de ses propres clés, il en faut %d", a.parElleMeme, r->seuil));
    return a;
}

Resultat<Chaine> parcourirRacines(Stockage& arbre, const Racine& initiale) {
    Chaine c;
    c.derniere = initiale;
    std::int64_t atteinte = initiale.version;
    for (std::int64_t n = initiale.version + 1;; ++n) {
        auto document = arbre.lire(nomRacine(n));
        if (!document) return echec(document.error());
        if (!*document) break;
        atteinte = n;
        Maillon m{n, std::nullopt, std::nullopt};
        auto signatures = arbre.lire(nomSignaturesRacine(n));
        if (!signatures) return echec(signatures.error());
        if (!*signatures) {
            m.refus = Erreur(fmt("%s absent", nomSignaturesRacine(n)));
        } else if (auto a = accepterRacineSuivante(c.derniere, **document, **signatures); !a) {
            m.refus = a.error();
        } else {
            c.derniere = a->racine;
            m.acceptee = std::move(*a);
        }
        const bool refusee = m.refus.has_value();
        c.maillons.push_back(std::move(m));
        if (refusee) break;
    }
    auto liste = arbre.lister(dossierRacines);
    if (!liste) return echec(liste.error());
    for (const auto& o : *liste) {
        std::string_view nom = o.nom;
        const std::string debut = std::string(dossierRacines) + "/";
        if (!nom.starts_with(debut) || !nom.ends_with(".json")) continue;
        nom = nom.substr(debut.size(), nom.size() - debut.size() - 5);
        std::int64_t v = 0;
        auto [fin, ec] = std::from_chars(nom.data(), nom.data() + nom.size(), v);
        if (ec != std::errc() || fin != nom.data() + nom.size() || v > atteinte) c.horsChaine.push_back(o.nom);
    }
    std::ranges::sort(c.horsChaine);
    return c;
}

bool expiree(const std::string& expire, std::int64_t maintenant) {
    if (expire.empty()) return false;
    auto t = lireDateIso(expire);
    return !t || *t <= maintenant;
}

}  // namespace kavri::publier
