// The publisher's root of trust commands (racine, signer-racine,
// verifier-racines) and the re-signing of a served manifest (resigner).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/cle.hpp"
#include "maj/crypto.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/chaine_racines.hpp"
#include "publier/cles.hpp"
#include "publier/horloge.hpp"
#include "publier/ligne.hpp"
#include "publier/racine_ecriture.hpp"
#include "support/dossier_jeu.hpp"
#include "support/ligne_publier.hpp"
#include "support/systeme.hpp"

using namespace kavri;
namespace fs = std::filesystem;

namespace {

using essai::lancerPublier;
using essai::SortiePublier;

// Seconds since 1970 of a date the tool wrote, -1 when unreadable.
std::int64_t secondes(std::string_view date) {
    using namespace publier;
    auto s = lireDateIso(date);
    return s ? *s : -1;
}

// Posix permission bits exist only where "/" is the one path separator.
bool modesPosix() { return separateursSysteme().size() == 1; }

// A tree "sortie" and key pairs made by the tool: "<nom>.prive" and "<nom>.pub".
class Racines : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        // "integree" stands for the key built into launchers: root 1's.
        for (const char* nom : {"integree", "a", "b", "c", "manifeste"}) creerCles(nom);
    }
    void creerCles(const std::string& nom) {
        SortiePublier s = lancerPublier({"cles", "--prive", prive(nom)});
        ASSERT_EQ(s.statut, 0) << s.err;
        poser(nom + ".pub", s.out);
        publiques_[nom] = maj::decoderCle(rogner(s.out));
    }
    std::string prive(const std::string& nom) const { return chemin(nom + ".prive"); }
    std::string pub(const std::string& nom) const { return chemin(nom + ".pub"); }
    std::string sortie() const { return chemin("sortie"); }
    std::string lire(const std::string& c) const {
        auto r = plateforme::lireFichier(chemin(c), 1 << 26);
        return r ? *r : "<absent>";
    }

    // `racine` for version `n` of "sortie": root keys a, b, c with threshold 2, manifests by "manifeste".
    SortiePublier ecrireRacine(int n, std::vector<std::string> options = {}) {
        std::vector<std::string> ligne = {"racine",       "--sortie",    sortie(),      "--version",       std::to_string(n),
                                          "--cle-racine", pub("a"),      "--cle-racine", pub("b"),         "--cle-racine",
                                          pub("c"),       "--seuil",     "2",           "--cle-manifeste", pub("manifeste")};
        ligne.insert(ligne.end(), options.begin(), options.end());
        return lancerPublier(ligne);
    }
    SortiePublier signer(const std::string& document, const std::string& cle) {
        return lancerPublier({"signer-racine", "--racine", chemin(document), "--cle", prive(cle)});
    }
    SortiePublier verifier() { return lancerPublier({"verifier-racines", "--sortie", sortie(), "--cle-integree", pub("integree")}); }
    // A game published into "sortie", signed by `cle`.
    SortiePublier publierJeu(const std::string& cle, std::vector<std::string> options = {}) {
        poser("jeu/Game.exe", "le jeu");
        poser("jeu/Data/a.dat", std::string(3000, 'a'));
        std::vector<std::string> ligne = {"publier", "--jeu", chemin("jeu"), "--sortie", sortie(), "--version", "7",
                                          "--cle", prive(cle), "--exe", "Game.exe"};
        ligne.insert(ligne.end(), options.begin(), options.end());
        return lancerPublier(ligne);
    }

    std::map<std::string, std::string> publiques_;
};

}  // namespace

