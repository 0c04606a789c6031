#pragma once
// The update client: one record that the controller fills in for each update
// run, the request primitives every step of the engine uses, and the first
// step of a run, fetching and checking the signed manifest.
#include <atomic>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/contexte.hpp"
#include "commun/erreur.hpp"
#include "maj/deploiement.hpp"
#include "maj/etat.hpp"
#include "maj/limite_debit.hpp"
#include "maj/manifeste.hpp"
#include "maj/plan.hpp"
#include "maj/racine.hpp"
#include "maj/reception_mesuree.hpp"
#include "maj/selecteur_serveurs.hpp"
#include "plateforme/http.hpp"

namespace kavri::plateforme {
class FichierTemporaire;
}

namespace kavri::maj {

class ArchiveZip;
struct EntreeZip;

// The steps of an update run that report progress.
enum class TypeEtape {
    recherche,                // fetching the manifest
    miseAJourLauncher,        // replacing the launcher's executable
    verification,             // checking the game files
    telechargementPaquet,     // downloading the full-game package (bytes)
    installationPaquet,       // unpacking the package
    telechargementMiseAJour,  // downloading the changed files (bytes)
};

// Whether a step's progress counts bytes.
constexpr bool compteOctets(TypeEtape type) {
    return type == TypeEtape::telechargementPaquet || type == TypeEtape::telechargementMiseAJour;
}

// A progress report. `Etape` is the step's French name, translated only
// where it is shown.
struct Progression {
    TypeEtape Type;
    std::string Etape;
    std::int64_t Fait = 0;
    std::int64_t Total = 0;  // 0 when unknown
    std::string Fichier;     // manifest path or archive entry, or empty
};

// The manifest's signature is missing, malformed or wrong, or the launcher
// has no valid key. Recognised by identity, also when wrapped.
const Erreur& ErrSignatureInvalide();
// The manifest was fetched and its signature holds, but it cannot be used
// (unreadable, unsafe or duplicate paths, bad values). Recognised by identity.
const Erreur& ErrManifesteRefuse();
// The manifest is older than the installed version: no server had a newer
// one (or the same). Recognised by identity.
const Erreur& ErrManifestePerime();
// The manifest, or the newest root of trust, has expired: the service's
// information is out of date (`Client::PerimeDepuis` tells since when).
// Recognised by identity.
const Erreur& ErrInformationsPerimees();
// The manifest is for another game than the launcher's. Recognised by identity.
const Erreur& ErrAutreJeu();
// The manifest is of another channel than the one the launcher follows.
// Recognised by identity.
const Erreur& ErrAutreCanal();

// A server answered a status other than 200 and 206. Recognised by identity.
const Erreur& ErrStatutHttp();

// A server answered a document larger than the launcher reads of its kind:
// it did answer, and what it gave is refused. Recognised by identity.
const Erreur& ErrReponseTropGrosse();
// `e`, the failure of a fetch from the update server, as the player is told it.
Erreur echecServeur(const Erreur& e);

// Progress of one transfer: a signed byte delta (negative takes back what a
// failed attempt had reported).
using Progres = std::function<void(std::int64_t)>;

// What `AppliquerPsDefaut` did: the defaults may have been copied and the
// state's save still have failed, so both are told.
struct ResultatPsDefaut {
    bool copie = false;
    std::optional<Erreur> erreur;
};

// What an installation needs on the game folder's volume, and what is free there.
struct EspaceDisque {
    std::int64_t Necessaire = 0;
    std::int64_t Libre = 0;
};

// The game folder's volume lacks the space an installation needs. Recognised
// by identity, also when wrapped.
const Erreur& ErrEspaceInsuffisant();

// A base URL as a setting or a manifest gives it: a text that begins with
// "http", with a "/" added when it lacks one; nothing for any other text.
std::optional<std::string> urlDeBase(std::string_view texte);
// The usable base URLs of `miroirs`, in order, without `url` and without
// repeats.
std::vector<std::string> miroirsUtilisables(const std::vector<std::string>& miroirs, std::string_view url);

// Methods that other parts of the launcher call begin with a capital letter;
// the engine's internal steps begin with a small one.
class Client {
public:
    std::string URL;     // base URL of the update server, ending with "/"
    std::string Racine;  // the game folder
    std::string Cle;     // the Ed25519 public key (32 bytes), or empty: root 1's only key
    std::string Jeu;     // the game the launcher is built for: root 1's
    // The channel followed: empty for the default one, else a name that has
    // passed `ControlerNomCanal`, whose manifest is fetched instead.
    std::string Canal;
    std::shared_ptr<plateforme::ClientHttp> HTTP;  // used for every request when set
    std::shared_ptr<LimiteDebit> Limite;           // the download rate limit shared by every request, or none
    std::int64_t Paralle = 0;                      // download workers; below 1 means 4
    std::function<void(const Progression&)> Signal;  // may be called from several threads at once
    std::string NomLauncher;  // file name of the running launcher, never handled as a game file
    // Base URLs that serve the same tree as `URL`, each ending with "/": the
    // manifest's mirrors once it is read. Every request asks the run's
    // `SelecteurServeurs` which server comes next.
    std::vector<std::string> Miroirs;
    // The installation state known before the manifest is read: its mirrors
    // are asked for the manifest when `URL` cannot give it (its preferred
    // server first), and a manifest older than its version gives way to the
    // next server's.
    std::function<const Etat&()> EtatConnu;
    // Time for a server to connect and send its headers while another
    // server remains to ask: short, so that a server that never answers
    // costs little; `DelaiReponse` for the last one.
    std::chrono::milliseconds DelaiReponseCourt{std::chrono::seconds(5)};
    std::chrono::milliseconds DelaiReponse{std::chrono::seconds(30)};
    // The slowest body worth waiting for, measured on the network's waits
    // alone: 512 bytes per second over 20 s is a link of 4 KiB/s shared by 8
    // workers, and the window outlasts TCP's slow start and a radio's short
    // drop-outs; a server below it is set aside for the run.
    DebitMinimum Debit{512, std::chrono::seconds(20)};
    // Pause before the one new attempt after a refused signature.
    std::chrono::milliseconds PauseReessai{std::chrono::seconds(3)};
    // Unit of the pauses between download attempts: (n - 1)^2 units before attempt n.
    std::chrono::milliseconds UnitePauseTentatives{std::chrono::seconds(1)};
    // The most bytes that one response of an object or of the package
    // carries: a larger one is fetched in closed ranges of this size, one
    // after the other. Wine's WinHTTP, under which many players run the
    // Windows launcher, reads a response's length as a signed 32-bit number
    // and ends a body of 2 GiB or more early.
    std::int64_t TailleTranche = 0x7FFFFFFF;
    // The time against which expiries are read, in seconds since 1970 UTC.
    std::function<std::int64_t()> Horloge = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Since when the service's information is out of date (seconds since
    // 1970 UTC), once `Manifeste` failed with `ErrInformationsPerimees`.
    std::optional<std::int64_t> PerimeDepuis;
    // What the last `Manifeste` decided under a rollout, when the served
    // manifest named one; the caller keeps a place drawn in the state.
    std::optional<ChoixDeploiement> DeploiementVu;

