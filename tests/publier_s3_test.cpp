#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/crypto.hpp"
#include "maj/deploiement.hpp"
#include "maj/manifeste.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/envoi_seau.hpp"
#include "publier/historique.hpp"
#include "publier/horloge.hpp"
#include "publier/identifiants.hpp"
#include "publier/ligne.hpp"
#include "publier/protection_secret.hpp"
#include "publier/ramassage.hpp"
#include "publier/seau.hpp"
#include "publier/signature_s3.hpp"
#include "publier/stockage_arbre.hpp"
#include "publier/verrou.hpp"
#include "support/dossier_jeu.hpp"
#include "support/serveur_test.hpp"
#include "support/socket_test.hpp"
#include "support/systeme.hpp"

using namespace kavri;
using namespace kavri::publier;

namespace {

std::string valeur(const Entetes& entetes, std::string_view nom) {
    for (const auto& [n, v] : entetes)
        if (n == nom) return v;
    return "";
}

// A bucket "seau" on the test server: a small store of the names it is told
// of (an upload keeps its body, with the MD5 as ETag, and "If-None-Match: *"
// refuses a name already there; a reading gives it back or 404; a deletion
// forgets it), a listing of what it holds, and a test may answer some
// requests instead (a fault), by their number from 1.
class SeauScripte {
public:
    using Panne = std::function<std::optional<test::ReponseTest>(const test::RequeteRecue&, int numero)>;

    explicit SeauScripte(Panne panne = {}) : panne_(std::move(panne)) {
        serveur_.route("/seau", [this](const test::RequeteRecue& r) {
            std::string liste = "<ListBucketResult><IsTruncated>false</IsTruncated>";
            {
                std::lock_guard v(mu_);
                for (const auto& [nom, corps] : objets_)
                    liste += fmt("<Contents><Key>%s</Key><LastModified>2026-01-31T12:00:00.000Z</LastModified>"
                                 "<ETag>&quot;%s&quot;</ETag><Size>%d</Size></Contents>",
                                 nom, md5(corps), corps.size());
            }
            return repondre(r, {.corps = liste + "</ListBucketResult>"});
        });
        accepter(std::string(nomVerrou));
    }
    void accepter(const std::string& nom) {
        serveur_.route("/seau/" + nom, [this, nom](const test::RequeteRecue& r) {
            if (auto p = panne(r)) return *p;
            std::lock_guard v(mu_);
            auto it = objets_.find(nom);
            if (r.methode == "PUT") {
                if (r.entete("If-None-Match") == "*" && it != objets_.end()) return test::ReponseTest{.statut = 412};
                objets_[nom] = r.corps;
                return test::ReponseTest{.entetes = {{"ETag", "\"" + md5(r.corps) + "\""}}};
            }
            if (r.methode == "DELETE") {
                if (it != objets_.end()) objets_.erase(it);
                return test::ReponseTest{.statut = 204};
            }
            if (it == objets_.end()) return test::ReponseTest{.statut = 404, .corps = "<Error><Code>NoSuchKey</Code></Error>"};
            return test::ReponseTest{.corps = it->second};
        });
    }
    // Puts `nom` in the store as another tool would, without a route of its own.
    void poser(const std::string& nom, std::string corps) {
        std::lock_guard v(mu_);
        objets_[nom] = std::move(corps);
    }
    bool tient(const std::string& nom) {
        std::lock_guard v(mu_);
        return objets_.contains(nom);
    }
    ReglagesSeau reglages() const {
        ReglagesSeau r;
        r.point = "http://" + serveur_.adresse();
        r.seau = "seau";
        r.identifiants = {"CLE", "SECRET"};
        r.reprises.premiereAttente = std::chrono::milliseconds(1);
        r.reprises.attenteMax = std::chrono::milliseconds(20);
        return r;
    }
    int requetes() const { return numero_.load(); }
    test::ServeurTest& serveur() { return serveur_; }

private:
    static std::string md5(std::string_view octets) {
        char d[16];
        gcry_md_hash_buffer(GCRY_MD_MD5, d, octets.data(), octets.size());
        return hexMinuscule(std::string_view(d, sizeof d));
    }
    std::optional<test::ReponseTest> panne(const test::RequeteRecue& r) {
        int n = ++numero_;
        return panne_ ? panne_(r, n) : std::nullopt;
    }
    test::ReponseTest repondre(const test::RequeteRecue& r, test::ReponseTest normale) {
        if (auto p = panne(r)) return *p;
        return normale;
    }
    Panne panne_;
    std::atomic<int> numero_{0};
    std::mutex mu_;
    std::map<std::string, std::string> objets_;
    test::ServeurTest serveur_;
};

std::string contenu(const std::string& chemin) {
    auto r = plateforme::lireFichier(chemin, 1 << 26);
    return r ? *r : "<absent>";
}

test::ReponseTest erreurS3(int statut, std::string_view code, std::string_view message) {
    return {.statut = statut,
            .entetes = {{"Content-Type", "application/xml"}},
            .corps = fmt("<?xml version=\"1.0\"?><Error><Code>%s</Code><Message>%s</Message></Error>", code, message)};
}

}  // namespace

