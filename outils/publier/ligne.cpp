/*
 * Runs the commands of the publishing tool: `executer` picks one by its first argument, and the
 * command reads its options, calls the function that does the work and prints the result. A bad
 * command line ends with code 2 and the usage, failed work with code 1. Results go to `sortie`,
 * errors and progress to `erreurs`. The commands that change the manifest work on the local tree
 * first and then, with the bucket options, send that tree through `envoyerLaSortie`. Those options
 * are read before the work, so a wrong one leaves the tree as it was.
 */
#include "publier/ligne.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "commun/adresse.hpp"
#include "commun/texte.hpp"
#include "maj/canal.hpp"
#include "maj/cle.hpp"
#include "maj/client.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "commun/encodage.hpp"
#include "maj/crypto.hpp"
#include "maj/deploiement.hpp"
#include "maj/manifeste.hpp"
#include "publier/bilans.hpp"
#include "publier/chaine_racines.hpp"
#include "publier/cles.hpp"
#include "publier/deploiement.hpp"
#include "publier/envoi_seau.hpp"
#include "publier/graphe_bilan.hpp"
#include "publier/identifiants.hpp"
#include "publier/journal_acces.hpp"
#include "publier/publication.hpp"
#include "publier/horloge.hpp"
#include "publier/racine_ecriture.hpp"
#include "publier/ramassage.hpp"
#include "publier/resignature.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/transport_s3.hpp"

