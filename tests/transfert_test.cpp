#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "commun/texte.hpp"
#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "maj/morceaux/plages.hpp"
#include "maj/reception.hpp"
#include "plateforme/fichiers.hpp"
#include "support/depot_test.hpp"
#include "support/serveur_test.hpp"
#include "support/systeme.hpp"
#include "support/evenement.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;
using namespace std::chrono_literals;

namespace {

// Success becomes the empty string, so one comparison covers both outcomes; an error with an empty
// text would pass for a success.
std::string texte(const Statut& s) { return s ? std::string() : s.error().texte(); }

// The deltas a transfer reported, in order.
struct Deltas {
    // The callback keeps a pointer to this object, which must stay in place while the transfer
    // runs. The list has no lock, so calls must not overlap.
    Progres progres() {
        return [this](std::int64_t d) { liste.push_back(d); };
    }
    // The typed zero makes the sum run in 64 bits; a plain 0 would add in int. Negative deltas
    // take back what was counted before.
    std::int64_t somme() const { return std::accumulate(liste.begin(), liste.end(), std::int64_t{0}); }
    std::vector<std::int64_t> liste;
};

}  // namespace

using TransfertRecevoir = DepotTest;

// The resumable transfer, from what lies on disk and what the server does.
TEST_F(TransfertRecevoir, DepuisLeDisqueEtLeServeur) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = entree("a.bin", contenu);
    struct Cas {
        const char* nom;
        std::optional<std::string> present;  // the ".part" before the call
        ReponseTest reponse;
        std::size_t requetes;
        const char* range;        // of the request, when one is sent
        std::string erreur;       // empty: success
        std::optional<std::string> apres;  // the ".part" after the call; nullopt: absent
        std::int64_t rapporte;  // sum of the deltas (bytes already there count only when kept)
        bool rapporteAuPlus = false;  // `rapporte` is only an upper bound
    };
    // Holds bytes 0 to 29999, so a resumption has to ask from offset 30000.
    const std::string debut = contenu.substr(0, 30000);
    // In the 206 case the total is 30000 kept plus 70000 received. In the 200 case the same 30000
    // must not be counted on top of the full body, or the sum would be 130000. The complete
    // ".part" is paired with a status 500, so a request sent by mistake would show as a failure. A
    // refused status reports 0 although 30000 bytes stay on disk.
    const Cas cas[] = {
        {"rien sur le disque", std::nullopt, {.corps = contenu}, 1, "", "", contenu, 100000},
        {"reprise en 206", debut, {.corps = contenu}, 1, "bytes=30000-", "", contenu, 100000},
        {"200 à une demande de plage : réécrit depuis le début", debut, {.corps = contenu, .plages = false}, 1,
         "bytes=30000-", "", contenu, 100000},
        {"un .part trop grand est supprimé et tout est redemandé", contenu + "en trop", {.corps = contenu}, 1, "", "",
         contenu, 100000},
        {"un .part complet est pris sans requête", contenu, {.statut = 500}, 0, "", "", contenu, 100000},
        {"le serveur envoie plus que prévu", std::nullopt, {.corps = contenu + "x"}, 1, "",
         "le serveur envoie plus de données que prévu", std::nullopt, 100000, true},
        {"corps court : le .part est gardé", std::nullopt, {.corps = debut, .sansLongueur = true}, 1, "",
         "téléchargement incomplet (30000/100000 octets)", debut, 30000},
        {"statut refusé : le .part est gardé", debut, {.statut = 404}, 1, "bytes=30000-",
         f.CheminObjet() + " : réponse HTTP 404", debut, 0},
    };
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        serveur.route(routeObjet(f), c.reponse);
        // The server's count runs on from case to case, so each case is judged by the difference.
        const std::size_t avant = requetesObjet(f);
        // One path serves every case, so what the previous one left is removed first; a file that
        // is already missing is no failure here.
        const std::string part = chemin("objet.part");
        (void)plateforme::supprimer(part);
        // nullopt leaves no file at all, which is not the same start as an empty one.
        if (c.present) {
            ASSERT_TRUE(plateforme::ecrireFichier(part, *c.present));
        }

        Deltas d;
        Statut s = client.recevoir(ctx, f, part, d.progres());

        EXPECT_EQ(texte(s), c.erreur);
        EXPECT_EQ(requetesObjet(f) - avant, c.requetes);
        // With no request expected, the last one recorded would belong to an earlier case on the
        // same route.
        if (c.requetes > 0) {
            auto r = serveur.derniere(routeObjet(f));
            ASSERT_TRUE(r);
            EXPECT_EQ(r->entete("Range"), c.range);
        }
        EXPECT_EQ(contenuDe(part), c.apres.value_or("<absent>"));
        // The body is 100001 bytes long, and how much is counted before the surplus is noticed
        // depends on how it arrives; the sum may be lower but not above 100000.
        if (c.rapporteAuPlus) {
            EXPECT_LE(d.somme(), c.rapporte);
        } else {
            EXPECT_EQ(d.somme(), c.rapporte);
        }
    }
}

