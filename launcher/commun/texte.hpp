#pragma once
// The runtime text formatter. Format strings may come from the translation
// catalogue, so they are read at run time and a malformed one never crashes:
//   %s %v  text (an error's text for an error, decimal for a number)
//   %d     decimal integer
//   %q     text in double quotes, with backslash escapes for quotes,
//          backslashes, non-printable characters and invalid UTF-8
//   %X     upper-case hexadecimal (of an integer, or of a text's bytes)
//   %.0f %.1f %.2f  a number with that many decimals
//   %w     a wrapped error: printed as %v; `erreurf` keeps it as the cause
//   %%     a percent sign
// A missing argument prints "%!v(MANQUANT)"; extra arguments are ignored.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri {

class Arg {
public:
    Arg(std::string_view s) : v_(s) {}
    Arg(const std::string& s) : v_(std::string_view(s)) {}
    Arg(const char* s) : v_(std::string_view(s)) {}
    Arg(const Erreur& e) : v_(&e) {}
    Arg(double d) : v_(d) {}
    Arg(bool) = delete;
    template <class I>
        requires std::is_integral_v<I> && (!std::is_same_v<I, bool>)
    Arg(I i) : v_(static_cast<std::int64_t>(i)) {}

    const auto& valeur() const { return v_; }

private:
    std::variant<std::string_view, std::int64_t, double, const Erreur*> v_;
};

std::string formaterListe(std::string_view format, const std::vector<Arg>& args);

template <class... A>
std::string fmt(std::string_view format, const A&... args) {
    return formaterListe(format, std::vector<Arg>{Arg(args)...});
}

// Formats an error message; the first %w argument becomes the wrapped cause.
Erreur erreurListe(std::string_view format, const std::vector<Arg>& args);

template <class... A>
Erreur erreurf(std::string_view format, const A&... args) {
    return erreurListe(format, std::vector<Arg>{Arg(args)...});
}

// `s` between double quotes with escapes, as %q prints it.
std::string citer(std::string_view s);

// Lower-case form of a text (Latin, Greek, Cyrillic, Armenian letters); how
// game paths are compared without regard to letter case.
std::string minuscules(std::string_view s);

// `s` without the ASCII white space (space, tab, line breaks, vertical tab,
// form feed) at either end.
std::string_view rogner(std::string_view s);

}  // namespace kavri
