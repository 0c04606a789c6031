#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "maj/client.hpp"
#include "maj/crypto.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::maj;
using essai::versChemin;

namespace kavri::maj {
bool operator==(const EtatFichier& a, const EtatFichier& b) {
    return a.C == b.C && a.H == b.H && a.T == b.T && a.Mtime == b.Mtime;
}
bool operator==(const Lancement& a, const Lancement& b) {
    return a.Exe == b.Exe && a.Arguments == b.Arguments && a.Dossier == b.Dossier;
}
bool operator==(const Etat& a, const Etat& b) {
    return a.Version == b.Version && a.Libelle == b.Libelle && a.Lancer == b.Lancer && a.Fichiers == b.Fichiers &&
           a.PsDefaut == b.PsDefaut && a.Miroirs == b.Miroirs && a.EnCours == b.EnCours && a.Jeu == b.Jeu &&
           a.RacinePlancher == b.RacinePlancher && a.Place == b.Place;
}
void PrintTo(const Etat& e, std::ostream* os) {
    *os << "{version " << e.Version << ", libelle \"" << e.Libelle << "\", lancer " << (e.Lancer ? e.Lancer->Exe : "-")
        << ", ps " << e.PsDefaut << ", fichiers:";
    for (const auto& [k, f] : e.Fichiers) *os << " [" << k << "] {" << f.C << ", " << f.H << ", " << f.T << ", " << f.Mtime << "}";
    *os << ", en cours:";
    for (const auto& [k, f] : e.EnCours) *os << " [" << k << "] {" << f.C << ", " << f.H << ", " << f.T << "}";
    *os << "}";
}
}  // namespace kavri::maj

namespace {

const std::string h1(64, 'a');
const std::string h2(64, 'b');

class EtatFichierJeu : public essai::DossierJeu {
protected:
    Client client() const {
        Client c;
        c.Racine = racine_;
        return c;
    }
    std::string fichierEtat() const {
        auto r = plateforme::lireFichier(chemin("kavri-etat.json"), 1 << 26);
        return r ? *r : "<illisible>";
    }
};

Etat etatComplet() {
    Etat e;
    e.Version = 7;
    e.Libelle = "v<7> & co";
    e.Lancer = Lancement{"Jeu.exe", {"-a", "b \"c\""}, "Bin"};
    // Inserted out of order; written in ascending byte order ("z" < "é").
    e.Fichiers["b.txt"] = {"B.txt", h2, 3, -5};
    e.Fichiers["a/é.dat"] = {"A/É.dat", h1, 0, 1700000000123456789};
    e.Fichiers["a/z"] = {"a/Z", h1, 9223372036854775807, 0};
    e.Fichiers["a<b>&c"] = {"a<b>&c", h2, 1, 2};
    e.PsDefaut = 3;
    e.Miroirs = {"https://miroir-1.example/", "http://127.0.0.1:8080/jeu/"};
    return e;
}

}  // namespace

using EtatEcriture = EtatFichierJeu;

TEST_F(EtatEcriture, FormeExacteDesOctets) {
    struct Cas {
        const char* nom;
        Etat etat;
        std::string attendu;
    };
    Etat sansOptions;
    sansOptions.Lancer = Lancement{"x.exe", {}, {}};
    // The noted files come after the records, in the same key order, without
    // a time.
    Etat enCours;
    enCours.Version = 3;
    enCours.Fichiers["a"] = {"A", h1, 1, 2};
    enCours.EnCours["b/é.dat"] = {"B/É.dat", h2, 4, 0};
    enCours.EnCours["b/a<"] = {"b/A<", h1, 0, 0};
    enCours.Miroirs = {"http://m/"};
    // The game of the manifest applied and the root whose floor was spent.
    Etat jeu;
    jeu.Version = 3;
    jeu.Jeu = "kavri-morvane";
    jeu.RacinePlancher = 2;
    // The place drawn for rollouts, 0 included.
    Etat place;
    place.Version = 3;
    place.Place = 0;
    const Cas cas[] = {
        {"vide", Etat{}, R"({"version":0,"fichiers":{}})"},
        {"jeu et plancher", jeu, R"({"version":3,"fichiers":{},"jeu":"kavri-morvane","racine_plancher":2})"},
        {"place", place, R"({"version":3,"fichiers":{},"place":0})"},
        {"lancer sans arguments ni dossier", sansOptions, R"({"version":0,"lancer":{"exe":"x.exe"},"fichiers":{}})"},
        {"fichiers en cours", enCours,
         R"({"version":3,"fichiers":{"a":{"c":"A","h":")" + h1 + R"(","t":1,"m":2}},)"
         R"("en_cours":{"b/a\u003c":{"c":"b/A\u003c","h":")" + h1 + R"(","t":0},"b/é.dat":{"c":"B/É.dat","h":")" + h2 +
             R"(","t":4}},"miroirs":["http://m/"]})"},
        {"complet", etatComplet(),
         R"({"version":7,"libelle":"v\u003c7\u003e \u0026 co","lancer":{"exe":"Jeu.exe","arguments":["-a","b \"c\""],)"
         R"("dossier":"Bin"},"fichiers":{"a/z":{"c":"a/Z","h":")" + h1 + R"(","t":9223372036854775807,"m":0},)"
         R"("a/é.dat":{"c":"A/É.dat","h":")" + h1 + R"(","t":0,"m":1700000000123456789},)"
         R"("a\u003cb\u003e\u0026c":{"c":"a\u003cb\u003e\u0026c","h":")" + h2 + R"(","t":1,"m":2},)"
         R"("b.txt":{"c":"B.txt","h":")" + h2 + R"(","t":3,"m":-5}},)"
         R"("miroirs":["https://miroir-1.example/","http://127.0.0.1:8080/jeu/"],"ps_defaut_applique":3})"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(client().ecrireEtat(c.etat));
        const std::string premier = fichierEtat();
        EXPECT_EQ(premier, c.attendu);
        // The same state always gives the same bytes, and reads back whole.
        ASSERT_TRUE(client().ecrireEtat(c.etat));
        EXPECT_EQ(fichierEtat(), premier);
        EXPECT_EQ(client().LireEtat(), c.etat);
    }
    EXPECT_FALSE(plateforme::existe(chemin("kavri-etat.json.tmp")));
}