// The ceremony: root 2 written once, each signer signs a copy of it on his
// own machine, the signature files are put end to end; the chain then holds
// only with the threshold of root 1 and of root 2's own keys, each key once.
TEST_F(Racines, DeuxSignatairesSurTroisCombinesPuisVerifies) {
    SortiePublier ecrite = ecrireRacine(2);
    ASSERT_EQ(ecrite.statut, 0) << ecrite.err;
    const std::string document = lire("sortie/racines/2.json");
    auto r = maj::decoderRacine(document);
    ASSERT_TRUE(r) << r.error().texte() << document;
    EXPECT_EQ(r->Version, 2);
    EXPECT_EQ(r->Jeu, "kavri-morvane");
    EXPECT_EQ(r->Seuil, 2);
    EXPECT_EQ(r->ClesRacine, (std::vector{publiques_["a"], publiques_["b"], publiques_["c"]}));
    EXPECT_EQ(r->ClesManifeste, std::vector{publiques_["manifeste"]});
    ASSERT_TRUE(r->Expire);
    EXPECT_NEAR(static_cast<double>(*r->Expire - publier::secondesMaintenant()), 365.0 * 86400, 600);
    EXPECT_FALSE(r->Plancher);
    // A document in place is never replaced: its signatures would no longer hold.
    SortiePublier encore = ecrireRacine(2, {"--seuil", "1"});
    EXPECT_EQ(encore.statut, 2) << "--seuil given twice";
    encore = ecrireRacine(2, {"--plancher", "3"});
    EXPECT_EQ(encore.statut, 1);
    EXPECT_NE(encore.err.find("jamais remplacé"), std::string::npos) << encore.err;
    EXPECT_EQ(lire("sortie/racines/2.json"), document);

    // Each signer on his own machine, with a copy of the document.
    std::map<std::string, std::string> lignes;
    for (const char* nom : {"integree", "a", "b", "c", "manifeste"}) {
        poser(std::string("machine-") + nom + "/2.json", document);
        SortiePublier s = signer(std::string("machine-") + nom + "/2.json", nom);
        ASSERT_EQ(s.statut, 0) << s.err;
        EXPECT_NE(s.out.find("racine 2 du jeu kavri-morvane"), std::string::npos) << "the signer sees what he signs";
        lignes[nom] = lire(std::string("machine-") + nom + "/2.json.sig");
        EXPECT_EQ(lignes[nom].find(hexMinuscule(publiques_[nom]) + " "), 0u) << lignes[nom];
        // Signing again adds nothing.
        s = signer(std::string("machine-") + nom + "/2.json", nom);
        EXPECT_EQ(s.statut, 0) << s.err;
        EXPECT_EQ(lire(std::string("machine-") + nom + "/2.json.sig"), lignes[nom]);
    }

    ASSERT_EQ(publierJeu("manifeste").statut, 0);
    struct Cas {
        std::vector<std::string> signataires;
        const char* compte;  // the distinct signers counted
        bool acceptee;
    };
    const Cas cas[] = {
        {{"integree", "a", "b"}, "1 clé(s) de la racine 1 et 2 des siennes", true},
        {{"c", "integree", "b"}, "1 clé(s) de la racine 1 et 2 des siennes", true},
        {{"integree", "a", "a"}, "1 clé(s) de la racine 1 et 1 des siennes", false},
        {{"integree", "a", "manifeste"}, "1 clé(s) de la racine 1 et 1 des siennes", false},
        {{"a", "b", "c"}, "0 clé(s) de la racine 1 et 3 des siennes", false},
    };
    for (const auto& c : cas) {
        std::string combinees;
        for (const auto& nom : c.signataires) combinees += lignes[nom];
        SCOPED_TRACE(combinees);
        poser("sortie/racines/2.json.sig", combinees);
        SortiePublier v = verifier();
        EXPECT_NE(v.out.find(std::string("racines/2.json : signée par ") + c.compte +
                             (c.acceptee ? " ; acceptée" : " ; refusée")),
                  std::string::npos)
            << v.out;
        EXPECT_EQ(v.statut, c.acceptee ? 0 : 1) << v.out << v.err;
        EXPECT_EQ(v.out.find("manifeste : version 7, signé par une clé de la racine 2, expire le ") != std::string::npos,
                  c.acceptee)
            << v.out;
    }
}

