#include "commun/date_utc.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>

namespace kavri {

std::optional<std::int64_t> lireDateIso(std::string_view texte) {
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction and "Z".
    if (texte.size() < 20 || texte[4] != '-' || texte[7] != '-' || texte[10] != 'T' || texte[13] != ':' ||
        texte[16] != ':' || texte.back() != 'Z')
        return std::nullopt;
    auto nombre = [&](std::size_t debut, std::size_t n) -> std::optional<int> {
        int v = 0;
        auto [fin, ec] = std::from_chars(texte.data() + debut, texte.data() + debut + n, v);
        if (ec != std::errc() || fin != texte.data() + debut + n) return std::nullopt;
        return v;
    };
    auto a = nombre(0, 4), mo = nombre(5, 2), j = nombre(8, 2), h = nombre(11, 2), mi = nombre(14, 2),
         s = nombre(17, 2);
    if (!a || !mo || !j || !h || !mi || !s) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year(*a), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*j))};
    if (!ymd.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    auto jours = sys_days(ymd).time_since_epoch();
    return duration_cast<seconds>(jours).count() + *h * 3600 + *mi * 60 + *s;
}

std::string dateUtcLisible(std::int64_t secondes) {
    using namespace std::chrono;
    const sys_seconds instant{seconds(secondes)};
    const auto jour = floor<days>(instant);
    const year_month_day ymd(jour);
    const hh_mm_ss heure(instant - jour);
    char texte[48];
    std::snprintf(texte, sizeof texte, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()));
    return texte;
}

}  // namespace kavri
