#include "publier/objets.hpp"

#include <optional>

#include "commun/flux_zlib.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::publier {

namespace {

// zlib's default level: close to the best ratio at several times the speed of 9.
constexpr int niveauGzip = 6;

// Compresses the file into one gzip member. Returns its size once it is
// stored under `cible`, or nullopt (and stores nothing) when the gzip form
// is not smaller than the content. The output is kept in memory until it
// grows past a block, so small files never touch a temporary file in vain.
Resultat<std::optional<std::int64_t>> ecrireGz(const std::string& local, const Empreinte& attendu,
                                               const std::string& dossier, const std::string& cible,
                                               std::vector<char>& tampon) {
    if (attendu.t <= 20) return std::optional<std::int64_t>();  // a gzip member takes at least 20 bytes
    auto d = FluxDeflate::ouvrir(CadreZlib::gzip, niveauGzip);
    if (!d) return echec(d.error());

    std::string sortie;
    std::int64_t produit = 0;
    std::optional<plateforme::FichierTemporaire> temporaire;
    bool tropGros = false;
    char bloc[1 << 16];

    auto vider = [&](bool fin) -> Statut {
        if (!fin && sortie.size() < tailleTampon) return {};
        if (!temporaire) {
            auto t = temporairePour(dossier, attendu.h);
            if (!t) return echec(t.error());
            temporaire.emplace(std::move(*t));
        }
        Statut s = temporaire->ecrire(sortie);
        sortie.clear();
        return s;
    };
    auto pousser = [&](const char* donnees, std::size_t taille, int mode) -> Statut {
        d->entree(donnees, taille);
        int r;
        do {
            d->sortie(bloc, sizeof bloc);
            r = d->deflate(mode);
            if (r == Z_STREAM_ERROR) return echec(std::string("zlib : erreur de compression"));
            std::size_t n = sizeof bloc - d->sortieRestante();
            produit += static_cast<std::int64_t>(n);
            if (produit >= attendu.t) {
                tropGros = true;  // it can only grow: the raw form wins
                return {};
            }
            sortie.append(bloc, n);
            if (auto s = vider(false); !s) return s;
        } while (d->sortieRestante() == 0 || (mode == Z_FINISH && r != Z_STREAM_END));
        return {};
    };

    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) -> Statut {
        if (tropGros) return {};
        return pousser(b.data(), b.size(), Z_NO_FLUSH);
    });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, attendu, *lu); !s) return echec(s.error());
    if (!tropGros) {
        if (auto s = pousser(nullptr, 0, Z_FINISH); !s) return echec(s.error());
    }
    if (tropGros) return std::optional<std::int64_t>();
    if (auto s = vider(true); !s) return echec(s.error());
    if (auto s = temporaire->placer(cible); !s) return echec(s.error());
    return std::optional<std::int64_t>(produit);
}

// An existing gzip object is taken as it is when it starts like a gzip
// member and is smaller than the content; it was renamed into place whole.
bool gzPlausible(const std::string& chemin, std::int64_t taille, std::int64_t t) {
    if (taille < 20 || taille >= t) return false;
    auto f = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!f) return false;
    unsigned char entete[3];
    std::size_t lu = 0;
    while (lu < sizeof entete) {
        auto n = f->lire(reinterpret_cast<char*>(entete) + lu, sizeof entete - lu);
        if (!n || *n == 0) return false;
        lu += *n;
    }
    return entete[0] == 0x1f && entete[1] == 0x8b && entete[2] == 8;
}

}  // namespace

Statut ecrireBrut(const std::string& local, const Empreinte& attendu, const std::string& dossier,
                  const std::string& cible, std::vector<char>& tampon) {
    auto t = temporairePour(dossier, attendu.h);
    if (!t) return echec(t.error());
    auto lu = lireEnBlocs(local, tampon, [&](std::string_view b) { return t->ecrire(b); });
    if (!lu) return echec(lu.error());
    if (auto s = memeContenu(local, attendu, *lu); !s) return s;
    return t->placer(cible);
}

Resultat<std::string> membreGzip(std::span<const std::uint8_t> octets) {
    return compresser(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()), CadreZlib::gzip,
                      niveauGzip);
}

std::optional<Place> objetPresent(const std::string& sortie, const Empreinte& e) {
    const std::string brut = joindre(sortie, "fichiers/" + e.h.substr(0, 2) + "/" + e.h);
    const std::string gz = brut + ".gz";
    if (auto i = plateforme::infoFichier(gz); i && !i->dossier && gzPlausible(gz, i->taille, e.t))
        return Place{i->taille, false, 0};
    if (auto i = plateforme::infoFichier(brut); i && !i->dossier && i->taille == e.t) return Place{0, false, 0};
    return std::nullopt;
}

Resultat<Place> placerObjet(const std::string& sortie, const std::string& local, const Empreinte& e,
                            std::vector<char>& tampon) {
    std::string dossier = joindre(sortie, "fichiers/" + e.h.substr(0, 2));
    std::string brut = joindre(dossier, e.h);
    std::string gz = brut + ".gz";
    if (auto present = objetPresent(sortie, e)) return *present;

    auto z = ecrireGz(local, e, dossier, gz, tampon);
    if (!z) return echec(z.error());
    if (*z) return Place{**z, true, **z};
    if (auto s = ecrireBrut(local, e, dossier, brut, tampon); !s) return echec(s.error());
    return Place{0, true, e.t};
}

}  // namespace kavri::publier