TEST_F(TransfertRecevoir, ObjetVideSansRequeteEtCheminDuMagasin) {
    const std::string part = chemin("vide.part");
    // Old bytes are put there first, so the test shows that an empty object clears the file and
    // does not merely find it empty.
    ASSERT_TRUE(plateforme::ecrireFichier(part, "ancien"));
    Deltas d;
    // The fields are hash, T and Z: T is the size of the content, Z that of its gzip form, and a Z
    // of 0 means the object is raw.
    ASSERT_TRUE(client.recevoir(ctx, Objet{sha256Hex(""), 0, 0}, part, d.progres()));
    EXPECT_EQ(contenuDe(part), "");
    EXPECT_TRUE(serveur.requetes().empty());

    // A gzip object is asked for under its ".gz" name and Z bytes are expected.
    const std::string contenu = contenuTest(5000);
    const Fichier g = publier("g.bin", contenu, 1);
    ASSERT_TRUE(client.recevoir(ctx, g, part, d.progres())) ;
    // The folder is the first two characters of the hash: a hash starting with "ab12" is asked for
    // under "/fichiers/ab/ab12…".
    EXPECT_EQ(serveur.requetes().back().chemin, "/fichiers/" + g.H.substr(0, 2) + "/" + g.H + ".gz");
    // recevoir stores the gzip bytes as they came; unpacking is left to extraire.
    EXPECT_EQ(contenuDe(part), corpsGzip(contenu, 1));
}

TEST_F(TransfertRecevoir, AnnulationPendantLeCorps) {
    const std::string contenu = contenuTest(200000);
    const Fichier f = entree("a.bin", contenu);
    serveur.route(routeObjet(f), ReponseTest{.corps = contenu, .bloquerApres = 1000});
    // Cancelled once the bytes before the stall have arrived, while the
    // transfer waits for more.
    Evenement recus;
    std::int64_t total = 0;
    auto progres = [&](std::int64_t d) {
        if ((total += d) >= 1000) recus.signaler();
    };
    std::jthread annulation([this, &recus] {
        EXPECT_TRUE(recus.attendre());
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    Statut s = client.recevoir(ctx, f, chemin("a.part"), progres);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrAnnule())) << s.error().texte();
    EXPECT_EQ(contenuDe(chemin("a.part")), contenu.substr(0, 1000));  // kept, to be resumed
}

