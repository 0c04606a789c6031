// Verification of a warm game folder against a plain loop of stat calls, and
// the hashing speed of the full check:
//   kavri-bench-verification DOSSIER [ENTREES] [MIO_A_HACHER]
// Lays out ENTREES small files under DOSSIER (kept for the next run), records
// them with a first verification, then prints the best of 5 of each of: a
// stat loop over the same paths, a warm verification (every file vouched for
// by the state), and the hashing of one file of MIO_A_HACHER MiB.
// Output: "stat_s=S verifier_s=V rapport=R hachage_mo_s=H".
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "commun/contexte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/fichiers.hpp"

using namespace kavri;
using horloge = std::chrono::steady_clock;

template <class F>
double meilleurDe5(F f) {
    double meilleur = 1e9;
    for (int k = 0; k < 5; ++k) {
        auto debut = horloge::now();
        f();
        meilleur = std::min(meilleur, std::chrono::duration<double>(horloge::now() - debut).count());
    }
    return meilleur;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage : %s DOSSIER [ENTREES] [MIO_A_HACHER]\n", argv[0]);
        return 2;
    }
    const std::string racine = argv[1];
    const long n = argc > 2 ? std::stol(argv[2]) : 100000;
    const long mio = argc > 3 ? std::stol(argv[3]) : 512;

    maj::Manifeste m;
    m.Format = 1;
    m.Version = 1;
    m.Fichiers.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        char c[64];
        std::snprintf(c, sizeof c, "Data/Zone_%03ld/Objet_%06ld.dat", i / 1000, i);
        std::string contenu = std::to_string(i);
        const std::string chemin = racine + "/" + c;
        if (!plateforme::existe(chemin)) {
            plateforme::creerDossiers(chemin.substr(0, chemin.rfind('/')));
            if (!plateforme::ecrireFichier(chemin, contenu)) return 1;
        }
        m.Fichiers.push_back(maj::Fichier{c, maj::sha256Hex(contenu), static_cast<std::int64_t>(contenu.size()), 0, false});
    }

    maj::Client client;
    client.Racine = racine;
    client.NomLauncher = "KavriLauncher.exe";
    client.Signal = [](const maj::Progression&) {};
    maj::Etat etat;
    auto premier = client.Verifier(Contexte(), m, etat, false);
    if (!premier || !premier->ATelecharger.empty()) {
        std::fprintf(stderr, "première vérification : %s\n", premier ? "fichiers à télécharger" : premier.error().texte().c_str());
        return 1;
    }

    std::vector<std::string> chemins;
    for (const auto& f : m.Fichiers) chemins.push_back(client.local(f.C));
    double tStat = meilleurDe5([&] {
        struct stat st;
        long vus = 0;
        for (const auto& c : chemins) vus += ::stat(c.c_str(), &st) == 0;
        if (vus != n) std::abort();
    });
    double tVerifier = meilleurDe5([&] {
        auto p = client.Verifier(Contexte(), m, etat, false);
        if (!p || !p->ATelecharger.empty()) std::abort();
    });

    const std::string gros = racine + "/gros.bin";
    if (auto info = plateforme::infoFichier(gros); !info || info->taille != mio << 20) {
        std::string bloc(1 << 20, '\0');
        for (std::size_t i = 0; i < bloc.size(); ++i) bloc[i] = static_cast<char>(i * 7 + i / 4096);
        auto f = plateforme::Fichier::ouvrir(gros, plateforme::Fichier::Mode::creerTronquer);
        if (!f) return 1;
        for (long k = 0; k < mio; ++k)
            if (!f->ecrire(bloc.data(), bloc.size())) return 1;
        if (!f->fermer()) return 1;
    }
    double tHash = meilleurDe5([&] {
        if (!maj::HashFichier(gros)) std::abort();
    });

    std::printf("stat_s=%.4f verifier_s=%.4f rapport=%.2f hachage_mo_s=%.0f\n", tStat, tVerifier, tVerifier / tStat,
                static_cast<double>(mio) * 1.048576 / tHash);
    return 0;
}
