#include <gtest/gtest.h>

#include "maj/crypto.hpp"
#include "publier/envoi_seau.hpp"
#include "publier/historique.hpp"
#include "publier/horloge.hpp"
#include "publier/identifiants.hpp"
#include "publier/ramassage.hpp"
#include "publier/seau.hpp"
#include "publier/signature_s3.hpp"
#include "publier/verrou.hpp"

using namespace kavri;
using namespace kavri::publier;

namespace {

std::string valeur(const Entetes& entetes, std::string_view nom) {
    for (const auto& [n, v] : entetes)
        if (n == nom) return v;
    return "";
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