TEST_F(TransfertRecevoir, ErreurDEcriturePropagee) {
    const std::string plein = peripheriquePlein();
    if (plein.empty()) GTEST_SKIP() << "pas de périphérique plein sur ce système";
    const std::string contenu = contenuTest(1000);
    const Fichier f = publier("a.bin", contenu);
    // The output path is the full device itself, so the write fails, not the request; the error
    // must name that path.
    Statut s = client.recevoir(ctx, f, plein, {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().texte(), plein + " : plus de place sur le disque");
}

using TransfertExtraire = DepotTest;

TEST_F(TransfertExtraire, ControleEnUnePasse) {
    const std::string contenu = contenuTest(700000);  // several buffers of output
    const std::string gz = compresserGzip(contenu);
    const std::string corrompu = "fichier reçu corrompu (hash différent), il sera retéléchargé";
    std::string crcFaux = gz;
    // A gzip member ends with a 4-byte CRC-32 and a 4-byte length, so the sixth byte from the end
    // lies in the CRC. The compressed data stays intact and only the final check can fail.
    crcFaux[crcFaux.size() - 6] ^= 1;
    std::string autre = contenu;
    // One bit changes and the length does not, so the hash alone can tell the two contents apart.
    autre[12345] ^= 1;
    struct Cas {
        const char* nom;
        std::string recu;
        std::int64_t t;
        bool gzip;
        std::string erreur;  // empty: the output holds `contenu`
    };
    // Wrong size and wrong content give the same message. A fault found at the start of the gzip
    // data carries the "archive corrompue" prefix, one met further on does not. In the last case
    // the first member already yields all 700000 right bytes, yet the cut second one must still
    // fail the file: the input has to be read to its end. Its explicit length of 6 keeps the zero
    // byte inside the string.
    const Cas cas[] = {
        {"brut", contenu, 700000, false, ""},
        {"brut, un octet de trop", contenu + "x", 700000, false, corrompu},
        {"brut, trop court", contenu.substr(1), 700000, false, corrompu},
        {"brut, contenu différent", autre, 700000, false, corrompu},
        {"gzip, un membre", gz, 700000, true, ""},
        {"gzip, plusieurs membres lus jusqu'au bout", corpsGzip(contenu, 3), 700000, true, ""},
        {"gzip, taille annoncée trop petite", gz, 699999, true, corrompu},
        {"gzip, taille annoncée trop grande", gz, 700001, true, corrompu},
        {"gzip, contenu différent", compresserGzip(autre), 700000, true, corrompu},
        {"gzip, en-tête illisible", "ceci n'est pas du gzip", 700000, true,
         "archive corrompue : données gzip invalides (incorrect header check)"},
        {"gzip, fichier vide", "", 700000, true, "archive corrompue : données gzip tronquées"},
        {"gzip, somme de contrôle fausse", crcFaux, 700000, true, "données gzip invalides (incorrect data check)"},
        {"gzip, coupé", gz.substr(0, gz.size() / 2), 700000, true, "données gzip tronquées"},
        {"gzip, second membre coupé", gz + std::string("\x1f\x8b\x08\x00zz", 6), 700000, true,
         "données gzip tronquées"},
    };
    const std::string h = sha256Hex(contenu);
    const std::string recu = chemin("x.part"), sortie = chemin("x.ok");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        // Written again for each case, as a success may use up the received file.
        ASSERT_TRUE(plateforme::ecrireFichier(recu, c.recu));
        (void)plateforme::supprimer(sortie);
        // Z = 0 would select the raw path, so the empty gzip file is given 1 to stay on the gzip
        // one.
        const std::int64_t z = c.gzip ? std::max<std::int64_t>(static_cast<std::int64_t>(c.recu.size()), 1) : 0;
        Statut s = extraire(recu, sortie, Objet{h, c.t, z});
        EXPECT_EQ(texte(s), c.erreur);
        // A failure must leave no output behind, not even a partial one.
        EXPECT_EQ(contenuDe(sortie), c.erreur.empty() ? contenu : "<absent>");
        // A received file that failed is left to the caller.
        if (!c.erreur.empty()) {
            EXPECT_EQ(contenuDe(recu), c.recu);
        }
    }
    // A received file that is absent.
    Statut s = extraire(chemin("absent.part"), sortie, Objet{h, 1, 0});
    ASSERT_FALSE(s);
    // The caller must be able to tell a missing file from a corrupt one, so the cause has to
    // survive in the error.
    EXPECT_TRUE(plateforme::estAbsent(s.error())) << s.error().texte();
}

TEST_F(TransfertExtraire, BombeArreteeAuDelaDeLaTailleAnnoncee) {
    // 64 MiB of zeros in about 64 KiB: only T + 1 bytes come out of it.
    const std::string gz = compresserGzip(std::string(64 << 20, '\0'));
    ASSERT_TRUE(plateforme::ecrireFichier(chemin("b.part"), gz));
    auto debut = std::chrono::steady_clock::now();
    // T is 3, so the fourth byte out is enough to refuse the file.
    Statut s = extraire(chemin("b.part"), chemin("b.ok"), Objet{sha256Hex("abc"), 3, static_cast<std::int64_t>(gz.size())});
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 1s);
    EXPECT_EQ(texte(s), "fichier reçu corrompu (hash différent), il sera retéléchargé");
    EXPECT_FALSE(plateforme::existe(chemin("b.ok")));
}

