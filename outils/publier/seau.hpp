#pragma once
// A bucket of an S3-compatible store, addressed path-style
// (POINT/SEAU/PREFIXE + name), every request signed with Signature V4.
// Names are relative to the prefix, "/"-separated, as in the output tree.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "commun/stock_pretable.hpp"
#include "publier/signature_s3.hpp"
#include "publier/stockage.hpp"
#include "publier/transport_s3.hpp"

namespace kavri::publier {

// How a request is tried again after a passing failure (a cut exchange, or
// 408, 429, 500, 502, 503, 504): the span of the wait starts at
// `premiereAttente` and doubles each time, the wait is drawn at random
// between half and all of it (so that workers part), never above
// `attenteMax`, which also bounds a Retry-After.
struct Reprises {
    int essais = 5;
    std::chrono::milliseconds premiereAttente{500};
    std::chrono::milliseconds attenteMax{20000};
};

// The wait before try `essai` + 1 (`essai` from 1), given the failed
// answer's headers (names in lower case) when there was one.
std::chrono::milliseconds attenteAvantReprise(const Reprises& reprises, int essai, const Entetes* entetes);

struct ReglagesSeau {
    std::string point;    // the store's address: "http://127.0.0.1:7480"
    std::string seau;     // the bucket
    std::string prefixe;  // where the tree lies in it: "" or "jeu/" (a final "/" is added when missing)
    std::string region = "us-east-1";
    Identifiants identifiants;
    std::string autorite;  // a CA file (PEM) trusted for an https point; empty: the system's
    Reprises reprises;
};

// An object of the bucket's listing, its name relative to the prefix.
using ObjetSeau = ObjetStocke;

// Safe for several threads at once: each request borrows a connection of its own.
// Its lock is the conditional one of VerrouSeau, released on every way out.
class Seau : public Stockage {
public:
    explicit Seau(ReglagesSeau reglages);

    // Every object under the prefix, or under its folder `dossier`.
    Resultat<std::vector<ObjetSeau>> lister(std::string_view dossier = {}) override;
    // Stores the file `fichier` (or the text `contenu`) as `nom`.
    Statut deposerFichier(std::string_view nom, const std::string& fichier, const Depot& depot) override;
    Statut deposerTexte(std::string_view nom, std::string_view contenu, const Depot& depot) override;
    // Stores `contenu` as `nom` only if no object has that name (a
    // conditional PUT, "If-None-Match: *"); false when one is there.
    Resultat<bool> deposerSiAbsent(std::string_view nom, std::string_view contenu, const Depot& depot);
    Resultat<std::optional<std::string>> lire(std::string_view nom) override;
    Statut supprimer(std::string_view nom) override;
    Resultat<std::unique_ptr<VerrouStockage>> verrouiller(std::string_view travail, std::int64_t version) override;
    // Where the bucket's objects are named in messages.
    std::string designation(std::string_view nom) const override;

private:
    Resultat<ReponseS3> envoyer(std::string methode, std::string_view nom,
                                std::vector<std::pair<std::string, std::string>> parametres, Entetes entetes,
                                std::string corps, std::string fichier, std::string hashCorps);
    Resultat<ReponseS3> essayer(const RequeteASigner& r, RequeteS3& requete);

    ReglagesSeau reglages_;
    std::string hote_;  // host[:port] of `point`
    StockPretable<std::unique_ptr<ConnexionS3>> connexions_;  // each lent to one request at a time
};

// Parses one page of a ListObjectsV2 answer: its objects, and the token of
// the next page when the listing is truncated.
struct PageListe {
    std::vector<ObjetSeau> objets;  // names as stored (prefix included)
    std::optional<std::string> suite;
};
Resultat<PageListe> lirePageListe(std::string_view xml);

// The MD5 of a file's content in lower-case hex: the ETag that a single PUT
// of it gets on S3 and Ceph.
Resultat<std::string> md5Fichier(const std::string& chemin);

}  // namespace kavri::publier