namespace kavri::publier {

namespace {

// Shown after the reason each time a command line is refused, so it goes to the error stream. The
// options a command takes are listed again in its own code, and the parser does not read this
// text: an option added or renamed there has to be changed here by hand.
constexpr std::string_view usage =
    "usage : kavri-publier cles --prive FICHIER\n"
    "        kavri-publier publier --jeu DOSSIER --sortie DOSSIER --version N --cle FICHIER\n"
    "                              --exe CHEMIN [--argument A]... [--dossier-travail D]\n"
    "                              [--launcher EXE [--autorite-signature AC]]\n"
    "                              [--nom N] [--libelle L] [--date D] [--taches N]\n"
    "                              [--paquet [--seuil-zip64 N]] [--exclure-fichiers-joueur] [--miroir URL]...\n"
    "                              [--sans-decoupe] [--id-jeu ID] [--expire-jours N] [--canal C]\n"
    "                              [--part POURCENTAGE] [--precharger]\n"
    "                              [--s3-point URL --s3-seau SEAU [--s3-prefixe P] [--s3-region R]\n"
    "                               [--s3-ca FICHIER] [--identifiants FICHIER] [--max-age-manifeste S]]\n"
    "        kavri-publier ramasser --sortie DOSSIER [--garder N] [--grace DUREE] [--essai]\n"
    "                               [--s3-point URL --s3-seau SEAU ...]\n"
    "        kavri-publier resigner --sortie DOSSIER --cle FICHIER [--expire-jours N] [--canal C]\n"
    "                               [--s3-point URL --s3-seau SEAU ... [--max-age-manifeste S]]\n"
    "        kavri-publier deployer --sortie DOSSIER --cle FICHIER --part POURCENTAGE [--expire-jours N]\n"
    "                               [--canal C] [--s3-point URL --s3-seau SEAU ... [--max-age-manifeste S]]\n"
    "        kavri-publier revenir --sortie DOSSIER --cle FICHIER --version V [--part POURCENTAGE]\n"
    "                              [--expire-jours N] [--canal C]\n"
    "                              [--s3-point URL --s3-seau SEAU ... [--max-age-manifeste S]]\n"
    "        kavri-publier racine --sortie DOSSIER --version N --cle-racine PUBLIQUE... --seuil M\n"
    "                             --cle-manifeste PUBLIQUE... [--expire-jours N] [--plancher P] [--id-jeu ID]\n"
    "        kavri-publier signer-racine --racine racines/N.json --cle FICHIER\n"
    "        kavri-publier verifier-racines --sortie DOSSIER [--racine-initiale DOC | --cle-integree PUBLIQUE]\n"
    "                                       [--id-jeu ID] [--canal C]\n"
    "        kavri-publier bilan [--graphe FICHIER.svg] JOURNAL...\n"
    "        kavri-publier --help\n";

// The long help, printed on the output stream with code 0. It repeats limits and defaults that the
// code applies elsewhere, such as the range of --part, the suffixes of --grace or the exit codes;
// nothing ties the two together, so a change of one needs the same change here.
constexpr std::string_view aide =
    "kavri-publier : publie un dossier de jeu pour le serveur de mises à jour.\n"
    "\n"
    "kavri-publier cles --prive FICHIER\n"
    "  Crée une paire de clés Ed25519. La clé privée est écrite dans FICHIER, qui ne doit\n"
    "  pas exister (lisible par son seul propriétaire) : une ligne de texte\n"
    "  \"KAVRI-CLE-PRIVEE-v1:\" suivie des 32 octets de la graine en 64 chiffres\n"
    "  hexadécimaux minuscules. La clé publique est affichée sous la forme que le\n"
    "  launcher intègre (KAVRI_CLE_PUBLIQUE à la construction) :\n"
    "  \"KAVRI-CLE-PUBLIQUE-v1:\" suivie de 64 chiffres hexadécimaux.\n"
    "  Gardez la clé privée hors de tout dépôt et de tout dossier publié.\n"
    "\n"
    "kavri-publier publier --jeu DOSSIER --sortie DOSSIER --version N --cle FICHIER --exe CHEMIN ...\n"
    "  Écrit dans la sortie ce que le serveur sert :\n"
    "    fichiers/<h0h1>/<h>[.gz]   un objet par contenu distinct, nommé par son SHA-256,\n"
    "                               compressé en gzip quand c'est plus petit ;\n"
    "                               un fichier de 8 Mio ou plus est découpé en morceaux\n"
    "                               selon son contenu, un membre gzip par morceau, et son\n"
    "                               index (fichiers/<h0h1>/<hi>, brut) est nommé par son\n"
    "                               entrée du manifeste (\"index\") : un launcher qui le\n"
    "                               connaît ne télécharge que les morceaux changés ;\n"
    "    manifest.json              le manifeste (chemins triés par octets) ;\n"
    "    manifest.json.sig          sa signature Ed25519 en Base64 ;\n"
    "    paquet/jeu-v<N>.zip        avec --paquet : le jeu entier en une archive zip, que le\n"
    "                               manifeste nomme (\"paquet\" : chemin, version, h, t).\n"
    "  Les objets déjà présents sont réutilisés ; tout est écrit sous un nom temporaire\n"
    "  puis renommé, le manifeste après les objets et la signature après le manifeste.\n"
    "  Tous les fichiers sont publiés, cachés compris ; un lien symbolique vers un fichier\n"
    "  publie le contenu du fichier, un lien vers un dossier est une erreur. Un dossier\n"
    "  sans fichier n'a pas de place dans le manifeste : il est signalé, pas publié.\n"
    "  Les fichiers propres à chaque joueur (kavri-launcher.ini, Langue.txt,\n"
    "  kavri-launcher.log[.1], kavri-etat.json[.tmp], Data/Etc/ps.dat et kavri-temp/ avec\n"
    "  son contenu, sans égard à la casse) remplaceraient ceux de chacun : leur présence\n"
    "  fait échouer la publication, sauf avec --exclure-fichiers-joueur.\n"
    "\n"
    "  --jeu DOSSIER            le dossier du jeu à publier (tous ses fichiers)\n"
    "  --sortie DOSSIER         l'arborescence du serveur (hors du dossier du jeu)\n"
    "  --version N              version du contenu, entier positif\n"
    "  --cle FICHIER            la clé privée (hors du jeu et de la sortie)\n"
    "  --exe CHEMIN             l'exécutable du jeu, relatif au jeu, séparé par \"/\"\n"
    "  --argument A             un argument donné au jeu (répétable, dans l'ordre)\n"
    "  --dossier-travail D      dossier de travail du jeu, relatif au jeu\n"
    "  --launcher EXE           l'exécutable du launcher à proposer aux joueurs\n"
    "  --autorite-signature AC  refuse un launcher dont la signature Authenticode ne se vérifie\n"
    "                           pas avec l'autorité AC (PEM), par osslsigncode verify\n"
    "  --nom N                  nom de la publication\n"
    "  --libelle L              libellé de version affiché à la place du numéro\n"
    "  --miroir URL             une autre adresse de base qui sert la même arborescence\n"
    "                           (répétable, par ordre de préférence) : les launchers s'y\n"
    "                           replient quand un serveur fait défaut\n"
    "  --date D                 date de publication (par défaut : maintenant, UTC)\n"
    "  --taches N               tâches parallèles (par défaut : une par processeur)\n"
    "  --paquet                 écrit aussi le paquet du jeu complet : chaque fichier sous\n"
    "                           son chemin du manifeste, compressé (deflate) quand son objet\n"
    "                           l'est, stocké sinon ; date fixe 1980-01-01, noms en UTF-8 ;\n"
    "                           Zip64 là où une taille, une position ou le nombre d'entrées\n"
    "                           l'exige. Ses octets ne dépendent que des chemins et des\n"
    "                           contenus : un paquet déjà en place et identique n'est pas\n"
    "                           réécrit.\n"
    "  --seuil-zip64 N          Zip64 dès N octets ou N entrées (essais de lecteurs zip)\n"
    "  --exclure-fichiers-joueur  laisse de côté les fichiers propres à chaque joueur (signalés)\n"
    "  --sans-decoupe           ne découpe aucun fichier : un membre gzip par objet, sans\n"
    "                           index ; les launchers téléchargent chaque fichier changé en\n"
    "                           entier\n"
    "  --id-jeu ID              le jeu que nomme le manifeste (\"jeu\") : un launcher construit\n"
    "                           pour un autre jeu le refuse (par défaut : kavri-morvane)\n"
    "  --expire-jours N         le manifeste expire dans N jours (\"expire\", par défaut : 30) :\n"
    "                           passé ce délai, les launchers n'appliquent plus de mise à jour\n"
    "                           tant qu'il n'est pas signé de nouveau (resigner)\n"
    "  --part POURCENTAGE       déploie la version à cette part des joueurs (de 0.01 à 99.99,\n"
    "                           deux décimales au plus) au lieu de la servir à tous : elle est\n"
    "                           écrite en manifestes/<sha256>.json et le manifeste servi, qui\n"
    "                           reste la version précédente, est signé de nouveau avec la clé\n"
    "                           \"deploiement\" qui la nomme (voir deployer)\n"
    "  --precharger             déploie la version (à 0 % des joueurs sans --part, de 0 à\n"
    "                           99.99 avec) et la fait précharger par les autres : après\n"
    "                           leur mise à jour, leurs launchers en téléchargent les objets\n"
    "                           dans kavri-temp pendant le jeu ; le jour du lancement\n"
    "                           (deployer --part 100, ou une part haussée), leur mise à jour\n"
    "                           ne télécharge aucun objet. Son contenu est lisible par tous\n"
    "                           dès la publication\n"
    "  --canal C                publie dans le canal C (de 1 à 32 caractères parmi a-z, 0-9 et\n"
    "                           « - », sans « - » au début) au lieu du canal par défaut : son\n"
    "                           manifeste (\"canal\" : C) va dans canaux/C/manifest.json(.sig),\n"
    "                           son historique dans canaux/C/manifestes/, son paquet dans\n"
    "                           paquet/C/ ; les objets et les racines sont ceux de l'arborescence.\n"
    "                           Chaque canal a ses versions ; les launchers réglés sur canal=C\n"
    "                           le suivent, les autres ne le voient pas\n"
    "\n"
    "  Publication vers un seau S3 (tout stockage compatible, adressage par chemin) : la\n"
    "  sortie, une fois écrite, est envoyée dans le seau : ce que le manifeste nomme,\n"
    "  rien d'autre. Les objets que le seau a déjà (même nom, taille et MD5) ne sont pas\n"
    "  renvoyés ; les objets, index, paquet et launcher d'abord (Cache-Control\n"
    "  \"public, max-age=31536000, immutable\"), vérifiés dans la liste du seau, puis les\n"
    "  racines (racines/<N>.json.sig puis racines/<N>.json, par version ; un document de\n"
    "  racine déjà servi n'est jamais remplacé), puis la\n"
    "  signature et le manifeste (un max-age court, le même pour les deux), relus et\n"
    "  vérifiés avec la clé. Une version inférieure à celle que le seau sert est\n"
    "  refusée ; une publication à la fois par seau (verrou .kavri-verrou dans le seau).\n"
    "  Interrompue, la publication laisse le seau servir la version précédente ;\n"
    "  relancée depuis le même dossier, elle s'achève. Une requête qui échoue en passant\n"
    "  (408, 429, 500, 502, 503, 504, échange coupé) est refaite, jusqu'à 5 essais, après\n"
    "  une attente croissante ou celle que demande le stockage (Retry-After, 20 s au\n"
    "  plus) ; un autre refus arrête tout, avec la raison du stockage. La clé d'accès\n"
    "  vient de AWS_ACCESS_KEY_ID et AWS_SECRET_ACCESS_KEY, ou d'un fichier\n"
    "  d'identifiants (section [default], hors du dossier du jeu et de la sortie),\n"
    "  jamais de la ligne de commande.\n"
    "  --s3-point URL           l'adresse du stockage (http://hôte:port)\n"
    "  --s3-seau SEAU           le seau\n"
    "  --s3-prefixe P           où l'arborescence se place dans le seau (par défaut : la racine)\n"
    "  --s3-region R            région de la signature (par défaut : us-east-1)\n"
    "  --s3-ca FICHIER          l'autorité (PEM) à croire pour un stockage en https (par\n"
    "                           défaut : celles du système)\n"
    "  --identifiants FICHIER   le fichier d'identifiants du stockage, lisible par son seul\n"
    "                           propriétaire (chmod 600)\n"
    "  --max-age-manifeste S    max-age du manifeste et de sa signature (par défaut : 60)\n"
    "\n"
    "kavri-publier ramasser --sortie DOSSIER ...\n"
    "  Retire du dossier (ou du seau, avec les options --s3-*) les objets et paquets\n"
    "  qu'aucun des N derniers manifestes publiés de chaque canal (gardés par la\n"
    "  publication dans manifestes/ et canaux/C/manifestes/) ne nomme, ni aucun manifeste\n"
    "  servi, s'ils ont plus que le délai de grâce. Affiche chaque\n"
    "  retrait. Ne tourne pas pendant une publication (verrou .kavri-verrou). Sur un\n"
    "  seau, garde aussi ce que son manifeste nomme, et refuse si l'historique du dossier\n"
    "  ne l'a pas. Refuse sans historique. Laisse les noms qui ne sont pas ceux d'un\n"
    "  objet publié (avec « .. », posés par un autre outil).\n"
    "  --garder N               manifestes dont les objets restent (par défaut : 3)\n"
    "  --grace DUREE            âge minimal d'un objet retiré : N suivi de s, m, h ou j\n"
    "                           (par défaut : 7j)\n"
    "  --essai                  dit ce qui serait retiré, sans rien retirer ni prendre\n"
    "                           de verrou\n"
    "\n"
    "kavri-publier resigner --sortie DOSSIER --cle FICHIER [--expire-jours N]\n"
    "  Signe de nouveau le manifeste de la sortie avec une nouvelle expiration (dans N\n"
    "  jours, par défaut 30) et la date de maintenant, sans toucher aucun objet : à lancer\n"
    "  chaque semaine par une tâche planifiée. La clé privée (hors de la sortie) doit être\n"
    "  lisible par son seul propriétaire (chmod 600). Avec les options --s3-*, la nouvelle\n"
    "  paire est envoyée au seau comme par une publication, sous son verrou. Avec\n"
    "  --canal C, le manifeste du canal C.\n"
    "\n"
    "kavri-publier deployer --sortie DOSSIER --cle FICHIER --part POURCENTAGE\n"
    "  Change la part des joueurs à qui va la version en cours de déploiement, en signant\n"
    "  de nouveau le manifeste servi : hausser la part ne fait qu'ajouter des joueurs ;\n"
    "  --part 0 arrête le déploiement (les launchers le voient dans le max-age du\n"
    "  manifeste ; ceux qui ont déjà la version la gardent) ; --part 100 promeut la\n"
    "  version : elle devient le manifeste servi, tel qu'une publication l'aurait écrit,\n"
    "  et les launchers antérieurs au déploiement la prennent aussi. Avec les options\n"
    "  --s3-*, la paire est envoyée au seau comme par une publication. Avec --canal C,\n"
    "  le déploiement du canal C. Une version préchargée (publier --precharger) le reste\n"
    "  hors de la part jusqu'à sa promotion.\n"
    "\n"
    "kavri-publier revenir --sortie DOSSIER --cle FICHIER --version V [--part POURCENTAGE]\n"
    "  Publie une nouvelle version, numérotée au-dessus de toutes celles publiées (servies\n"
    "  ou déployées), dont le contenu est celui de la version V de l'historique : les\n"
    "  launchers de la version fautive reviennent au contenu de V sans refus de version\n"
    "  plus ancienne. Servie à tous, ou déployée à une part avec --part. Les objets de V\n"
    "  doivent être encore dans la sortie. Avec --canal C, la version V et la numérotation\n"
    "  sont celles du canal C.\n"
    "\n"
    "kavri-publier racine --sortie DOSSIER --version N --cle-racine PUBLIQUE... --seuil M ...\n"
    "  Écrit racines/<N>.json dans la sortie, la racine de confiance N : les clés qui\n"
    "  signent les manifestes et le seuil de ses clés qui doit signer la racine N+1. Un\n"
    "  launcher l'accepte signée par au moins le seuil des clés de la racine N-1 (la 1 :\n"
    "  la clé intégrée au build) et par au moins le sien de ses propres clés. Un document\n"
    "  existant n'est jamais remplacé. Chaque PUBLIQUE est un fichier qui tient une clé\n"
    "  publique telle que \"cles\" l'affiche.\n"
    "  --version N              numéro de la racine (la suivante de la dernière publiée)\n"
    "  --cle-racine PUBLIQUE    une clé de racine (répétable)\n"
    "  --seuil M                clés de racine qui doivent signer la racine suivante\n"
    "  --cle-manifeste PUBLIQUE une clé qui signe les manifestes (répétable)\n"
    "  --expire-jours N         expiration de la racine (par défaut : 365 jours)\n"
    "  --plancher P             après cette racine, un manifeste de version P ou plus est\n"
    "                           accepté même sous la version installée (reprise après le\n"
    "                           vol d'une clé qui a signé une version démesurée)\n"
    "  --id-jeu ID              le jeu des manifestes (par défaut : kavri-morvane), le même\n"
    "                           dans toute la chaîne\n"
    "\n"
    "kavri-publier signer-racine --racine racines/N.json --cle FICHIER\n"
    "  Affiche la racine, la signe avec la clé privée FICHIER (chmod 600) et ajoute la\n"
    "  ligne de signature à racines/N.json.sig. Chaque signataire le lance sur sa machine\n"
    "  avec sa clé ; les fichiers .sig se mettent bout à bout (cat a.sig b.sig).\n"
    "\n"
    "kavri-publier verifier-racines --sortie DOSSIER ...\n"
    "  Suit la chaîne des racines de la sortie comme un launcher : depuis la racine 1\n"
    "  intégrée à ce build, ou celle que fait --cle-integree PUBLIQUE (avec --id-jeu), ou\n"
    "  le document --racine-initiale DOC ; affiche chaque maillon et ce qui ne va pas, et\n"
    "  vérifie le manifeste de la sortie (celui du canal C avec --canal C) avec les clés de\n"
    "  la dernière racine acceptée.\n"
    "  Code 1 quand un maillon est refusé, quand la dernière racine ou le manifeste a\n"
    "  expiré, ou quand le manifeste ne serait pas accepté.\n"
    "\n"
    "kavri-publier bilan [--graphe FICHIER.svg] JOURNAL...\n"
    "  Lit les journaux d'accès des serveurs (nginx : format combined ou celui de\n"
    "  scripts/serveurs/servir-nginx.sh ; Varnish : format par défaut de varnishncsa ;\n"
    "  un journal en .gz est lu décompressé), retient les requêtes de kavri-bilan que\n"
    "  les launchers envoient après chaque mise à jour, et affiche par version visée :\n"
    "  exécutions, taux de réussite, échecs par catégorie, durée médiane et 95e\n"
    "  centile, octets épargnés par les morceaux, miroirs utilisés. Les lignes\n"
    "  illisibles sont comptées et sautées ; un journal illisible (absent, .gz\n"
    "  tronqué) donne ce qu'il a pu et le code 1.\n"
    "  --graphe FICHIER.svg     écrit le taux de réussite et la part du déploiement\n"
    "                           par heure (par jour au-delà de trois jours), une image\n"
    "                           SVG qu'un navigateur ouvre\n"
    "\n"
    "Codes de sortie : 0 réussite, 1 échec, 2 ligne de commande invalide.\n";

// A refusal of the command line itself. It is kept apart from `Erreur` because the two end
// differently: this one through `ligneInvalide`, with the usage and code 2, a failure of the work
// through `echecTravail`, with code 1.
struct LigneInvalide {
    std::string raison;
};

// Options "--nom VALEUR" or "--nom=VALEUR"; the repeatable ones gather in order.
struct Analyse {
    // By option name, without the "--". A name is here only when the option was given, so
    // `contains` tells an option left out from one given empty ("--canal="), which `valeur`
    // cannot. An option without a value is held as one empty string.
    std::map<std::string, std::vector<std::string>> valeurs;
};

// `drapeaux` are the options without a value.
std::optional<LigneInvalide> analyser(const std::vector<std::string>& args, std::size_t debut,
                                      const std::vector<std::string_view>& connues,
                                      const std::vector<std::string_view>& repetables, Analyse& a,
                                      const std::vector<std::string_view>& drapeaux = {}) {
    // Each turn takes one option, with its value when that is a separate argument. With `debut` at
    // 1, which skips the command's name, "publier --version 7 --paquet" gives version = {"7"} and
    // paquet = {""}. The first refusal ends the parse with `a` filled only in part, so the callers
    // leave at once.
    for (std::size_t i = debut; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (!arg.starts_with("--")) return LigneInvalide{fmt("argument inattendu : %q", arg)};
        std::string nom;
        std::optional<std::string> valeur;
        // The first '=' ends the name, and the value may hold others: "--argument=a=b" gives
        // "a=b". "--nom=" gives an empty value, which counts as given and does not take the next
        // argument.
        if (auto egal = arg.find('='); egal != std::string_view::npos) {
            nom = std::string(arg.substr(2, egal - 2));
            valeur = std::string(arg.substr(egal + 1));
        } else {
            nom = std::string(arg.substr(2));
        }
        bool connue = false, drapeau = false;
        for (auto c : connues) connue = connue || c == nom;
        for (auto d : drapeaux) drapeau = drapeau || d == nom;
        if (!connue && !drapeau) return LigneInvalide{fmt("option inconnue : %q", arg)};
        if (drapeau) {
            if (valeur) return LigneInvalide{fmt("--%s ne prend pas de valeur", nom)};
            // An empty string stands for the flag, so its list is not empty: `contains` finds it,
            // and a second "--essai" is caught below like any option given twice.
            valeur = "";
        } else if (!valeur) {
            if (i + 1 >= args.size()) return LigneInvalide{fmt("--%s demande une valeur", nom)};
            // The next argument is taken as it is, even when it starts with "--": "--argument
            // --fenetre" passes "--fenetre" to the game. Moving `i` here keeps the loop from
            // reading it as an option.
            valeur = args[++i];
        }
        bool repetable = false;
        for (auto r : repetables) repetable = repetable || r == nom;
        auto& liste = a.valeurs[nom];
        // Without this a second --version or --cle would be silently ignored, since `valeur` reads
        // the first of the list.
        if (!repetable && !liste.empty()) return LigneInvalide{fmt("--%s donnée deux fois", nom)};
        liste.push_back(*valeur);
    }
    return std::nullopt;
}

// The first value of an option, or an empty string when it was not given. Callers use that for
// mandatory options, where "--sortie=" is then as bad as no --sortie; where the difference matters
// they ask `contains` first.
std::string valeur(const Analyse& a, const std::string& nom) {
    auto it = a.valeurs.find(nom);
    return it == a.valeurs.end() ? std::string() : it->second.front();
}

// Returns the exit code, so that a command can report a bad line and leave in one statement. The
// commands call it before any work that writes.
int ligneInvalide(std::ostream& erreurs, std::string_view raison) {
    erreurs << "kavri-publier : " << raison << "\n" << usage;
    return 2;
}

int echecTravail(std::ostream& erreurs, const Erreur& e) {
    erreurs << "kavri-publier : " << e.texte() << "\n";
    return 1;
}

// Makes a key pair and splits it: the private half goes to the file and the public half, alone, to
// the output stream. The message about the file goes to the error stream, so a redirected output
// is a public key file that --cle-racine and --cle-manifeste can read.
int commandeCles(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1, {"prive"}, {}, a)) return ligneInvalide(erreurs, inv->raison);
    std::string fichier = valeur(a, "prive");
    if (fichier.empty()) return ligneInvalide(erreurs, "--prive FICHIER est obligatoire");
    auto paire = genererCles();
    if (!paire) return echecTravail(erreurs, paire.error());
    // The private key is stored first: if the file cannot be written, no public key is shown, and
    // nobody starts using one whose private half is lost.
    if (auto s = ecrireClePrivee(fichier, paire->graine); !s) return echecTravail(erreurs, s.error());
    erreurs << "clé privée écrite dans " << fichier << "\n";
    sortie << texteClePublique(paire->publique) << "\n";
    return 0;
}

