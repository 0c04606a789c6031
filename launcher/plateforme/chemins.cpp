#include "plateforme/chemins.hpp"

namespace kavri::plateforme {

namespace {

constexpr char sep = separateurChemin;

// Length of the volume at the start of `p` (separators already local):
// "C:" or "\\serveur\partage" on Windows, nothing on posix.
std::size_t longueurVolume(std::string_view p) {
#ifdef _WIN32
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) return 2;
    if (p.size() >= 3 && p[0] == sep && p[1] == sep && p[2] != sep) {
        // \\serveur\partage, also \\?\C: and \\.\périphérique
        std::size_t fin = p.find(sep, 2);
        if (fin == std::string_view::npos) return p.size();
        std::size_t debutPartage = fin + 1;
        while (debutPartage < p.size() && p[debutPartage] == sep) ++debutPartage;
        if (debutPartage == p.size()) return fin;
        fin = p.find(sep, debutPartage);
        return fin == std::string_view::npos ? p.size() : fin;
    }
    return 0;
#else
    (void)p;
    return 0;
#endif
}

bool estSeparateur(char c) { return c == '/' || c == sep; }

}  // namespace

void joindreChemin(std::string& s, std::string_view racine, std::string_view chemin) {
    s.assign(racine);
    // No separator added after one that ends the folder: "/" + "a" must not
    // read as the start of a UNC name on Windows.
    if (!racine.empty() && !chemin.empty() && racine.back() != '/' && racine.back() != sep) s += sep;
    s.append(chemin);
    if constexpr (sep != '/')
        for (char& c : s)
            if (c == '/') c = sep;

    // Normalised in place: the write position `w` never passes the read
    // position `r`, because normalising only drops or copies bytes.
    const std::size_t vol = longueurVolume(s);
    const std::size_t n = s.size();
    const bool racineAbsolue = vol < n && s[vol] == sep;
    std::size_t r = vol, w = vol;
    if (racineAbsolue) ++r, ++w;
    std::size_t plancher = w;  // ".." never climbs below this
    auto estSep = [&](std::size_t i) { return i >= n || s[i] == sep; };
    while (r < n) {
        if (s[r] == sep) {
            ++r;
        } else if (s[r] == '.' && estSep(r + 1)) {
            ++r;
        } else if (s[r] == '.' && s[r + 1] == '.' && estSep(r + 2)) {
            r += 2;
            if (w > plancher) {
                // Back to the separator before the last element.
                --w;
                while (w > plancher && s[w] != sep) --w;
            } else if (!racineAbsolue) {
                // A relative path keeps the ".." it cannot resolve.
                if (w > vol) s[w++] = sep;
                s[w++] = '.';
                s[w++] = '.';
                plancher = w;
            }
        } else {
            // A separator before every element but the first.
            if (w != vol + (racineAbsolue ? 1 : 0)) s[w++] = sep;
            while (r < n && s[r] != sep) s[w++] = s[r++];
        }
    }
    s.resize(w);
    // Nothing left after the volume: the current folder, except for a UNC
    // share, which is itself a folder.
    if (w == vol && !(vol >= 2 && s[0] == sep && s[1] == sep)) s += '.';
}

std::string joindreChemin(std::string_view racine, std::string_view chemin) {
    std::string s;
    joindreChemin(s, racine, chemin);
    return s;
}

std::string dossierParent(std::string_view chemin) {
    std::size_t fin = chemin.size();
    while (fin > 0 && estSeparateur(chemin[fin - 1])) --fin;
    while (fin > 0 && !estSeparateur(chemin[fin - 1])) --fin;
    while (fin > 1 && estSeparateur(chemin[fin - 1])) --fin;
    // A drive's root keeps its separator: "C:" alone names the drive's
    // current folder, not its root.
    if (sep == '\\' && fin == 2 && chemin[1] == ':' && chemin.size() > 2 && estSeparateur(chemin[2])) fin = 3;
    return std::string(chemin.substr(0, fin));
}

std::string_view nomFichier(std::string_view chemin) {
    const std::size_t fin = chemin.find_last_of("/\\");
    return fin == std::string_view::npos ? chemin : chemin.substr(fin + 1);
}

std::vector<std::string> entreesPath(std::string_view path) {
    std::vector<std::string> entrees(1);
    bool entreGuillemets = false;
    for (char c : path) {
        if (c == '"')
            entreGuillemets = !entreGuillemets;
        else if (c == ';' && !entreGuillemets)
            entrees.emplace_back();
        else
            entrees.back() += c;
    }
    return entrees;
}

}  // namespace kavri::plateforme