    // Sends `progression` to `Signal` when it is set.
    void signal(const Progression& progression) const;
    // `HTTP` when set, else the process's default client; its bodies read
    // within `Limite` when there is one.
    std::shared_ptr<plateforme::ClientHttp> http() const;

    // GET of `nom` from the server that the selector gives, from byte
    // `offset` on when it is above 0, and up to byte `dernier` included when
    // it is not negative (a closed range, also from byte 0). Statuses 200
    // and 206 give the open response; the caller tells them apart. Any
    // failure of the server moves on to the next one at once; when none
    // answers, the first server's error is returned. The body's reads
    // report to the selector too (a cut, a body below `Debit`).
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx, std::string_view nom,
                                                          std::int64_t offset, std::int64_t dernier = -1) const;
    // `get`, asking none of `suivi.ecartes`, which gains the servers
    // that fail; `suivi.serveur` tells the one that answered.
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> get(const Contexte& ctx, std::string_view nom,
                                                          std::int64_t offset, SuiviServeurs& suivi,
                                                          std::int64_t dernier = -1) const;
    // After the server that `suivi` notes failed the resource: it is asked
    // no more for it, and the selector learns `defaut` when given (what the
    // body's reads told it already is not repeated). True while `suivi`
    // leaves a server to ask.
    bool ecarter(SuiviServeurs& suivi, std::optional<Defaut> defaut = std::nullopt) const;
    // Whether any server of the run may still answer ranges.
    bool plagesServies() const;
    // The bytes received from the network by every request of the client
    // and its copies so far, also those of abandoned transfers.
    std::int64_t octetsRecus() const { return partage_->recus.load(); }
    // The bytes that the transfers of the client and its copies set out to
    // fetch so far: each object, the package and the launcher once, a file
    // made from chunks for the ranges it fetches (its whole object after a
    // fallback).
    std::int64_t octetsPrevus() const { return partage_->prevus.load(); }
    // Adds `octets` (negative: takes them back) to `octetsPrevus`.
    void prevoir(std::int64_t octets) const { partage_->prevus += octets; }
    // The bytes of objects that files made from chunks did not transfer, so
    // far: what `epargner` moved out of `octetsPrevus`.
    std::int64_t octetsEpargnes() const { return partage_->epargnes.load(); }
    // Takes `octets` (negative: gives them back) out of `octetsPrevus` into
    // `octetsEpargnes`.
    void epargner(std::int64_t octets) const {
        partage_->prevus -= octets;
        partage_->epargnes += octets;
    }
    // The server that the run prefers now, when one is.
    std::optional<std::string> serveurPrefere() const;
    // The whole resource, asked fresh of caches on the way (a text read
    // whole is the manifest or its signature), refused once it exceeds
    // `maximum` bytes; never reads more than one byte beyond it.
    Resultat<std::string> lireTout(const Contexte& ctx, std::string_view nom, std::int64_t maximum) const;

