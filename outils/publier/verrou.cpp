#include "publier/verrou.hpp"

#include <charconv>
#include <random>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/contenu.hpp"
#include "publier/horloge.hpp"

namespace kavri::publier {

std::string texteVerrou(std::string_view travail) { return std::string(travail) + " depuis " + dateUtcMaintenant() + "\n"; }

Resultat<VerrouArbre> VerrouArbre::prendre(const std::string& sortie, std::string_view travail) {
    if (auto s = plateforme::creerDossiers(sortie); !s) return echec(s.error());
    std::string chemin = joindre(sortie, nomVerrou);
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::creerExclusif);
    if (!f) {
        // Creation can fail for other reasons, such as missing rights; only an existing file is
        // reported as a lock held.
        if (!plateforme::existe(chemin)) return echec(erreurf("verrou %s : %w", chemin, f.error()));
        auto tenu = plateforme::lireFichier(chemin, 4096);
        return echec(fmt("%s est verrouillé (%s) : une publication ou un ramassage y travaille ; "
                         "si aucun ne tourne plus, supprimez %s",
                         sortie, tenu ? std::string(rogner(*tenu)) : std::string("?"), chemin));
    }
    // Owned before the text is written, so a failed write removes the file on return.
    VerrouArbre verrou(chemin);
    const std::string texte = texteVerrou(travail);
    if (auto s = f->ecrire(texte.data(), texte.size()); !s) return echec(s.error());
    if (auto s = f->fermer(); !s) return echec(s.error());
    return verrou;
}

// Clearing the source leaves one owner, so the file is deleted once.
VerrouArbre::VerrouArbre(VerrouArbre&& autre) noexcept : chemin_(std::move(autre.chemin_)) { autre.chemin_.clear(); }

VerrouArbre::~VerrouArbre() {
    if (!chemin_.empty()) (void)plateforme::supprimer(chemin_);
}

namespace {

// The host named in a bucket's lock, for the operator who finds it.
std::string nomHote() {
    for (const char* v : {"HOSTNAME", "COMPUTERNAME"})
        if (auto n = plateforme::variableEnvironnement(v); n && !n->empty()) return *n;
    if (auto n = plateforme::lireFichier("/etc/hostname", 256); n && !rogner(*n).empty()) return std::string(rogner(*n));
    return "?";
}

std::string nouveauJeton() {
    std::random_device alea;
    std::string octets;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t x = alea();
        octets.append(reinterpret_cast<const char*>(&x), sizeof x);
    }
    return hexMinuscule(octets);
}

std::string decrire(const TexteVerrouSeau& t) {
    if (t.jeton.empty()) return t.travail;
    return fmt("%s de la version %d sur %s depuis %s", t.travail, t.version, t.hote, t.depuis);
}

}  // namespace

std::string ecrireVerrouSeau(const TexteVerrouSeau& t) {
    return fmt("%s\nhote=%s\nversion=%d\ndepuis=%s\njeton=%s\n", t.travail, t.hote, t.version, t.depuis, t.jeton);
}

TexteVerrouSeau lireVerrouSeau(std::string_view texte) {
    TexteVerrouSeau t;
    bool premiere = true;
    while (!texte.empty()) {
        std::size_t fin = texte.find('\n');
        std::string_view ligne = rogner(texte.substr(0, fin));
        texte = fin == std::string_view::npos ? std::string_view() : texte.substr(fin + 1);
        if (premiere) {
            t.travail = ligne;
            premiere = false;
            continue;
        }
        std::size_t egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        std::string_view cle = ligne.substr(0, egal), valeur = ligne.substr(egal + 1);
        if (cle == "hote") t.hote = valeur;
        if (cle == "depuis") t.depuis = valeur;
        if (cle == "jeton") t.jeton = valeur;
        if (cle == "version") std::from_chars(valeur.data(), valeur.data() + valeur.size(), t.version);
    }
    return t;
}

Resultat<VerrouSeau> VerrouSeau::prendre(Seau& seau, std::string_view travail, std::int64_t version,
                                          const std::string& sortie) {
    std::string ancien;
    const std::string local = sortie.empty() ? std::string() : joindre(sortie, nomJetonLocal);
    if (!local.empty() && plateforme::existe(local))
        if (auto j = plateforme::lireFichier(local, 256)) ancien = rogner(*j);

    TexteVerrouSeau moi{std::string(travail), nomHote(), dateUtcMaintenant(), nouveauJeton(), version};
    auto pris = seau.deposerSiAbsent(nomVerrou, ecrireVerrouSeau(moi), {"text/plain", "no-store"});
    if (!pris) return echec(pris.error());
    auto present = seau.lire(nomVerrou);
    if (!present) return echec(present.error());
    if (!*present)
        return echec(fmt("%s a disparu pendant qu'il était pris : un autre outil y travaille ; réessayez",
                         seau.designation(nomVerrou)));
    const TexteVerrouSeau tenu = lireVerrouSeau(**present);
    // A retried request may have found its own lock already in place.
    const bool notre = tenu.jeton == moi.jeton || (!ancien.empty() && tenu.jeton == ancien);
    if (!notre)
        return echec(fmt("%s est pris (%s) : une publication ou un ramassage travaille sur ce seau ; "
                         "si aucun ne tourne plus, terminez la publication interrompue depuis son dossier de "
                         "sortie, ou supprimez l'objet %s",
                         seau.designation(""), decrire(tenu), seau.designation(nomVerrou)));
    if (!local.empty()) {
        auto t = temporairePour(sortie, nomJetonLocal);
        if (!t) return echec(t.error());
        if (auto s = t->ecrire(tenu.jeton); !s) return echec(s.error());
        if (auto s = t->placer(local); !s) return echec(s.error());
    }
    return VerrouSeau(seau, tenu.jeton, local);
}

Statut VerrouSeau::lever() {
    auto present = seau_->lire(nomVerrou);
    if (!present) return echec(present.error());
    if (*present) {
        const TexteVerrouSeau tenu = lireVerrouSeau(**present);
        if (tenu.jeton != jeton_)
            return echec(fmt("%s n'est plus celui de ce travail (%s) : laissé en place ; une autre publication "
                             "a pu écrire dans le seau en même temps, vérifiez manifest.json et sa signature",
                             seau_->designation(nomVerrou), decrire(tenu)));
        if (auto s = seau_->supprimer(nomVerrou); !s) return s;
    }
    if (!jetonLocal_.empty()) (void)plateforme::supprimer(jetonLocal_);
    return {};
}

}  // namespace kavri::publier
