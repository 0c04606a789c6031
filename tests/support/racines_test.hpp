#pragma once
// Root of trust documents for tests: written from a few fields, signed by
// test key pairs (CleTest(0) is the key the test manifests are signed with,
// the launcher's root 1 in these tests).
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/racine.hpp"
#include "support/signature_test.hpp"

namespace kavri::test {

inline constexpr std::string_view jeuTest = "kavri-morvane";

struct DescriptionRacine {
    std::int64_t version = 2;
    std::vector<const CleTest*> racine;
    std::int64_t seuil = 1;
    std::vector<const CleTest*> manifeste;
    std::string expire = "2099-01-01T00:00:00Z";
    std::string jeu = std::string(jeuTest);
    std::optional<std::int64_t> plancher{};
};

inline std::string listeCles(const std::vector<const CleTest*>& cles) {
    std::string liste = "[";
    for (const CleTest* c : cles) liste += (liste.size() > 1 ? ",\"" : "\"") + hexMinuscule(c->publique()) + "\"";
    return liste + "]";
}

// The document as the publisher writes it.
inline std::string documentRacine(const DescriptionRacine& d) {
    std::string json = fmt(R"({"type":"racine","version":%d,"expire":"%s","jeu":"%s","cles_racine":%s,"seuil":%d,)",
                           d.version, d.expire, d.jeu, listeCles(d.racine), d.seuil);
    json += R"("cles_manifeste":)" + listeCles(d.manifeste);
    if (d.plancher) json += fmt(R"(,"plancher":%d)", *d.plancher);
    return json + "}";
}

// The ".sig" file of `document` signed by each of `signataires`.
inline std::string signaturesRacine(std::string_view document, std::initializer_list<const CleTest*> signataires) {
    std::string lignes;
    for (const CleTest* c : signataires)
        lignes += hexMinuscule(c->publique()) + " " + hexMinuscule(c->signer(document)) + "\n";
    return lignes;
}

// The launcher's root 1 in tests: the test manifests' key, the test game.
inline maj::Racine racineUneTest() { return maj::racineIntegree(CleTest(0).publique(), jeuTest); }

}  // namespace kavri::test
