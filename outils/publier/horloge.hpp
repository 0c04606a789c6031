#pragma once
// UTC dates of the publishing tool: the manifest's, the store's requests',
// and the ages of the objects that garbage collection weighs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commun/date_utc.hpp"  // lireDateIso, which the stores' listings need too

namespace kavri::publier {

// The current UTC time as 2026-01-31T12:00:00Z (`compacte`: 20260131T120000Z).
std::string dateUtcMaintenant(bool compacte = false);

// Seconds since 1970-01-01 UTC, now.
std::int64_t secondesMaintenant();

}  // namespace kavri::publier