// Every way a link can be wrong is reported with what is wrong, and the
// chain's good links before it still as accepted.
TEST_F(Racines, UnMaillonFautifEstSignale) {
    ASSERT_EQ(ecrireRacine(2).statut, 0);
    for (const char* nom : {"integree", "a", "b"}) ASSERT_EQ(signer("sortie/racines/2.json", nom).statut, 0);
    ASSERT_EQ(publierJeu("manifeste").statut, 0);
    auto graine = [&](const std::string& nom) {
        auto g = publier::lireClePrivee(prive(nom));
        return g ? *g : std::string();
    };
    // Root 3 written by the library, with an expiry the command would not write.
    auto racineExpiree = [&] {
        maj::Racine r;
        r.Version = 3;
        r.Expire = secondes("2020-01-01T00:00:00Z");
        r.Jeu = "kavri-morvane";
        r.ClesRacine = {publiques_["a"], publiques_["b"]};
        r.Seuil = 2;
        r.ClesManifeste = {publiques_["manifeste"]};
        const std::string d = publier::ecrireRacine(r);
        poser("sortie/racines/3.json", d);
        std::string sig;
        for (const char* nom : {"a", "b"}) sig += publier::ligneSignature(publiques_[nom], *publier::signer(graine(nom), d));
        poser("sortie/racines/3.json.sig", sig);
    };
    auto racine3 = [&](std::vector<std::string> options, std::vector<std::string> signataires) {
        ASSERT_EQ(ecrireRacine(3, options).statut, 0);
        for (const auto& nom : signataires) ASSERT_EQ(signer("sortie/racines/3.json", nom).statut, 0);
    };
    struct Cas {
        const char* nom;
        std::function<void()> preparer;
        const char* attendu;  // in the report
        int statut;
    };
    const Cas cas[] = {
        {"racine 3 en règle", [&] { racine3({}, {"a", "b"}); }, "racines/3.json : signée par 2 clé(s) de la racine 2 et 2 des siennes ; acceptée", 0},
        {"version qui ne suit pas",
         [&] {
             ASSERT_EQ(ecrireRacine(4).statut, 0);
             fs::rename(essai::versChemin(chemin("sortie/racines/4.json")), essai::versChemin(chemin("sortie/racines/3.json")));
             for (const char* nom : {"a", "b"}) ASSERT_EQ(signer("sortie/racines/3.json", nom).statut, 0);
         },
         "version 4", 1},
        {"autre jeu", [&] { racine3({"--id-jeu", "autre-jeu"}, {"a", "b"}); }, "; refusée : ", 1},
        {"une clé de racine sous le seuil", [&] { racine3({}, {"a"}); },
         "racines/3.json : signée par 1 clé(s) de la racine 2 et 1 des siennes ; refusée", 1},
        {"document changé après les signatures",
         [&] {
             racine3({}, {"a", "b"});
             std::string d = lire("sortie/racines/3.json");
             d.replace(d.find("\"seuil\":2"), 9, "\"seuil\":1");
             poser("sortie/racines/3.json", d);
         },
         "racines/3.json : signée par 0 clé(s) de la racine 2 et 0 des siennes ; refusée", 1},
        {"signatures absentes", [&] { racine3({}, {}); }, "refusée : racines/3.json.sig absent", 1},
        {"trou dans la chaîne",
         [&] {
             racine3({}, {"a", "b"});
             ASSERT_EQ(ecrireRacine(5).statut, 0);
         },
         "racines/5.json : hors de la chaîne", 1},
        {"dernière racine expirée", racineExpiree, "la racine 3 a expiré le 2020-01-01T00:00:00Z", 1},
        {"manifeste signé par une clé que la racine ne nomme plus",
         [&] {
             racine3({}, {"a", "b"});
             ASSERT_EQ(publierJeu("integree").statut, 0);
         },
         "manifeste : sa signature ne se vérifie avec aucune clé de manifeste de la racine 3", 1},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        for (const char* nom : {"3.json", "3.json.sig", "4.json", "5.json"})
            (void)plateforme::supprimer(chemin(std::string("sortie/racines/") + nom));
        c.preparer();
        SortiePublier v = verifier();
        EXPECT_EQ(v.statut, c.statut) << v.out << v.err;
        EXPECT_NE(v.out.find(c.attendu), std::string::npos) << v.out;
        EXPECT_NE(v.out.find("racines/2.json : signée par 1 clé(s) de la racine 1 et 2 des siennes ; acceptée"),
                  std::string::npos)
            << v.out;
        if (c.statut != 0) {
            EXPECT_NE(v.err.find("problème(s) dans la chaîne des racines"), std::string::npos) << v.err;
        }
    }
}

