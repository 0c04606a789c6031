// kavri-maj-pilote: runs one update of a game folder the way the controller
// does (manifest, state, version check, verification, the full-game package
// when it is worth it and a second verification, apply), for the crash test
// and the benchmarks. Prints a progress line at most every 500 ms and
// one final line; exit status 0 on success, 1 on failure (error on stderr),
// 2 for a bad command line.
//
//   kavri-maj-pilote URL DOSSIER CLE [--jeu JEU] [--complet] [--paralle N] [--debit OCTETS_PAR_SECONDE]
//                    [--verifier-seulement | --precharger]
//
// With --precharger, the manifest is taken as the next release's: what its
// update would download is pre-loaded into the folder's "kavri-temp", and
// nothing is applied.
//
// CLE is the public key as 64 hexadecimal digits, or in its text form
// "KAVRI-CLE-PUBLIQUE-v1:...": with JEU (the build's game when not given),
// the root of trust 1 that the roots the server publishes follow. The final line also gives the time of each
// step and, where the system tells it, the memory in use after the state was
// read, so that the benchmarks can time one step alone.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "commun/contexte.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "maj/cle.hpp"
#include "maj/client.hpp"
#include "maj/paquet.hpp"
#include "plateforme/fichiers.hpp"

namespace {

using namespace kavri;
using Horloge = std::chrono::steady_clock;

int usage(std::string_view raison) {
    std::fprintf(stderr,
                 "kavri-maj-pilote : %.*s\n"
                 "usage : kavri-maj-pilote URL DOSSIER CLE [--jeu JEU] [--complet] [--paralle N] "
                 "[--debit OCTETS_PAR_SECONDE] [--verifier-seulement | --precharger]\n",
                 static_cast<int>(raison.size()), raison.data());
    return 2;
}

int echoue(const Erreur& e) {
    std::fprintf(stderr, "kavri-maj-pilote : %s\n", e.texte().c_str());
    return 1;
}

double millisecondes(Horloge::time_point debut, Horloge::time_point fin) {
    return std::chrono::duration<double, std::milli>(fin - debut).count();
}

// A line "Nom: valeur kB" of /proc/self/status, in KiB; -1 where the system
// has no such file.
long memoireKio(std::string_view nom) {
    auto texte = plateforme::lireFichier("/proc/self/status", 1 << 20);
    if (!texte) return -1;
    std::string_view s = *texte;
    std::size_t i = s.find(std::string(nom) + ":");
    if (i == std::string_view::npos) return -1;
    i = s.find_first_of("0123456789", i);
    if (i == std::string_view::npos) return -1;
    long v = -1;
    std::from_chars(s.data() + i, s.data() + s.size(), v);
    return v;
}

// Progress reaches this from several workers at once: one line at most every
// 500 ms, whoever gets there first prints it.
class Affichage {
public:
    void operator()(const maj::Progression& p) {
        std::int64_t maintenant = Horloge::now().time_since_epoch().count();
        std::int64_t prochain = prochain_.load(std::memory_order_relaxed);
        if (maintenant < prochain) return;
        std::unique_lock verrou(mu_, std::try_to_lock);
        if (!verrou.owns_lock()) return;
        if (!prochain_.compare_exchange_strong(prochain, maintenant + periode)) return;
        std::printf("%s %lld/%lld %s\n", p.Etape.c_str(), static_cast<long long>(p.Fait),
                    static_cast<long long>(p.Total), p.Fichier.c_str());
        std::fflush(stdout);
    }

private:
    static constexpr std::int64_t periode =
        std::chrono::duration_cast<Horloge::duration>(std::chrono::milliseconds(500)).count();
    std::atomic<std::int64_t> prochain_{0};
    std::mutex mu_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string positionnels[3];
    int n = 0;
    bool complet = false, verifierSeulement = false, precharger = false;
    std::int64_t paralle = 8;
    std::int64_t debit = 0;  // bytes per second; 0: no limit
    std::string jeu(maj::JeuIntegre());
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--complet") {
            complet = true;
        } else if (a == "--verifier-seulement") {
            verifierSeulement = true;
        } else if (a == "--precharger") {
            precharger = true;
        } else if (a == "--jeu") {
            if (++i >= argc) return usage("--jeu demande une valeur");
            jeu = argv[i];
        } else if (a == "--paralle") {
            if (++i >= argc) return usage("--paralle demande une valeur");
            std::string_view v = argv[i];
            auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), paralle);
            if (ec != std::errc() || fin != v.data() + v.size()) return usage(fmt("--paralle : %q", v));
        } else if (a == "--debit") {
            if (++i >= argc) return usage("--debit demande une valeur");
            std::string_view v = argv[i];
            auto [fin, ec] = std::from_chars(v.data(), v.data() + v.size(), debit);
            if (ec != std::errc() || fin != v.data() + v.size() || debit < 1) return usage(fmt("--debit : %q", v));
        } else if (a.starts_with("--")) {
            return usage(fmt("option inconnue : %q", a));
        } else if (n < 3) {
            positionnels[n++] = std::string(a);
        } else {
            return usage(fmt("argument inattendu : %q", a));
        }
    }
    if (n != 3) return usage("URL, DOSSIER et CLE sont obligatoires");

    maj::Client client;
    client.URL = positionnels[0];
    if (!client.URL.ends_with('/')) client.URL += '/';
    client.Racine = positionnels[1];
    const std::string& cle = positionnels[2];
    if (cle.starts_with("KAVRI-CLE-PUBLIQUE-v1:")) {
        client.Cle = maj::decoderCle(cle);
    } else if (auto octets = decoderHex(cle); octets && octets->size() == 32) {
        client.Cle = *octets;
    }
    if (client.Cle.empty()) return usage("CLE : 32 octets en hexadécimal attendus");
    client.Jeu = jeu;
    client.Paralle = paralle;
    if (debit > 0) client.Limite = std::make_shared<maj::LimiteDebit>(debit);
    Affichage affichage;
    client.Signal = [&affichage](const maj::Progression& p) { affichage(p); };

    Contexte ctx;
    auto t0 = Horloge::now();
    auto m = client.Manifeste(ctx);
    if (!m) return echoue(m.error());
    auto t1 = Horloge::now();
    maj::Etat etat = client.LireEtat();
    auto t2 = Horloge::now();
    long rssEtat = memoireKio("VmRSS");
    if (auto s = maj::ControlerVersion(*m, etat, client.plancher(etat)); !s) return echoue(s.error());
    if (precharger) {
        if (auto s = client.Precharger(ctx, *m, etat); !s) return echoue(s.error());
        std::printf("préchargé : version %lld, %lld octets reçus en %.1f ms\n", static_cast<long long>(m->Version),
                    static_cast<long long>(client.octetsRecus()), millisecondes(t2, Horloge::now()));
        return 0;
    }
    auto plan = client.Verifier(ctx, *m, etat, complet);
    if (!plan) return echoue(plan.error());
    auto t3 = Horloge::now();
    auto t3p = t3;
    if (!verifierSeulement && maj::PaquetUtile(*m, *plan)) {
        std::printf("paquet : %zu fichiers à placer, %lld octets\n", plan->ATelecharger.size(),
                    static_cast<long long>(plan->Octets));
        std::fflush(stdout);
        if (auto s = client.InstallerPaquet(ctx, *m, etat); !s) return echoue(s.error());
        plan = client.Verifier(ctx, *m, etat, false);
        if (!plan) return echoue(plan.error());
        t3p = Horloge::now();
    }
    if (!verifierSeulement) {
        std::printf("application : %zu fichiers à placer, %zu à supprimer\n", plan->ATelecharger.size(),
                    plan->ASupprimer.size());
        std::fflush(stdout);
        if (auto s = client.Appliquer(ctx, *m, etat, *plan); !s) return echoue(s.error());
    }
    auto t4 = Horloge::now();

    std::printf("%s : version %lld, %zu fichiers, %zu à télécharger (%lld octets), %zu à supprimer ; "
                "manifeste %.1f ms, état %.1f ms, vérification %.1f ms, paquet %.1f ms, application %.1f ms ; "
                "mémoire après l'état %ld Kio, maximum %ld Kio\n",
                verifierSeulement ? "vérifié" : "à jour", static_cast<long long>(m->Version), m->Fichiers.size(),
                plan->ATelecharger.size(), static_cast<long long>(plan->Octets), plan->ASupprimer.size(),
                millisecondes(t0, t1), millisecondes(t1, t2), millisecondes(t2, t3), millisecondes(t3, t3p), millisecondes(t3p, t4), rssEtat,
                memoireKio("VmHWM"));
    return 0;
}