// The write goes through a temporary file and one rename: a reader sees the
// old bytes or the new ones, never a mixture, and a failed write leaves the
// old file whole.
TEST_F(EtatEcriture, JamaisAMoitieEcrit) {
    Etat a = etatComplet(), b = etatComplet();
    b.Version = 8;
    for (int i = 0; i < 3000; ++i) b.Fichiers["f/" + std::to_string(i)] = {"F/" + std::to_string(i), h1, i, i};
    const Client c = client();
    ASSERT_TRUE(c.ecrireEtat(b));
    const std::string octetsB = fichierEtat();
    ASSERT_TRUE(c.ecrireEtat(a));
    const std::string octetsA = fichierEtat();

    std::atomic<bool> fini{false};
    std::atomic<int> lectures{0}, melanges{0};
    std::thread lecteur([&] {
        while (!fini) {
            auto r = plateforme::lireFichier(chemin("kavri-etat.json"), 1 << 26);
            if (!r) continue;  // Windows may refuse a file being replaced: not a mixture
            ++lectures;
            if (*r != octetsA && *r != octetsB) ++melanges;
            // Room between reads for the writer's renames, which Windows
            // refuses while the file is open.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // Windows refuses to replace a file that another handle has open: that
    // write fails and the old state stays, which is no mixture either.
    int reussies = 0;
    for (int i = 0; i < 2000 && reussies < 100; ++i) reussies += c.ecrireEtat(i % 2 ? a : b) ? 1 : 0;
    fini = true;
    lecteur.join();
    EXPECT_GT(reussies, 0);
    EXPECT_EQ(melanges, 0);
    EXPECT_GT(lectures, 0);

    // The temporary name taken by a folder: the write fails, the old state stays.
    const std::string avant = fichierEtat();
    ASSERT_TRUE(avant == octetsA || avant == octetsB);
    std::filesystem::remove(versChemin(chemin("kavri-etat.json.tmp")));
    std::filesystem::create_directory(versChemin(chemin("kavri-etat.json.tmp")));
    EXPECT_FALSE(c.ecrireEtat(avant == octetsA ? b : a));
    EXPECT_TRUE(fichierEtat() == avant);
}

using EtatLecture = EtatFichierJeu;

TEST_F(EtatLecture, Indulgente) {
    Etat attenduTypes;
    attenduTypes.PsDefaut = 2;
    attenduTypes.Fichiers["a"] = {"A", "hh", 0, 9};
    attenduTypes.Fichiers["b"] = {"B", "", 0, 0};

    Etat attenduCasse;
    attenduCasse.Version = 4;
    attenduCasse.Libelle = "L";
    attenduCasse.Lancer = Lancement{"j.exe", {"a", "", "b"}, "D"};
    attenduCasse.Fichiers["Clé Telle Quelle"] = {"C", h1, 1, 2};

    Etat version5;
    version5.Version = 5;

    struct Cas {
        const char* nom;
        std::string contenu;
        Etat attendu;
    };
    const Cas cas[] = {
        // Not well-formed JSON: the empty state.
        {"vide", "", Etat{}},
        {"pas du JSON", "kavri", Etat{}},
        {"tronqué", R"({"version":3,"fichiers":{"a":{"c":"A")", Etat{}},
        {"suite après l'objet", R"({"version":3} {})", Etat{}},
        {"octet NUL puis suite", std::string(R"({"version":3})") + '\0' + "x", Etat{}},
        {"UTF-8 invalide", "{\"version\":3,\"libelle\":\"\xff\"}", Etat{}},
        {"BOM", "\xEF\xBB\xBF{\"version\":3}", Etat{}},
        {"pas un objet", R"([{"version":3}])", Etat{}},
        // Well-formed: values of the wrong type skipped, the rest read.
        {"types faux",
         R"({"version":"7","libelle":5,"lancer":[1],"ps_defaut_applique":2,)"
         R"("fichiers":{"a":{"c":"A","h":"hh","t":"x","m":9},"n":null,"x":5,"y":[{"c":"Y"}],"b":{"c":"B","t":1.5}}})",
         attenduTypes},
        {"nombres hors des entiers", R"({"version":1e3,"ps_defaut_applique":9223372036854775808,"fichiers":null})",
         Etat{}},
        {"casse des clés, clés inconnues",
         R"({"VERSION":4,"Libelle":"L","inconnu":{"version":9,"x":[1,{"fichiers":{}}]},)"
         R"("Lancer":{"EXE":"j.exe","Arguments":["a",null,3,{},[],"b"],"dossier":"D","z":1},)"
         R"("Fichiers":{"Clé Telle Quelle":{"C":"C","H":")" + h1 + R"(","T":1,"M":2,"autre":{"c":"X"}}}})",
         attenduCasse},
        {"fichiers null", R"({"version":5,"fichiers":{"a":{"c":"A"}},"fichiers":null})", version5},
        {"lancer null", R"({"version":5,"lancer":{"exe":"j.exe"},"lancer":null,"libelle":null})", version5},
        {"en cours null ou d'un autre type",
         R"({"version":5,"en_cours":{"a":{"c":"A","h":"hh","t":1}},"en_cours":null,"En_Cours":[{"c":"B"}]})",
         version5},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        ASSERT_TRUE(plateforme::ecrireFichier(chemin("kavri-etat.json"), c.contenu));
        EXPECT_EQ(client().LireEtat(), c.attendu);
    }
    ASSERT_TRUE(plateforme::supprimer(chemin("kavri-etat.json")));
    EXPECT_EQ(client().LireEtat(), Etat{}) << "absent";
}

TEST(EtatLocal, JointEtNormalise) {
    struct Cas {
        std::string racine, chemin, posix, windows;
    };
    const Cas cas[] = {
        {"/jeu/Kavri", "Data/Etc/ps.dat", "/jeu/Kavri/Data/Etc/ps.dat", R"(\jeu\Kavri\Data\Etc\ps.dat)"},
        {"/jeu//Kavri/", "a//b/", "/jeu/Kavri/a/b", R"(\jeu\Kavri\a\b)"},
        {"/jeu/./Kavri/.", "./a/./b", "/jeu/Kavri/a/b", R"(\jeu\Kavri\a\b)"},
        {"/jeu/Kavri", "a/../../b", "/jeu/b", R"(\jeu\b)"},
        {"/jeu", "../../../x", "/x", R"(\x)"},
        {"jeu", "../../x", "../x", R"(..\x)"},
        {"", "a/b", "a/b", R"(a\b)"},
        {"/jeu/Kavri", "", "/jeu/Kavri", R"(\jeu\Kavri)"},
        {"/", "a", "/a", R"(\a)"},
        {R"(C:\)", "", R"(C:\)", R"(C:\)"},
        {R"(\\srv\part)", "", R"(\\srv\part)", R"(\\srv\part)"},
        {R"(C:\Jeux\Kavri)", "Data/Etc/ps.dat", R"(C:\Jeux\Kavri/Data/Etc/ps.dat)", R"(C:\Jeux\Kavri\Data\Etc\ps.dat)"},
        {"C:/Jeux//../Kavri/", "a", "C:/Kavri/a", R"(C:\Kavri\a)"},
        {R"(C:\)", "../a", "a", R"(C:\a)"},
        {R"(\\srv\part\jeu)", "../../a", "../a", R"(\\srv\part\a)"},
        {"/jeu/Données é", "Ж/日本.txt", "/jeu/Données é/Ж/日本.txt", R"(\jeu\Données é\Ж\日本.txt)"},
    };
    for (const auto& c : cas) {
        Client client;
        client.Racine = c.racine;
        const std::string& attendu = plateforme::separateurChemin == '\\' ? c.windows : c.posix;
        EXPECT_EQ(client.local(c.chemin), attendu) << c.racine << " + " << c.chemin;
    }
}

using EtatHash = essai::DossierJeu;

TEST_F(EtatHash, HashFichier) {
    std::string gros(2 * 256 * 1024 + 1, '\0');
    for (std::size_t i = 0; i < gros.size(); ++i) gros[i] = static_cast<char>(i * 131 % 251);
    for (const std::string& contenu : {std::string(), std::string("abc"), gros}) {
        poser("f", contenu);
        auto e = HashFichier(chemin("f"));
        ASSERT_TRUE(e) << e.error().texte();
        EXPECT_EQ(e->H, sha256Hex(contenu));
        EXPECT_EQ(e->Octets, static_cast<std::int64_t>(contenu.size()));
    }
    auto absent = HashFichier(chemin("absent"));
    ASSERT_FALSE(absent);
    EXPECT_TRUE(plateforme::estAbsent(absent.error()));
}
