// kavri-publier bilan: access log lines of each format, the reports they
// carry summed up per release, percentiles, and the SVG graph.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "commun/flux_zlib.hpp"
#include "plateforme/fichiers.hpp"
#include "publier/bilans.hpp"
#include "publier/graphe_bilan.hpp"
#include "publier/journal_acces.hpp"
#include "publier/ligne.hpp"
#include "support/dossier_jeu.hpp"

using namespace kavri;
using namespace kavri::publier;

namespace {

// Whether `xml` is well formed as far as its elements go: every tag closed
// in order, one root, no text outside it, attributes quoted, only the five
// predefined entities.
bool bienForme(std::string_view xml) {
    // Holds the names of the elements still open, innermost last: an opening tag pushes, its
    // closing tag must match the top and pops.
    std::vector<std::string> pile;
    bool racineVue = false;
    std::size_t i = 0;
    // The declaration is skipped because it has no closing tag. One that never ends still fails:
    // npos + 2 wraps to 1, and the "?xml" read from there is text outside the root.
    if (xml.starts_with("<?xml")) i = xml.find("?>") + 2;
    while (i < xml.size()) {
        if (xml[i] != '<') {
            const std::size_t fin = xml.find('<', i);
            const std::string_view texte = xml.substr(i, fin - i);
            // Blank text such as the newline after the declaration is allowed outside the root;
            // anything else there is refused.
            if (pile.empty() && texte.find_first_not_of(" \r\n\t") != std::string_view::npos) return false;
            // An ampersand must begin one of the five entities, so a bare one is refused, and so
            // is a numeric reference such as "&#10;".
            for (std::size_t e = texte.find('&'); e != std::string_view::npos; e = texte.find('&', e + 1)) {
                const std::string_view suite = texte.substr(e);
                if (!suite.starts_with("&amp;") && !suite.starts_with("&lt;") && !suite.starts_with("&gt;") &&
                    !suite.starts_with("&quot;") && !suite.starts_with("&apos;"))
                    return false;
            }
            // Text that runs to the end of the document: the final return then tells whether
            // elements were left open.
            if (fin == std::string_view::npos) break;
            i = fin;
            continue;
        }
        // The tag ends at the first '>', even inside an attribute value: a="x>y" is cut after x,
        // leaves one quote, and fails the parity test below. The graph must therefore write it as
        // "&gt;".
        const std::size_t fin = xml.find('>', i);
        if (fin == std::string_view::npos) return false;
        std::string_view balise = xml.substr(i + 1, fin - i - 1);
        i = fin + 1;
        if (std::count(balise.begin(), balise.end(), '"') % 2 != 0) return false;
        // A '<' here means that the tag before it was never closed.
        if (balise.find('<') != std::string_view::npos) return false;
        if (balise.starts_with("/")) {
            // The name is compared as it stands: "</g>" closes "<g>", while "</g >" would not.
            if (pile.empty() || pile.back() != balise.substr(1)) return false;
            pile.pop_back();
            continue;
        }
        // An element closed in its own tag, such as "<circle .../>", is never pushed, as no
        // closing tag will come to pop it. It may still be the root.
        const bool vide = balise.ends_with("/");
        const std::string nom(balise.substr(0, balise.find_first_of(" /\r\n\t")));
        if (nom.empty()) return false;
        // With nothing open, this tag starts a root, and a second one is refused.
        if (pile.empty()) {
            if (racineVue) return false;
            racineVue = true;
        }
        if (!vide) pile.push_back(nom);
    }
    // An empty document has no root and fails, as does one that ends with elements still open.
    return racineVue && pile.empty();
}

struct Sortie {
    // Differs from the statuses expected below (0, 1 and 2), so a value left unset cannot pass for
    // a result.
    int statut = -1;
    std::string out, err;
};

// Runs the command in the test's own process, with string streams in place of the standard ones,
// so that the status, the summary and the errors can be checked apart.
Sortie lancer(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    Sortie s;
    s.statut = executer(args, out, err);
    s.out = out.str();
    s.err = err.str();
    return s;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t occurrences(std::string_view texte, std::string_view motif) {
    std::size_t n = 0;
    for (std::size_t p = texte.find(motif); p != std::string_view::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
}

}  // namespace

// Times are compared as Unix seconds, with the zone's offset taken off: 10:43:34 +0100 and
// 09:43:34 +0000 both give 1799055814, and 23:59:59 -0030 on 31 December falls at 00:29:59 UTC on
// 1 January. A target given as an absolute address loses its scheme and host.
TEST(BilanJournaux, LignesDeChaqueFormat) {
    struct Cas {
        const char* nom;
        std::string ligne;
        // Empty when the line must be refused as unreadable.
        std::optional<RequeteJournal> attendue;
    } cas[] = {
        {"nginx, format du projet", R"(404 345 "GET /srv/kavri-bilan?ev=maj&res=ok HTTP/1.1" 1799053414.250)",
         RequeteJournal{1799053414.25, "/srv/kavri-bilan?ev=maj&res=ok"}},
        {"nginx, combined",
         R"(127.0.0.1 - - [04/Jan/2027:09:43:34 +0000] "GET /kavri-bilan?ev=maj HTTP/1.1" 404 153 "-" "KavriLauncher/1")",
         RequeteJournal{1799055814, "/kavri-bilan?ev=maj"}},
        {"combined, heure d'un autre fuseau",
         R"(::1 - - [04/Jan/2027:10:43:34 +0100] "GET /kavri-bilan HTTP/1.1" 404 153 "-" "-")",
         RequeteJournal{1799055814, "/kavri-bilan"}},
        {"varnishncsa, adresse absolue",
         R"(127.0.0.1 - - [31/Dec/2026:23:59:59 -0030] "GET http://127.0.0.1:8080/srv/kavri-bilan?res=ok HTTP/1.1" 404 0 "-" "KavriLauncher/1")",
         RequeteJournal{1798763399, "/srv/kavri-bilan?res=ok"}},
        {"fin de ligne CR", "200 10 \"GET /manifest.json HTTP/1.1\" 1799053414.000\r",
         RequeteJournal{1799053414, "/manifest.json"}},
        {"vide", "", std::nullopt},
        {"sans requête", "404 345 1799053414.250", std::nullopt},
        {"guillemet jamais fermé", R"(404 345 "GET /kavri-bilan?ev=maj 1799053414.250)", std::nullopt},
        {"requête sans cible", R"(400 0 "-" 1799053414.250)", std::nullopt},
        {"heure illisible", R"(404 345 "GET /kavri-bilan HTTP/1.1" demain)", std::nullopt},
        {"mois inconnu", R"(1.2.3.4 - - [04/Foo/2027:09:43:34 +0000] "GET / HTTP/1.1" 200 1 "-" "-")", std::nullopt},
        {"crochet jamais fermé", R"(1.2.3.4 - - [04/Jan/2027:09:43:34 +0000 "GET / HTTP/1.1" 200 1 "-" "-")",
         std::nullopt},
        {"texte quelconque", "ceci n'est pas un journal", std::nullopt},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        auto lue = lireLigneAcces(c.ligne);
        // Must stop the test on a mismatch: the lines below read both values, and one of them
        // would be empty.
        ASSERT_EQ(lue.has_value(), c.attendue.has_value());
        if (!lue) continue;
        EXPECT_DOUBLE_EQ(lue->heure, c.attendue->heure);
        EXPECT_EQ(lue->cible, c.attendue->cible);
    }

    struct CasCible {
        const char* cible;
        // Empty optional: the path is not a report's. Empty string: it is one, without parameters.
        // The last segment must be exactly "kavri-bilan", whatever the folder before it.
        std::optional<std::string_view> requete;
    } cibles[] = {
        {"/srv/kavri-bilan?ev=maj", "ev=maj"},
        {"/kavri-bilan", ""},
        {"/srv/kavri-bilan.txt?ev=maj", std::nullopt},
        {"/srv/kavri-bilanx?ev=maj", std::nullopt},
        {"/manifest.json?kavri-bilan", std::nullopt},
        {"/kavri-bilan/x?ev=maj", std::nullopt},
    };
    for (const auto& c : cibles) EXPECT_EQ(requeteDeBilan(c.cible), c.requete) << c.cible;
}

// The expected values follow the nearest rank: p % of the count, rounded up, gives a place in the
// sorted values. For ten values, 95 gives 9.5, so the tenth; for {2, 1}, 50 gives the first, 1,
// with no average of the two. Rank 0 and an empty list have no value.
TEST(BilanJournaux, Centiles) {
    struct Cas {
        std::vector<std::int64_t> valeurs;
        double p;
        std::optional<std::int64_t> attendu;
    } cas[] = {
        {{}, 50, std::nullopt},
        {{7}, 50, 7},
        {{7}, 95, 7},
        {{2, 1}, 50, 1},
        {{10, 3, 7, 1, 9, 2, 8, 4, 6, 5}, 50, 5},
        {{10, 3, 7, 1, 9, 2, 8, 4, 6, 5}, 95, 10},
        {{10, 3, 7, 1, 9, 2, 8, 4, 6, 5}, 90, 9},
        {{5, 5, 5, 100}, 95, 100},
        {{1, 2, 3}, 100, 3},
        {{1, 2, 3}, 0, std::nullopt},
    };
    for (const auto& c : cas) {
        std::string nom;
        for (auto v : c.valeurs) nom += std::to_string(v) + " ";
        EXPECT_EQ(centile(c.valeurs, c.p), c.attendu) << nom << "p" << c.p;
    }
}

class BilanCommande : public essai::DossierJeu {};

// Logs of every format, one of them gzip-compressed in two members, summed
// up per release; unreadable lines and broken reports counted, not fatal.
TEST_F(BilanCommande, SyntheseParVersion) {
    // Of these six lines, three are counted runs of version 2, with durations 100, 300 and 200:
    // median 200, 95th percentile 300. The manifest request is readable but no report, so it
    // counts nowhere. The truncated line and the report with "vers=deux" make the two unreadable
    // lines.
    poser("nginx.log",
          "404 153 \"GET /srv/kavri-bilan?ev=installation&res=ok&de=0&vers=2&ms=100&epargnes=0&miroir=a.example "
          "HTTP/1.1\" 1799053414.250\n"
          "200 5000 \"GET /srv/manifest.json HTTP/1.1\" 1799053414.300\n"
          "404 153 \"GET /srv/kavri-bilan?ev=maj&res=echec&cat=reseau&de=1&vers=2&ms=300&miroir=b.example "
          "HTTP/1.1\" 1799053415.000\n"
          "ligne tronquée\n"
          "404 153 \"GET /srv/kavri-bilan?ev=maj&res=ok&de=1&vers=2&ms=200&epargnes=7000&miroir=a.example "
          "HTTP/1.1\" 1799053416.000\n"
          "404 153 \"GET /srv/kavri-bilan?ev=maj&res=ok&vers=deux HTTP/1.1\" 1799053416.000\n");
    // Without "vers" this run goes under the unknown version, even though "de" names the version
    // it started from.
    const std::string combined =
        "127.0.0.1 - - [04/Jan/2027:10:00:00 +0000] \"GET /kavri-bilan?ev=verification&res=echec&cat=signature&de=2"
        "&ms=50 HTTP/1.1\" 404 0 \"-\" \"KavriLauncher/1\"\n";
    // A cancelled run counts as a failure, and its duration still enters the percentiles: 1000 and
    // 4000 give a median of 1000 and a 95th percentile of 4000.
    const std::string varnish =
        "127.0.0.1 - - [04/Jan/2027:10:00:01 +0000] \"GET http://127.0.0.1:6081/kavri-bilan?ev=maj&res=annule"
        "&cat=annule&de=2&vers=3&ms=4000 HTTP/1.1\" 404 0 \"-\" \"KavriLauncher/1\"\n"
        "127.0.0.1 - - [04/Jan/2027:10:00:02 +0000] \"GET http://127.0.0.1:6081/kavri-bilan?ev=maj&res=ok&de=2"
        "&vers=3&ms=1000 HTTP/1.1\" 404 0 \"-\" \"KavriLauncher/1\"\n";
    auto un = compresser(combined, CadreZlib::gzip, 6);
    auto deux = compresser(varnish, CadreZlib::gzip, 6);
    ASSERT_TRUE(un && deux);
    // Two gzip members end to end are one valid file. A reader that stopped after the first would
    // lose both runs of version 3.
    poser("varnish.log.gz", *un + *deux);

    const Sortie s = lancer({"bilan", chemin("nginx.log"), chemin("varnish.log.gz")});
    ASSERT_EQ(s.statut, 0) << s.err;
    // The total's percentiles come from all six durations, not from those of the releases: 50,
    // 100, 200, 300, 1000, 4000 give the third, 200, and the sixth, 4000. The mirrors' line is
    // left out where no report names one.
    EXPECT_EQ(s.out,
              "version 2 : 3 exécution(s), 2 réussie(s) (66.7 %)\n"
              "  échecs : reseau 1\n"
              "  durée : médiane 200 ms, 95e centile 300 ms\n"
              "  octets épargnés par les morceaux : 7000\n"
              "  miroirs : a.example 2, b.example 1\n"
              "version 3 : 2 exécution(s), 1 réussie(s) (50.0 %)\n"
              "  échecs : annule 1\n"
              "  durée : médiane 1000 ms, 95e centile 4000 ms\n"
              "  octets épargnés par les morceaux : 0\n"
              "version inconnue (aucun manifeste reçu) : 1 exécution(s), 0 réussie(s) (0.0 %)\n"
              "  échecs : signature 1\n"
              "  durée : médiane 50 ms, 95e centile 50 ms\n"
              "  octets épargnés par les morceaux : 0\n"
              "total : 6 exécution(s), 3 réussie(s) (50.0 %)\n"
              "  échecs : annule 1, reseau 1, signature 1\n"
              "  durée : médiane 200 ms, 95e centile 4000 ms\n"
              "  octets épargnés par les morceaux : 7000\n"
              "  miroirs : a.example 2, b.example 1\n"
              "lignes illisibles : 2\n");

    // A log that cannot be read is an error, the others still summed up; a
    // command line without a log is invalid.
    const Sortie absent = lancer({"bilan", chemin("absent.log"), chemin("nginx.log")});
    EXPECT_EQ(absent.statut, 1);
    EXPECT_NE(absent.err.find("absent.log"), std::string::npos) << absent.err;
    // The three runs of nginx.log, read although the log before it failed.
    EXPECT_NE(absent.out.find("total : 3 exécution(s)"), std::string::npos) << absent.out;
    EXPECT_EQ(lancer({"bilan"}).statut, 2);
    EXPECT_EQ(lancer({"bilan", "--graphe"}).statut, 2);
    // Half of a gzip member: the data ends before the stream does, which must give an error and
    // not a summary of what could be read.
    poser("tronque.log.gz", un->substr(0, un->size() / 2));
    EXPECT_EQ(lancer({"bilan", chemin("tronque.log.gz")}).statut, 1);
}

// The graph: one point per hour with its success rate, the rollout share
// where the reports tell it, per day when the runs span more than three
// days; a document that a browser reads.
TEST_F(BilanCommande, GrapheSvg) {
    // The share is in hundredths of a percent: 500 shows as 5.00 %. Left out, it stands for a
    // report that does not tell it.
    auto execution = [](double heure, bool reussie, std::optional<std::int64_t> part = std::nullopt) {
        Execution e;
        e.heure = heure;
        e.reussie = reussie;
        if (!reussie) e.categorie = "reseau";
        e.part = part;
        return e;
    };
    // A multiple of 3600, so it starts an hour: t0 + 60 falls in the same point and t0 + 3600 in
    // the next.
    const double t0 = 1799053200;  // 2027-01-04 08:20 UTC
    struct Cas {
        const char* nom;
        std::vector<Execution> executions;
        // Hours or days that hold at least one run: the ten-day case expects two points, none for
        // the empty days between.
        std::size_t points;
        bool part;
        std::string_view periode;
    } cas[] = {
        {"aucune exécution", {}, 0, false, "par heure"},
        {"deux heures",
         {execution(t0, true, 500), execution(t0 + 60, false, 500), execution(t0 + 3600, true, 2500)},
         2,
         true,
         "par heure"},
        {"sans part", {execution(t0, true)}, 1, false, "par heure"},
        {"dix jours", {execution(t0, true), execution(t0 + 10 * 86400, false), execution(t0 + 10 * 86400 + 60, true)},
         2,
         false,
         "par jour"},
    };
    for (const auto& c : cas) {
        SCOPED_TRACE(c.nom);
        const std::string svg = grapheBilan(c.executions);
        EXPECT_TRUE(bienForme(svg)) << svg;
        EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
        EXPECT_NE(svg.find(c.periode), std::string::npos);
        EXPECT_EQ(occurrences(svg, "<circle"), c.points);
        // The dashed line of the rollout share, told from other strokes by this exact text: a
        // change in the order of its attributes in the graph must be made here too.
        EXPECT_EQ(occurrences(svg, "stroke-dasharray=\"6 3\" points="), c.part ? 1u : 0u);
    }
    // The two hours' rates: 50 % then 100 %, with their shares in the tooltips.
    const std::string svg = grapheBilan(cas[1].executions);
    // Case 1 is taken by its place in the table, so a case added before it would break these
    // checks. Its first hour has one success in two runs.
    EXPECT_NE(svg.find("2 exécution(s), 50.0 % réussies, part 5.00 %"), std::string::npos) << svg;
    EXPECT_NE(svg.find("1 exécution(s), 100.0 % réussies, part 25.00 %"), std::string::npos) << svg;

    // Written by the command beside its summary.
    poser("acces.log", "404 1 \"GET /kavri-bilan?ev=maj&res=ok&vers=2&part=500 HTTP/1.1\" 1799053414.250\n");
    // The argument after "--graphe" is the file to write; those that follow are logs.
    const Sortie s = lancer({"bilan", "--graphe", chemin("bilan.svg"), chemin("acces.log")});
    ASSERT_EQ(s.statut, 0) << s.err;
    auto ecrit = plateforme::lireFichier(chemin("bilan.svg"), 1 << 20);
    ASSERT_TRUE(ecrit);
    EXPECT_TRUE(bienForme(*ecrit));
    EXPECT_EQ(occurrences(*ecrit, "<circle"), 1u);
}
