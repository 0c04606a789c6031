#pragma once
// Sizes, speeds and remaining times as the player reads them, translated.
#include <cstdint>
#include <string>

namespace kavri::app {

// A byte count in o, Ko, Mo or Go; the units translated.
std::string taille(std::int64_t octets);
// A transfer speed: the size that one second brings, then "/s", translated.
std::string texteVitesse(double octetsParSeconde);
// A remaining time in seconds, minutes or hours, translated.
std::string duree(double secondes);

}  // namespace kavri::app
