#pragma once
// The two lists of the system's proxy settings, as Windows keeps them: the
// proxy list ("host:port", or one per scheme: "http=a:3128;https=b:3128")
// and the bypass list ("*.example.com;10.*;<local>").
#include <string>
#include <string_view>

namespace kavri::plateforme {

// The proxy that `liste` names for the addresses of `schema` ("http",
// "https"), as "host:port" ("user:password@host:port" when the entry gives
// credentials): the first one given for that scheme, else the first one
// given for every scheme, else none (empty).
std::string proxyPourSchema(std::string_view liste, std::string_view schema);

// Whether the bypass list `liste` sends a request to `hote` (an IPv6
// address without its brackets), port `port`, of `schema` directly.
// Entries are separated by ';', ',' or white space; each is a host pattern
// where '*' stands for any text, optionally preceded by "scheme://" and
// followed by ":port" ('*' for any), compared without regard to case;
// "<local>" stands for every host name without a dot.
bool hoteContourne(std::string_view liste, std::string_view schema, std::string_view hote, int port);

}  // namespace kavri::plateforme
