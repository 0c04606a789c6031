/*
 * Checks channel names and derives from them the text shown in messages and the manifest's path,
 * "canaux/beta/manifest.json" for "beta".
 */
#include "maj/canal.hpp"

#include <algorithm>

#include "commun/texte.hpp"

namespace kavri::maj {

namespace {

constexpr std::size_t longueurMaxCanal = 32;

bool caractereCanal(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

Statut ControlerNomCanal(std::string_view nom) {
    // The empty test must come first, since `front` needs a character. The allowed set has no "/"
    // or ".", so an accepted name stays a single folder under "canaux/".
    if (nom.empty() || nom.size() > longueurMaxCanal || nom.front() == '-' ||
        !std::ranges::all_of(nom, caractereCanal))
        return echec(fmt("nom de canal %q incorrect : de 1 à %d caractères parmi a-z, 0-9 et « - », sans « - » au "
                         "début",
                         nom, longueurMaxCanal));
    return {};
}

std::string dossierCanal(std::string_view canal) {
    if (canal.empty()) return {};
    return "canaux/" + std::string(canal) + "/";
}

std::string nomLisibleCanal(std::string_view canal) {
    if (canal.empty()) return "par défaut";
    return fmt("%q", canal);
}

std::string cheminManifeste(std::string_view canal) { return dossierCanal(canal) + "manifest.json"; }

}  // namespace kavri::maj