// The whole text must be a decimal number that fits 64 bits: "", "+5", " 5", "5x" and an overflow
// all give none. A minus sign is read, so "-5" gives -5 and the callers that need a positive
// number check for it.
std::optional<std::int64_t> entier(std::string_view s) {
    std::int64_t v = 0;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || fin != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

// Shows the first and the last report of each step, and at most one a
// second between.
std::function<void(const Avancement&)> afficheurAvancement(std::ostream& erreurs) {
    // What was last shown, kept between calls inside the returned function. `etape` is a copy, so
    // it does not depend on the text of the report it came from. A `quand` at the clock's epoch
    // means that the step has shown nothing yet.
    struct Affiche {
        std::string etape;
        std::chrono::steady_clock::time_point quand;
        bool fini = false;
    };
    return [&erreurs, affiche = Affiche{}](const Avancement& av) mutable {
        // A new step name starts afresh: with `quand` back at zero the delay below does not apply,
        // so its first report is shown even within a second of the previous step's last.
        if (av.etape != affiche.etape) affiche = Affiche{std::string(av.etape), {}, false};
        // Once a step has shown its full count, later reports under the same name are dropped, so
        // the final line is not printed twice.
        if (affiche.fini) return;
        auto maintenant = std::chrono::steady_clock::now();
        bool fin = av.fait == av.total;
        // Reports at 0 s, 0.4 s and 1.2 s show the first and the third. The last one of a step
        // skips the delay, so the display does not stop at 97/100 when the work is done.
        if (!fin && affiche.quand != std::chrono::steady_clock::time_point() &&
            maintenant - affiche.quand < std::chrono::seconds(1))
            return;
        affiche.quand = maintenant;
        affiche.fini = fin;
        erreurs << av.etape << " : " << av.fait << "/" << av.total << "\n" << std::flush;
    };
}

// "90", "90s", "15m", "12h", "7j" (or "7d"): seconds.
std::optional<std::int64_t> duree(std::string_view s) {
    std::int64_t facteur = 1;
    if (!s.empty()) {
        switch (s.back()) {
            case 's': facteur = 1; break;
            case 'm': facteur = 60; break;
            case 'h': facteur = 3600; break;
            case 'j':
            case 'd': facteur = 86400; break;
            // 0 marks a last character that is no unit. It then stays in the text with a factor of
            // 1: "90" is read whole as 90 seconds, while "7x" reaches `entier` with its 'x' and is
            // refused.
            default: facteur = 0;
        }
        if (facteur != 0) s.remove_suffix(1);
        else facteur = 1;
    }
    // "15m" is now "15" with a factor of 60 and gives 900; a lone "m" leaves nothing and gives
    // none. The limit is divided rather than the count multiplied, which could itself overflow:
    // for days it is 106751991167300.
    auto n = entier(s);
    // A count of days past what 64 bits of seconds hold is no duration.
    if (!n || *n < 0 || *n > std::numeric_limits<std::int64_t>::max() / facteur) return std::nullopt;
    return *n * facteur;
}

// The options that describe the bucket, added by `avec` to the list of each command that can work
// on one. Giving any of them asks for a bucket, so `reglagesSeau` then demands the address and the
// name too. --max-age-manifeste is not among them: it belongs to the commands that send a
// manifest, which `ramasser` does not.
const std::vector<std::string_view> optionsSeau = {"s3-point", "s3-seau", "s3-prefixe", "s3-region",
                                                   "identifiants", "s3-ca"};

// The store is addressed path-style from its root: "http://h:p/x" would
// put the bucket under /x, which this tool does not sign for.
bool pointAvecChemin(std::string_view point) {
    const Adresse a = decouperAdresse(point);
    return (!a.chemin.empty() && a.chemin != "/") || a.requete || a.fragment;
}

// The bucket given by the --s3-* options, nullopt without them.
Resultat<std::optional<ReglagesSeau>> reglagesSeau(const Analyse& a) {
    // Any bucket option counts, even --identifiants alone: the command then fails for want of
    // --s3-point rather than quietly working on the local tree only.
    bool une = false;
    for (auto o : optionsSeau) une = une || a.valeurs.contains(std::string(o));
    if (!une) return std::optional<ReglagesSeau>();
    if (auto e = transportIndisponible()) return echec(*e);
    if (valeur(a, "s3-point").empty() || valeur(a, "s3-seau").empty())
        return echec(std::string("--s3-point et --s3-seau vont ensemble"));
    ReglagesSeau r;
    r.point = valeur(a, "s3-point");
    r.seau = valeur(a, "s3-seau");
    if (pointAvecChemin(r.point))
        return echec(fmt("--s3-point : l'adresse du stockage seule est attendue (http://hôte:port), sans chemin, "
                         "pas %q ; le dossier dans le seau se donne avec --s3-prefixe",
                         r.point));
    r.prefixe = valeur(a, "s3-prefixe");
    // Without the option the region that `ReglagesSeau` starts with stays. An empty one, as a
    // script with an unset variable would give it, is refused here.
    if (a.valeurs.contains("s3-region")) r.region = valeur(a, "s3-region");
    if (r.region.empty()) return echec(std::string("--s3-region : région vide (sans l'option : us-east-1)"));
    r.autorite = valeur(a, "s3-ca");
    // Checked now, so that a wrong path is named as such instead of showing up as a failed
    // connection in the middle of a send; an empty "--s3-ca=" does not fall back on the system's
    // authorities.
    if (a.valeurs.contains("s3-ca") && (r.autorite.empty() || !plateforme::infoFichier(r.autorite)))
        return echec(fmt("--s3-ca : fichier d'autorité introuvable : %q", r.autorite));
    // Without --identifiants the name is empty, which sends `lireIdentifiants` to the environment.
    auto id = lireIdentifiants(valeur(a, "identifiants"));
    if (!id) return echec(id.error());
    r.identifiants = std::move(*id);
    return std::optional<ReglagesSeau>(std::move(r));
}

// The test seam that interrupts a publication to a bucket.
std::optional<std::int64_t> arretEssai() {
    auto v = plateforme::variableEnvironnement("KAVRI_ESSAI_ARRET_ENVOI");
    if (!v) return std::nullopt;
    return entier(*v);
}

std::vector<std::string_view> avec(std::vector<std::string_view> a, const std::vector<std::string_view>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The command that ran, as a shell line an operator can paste.
std::string commandeShell(const std::vector<std::string>& args) {
    std::string ligne = "kavri-publier";
    for (const auto& a : args) {
        // Quotes are added only where the shell could need them: "jeu/v2" stays as it is, "Mon
        // Jeu" gets them. An empty argument is not simple either, since without '' it would vanish
        // from the line.
        bool simple = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
            auto o = static_cast<unsigned char>(c);  // the bytes of UTF-8 letters are safe too
            return std::isalnum(o) || o >= 0x80 || std::string_view("-_./=:@%+,").find(c) != std::string_view::npos;
        });
        ligne += ' ';
        if (simple) {
            ligne += a;
            continue;
        }
        ligne += '\'';
        // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds \'
        // and opens them again: l'eau becomes 'l'\''eau'.
        for (char c : a) ligne += c == '\'' ? std::string("'\\''") : std::string(1, c);
        ligne += '\'';
    }
    return ligne;
}