    // Walks the root chain, then fetches, verifies (against the newest
    // root's manifest keys), decodes and validates the manifest of the
    // channel `Canal`, and checks its game, its channel, its expiry and its
    // version. A refused signature is tried
    // once more after `PauseReessai`, once per client.
    // Under a rollout that the run's choice enters (`DeploiementVu`), the
    // manifest is the designated one.
    Resultat<maj::Manifeste> Manifeste(const Contexte& ctx);
    // The designated manifest that `servi` (authentic, with a "deploiement")
    // names, fetched through the server selector and checked
    // (deploiement.cpp, `controlerManifesteDesigne`).
    Resultat<maj::Manifeste> ManifesteDesigne(const Contexte& ctx, const maj::Manifeste& servi) const;

    // --- Root of trust (chaine_racines.cpp) ---

    // The newest root accepted by the run's walk: the integrated one before.
    const maj::Racine& racineDeConfiance() const { return racine_; }
    // The root kept in the game folder when it still holds, else the
    // integrated one: where the next walk starts.
    maj::Racine RacineConservee() const;
    // The floor due under the run's roots for an installation in `etat`:
    // the lowest version accepted whatever is installed, or none.
    std::optional<std::int64_t> plancher(const Etat& etat) const;
    // Fetches and checks each root after the newest one kept, keeping each
    // accepted one in the game folder; sets `racineDeConfiance()`. Fails, for no update
    // this run, when a server's failure leaves a root unknown.
    // `requeteInedite` (a query, or empty) follows every name.
    Statut suivreRacines(const Contexte& ctx, std::string_view requeteInedite = {});

