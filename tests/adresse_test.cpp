#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "commun/adresse.hpp"

using namespace kavri;

namespace {

using Part = std::optional<std::string>;
const Part absent = std::nullopt;

}  // namespace

TEST(Adresse, DecouperLesFormesRecues) {
    struct Cas {
        const char* texte;
        Part schema, utilisateur, motDePasse;
        std::string hote;
        bool ipv6;
        Part port;
        std::string chemin;
        Part requete, fragment;
    } cas[] = {
        {"https://maj.example/maj/", "https", absent, absent, "maj.example", false, absent, "/maj/", absent, absent},
        {"http://127.0.0.1:8080", "http", absent, absent, "127.0.0.1", false, "8080", "", absent, absent},
        {"HTTP://Maj.Example:80/a?b=c#d", "HTTP", absent, absent, "Maj.Example", false, "80", "/a", "b=c", "d"},
        {"http://[::1]:3128/", "http", absent, absent, "::1", true, "3128", "/", absent, absent},
        {"http://[fe80::1]", "http", absent, absent, "fe80::1", true, absent, "", absent, absent},
        {"http://bob:S3cret@p.example:3128/", "http", "bob", "S3cret", "p.example", false, "3128", "/", absent, absent},
        {"http://bob@p.example", "http", "bob", absent, "p.example", false, absent, "", absent, absent},
        {"http://bob:@p.example", "http", "bob", "", "p.example", false, absent, "", absent, absent},
        {"http://bob:a@b@[::1]:1", "http", "bob", "a@b", "::1", true, "1", "", absent, absent},
        {"http://bob:a:b@h", "http", "bob", "a:b", "h", false, absent, "", absent, absent},
        {"http://bob:p%2Fss@h/", "http", "bob", "p%2Fss", "h", false, absent, "/", absent, absent},
        // Without a scheme, as proxy settings come.
        {"bob:S3cret@127.0.0.1:3128", absent, "bob", "S3cret", "127.0.0.1", false, "3128", "", absent, absent},
        {"proxy:3128", absent, absent, absent, "proxy", false, "3128", "", absent, absent},
        {"[::1]:3128", absent, absent, absent, "::1", true, "3128", "", absent, absent},
        {"http://h:/", "http", absent, absent, "h", false, "", "/", absent, absent},
        {"http://h?q", "http", absent, absent, "h", false, absent, "", "q", absent},
        {"http://h#f", "http", absent, absent, "h", false, absent, "", absent, "f"},
        // An '@' past the authority is the path's, "://" in a query no scheme.
        {"http://h/a@b", "http", absent, absent, "h", false, absent, "/a@b", absent, absent},
        {"/suite?vers=http://x/", absent, absent, absent, "", false, absent, "/suite", "vers=http://x/", absent},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.texte);
        const Adresse a = decouperAdresse(c.texte);
        EXPECT_EQ(a.schema, c.schema);
        EXPECT_EQ(a.utilisateur, c.utilisateur);
        EXPECT_EQ(a.motDePasse, c.motDePasse);
        EXPECT_EQ(a.hote, c.hote);
        EXPECT_EQ(a.hoteIpv6, c.ipv6);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.chemin, c.chemin);
        EXPECT_EQ(a.requete, c.requete);
        EXPECT_EQ(a.fragment, c.fragment);
    }
}

TEST(Adresse, HoteEtPort) {
    struct Cas {
        const char* texte;
        const char* hoteEtPort;
    } cas[] = {
        {"http://u:p@h.example:81/a/b?c#d", "h.example:81"},
        {"http://[::1]:3128", "[::1]:3128"},
        {"https://h", "h"},
        {"u:p@[::1]", "[::1]"},
    };
    for (const auto& c : cas) EXPECT_EQ(decouperAdresse(c.texte).hoteEtPort(), c.hoteEtPort) << c.texte;
}

TEST(Adresse, SansPourcents) {
    struct Cas {
        const char* texte;
        const char* attendu;
    } cas[] = {
        {"Mdp%23Secret%2F", "Mdp#Secret/"}, {"%C3%A9t%c3%a9", "été"}, {"100%", "100%"},
        {"%4", "%4"},                        {"%zz%41", "%zzA"},     {"", ""},
    };
    for (const auto& c : cas) EXPECT_EQ(sansPourcents(c.texte), c.attendu) << c.texte;
}

// Whatever a password holds, no piece of it stays in the text: the server's
// address, a proxy's, an error that quotes one, on one line or among others.
TEST(Adresse, AucunMotDePasseQuelQuIlSoit) {
    const char* motsDePasse[] = {
        "S3cretPW", "Mdp/Secret", "Mdp#Secret", "Mdp?Secret", "Mdp\"Secret", "Mdp Secret", "Mdp@Secret",
        "Mdp:Secret", "Mdp%40Secret%2F", "Mdpé€Secret", "Mdp'Secret", "Mdp<Secret>", "Mdp@h/x#Secret",
    };
    for (std::string mdp : motsDePasse) {
        SCOPED_TRACE(mdp);
        const std::string textes[] = {
            "http://alice:" + mdp + "@127.0.0.1:8080/maj/manifest.json",
            "requête https://alice:" + mdp + "@maj.example/maj/a.dat : refus (HTTP 403)",
            "proxy \"http://alice:" + mdp + "@[::1]:3128\" refusé",
            "a http://x:1/ puis http://alice:" + mdp + "@h/ et https://bob:" + mdp + "@k:2/",
            "ligne 1\r\nrequête http://alice:" + mdp + "@h/ : refus\r\nligne 3 https://h/",
        };
        for (const auto& t : textes) {
            const std::string r = sansIdentifiants(t);
            // The part after the special character is what a cut at it would leave.
            EXPECT_EQ(r.find("Secret"), std::string::npos) << r;
            EXPECT_EQ(r.find("S3cretPW"), std::string::npos) << r;
            EXPECT_EQ(r.find("alice"), std::string::npos) << r;
        }
        EXPECT_EQ(adresseSansIdentifiants("alice:" + mdp + "@127.0.0.1:3128"), "127.0.0.1:3128");
        EXPECT_EQ(adresseSansIdentifiants("http://alice:" + mdp + "@127.0.0.1:3128/"), "http://127.0.0.1:3128/");
    }
}

// The rest of the text stays as it is, addresses without credentials too.
TEST(Adresse, LeResteDuTexteIntact) {
    struct Cas {
        const char* texte;
        const char* attendu;
    } cas[] = {
        {"requête https://alice:pw@maj.example/a : refus", "requête https://maj.example/a : refus"},
        {"http://h.example/chemin@avec-arobase", "http://h.example/chemin@avec-arobase"},
        {"http://h:80/a puis http://alice:pw@k/", "http://h:80/a puis http://k/"},
        {"ligne http://h:80/a\r\nmail a@b", "ligne http://h:80/a\r\nmail a@b"},
        {"sans adresse, a:b@c", "sans adresse, a:b@c"},
        {"http://alice@h", "http://h"},
        {"fin http://", "fin http://"},
        {"é http://[::1]:1/ ü", "é http://[::1]:1/ ü"},
    };
    for (const auto& c : cas) EXPECT_EQ(sansIdentifiants(c.texte), c.attendu) << c.texte;
    EXPECT_EQ(adresseSansIdentifiants("proxy.example:3128"), "proxy.example:3128");
    EXPECT_EQ(adresseSansIdentifiants("http://h/a@b"), "http://h/a@b");
}