// "--canal C": a channel name, or empty without the option (the default channel).
Resultat<std::string> canalDemande(const Analyse& a) {
    // An empty "--canal=" goes on to the name check instead of standing for the default channel,
    // so a script with an unset variable is not taken to mean the channel of all players.
    if (!a.valeurs.contains("canal")) return std::string();
    const std::string canal = valeur(a, "canal");
    if (auto s = maj::ControlerNomCanal(canal); !s) return echec(erreurf("--canal : %w", s.error()));
    return canal;
}

// "--expire-jours N", `defaut` without it.
Resultat<std::int64_t> joursExpiration(const Analyse& a, std::int64_t defaut) {
    if (!a.valeurs.contains("expire-jours")) return defaut;
    auto n = entier(valeur(a, "expire-jours"));
    // The upper bound also keeps the arithmetic of the dates small: 10000 days are 864000000
    // seconds, far from overflowing 64 bits when added to the present time.
    if (!n || *n < 1 || *n > expireJoursMax)
        return echec(fmt("--expire-jours : nombre de jours de 1 à %d attendu, pas %q", expireJoursMax,
                         valeur(a, "expire-jours")));
    return *n;
}

// How a command that sends the manifest pair sends it: the bucket of the
// --s3-* options and "--max-age-manifeste", which serves only with one;
// nullopt without a bucket.
Resultat<std::optional<OptionsEnvoi>> optionsEnvoi(const Analyse& a) {
    OptionsEnvoi envoi;
    const bool maxAge = a.valeurs.contains("max-age-manifeste");
    if (maxAge) {
        auto n = entier(valeur(a, "max-age-manifeste"));
        if (!n || *n < 0) return echec(Erreur("--max-age-manifeste : nombre de secondes attendu"));
        envoi.maxAgeManifeste = *n;
    }
    // Two levels: a failed `Resultat` is a wrong or incomplete bucket, an empty optional inside a
    // good one is no bucket asked for. The callers keep the same distinction, with `!envoi` for a
    // bad line and `!*envoi` for local work only.
    auto seau = reglagesSeau(a);
    if (!seau) return echec(seau.error());
    if (!*seau) {
        if (maxAge) return echec(Erreur("--max-age-manifeste ne sert qu'avec --s3-seau"));
        return std::optional<OptionsEnvoi>();
    }
    envoi.seau = std::move(**seau);
    return std::optional(std::move(envoi));
}

// Sends the tree `envoi.sortie` to its bucket, as `args` asked for `travail`.
int envoyerLaSortie(OptionsEnvoi envoi, std::string_view travail, const std::vector<std::string>& args,
                    std::ostream& sortie, std::ostream& erreurs) {
    envoi.arretApres = arretEssai();
    auto envoye = envoyerAuSeau(envoi, [&](std::string_view ligne) { erreurs << ligne << "\n" << std::flush; });
    if (!envoye) {
        int code = echecTravail(erreurs, envoye.error());
        // For this one error running the same command again is the remedy, so the line to paste
        // follows the reason; other errors show the reason alone, and the code is 1 in both cases.
        if (envoye.error().est(ErrPaireIncoherente()))
            erreurs << "pour réparer, relancez la même " << travail << " :\n  " << commandeShell(args) << "\n";
        return code;
    }
    sortie << "seau : " << envoye->envoyes << " envoyés (" << envoye->octetsEnvoyes << " octets), "
           << envoye->dejaPresents << " déjà présents\n";
    return 0;
}