    // --- Launcher self-update (autoupdate.cpp) and default settings (psdefaut.cpp) ---

    // Replaces the running executable `exe` with the manifest's launcher when
    // their contents differ; true when replaced (the caller then restarts it).
    // On an error nothing was replaced.
    Resultat<bool> MettreAJourLauncher(const Contexte& ctx, const maj::Manifeste& manifeste, const std::string& exe) const;
    // Copies "Data/Etc/ps-defaut.dat" over "Data/Etc/ps.dat" when that is
    // missing or the defaults are due under manifest version `version`.
    ResultatPsDefaut AppliquerPsDefaut(std::int64_t version) const;

    // --- Installation state and verification (etat.cpp, verification.cpp) ---

    // The state saved in the game folder; the empty state when it cannot be read.
    Etat LireEtat() const;
    // The state saved in the game folder: the empty state when there is none
    // or it is malformed, an error when the file is there but cannot be read
    // (held by another program, larger than any state this launcher writes).
    Resultat<Etat> chargerEtat() const;
    // `chargerEtat`, but a malformed file is an error too, which tells why.
    Resultat<Etat> examinerEtat() const;
    // Saves the state through a temporary file, flushed, and one rename.
    Statut ecrireEtat(const Etat& etat) const;
    // The local path of a manifest path under `Racine`.
    std::string local(std::string_view chemin) const;
    // Writes the whole file `nom` of the game folder or leaves the one in
    // place: through "<nom>.tmp", flushed, and one rename.
    Statut placerLocal(std::string_view nom, std::string_view octets) const;
    // Compares the game folder with the manifest; refreshes `etat`'s records
    // in place (not saved). `complet` hashes every file of the right size.
    Resultat<Plan> Verifier(const Contexte& ctx, const maj::Manifeste& manifeste, Etat& etat, bool complet) const;

    // --- Download and apply (application.cpp, transfert.cpp) ---

    // The bytes that installing `plan` adds to the game folder (with the
    // package when `avecPaquet`: its download and the files unpacked from it),
    // less what earlier runs left in "kavri-temp", and the free space there.
    Resultat<EspaceDisque> EspaceRequis(const maj::Manifeste& manifeste, const Plan& plan, bool avecPaquet) const;
    // Brings the game folder in line with the manifest following `plan`;
    // saves the state, with the manifest's version once everything succeeded
    // (and before the first download, when it notes files to create).
    // Changes nothing and fails with `ErrEspaceInsuffisant` when the
    // downloads cannot fit.
    Statut Appliquer(const Contexte& ctx, const maj::Manifeste& manifeste, Etat& etat, const Plan& plan) const;
    // Fetches into "kavri-temp", checked, what `Appliquer` of `prochain`
    // would download against the game folder as it is (`etat` its state),
    // under `Limite`, going on from what an earlier pre-load left; that
    // `Appliquer` then takes it without a request. No game file changes and
    // no state is saved: the installed release stays playable. Fails with
    // `ErrEspaceInsuffisant`, fetching nothing, when that update could not fit.
    Statut Precharger(const Contexte& ctx, const maj::Manifeste& prochain, const Etat& etat) const;
    // Downloads, checks and places `objet` at `destination`, with up to 4 attempts.
    Statut telecharger(const Contexte& ctx, const Objet& objet, const std::string& destination,
                       const Progres& progres) const;
    // Fetches `objet` into its received file in "kavri-temp" and checks it
    // there (its content gunzipped on the fly when its `Z` > 0, nothing
    // written beside it), with up to 4 attempts: a later `telecharger` of it
    // takes that file without a request.
    Statut prelever(const Contexte& ctx, const Objet& objet, const Progres& progres) const;
    // Places a copy of the placed lead file `chef`, which holds the same
    // object, at the game path of `fichier`.
    Statut dupliquer(const std::string& chef, const maj::Fichier& fichier) const;
    // Fetches `objet` from the object store into `chemin`.
    Statut recevoir(const Contexte& ctx, const Objet& objet, const std::string& chemin, const Progres& progres,
                    SuiviServeurs* suivi = nullptr) const;
    // Resumable transfer into `chemin` of the server resource `cheminServeur`,
    // which holds `objet` as sent (`TailleTelechargee` bytes).
    Statut recevoirChemin(const Contexte& ctx, std::string_view cheminServeur, const Objet& objet,
                          const std::string& chemin, const Progres& progres, SuiviServeurs* suivi = nullptr) const;

