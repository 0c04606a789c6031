/*
 * Turns counts of seconds since 1970 into the text of UTC dates, with the system clock as the
 * source of the present moment.
 */
#include "publier/horloge.hpp"

#include <chrono>
#include <cstdio>

namespace kavri::publier {

std::string dateUtc(std::int64_t secondes, bool compacte) {
    using namespace std::chrono;
    const sys_seconds maintenant{seconds(secondes)};
    // Rounding down to the day, not toward zero, keeps the time of day positive before 1970 too:
    // -1 gives 1969-12-31T23:59:59Z.
    auto jour = floor<days>(maintenant);
    year_month_day ymd(jour);
    hh_mm_ss heure(maintenant - jour);
    char texte[32];
    std::snprintf(texte, sizeof texte, compacte ? "%04d%02u%02uT%02d%02d%02dZ" : "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                  static_cast<int>(heure.seconds().count()));
    return texte;
}

std::string dateUtcMaintenant(bool compacte) { return dateUtc(secondesMaintenant(), compacte); }

std::string dateExpiration(std::int64_t jours) { return dateUtc(secondesMaintenant() + jours * 86400); }

std::int64_t secondesMaintenant() {
    using namespace std::chrono;
    // system_clock counts Unix time, and the cast drops the fraction of a second.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace kavri::publier