// Checks the whole command line first, from the options to the bucket's credentials, then
// publishes into the local tree, then sends it. A refusal of the line therefore leaves the tree
// untouched, while a failed send comes after a tree that is already written: running the command
// again from the same folder completes it.
int commandePublier(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1,
                            avec({"jeu", "sortie", "version", "cle", "exe", "argument", "dossier-travail", "launcher",
                                  "autorite-signature", "nom", "libelle", "date", "taches", "seuil-zip64", "miroir",
                                  "max-age-manifeste", "id-jeu", "expire-jours", "part", "canal"},
                                 optionsSeau),
                            {"argument", "miroir"}, a,
                            {"paquet", "exclure-fichiers-joueur", "sans-decoupe", "precharger"}))
        return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"jeu", "sortie", "version", "cle", "exe"}) {
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    }
    Options o;
    o.jeu = valeur(a, "jeu");
    o.sortie = valeur(a, "sortie");
    o.cle = valeur(a, "cle");
    o.exe = valeur(a, "exe");
    auto version = entier(valeur(a, "version"));
    if (!version || *version <= 0) return ligneInvalide(erreurs, fmt("--version : entier positif attendu, pas %q", valeur(a, "version")));
    o.version = *version;
    // `valeur` would return only the first --argument; the whole list is taken, in the order of
    // the command line, which is the order the game is to receive them in.
    if (auto it = a.valeurs.find("argument"); it != a.valeurs.end()) o.arguments = it->second;
    o.dossier = valeur(a, "dossier-travail");
    o.launcher = valeur(a, "launcher");
    o.autoriteSignature = valeur(a, "autorite-signature");
    if (!o.autoriteSignature.empty() && o.launcher.empty())
        return ligneInvalide(erreurs, "--autorite-signature ne sert qu'avec --launcher");
    o.nom = valeur(a, "nom");
    o.libelle = valeur(a, "libelle");
    o.date = valeur(a, "date");
    if (a.valeurs.contains("id-jeu")) o.identifiantJeu = valeur(a, "id-jeu");
    if (o.identifiantJeu.empty()) return ligneInvalide(erreurs, "--id-jeu : identifiant vide");
    auto canal = canalDemande(a);
    if (!canal) return ligneInvalide(erreurs, canal.error().texte());
    o.canal = *canal;
    if (auto jours = joursExpiration(a, expireJoursParDefaut); !jours) return ligneInvalide(erreurs, jours.error().texte());
    else o.expireJours = *jours;
    if (auto it = a.valeurs.find("miroir"); it != a.valeurs.end()) {
        for (const auto& url : it->second) {
            auto base = maj::urlDeBase(url);
            if (!base) return ligneInvalide(erreurs, fmt("--miroir : adresse http ou https attendue, pas %q", url));
            o.miroirs.push_back(std::move(*base));
        }
    }
    if (a.valeurs.contains("taches")) {
        auto n = entier(valeur(a, "taches"));
        if (!n || *n < 1 || *n > 256) return ligneInvalide(erreurs, "--taches : entier de 1 à 256 attendu");
        o.taches = static_cast<int>(*n);
    }
    o.precharger = a.valeurs.contains("precharger");
    if (a.valeurs.contains("part")) {
        // A pre-load may start with no player on the release.
        auto part = lirePart(valeur(a, "part"));
        // A part is a whole number of hundredths of a percent: "0.01" reads as 1, the lowest
        // accepted without --precharger. The total is refused because serving everyone is the
        // plain publication, which needs no rollout.
        if (!part || *part < (o.precharger ? 0 : 1) || *part >= maj::partTotale)
            return ligneInvalide(erreurs, fmt("--part : pourcentage de %s à 99.99 attendu, pas %q (pour 100, "
                                              "publiez sans --part)",
                                              o.precharger ? "0" : "0.01", valeur(a, "part")));
        o.part = *part;
    } else if (o.precharger) {
        // A present 0, not an absent part: the release becomes a rollout that no player is given
        // yet, and --precharger has something to pre-load. Left absent, the version would be
        // served to all.
        o.part = 0;
    }
    o.paquet = a.valeurs.contains("paquet");
    o.exclureFichiersDuJoueur = a.valeurs.contains("exclure-fichiers-joueur");
    o.decoupe = !a.valeurs.contains("sans-decoupe");
    if (a.valeurs.contains("seuil-zip64")) {
        auto n = entier(valeur(a, "seuil-zip64"));
        if (!n || *n < 1) return ligneInvalide(erreurs, "--seuil-zip64 : entier positif attendu");
        if (!o.paquet) return ligneInvalide(erreurs, "--seuil-zip64 ne sert qu'avec --paquet");
        // One number serves as both limits, so with --seuil-zip64 10 an archive reaches Zip64 at
        // 10 bytes or at 10 entries, whichever comes first.
        o.seuilsZip64.octets = static_cast<std::uint64_t>(*n);
        o.seuilsZip64.entrees = static_cast<std::uint64_t>(*n);
    }
    // Read before `publier` runs: a missing credential or a bad address stops the command while
    // nothing has been written.
    auto envoi = optionsEnvoi(a);
    if (!envoi) return ligneInvalide(erreurs, envoi.error().texte());

    // With a bucket, `publier` is not asked to keep the manifest in the history: at this point the
    // bucket does not serve the version, and the send can still fail.
    o.garderHistorique = !*envoi;
    o.identifiants = valeur(a, "identifiants");
    auto bilan = publier(o, afficheurAvancement(erreurs));
    if (!bilan) return echecTravail(erreurs, bilan.error());
    for (const auto& d : bilan->dossiersVides) erreurs << "dossier vide non publié : " << d << "\n";
    for (const auto& f : bilan->fichiersDuJoueurExclus) erreurs << "fichier propre au joueur non publié : " << f << "\n";
    // A build of this tool with a key integrated tells when the manifest is
    // signed by another one: its launcher would refuse it.
    if (auto integree = maj::CleIntegree(); !integree.empty() && bilan->clePublique != texteClePublique(integree))
        erreurs << "attention : la clé de signature n'est pas celle intégrée à ce build ("
                << texteClePublique(integree) << ")\n";
    sortie << "fichiers : " << bilan->fichiers << " (" << bilan->octets << " octets)\n"
           << "objets : " << bilan->objets << " (écrits : " << bilan->objetsEcrits << ", " << bilan->octetsEcrits
           << " octets ; réutilisés : " << bilan->objetsReutilises << ")\n";
    if (bilan->paquet)
        sortie << "paquet : " << bilan->paquet->chemin << " (" << bilan->paquet->t << " octets, "
               << (bilan->paquet->ecrit ? "écrit" : "inchangé") << ")\n";
    // This asks whether a part is there, not whether it is above zero: a pre-load at 0 % also
    // takes this branch, and the manifest is then described as signed again rather than as the new
    // version.
    if (o.part) {
        sortie << "déploiement : version " << o.version;
        if (!o.canal.empty()) sortie << " du canal " << o.canal;
        sortie << " pour " << textePart(*o.part) << " % des joueurs";
        if (o.precharger) sortie << ", préchargée par les autres";
        sortie << ", nommée par le manifeste servi, signé de nouveau par " << bilan->clePublique << "\n";
    } else {
        sortie << "manifeste : version " << o.version;
        if (!o.canal.empty()) sortie << " du canal " << o.canal;
        sortie << ", signé par " << bilan->clePublique << "\n";
    }
    // The tree is complete here, and without a bucket that was the whole task. Otherwise the send
    // gets the same tree, key and channel the publication used; with another channel or folder it
    // would send something else than what was just written.
    if (!*envoi) return 0;

    (*envoi)->sortie = o.sortie;
    (*envoi)->cle = o.cle;
    (*envoi)->taches = o.taches;
    (*envoi)->canal = o.canal;
    return envoyerLaSortie(std::move(**envoi), "publication", args, sortie, erreurs);
}

// Removes unused objects from the tree, or from the bucket when one is given. Here the bucket
// settings go straight into the options: there is no local step followed by a send, and so no
// --max-age-manifeste.
int commandeRamasser(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1, avec({"sortie", "garder", "grace"}, optionsSeau), {}, a, {"essai"}))
        return ligneInvalide(erreurs, inv->raison);
    OptionsRamassage o;
    o.sortie = valeur(a, "sortie");
    if (o.sortie.empty()) return ligneInvalide(erreurs, "--sortie est obligatoire");
    if (a.valeurs.contains("garder")) {
        auto n = entier(valeur(a, "garder"));
        if (!n || *n < 1 || *n > 1000000) return ligneInvalide(erreurs, "--garder : entier positif attendu");
        o.garder = static_cast<int>(*n);
    }
    if (a.valeurs.contains("grace")) {
        auto d = duree(valeur(a, "grace"));
        if (!d) return ligneInvalide(erreurs, fmt("--grace : durée attendue (7j, 12h, 30m, 90s), pas %q", valeur(a, "grace")));
        o.graceS = *d;
    }
    o.essai = a.valeurs.contains("essai");
    auto seau = reglagesSeau(a);
    if (!seau) return ligneInvalide(erreurs, seau.error().texte());
    o.seau = std::move(*seau);

    const std::string_view verbe = o.essai ? "à retirer : " : "retiré : ";
    // Each object is printed and flushed when it is reported, not from the final summary, so a run
    // that fails midway has already shown what it removed.
    auto bilan = ramasser(o, [&](const Retrait& r) { sortie << verbe << r.nom << " (" << r.taille << " octets)\n" << std::flush; });
    if (!bilan) return echecTravail(erreurs, bilan.error());
    std::int64_t octets = 0;
    for (const auto& r : bilan->retires) octets += r.taille;
    std::string versions;
    for (auto v : bilan->versions) versions += (versions.empty() ? "" : ", ") + std::to_string(v);
    for (const auto& nom : bilan->etrangers)
        sortie << "laissé, nom qui n'est pas celui d'un objet publié : " << nom << "\n";
    sortie << "versions gardées : " << versions;
    // Fewer versions than asked is not an error, but the operator is told, since the objects kept
    // reach less far back than --garder suggests.
    if (const auto n = bilan->versions.size(); n < static_cast<std::size_t>(o.garder))
        sortie << " (" << n << " sur " << o.garder << " demandées : l'historique n'en tient pas plus)";
    sortie << "\n"
           << (o.essai ? "à retirer : " : "retirés : ") << bilan->retires.size() << " (" << octets
           << " octets) ; référencés : " << bilan->gardes << " ; récents gardés : " << bilan->jeunesGardes
           << (bilan->etrangers.empty() ? "" : fmt(" ; étrangers laissés : %d", bilan->etrangers.size())) << "\n";
    return 0;
}

