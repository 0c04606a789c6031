/*
 * Reads an access key pair from an INI-like text or from two environment variables. A file that is
 * named is the only source: when it fails, the environment is not tried. Either way both halves
 * must be there and not empty, or the caller gets an error.
 */
#include "publier/identifiants.hpp"

#include "commun/texte.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/protection_secret.hpp"

namespace kavri::publier {

Resultat<Identifiants> lireTexteIdentifiants(std::string_view texte) {
    Identifiants id;
    std::string section;
    while (!texte.empty()) {
        std::size_t fin = texte.find('\n');
        std::string_view ligne = rogner(texte.substr(0, fin));
        texte = fin == std::string_view::npos ? std::string_view() : texte.substr(fin + 1);
        if (ligne.empty() || ligne.starts_with('#') || ligne.starts_with(';')) continue;
        if (ligne.starts_with('[') && ligne.ends_with(']')) {
            section = std::string(rogner(ligne.substr(1, ligne.size() - 2)));
            continue;
        }
        // Lines of other sections are skipped, so a file with several profiles gives only its
        // default one; the section name is compared with its case, the key names below without.
        if (!section.empty() && section != "default") continue;
        std::size_t egal = ligne.find('=');
        if (egal == std::string_view::npos) continue;
        std::string cle = minuscules(rogner(ligne.substr(0, egal)));
        // Only the first '=' separates, so a value that holds some itself stays whole: "a = b=c"
        // gives "b=c".
        std::string valeur(rogner(ligne.substr(egal + 1)));
        // A key given twice keeps its last value.
        if (cle == "aws_access_key_id") id.cle = valeur;
        if (cle == "aws_secret_access_key") id.secret = valeur;
    }
    if (id.cle.empty() || id.secret.empty())
        return echec(std::string("aws_access_key_id et aws_secret_access_key attendus dans la section [default]"));
    return id;
}

Resultat<Identifiants> lireIdentifiants(const std::string& fichier) {
    if (!fichier.empty()) {
        // A secret given by mistake instead of the file's name must not be
        // printed back: until the file is found, its name is not repeated.
        if (!plateforme::infoFichier(fichier))
            return echec(std::string("--identifiants : aucun fichier à ce nom (la valeur donnée n'est pas "
                                     "répétée ici : si c'était la clé secrète, elle n'a pas sa place sur la ligne de "
                                     "commande ; donnez le fichier qui la contient)"));
        // The check for a private file comes before the reading, so a file that fails it gives no
        // key.
        if (auto prive = verifierFichierPrive(fichier); !prive) return echec(erreurf("identifiants : %w", prive.error()));
        auto texte = plateforme::lireFichier(fichier, 65536);
        if (!texte) return echec(erreurf("identifiants : %w", texte.error()));
        auto id = lireTexteIdentifiants(*texte);
        if (!id) return echec(erreurf("%s : %w", fichier, id.error()));
        return id;
    }
    auto cle = plateforme::variableEnvironnement("AWS_ACCESS_KEY_ID");
    auto secret = plateforme::variableEnvironnement("AWS_SECRET_ACCESS_KEY");
    // A variable set to nothing counts as absent.
    if (!cle || cle->empty() || !secret || secret->empty())
        return echec(std::string("identifiants du stockage absents : donnez AWS_ACCESS_KEY_ID et "
                                 "AWS_SECRET_ACCESS_KEY dans l'environnement, ou --identifiants FICHIER"));
    return Identifiants{*cle, *secret};
}

}  // namespace kavri::publier
