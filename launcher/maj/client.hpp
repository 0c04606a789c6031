#pragma once
// The update client: one record that the controller fills in for each update
// run, the request primitives every step of the engine uses, and the first
// step of a run, fetching and checking the signed manifest.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/etat.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/http.hpp"

namespace kavri::maj {

// A progress report. `Etape` is a French source text, translated only where
// it is shown; every step beginning with "Téléchargement" counts bytes.
struct Progression {
    std::string Etape;
    std::int64_t Fait = 0;
    std::int64_t Total = 0;  // 0 when unknown
    std::string Fichier;     // manifest path or archive entry, or empty
};

// The manifest's signature is missing, malformed or wrong, or the launcher
// has no valid key. Recognised by identity, also when wrapped.
const Erreur& ErrSignatureInvalide();

class Client {
public:
    std::string URL;     // base URL of the update server, ending with "/"
    std::string Racine;  // the game folder
    std::string Cle;     // the Ed25519 public key (32 bytes), or empty
    std::shared_ptr<plateforme::ClientHttp> HTTP;  // used for every request when set
    std::int64_t Paralle = 0;                      // download workers; below 1 means 4
    std::function<void(const Progression&)> Signal;  // may be called from several threads at once
    std::string NomLauncher;  // file name of the running launcher, never handled as a game file
    // Pause before the one new attempt after a refused signature.
    std::chrono::milliseconds PauseReessai{std::chrono::seconds(3)};

    // Sends `p` to `Signal` when it is set.
    void signal(const Progression& p) const;
    // `HTTP` when set, else the process's default client.
    std::shared_ptr<plateforme::ClientHttp> http() const;

    // GET of URL + `nom`, from byte `offset` on when it is above 0. Statuses
    // 200 and 206 give the open response; the caller tells them apart.
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx, std::string_view nom,
                                                          std::int64_t offset) const;
    // The whole resource, refused once it exceeds `maximum` bytes; never
    // reads more than one byte beyond it.
    Resultat<std::string> lireTout(const Contexte& ctx, std::string_view nom, std::int64_t maximum) const;

    // Fetches, verifies, decodes and validates the manifest. A refused
    // signature is tried once more after `PauseReessai`, once per client.
    Resultat<maj::Manifeste> Manifeste(const Contexte& ctx);

private:
    bool dejaReessaye = false;
};

// Checks the detached signature (Base64, white space around it ignored) of
// exactly `donnees` with `cle`, then decodes and validates the manifest.
Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, std::string_view cle);

// Refuses a manifest older than the installed version.
Statut ControlerVersion(const Manifeste& m, const Etat& etat);

}  // namespace kavri::maj