// Re-signing writes the manifest again with a new expiry and date, and its
// signature: every other file of the tree keeps its bytes and its date.
TEST_F(Racines, ResignerNeChangeQueLaPaireDuManifeste) {
    ASSERT_EQ(publierJeu("manifeste", {"--date", "2026-12-21T08:00:00Z"}).statut, 0);
    auto avant = maj::decoderManifeste(lire("sortie/manifest.json"));
    ASSERT_TRUE(avant);
    // Each file's bytes and modification date.
    auto releve = [&] {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> r;
        const auto racine = essai::versChemin(sortie());
        for (const auto& f : fs::recursive_directory_iterator(racine)) {
            const std::string nom = essai::depuisChemin(f.path().lexically_relative(racine));
            if (!f.is_regular_file() || nom.starts_with("manifest") || nom.starts_with(".")) continue;
            r[nom] = {lire("sortie/" + nom), f.last_write_time()};
        }
        return r;
    };
    const auto objets = releve();
    ASSERT_GE(objets.size(), 2u);

    SortiePublier s = lancerPublier({"resigner", "--sortie", sortie(), "--cle", prive("manifeste"), "--expire-jours", "7"});
    ASSERT_EQ(s.statut, 0) << s.err;
    EXPECT_EQ(releve(), objets);
    const std::string texte = lire("sortie/manifest.json");
    auto apres = maj::decoderManifeste(texte);
    ASSERT_TRUE(apres);
    EXPECT_NEAR(static_cast<double>(secondes(apres->Expire) - publier::secondesMaintenant()), 7.0 * 86400, 600);
    EXPECT_NE(apres->Date, avant->Date);
    EXPECT_GT(secondes(apres->Date), 0) << apres->Date;
    EXPECT_NE(s.out.find("expire le " + apres->Expire), std::string::npos) << s.out;
    auto sansDates = [](maj::Manifeste m) {
        m.Date.clear();
        m.Expire.clear();
        return maj::ecrireManifeste(m);
    };
    EXPECT_EQ(sansDates(*apres), sansDates(*avant));
    auto sig = decoderBase64(rogner(lire("sortie/manifest.json.sig")));
    ASSERT_TRUE(sig);
    EXPECT_TRUE(maj::verifierEd25519(publiques_["manifeste"], texte, *sig));
    EXPECT_EQ(lire("sortie/manifestes/manifest-v7.json"), texte);

    // A member this tool does not write would be lost: refused, the pair left as it was.
    std::string etranger = texte;
    etranger.insert(etranger.size() - 1, R"(,"inconnu":"beta")");
    poser("sortie/manifest.json", etranger);
    s = lancerPublier({"resigner", "--sortie", sortie(), "--cle", prive("manifeste")});
    EXPECT_EQ(s.statut, 1);
    EXPECT_NE(s.err.find("n'est pas tel que cet outil l'écrit"), std::string::npos) << s.err;
    EXPECT_EQ(lire("sortie/manifest.json"), etranger);
}

// A private key is read from a file only its owner may read, and a value
// that is not a file's name (a key pasted on the command line) is never
// printed back; a private key given as a public one is refused without echo.
TEST_F(Racines, ClesPriveesProtegees) {
    ASSERT_EQ(ecrireRacine(2).statut, 0);
    ASSERT_EQ(publierJeu("manifeste").statut, 0);
    const std::string manifeste = lire("sortie/manifest.json");
    const std::string texteCle(rogner(lire("a.prive")));
    const std::string graine = texteCle.substr(texteCle.find(':') + 1);
    poser("sortie/notes/cle.prive", lire("manifeste.prive"));
    fs::permissions(essai::versChemin(chemin("sortie/notes/cle.prive")), fs::perms::owner_read | fs::perms::owner_write);
    struct Cas {
        const char* nom;
        std::vector<std::string> ligne;
        bool ouvrirLaCle;  // the key file made readable by all first
        const char* attendu;
    };
    const Cas cas[] = {
        {"signer-racine, clé 0644", {"signer-racine", "--racine", chemin("sortie/racines/2.json"), "--cle", prive("a")},
         true, "chmod 600"},
        {"resigner, clé 0644", {"resigner", "--sortie", sortie(), "--cle", prive("a")}, true, "chmod 600"},
        {"signer-racine, clé sur la ligne",
         {"signer-racine", "--racine", chemin("sortie/racines/2.json"), "--cle", texteCle}, false,
         "aucun fichier à ce nom"},
        {"resigner, clé sur la ligne", {"resigner", "--sortie", sortie(), "--cle", texteCle}, false,
         "aucun fichier à ce nom"},
        {"resigner, clé dans la sortie", {"resigner", "--sortie", sortie(), "--cle", chemin("sortie/notes/cle.prive")},
         false, "elle serait publiée"},
        {"racine, clé privée pour une publique",
         {"racine", "--sortie", sortie(), "--version", "3", "--cle-racine", prive("a"), "--seuil", "1",
          "--cle-manifeste", pub("manifeste")},
         false, "tient une clé privée"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.ouvrirLaCle) {
            if (!modesPosix()) continue;
            fs::permissions(essai::versChemin(prive("a")),
                            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        }
        SortiePublier s = lancerPublier(c.ligne);
        fs::permissions(essai::versChemin(prive("a")), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(s.statut, 1) << s.out << s.err;
        EXPECT_NE(s.err.find(c.attendu), std::string::npos) << s.err;
        EXPECT_EQ((s.out + s.err).find(graine), std::string::npos) << "the key is never echoed";
        EXPECT_FALSE(plateforme::existe(chemin("sortie/racines/2.json.sig")));
        EXPECT_FALSE(plateforme::existe(chemin("sortie/racines/3.json")));
        EXPECT_EQ(lire("sortie/manifest.json"), manifeste);
    }
}
