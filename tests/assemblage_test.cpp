// Chunked updates through `Appliquer`: a changed file is made from the
// installed one and a few fetched chunks, and every way that road can fail
// ends with the whole object downloaded and the right file in place.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "maj/client.hpp"
#include "maj/morceaux/reserve_morceaux.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/pannes.hpp"
#include "support/espace_simule.hpp"
#include "support/aleatoire.hpp"
#include "support/depot_test.hpp"
#include "support/objet_morceaux.hpp"
#include "support/serveur_test.hpp"

using namespace kavri;
using namespace kavri::maj;
using namespace kavri::test;

namespace {

// `contenu` with `n` bytes from `position` on replaced.
std::string retouche(std::string contenu, std::size_t position, std::size_t n, unsigned graine) {
    contenu.replace(position, n, essai::aleatoire(n, graine));
    return contenu;
}

// "bytes=A-B" (or "bytes=A-"), as the server reads it.
std::optional<std::pair<std::int64_t, std::int64_t>> plageDemandee(const std::string& v, std::int64_t taille) {
    long long a = 0, b = taille - 1;
    if (v.empty() || std::sscanf(v.c_str(), "bytes=%lld-%lld", &a, &b) < 1) return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(a, std::min<std::int64_t>(b, taille - 1));
}

// Public, for the table's cases to set it up.
class Assemblage : public DepotTest {
public:
    using DepotTest::ecrire;
    using DepotTest::temp;

    void SetUp() override {
        DepotTest::SetUp();
        client.Paralle = 8;
        client.Signal = [this](const Progression& p) {
            std::lock_guard v(mu);
            derniere = p;
            if (p.Fait > p.Total && !depassement) depassement = p;
        };
    }

    // Publishes `o` (the object and its index) as the knobs below say; every
    // byte sent for either is counted.
    void publierMorceaux(const ObjetMorceaux& o) {
        m.Format = 1;
        m.Version = 2;
        m.Fichiers.push_back(o.fichier);
        m.Index[o.fichier.H] = o.reference;
        if (indexServi) {
            serveur.route(routeIndex(o), [this, index = *indexServi](const RequeteRecue& r) {
                return repondre(r, index, false);
            });
        }
        serveur.route(routeObjet(o.fichier), [this, o](const RequeteRecue& r) {
            const bool plage = r.aEntete("Range");
            {
                std::lock_guard v(mu);
                plages.push_back(plage ? r.entete("Range") : "");
            }
            return repondre(r, plage && corpsPlages ? *corpsPlages : o.corps, plage);
        });
    }

    ReponseTest repondre(const RequeteRecue& r, const std::string& corps, bool objet) {
        auto plage = plageDemandee(r.entete("Range"), static_cast<std::int64_t>(corps.size()));
        if (!plage || !plagesRespectees) {
            envoyes += static_cast<std::int64_t>(corps.size());
            return ReponseTest{.corps = corps, .plages = false};
        }
        const auto longueur = static_cast<std::size_t>(plage->second - plage->first + 1);
        std::string tranche = corps.substr(static_cast<std::size_t>(plage->first), longueur);
        ReponseTest rep{.statut = 206,
                        .entetes = {{"Content-Range", "bytes " + std::to_string(plage->first) + "-" +
                                                          std::to_string(plage->second) + "/" +
                                                          std::to_string(corps.size())}},
                        .plages = false};
        // The first chunks' request of the object stops half-way, or every
        // one of them with `couperToujours`.
        if (objet && ((couper && plage->first > 0 && !coupe.exchange(true)) || couperToujours)) {
            rep.longueurAnnoncee = static_cast<std::int64_t>(tranche.size());
            tranche.resize(tranche.size() / 2);
        }
        envoyes += static_cast<std::int64_t>(tranche.size());
        rep.corps = std::move(tranche);
        return rep;
    }

    Statut appliquer(const std::vector<std::string>& aSupprimer = {}) {
        Plan plan = planifier(m.Fichiers);
        plan.ASupprimer = aSupprimer;
        return client.Appliquer(ctx, m, etat, plan);
    }
    std::vector<std::string> plagesObjet() {
        std::lock_guard v(mu);
        return plages;
    }
    // Whether the whole object was asked for, without a range.
    bool objetEntier() {
        for (const std::string& p : plagesObjet())
            if (p.empty()) return true;
        return false;
    }
    // The last progress shows as many bytes done as in all, and none showed
    // more done than in all; the bytes the client counts as planned (those
    // the log reports) are that total, whatever road each file took.
    void verifierProgressionFinale() {
        std::lock_guard v(mu);
        ASSERT_TRUE(derniere);
        EXPECT_EQ(derniere->Fait, derniere->Total);
        EXPECT_EQ(client.octetsPrevus(), derniere->Total);
        EXPECT_FALSE(depassement) << depassement->Fait << " / " << depassement->Total;
    }