    // --- Full-game package (paquet.cpp) ---

    // Downloads the manifest's package (which it must have) and unpacks from
    // it every file of the manifest that it holds, each checked against the
    // manifest; records them in `etat` and saves it.
    Statut InstallerPaquet(const Contexte& ctx, const maj::Manifeste& manifeste, Etat& etat) const;
    // Unpacks one entry of `archive` to `destination` through a temporary in
    // "kavri-temp"; only `objet.H` and `objet.T` are used. Content that differs from
    // them gives `ErrContenuDifferent`, and the destination is left as it was.
    Statut extraireEntree(const ArchiveZip& archive, const EntreeZip& entree, const Objet& objet,
                          const std::string& destination) const;

private:
    // The selector of the run, its servers now `bases` (`URL` and `Miroirs`
    // when not given).
    std::shared_ptr<SelecteurServeurs> selecteur() const;
    std::shared_ptr<SelecteurServeurs> selecteur(const std::vector<std::string>& bases) const;
    // `get`; `frais` asks caches on the way for a fresh copy.
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> obtenir(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, SuiviServeurs& suivi,
                                                              std::int64_t dernier, bool frais) const;
    // One GET of `nom` from the server `choix` gives, its range as for
    // `get`; `frais` asks caches on the way for a fresh copy. On a failure,
    // `defaut` tells what the server did.
    Resultat<std::unique_ptr<plateforme::ReponseHttp>> demander(const Contexte& ctx,
                                                               const std::shared_ptr<SelecteurServeurs>& selecteur,
                                                               const Choix& choix, std::string_view nom,
                                                               std::int64_t offset, std::int64_t dernier, bool frais,
                                                               std::optional<Defaut>& defaut) const;
    // The manifest and its signature from the server `choix` gives, checked;
    // `requeteInedite` (a query, or empty) follows both names.
    Resultat<maj::Manifeste> manifesteDe(const Contexte& ctx, const std::shared_ptr<SelecteurServeurs>& selecteur,
                                         const Choix& choix, std::string_view requeteInedite,
                                         std::optional<Defaut>& defaut) const;
    // One search of the manifest over the servers; `source` gets the one that gave it.
    Resultat<maj::Manifeste> chercherManifeste(const Contexte& ctx, std::string& source,
                                               std::string_view requeteInedite);
    // Why `manifeste`, authentic, cannot be applied to the installation
    // `etat` under the run's roots (another game or channel, expired, older
    // than `version`, the version the run would apply), or nothing.
    Statut admettre(const maj::Manifeste& manifeste, const Etat& etat, std::int64_t version) const;
    // The place of the installation `etat`: its own, else one drawn once per client.
    std::int64_t place(const Etat& etat);
    std::optional<std::int64_t> placeTiree_;

    // Keeps a root accepted in the game folder, each file through a temporary one.
    Statut conserverRacine(std::string_view document, std::string_view signatures) const;
    // The root after `courante` from the first server of `bases` (the state's
    // mirrors added when the base URL cannot tell) that has it or says it
    // has none; none when the chain ends there.
    Resultat<std::optional<maj::Racine>> racineSuivante(const Contexte& ctx, const maj::Racine& courante,
                                                   std::vector<std::string>& bases,
                                                   std::string_view requeteInedite) const;
    // The most roots one run walks.
    static constexpr int pasMaxRacines = 100;
    maj::Racine racine_;
    // The floor of a root met by the walk: that root's version and its floor.
    struct PlancherRacine {
        std::int64_t racine = 0;
        std::int64_t version = 0;
    };
    std::optional<PlancherRacine> plancher_;

