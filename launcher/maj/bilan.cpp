/*
 * Turns the facts of an update run into a percent-encoded query string and splits such a string
 * back into pairs. An error is first reduced to one broad category by testing it against known
 * kinds in a fixed order; the category, like the other enumerated values, then becomes a fixed
 * word. Nothing here keeps state between calls or sends the query.
 */
#include "maj/bilan.hpp"

#include "commun/adresse.hpp"
#include "commun/contexte.hpp"
#include "maj/client.hpp"
#include "maj/morceaux/plages.hpp"
#include "maj/paquet.hpp"
#include "maj/racine.hpp"
#include "maj/reception_mesuree.hpp"
#include "maj/zip.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/http.hpp"

namespace kavri::maj {

std::string_view nomEvenement(EvenementBilan e) {
    switch (e) {
        case EvenementBilan::installation: return "installation";
        case EvenementBilan::miseAJour: return "maj";
        case EvenementBilan::verification: return "verification";
        case EvenementBilan::launcher: return "launcher";
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler can
    // warn when a new enumerator is left out.
    return "verification";
}

std::string_view nomResultat(ResultatBilan r) {
    switch (r) {
        case ResultatBilan::reussi: return "ok";
        case ResultatBilan::echec: return "echec";
        case ResultatBilan::annule: return "annule";
    }
    return "echec";
}

std::string_view nomCategorie(CategorieErreur c) {
    switch (c) {
        case CategorieErreur::reseau: return "reseau";
        case CategorieErreur::serveur: return "serveur";
        case CategorieErreur::signature: return "signature";
        case CategorieErreur::perime: return "perime";
        case CategorieErreur::autreJeu: return "autre-jeu";
        case CategorieErreur::autreCanal: return "autre-canal";
        case CategorieErreur::espace: return "espace";
        case CategorieErreur::ecriture: return "ecriture";
        case CategorieErreur::annule: return "annule";
        case CategorieErreur::autre: return "autre";
    }
    return "autre";
}

CategorieErreur categorieErreur(const Erreur& e, bool annule) {
    // The most telling kind first: a refused signature may come wrapped in
    // the failure of a request, a full disk in that of a download.
    if (annule || e.est(ErrAnnule())) return CategorieErreur::annule;
    if (e.est(ErrSignatureInvalide()) || e.est(ErrRacineRefusee())) return CategorieErreur::signature;
    if (e.est(ErrInformationsPerimees()) || e.est(ErrManifestePerime())) return CategorieErreur::perime;
    if (e.est(ErrAutreJeu())) return CategorieErreur::autreJeu;
    if (e.est(ErrAutreCanal())) return CategorieErreur::autreCanal;
    // Tested ahead of the system code below, so that a full disk whose error carries such a code
    // is not counted as `ecriture`.
    if (e.est(ErrEspaceInsuffisant()) || plateforme::estDisquePlein(e)) return CategorieErreur::espace;
    if (e.est(plateforme::ErrReseau()) || e.est(ErrTropLent()) || e.est(ErrCoupure())) return CategorieErreur::reseau;
    if (e.est(ErrStatutHttp()) || e.est(ErrReponseTropGrosse()) || e.est(ErrManifesteRefuse()) || e.est(ErrContenuRefuse()) ||
        e.est(ErrContenuDifferent()) || e.est(ErrEntreeEndommagee()) || e.est(ErrPlagesIgnorees()))
        return CategorieErreur::serveur;
    // What is left with a code of the system is the file layer's.
    if (e.codeSysteme()) return CategorieErreur::ecriture;
    return CategorieErreur::autre;
}

namespace {

void ajouterEncode(std::string& sortie, std::string_view valeur) {
    constexpr char chiffres[] = "0123456789ABCDEF";
    // Read as unsigned: a negative char would index before the start of `chiffres`. Each byte of a
    // UTF-8 character is encoded on its own, so "é" (C3 A9) becomes "%C3%A9".
    for (unsigned char c : valeur) {
        const bool garde = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (garde) {
            sortie += static_cast<char>(c);
        } else {
            sortie += '%';
            sortie += chiffres[c >> 4];
            sortie += chiffres[c & 0xF];
        }
    }
}

}  // namespace

std::string requeteBilan(const Bilan& b) {
    std::string q;
    auto champ = [&q](std::string_view nom, std::string_view valeur) {
        // Leaves before the separator is added, so a skipped field cannot produce a stray "&".
        // Names are appended unencoded and must therefore be plain literals.
        if (valeur.empty()) return;
        if (!q.empty()) q += '&';
        q += nom;
        q += '=';
        ajouterEncode(q, valeur);
    };
    // Only a missing number is left out; zero is sent. A default `Bilan` gives
    // "ev=verification&res=ok&de=0&prevus=0&recus=0&epargnes=0&ms=0".
    auto nombre = [&champ](std::string_view nom, std::optional<std::int64_t> n) {
        if (n) champ(nom, std::to_string(*n));
    };
    champ("ev", nomEvenement(b.Evenement));
    champ("res", nomResultat(b.Resultat));
    if (b.Categorie) champ("cat", nomCategorie(*b.Categorie));
    nombre("de", b.VersionAvant);
    nombre("vers", b.VersionApres);
    champ("canal", b.Canal);
    nombre("part", b.Part);
    nombre("prevus", b.OctetsPrevus);
    nombre("recus", b.OctetsRecus);
    nombre("epargnes", b.OctetsEpargnes);
    nombre("ms", b.DureeMs);
    champ("miroir", b.Miroir);
    champ("lanceur", b.VersionLauncher);
    return q;
}

std::vector<std::pair<std::string, std::string>> lireRequete(std::string_view requete) {
    std::vector<std::pair<std::string, std::string>> paires;
    auto decoder = [](std::string_view s) {
        std::string t(s);
        // Done before the percent decoding, so that a "+" sent as "%2B" stays a plus sign.
        for (char& c : t)
            if (c == '+') c = ' ';
        return sansPourcents(t);
    };
    while (!requete.empty()) {
        const std::size_t fin = requete.find('&');
        // The text is cut at "&" and "=" before anything is decoded, so an encoded separator stays
        // inside its value. Without a further "&", `fin` is npos and `substr` takes the whole
        // rest.
        const std::string_view paire = requete.substr(0, fin);
        requete = fin == std::string_view::npos ? std::string_view{} : requete.substr(fin + 1);
        if (paire.empty()) continue;
        // The first "=" separates: "a=b=c" gives "a" and "b=c". Repeated names are kept as
        // separate pairs, in query order.
        const std::size_t egal = paire.find('=');
        if (egal == std::string_view::npos) paires.emplace_back(decoder(paire), std::string());
        else paires.emplace_back(decoder(paire.substr(0, egal)), decoder(paire.substr(egal + 1)));
    }
    return paires;
}

}  // namespace kavri::maj