    Manifeste m;
    Etat etat;
    std::optional<std::string> indexServi;  // the index object's bytes, or none (404)
    std::optional<std::string> corpsPlages;  // what the object's ranges are cut from, when not the object
    bool plagesRespectees = true;
    bool couper = false;
    bool couperToujours = false;
    std::atomic<bool> coupe{false};
    std::atomic<std::int64_t> envoyes{0};
    std::mutex mu;
    std::vector<std::string> plages;  // the Range of each request of the object, empty for none
    std::optional<Progression> derniere;
    std::optional<Progression> depassement;  // the first progress with more done than in all
};

constexpr std::size_t tailleTest = 3 << 20;

TEST_F(Assemblage, FichierModifieCouteLesOctetsChanges) {
    const std::string v1 = essai::aleatoire(tailleTest, 1);
    const std::string v2 = retouche(v1, 1000003, 100000, 2);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2);
    ecrire("Data/gros.dat", v1);
    indexServi = o.index;
    publierMorceaux(o);

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin("Data/gros.dat")), v2);
    EXPECT_TRUE(etat.Fichiers.contains("data/gros.dat"));
    EXPECT_FALSE(objetEntier());
    // The changed bytes, the chunks they touch, a little index.
    EXPECT_LT(envoyes.load(), 400000) << "of " << o.fichier.Z;
    EXPECT_LE(serveur.requetes().size(), 8u);
    verifierProgressionFinale();
    std::lock_guard v(mu);
    EXPECT_EQ(derniere->Total, envoyes.load());  // bytes transferred, not the object's size
}

// A raw object whose new content holds a long run of zeros: one chunk of
// zeros is fetched, and copied wherever the run needs it.
TEST_F(Assemblage, MorceauRepeteRecuUneFois) {
    const std::string v1 = essai::aleatoire(tailleTest, 8);
    std::string v2 = v1;
    v2.replace(1000003, 1500000, std::string(1500000, '\0'));
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2, true);
    ecrire("Data/gros.dat", v1);
    indexServi = o.index;
    publierMorceaux(o);

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin("Data/gros.dat")), v2);
    EXPECT_FALSE(objetEntier());
    EXPECT_LT(envoyes.load(), 1100000) << "of " << o.fichier.T;
    verifierProgressionFinale();
}

// Files renamed and changed: their chunks come from the file the plan
// deletes, chunked once for both, by two workers at the same time.
TEST_F(Assemblage, FichiersRenommesViennentDuFichierSupprime) {
    const std::string v1 = essai::aleatoire(static_cast<std::size_t>(tailleMinDecoupe) + 500000, 3);
    const std::vector<ObjetMorceaux> objets = {objetMorceaux("Nouveau/gros.dat", retouche(v1, 4000001, 70000, 4)),
                                               objetMorceaux("Autre/gros.dat", retouche(v1, 7000001, 50000, 5))};
    ecrire("Ancien/gros.dat", v1);
    for (const ObjetMorceaux& o : objets) {
        indexServi = o.index;
        publierMorceaux(o);
    }

    ASSERT_TRUE(appliquer({"Ancien/gros.dat"}));
    for (const ObjetMorceaux& o : objets)
        EXPECT_EQ(maj::sha256Hex(contenuDe(chemin(o.fichier.C))), o.fichier.H) << o.fichier.C;
    EXPECT_FALSE(plateforme::existe(chemin("Ancien/gros.dat")));
    EXPECT_FALSE(objetEntier());
    EXPECT_LT(envoyes.load(), 900000);
}