    bool dejaReessaye = false;
    // What the copies of the client and the workers of a run share: the
    // selector (made at the first request), the bytes received, planned and
    // saved by chunks.
    struct Partage {
        std::mutex mu;  // guards `selecteur` and `bases`
        std::shared_ptr<SelecteurServeurs> selecteur;
        std::vector<std::string> bases;
        std::atomic<std::int64_t> recus{0};
        std::atomic<std::int64_t> prevus{0};
        std::atomic<std::int64_t> epargnes{0};
    };
    std::shared_ptr<Partage> partage_ = std::make_shared<Partage>();
};

// Checks the detached signature (Base64, white space around it ignored) of
// exactly `donnees` with `cle`, or with any one of `cles`, then decodes and
// validates the manifest.
Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, std::string_view cle);
Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, const std::vector<std::string>& cles);

// The whole body of `corps`, refused once it exceeds `maximum` bytes; never
// reads more than one byte beyond it.
Resultat<std::string> lireCorps(plateforme::ReponseHttp& corps, std::string_view nom, std::int64_t maximum);

// Produces `sortie` from the received file of `objet` (gunzipped when its `Z`
// > 0) and checks its size and hash in the same pass.
Statut extraire(const std::string& recu, const std::string& sortie, const Objet& objet);
// The name in "kavri-temp" of the file that receives `objet` from the server.
// A later run resumes what it holds, so the name depends on the object alone.
std::string nomRecu(const Objet& objet);
// The name in "kavri-temp" of the content of `objet` that a pre-load
// assembled from chunks, checked, for the update to put in place.
std::string nomAssemble(const Objet& objet);
// Puts `pret`, which should hold the content of `objet`, at `destination`
// in one rename once its size and hash are checked where it lies; when they
// are not the content's, deletes it and fails with `ErrContenuDifferent`.
Statut placerAssemble(const std::string& pret, const Objet& objet, const std::string& destination);
// Moves `source` onto `cible`, replacing it (also a read-only one).
Statut remplacer(const std::string& source, const std::string& cible);
// Moves the checked file `verifie` onto `destination` with `remplacer`,
// creating its folders; a failed rename is worded as the player is told it.
Statut placerVerifie(plateforme::FichierTemporaire& verifie, const std::string& destination);

// Swaps the executable `exe` for `nouveau`, the old one becoming `exe` +
// ".ancien"; when the second rename fails the old one is put back. `renommer`
// is the rename used (the file layer's one outside tests).
using Renommage = std::function<Statut(const std::string&, const std::string&)>;
Statut echangerLauncher(const std::string& exe, const std::string& nouveau, const Renommage& renommer);
// Replaces `cible` with a copy of `source` made under `cible` + ".tmp".
Statut copierPs(const std::string& source, const std::string& cible);

// `ErrEspaceInsuffisant` when the downloads of `plan` cannot fit on the game
// folder's volume; success also where its free space cannot be known.
Statut verifierEspace(const Client& client, const Manifeste& manifeste, const Plan& plan);

// Refuses a manifest older than the installed version, with
// `ErrManifestePerime`, unless a root's `plancher` admits its version or the
// manifest is of another channel than the installed one (a switch the player
// asked for).
Statut ControlerVersion(const Manifeste& manifeste, const Etat& etat, std::optional<std::int64_t> plancher = {});
// The same rule for the version `version` of the channel `canal`.
Statut ControlerVersion(std::int64_t version, std::string_view canal, const Etat& etat,
                        std::optional<std::int64_t> plancher = {});

}  // namespace kavri::maj