// Gives the manifest a new expiry and signature without publishing content, then sends the pair as
// a publication does. The help has it run by a scheduled task, where the exit code alone must tell
// whether the renewal worked, the send included.
int commandeResigner(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1, avec({"sortie", "cle", "expire-jours", "max-age-manifeste", "canal"}, optionsSeau),
                            {}, a))
        return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"sortie", "cle"})
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    OptionsResignature o;
    o.sortie = valeur(a, "sortie");
    o.cle = valeur(a, "cle");
    auto canal = canalDemande(a);
    if (!canal) return ligneInvalide(erreurs, canal.error().texte());
    o.canal = *canal;
    auto jours = joursExpiration(a, expireJoursParDefaut);
    if (!jours) return ligneInvalide(erreurs, jours.error().texte());
    o.expireJours = *jours;
    auto envoi = optionsEnvoi(a);
    if (!envoi) return ligneInvalide(erreurs, envoi.error().texte());
    o.garderHistorique = !*envoi;
    auto bilan = resigner(o);
    if (!bilan) return echecTravail(erreurs, bilan.error());
    sortie << "manifeste : version " << bilan->version << ", expire le " << bilan->expire << ", signé par "
           << bilan->clePublique << "\n";
    if (!*envoi) return 0;
    (*envoi)->sortie = o.sortie;
    (*envoi)->cle = o.cle;
    (*envoi)->canal = o.canal;
    return envoyerLaSortie(std::move(**envoi), "re-signature", args, sortie, erreurs);
}

// Changes how many players get the version under rollout. One number covers three operations: 0
// stops it, 100 makes it the manifest served to all, and anything between sets the share; whether
// it was promoted is read back from the result.
int commandeDeployer(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1,
                            avec({"sortie", "cle", "part", "expire-jours", "max-age-manifeste", "canal"}, optionsSeau),
                            {}, a))
        return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"sortie", "cle", "part"})
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    OptionsDeploiement o;
    o.sortie = valeur(a, "sortie");
    o.cle = valeur(a, "cle");
    auto canal = canalDemande(a);
    if (!canal) return ligneInvalide(erreurs, canal.error().texte());
    o.canal = *canal;
    // Unlike in `commandeRevenir`, both ends are allowed: 0 and 100 are orders here, not mistakes.
    auto part = lirePart(valeur(a, "part"));
    if (!part) return ligneInvalide(erreurs, fmt("--part : pourcentage de 0 à 100 attendu, pas %q", valeur(a, "part")));
    o.part = *part;
    auto jours = joursExpiration(a, expireJoursParDefaut);
    if (!jours) return ligneInvalide(erreurs, jours.error().texte());
    o.expireJours = *jours;
    auto envoi = optionsEnvoi(a);
    if (!envoi) return ligneInvalide(erreurs, envoi.error().texte());
    o.garderHistorique = !*envoi;
    auto bilan = deployer(o);
    if (!bilan) return echecTravail(erreurs, bilan.error());
    // The order matters: a promotion is tested first. A part of 0 is called a stop only when
    // nothing is pre-loaded; with a pre-load the launchers still fetch the version, so the last
    // branch prints 0 % and says that the others pre-load it.
    if (bilan->promue)
        sortie << "déploiement : version " << bilan->versionDesignee << " promue, servie à tous\n";
    else if (o.part == 0 && !bilan->prechargement)
        sortie << "déploiement : version " << bilan->versionDesignee
               << " arrêtée (part 0) ; les joueurs qui l'ont la gardent\n";
    else
        sortie << "déploiement : version " << bilan->versionDesignee << " pour " << textePart(o.part)
               << " % des joueurs" << (bilan->prechargement ? ", préchargée par les autres" : "") << "\n";
    sortie << "manifeste : version " << bilan->versionServie << ", signé par " << bilan->clePublique << "\n";
    if (!*envoi) return 0;
    (*envoi)->sortie = o.sortie;
    (*envoi)->cle = o.cle;
    (*envoi)->canal = o.canal;
    return envoyerLaSortie(std::move(**envoi), "commande deployer", args, sortie, erreurs);
}

// Publishes the content of an old version under a new, higher number. Launchers refuse to go back
// to a lower version, so a return has to look like an update: `o.version` names the content
// wanted, and `bilan->version` the number it was published under.
int commandeRevenir(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1,
                            avec({"sortie", "cle", "version", "part", "expire-jours", "max-age-manifeste", "canal"},
                                 optionsSeau),
                            {}, a))
        return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"sortie", "cle", "version"})
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    OptionsRetour o;
    o.sortie = valeur(a, "sortie");
    o.cle = valeur(a, "cle");
    auto canal = canalDemande(a);
    if (!canal) return ligneInvalide(erreurs, canal.error().texte());
    o.canal = *canal;
    auto version = entier(valeur(a, "version"));
    if (!version || *version <= 0)
        return ligneInvalide(erreurs, fmt("--version : entier positif attendu, pas %q", valeur(a, "version")));
    o.version = *version;
    if (a.valeurs.contains("part")) {
        auto part = lirePart(valeur(a, "part"));
        // Both ends are refused here. A return for 0 % would reach nobody and has no pre-load to
        // justify it, and a return for all is the command without --part, where `o.part` stays
        // empty.
        if (!part || *part <= 0 || *part >= maj::partTotale)
            return ligneInvalide(erreurs, fmt("--part : pourcentage de 0.01 à 99.99 attendu, pas %q (pour 100, "
                                              "revenez sans --part)",
                                              valeur(a, "part")));
        o.part = *part;
    }
    auto jours = joursExpiration(a, expireJoursParDefaut);
    if (!jours) return ligneInvalide(erreurs, jours.error().texte());
    o.expireJours = *jours;
    auto envoi = optionsEnvoi(a);
    if (!envoi) return ligneInvalide(erreurs, envoi.error().texte());
    o.garderHistorique = !*envoi;
    auto bilan = revenir(o);
    if (!bilan) return echecTravail(erreurs, bilan.error());
    // With 8 as the highest version published, a return to 6 prints a number above 8, with the
    // content of 6.
    sortie << "retour : version " << bilan->version << " au contenu de la version " << o.version;
    if (o.part) sortie << ", déployée pour " << textePart(*o.part) << " % des joueurs";
    sortie << "\nmanifeste signé par " << bilan->clePublique << "\n";
    if (!*envoi) return 0;
    (*envoi)->sortie = o.sortie;
    (*envoi)->cle = o.cle;
    (*envoi)->canal = o.canal;
    return envoyerLaSortie(std::move(**envoi), "commande revenir", args, sortie, erreurs);
}

// A public key file, as "cles" prints the key.
Resultat<std::string> lireClePubliqueFichier(const std::string& chemin) {
    auto texte = plateforme::lireFichier(chemin, 4096);
    if (!texte) return echec(erreurf("clé publique : %w", texte.error()));
    // A private key is recognised before decoding, so that the mix-up gets its own message, which
    // names the file and does not repeat its content.
    if (rogner(*texte).starts_with(prefixeClePrivee))
        return echec(fmt("%s tient une clé privée : donnez le fichier de sa clé publique, et gardez celui-ci hors "
                         "de toute sortie",
                         chemin));
    // An empty string is the decoder's way to say that the text is no key; it must not reach a
    // root, where it would count as one of the keys.
    std::string cle = maj::decoderCle(rogner(*texte));
    if (cle.empty()) return echec(fmt("%s : clé publique illisible (%s suivi de 64 chiffres hexadécimaux attendu)",
                                      chemin, prefixeClePublique));
    return cle;
}

Resultat<std::vector<std::string>> lireClesPubliques(const Analyse& a, const std::string& nom) {
    // Keys stay in the order of the options. The first file that fails ends the reading: a root
    // written with only the keys that could be read would have fewer signers than intended.
    std::vector<std::string> cles;
    if (auto it = a.valeurs.find(nom); it != a.valeurs.end())
        for (const auto& chemin : it->second) {
            auto c = lireClePubliqueFichier(chemin);
            if (!c) return echec(erreurf("--%s : %w", nom, c.error()));
            cles.push_back(std::move(*c));
        }
    return cles;
}

// What a signer reads before signing, and a checker after.
void decrireRacine(std::ostream& sortie, const maj::Racine& r) {
    // Ends with a newline but does not start with one, so a caller may begin the line itself, as
    // `commandeVerifierRacines` does with "racine 1 (intégrée) : ". The expiry and the floor are
    // optional: a root without an expiry says so, one without a floor prints no line for it.
    sortie << "racine " << r.Version << " du jeu " << r.Jeu << ", "
           << (r.Expire ? "expire le " + dateUtc(*r.Expire) : std::string("sans expiration")) << "\n"
           << "  clés de racine (seuil " << r.Seuil << " sur " << r.ClesRacine.size() << ") :\n";
    for (const auto& c : r.ClesRacine) sortie << "    " << texteClePublique(c) << "\n";
    sortie << "  clés de manifeste :\n";
    for (const auto& c : r.ClesManifeste) sortie << "    " << texteClePublique(c) << "\n";
    if (r.Plancher) sortie << "  plancher : version " << *r.Plancher << "\n";
}

