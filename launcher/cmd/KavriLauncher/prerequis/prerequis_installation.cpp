// The controller's installation of the Microsoft components the game lacks:
// download, signature check, elevated run, and the check that follows.
#include <algorithm>
#include <charconv>

#include "KavriLauncher/langues/langue.hpp"
#include "KavriLauncher/controleur/lanceur.hpp"
#include "KavriLauncher/prerequis/prerequis.hpp"
#include "commun/adresse.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

namespace {

// Brings the missing Microsoft components onto the machine before the game starts.
// preparerComposants scans the executable's imports, passes each needed component to
// installerComposant, then scans again, because an accepted exit code does not prove that the DLLs
// are there. installerComposant downloads the installer through telechargerInstalleur, holds the
// file open, has its signature checked, and only then runs it. The first component that fails ends
// the work, and its error becomes the message returned to the caller.
constexpr std::size_t tailleMorceau = 256 * 1024;
// No installer of the two components comes near this; a larger body is not theirs.
constexpr std::int64_t tailleInstalleurMax = 400LL * 1024 * 1024;
// Twenty minutes, passed as the request's total time limit.
constexpr std::chrono::seconds delaiTelechargement{1200};

std::string joindreNoms(const std::vector<std::string>& noms) {
    std::string s;
    for (const std::string& n : noms) {
        if (!s.empty()) s += ", ";
        s += n;
    }
    return s;
}

// The host, in any case, is the domain or one of its subdomains.
bool dansLeDomaine(std::string_view hote, std::string_view domaine) {
    const std::string h = minuscules(hote);
    if (h == domaine) return true;
    return h.size() > domaine.size() && h.ends_with(domaine) && h[h.size() - domaine.size() - 1] == '.';
}

// Gives -1 when the header is absent, negative, too large for 64 bits or followed by other
// characters. The value serves the progress display only; the size limit counts the bytes
// received.
std::int64_t longueurAnnoncee(const plateforme::ReponseHttp& r) {
    const std::string v = r.entete("Content-Length");
    std::int64_t n = -1;
    auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || fin != v.data() + v.size() || n < 0) return -1;
    return n;
}

}  // namespace

Statut lanceur::preparerComposants(const Contexte& ctx, plateforme::PoigneeFenetre fenetre) {
    auto d = lancement();
    if (!d) return echec(d.error());
    const std::vector<std::string> dossiers{plateforme::dossierParent(d->executable), d->dossier};
    const DescripteurIgnore ignore = [this](const std::string& image, const Erreur& raison) {
        journal("descripteur d'importation ignoré dans %s : %v", image, raison);
    };
    auto manquantes = dllManquantes(d->executable, dossiers, composants.presente, ignore);
    if (!manquantes) {
        journal("lecture des imports de %s impossible : %v", d->executable, manquantes.error());
        return {};
    }
    if (manquantes->empty()) return {};
    journal("DLL manquantes : %s", joindreNoms(*manquantes));

    for (const composant* c : composantsPour(*manquantes).composants) {
        auto installe = installerComposant(ctx, fenetre, *c);
        if (installe) continue;
        if (installe.error().est(ErrInstallationRefusee()))
            return echec(fmt(T("L'installation de %s a été refusée. Le jeu ne peut pas démarrer sans ce composant."),
                             c->Nom));
        return echec(fmt(std::string(T("L'installation de %s a échoué :")) + " %v", c->Nom, installe.error()));
    }

    auto encore = dllManquantes(d->executable, dossiers, composants.presente);
    if (encore && !encore->empty()) {
        journal("toujours manquantes : %s", joindreNoms(*encore));
        return echec(fmt(T("Il manque des fichiers à Windows pour lancer le jeu : %s"), joindreNoms(*encore)));
    }
    return {};
}

