/*
 * Tests the two decisions taken from a system proxy setting: which proxy serves a given URL
 * scheme, and whether a host is reached directly despite it. Both are checked as plain functions
 * from strings to a result, by tables that need no network or system setting.
 */
#include <gtest/gtest.h>

#include "plateforme/regles_proxy.hpp"

using namespace kavri::plateforme;

TEST(ReglesProxy, ProxyDuSchema) {
    struct Cas {
        const char* liste;
        const char* schema;
        // Host and port, with any credentials; empty means a direct connection.
        const char* attendu;
    } cas[] = {
        {"proxy:3128", "https", "proxy:3128"},
        {"http://proxy:3128/", "http", "proxy:3128"},
        {"http=a:80;https=b:443", "https", "b:443"},
        {"HTTP=a:80;https=b:443", "http", "a:80"},
        {"http=a:80", "https", ""},  // named for another scheme only: direct
        {"http=a:80;commun:8080", "https", "commun:8080"},
        {"a:1;b:2", "http", "a:1"},  // several: the first
        {"https=http://b:443", "https", "b:443"},
        // Credentials stay with the proxy they belong to; a bracketed IPv6 keeps its brackets.
        {"bob:s3cret@proxy:3128", "http", "bob:s3cret@proxy:3128"},
        {"http=a:80;https=http://bob:s3cret@b:443/", "https", "bob:s3cret@b:443"},
        {"bob@proxy:3128", "http", "bob@proxy:3128"},
        {"http://[::1]:3128/", "http", "[::1]:3128"},
        {"", "http", ""},
        {" ; ", "http", ""},
    };
    for (const auto& c : cas) EXPECT_EQ(proxyPourSchema(c.liste, c.schema), c.attendu) << c.liste << " " << c.schema;
}

TEST(ReglesProxy, ListeDeContournement) {
    struct Cas {
        const char* liste;
        // An IPv6 host comes without brackets, though the list writes it with them.
        const char* hote;
        int port;
        bool contourne;
    } cas[] = {
        {"<local>", "localhost", 80, true},
        {"<local>", "serveur.example.com", 80, false},
        {"<local>", "10.0.0.1", 80, false},
        {"<local>", "::1", 80, false},
        {"*.example.com", "jeu.example.com", 80, true},
        {"*.example.com", "example.com", 80, false},
        {"*.Example.COM", "JEU.example.com", 80, true},
        {"example.invalid;local*", "localhost", 80, true},
        {"example.invalid, autre.invalid", "localhost", 80, false},
        {"10.*", "10.1.2.3", 443, true},
        {"10.*", "110.1.2.3", 443, false},
        {"*", "n.importe.quoi", 80, true},
        {"a*b*c", "axxbyyc", 80, true},
        {"a*b*c", "axxbyy", 80, false},
        {"localhost:8080", "localhost", 8080, true},
        {"localhost:8080", "localhost", 80, false},
        {"localhost:*", "localhost", 81, true},
        {"https://localhost", "localhost", 443, true},
        {"http://localhost", "localhost", 443, false},  // the https address below
        {"[::1]:8080", "::1", 8080, true},
        {"[::1]", "::1", 80, true},
        {"", "localhost", 80, false},
    };
    for (const auto& c : cas) {
        // The table has no scheme column: port 443 implies https and any other port http, which
        // matters to entries that name a scheme.
        std::string schema = c.port == 443 ? "https" : "http";
        EXPECT_EQ(hoteContourne(c.liste, schema, c.hote, c.port), c.contourne)
            << c.liste << " " << c.hote << ":" << c.port;
    }
}
