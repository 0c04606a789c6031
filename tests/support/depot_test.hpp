#pragma once
// A scratch game folder and an object store served by the test server, for
// the tests of the download and apply steps.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/http.hpp"
#include "support/dossier_jeu.hpp"
#include "support/serveur_test.hpp"

namespace kavri::test {

// The whole file, or a marker that cannot be mistaken for content.
inline std::string contenuDe(const std::string& chemin) {
    auto r = plateforme::lireFichier(chemin, 64 << 20);
    return r ? *r : "<absent>";
}

// Deterministic content that does not compress to nothing.
inline std::string contenuTest(std::size_t taille, unsigned graine = 1) {
    std::mt19937 alea(graine);
    std::string s(taille, '\0');
    for (auto& c : s) c = static_cast<char>('a' + alea() % 26);
    return s;
}

// The server path of the object of `f`, as the test server routes it.
inline std::string routeObjet(const maj::Fichier& f) {
    std::string r = "/";
    r += f.CheminObjet();
    return r;
}

// The plan that puts `fichiers` in place, in this order.
inline maj::Plan planifier(const std::vector<maj::Fichier>& fichiers) {
    maj::Plan plan;
    maj::Planification planification(plan);
    for (const maj::Fichier& f : fichiers) planification.prevoir(f);
    return plan;
}

// A request as the server saw it, with the moment it arrived.
struct Arrivee {
    std::chrono::steady_clock::time_point moment;
    std::string range;
};

// A scratch game folder, a client pointed at a test server, and helpers to
// publish objects.
class DepotTest : public essai::DossierJeu {
protected:
    void SetUp() override {
        DossierJeu::SetUp();
        racine = racine_;
        client.URL = serveur.url("/");
        client.Racine = racine;
        client.HTTP = plateforme::nouveauClientHttp();
        client.UnitePauseTentatives = std::chrono::milliseconds(20);
    }
    void TearDown() override {
        serveur.arreter();
        (void)plateforme::supprimerTout(racine);  // also read-only files on Windows
        DossierJeu::TearDown();
    }

    std::string temp(const std::string& nom) const { return chemin("kavri-temp/" + nom); }
    void ecrire(const std::string& c, const std::string& contenu) { poser(c, contenu); }

    // The entry of a file with this content; the object is served raw, or
    // gzipped (`membres` gzip members, each of one slice of the content).
    maj::Fichier entree(const std::string& c, const std::string& contenu, int membres = 0) const {
        maj::Fichier f;
        f.C = c;
        f.H = maj::sha256Hex(contenu);
        f.T = static_cast<std::int64_t>(contenu.size());
        if (membres > 0) f.Z = static_cast<std::int64_t>(corpsGzip(contenu, membres).size());
        return f;
    }
    static std::string corpsGzip(const std::string& contenu, int membres) {
        std::string corps;
        std::size_t part = contenu.size() / static_cast<std::size_t>(membres) + 1;
        for (int i = 0; i < membres; ++i) {
            std::size_t debut = std::min(contenu.size(), part * static_cast<std::size_t>(i));
            corps += compresserGzip(std::string_view(contenu).substr(debut, part));
        }
        return corps;
    }
    // Publishes the object of `f` with this body.
    void servir(const maj::Fichier& f, const std::string& corps) {
        serveur.route(routeObjet(f), ReponseTest{.corps = corps});
    }
    maj::Fichier publier(const std::string& c, const std::string& contenu, int membres = 0) {
        maj::Fichier f = entree(c, contenu, membres);
        servir(f, membres > 0 ? corpsGzip(contenu, membres) : contenu);
        return f;
    }
    // Serves the object of `f` through `g`, noting when each request came.
    void servirPar(const maj::Fichier& f, std::function<ReponseTest(const RequeteRecue&, int)> g) {
        serveur.route(routeObjet(f), [this, g](const RequeteRecue& r) {
            int n;
            {
                std::lock_guard v(muArrivees);
                arrivees.push_back({std::chrono::steady_clock::now(), r.entete("Range")});
                n = static_cast<int>(arrivees.size());
            }
            return g(r, n);
        });
    }
    std::size_t requetesObjet(const maj::Fichier& f) const { return serveur.nombreRequetes(routeObjet(f)); }
    std::vector<Arrivee> arriveesNotees() {
        std::lock_guard v(muArrivees);
        return arrivees;
    }

    ServeurTest serveur;
    std::string racine;
    maj::Client client;
    Contexte ctx;
    std::mutex muArrivees;
    std::vector<Arrivee> arrivees;
};

}  // namespace kavri::test
