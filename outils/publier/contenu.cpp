/*
 * Reads files block by block through maj::HashFichier to get a hash and size, with a CRC-32
 * computed in the same pass on request. memeContenu compares two such readings, which catches a
 * file altered between them.
 */
#include "publier/contenu.hpp"

#include <zlib.h>

#include "commun/texte.hpp"

namespace kavri::publier {

std::string joindre(std::string_view dossier, std::string_view nom) {
    std::string r(dossier);
    // No separator is added to an empty folder or after an existing one: "" with "a" gives "a",
    // while "out" and "out/" both give "out/a".
    if (!r.empty() && r.back() != '/' && r.back() != '\\') r += '/';
    r += nom;
    return r;
}

Resultat<plateforme::FichierTemporaire> temporairePour(const std::string& dossier, std::string_view nom) {
    std::string prefixe = ".";
    prefixe.append(nom).append(".");
    return plateforme::FichierTemporaire::creer(dossier, prefixe, ".tmp");
}

Resultat<Empreinte> lireEnBlocs(const std::string& local, std::vector<char>& tampon, const maj::BlocLu& bloc) {
    auto e = maj::HashFichier(local, tampon, bloc);
    if (!e) return echec(e.error());
    return Empreinte{std::move(e->H), e->Octets};
}

Resultat<Empreinte> hacher(const std::string& local, std::vector<char>& tampon, bool avecCrc) {
    uLong crc = crc32(0, nullptr, 0);
    auto e = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        if (avecCrc) crc = crc32(crc, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size()));
        return {};
    });
    // Without avecCrc this is still zlib's initial value, 0.
    if (e) e->crc = static_cast<std::uint32_t>(crc);
    return e;
}

Statut memeContenu(const std::string& local, const Empreinte& attendu, const Empreinte& lu) {
    // The CRC is left out, since lireEnBlocs does not fill it.
    if (lu.h != attendu.h || lu.t != attendu.t) return echec(fmt("%s : le fichier a changé pendant la publication", local));
    return {};
}

}  // namespace kavri::publier