// Writes an unsigned root document. The signatures are added later through `commandeSignerRacine`,
// by each holder of a key, and `commandeVerifierRacines` checks the result. The document must be
// final when it is written, since the signatures cover its bytes.
int commandeRacine(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1,
                            {"sortie", "version", "cle-racine", "seuil", "cle-manifeste", "expire-jours", "plancher",
                             "id-jeu"},
                            {"cle-racine", "cle-manifeste"}, a))
        return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"sortie", "version", "cle-racine", "seuil", "cle-manifeste"})
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    maj::Racine r;
    for (auto [nom, champ] : {std::pair{"version", &r.Version}, std::pair{"seuil", &r.Seuil}}) {
        auto n = entier(valeur(a, nom));
        if (!n || *n < 1) return ligneInvalide(erreurs, fmt("--%s : entier positif attendu, pas %q", nom, valeur(a, nom)));
        *champ = *n;
    }
    if (a.valeurs.contains("plancher")) {
        auto n = entier(valeur(a, "plancher"));
        if (!n || *n < 1) return ligneInvalide(erreurs, fmt("--plancher : entier positif attendu, pas %q", valeur(a, "plancher")));
        r.Plancher = *n;
    }
    // The game has to stay the same along the whole chain, so --id-jeu must be repeated for each
    // new root of a game that is not the default one.
    r.Jeu = a.valeurs.contains("id-jeu") ? valeur(a, "id-jeu") : std::string(identifiantJeuParDefaut);
    auto jours = joursExpiration(a, expireJoursRacineParDefaut);
    if (!jours) return ligneInvalide(erreurs, jours.error().texte());
    r.Expire = secondesMaintenant() + *jours * 86400;
    auto clesRacine = lireClesPubliques(a, "cle-racine");
    if (!clesRacine) return echecTravail(erreurs, clesRacine.error());
    r.ClesRacine = std::move(*clesRacine);
    auto clesManifeste = lireClesPubliques(a, "cle-manifeste");
    if (!clesManifeste) return echecTravail(erreurs, clesManifeste.error());
    r.ClesManifeste = std::move(*clesManifeste);
    // What is written is what launchers read: the document is checked by their reader.
    const std::string document = ecrireRacine(r);
    if (auto v = maj::decoderRacine(document); !v) return echecTravail(erreurs, v.error());

    StockageArbre arbre(valeur(a, "sortie"));
    const std::string nom = maj::cheminRacine(r.Version);
    // Three outcomes: the read fails, the document is there, or it is absent. Only the last goes
    // on; a failed read is not taken for absence, which would risk writing over a signed root.
    auto existant = arbre.lire(nom);
    if (!existant) return echecTravail(erreurs, existant.error());
    if (*existant)
        return echecTravail(erreurs, Erreur(fmt("%s existe déjà : un document de racine n'est jamais remplacé (ses "
                                                "signatures ne vaudraient plus)",
                                                arbre.designation(nom))));
    if (auto s = arbre.deposerTexte(nom, document, {}); !s) return echecTravail(erreurs, s.error());
    decrireRacine(sortie, r);
    sortie << "écrite dans " << arbre.designation(nom) << " ; à signer par au moins " << r.Seuil
           << " de ses clés de racine et le seuil de la racine " << r.Version - 1
           << " (signer-racine), puis à vérifier (verifier-racines)\n";
    return 0;
}

// The folder and the name of a file's path.
std::pair<std::string, std::string> separerChemin(const std::string& chemin) {
    // Both separators are accepted. "racines/2.json" gives "racines" and "2.json", "2.json" gives
    // "." and "2.json", and "/2.json" keeps its slash as the folder, since an empty folder would
    // not name the root.
    const auto barre = chemin.find_last_of("/\\");
    if (barre == std::string::npos) return {".", chemin};
    return {barre == 0 ? chemin.substr(0, 1) : chemin.substr(0, barre), chemin.substr(barre + 1)};
}

// Adds one signature to a root. The document itself is not rewritten; only the .sig beside it
// grows by a line. Signers may work one after another on the same files, or each on a copy, with
// the lines put together afterwards.
int commandeSignerRacine(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1, {"racine", "cle"}, {}, a)) return ligneInvalide(erreurs, inv->raison);
    for (std::string obligatoire : {"racine", "cle"})
        if (valeur(a, obligatoire).empty()) return ligneInvalide(erreurs, fmt("--%s est obligatoire", obligatoire));
    const std::string chemin = valeur(a, "racine");
    auto document = plateforme::lireFichier(chemin, maj::tailleMaxRacine);
    if (!document) return echecTravail(erreurs, Erreur(fmt("--racine : %s", document.error().texte())));
    // Decoded before the private key is opened: a file that is no valid root is not signed, and
    // the description below can show what the signature covers.
    auto r = maj::decoderRacine(*document);
    if (!r) return echecTravail(erreurs, Erreur(fmt("%s : %s", chemin, r.error().texte())));
    auto graine = lireClePriveeProtegee(valeur(a, "cle"));
    if (!graine) return echecTravail(erreurs, graine.error());
    auto publique = clePublique(*graine);
    if (!publique) return echecTravail(erreurs, publique.error());
    // The signature covers the bytes as read from the disk, not the decoded fields: a change of
    // spacing alone would void it.
    auto signature = signer(*graine, *document);
    if (!signature) return echecTravail(erreurs, signature.error());

    const auto [dossier, base] = separerChemin(chemin);
    StockageArbre arbre(dossier);
    auto signatures = arbre.lire(base + ".sig");
    if (!signatures) return echecTravail(erreurs, signatures.error());
    // No .sig file yet is the normal case of the first signer and gives an empty text.
    std::string texte = signatures->value_or("");
    decrireRacine(sortie, *r);
    // Only this signer's key is in the list, so 1 means that its signature is already there. The
    // command then ends well without writing, and a second run adds no second line.
    if (maj::signataires(*document, texte, {*publique}) == 1) {
        sortie << "déjà signée par " << texteClePublique(*publique) << "\n";
        return 0;
    }
    // Files joined or edited by hand may lack a last newline; without this one the new signature
    // would be glued to the line before it.
    if (!texte.empty() && !texte.ends_with('\n')) texte += '\n';
    texte += ligneSignature(*publique, *signature);
    if (auto s = arbre.deposerTexte(base + ".sig", texte, {}); !s) return echecTravail(erreurs, s.error());
    sortie << "signée par " << texteClePublique(*publique) << " : " << chemin << ".sig\n";
    return 0;
}

