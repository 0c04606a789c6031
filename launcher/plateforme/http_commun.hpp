#pragma once
// The parts of the HTTP clients that are the same in both builds: header
// lines, the proxy settings of the environment and the time-limit errors.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/erreur.hpp"

namespace kavri::plateforme {

// The value of the first header named `nom`, in any case; empty when none is.
std::string valeurEntete(const std::vector<std::pair<std::string, std::string>>& entetes, std::string_view nom);

// The first non-empty value among the variables, upper-case form first.
std::string variableProxy(const char* majuscules, const char* minuscules);

// Whether `url`'s scheme is https, in any case.
bool adresseHttps(std::string_view url);

// The proxy that a request to `url` goes through, described for a person and
// without any credential: its address, or "aucun" (with the reason when
// NO_PROXY is what keeps the request direct). From HTTPS_PROXY or HTTP_PROXY
// by the scheme of `url`, and NO_PROXY, as the clients read them; with
// neither variable set, from the system's settings (`proxySysteme`).
std::string proxyUtilise(std::string_view url);

// The time limits of a request that the clients keep themselves.
enum class LimiteHttp {
    entetes,     // the response headers did not come in time
    totale,      // the whole request took too long
    inactivite,  // a read of the body waited too long without a byte
};

// The error of the request to `url` that reached `limite` of `duree`.
Erreur erreurDelai(std::string_view url, LimiteHttp limite, std::chrono::milliseconds duree);

}  // namespace kavri::plateforme