// A chunk of an earlier run whose bytes changed on the disk: that chunk
// alone is fetched again, not the whole object.
TEST_F(Assemblage, MorceauAltereDansLaReserveRecuSeul) {
    const std::string v1 = essai::aleatoire(tailleTest, 13);
    const std::string v2 = retouche(v1, 1500007, 300000, 14);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2);
    ecrire(o.fichier.C, v1);
    indexServi = o.index;
    publierMorceaux(o);
    // Every chunk staged as it should be, one byte flipped in the one at 1.6 MB.
    ASSERT_TRUE(plateforme::creerDossiers(temp("")));
    std::size_t altere = 0;
    std::int64_t position = 0, dansReserve = 0;
    {
        auto reserve = ReserveMorceaux::ouvrir(temp(o.fichier.H), static_cast<std::uint32_t>(o.morceaux.size()));
        ASSERT_TRUE(reserve);
        for (std::uint32_t i = 0; i < o.morceaux.size(); ++i) {
            if (position <= 1600000 && 1600000 < position + o.morceaux[i].T) {
                altere = i;
                dansReserve = position + 100;
            }
            ASSERT_TRUE(reserve->ajouter(i, v2.substr(static_cast<std::size_t>(position), o.morceaux[i].T)));
            position += o.morceaux[i].T;
        }
        ASSERT_TRUE(reserve->fermer());
    }
    std::string contenu = contenuDe(temp(o.fichier.H + ".morceaux"));
    contenu[static_cast<std::size_t>(dansReserve)] ^= 1;
    ecrire("kavri-temp/" + o.fichier.H + ".morceaux", contenu);

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v2);
    ASSERT_EQ(plagesObjet().size(), 1u);  // one range, for that chunk
    EXPECT_LE(envoyes.load(), static_cast<std::int64_t>(o.index.size()) + o.morceaux[altere].Z);
    verifierProgressionFinale();
}

// The disk fills while the file is assembled: the whole object, which needs
// more room still, is not tried; the run ends with the lack of space and
// leaves no received object behind.
TEST_F(Assemblage, DisquePleinSansRepliSurLObjetEntier) {
    const std::string v1 = essai::aleatoire(tailleTest, 15);
    const std::string v2 = retouche(v1, 1500007, 300000, 16);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2);
    ecrire(o.fichier.C, v1);
    indexServi = o.index;
    publierMorceaux(o);
    Statut s;
    {
        plateforme::InjectionPannes pannes([](const plateforme::AppelFichier& a) -> std::optional<plateforme::Panne> {
            if (a.operation == plateforme::Operation::ecriture && a.chemin.ends_with(".assemblage"))
                return plateforme::Panne::disquePlein();
            return std::nullopt;
        });
        s = appliquer();
    }
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().est(ErrEspaceInsuffisant())) << s.error().texte();
    EXPECT_FALSE(objetEntier());
    EXPECT_FALSE(plateforme::existe(temp(nomRecu(o.fichier))));
    EXPECT_FALSE(plateforme::existe(temp(o.fichier.H + ".morceaux")));
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v1);
}

// What a whole download left in "kavri-temp" is room the chunks' road
// takes back: with just the space that both count on, the update goes
// through, from chunks.
TEST_F(Assemblage, ObjetEntierLaisseParUneExecutionPrecedente) {
    const std::string v1 = essai::aleatoire(tailleTest, 17);
    const std::string v2 = retouche(v1, 1500007, 300000, 18);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2, true);
    ecrire(o.fichier.C, v1);
    indexServi = o.index;
    publierMorceaux(o);
    const std::int64_t laisse = 1 << 20;
    ecrire("kavri-temp/" + nomRecu(o.fichier), o.corps.substr(0, laisse));
    {
        // The staging file and the chunks (half the content at most).
        EspaceSimule simule(o.fichier.T + o.fichier.T / 2 - laisse);
        ASSERT_TRUE(appliquer());
    }
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v2);
    EXPECT_FALSE(objetEntier());
    EXPECT_FALSE(plateforme::existe(temp(nomRecu(o.fichier))));
    verifierProgressionFinale();
}

struct Repli {
    const char* nom;
    std::function<void(Assemblage&, const ObjetMorceaux&)> preparer;
    bool entier;  // the whole object is downloaded in the end
};

void PrintTo(const Repli& r, std::ostream* os) { *os << r.nom; }

std::string altere(std::string octets, std::size_t position) {
    octets[position] = static_cast<char>(octets[position] ^ 0x40);
    return octets;
}