// A raw object whose output lies on another volume (the launcher's own folder
// may): the rename cannot cross it, so the content is copied and checked.
TEST_F(TransfertExtraire, BrutVersUnAutreVolume) {
    const std::string autreVolume = "/dev/shm";
    if (!plateforme::existe(autreVolume)) GTEST_SKIP() << "pas de second volume ici";
    const std::string contenu = contenuTest(300000);
    ASSERT_TRUE(plateforme::ecrireFichier(chemin("v.part"), contenu));
    const std::string sortie = autreVolume + "/kavri-extraire-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".nouveau";
    // EXPECT lets the test go on after a failure, so the output, which lies outside the fixture's
    // folder, is still deleted below.
    EXPECT_TRUE(extraire(chemin("v.part"), sortie, Objet{sha256Hex(contenu), 300000, 0}));
    EXPECT_EQ(contenuDe(sortie), contenu);
    (void)plateforme::supprimer(sortie);
}

using TransfertRemplacer = DepotTest;

TEST_F(TransfertRemplacer, CibleEnLectureSeuleOuDossier) {
    ecrire("source", "nouveau");
    ecrire("cible", "ancien");
    ASSERT_TRUE(plateforme::changerLectureSeule(chemin("cible"), true));
    // Confirms that the target really is read-only; without that the replacement would prove
    // nothing.
    ASSERT_EQ(lectureSeuleSysteme(chemin("cible")), 1);
    ASSERT_TRUE(remplacer(chemin("source"), chemin("cible")));
    EXPECT_EQ(contenuDe(chemin("cible")), "nouveau");
    EXPECT_FALSE(plateforme::existe(chemin("source")));

    // A folder that holds something is never removed to make room.
    ecrire("source", "nouveau");
    ecrire("dossier/dedans", "garde");
    EXPECT_FALSE(remplacer(chemin("source"), chemin("dossier")));
    EXPECT_EQ(contenuDe(chemin("dossier/dedans")), "garde");
    EXPECT_EQ(contenuDe(chemin("source")), "nouveau");

    // A missing source leaves the target as it is.
    EXPECT_FALSE(remplacer(chemin("absent"), chemin("cible")));
    EXPECT_EQ(contenuDe(chemin("cible")), "nouveau");
}

using TransfertDupliquer = DepotTest;

TEST_F(TransfertDupliquer, CopiePlaceeOuRefusee) {
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    const std::string contenu = contenuTest(300000);
    ecrire("chef.bin", contenu);
    const std::string h = sha256Hex(contenu);
    // The target's folders do not exist yet, so dupliquer has to create them. The path is relative
    // to the game folder, unlike the source's.
    ASSERT_TRUE(client.dupliquer(chemin("chef.bin"), Fichier{Objet{h, 300000, 0}, "sous/dossier/copie.bin", false}));
    EXPECT_EQ(contenuDe(chemin("sous/dossier/copie.bin")), contenu);
    EXPECT_EQ(contenuDe(chemin("chef.bin")), contenu);

    // A copy of the wrong size is thrown away and the target is not touched.
    ecrire("autre.bin", "ancien");
    // The hash is right but T is one byte less than the 300000 copied, so the size check must
    // refuse it.
    Statut s = client.dupliquer(chemin("chef.bin"), Fichier{Objet{h, 299999, 0}, "autre.bin", false});
    EXPECT_EQ(texte(s), "copie incomplète");
    EXPECT_EQ(contenuDe(chemin("autre.bin")), "ancien");
    s = client.dupliquer(chemin("absent.bin"), Fichier{Objet{h, 300000, 0}, "autre.bin", false});
    EXPECT_FALSE(s);
    EXPECT_EQ(contenuDe(chemin("autre.bin")), "ancien");
    // Nothing is left behind in the temporary folder.
    auto entrees = plateforme::listerDossier(chemin("kavri-temp"));
    ASSERT_TRUE(entrees);
    EXPECT_TRUE(entrees->empty());
}

