#include "commun/flux_zlib.hpp"

#include "commun/texte.hpp"

namespace kavri {

namespace {

// zlib's window bits for each framing: negative for raw data, + 16 for gzip.
int bitsFenetre(CadreZlib cadre) { return cadre == CadreZlib::gzip ? 16 + MAX_WBITS : -MAX_WBITS; }

Erreur erreurOuverture(int code, const char* sens) {
    if (code == Z_MEM_ERROR) return Erreur(fmt("mémoire insuffisante pour la %s", sens));
    return Erreur(fmt("%s impossible à initialiser (zlib %d)", sens, code));
}

}  // namespace

Resultat<FluxInflate> FluxInflate::ouvrir(CadreZlib cadre) {
    auto etat = std::make_unique<Etat>();
    if (int r = inflateInit2(&etat->z, bitsFenetre(cadre)); r != Z_OK) return echec(erreurOuverture(r, "décompression"));
    etat->pret = true;
    return FluxInflate(std::move(etat));
}

Statut FluxInflate::recommencer() {
    if (int r = inflateReset(&etat_->z); r != Z_OK) return echec(fmt("décompression : reprise impossible (zlib %d)", r));
    return {};
}

Statut FluxInflate::suivreEntete() {
    if (int r = inflateGetHeader(&etat_->z, &etat_->entete); r != Z_OK)
        return echec(fmt("décompression : en-tête gzip illisible (zlib %d)", r));
    return {};
}

Resultat<FluxDeflate> FluxDeflate::ouvrir(CadreZlib cadre, int niveau) {
    auto etat = std::make_unique<Etat>();
    etat->deflate = true;
    if (int r = deflateInit2(&etat->z, niveau, Z_DEFLATED, bitsFenetre(cadre), 8, Z_DEFAULT_STRATEGY); r != Z_OK)
        return echec(erreurOuverture(r, "compression"));
    etat->pret = true;
    if (cadre == CadreZlib::gzip) {
        etat->entete.os = 255;  // "unknown"
        if (int r = deflateSetHeader(&etat->z, &etat->entete); r != Z_OK)
            return echec(fmt("compression : en-tête gzip refusé (zlib %d)", r));
    }
    return FluxDeflate(std::move(etat));
}

Resultat<std::string> compresser(std::string_view octets, CadreZlib cadre, int niveau) {
    auto flux = FluxDeflate::ouvrir(cadre, niveau);
    if (!flux) return echec(flux.error());
    std::string sortie(flux->borne(octets.size()), '\0');
    flux->entree(octets.data(), octets.size());
    flux->sortie(sortie.data(), sortie.size());
    if (flux->deflate(Z_FINISH) != Z_STREAM_END) return echec(std::string("zlib : erreur de compression"));
    sortie.resize(flux->totalSortie());
    return sortie;
}

}  // namespace kavri
