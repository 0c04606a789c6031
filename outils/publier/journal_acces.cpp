/*
 * Turns access log lines into a time and a request target, and picks out the requests that carry
 * an update report. `pourChaqueLigneJournal` cuts the log, plain or gzip, into lines for its
 * callback; a caller can pass them to `lireLigneAcces`, then the target to `requeteDeBilan`. A
 * line that cannot be read gives an empty optional, not an error, so one bad line does not stop a
 * log, while a read or gzip failure ends the walk after the lines already handed over.
 */
#include "publier/journal_acces.hpp"

#include <array>
#include <charconv>
#include <optional>

#include "commun/date_utc.hpp"
#include "commun/flux_zlib.hpp"
#include "commun/texte.hpp"
#include "maj/bilan.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::publier {

namespace {

// The whole text must be the number: "12x", an empty text or a value past 64 bits gives none.
std::optional<std::int64_t> entier(std::string_view s) {
    std::int64_t n = 0;
    if (s.empty()) return std::nullopt;
    auto [fin, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || fin != s.data() + s.size()) return std::nullopt;
    return n;
}

// "04/Jan/2027:09:43:34 +0100", as nginx's $time_local and varnishncsa's %t
// write it, in seconds since 1970 UTC.
std::optional<double> heureLocale(std::string_view t) {
    constexpr std::array<std::string_view, 12> mois{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (t.size() != 26 || t[2] != '/' || t[6] != '/' || t[11] != ':' || t[20] != ' ') return std::nullopt;
    std::size_t m = 0;
    while (m < mois.size() && mois[m] != t.substr(3, 3)) ++m;
    if (m == mois.size()) return std::nullopt;
    // Two digits from the index: "Jan" is 0 and gives "01", "Oct" is 9 and gives "10".
    const std::string numeroMois{static_cast<char>('0' + (m + 1) / 10), static_cast<char>('0' + (m + 1) % 10)};
    const std::string iso = fmt("%s-%s-%sT%sZ", t.substr(7, 4), numeroMois, t.substr(0, 2), t.substr(12, 8));
    auto secondes = lireDateIso(iso);
    const char signe = t[21];
    auto heures = entier(t.substr(22, 2));
    auto minutes = entier(t.substr(24, 2));
    if (!secondes || (signe != '+' && signe != '-') || !heures || !minutes) return std::nullopt;
    const std::int64_t decalage = (*heures * 60 + *minutes) * 60;
    // A positive offset is ahead of UTC, so it is taken away: 09:43:34 +0100 loses 3600 seconds
    // and gives 08:43:34 UTC.
    return static_cast<double>(*secondes - (signe == '+' ? decalage : -decalage));
}

// "1767519814.123", nginx's $msec.
std::optional<double> heureMsec(std::string_view t) {
    const std::size_t point = t.find('.');
    auto secondes = entier(t.substr(0, point));
    if (!secondes || *secondes < 0) return std::nullopt;
    double fraction = 0;
    if (point != std::string_view::npos) {
        auto millis = entier(t.substr(point + 1));
        // Three characters exactly, since the division by 1000 reads them as milliseconds: "123"
        // gives 0.123.
        if (!millis || t.size() - point - 1 != 3) return std::nullopt;
        fraction = static_cast<double>(*millis) / 1000.0;
    }
    return static_cast<double>(*secondes) + fraction;
}

// The target of a request line "GET /path?query HTTP/1.1", its scheme and
// host removed when it is absolute (a proxy's log).
std::optional<std::string> cibleDeRequete(std::string_view requete) {
    const std::size_t a = requete.find(' ');
    if (a == std::string_view::npos) return std::nullopt;
    std::string_view cible = requete.substr(a + 1);
    cible = cible.substr(0, cible.find(' '));
    if (cible.starts_with("http://") || cible.starts_with("https://")) {
        cible.remove_prefix(cible.find("://") + 3);
        const std::size_t chemin = cible.find_first_of("/?");
        cible = chemin == std::string_view::npos ? std::string_view("/") : cible.substr(chemin);
    }
    if (cible.empty() || (cible.front() != '/' && cible.front() != '?')) return std::nullopt;
    return std::string(cible);
}

}  // namespace

std::optional<RequeteJournal> lireLigneAcces(std::string_view ligne) {
    ligne = rogner(ligne);
    // The request is the first quoted field; nginx writes a quote inside one as \x22.
    const std::size_t ouvre = ligne.find('"');
    if (ouvre == std::string_view::npos) return std::nullopt;
    const std::size_t ferme = ligne.find('"', ouvre + 1);
    if (ferme == std::string_view::npos) return std::nullopt;
    auto cible = cibleDeRequete(ligne.substr(ouvre + 1, ferme - ouvre - 1));
    if (!cible) return std::nullopt;
    const std::string_view avant = ligne.substr(0, ouvre);
    std::optional<double> heure;
    // A '[' before the request tells the two layouts apart; past this point a bad date rejects the
    // line instead of trying the other layout.
    if (const std::size_t crochet = avant.find('['); crochet != std::string_view::npos) {
        // Combined: "host - user [time] "request" status bytes "referer" "agent"".
        const std::size_t fin = avant.find(']', crochet);
        if (fin == std::string_view::npos) return std::nullopt;
        heure = heureLocale(avant.substr(crochet + 1, fin - crochet - 1));
    } else {
        // The project's own: "status bytes "request" msec".
        const std::string_view apres = rogner(ligne.substr(ferme + 1));
        if (avant.empty() || avant.front() < '1' || avant.front() > '5') return std::nullopt;
        heure = heureMsec(apres.substr(0, apres.find(' ')));
    }
    if (!heure) return std::nullopt;
    return RequeteJournal{*heure, std::move(*cible)};
}

std::optional<std::string_view> requeteDeBilan(std::string_view cible) {
    const std::size_t q = cible.find('?');
    const std::string_view chemin = cible.substr(0, q);
    // Without a '/', rfind gives npos and npos + 1 wraps to 0: the whole path is the name.
    const std::string_view nom = chemin.substr(chemin.rfind('/') + 1);
    if (nom != maj::cheminBilan) return std::nullopt;
    // An empty query is not the same as none: the path is still the report's. The view points into
    // the text behind `cible`, which must outlive it.
    return q == std::string_view::npos ? std::string_view{} : cible.substr(q + 1);
}

Statut pourChaqueLigneJournal(const std::string& chemin, const std::function<void(std::string_view)>& f) {
    auto fichier = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!fichier) return echec(fichier.error());
    const bool gzip = chemin.ends_with(".gz");
    std::optional<FluxInflate> flux;
    if (gzip) {
        auto ouvert = FluxInflate::ouvrir(CadreZlib::gzip);
        if (!ouvert) return echec(ouvert.error());
        flux.emplace(std::move(*ouvert));
    }
    std::string reste;  // the line begun in an earlier block
    auto couper = [&](std::string_view octets) {
        // A line may be split between blocks: "ab" then "c\nd" calls `f` with "abc" and keeps "d".
        // The views given to `f` are void after the erase below.
        reste.append(octets);
        std::size_t debut = 0;
        for (std::size_t fin; (fin = reste.find('\n', debut)) != std::string::npos; debut = fin + 1) {
            std::string_view l(reste.data() + debut, fin - debut);
            if (l.ends_with('\r')) l.remove_suffix(1);
            f(l);
        }
        reste.erase(0, debut);
    };
    std::string bloc(1 << 16, '\0');
    std::string sortie(1 << 18, '\0');
    bool finMembre = false;
    for (;;) {
        auto n = fichier->lire(bloc.data(), bloc.size());
        if (!n) return echec(n.error());
        if (*n == 0) break;
        if (!gzip) {
            couper({bloc.data(), *n});
            continue;
        }
        flux->entree(bloc.data(), *n);
        // One input block may need several turns, since its decompressed text can exceed the
        // output buffer or hold several members.
        while (flux->entreeRestante() > 0) {
            // Another member follows the end of one.
            if (finMembre) {
                if (auto s = flux->recommencer(); !s) return s;
                finMembre = false;
            }
            flux->sortie(sortie.data(), sortie.size());
            const int r = flux->inflate();
            // The lines decoded so far are handed over before the result is judged, so a damaged
            // log still gives what precedes the damage.
            couper({sortie.data(), sortie.size() - flux->sortieRestante()});
            if (r == Z_STREAM_END) finMembre = true;
            else if (r != Z_OK && r != Z_BUF_ERROR)
                return echec(erreurf("%s : données gzip endommagées", chemin));
        }
    }
    // The file must end exactly at the end of a member; an empty ".gz" fails here too.
    if (gzip && !finMembre) return echec(erreurf("%s : données gzip tronquées", chemin));
    if (!reste.empty()) f(reste);
    return {};
}

}  // namespace kavri::publier
