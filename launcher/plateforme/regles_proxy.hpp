#pragma once
// The two lists of the system's proxy settings, as Windows keeps them: the
// proxy list ("host:port", or one per scheme: "http=a:3128;https=b:3128")
// and the bypass list ("*.example.com;10.*;<local>").
#include <string>
#include <string_view>
#include <vector>

namespace kavri::plateforme {

// The proxies that `liste` names for the addresses of `schema` ("http",
// "https"), each as "host:port" ("user:password@host:port" when the entry
// gives credentials), in the order given: those given for that
// scheme, else those given for every scheme, else none. A request tries
// them in turn while a proxy cannot be reached.
std::vector<std::string> proxysPourSchema(std::string_view liste, std::string_view schema);

// The proxies that a proxy script chose, from WinHTTP's list of them
// ("a:1;b:2"), in the order to try them; an empty entry, or "DIRECT",
// stands for a direct connection and is given as an empty text.
std::vector<std::string> proxysDuScript(std::string_view liste);

// Whether the bypass list `liste` sends a request to `hote` (an IPv6
// address without its brackets), port `port`, of `schema` directly.
// Entries are separated by ';', ',' or white space; each is a host pattern
// where '*' stands for any text, optionally preceded by "scheme://" and
// followed by ":port" ('*' for any), compared without regard to case;
// "<local>" stands for every host name without a dot.
bool hoteContourne(std::string_view liste, std::string_view schema, std::string_view hote, int port);

}  // namespace kavri::plateforme
