#pragma once
// UTC dates of the publishing tool: the manifest's, the store's requests',
// and the ages of the objects that garbage collection weighs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/date_utc.hpp"  // lireDateIso, which the stores' listings need too

namespace kavri::publier {

// The UTC time `secondes` after 1970 as 2026-01-31T12:00:00Z (`compacte`: 20260131T120000Z).
std::string dateUtc(std::int64_t secondes, bool compacte = false);
// The current UTC time, the same way.
std::string dateUtcMaintenant(bool compacte = false);

// The longest expiry the tool writes (about 27 years): far beyond any
// schedule, and well within the dates it reads back.
inline constexpr std::int64_t expireJoursMax = 10000;
// The UTC time `jours` days from now, the way `dateUtc` writes it.
std::string dateExpiration(std::int64_t jours);

// Seconds since 1970-01-01 UTC, now.
std::int64_t secondesMaintenant();

}  // namespace kavri::publier