const std::vector<Repli> replis = {
    {"IndexAbsent", [](Assemblage&, const ObjetMorceaux&) {}, true},
    {"EnTeteIndexAltere", [](Assemblage& a, const ObjetMorceaux& o) { a.indexServi = altere(o.index, 40); }, true},
    {"PartieBasseAlteree",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = altere(o.index, static_cast<std::size_t>(o.reference.TH) + 30);
     },
     true},
    {"PlagesIgnorees",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = o.index;
         a.plagesRespectees = false;
     },
     true},
    {"MorceauAltereSurLeServeur",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = o.index;
         a.corpsPlages = altere(o.corps, o.corps.size() / 2);
     },
     true},
    // Chunks left by an earlier run that do not hold what their journal
    // says: each is fetched again, without the whole object.
    {"ReserveFausse",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = o.index;
         ASSERT_TRUE(plateforme::creerDossiers(a.temp("")));
         auto reserve = ReserveMorceaux::ouvrir(a.temp(o.fichier.H), static_cast<std::uint32_t>(o.morceaux.size()));
         ASSERT_TRUE(reserve);
         for (std::uint32_t i = 0; i < o.morceaux.size(); ++i)
             ASSERT_TRUE(reserve->ajouter(i, std::string(o.morceaux[i].T, 'r')));
         ASSERT_TRUE(reserve->fermer());
     },
     false},
    {"CoupeEnRoutePuisRepris",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = o.index;
         a.couper = true;
     },
     false},
    // Most of the file would have to be fetched.
    {"FichierInstalleSansRapport",
     [](Assemblage& a, const ObjetMorceaux& o) {
         a.indexServi = o.index;
         a.ecrire(o.fichier.C, essai::aleatoire(tailleTest, 7));
     },
     true},
};

class AssemblageRepli : public Assemblage, public ::testing::WithParamInterface<Repli> {};

// Every failure of the chunks' road ends with the whole object; a cut
// transfer goes on from the chunks it had finished.
TEST_P(AssemblageRepli, FichierJusteALaFin) {
    const std::string v1 = essai::aleatoire(tailleTest, 5);
    const std::string v2 = retouche(v1, 1500007, 300000, 6);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2);
    ecrire(o.fichier.C, v1);
    GetParam().preparer(*this, o);
    publierMorceaux(o);

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v2);
    EXPECT_EQ(objetEntier(), GetParam().entier);
    EXPECT_FALSE(plateforme::existe(chemin("kavri-temp")));
    verifierProgressionFinale();
    if (couper) {
        // The second request for chunks starts beyond the first: what the
        // cut one had brought was kept.
        const std::vector<std::string> p = plagesObjet();
        ASSERT_GE(p.size(), 2u);
        auto debut = [&](const std::string& range) { return plageDemandee(range, o.fichier.Z).value().first; };
        EXPECT_GT(debut(p[1]), debut(p[0]));
        EXPECT_LT(envoyes.load(), o.fichier.Z / 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Replis, AssemblageRepli, ::testing::ValuesIn(replis),
                         [](const ::testing::TestParamInfo<Repli>& i) { return std::string(i.param.nom); });

}  // namespace

namespace {

// A signed index that lies about the file while its hashes hold: `nombre`
// chunks of equal length (the last takes the rest), all in groups of 1024
// (no chunk ends a group early), their stored lengths adding up to the
// object's. `servi`: the bytes of it the manifest declares and the server
// sends, the whole index when 0.
ObjetMorceaux indexHostile(ObjetMorceaux o, std::uint32_t nombre, std::size_t servi) {
    std::vector<Morceau> m(nombre);
    const auto t = static_cast<std::uint32_t>(o.fichier.T / nombre), z = static_cast<std::uint32_t>(o.fichier.Z / nombre);
    for (std::uint32_t i = 0; i < nombre; ++i) {
        m[i].T = t;
        m[i].Z = z;
        m[i].E.fill(static_cast<std::uint8_t>(i | 1));
        m[i].E[1] = static_cast<std::uint8_t>(i >> 8);
    }
    m.back().T += static_cast<std::uint32_t>(o.fichier.T - std::int64_t{t} * nombre);
    m.back().Z += static_cast<std::uint32_t>(o.fichier.Z - std::int64_t{z} * nombre);
    o.index = ecrireIndex(m, static_cast<std::uint64_t>(o.fichier.T), false);
    o.reference.TH = tailleHautIndex(grouper(m).size());
    if (servi > 0) o.index.resize(static_cast<std::size_t>(o.reference.TH) + servi);
    o.reference.H = sha256Hex(o.index);
    o.reference.T = static_cast<std::int64_t>(o.index.size());
    o.reference.HH = sha256Hex(std::string_view(o.index).substr(0, static_cast<std::size_t>(o.reference.TH)));
    return o;
}

struct IndexMenteur {
    const char* nom;
    std::uint32_t morceaux;
    std::size_t servi;
    std::size_t requetesIndex;  // all within its declared size
};

void PrintTo(const IndexMenteur& c, std::ostream* os) { *os << c.nom; }

class AssemblageIndexMenteur : public Assemblage, public ::testing::WithParamInterface<IndexMenteur> {};

// Whatever a consistent but lying index claims, the client asks for no byte
// beyond the sizes that the manifest and the file allow, leaves the chunks'
// road before fetching any lower part or chunk, and downloads the object.
TEST_P(AssemblageIndexMenteur, RefuseAvantDeTelecharger) {
    const std::string v1 = essai::aleatoire(tailleTest, 11);
    const std::string v2 = retouche(v1, 1500007, 300000, 12);
    const ObjetMorceaux vrai = objetMorceaux("Data/gros.dat", v2);
    const ObjetMorceaux o = indexHostile(vrai, GetParam().morceaux, GetParam().servi);
    ecrire(o.fichier.C, v1);
    indexServi = o.index;
    publierMorceaux(o);

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v2);
    EXPECT_EQ(plagesObjet(), std::vector<std::string>{""});  // the whole object, no chunk
    std::size_t requetesIndex = 0;
    for (const RequeteRecue& r : serveur.requetes()) {
        if (r.chemin != routeIndex(o)) continue;
        ++requetesIndex;
        auto plage = plageDemandee(r.entete("Range"), o.reference.T);
        ASSERT_TRUE(plage) << r.entete("Range");
        EXPECT_LE(plage->second, o.reference.TH - 1) << GetParam().nom << " : " << r.entete("Range");
    }
    EXPECT_EQ(requetesIndex, GetParam().requetesIndex);
    verifierProgressionFinale();
}

