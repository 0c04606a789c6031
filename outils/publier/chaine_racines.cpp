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

}  // namespace

Resultat<Racine> decoderRacine(std::string_view document) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseValidateEncodingFlag>(document.data(), document.size());
    if (d.HasParseError())
        return echec(fmt("racine illisible : %s (octet %d)", rapidjson::GetParseError_En(d.GetParseError()),
                         d.GetErrorOffset()));
    if (!d.IsObject()) return echec(std::string("racine illisible : objet JSON attendu"));
    Racine r;
    std::string type, expire;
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
        else if (cleEgale(cle, "version")) prendre(entier(v, "version"), r.Version);
        else if (cleEgale(cle, "expire")) prendre(texte(v, "expire"), expire);
        else if (cleEgale(cle, "jeu")) prendre(texte(v, "jeu"), r.Jeu);
        else if (cleEgale(cle, "cles_racine")) prendre(cles(v, "cles_racine"), r.ClesRacine);
        else if (cleEgale(cle, "seuil")) prendre(entier(v, "seuil"), r.Seuil);
        else if (cleEgale(cle, "cles_manifeste")) prendre(cles(v, "cles_manifeste"), r.ClesManifeste);
        else if (cleEgale(cle, "plancher")) {
            std::int64_t p = 0;
            prendre(entier(v, "plancher"), p);
            r.Plancher = p;
        }
        if (!s) return echec(erreurf("racine illisible : %w", s.error()));
    }
    if (type != "racine") return echec(fmt("document de type %q : \"racine\" attendu", type));
    r.Expire = lireDateIso(expire);
    if (!r.Expire) return echec(fmt("racine %d : expiration %q illisible (2028-01-04T00:00:00Z attendu)", r.Version, expire));
    if (auto s = validerRacine(r); !s) return echec(erreurf("racine %d invalide : %w", r.Version, s.error()));
    return r;
}

std::int64_t signataires(std::string_view document, std::string_view signatures,
                         const std::vector<std::string>& cles) {
    std::set<std::string> ok;
    while (!signatures.empty()) {
        const std::size_t fin = signatures.find('\n');
        const std::string_view ligne = rogner(signatures.substr(0, fin));
        signatures = fin == std::string_view::npos ? std::string_view() : signatures.substr(fin + 1);
        const std::size_t espace = ligne.find(' ');
        if (espace == std::string_view::npos) continue;
        auto cle = decoderHex(ligne.substr(0, espace));
        auto sig = decoderHex(rogner(ligne.substr(espace + 1)));
        if (!cle || !sig || ok.contains(*cle) || std::ranges::find(cles, *cle) == cles.end()) continue;
        if (maj::verifierEd25519(*cle, document, *sig)) ok.insert(*cle);
    }
    return static_cast<std::int64_t>(ok.size());
}

Racine racineIntegree(std::string_view cle, std::string_view jeu) {
    Racine r;
    r.Version = 1;
    r.Jeu = std::string(jeu);
    r.ClesRacine = {std::string(cle)};
    r.Seuil = 1;
    r.ClesManifeste = {std::string(cle)};
    return r;
}

Resultat<Racine> verifierSuivante(const Racine& courante, std::string_view document, std::string_view signatures) {
    auto r = decoderRacine(document);
    if (!r) return echec(r.error());
    if (r->Version != courante.Version + 1)
        return echec(fmt("version %d : %d attendue après la racine %d", r->Version, courante.Version + 1,
                         courante.Version));
    if (r->Jeu != courante.Jeu)
        return echec(fmt("jeu %q : la racine %d est celle de %q", r->Jeu, courante.Version, courante.Jeu));
    if (signataires(document, signatures, courante.ClesRacine) < courante.Seuil)
        return echec(fmt("moins de %d signature(s) des clés de la racine %d", courante.Seuil, courante.Version));
    if (signataires(document, signatures, r->ClesRacine) < r->Seuil)
        return echec(fmt("moins de %d signature(s) de ses propres clés", r->Seuil));
    return r;
}

bool expiree(const Racine& racine, std::int64_t maintenant) { return racine.Expire && *racine.Expire <= maintenant; }

Resultat<Chaine> parcourirRacines(Stockage& arbre, const Racine& initiale) {
    Chaine c;
    c.derniere = initiale;
    std::int64_t atteinte = initiale.Version;
    for (std::int64_t n = initiale.Version + 1;; ++n) {
        auto document = arbre.lire(nomRacine(n));
        if (!document) return echec(document.error());
        if (!*document) break;
        atteinte = n;
        Maillon m;
        m.version = n;
        auto signatures = arbre.lire(nomSignaturesRacine(n));
        if (!signatures) return echec(signatures.error());
        const std::string texteSignatures = signatures->value_or("");
        if (auto r = decoderRacine(**document)) {
            m.parPrecedente = signataires(**document, texteSignatures, c.derniere.ClesRacine);
            m.parElleMeme = signataires(**document, texteSignatures, r->ClesRacine);
        }
        if (static_cast<std::int64_t>((*document)->size()) > tailleMaxRacine) {
            m.refus = Erreur(fmt("document de %d octets : les launchers n'en lisent pas plus de %d", (*document)->size(),
                                 tailleMaxRacine));
        } else if (!*signatures) {
            m.refus = Erreur(fmt("%s absent", nomSignaturesRacine(n)));
        } else if (auto r = verifierSuivante(c.derniere, **document, texteSignatures); !r) {
            m.refus = r.error();
        } else {
            c.derniere = *r;
            m.acceptee = std::move(*r);
        }
        const bool refusee = m.refus.has_value();
        c.maillons.push_back(std::move(m));
        if (refusee) break;
    }
    auto liste = arbre.lister(dossierRacines);
    if (!liste) return echec(liste.error());
    const std::string debut = std::string(dossierRacines) + "/";
    for (const auto& o : *liste) {
        std::string_view nom = o.nom;
        if (!nom.starts_with(debut) || !nom.ends_with(".json")) continue;
        nom = nom.substr(debut.size(), nom.size() - debut.size() - 5);
        std::int64_t v = 0;
        auto [fin, ec] = std::from_chars(nom.data(), nom.data() + nom.size(), v);
        if (ec != std::errc() || fin != nom.data() + nom.size() || v > atteinte) c.horsChaine.push_back(o.nom);
    }
    std::ranges::sort(c.horsChaine);
    return c;
}

}  // namespace kavri::publier