using TransfertTelecharger = DepotTest;

// A short body, then a resumption from where it stopped, after one pause unit;
// the second attempt starts by taking back what the first reported.
TEST_F(TransfertTelecharger, ReprendUnCorpsCourtALaTentativeSuivante) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = entree("a.bin", contenu);
    // n counts the requests from 1. The lambda holds contenu by reference, so contenu must live as
    // long as the server may answer.
    servirPar(f, [&](const RequeteRecue&, int n) {
        if (n == 1) return ReponseTest{.corps = contenu.substr(0, 40000), .sansLongueur = true};
        return ReponseTest{.corps = contenu};
    });
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    Deltas d;
    Statut s = client.telecharger(ctx, f, chemin("jeu/a.bin"), d.progres());
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu/a.bin")), contenu);
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".part")));
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".ok")));

    auto a = arriveesNotees();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].range, "");
    EXPECT_EQ(a[1].range, "bytes=40000-");
    EXPECT_GE(a[1].moment - a[0].moment, client.UnitePauseTentatives);
    // 0 before the first attempt, 40000 received, taken back, 40000 found on
    // disk, the rest received.
    ASSERT_GE(d.liste.size(), 4u);
    EXPECT_EQ(d.liste[0], 0);
    // The first 40000 bytes may come in several deltas, so their sum up to the take-back is
    // checked. The bytes found on disk follow as a single delta. In all: 40000 - 40000 + 40000 +
    // 60000 = 100000.
    auto retour = std::find(d.liste.begin(), d.liste.end(), -40000);
    ASSERT_NE(retour, d.liste.end());
    EXPECT_EQ(std::accumulate(d.liste.begin(), retour, std::int64_t{0}), 40000);
    EXPECT_EQ(*(retour + 1), 40000);
    EXPECT_EQ(d.somme(), 100000);
}

TEST_F(TransfertTelecharger, AnnulationPendantLaPause) {
    const Fichier f = entree("a.bin", "abc");
    serveur.route(routeObjet(f), ReponseTest{.statut = 503});
    client.UnitePauseTentatives = 30s;
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    // Cancelled once the first attempt has been refused, during the pause.
    std::jthread annulation([this, &f] {
        EXPECT_TRUE(attendreQue([&] { return requetesObjet(f) > 0; }));
        ctx.annuler();
    });
    auto debut = std::chrono::steady_clock::now();
    Statut s = client.telecharger(ctx, f, chemin("a.bin"), {});
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 2s);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrAnnule())) << s.error().texte();
    EXPECT_EQ(requetesObjet(f), 1u);
}

TEST_F(TransfertTelecharger, RemplacementImpossibleNonReessaye) {
    const std::string contenu = contenuTest(1000);
    const Fichier f = publier("a.bin", contenu);
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    ecrire("a.bin/occupe", "x");  // a folder that holds something stands where the file goes
    Statut s = client.telecharger(ctx, f, chemin("a.bin"), {});
    ASSERT_FALSE(s);
    // Only the start is compared, since the cause that follows may vary with the system.
    EXPECT_TRUE(s.error().texte().starts_with("impossible de remplacer le fichier (le jeu est-il ouvert ?) : "))
        << s.error().texte();
    // A new download would not free the target, so this failure must end the call after one
    // request, with both temporary files removed.
    EXPECT_EQ(requetesObjet(f), 1u);
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".ok")));
    EXPECT_FALSE(plateforme::existe(temp(f.H + ".part")));
    EXPECT_EQ(contenuDe(chemin("a.bin/occupe")), "x");
}

using TransfertTranches = DepotTest;