// The worked examples of Amazon's S3 documentation for Signature V4 in the
// Authorization header, with its example key.
TEST(SignatureS3, ExemplesPublies) {
    const Identifiants id{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
    const std::string vide = maj::sha256Hex("");
    struct Cas {
        const char* nom;
        RequeteASigner requete;
        const char* signes;
        const char* signature;
    };
    const Cas cas[] = {
        {"GET d'un objet avec Range",
         {"GET", "examplebucket.s3.amazonaws.com", "/test.txt", {}, {{"Range", "bytes=0-9"}}, vide},
         "host;range;x-amz-content-sha256;x-amz-date",
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"PUT d'un objet au nom à encoder",
         {"PUT",
          "examplebucket.s3.amazonaws.com",
          "/test$file.text",
          {},
          {{"Date", "Fri, 24 May 2013 00:00:00 GMT"}, {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
          maj::sha256Hex("Welcome to Amazon S3.")},
         "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
         "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
        {"paramètre sans valeur",
         {"GET", "examplebucket.s3.amazonaws.com", "/", {{"lifecycle", ""}}, {}, vide},
         "host;x-amz-content-sha256;x-amz-date",
         "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
        {"liste, paramètres à trier",
         {"GET", "examplebucket.s3.amazonaws.com", "/", {{"prefix", "J"}, {"max-keys", "2"}}, {}, vide},
         "host;x-amz-content-sha256;x-amz-date",
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        Entetes e = signerRequete(c.requete, id, "us-east-1", "20130524T000000Z");
        EXPECT_EQ(valeur(e, "Authorization"),
                  std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request,"
                              "SignedHeaders=") +
                      c.signes + ",Signature=" + c.signature);
        EXPECT_EQ(valeur(e, "x-amz-date"), "20130524T000000Z");
        EXPECT_EQ(valeur(e, "x-amz-content-sha256"), c.requete.hashCorps);
        // The secret itself is never among what is sent.
        for (const auto& [nom, v] : e) EXPECT_EQ(v.find(id.secret), std::string::npos) << nom;
    }
}

TEST(SignatureS3, EncodageDesChemins) {
    EXPECT_EQ(encoderUri("/seau/a b/é~_-.x", true), "/seau/a%20b/%C3%A9~_-.x");
    EXPECT_EQ(encoderUri("a/b+c=", false), "a%2Fb%2Bc%3D");
    EXPECT_EQ(chaineParametres({{"prefix", "jeu/"}, {"list-type", "2"}}), "list-type=2&prefix=jeu%2F");
}

TEST(Seau, PageDeListe) {
    auto page = lirePageListe(
        "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>true</IsTruncated>"
        "<Contents><Key>jeu/fichiers/ab/ab&amp;c</Key><LastModified>2026-01-31T12:00:01.000Z</LastModified>"
        "<ETag>&quot;x&quot;</ETag><Size>42</Size></Contents>"
        "<Contents><Key>jeu/manifest.json</Key><LastModified>1970-01-02T00:00:00Z</LastModified><Size>0</Size>"
        "</Contents><NextContinuationToken>j+t/=</NextContinuationToken></ListBucketResult>");
    ASSERT_TRUE(page) << page.error().texte();
    ASSERT_EQ(page->objets.size(), 2u);
    EXPECT_EQ(page->objets[0].nom, "jeu/fichiers/ab/ab&c");
    EXPECT_EQ(page->objets[0].taille, 42);
    EXPECT_EQ(page->objets[0].dateS, 1769860801);
    EXPECT_EQ(page->objets[1].dateS, 86400);
    // The ETag without its quotes, to compare with a local MD5; none listed: empty.
    EXPECT_EQ(page->objets[0].etag, "x");
    EXPECT_EQ(page->objets[1].etag, "");
    EXPECT_EQ(page->suite, "j+t/=");

    auto fin = lirePageListe("<ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>");
    ASSERT_TRUE(fin);
    EXPECT_TRUE(fin->objets.empty());
    EXPECT_FALSE(fin->suite);
    EXPECT_FALSE(lirePageListe("<Contents><Key>a</Key><Size>x</Size><LastModified>2026-01-31T12:00:01Z</LastModified></Contents>"));
}

TEST(Identifiants, FichierDIdentifiants) {
    auto id = lireTexteIdentifiants(
        "[autre]\naws_access_key_id = NON\n\n[default]\n# commentaire\naws_access_key_id = CLE\r\n"
        "aws_secret_access_key=secret/avec+signes\n");
    ASSERT_TRUE(id) << id.error().texte();
    EXPECT_EQ(id->cle, "CLE");
    EXPECT_EQ(id->secret, "secret/avec+signes");
    auto incomplet = lireTexteIdentifiants("[default]\naws_access_key_id = CLE\n");
    ASSERT_FALSE(incomplet);
    EXPECT_EQ(incomplet.error().texte().find("CLE"), std::string::npos);
}

// Every "h" and "chemin" of a manifest counts, wherever it stands, so that
// the launcher, the package and per-file indexes keep their objects.
TEST(Ramassage, ReferencesDUnManifeste) {
    References r;
    ASSERT_TRUE(ajouterReferences(
        R"({"format":1,"version":2,"launcher":{"h":"11","t":3},"paquet":{"chemin":"paquet/jeu-v2.zip","h":"22"},)"
        R"("fichiers":[{"c":"a","h":"33","t":1,"index":{"h":"44"}}]})",
        r));
    for (const char* h : {"11", "22", "33", "44"}) EXPECT_TRUE(r.hashes.contains(h)) << h;
    struct Cas {
        const char* nom;
        bool garde;
    };
    for (auto [nom, garde] : {Cas{"fichiers/33/33", true}, Cas{"fichiers/33/33.gz", true}, Cas{"fichiers/44/44", true},
                              Cas{"fichiers/55/55.gz", false}, Cas{"paquet/jeu-v2.zip", true},
                              Cas{"paquet/jeu-v1.zip", false}})
        EXPECT_EQ(reference(nom, r), garde) << nom;
    EXPECT_FALSE(ajouterReferences("{\"h\":", r));
}

TEST(Horloge, DatesIso) {
    EXPECT_EQ(lireDateIso("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(lireDateIso("2026-01-31T12:00:01.123Z"), 1769860801);
    for (const char* mauvais : {"", "2026-01-31 12:00:01Z", "2026-13-01T00:00:00Z", "2026-01-31T12:00:01"})
        EXPECT_FALSE(lireDateIso(mauvais)) << mauvais;
    EXPECT_EQ(dateUtcMaintenant(true).size(), 16u);
}

class SeauInstable : public essai::DossierJeu {
protected:
    void SetUp() override {
        if (auto e = transportIndisponible()) GTEST_SKIP() << e->texte();
        DossierJeu::SetUp();
    }
    // A key, a credentials file and the game "jeu" published into "sortie"
    // with `options` too: the command line, to which a bucket's options add.
    std::vector<std::string> publierLocalement(const std::vector<std::string>& options = {}) {
        poser("jeu/Game.exe", "le jeu");
        std::ostringstream o, e;
        EXPECT_EQ(executer({"cles", "--prive", chemin("cle")}, o, e), 0) << e.str();
        poser("identifiants", "[default]\naws_access_key_id = CLE\naws_secret_access_key = SECRET\n");
        std::filesystem::permissions(essai::versChemin(chemin("identifiants")),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::vector<std::string> ligne = {"publier", "--jeu",   chemin("jeu"), "--sortie", chemin("sortie"),
                                          "--version", "1",     "--cle",       chemin("cle"), "--exe", "Game.exe"};
        ligne.insert(ligne.end(), options.begin(), options.end());
        EXPECT_EQ(executer(ligne, o, e), 0) << e.str();
        return ligne;
    }
    // The files of "sortie", by their names in the tree.
    std::vector<std::string> nomsDeLaSortie() {
        std::vector<std::string> noms;
        const auto racine = essai::versChemin(chemin("sortie"));
        for (const auto& f : std::filesystem::recursive_directory_iterator(racine))
            if (f.is_regular_file()) noms.push_back(essai::depuisChemin(f.path().lexically_relative(racine)));
        return noms;
    }
    // `seau` takes the lock and every file of "sortie" under "jeu/"; the
    // command line `ligne` sends there.
    std::vector<std::string> versLeSeau(SeauScripte& seau, std::vector<std::string> ligne) {
        seau.accepter("jeu/" + std::string(nomVerrou));
        for (const auto& nom : nomsDeLaSortie()) seau.accepter("jeu/" + nom);
        ligne.insert(ligne.end(), {"--s3-point", seau.reglages().point, "--s3-seau", "seau", "--s3-prefixe", "jeu",
                                   "--identifiants", chemin("identifiants")});
        return ligne;
    }
    // The command line of a collection of that bucket from "sortie", aged objects included.
    std::vector<std::string> ramassage(SeauScripte& seau, std::vector<std::string> options = {}) {
        std::vector<std::string> ligne = {"ramasser",   "--sortie", chemin("sortie"),        "--grace",  "0",
                                          "--s3-point", seau.reglages().point, "--s3-seau", "seau", "--s3-prefixe",
                                          "jeu",        "--identifiants",      chemin("identifiants")};
        ligne.insert(ligne.end(), options.begin(), options.end());
        return ligne;
    }
    // The objects and packages named after `debut` in what a collection printed, one a line.
    static std::vector<std::string> lignesApres(const std::string& sortie, std::string_view debut) {
        std::vector<std::string> r;
        std::istringstream flux(sortie);
        for (std::string ligne; std::getline(flux, ligne);) {
            if (!ligne.starts_with(debut)) continue;
            std::string reste = ligne.substr(debut.size());
            if (reste.starts_with("fichiers/") || reste.starts_with("paquet/")) r.push_back(std::move(reste));
        }
        return r;
    }
};

// A store that fails one request in a few with 503: one run sends the whole
// tree all the same, and the bucket then serves it.
TEST_F(SeauInstable, UnePublicationSAcheveMalgreDes503) {
    for (int i = 0; i < 30; ++i) poser("jeu/donnees/" + std::to_string(i) + ".dat", "contenu " + std::to_string(i));
    const auto locale = publierLocalement();
    SeauScripte seau([](const test::RequeteRecue&, int n) -> std::optional<test::ReponseTest> {
        if (n % 4 == 0) return erreurS3(503, "SlowDown", "Please reduce your request rate.");
        return std::nullopt;
    });
    const auto args = versLeSeau(seau, locale);
    const auto noms = nomsDeLaSortie();
    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    for (const auto& nom : {"manifest.json", "manifest.json.sig"})
        EXPECT_GE(seau.serveur().nombreRequetes("/seau/jeu/" + std::string(nom)), 1u) << nom;
    std::size_t objets = 0;
    for (const auto& nom : noms)
        if (nom.starts_with("fichiers/")) {
            ++objets;
            EXPECT_GE(seau.serveur().nombreRequetes("/seau/jeu/" + nom), 1u) << nom;
        }
    EXPECT_EQ(objets, 31u);
}

// A large game's manifest (tens of MB) is read, sent and read back whole.
TEST_F(SeauInstable, UnGrosManifesteVaEtRevient) {
    // 20 MiB of label stand for the entries of a few hundred thousand files.
    const auto locale = publierLocalement({"--libelle", std::string(20 << 20, 'x')});
    SeauScripte seau;
    const auto args = versLeSeau(seau, locale);
    std::ostringstream sortie, erreurs;
    EXPECT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str().substr(0, 2000);
    // The collection compares it with the history's copy, read whole too.
    EXPECT_EQ(executer(ramassage(seau), sortie, erreurs), 0) << erreurs.str().substr(0, 2000);
}

// The output tree and the bucket answer the same calls the same way: what
// is written is listed under its folder with its size, read back, replaced
// whole, deleted (twice is fine), and the lock is held by one work at a time.
TEST_F(SeauInstable, LArbreEtLeSeauSontDesStockagesSemblables) {
    SeauScripte scripte;
    for (const auto& nom : {"fichiers/ab/objet", "fichiers/ab/absent", "manifest.json"}) scripte.accepter(nom);
    poser("source", "un fichier du jeu");
    Seau seau(scripte.reglages());
    StockageArbre arbre(chemin("arbre"));
    for (Stockage* s : {static_cast<Stockage*>(&arbre), static_cast<Stockage*>(&seau)}) {
        SCOPED_TRACE(s->designation(""));
        const Depot depot{"text/plain", "no-store"};
        ASSERT_TRUE(s->deposerTexte("manifest.json", "premier", depot));
        ASSERT_TRUE(s->deposerTexte("manifest.json", "second", depot));
        ASSERT_TRUE(s->deposerFichier("fichiers/ab/objet", chemin("source"), depot));
        EXPECT_EQ(s->lire("manifest.json").value(), std::optional<std::string>("second"));
        EXPECT_EQ(s->lire("fichiers/ab/objet").value(), std::optional<std::string>("un fichier du jeu"));
        EXPECT_EQ(s->lire("fichiers/ab/absent").value(), std::nullopt);
        auto liste = s->lister("fichiers");
        ASSERT_TRUE(liste) << liste.error().texte();
        ASSERT_EQ(liste->size(), 1u);
        EXPECT_EQ(liste->front().nom, "fichiers/ab/objet");
        EXPECT_EQ(liste->front().taille, 17);
        EXPECT_EQ(s->lister("").value().size(), 2u);

        auto verrou = s->verrouiller("ramassage", 0);
        ASSERT_TRUE(verrou) << verrou.error().texte();
        auto autre = s->verrouiller("publication", 2);
        ASSERT_FALSE(autre);
        EXPECT_NE(autre.error().texte().find("ramassage"), std::string::npos) << autre.error().texte();
        EXPECT_TRUE((*verrou)->lever());
        EXPECT_TRUE(s->verrouiller("publication", 2)) << "released, it is free again; dropped, released too";
        EXPECT_TRUE(s->verrouiller("publication", 2));

        for (int fois = 0; fois < 2; ++fois) EXPECT_TRUE(s->supprimer("fichiers/ab/objet")) << fois;
        EXPECT_EQ(s->lire("fichiers/ab/objet").value(), std::nullopt);
        EXPECT_TRUE(s->lister("fichiers").value().empty());
    }
}

// A trial tells the plan and touches nothing, not even the lock; the run
// that follows removes exactly what the trial told, each line the same.
TEST_F(SeauInstable, UnEssaiDitLePlanQueLeRamassageSuitEnsuite) {
    const auto locale = publierLocalement();
    SeauScripte seau;
    std::ostringstream o, e;
    ASSERT_EQ(executer(versLeSeau(seau, locale), o, e), 0) << e.str();
    const std::vector<std::string> anciens = {"jeu/fichiers/aa/" + std::string(64, 'a'),
                                              "jeu/fichiers/bb/" + std::string(64, 'b') + ".gz", "jeu/paquet/jeu-v0.zip"};
    for (const auto& nom : anciens) {
        seau.accepter(nom);
        seau.poser(nom, "d'une version oubliée");
    }
    const std::size_t verrou = seau.serveur().nombreRequetes("/seau/jeu/" + std::string(nomVerrou));

    std::ostringstream essai, erreurs;
    ASSERT_EQ(executer(ramassage(seau, {"--essai"}), essai, erreurs), 0) << erreurs.str();
    for (const auto& nom : anciens) EXPECT_TRUE(seau.tient(nom)) << nom;
    EXPECT_EQ(seau.serveur().nombreRequetes("/seau/jeu/" + std::string(nomVerrou)), verrou) << "a trial takes no lock";
    const auto prevus = lignesApres(essai.str(), "à retirer : ");
    EXPECT_EQ(prevus.size(), anciens.size()) << essai.str();

    std::ostringstream reel;
    ASSERT_EQ(executer(ramassage(seau), reel, erreurs), 0) << erreurs.str();
    EXPECT_EQ(lignesApres(reel.str(), "retiré : "), prevus) << reel.str();
    for (const auto& nom : anciens) EXPECT_FALSE(seau.tient(nom)) << nom;
    EXPECT_TRUE(seau.tient("jeu/manifest.json"));
    EXPECT_FALSE(seau.tient("jeu/" + std::string(nomVerrou))) << "the lock goes with the collection";
}

// Names with ".." that another tool left under the prefix are not ours: a
// request for one would reach another object once its path is normalised
// (here the served manifest), so the collection leaves them and says so.
TEST_F(SeauInstable, UnNomEtrangerEstLaisseEtSignale) {
    const auto locale = publierLocalement();
    std::vector<std::string> suppressions;
    std::mutex mu;
    SeauScripte seau([&](const test::RequeteRecue& r, int) -> std::optional<test::ReponseTest> {
        std::lock_guard v(mu);
        if (r.methode == "DELETE") suppressions.push_back(r.chemin);
        return std::nullopt;
    });
    std::ostringstream o, e;
    ASSERT_EQ(executer(versLeSeau(seau, locale), o, e), 0) << e.str();
    const std::vector<std::string> etrangers = {"fichiers/../manifest.json", "paquet/../../jeu/manifest.json.sig",
                                                "fichiers/aa/../../manifest.json"};
    for (const auto& nom : etrangers) seau.poser("jeu/" + nom, "d'un autre outil");
    {
        std::lock_guard v(mu);
        suppressions.clear();  // the publication's lock
    }

    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(ramassage(seau), sortie, erreurs), 0) << erreurs.str();
    EXPECT_TRUE(seau.tient("jeu/manifest.json") && seau.tient("jeu/manifest.json.sig"));
    for (const auto& nom : etrangers) {
        EXPECT_TRUE(seau.tient("jeu/" + nom)) << nom;
        EXPECT_NE(sortie.str().find("laissé, nom qui n'est pas celui d'un objet publié : " + nom), std::string::npos)
            << sortie.str();
    }
    EXPECT_NE(sortie.str().find("étrangers laissés : 3"), std::string::npos) << sortie.str();
    std::lock_guard v(mu);
    EXPECT_EQ(suppressions, std::vector<std::string>{"/seau/jeu/" + std::string(nomVerrou)}) << "the lock only";
}

// Which answers are tried again: each status comes once, then the store
// answers 200.
TEST_F(SeauInstable, SeulesLesPannesPassageresSontRetentees) {
    struct Cas {
        int statut;
        bool repris;
    };
    for (auto [statut, repris] : {Cas{500, true}, Cas{502, true}, Cas{503, true}, Cas{504, true}, Cas{429, true},
                                  Cas{408, true}, Cas{400, false}, Cas{403, false}, Cas{409, false}, Cas{501, false}}) {
        SCOPED_TRACE(statut);
        SeauScripte seau([statut](const test::RequeteRecue&, int n) -> std::optional<test::ReponseTest> {
            if (n == 1) return erreurS3(statut, "Panne", "une fois");
            return std::nullopt;
        });
        seau.accepter("a");
        Seau s(seau.reglages());
        auto r = s.deposerTexte("a", "x", {"text/plain", "no-store"});
        EXPECT_EQ(r.has_value(), repris);
        EXPECT_EQ(seau.requetes(), repris ? 2 : 1);
    }
}

// A refusal that lasts fails at the first answer, with the store's reason;
// a failure that lasts ends after the bounded tries and says so.
TEST_F(SeauInstable, UnRefusEchoueAussitotAvecLaRaisonDuStockage) {
    SeauScripte refus([](const test::RequeteRecue&, int) -> std::optional<test::ReponseTest> {
        return erreurS3(403, "AccessDenied", "Access Denied &amp; logged");
    });
    refus.accepter("a");
    auto r = Seau(refus.reglages()).deposerTexte("a", "x", {"text/plain", "no-store"});
    ASSERT_FALSE(r);
    EXPECT_EQ(refus.requetes(), 1);
    EXPECT_NE(r.error().texte().find("HTTP 403 (AccessDenied : Access Denied & logged)"), std::string::npos)
        << r.error().texte();

    // The same reason reaches every caller: a listing, a reading, a deletion.
    EXPECT_NE(Seau(refus.reglages()).lister().error().texte().find("AccessDenied : Access Denied"), std::string::npos);
    EXPECT_NE(Seau(refus.reglages()).lire("a").error().texte().find("AccessDenied : Access Denied"), std::string::npos);
    EXPECT_NE(Seau(refus.reglages()).supprimer("a").error().texte().find("AccessDenied : Access Denied"),
              std::string::npos);

    SeauScripte panne([](const test::RequeteRecue&, int) -> std::optional<test::ReponseTest> {
        return erreurS3(503, "ServiceUnavailable", "en maintenance");
    });
    panne.accepter("a");
    auto p = Seau(panne.reglages()).deposerTexte("a", "x", {"text/plain", "no-store"});
    ASSERT_FALSE(p);
    EXPECT_EQ(panne.requetes(), 5);
    EXPECT_NE(p.error().texte().find("HTTP 503 (ServiceUnavailable : en maintenance), après 5 essais"),
              std::string::npos)
        << p.error().texte();
}

// A connection lost before an answer, or an answer cut short, is tried
// again like a 503.
TEST_F(SeauInstable, UnEchangeCoupeEstRetente) {
    const std::vector<test::ReponseTest> coupures = {
        {.brut = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\ncinq!"},
        {.brut = "HTTP/1.1 20"},
    };
    for (const auto& coupure : coupures) {
        SCOPED_TRACE(coupure.brut);
        SeauScripte seau([&](const test::RequeteRecue&, int n) -> std::optional<test::ReponseTest> {
            if (n <= 2) return coupure;
            return std::nullopt;
        });
        seau.accepter("a");
        auto r = Seau(seau.reglages()).deposerTexte("a", "x", {"text/plain", "no-store"});
        EXPECT_TRUE(r) << r.error().texte();
        EXPECT_EQ(seau.requetes(), 3);
    }

    // Nobody listening: the bounded tries, then the failure.
    ReglagesSeau r = SeauScripte().reglages();
    {
        test::ServeurTest ferme;
        r.point = "http://" + ferme.adresse();
    }
    auto e = Seau(r).deposerTexte("a", "x", {"text/plain", "no-store"});
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().est(ErrEchangeInterrompu()));
    EXPECT_NE(e.error().texte().find("après 5 essais"), std::string::npos) << e.error().texte();
}

TEST(Seau, AttenteAvantReprise) {
    using std::chrono::milliseconds;
    Reprises r{.essais = 5, .premiereAttente = milliseconds(100), .attenteMax = milliseconds(1000)};
    struct Cas {
        const char* retryAfter;  // null: none
        int essai;
        milliseconds min, max;
    };
    for (auto c : {Cas{nullptr, 1, milliseconds(50), milliseconds(100)},
                   Cas{nullptr, 3, milliseconds(200), milliseconds(400)},
                   Cas{nullptr, 30, milliseconds(500), milliseconds(1000)},  // bounded, and no overflow
                   Cas{"0", 3, milliseconds(0), milliseconds(0)},
                   Cas{"1", 1, milliseconds(1000), milliseconds(1000)},
                   Cas{"3600", 1, milliseconds(1000), milliseconds(1000)},     // bounded
                   Cas{"9223372036854775807", 1, milliseconds(1000), milliseconds(1000)},
                   Cas{"Wed, 21 Oct 2026 07:28:00 GMT", 1, milliseconds(50), milliseconds(100)}}) {
        SCOPED_TRACE(c.retryAfter ? c.retryAfter : "sans Retry-After");
        Entetes e;
        if (c.retryAfter) e.emplace_back("retry-after", c.retryAfter);
        for (int i = 0; i < 20; ++i) {
            auto a = attenteAvantReprise(r, c.essai, &e);
            EXPECT_GE(a, c.min);
            EXPECT_LE(a, c.max);
        }
    }
}

// A failure between the signature and the manifest leaves the bucket serving
// a pair that launchers refuse: the tool says so, with the command to run
// again. A failure on the signature, the first of the two, leaves the
// previous pair whole.
TEST_F(SeauInstable, UnePaireRompueEstAnnonceeAvecSaReparation) {
    const auto locale = publierLocalement();
    struct Cas {
        const char* refuse;
        bool rompue;
    };
    for (auto [refuse, rompue] : {Cas{"manifest.json", true}, Cas{"manifest.json.sig", false}}) {
        SCOPED_TRACE(refuse);
        SeauScripte seau([refuse](const test::RequeteRecue& r, int) -> std::optional<test::ReponseTest> {
            if (r.methode == "PUT" && r.chemin == std::string("/seau/jeu/") + refuse)
                return erreurS3(403, "AccessDenied", "Access Denied");
            return std::nullopt;
        });
        auto args = versLeSeau(seau, locale);
        args.insert(args.end(), {"--libelle", "l'été"});
        std::ostringstream sortie, erreurs;
        EXPECT_EQ(executer(args, sortie, erreurs), 1);
        const std::string err = erreurs.str();
        EXPECT_NE(err.find("AccessDenied : Access Denied"), std::string::npos) << err;
        EXPECT_EQ(err.find("nouvelle signature avec l'ancien manifeste") != std::string::npos, rompue) << err;
        const std::string reparation = "pour réparer, relancez la même publication :\n  kavri-publier publier --jeu " +
                                       chemin("jeu") + " --sortie " + chemin("sortie");
        EXPECT_EQ(err.find(reparation) != std::string::npos, rompue) << err;
        if (rompue) {
            EXPECT_NE(err.find(" --libelle 'l'\\''été'\n"), std::string::npos) << err;
        }
    }
}

// The PUT requests a bucket received, in order, by their names in the tree.
class JournalDesEnvois {
public:
    SeauScripte::Panne panne() {
        return [this](const test::RequeteRecue& r, int) -> std::optional<test::ReponseTest> {
            const std::string prefixe = "/seau/jeu/";
            if (r.methode == "PUT" && r.chemin.starts_with(prefixe) && r.chemin != prefixe + std::string(nomVerrou)) {
                std::lock_guard v(mu_);
                noms_.push_back(r.chemin.substr(prefixe.size()));
            }
            return std::nullopt;
        };
    }
    std::vector<std::string> prendre() {
        std::lock_guard v(mu_);
        return std::exchange(noms_, {});
    }

private:
    std::mutex mu_;
    std::vector<std::string> noms_;
};

// The roots go after the objects and before the manifest pair, by version
// (as numbers), each signatures file before its document; nothing else of
// "racines/" leaves the tree. A document already served is not sent again,
// and one served with other bytes is never replaced; a signatures file
// that grew is.
TEST_F(SeauInstable, LesRacinesPartentAvantLaPaire) {
    const auto locale = publierLocalement();
    for (const char* v : {"2", "3", "10"}) {
        poser(std::string("sortie/racines/") + v + ".json", std::string("racine ") + v);
        poser(std::string("sortie/racines/") + v + ".json.sig", std::string("signatures ") + v + "\n");
    }
    poser("sortie/racines/notes.txt", "à garder pour soi");
    JournalDesEnvois journal;
    SeauScripte seau(journal.panne());
    const auto args = versLeSeau(seau, locale);
    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    std::vector<std::string> envois = journal.prendre();
    ASSERT_FALSE(envois.empty());
    ASSERT_TRUE(envois.front().starts_with("fichiers/")) << envois.front();
    std::erase_if(envois, [](const std::string& n) { return n.starts_with("fichiers/"); });
    EXPECT_EQ(envois, (std::vector<std::string>{"racines/2.json.sig", "racines/2.json", "racines/3.json.sig",
                                                "racines/3.json", "racines/10.json.sig", "racines/10.json",
                                                "manifest.json.sig", "manifest.json"}));
    EXPECT_FALSE(seau.tient("jeu/racines/notes.txt"));

    struct Cas {
        const char* nom;
        const char* fichier;  // changed in the tree before the run, or nullptr
        int statut;
        std::vector<std::string> envois;
    };
    const Cas cas[] = {
        {"rien de changé", nullptr, 0, {"manifest.json.sig", "manifest.json"}},
        {"une signature de plus", "racines/3.json.sig", 0, {"racines/3.json.sig", "manifest.json.sig", "manifest.json"}},
        {"un document servi changé", "racines/2.json", 1, {}},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        if (c.fichier) poser(std::string("sortie/") + c.fichier, contenu(chemin(std::string("sortie/") + c.fichier)) + "autre\n");
        std::ostringstream o, e;
        EXPECT_EQ(executer(args, o, e), c.statut) << e.str();
        EXPECT_EQ(journal.prendre(), c.envois);
        if (c.statut != 0) {
            EXPECT_NE(e.str().find("racines/2.json : un document de racine publié n'est jamais remplacé"),
                      std::string::npos)
                << e.str();
        }
    }
}

// A re-signature sent to the bucket sends the new pair, the same way and
// under the same lock as a publication, and no object.
TEST_F(SeauInstable, ResignerEnvoieLaSeulePaire) {
    const auto locale = publierLocalement();
    JournalDesEnvois journal;
    SeauScripte seau(journal.panne());
    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(versLeSeau(seau, locale), sortie, erreurs), 0) << erreurs.str();
    (void)journal.prendre();
    const auto verrous = seau.serveur().nombreRequetes("/seau/jeu/" + std::string(nomVerrou));

    auto args = versLeSeau(seau, {"resigner", "--sortie", chemin("sortie"), "--cle", chemin("cle"), "--expire-jours", "7"});
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    EXPECT_EQ(journal.prendre(), (std::vector<std::string>{"manifest.json.sig", "manifest.json"}));
    EXPECT_GT(seau.serveur().nombreRequetes("/seau/jeu/" + std::string(nomVerrou)), verrous) << "under the lock";
    Seau lecture(seau.reglages());
    auto servi = lecture.lire("jeu/manifest.json");
    ASSERT_TRUE(servi && *servi);
    EXPECT_EQ(**servi, contenu(chemin("sortie/manifest.json")));
    auto m = maj::decoderManifeste(**servi);
    ASSERT_TRUE(m);
    EXPECT_NEAR(static_cast<double>(*lireDateIso(m->Expire) - secondesMaintenant()), 7.0 * 86400, 600);
    EXPECT_EQ(contenu(chemin("sortie/manifestes/manifest-v1.json")), **servi) << "the history learns of it once served";
}

// A rollout sent to the bucket: the designated manifest and the objects it
// names before the pair that names it; a collection of the bucket keeps
// them; the promotion sends the pair alone.
TEST_F(SeauInstable, UnDeploiementEnvoieLeDesigneAvantLaPaire) {
    const auto locale = publierLocalement();
    JournalDesEnvois journal;
    SeauScripte seau(journal.panne());
    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(versLeSeau(seau, locale), sortie, erreurs), 0) << erreurs.str();
    (void)journal.prendre();

    const std::string nouveau = "la version 2";
    poser("jeu/Data/nouveau.dat", nouveau);
    ASSERT_EQ(executer({"publier", "--jeu", chemin("jeu"), "--sortie", chemin("sortie"), "--version", "2", "--cle",
                        chemin("cle"), "--exe", "Game.exe", "--part", "5"},
                       sortie, erreurs),
              0)
        << erreurs.str();
    auto m = maj::decoderManifeste(contenu(chemin("sortie/manifest.json")));
    ASSERT_TRUE(m && m->Deploiement);
    const std::string designe = maj::cheminManifesteDesigne(m->Deploiement->H);
    const std::string h = maj::sha256Hex(nouveau);
    const std::string objet = "fichiers/" + h.substr(0, 2) + "/" + h;
    auto args = versLeSeau(seau, {"deployer", "--sortie", chemin("sortie"), "--cle", chemin("cle"), "--part", "5"});
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    std::vector<std::string> envois = journal.prendre();
    ASSERT_EQ(envois.size(), 4u);
    std::sort(envois.begin(), envois.begin() + 2);  // sent side by side
    EXPECT_EQ(envois, (std::vector<std::string>{objet, designe, "manifest.json.sig", "manifest.json"}));
    EXPECT_EQ(contenu(chemin("sortie/manifestes/manifest-v1.json")), contenu(chemin("sortie/manifest.json")));

    std::ostringstream o, e;
    ASSERT_EQ(executer(ramassage(seau), o, e), 0) << e.str();
    EXPECT_TRUE(seau.tient("jeu/" + objet));
    EXPECT_TRUE(seau.tient("jeu/" + designe));

    args = versLeSeau(seau, {"deployer", "--sortie", chemin("sortie"), "--cle", chemin("cle"), "--part", "100"});
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    EXPECT_EQ(journal.prendre(), (std::vector<std::string>{"manifest.json.sig", "manifest.json"}));
    Seau lecture(seau.reglages());
    auto servi = lecture.lire("jeu/manifest.json");
    ASSERT_TRUE(servi && *servi);
    auto promu = maj::decoderManifeste(**servi);
    ASSERT_TRUE(promu);
    EXPECT_EQ(promu->Version, 2);
    EXPECT_FALSE(promu->Deploiement);
}

// A pre-load published from the tree reaches the bucket with its flag: the
// designated manifest and its objects, then the pair that names them.
TEST_F(SeauInstable, UnPrechargementArriveAuSeauAvecSonDrapeau) {
    const auto locale = publierLocalement();
    JournalDesEnvois journal;
    SeauScripte seau(journal.panne());
    std::ostringstream sortie, erreurs;
    ASSERT_EQ(executer(versLeSeau(seau, locale), sortie, erreurs), 0) << erreurs.str();
    poser("jeu/Data/nouveau.dat", "la version 2");
    ASSERT_EQ(executer({"publier", "--jeu", chemin("jeu"), "--sortie", chemin("sortie"), "--version", "2", "--cle",
                        chemin("cle"), "--exe", "Game.exe", "--precharger"},
                       sortie, erreurs),
              0)
        << erreurs.str();
    auto args = versLeSeau(seau, {"deployer", "--sortie", chemin("sortie"), "--cle", chemin("cle"), "--part", "0"});
    ASSERT_EQ(executer(args, sortie, erreurs), 0) << erreurs.str();
    Seau lecture(seau.reglages());
    auto servi = lecture.lire("jeu/manifest.json");
    ASSERT_TRUE(servi && *servi);
    auto m = maj::decoderManifeste(**servi);
    ASSERT_TRUE(m && m->Deploiement);
    EXPECT_EQ(m->Version, 1);
    EXPECT_EQ(m->Deploiement->Part, 0);
    EXPECT_TRUE(m->Deploiement->Prechargement);
    EXPECT_TRUE(seau.tient("jeu/" + maj::cheminManifesteDesigne(m->Deploiement->H)));
    const std::string h = maj::sha256Hex("la version 2");
    EXPECT_TRUE(seau.tient("jeu/fichiers/" + h.substr(0, 2) + "/" + h));
}

// A channel's publication sends what its manifest names that the bucket
// lacks, then the channel's pair last, at its own path; the default
// channel's pair is not sent again. Its re-signature sends its pair alone,
// and a collection of the bucket keeps what the channel names.
TEST_F(SeauInstable, LaPaireDUnCanalPartEnDernier) {
    const auto locale = publierLocalement();
    JournalDesEnvois journal;
    SeauScripte seau(journal.panne());
    std::ostringstream o, e;
    ASSERT_EQ(executer(versLeSeau(seau, locale), o, e), 0) << e.str();
    (void)journal.prendre();

    poser("jeu/Data/beta.dat", "seulement en bêta");
    std::vector<std::string> beta = {"publier", "--jeu", chemin("jeu"), "--sortie", chemin("sortie"), "--version", "1",
                                     "--cle", chemin("cle"), "--exe", "Game.exe", "--canal", "beta"};
    const std::string h = maj::sha256Hex("seulement en bêta");
    // Names that the run writes before it sends them.
    for (const std::string& nom : {"fichiers/" + h.substr(0, 2) + "/" + h, "fichiers/" + h.substr(0, 2) + "/" + h + ".gz",
                                  std::string("canaux/beta/manifest.json"), std::string("canaux/beta/manifest.json.sig")})
        seau.accepter("jeu/" + nom);
    ASSERT_EQ(executer(versLeSeau(seau, beta), o, e), 0) << e.str();
    std::vector<std::string> envois = journal.prendre();
    ASSERT_EQ(envois.size(), 3u);
    EXPECT_TRUE(envois[0].starts_with("fichiers/" + h.substr(0, 2) + "/" + h)) << envois[0];
    EXPECT_EQ(envois[1], "canaux/beta/manifest.json.sig");
    EXPECT_EQ(envois[2], "canaux/beta/manifest.json");
    Seau lecture(seau.reglages());
    auto servi = lecture.lire("jeu/canaux/beta/manifest.json");
    ASSERT_TRUE(servi && *servi);
    EXPECT_EQ(**servi, contenu(chemin("sortie/canaux/beta/manifest.json")));
    EXPECT_EQ(contenu(chemin("sortie/canaux/beta/manifestes/manifest-v1.json")), **servi);
    EXPECT_FALSE(seau.tient("jeu/canaux/beta/manifestes/manifest-v1.json")) << "the history stays in the tree";

    auto resigner = versLeSeau(seau, {"resigner", "--sortie", chemin("sortie"), "--cle", chemin("cle"), "--canal", "beta"});
    ASSERT_EQ(executer(resigner, o, e), 0) << e.str();
    EXPECT_EQ(journal.prendre(), (std::vector<std::string>{"canaux/beta/manifest.json.sig", "canaux/beta/manifest.json"}));

    std::ostringstream ramasse;
    ASSERT_EQ(executer(ramassage(seau, {"--garder", "1"}), ramasse, e), 0) << e.str();
    EXPECT_TRUE(lignesApres(ramasse.str(), "retiré : ").empty()) << ramasse.str();
    EXPECT_TRUE(seau.tient("jeu/" + envois[0]));
}

class FichierIdentifiants : public essai::DossierJeu {};

// The credentials file is refused when others than its owner may read or
// write it, with the command that mends it.
TEST_F(FichierIdentifiants, RefuseUnFichierOuvertAuxAutres) {
    namespace fs = std::filesystem;
    poser("identifiants", "[default]\naws_access_key_id = CLE\naws_secret_access_key = SECRET\n");
    const auto p = essai::versChemin(chemin("identifiants"));
    fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
    if ((fs::status(p).permissions() & fs::perms::group_read) != fs::perms::none)
        GTEST_SKIP() << "pas de droits de groupe sur ce système";
    struct Cas {
        fs::perms droits;
        bool accepte;
    };
    using enum fs::perms;
    for (auto [droits, accepte] : {Cas{owner_read | owner_write, true}, Cas{owner_read, true},
                                   Cas{owner_all, true},
                                   Cas{owner_read | owner_write | group_read, false},
                                   Cas{owner_read | owner_write | group_write, false},
                                   Cas{owner_read | owner_write | others_read, false},
                                   Cas{owner_read | owner_write | others_write, false},
                                   Cas{owner_read | owner_write | group_read | group_write | others_read | others_write,
                                       false}}) {
        SCOPED_TRACE(static_cast<int>(droits));
        fs::permissions(p, droits);
        auto id = lireIdentifiants(chemin("identifiants"));
        EXPECT_EQ(id.has_value(), accepte);
        if (!id) {
            EXPECT_NE(id.error().texte().find("chmod 600 " + chemin("identifiants")), std::string::npos)
                << id.error().texte();
        }
    }
}

// A secret passed by mistake where the file's name goes is not printed back.
TEST_F(FichierIdentifiants, UnSecretDonneCommeNomNEstPasRepete) {
    for (std::string valeur : {"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "sansbarre+signes=="}) {
        auto id = lireIdentifiants(valeur);
        ASSERT_FALSE(id);
        EXPECT_EQ(id.error().texte().find(valeur), std::string::npos) << id.error().texte();
        EXPECT_NE(id.error().texte().find("--identifiants"), std::string::npos) << id.error().texte();
    }
}

// Settings of the bucket that cannot work are refused on the command line,
// for both commands that reach a bucket.
TEST_F(FichierIdentifiants, ReglagesDuSeauRefuses) {
    if (auto e = transportIndisponible()) GTEST_SKIP() << e->texte();
    poser("identifiants", "[default]\naws_access_key_id = CLE\naws_secret_access_key = SECRET\n");
    std::filesystem::permissions(essai::versChemin(chemin("identifiants")),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    struct Cas {
        std::vector<std::string> options;
        const char* message;
    };
    const std::vector<Cas> cas = {
        {{"--s3-point", "http://127.0.0.1:7480/x"}, "--s3-point : l'adresse du stockage seule est attendue"},
        {{"--s3-point", "http://127.0.0.1:7480/x/"}, "--s3-point : l'adresse du stockage seule est attendue"},
        {{"--s3-point", "http://127.0.0.1:7480?a=b"}, "--s3-point : l'adresse du stockage seule est attendue"},
        {{"--s3-point", "http://127.0.0.1:7480", "--s3-region", ""}, "--s3-region : région vide"},
        {{"--s3-point", "http://127.0.0.1:7480", "--s3-region="}, "--s3-region : région vide"},
        {{"--s3-point", "https://127.0.0.1:7480", "--s3-ca", chemin("absente.pem")}, "--s3-ca : fichier d'autorité introuvable"},
        {{"--s3-point", "https://127.0.0.1:7480", "--s3-ca", ""}, "--s3-ca : fichier d'autorité introuvable"},
    };
    const std::vector<std::vector<std::string>> commandes = {
        {"publier", "--jeu", chemin("jeu"), "--sortie", chemin("sortie"), "--version", "1", "--cle", chemin("cle"),
         "--exe", "Game.exe"},
        {"ramasser", "--sortie", chemin("sortie")},
    };
    for (const auto& commande : commandes) {
        for (const auto& c : cas) {
            auto args = commande;
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"--s3-seau", "seau", "--identifiants", chemin("identifiants")});
            SCOPED_TRACE(::testing::PrintToString(args));
            std::ostringstream sortie, erreurs;
            EXPECT_EQ(executer(args, sortie, erreurs), 2);
            EXPECT_NE(erreurs.str().find(c.message), std::string::npos) << erreurs.str();
        }
    }
    // The point's root, with or without its final "/", is what is asked for.
    for (std::string point : {"http://127.0.0.1:7480", "http://127.0.0.1:7480/"}) {
        std::ostringstream sortie, erreurs;
        executer({"ramasser", "--sortie", chemin("sortie"), "--s3-point", point, "--s3-seau", "seau", "--identifiants",
                  chemin("identifiants")},
                 sortie, erreurs);
        EXPECT_EQ(erreurs.str().find("--s3-point"), std::string::npos) << erreurs.str();
    }
}

// The CA file given for an https point is the one the connection loads: a
// file that holds no certificate fails the request before any exchange,
// where the system's CAs let the handshake begin (and fail on the plain
// HTTP answer of this listener).
TEST_F(SeauInstable, LAutoriteDonneeEstCelleDeLaConnexion) {
    std::uint16_t port = 0;
    test::Prise ecoute = test::ecouterLocal(port);
    ASSERT_NE(ecoute, test::priseInvalide);
    std::atomic<bool> fin{false};
    std::atomic<int> connexions{0};
    std::thread repondeur([&] {
        const std::string_view reponse = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        while (!fin) {
            if (test::attendrePrise(ecoute, false, 20) != test::Attente::prete) continue;
            test::Prise p = test::accepter(ecoute);
            if (p == test::priseInvalide) continue;
            ++connexions;
            test::envoyer(p, reponse.data(), reponse.size());
            test::fermerPrise(p);
        }
    });
    poser("autorite.pem", "pas un certificat\n");
    ReglagesSeau r = SeauScripte().reglages();
    r.point = "https://127.0.0.1:" + std::to_string(port);
    auto sansAutorite = Seau(r).deposerTexte("a", "x", {"text/plain", "no-store"});
    r.autorite = chemin("autorite.pem");
    auto avecAutorite = Seau(r).deposerTexte("a", "x", {"text/plain", "no-store"});
    fin = true;
    repondeur.join();
    test::fermerPrise(ecoute);
    ASSERT_FALSE(sansAutorite);
    ASSERT_FALSE(avecAutorite);
    EXPECT_NE(avecAutorite.error().texte().find("CA cert"), std::string::npos) << avecAutorite.error().texte();
    EXPECT_EQ(sansAutorite.error().texte().find("CA cert"), std::string::npos) << sansAutorite.error().texte();
    EXPECT_EQ(connexions.load(), 2) << "neither is tried again";
}

// The running tool holds the store's secret: it forbids dumps of its memory.
TEST(ProtectionSecret, PlusDeVidageMemoire) {
    const int avant = vidageMemoirePossibleApres([] {});
    if (avant < 0) GTEST_SKIP() << "pas de vidage mémoire à vérifier sur ce système";
    EXPECT_EQ(avant, 1) << "a child of the tests may dump, as every process by default";
    EXPECT_EQ(vidageMemoirePossibleApres([] {
                  if (!interdireVidagesMemoire()) _Exit(2);
              }),
              0);
}

// What a bucket upload sends is what the manifest names, each under the
// name a launcher fetches: gzip objects with ".gz", indexes raw, the
// launcher and the package; a content named twice is sent once.
TEST(EnvoiSeau, ObjetsDuManifeste) {
    const std::string a(64, 'a'), b(64, 'b'), i(64, 'c'), l(64, 'd');
    maj::Manifeste m;
    m.Fichiers.push_back({maj::Objet{a, 10, 7}, "x", false});
    m.Fichiers.push_back({maj::Objet{a, 10, 7}, "y", false});
    m.Fichiers.push_back({maj::Objet{b, 5, 0}, "z", false});
    m.Index.emplace(a, maj::IndexFichier{i, 40, i, 8});
    m.Launcher = maj::Objet{l, 3, 0};
    m.Paquet = maj::Paquet{"paquet/jeu-v2.zip", 2, b, 99};
    const std::vector<ObjetNomme> attendu = {{"fichiers/aa/" + a + ".gz", 7},
                                             {"fichiers/bb/" + b, 5},
                                             {"fichiers/cc/" + i, 40},
                                             {"fichiers/dd/" + l, 3},
                                             {"paquet/jeu-v2.zip", 99}};
    EXPECT_EQ(objetsDuManifeste(m), attendu);
}

// A bucket's lock names who holds it and the token by which a run knows its
// own; a lock of an earlier tool (one line) reads as held, with no token.
TEST(VerrouSeau, TexteDuVerrou) {
    const TexteVerrouSeau t{"publication", "poste-1", "2026-01-31T12:00:00Z", "0123abcd", 7};
    const TexteVerrouSeau lu = lireVerrouSeau(ecrireVerrouSeau(t));
    EXPECT_EQ(lu.travail, t.travail);
    EXPECT_EQ(lu.hote, t.hote);
    EXPECT_EQ(lu.depuis, t.depuis);
    EXPECT_EQ(lu.jeton, t.jeton);
    EXPECT_EQ(lu.version, 7);
    const TexteVerrouSeau ancien = lireVerrouSeau("publication depuis 2026-01-31T12:00:00Z\n");
    EXPECT_EQ(ancien.travail, "publication depuis 2026-01-31T12:00:00Z");
    EXPECT_TRUE(ancien.jeton.empty());
}