Statut lanceur::installerComposant(const Contexte& ctx, plateforme::PoigneeFenetre fenetre, const composant& c) {
    const std::string titre = fmt(T("Installation d'un composant Windows nécessaire au jeu : %s…"), c.Nom);
    const auto debutInstallation = maintenant();
    journal("téléchargement de %s (%s)", c.Nom, c.URL);

    auto avancement = [&](std::int64_t fait, std::int64_t total) {
        Etat e;
        e.Texte = titre;
        e.Detail = total <= 0 ? taille(fait) : taille(fait) + " / " + taille(total);
        const double secondes = std::chrono::duration<double>(maintenant() - debutInstallation).count();
        if (secondes > 1)
            e.Detail += "  ·  " + texteVitesse(static_cast<double>(fait) / secondes);
        e.Fait = fait;
        e.Total = total;
        e.Octets = true;
        e.Occupe = true;
        afficher(e);
    };
    auto installeur = telechargerInstalleur(ctx, c, avancement);
    if (!installeur) {
        journal("échec du téléchargement : %v", installeur.error());
        return echec(installeur.error());
    }
    // Held from before the check until the run has ended: no other program
    // can change the file in between, so the bytes run are those checked.
    auto tenu = plateforme::Fichier::ouvrir(*installeur, plateforme::Fichier::Mode::lectureVerrouillee);
    if (!tenu) {
        (void)plateforme::supprimer(*installeur);
        journal("installateur inaccessible : %v", tenu.error());
        return echec(tenu.error());
    }
    if (auto signature = composants.verifierSignature(*installeur); !signature) {
        (void)tenu->fermer();
        (void)plateforme::supprimer(*installeur);
        journal("installateur rejeté : %v", signature.error());
        return echec(signature.error());
    }
    journal("signature Microsoft vérifiée : %s", *installeur);

    Etat consentement;
    consentement.Texte = titre;
    consentement.Detail = T("Windows va demander l'autorisation : cliquez sur Oui.");
    consentement.Occupe = true;
    afficher(consentement);

    auto code = composants.executer(fenetre, *installeur, c.Args);
    (void)tenu->fermer();
    (void)plateforme::supprimer(*installeur);
    if (!code) {
        journal("installation de %s : %v", c.Nom, code.error());
        return echec(code.error());
    }
    journal("installation de %s terminée, code %d", c.Nom, *code);
    if (std::ranges::find(c.CodesOK, *code) != c.CodesOK.end()) return {};
    return echec(fmt("%s : code %d (0x%X)", c.Nom, *code, *code));
}

Resultat<std::string> lanceur::telechargerInstalleur(
    const Contexte& ctx, const composant& c, const std::function<void(std::int64_t, std::int64_t)>& avancement) {
    auto temporaire = plateforme::dossierTemporaire();
    if (!temporaire) return echec(temporaire.error());
    std::string dossier, chemin;
    plateforme::joindreChemin(dossier, *temporaire, "KavriComposants");
    if (auto s = plateforme::creerDossiers(dossier); !s) return echec(s.error());
    plateforme::joindreChemin(chemin, dossier, c.Fichier);

    const plateforme::RequeteHttp requete{
        .url = c.URL, .entetes = {}, .delaiEntetes = std::chrono::milliseconds(0), .delaiTotal = delaiTelechargement};
    const auto http =
        maj::limiterDebit(composants.http ? composants.http : plateforme::nouveauClientHttp(), limiteDebit);
    auto reponse = http->get(ctx, requete);
    if (!reponse) return echec(reponse.error());
    if ((*reponse)->statut() != 200) return echec(fmt("%s : HTTP %d", c.URL, (*reponse)->statut()));
    // Only the last address counts: the first one may be a short link.
    const Adresse finale = decouperAdresse((*reponse)->urlFinale());
    if (finale.schema != "https" || !dansLeDomaine(finale.hote, domaineTelechargement()))
        return echec(fmt("téléchargement redirigé hors de Microsoft : %s", finale.hoteEtPort()));

    const std::string partiel = chemin + ".part";
    auto fichier = plateforme::Fichier::ouvrir(partiel, plateforme::Fichier::Mode::creerTronquer);
    if (!fichier) return echec(fichier.error());
    const std::int64_t total = longueurAnnoncee(**reponse);
    std::vector<char> morceau(tailleMorceau);
    std::int64_t recu = 0;
    for (;;) {
        auto n = (*reponse)->lire(morceau.data(), morceau.size());
        if (!n) return echec(n.error());  // the ".part" file stays; the next attempt truncates it
        if (*n == 0) break;
        if (auto s = fichier->ecrire(morceau.data(), *n); !s) return echec(s.error());
        recu += static_cast<std::int64_t>(*n);
        if (recu > tailleInstalleurMax) return echec("installateur anormalement gros");
        avancement(recu, total);
    }
    if (auto s = fichier->fermer(); !s) return echec(s.error());
    (void)plateforme::supprimer(chemin);
    if (auto s = plateforme::renommer(partiel, chemin); !s) return echec(s.error());
    return chemin;
}

}  // namespace kavri::app
