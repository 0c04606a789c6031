#pragma once
// UTC times as the service's documents write them (RFC 3339 with "Z").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavri {

// Seconds since 1970 of an ISO 8601 UTC time ("2026-01-31T12:00:00Z", a
// fraction before the "Z" allowed and ignored); nullopt when malformed.
std::optional<std::int64_t> lireDateIso(std::string_view texte);

// `secondes` since 1970 as a date and time shown to a player, in any
// language: "2026-01-31 12:00 UTC".
std::string dateUtcLisible(std::int64_t secondes);

}  // namespace kavri
