#pragma once
// Unsigned integers stored little-endian, as the zip and PE formats write
// them, read from bytes that the caller has bounds-checked, and appended to
// bytes being built.
#include <concepts>
#include <cstddef>
#include <string>

namespace kavri {

template <std::unsigned_integral T>
constexpr T lirePetitBoutiste(const unsigned char* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    return v;
}

template <std::unsigned_integral T>
T lirePetitBoutiste(const char* p) {
    return lirePetitBoutiste<T>(reinterpret_cast<const unsigned char*>(p));
}

template <std::unsigned_integral T>
void ajouterPetitBoutiste(std::string& octets, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) octets += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace kavri
