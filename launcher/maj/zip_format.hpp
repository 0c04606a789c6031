#pragma once
// Signatures of the zip format's records, shared by the archive reader and
// the publishing tool's writer.
#include <cstdint>

namespace kavri::maj::zip {

constexpr std::uint32_t sigLocal = 0x04034b50;           // local file header
constexpr std::uint32_t sigCentral = 0x02014b50;         // central directory record
constexpr std::uint32_t sigFin = 0x06054b50;             // end of central directory
constexpr std::uint32_t sigFin64 = 0x06064b50;           // Zip64 end of central directory
constexpr std::uint32_t sigLocalisateur64 = 0x07064b50;  // Zip64 end locator

}  // namespace kavri::maj::zip