// An object larger than the slice size comes in closed ranges of that size,
// from what lies on disk on; the hash given is the whole file's, with what
// was kept counted once. A server that answers a slice with the whole object
// fails the transfer at once, its body unread, and what was kept stays.
TEST_F(TransfertTranches, PlagesFermeesDepuisLeDisque) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = entree("a.bin", contenu);
    client.TailleTranche = 30000;
    struct Cas {
        const char* nom;
        std::optional<std::string> present;  // the ".part" before the call
        bool plages;                         // the server honours ranges
        std::vector<std::string> ranges;     // the requests' Range headers, in order
        bool reussi;
        std::string apres;  // the ".part" after the call
    };
    const std::string debut = contenu.substr(0, 45000);
    const Cas cas[] = {
        {"rien sur le disque", std::nullopt, true,
         {"bytes=0-29999", "bytes=30000-59999", "bytes=60000-89999", "bytes=90000-99999"}, true, contenu},
        {"reprise au milieu d'une tranche", debut, true, {"bytes=45000-74999", "bytes=75000-99999"}, true, contenu},
        {"reprise de la dernière tranche", contenu.substr(0, 99999), true, {"bytes=99999-99999"}, true, contenu},
        {"200 à une tranche : échec à la première requête", debut, false, {"bytes=45000-74999"}, false, debut},
        {"200 sans rien sur le disque", std::nullopt, false, {"bytes=0-29999"}, false, "<absent>"},
    };
    const std::string part = chemin("objet.part");
    for (const Cas& c : cas) {
        SCOPED_TRACE(c.nom);
        std::vector<std::string> vues;
        std::mutex mu;
        serveur.route(routeObjet(f), [&](const RequeteRecue& r) {
            std::lock_guard v(mu);
            vues.push_back(r.entete("Range"));
            return ReponseTest{.corps = contenu, .plages = c.plages};
        });
        (void)plateforme::supprimer(part);
        if (c.present) {
            ASSERT_TRUE(plateforme::ecrireFichier(part, *c.present));
        }

        Deltas d;
        auto empreinte = recevoirEtHacherEnParallele(client, ctx, f.CheminObjet(), f.T, part, d.progres());

        EXPECT_EQ(vues, c.ranges);
        EXPECT_EQ(contenuDe(part), c.apres);
        if (c.reussi) {
            ASSERT_TRUE(empreinte) << empreinte.error().texte();
            EXPECT_EQ(*empreinte, f.H);
            EXPECT_EQ(d.somme(), 100000);
        } else {
            ASSERT_FALSE(empreinte);
            EXPECT_TRUE(empreinte.error().est(ErrPlagesIgnorees())) << empreinte.error().texte();
            EXPECT_EQ(d.somme(), 0);
        }
    }
}

// A slice cut short: the next attempt goes on from the last byte received,
// still in closed ranges of the slice size, and the object is placed whole.
TEST_F(TransfertTranches, TrancheCoupeeRepriseALaTentativeSuivante) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = entree("a.bin", contenu);
    client.TailleTranche = 30000;
    servirPar(f, [&](const RequeteRecue&, int n) {
        // The second request's body stops at byte 50000.
        return ReponseTest{.corps = n == 2 ? contenu.substr(0, 50000) : contenu};
    });
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    Statut s = client.telecharger(ctx, f, chemin("jeu/a.bin"), nullptr);
    ASSERT_TRUE(s) << s.error().texte();
    EXPECT_EQ(contenuDe(chemin("jeu/a.bin")), contenu);
    std::vector<std::string> ranges;
    for (const Arrivee& a : arriveesNotees()) ranges.push_back(a.range);
    EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=0-29999", "bytes=30000-59999", "bytes=50000-79999",
                                                "bytes=80000-99999"}));
    EXPECT_EQ(serveur.nombrePlages(routeObjet(f)), 4u);
}

// A server that ignores ranges is asked once: its first response ends the
// download, no body read whole, and it is not asked for a range again.
TEST_F(TransfertTranches, ServeurSansPlagesEchoueTot) {
    const std::string contenu = contenuTest(100000);
    const Fichier f = entree("a.bin", contenu);
    client.TailleTranche = 30000;
    serveur.route(routeObjet(f), ReponseTest{.corps = contenu, .plages = false});
    ASSERT_TRUE(plateforme::creerDossiers(chemin("kavri-temp")));
    Deltas d;
    Statut s = client.telecharger(ctx, f, chemin("jeu/a.bin"), d.progres());
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrPlagesIgnorees())) << s.error().texte();
    EXPECT_EQ(requetesObjet(f), 1u);
    EXPECT_EQ(serveur.nombrePlages(routeObjet(f)), 1u);
    EXPECT_EQ(d.somme(), 0);
    EXPECT_FALSE(plateforme::existe(chemin("jeu/a.bin")));
}