// For a file of 3 MiB: at most 193 chunks, an index of 14,700 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cas, AssemblageIndexMenteur,
    ::testing::Values(
        // An index larger than any index of the file: not even its header.
        IndexMenteur{"IndexTropGrandPourLeFichier", 3072, 0, 0},
        // Within the index's size, but more chunks than the file can hold.
        IndexMenteur{"PlusDeMorceauxQueLeFichierNePeutTenir", 600, 0, 1},
        // Groups that announce far more records than the index holds.
        IndexMenteur{"NiveauBasPlusGrandQueLIndex", 14336, 100, 1}),
    [](const ::testing::TestParamInfo<IndexMenteur>& i) { return std::string(i.param.nom); });

}  // namespace

namespace {

// What the base URL's server does wrong with the object's ranges while a
// mirror holds the same tree.
struct BaseFautive {
    const char* nom;
    std::function<void(Assemblage&, const ObjetMorceaux&)> preparer;
};

void PrintTo(const BaseFautive& c, std::ostream* os) { *os << c.nom; }

const std::vector<BaseFautive> basesFautives = {
    {"PlagesAlterees",
     [](Assemblage& a, const ObjetMorceaux& o) { a.corpsPlages = altere(o.corps, o.corps.size() / 2); }},
    {"PlagesCoupees", [](Assemblage& a, const ObjetMorceaux&) { a.couperToujours = true; }},
};

class AssemblageBaseFautive : public Assemblage, public ::testing::WithParamInterface<BaseFautive> {
protected:
    void TearDown() override {
        miroir.arreter();
        Assemblage::TearDown();
    }
    ServeurTest miroir;
};

// The chunks the base server spoils come from the mirror: the base is asked
// for ranges once or twice, then set aside, and the chunks' road still ends
// without the whole object.
TEST_P(AssemblageBaseFautive, MorceauxDuMiroir) {
    const std::string v1 = essai::aleatoire(tailleTest, 21);
    const std::string v2 = retouche(v1, 1500007, 300000, 22);
    const ObjetMorceaux o = objetMorceaux("Data/gros.dat", v2);
    ecrire(o.fichier.C, v1);
    indexServi = o.index;
    GetParam().preparer(*this, o);
    publierMorceaux(o);
    miroir.route(routeIndex(o), ReponseTest{.corps = o.index});
    miroir.route(routeObjet(o.fichier), ReponseTest{.corps = o.corps});
    client.Miroirs = {miroir.url("/")};

    ASSERT_TRUE(appliquer());
    EXPECT_EQ(contenuDe(chemin(o.fichier.C)), v2);
    EXPECT_FALSE(objetEntier());
    const std::string objet = routeObjet(o.fichier);
    EXPECT_EQ(miroir.nombreRequetes(objet), miroir.nombrePlages(objet));  // no whole object there either
    EXPECT_GE(miroir.nombrePlages(objet), 1u);
    EXPECT_GE(serveur.nombrePlages(objet), 1u);
    EXPECT_LE(serveur.nombrePlages(objet), 2u);
    verifierProgressionFinale();
}

INSTANTIATE_TEST_SUITE_P(Cas, AssemblageBaseFautive, ::testing::ValuesIn(basesFautives),
                         [](const ::testing::TestParamInfo<BaseFautive>& i) { return std::string(i.param.nom); });

}  // namespace