// Walks the chain of roots of a tree as a launcher would, then checks the manifest with the keys
// of the last root accepted. What launchers would refuse is counted in `problemes` and the checks
// go on, so one run can show several problems; a file whose reading fails ends the command at
// once.
int commandeVerifierRacines(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    Analyse a;
    if (auto inv = analyser(args, 1, {"sortie", "racine-initiale", "cle-integree", "id-jeu", "canal"}, {}, a))
        return ligneInvalide(erreurs, inv->raison);
    auto canal = canalDemande(a);
    if (!canal) return ligneInvalide(erreurs, canal.error().texte());
    if (valeur(a, "sortie").empty()) return ligneInvalide(erreurs, "--sortie est obligatoire");
    if (a.valeurs.contains("racine-initiale") && (a.valeurs.contains("cle-integree") || a.valeurs.contains("id-jeu")))
        return ligneInvalide(erreurs, "--racine-initiale nomme déjà ses clés et son jeu : sans --cle-integree ni --id-jeu");
    maj::Racine initiale;
    std::string_view origine = "intégrée";
    if (a.valeurs.contains("racine-initiale")) {
        const std::string chemin = valeur(a, "racine-initiale");
        auto document = plateforme::lireFichier(chemin, maj::tailleMaxRacine);
        if (!document) return echecTravail(erreurs, Erreur(fmt("--racine-initiale : %s", document.error().texte())));
        auto r = maj::decoderRacine(*document);
        if (!r) return echecTravail(erreurs, Erreur(fmt("%s : %s", chemin, r.error().texte())));
        initiale = std::move(*r);
        origine = "initiale";
    } else {
        // The key built into the tool is the default; --cle-integree replaces it, to check a tree
        // for launchers built with another key.
        std::string cle = maj::CleIntegree();
        if (a.valeurs.contains("cle-integree")) {
            auto c = lireClePubliqueFichier(valeur(a, "cle-integree"));
            if (!c) return echecTravail(erreurs, c.error());
            cle = std::move(*c);
        }
        if (cle.empty())
            return ligneInvalide(erreurs, "ce build n'intègre aucune clé : donnez celle des launchers (--cle-integree "
                                          "PUBLIQUE) ou --racine-initiale DOC");
        // The first root of a launcher need not be a file: it is made from the built-in key and
        // the game, and the chain starts from there.
        initiale = maj::racineIntegree(cle, a.valeurs.contains("id-jeu") ? valeur(a, "id-jeu")
                                                                     : std::string(identifiantJeuParDefaut));
    }

    StockageArbre arbre(valeur(a, "sortie"));
    auto chaine = parcourirRacines(arbre, initiale);
    if (!chaine) return echecTravail(erreurs, chaine.error());
    const std::int64_t maintenant = secondesMaintenant();
    int problemes = 0;
    sortie << "racine " << initiale.Version << " (" << origine << ") : ";
    decrireRacine(sortie, initiale);
    for (const auto& m : chaine->maillons) {
        sortie << maj::cheminRacine(m.version) << " : ";
        // The two counts go together: `parElleMeme` is read under the test of `parPrecedente`
        // alone, so both must be set when the signatures were counted.
        if (m.parPrecedente)
            sortie << "signée par " << *m.parPrecedente << " clé(s) de la racine " << m.version - 1 << " et "
                   << *m.parElleMeme << " des siennes ; ";
        // `acceptee` is read only for a link without a refusal; the `continue` keeps a refused one
        // from reaching it. `chaine->derniere` is the last root accepted, hence the one where
        // launchers stay.
        if (m.refus) {
            ++problemes;
            sortie << "refusée : " << m.refus->texte() << " ; les launchers s'arrêtent à la racine "
                   << chaine->derniere.Version << " et n'appliquent aucune mise à jour tant qu'elle est servie\n";
            continue;
        }
        sortie << "acceptée, ";
        decrireRacine(sortie, *m.acceptee);
    }
    // A root that the walk does not reach counts as a problem too, because its signers may believe
    // it in force.
    for (const auto& nom : chaine->horsChaine) {
        ++problemes;
        sortie << nom << " : hors de la chaîne, aucun launcher ne l'atteint\n";
    }
    const maj::Racine& derniere = chaine->derniere;
    // Only the last accepted root is tested, so an older one past its date is no problem when its
    // successor is in place. `Expire` is read without a test of its own, which relies on an
    // expired root having one.
    if (maj::expiree(derniere, maintenant)) {
        ++problemes;
        sortie << "la racine " << derniere.Version << " a expiré le " << dateUtc(*derniere.Expire)
               << " : les launchers n'appliquent aucune mise à jour avant la publication de la suivante\n";
    }

    // The manifest served beside the roots, as a launcher at the newest root
    // following the channel takes it.
    const std::string cheminManifeste = maj::cheminManifeste(*canal);
    // Both files are read before either is judged. A failed read ends the command, while an absent
    // file is an empty optional and is judged below.
    auto manifeste = arbre.lire(cheminManifeste);
    auto signature = arbre.lire(cheminManifeste + ".sig");
    if (!manifeste) return echecTravail(erreurs, manifeste.error());
    if (!signature) return echecTravail(erreurs, signature.error());
    if (*manifeste) {
        // A missing .sig and one that is not Base64 both leave `brute` empty, and the manifest
        // then counts as unsigned.
        auto brute = *signature ? decoderBase64(rogner(**signature)) : std::nullopt;
        // One valid signature by any manifest key is enough; unlike roots, manifests have no
        // threshold. The bytes of the file are verified, not the decoded manifest.
        const bool signe = brute && std::ranges::any_of(derniere.ClesManifeste, [&](const std::string& c) {
            return maj::verifierEd25519(c, **manifeste, *brute);
        });
        auto m = maj::decoderManifeste(**manifeste);
        // The signature is judged before the content: nothing of a manifest that no key vouches
        // for is printed, and a signed one that cannot be decoded is reported as such.
        if (!signe) {
            ++problemes;
            sortie << "manifeste : sa signature ne se vérifie avec aucune clé de manifeste de la racine "
                   << derniere.Version << " : les launchers le refusent\n";
        } else if (!m) {
            ++problemes;
            sortie << "manifeste illisible : " << m.error().texte() << "\n";
        } else {
            sortie << "manifeste : version " << m->Version << ", signé par une clé de la racine " << derniere.Version;
            // A manifest without a game is let through; only a different one is a problem. This
            // check and those after it continue the same output line, so several problems of one
            // manifest can show together.
            if (!m->Jeu.empty() && m->Jeu != derniere.Jeu) {
                ++problemes;
                sortie << ", mais du jeu " << m->Jeu << " : les launchers du jeu " << derniere.Jeu << " le refusent";
            }
            // The channel is compared even when it is empty, the default one: a manifest copied
            // from one channel's folder to another still has a valid signature, and this field is
            // what gives it away.
            if (m->Canal != *canal) {
                ++problemes;
                sortie << ", mais du canal " << maj::nomLisibleCanal(m->Canal) << " : les launchers du canal "
                       << maj::nomLisibleCanal(*canal) << " le refusent";
            }
            if (const auto& d = m->Deploiement) {
                sortie << ", déploie la version " << d->Version << " pour " << textePart(d->Part) << " % des joueurs";
                if (d->Prechargement) sortie << ", préchargée par les autres";
                // The designated manifest is found by its hash, which the signed one holds. When
                // it is missing or fails its check, the players of the part are the ones who
                // cannot update.
                auto designe = arbre.lire(maj::cheminManifesteDesigne(d->H));
                if (!designe) return echecTravail(erreurs, designe.error());
                // An absent document is turned into the same kind of result as a failed check, so
                // one branch reports both.
                auto controle = *designe ? maj::controlerManifesteDesigne(*m, **designe)
                                         : Resultat<maj::Manifeste>(echec(fmt("%s absent", maj::cheminManifesteDesigne(d->H))));
                if (!controle) {
                    ++problemes;
                    sortie << ", mais " << controle.error().texte() << " : les launchers de la part refusent la mise à jour";
                }
            }
            // A date that cannot be read counts as expired, as does one equal to the present
            // second; only an empty field means no expiry.
            const auto finManifeste = lireDateIso(m->Expire);
            if (m->Expire.empty()) sortie << ", sans expiration";
            else if (!finManifeste || *finManifeste <= maintenant) {
                ++problemes;
                sortie << ", expiré le " << m->Expire << " : à signer de nouveau (resigner)";
            } else {
                sortie << ", expire le " << m->Expire;
            }
            sortie << "\n";
        }
    } else if (!canal->empty()) {
        // An absent manifest is a problem only for a named channel. For the default one nothing is
        // said, so a tree that holds only roots so far can be checked as well.
        ++problemes;
        sortie << cheminManifeste << " : absent, les launchers du canal " << *canal << " ne trouvent pas de mise à jour\n";
    }
    // The details went to the output stream as they were found; the total goes to the error
    // stream, and a single problem is enough to make the code 1.
    if (problemes > 0) {
        erreurs << "kavri-publier : " << problemes << " problème(s) dans la chaîne des racines de "
                << arbre.designation("") << "\n";
        return 1;
    }
    return 0;
}

// The reports of the access logs, summed up; their graph on request.
int commandeBilan(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    // This command parses its own line, because `analyser` refuses arguments without "--", which
    // is what the logs are.
    std::vector<std::string> journaux;
    std::string graphe;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--graphe" || arg.starts_with("--graphe=")) {
            if (!graphe.empty()) return ligneInvalide(erreurs, "--graphe donnée deux fois");
            if (arg == "--graphe") {
                if (i + 1 >= args.size()) return ligneInvalide(erreurs, "--graphe demande une valeur");
                graphe = args[++i];
            } else {
                graphe = std::string(arg.substr(9));
            }
            if (graphe.empty()) return ligneInvalide(erreurs, "--graphe demande une valeur");
        } else if (arg.starts_with("--")) {
            return ligneInvalide(erreurs, fmt("option inconnue : %q", arg));
        } else {
            journaux.emplace_back(arg);
        }
    }
    if (journaux.empty()) return ligneInvalide(erreurs, "bilan : au moins un journal attendu");

    std::vector<Execution> executions;
    // Counts two things under one figure: lines in no known format, and report requests whose
    // query cannot be read.
    std::int64_t illisibles = 0;
    // A log that cannot be read whole (a compressed one cut short by a
    // rotation) still gives what it holds, and the others are read.
    int statut = 0;
    for (const std::string& journal : journaux) {
        auto lu = pourChaqueLigneJournal(journal, [&](std::string_view ligne) {
            if (rogner(ligne).empty()) return;
            auto requete = lireLigneAcces(ligne);
            if (!requete) {
                ++illisibles;
                return;
            }
            auto q = requeteDeBilan(requete->cible);
            if (!q) return;
            if (auto e = lireExecution(*q, requete->heure)) executions.push_back(std::move(*e));
            else ++illisibles;
        });
        // The message is printed at once and only the code is remembered: the lines read before
        // the failure are already in `executions`, and the next log is opened.
        if (!lu) statut = echecTravail(erreurs, lu.error());
    }
    // Printed even when a log failed, and from all logs together, since a period may be spread
    // over several rotated files.
    ecrireSyntheses(sortie, executions, illisibles);
    if (!graphe.empty()) {
        const std::string svg = grapheBilan(executions);
        // The graph comes after the summary, so a failure to write it does not cost the figures.
        if (auto s = plateforme::ecrireFichier(graphe, svg); !s) return echecTravail(erreurs, s.error());
        sortie << "graphe écrit : " << graphe << "\n";
    }
    return statut;
}

}  // namespace

// Takes the arguments without the program's name, so `args[0]` is the command, and returns the
// exit code of the process instead of ending it. Both streams come from the caller.
int executer(const std::vector<std::string>& args, std::ostream& sortie, std::ostream& erreurs) {
    if (args.empty()) return ligneInvalide(erreurs, "commande manquante");
    const std::string& commande = args[0];
    if (commande == "--help" || commande == "-h" || commande == "aide") {
        sortie << aide;
        return 0;
    }
    // Only the second place is looked at, before the command's name is even checked: "publier
    // --help" prints the help, while a --help further on is an unknown option, or the value of the
    // option before it.
    if (args.size() >= 2 && (args[1] == "--help" || args[1] == "-h")) {
        sortie << aide;
        return 0;
    }
    // Each command gets the whole list and starts to read at 1, past its own name. The names here
    // must match those the usage and the help show.
    if (commande == "cles") return commandeCles(args, sortie, erreurs);
    if (commande == "publier") return commandePublier(args, sortie, erreurs);
    if (commande == "ramasser") return commandeRamasser(args, sortie, erreurs);
    if (commande == "resigner") return commandeResigner(args, sortie, erreurs);
    if (commande == "deployer") return commandeDeployer(args, sortie, erreurs);
    if (commande == "revenir") return commandeRevenir(args, sortie, erreurs);
    if (commande == "racine") return commandeRacine(args, sortie, erreurs);
    if (commande == "signer-racine") return commandeSignerRacine(args, sortie, erreurs);
    if (commande == "verifier-racines") return commandeVerifierRacines(args, sortie, erreurs);
    if (commande == "bilan") return commandeBilan(args, sortie, erreurs);
    return ligneInvalide(erreurs, fmt("commande inconnue : %q", commande));
}

}  // namespace kavri::publier
