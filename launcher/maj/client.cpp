#include "maj/client.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "commun/date_utc.hpp"
#include "commun/encodage.hpp"
#include "commun/tentatives.hpp"
#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/crypto.hpp"

namespace kavri::maj {

namespace {

constexpr std::int64_t tailleMaxSignature = 4096;

}  // namespace

const Erreur& ErrSignatureInvalide() {
    static const Erreur e("signature du manifeste invalide : mise à jour refusée par sécurité");
    return e;
}

const Erreur& ErrManifesteRefuse() {
    static const Erreur e("manifeste refusé");
    return e;
}

const Erreur& ErrManifestePerime() {
    static const Erreur e("manifeste plus ancien que la version installée");
    return e;
}

const Erreur& ErrInformationsPerimees() {
    static const Erreur e("informations du serveur de mises à jour périmées");
    return e;
}

const Erreur& ErrAutreJeu() {
    static const Erreur e("manifeste d'un autre jeu");
    return e;
}

const Erreur& ErrAutreCanal() {
    static const Erreur e("manifeste d'un autre canal");
    return e;
}

const Erreur& ErrStatutHttp() {
    static const Erreur e("statut HTTP inattendu");
    return e;
}

const Erreur& ErrReponseTropGrosse() {
    static const Erreur e("réponse trop grosse");
    return e;
}

// A failed fetch of a document of the update server: said unreachable,
// unless the server answered something too large to read.
Erreur echecServeur(const Erreur& e) {
    if (e.est(ErrReponseTropGrosse())) return e;
    return erreurf("serveur de mises à jour injoignable : %w", e);
}

void Client::signal(const Progression& progression) const {
    if (Signal) Signal(progression);
}

std::optional<std::string> urlDeBase(std::string_view texte) {
    if (!texte.starts_with("http")) return std::nullopt;
    std::string url(texte);
    // `demander` appends resource names to the base with no separator, so the slash has to be
    // there already.
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::vector<std::string> miroirsUtilisables(const std::vector<std::string>& miroirs, std::string_view url) {
    std::vector<std::string> retenus;
    for (const auto& texte : miroirs) {
        auto base = urlDeBase(texte);
        // The comparison comes after the slash is added, so two texts that differ only by it count
        // as one server; `url` must end with its slash too, or it would not be recognised here.
        if (!base || *base == url || std::ranges::find(retenus, *base) != retenus.end()) continue;
        retenus.push_back(std::move(*base));
    }
    return retenus;
}

namespace {

const std::shared_ptr<plateforme::ClientHttp>& clientParDefaut() {
    static const std::shared_ptr<plateforme::ClientHttp> defaut = plateforme::nouveauClientHttp();
    return defaut;
}

plateforme::RequeteHttp requete(std::string_view base, std::string_view nom, bool frais,
                                std::chrono::milliseconds delai) {
    plateforme::RequeteHttp r;
    r.url = base;
    r.url += nom;
    r.entetes = {{"User-Agent", "KavriLauncher/1"}};
    // An object never changes under its name, so a cache may answer for it;
    // the manifest and its signature must come fresh.
    if (frais) r.entetes.emplace_back("Cache-Control", "no-cache");
    r.accepterGzip = frais;  // the manifest may come compressed; objects stay as stored
    r.delaiConnexion = delai;
    r.delaiEntetes = delai;
    return r;
}

// What a status other than 200 and 206 says of the server.
Defaut defautDuStatut(int statut) {
    switch (statut) {
        case 403:  // an object store that only grants reading answers it for a missing key
        case 404:
        case 410:
        case 416: return Defaut::absent;
        default: return Defaut::indisponible;
    }
}

}  // namespace

std::shared_ptr<SelecteurServeurs> Client::selecteur() const {
    std::vector<std::string> bases{URL};
    bases.insert(bases.end(), Miroirs.begin(), Miroirs.end());
    return selecteur(bases);
}

std::shared_ptr<SelecteurServeurs> Client::selecteur(const std::vector<std::string>& bases) const {
    std::lock_guard verrou(partage_->mu);
    if (!partage_->selecteur) {
        // The probe only asks for headers: a small resource that every
        // server holds, fresh, dropped as soon as it answers.
        partage_->selecteur = std::make_shared<SelecteurServeurs>(
            [http = HTTP ? HTTP : clientParDefaut(), delai = DelaiReponseCourt](const Contexte& ctx,
                                                                               const std::string& base) {
                return http->get(ctx, requete(base, "manifest.json.sig", true, delai)).has_value();
            });
    }
    if (partage_->bases != bases) {
        partage_->selecteur->definir(bases);
        partage_->bases = bases;
    }
    return partage_->selecteur;
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::demander(const Contexte& ctx,
                                                                   const std::shared_ptr<SelecteurServeurs>& selecteur,
                                                                   const Choix& choix, std::string_view nom,
                                                                   std::int64_t offset, std::int64_t dernier,
                                                                   bool frais, std::optional<Defaut>& defaut) const {
    auto r = requete(choix.base, nom, frais, choix.autreRestant ? DelaiReponseCourt : DelaiReponse);
    if (dernier >= 0)
        r.entetes.emplace_back("Range", fmt("bytes=%d-%d", std::max<std::int64_t>(offset, 0), dernier));
    else if (offset > 0)
        r.entetes.emplace_back("Range", fmt("bytes=%d-", offset));
    auto reponse = (HTTP ? HTTP : clientParDefaut())->get(ctx, r);
    if (!reponse) {
        // No connection or no headers: the same for every request of the run.
        if (!ctx.annule()) defaut = Defaut::muet;
        return reponse;
    }
    int statut = (*reponse)->statut();
    if (statut != 200 && statut != 206) {
        defaut = defautDuStatut(statut);
        return echec(Erreur(fmt("%s : réponse HTTP %d", nom, statut), ErrStatutHttp()));
    }
    selecteur->repondu(choix.base);
    // Measured inside the rate limit, whose waits are not the server's.
    auto mesure = mesurerReception(
        std::move(*reponse), Debit, std::shared_ptr<std::atomic<std::int64_t>>(partage_, &partage_->recus),
        [selecteur, base = choix.base, ctx](const MesureReception& m) {
            if (!m.erreur) {
                selecteur->debit(base, m.octets, m.attente);
            } else if (!ctx.annule()) {
                selecteur->echoue(base, m.erreur->est(ErrTropLent()) ? Defaut::lent : Defaut::indisponible);
            }
        });
    return limiterReponse(std::move(mesure), Limite, ctx);
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::get(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, std::int64_t dernier) const {
    SuiviServeurs suivi;
    return get(ctx, nom, offset, suivi, dernier);
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::get(const Contexte& ctx, std::string_view nom,
                                                              std::int64_t offset, SuiviServeurs& suivi,
                                                              std::int64_t dernier) const {
    return obtenir(ctx, nom, offset, suivi, dernier, false);
}

Resultat<std::unique_ptr<plateforme::ReponseHttp>> Client::obtenir(const Contexte& ctx, std::string_view nom,
                                                                  std::int64_t offset, SuiviServeurs& suivi,
                                                                  std::int64_t dernier, bool frais) const {
    const auto choisisseur = selecteur();
    suivi.serveur.reset();
    std::optional<Erreur> premiere;
    while (auto choix = choisisseur->choisir(ctx, suivi)) {
        std::optional<Defaut> defaut;
        auto reponse = demander(ctx, choisisseur, *choix, nom, offset, dernier, frais, defaut);
        if (reponse) {
            suivi.serveur = choix->base;
            return reponse;
        }
        if (ctx.annule()) return reponse;
        suivi.ecartes.push_back(choix->base);
        if (defaut) choisisseur->echoue(choix->base, *defaut);
        if (!premiere) premiere = reponse.error();
    }
    if (ctx.annule()) return echec(ctx.erreur());
    if (!premiere) return echec(erreurf("%s : aucun serveur ne reste à essayer", nom));
    return echec(*premiere);
}

bool Client::ecarter(SuiviServeurs& suivi, std::optional<Defaut> defaut) const {
    if (!suivi.serveur) return false;
    const std::string base = std::move(*suivi.serveur);
    suivi.serveur.reset();
    const auto choisisseur = selecteur();
    if (defaut) choisisseur->echoue(base, *defaut);
    suivi.ecartes.push_back(base);
    return choisisseur->resteAEssayer(suivi);
}

bool Client::plagesServies() const { return selecteur()->plagesServies(); }

std::optional<std::string> Client::serveurPrefere() const { return selecteur()->prefere(); }

Resultat<std::string> lireCorps(plateforme::ReponseHttp& corps, std::string_view nom, std::int64_t maximum) {
    const std::size_t limite = static_cast<std::size_t>(std::max<std::int64_t>(maximum, 0)) + 1;

    std::string octets;
    // A declared length sizes the buffer once; it is a hint, never trusted beyond the limit.
    std::string longueur = corps.entete("Content-Length");
    std::size_t annonce = 0;
    auto [fin, ec] = std::from_chars(longueur.data(), longueur.data() + longueur.size(), annonce);
    if (ec == std::errc() && fin == longueur.data() + longueur.size()) octets.reserve(std::min(annonce, limite));

    constexpr std::size_t morceau = 64 * 1024;
    while (octets.size() < limite) {
        std::size_t demande = std::min(morceau, limite - octets.size());
        std::size_t avant = octets.size();
        if (octets.capacity() < avant + demande)
            octets.reserve(std::min(limite, std::max(avant + demande, octets.capacity() * 2)));
        octets.resize(avant + demande);
        auto lu = corps.lire(octets.data() + avant, demande);
        if (!lu) return echec(lu.error());
        octets.resize(avant + *lu);
        if (*lu == 0) break;
    }
    if (octets.size() > static_cast<std::size_t>(maximum))
        return echec(Erreur(fmt("%s trop gros", nom), ErrReponseTropGrosse()));
    return octets;
}

Resultat<std::string> Client::lireTout(const Contexte& ctx, std::string_view nom, std::int64_t maximum) const {
    SuiviServeurs suivi;
    auto reponse = obtenir(ctx, nom, 0, suivi, -1, true);
    if (!reponse) return echec(reponse.error());
    return lireCorps(**reponse, nom, maximum);
}

Resultat<Manifeste> Client::manifesteDe(const Contexte& ctx, const std::shared_ptr<SelecteurServeurs>& selecteur,
                                        const Choix& choix, std::string_view requeteInedite,
                                        std::optional<Defaut>& defaut) const {
    const auto lire = [&](std::string_view nom, std::int64_t maximum) -> Resultat<std::string> {
        auto reponse = demander(ctx, selecteur, choix, std::string(nom) + std::string(requeteInedite), 0, -1, true,
                                defaut);
        if (!reponse) return echec(reponse.error());
        return lireCorps(**reponse, nom, maximum);
    };
    const std::string chemin = cheminManifeste(Canal);
    auto donnees = lire(chemin, tailleMaxManifeste);
    if (!donnees) return echec(echecServeur(donnees.error()));
    auto signature = lire(chemin + ".sig", tailleMaxSignature);
    if (!signature) return echec(erreurf("signature introuvable : %w", signature.error()));
    auto m = Lire(*donnees, *signature, racine_.ClesManifeste);
    // The text stays the validation's own; the identity tells the caller
    // that the server answered.
    if (!m && !m.error().est(ErrSignatureInvalide())) return echec(Erreur(m.error().texte(), ErrManifesteRefuse()));
    return m;
}

Resultat<Manifeste> Client::chercherManifeste(const Contexte& ctx, std::string& source,
                                              std::string_view requeteInedite) {
    // The base URL first, alone; then the mirrors known from before, the
    // one preferred last time first. A mirror is not trusted, so one whose
    // manifest is not authentic gives way to the next; so does one whose
    // manifest cannot be applied here (behind the installed version,
    // expired, another game's or another channel's). A manifest refused with a valid signature
    // is the service's own word and ends the search.
    std::vector<std::string> bases{URL};
    auto choisisseur = selecteur(bases);
    const Etat* connu = nullptr;
    SuiviServeurs suivi;
    std::optional<Erreur> premiere, inapplicable;
    // The base is asked before the state is known; with a state, mirrors may
    // follow it, and it gets the short limit. When none does, a base that
    // was silent that long is asked once more with the full one.
    bool baseMuetteCourt = false;
    for (;;) {
        auto choix = choisisseur->choisir(ctx, suivi);
        if (!choix) {
            if (ctx.annule()) return echec(ctx.erreur());
            if (connu || !EtatConnu) break;
            connu = &EtatConnu();
            std::vector<std::string> miroirs = miroirsUtilisables(connu->Miroirs, URL);
            bases.insert(bases.end(), miroirs.begin(), miroirs.end());
            choisisseur = selecteur(bases);
            // Preferred before a probe of the mirrors starts, so that the
            // first of them to answer it does not take its place.
            if (std::ranges::find(miroirs, connu->Serveur) != miroirs.end()) choisisseur->preferer(connu->Serveur);
            if (miroirs.empty() && baseMuetteCourt) suivi.ecartes.clear();
            continue;
        }
        const bool baseSeule = !connu && EtatConnu;
        if (baseSeule) choix->autreRestant = true;
        std::optional<Defaut> defaut;
        auto lu = manifesteDe(ctx, choisisseur, *choix, requeteInedite, defaut);
        baseMuetteCourt = baseSeule && defaut == Defaut::muet;
        suivi.ecartes.push_back(choix->base);
        if (lu) {
            if (!connu && EtatConnu) connu = &EtatConnu();
            static const Etat aucun;
            const Etat& etat = connu ? *connu : aucun;
            // Under a rollout, the version that counts is the one the run takes.
            std::optional<ChoixDeploiement> deploiement;
            if (lu->Deploiement) deploiement = choisirDeploiement(*lu, etat, place(etat));
            const bool designee = deploiement && deploiement->Designee;
            auto admis = admettre(*lu, etat, designee ? lu->Deploiement->Version : lu->Version);
            if (admis) {
                source = choix->base;
                DeploiementVu = deploiement;
                return lu;
            }
            if (!inapplicable) {
                inapplicable = admis.error();
                if (admis.error().est(ErrInformationsPerimees())) PerimeDepuis = lireDateIso(lu->Expire);
            }
            continue;
        }
        if (ctx.annule() || lu.error().est(ErrManifesteRefuse())) return lu;
        if (defaut) choisisseur->echoue(choix->base, *defaut);
        if (!premiere) premiere = lu.error();
    }
    if (inapplicable) return echec(*inapplicable);
    if (premiere) return echec(*premiere);
    return echec(Erreur("serveur de mises à jour injoignable : aucun serveur ne reste à essayer"));
}

Resultat<Manifeste> Client::Manifeste(const Contexte& ctx) {
    // A manifest and its signature published a moment apart can be read out
    // of step: one new fetch settles it, once per client. A cache may hold
    // the pair out of step for its whole max-age and ignore "no-cache", so
    // the new fetch asks for both under a query that no cache has seen.
    const std::array<std::chrono::milliseconds, 1> uneReprise{PauseReessai};
    const auto pauses = dejaReessaye ? std::span<const std::chrono::milliseconds>() : std::span(uneReprise);
    const Reessayable signatureRefusee = [this](const Erreur& e) {
        if (!e.est(ErrSignatureInvalide())) return false;
        dejaReessaye = true;
        return true;
    };
    std::string source = URL;  // the server that gave the manifest
    PerimeDepuis.reset();
    DeploiementVu.reset();
    auto m = avecTentatives(
        ctx, pauses,
        [&](int essai) -> Resultat<maj::Manifeste> {
            signal(Progression{TypeEtape::recherche, "Recherche des mises à jour…", 0, 0, {}});
            std::string requete;
            if (essai > 1) {
                std::random_device aleatoire;
                const std::uint64_t v = (static_cast<std::uint64_t>(aleatoire()) << 32) ^ aleatoire();
                requete = "?v=" + std::to_string(v);
            }
            // A new root and the manifest it vouches for, published a moment
            // apart, are walked to again by the new attempt, past the caches too.
            if (auto s = suivreRacines(ctx, requete); !s) return echec(s.error());
            if (expiree(racine_, Horloge())) {
                PerimeDepuis = racine_.Expire;
                return echec(Erreur(fmt("racine de confiance %d expirée depuis le %s : mise à jour refusée",
                                        racine_.Version, dateUtcLisible(*racine_.Expire)),
                                    ErrInformationsPerimees()));
            }
            return chercherManifeste(ctx, source, requete);
        },
        signatureRefusee);
    if (m) {
        // Objects come first from the server that gave the manifest, while
        // the manifest still lists it.
        Miroirs = miroirsUtilisables(m->Miroirs, URL);
        selecteur()->preferer(source);
        if (DeploiementVu && DeploiementVu->Designee) return ManifesteDesigne(ctx, *m);
    }
    return m;
}

Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, std::string_view cle) {
    return Lire(donnees, signature, std::vector<std::string>{std::string(cle)});
}

Resultat<Manifeste> Lire(std::string_view donnees, std::string_view signature, const std::vector<std::string>& cles) {
    auto octets = decoderBase64(rogner(signature));
    if (!octets || octets->size() != 64) return echec(ErrSignatureInvalide());
    const bool authentique = std::ranges::any_of(
        cles, [&](const std::string& cle) { return cle.size() == 32 && verifierEd25519(cle, donnees, *octets); });
    if (!authentique) return echec(ErrSignatureInvalide());
    auto m = decoderManifeste(donnees);
    if (!m) return echec(erreurf("manifeste illisible : %w", m.error()));
    if (auto s = m->Valider(); !s) return echec(s.error());
    return m;
}

std::int64_t Client::place(const Etat& etat) {
    if (etat.Place) return *etat.Place;
    if (!placeTiree_) placeTiree_ = tirerPlace();
    return *placeTiree_;
}

Statut Client::admettre(const maj::Manifeste& manifeste, const Etat& etat, std::int64_t version) const {
    // The game first: nothing else of another game's manifest matters.
    if (!manifeste.Jeu.empty() && manifeste.Jeu != racine_.Jeu)
        return echec(Erreur(fmt("le serveur propose le manifeste du jeu %q, pas de %q : mise à jour refusée",
                                manifeste.Jeu, racine_.Jeu),
                            ErrAutreJeu()));
    // Trees published before manifests named their game stay usable until
    // one that names it has been applied.
    if (manifeste.Jeu.empty() && !etat.Jeu.empty())
        return echec(Erreur(fmt("le manifeste ne nomme pas son jeu (%q attendu) : mise à jour refusée", etat.Jeu),
                            ErrAutreJeu()));
    // A manifest signed for one channel and served at another's path (a
    // mistaken copy, a mirror behind) would move players between channels.
    if (manifeste.Canal != Canal)
        return echec(Erreur(fmt("le serveur propose le manifeste du canal %s, pas du canal %s : mise à jour refusée",
                                nomLisibleCanal(manifeste.Canal), nomLisibleCanal(Canal)),
                            ErrAutreCanal()));
    if (!manifeste.Expire.empty()) {
        const std::int64_t expire = lireDateIso(manifeste.Expire).value_or(0);
        if (expire <= Horloge())
            return echec(Erreur(fmt("manifeste de la version %d expiré depuis le %s : mise à jour refusée",
                                    manifeste.Version, dateUtcLisible(expire)),
                                ErrInformationsPerimees()));
    }
    return ControlerVersion(version, manifeste.Canal, etat, plancher(etat));
}

Statut ControlerVersion(const Manifeste& manifeste, const Etat& etat, std::optional<std::int64_t> plancher) {
    return ControlerVersion(manifeste.Version, manifeste.Canal, etat, plancher);
}

Statut ControlerVersion(std::int64_t version, std::string_view canal, const Etat& etat,
                        std::optional<std::int64_t> plancher) {
    // A root's floor lets a genuine release through after a version pushed
    // far ahead with a stolen key.
    if (plancher && version >= *plancher) return {};
    // Versions are numbered within a channel: the player who switches takes
    // the new channel's release, even a lower one, and the rule holds again
    // there once it is applied.
    if (canal != etat.Canal) return {};
    if (version < etat.Version)
        return echec(Erreur(fmt("le serveur propose la version %d, plus ancienne que la version installée %d : "
                                "mise à jour refusée",
                                version, etat.Version),
                            ErrManifestePerime()));
    return {};
}

}  // namespace kavri::maj
