// Missing-DLL detection and the component table.
#include "KavriLauncher/prerequis/prerequis.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <set>

#include "commun/texte.hpp"
#include "maj/pe.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/fichiers.hpp"

namespace kavri::app {

namespace {

// Works out which DLLs an executable lacks and which Microsoft component installs each.
// dllManquantes starts from the names that importsPE reads in the executable, follows those of the
// DLLs lying in the given folders, and asks a caller-supplied test about the others.
// composantsPour then turns the missing names into pointers to the two constant records, which are
// compared by address. Names are put in lower case before any comparison. The records' URLs are
// built here during static initialisation, from hosts returned by functions.
std::string adresse(std::string_view hote, std::string_view chemin) {
    std::string url = "https://";
    url += hote;
    url += chemin;
    return url;
}

// Where the last element of a local path begins.
std::size_t debutNom(std::string_view chemin) {
    // On Windows both slashes separate, so "C:\Jeu\game.exe" gives 7, the index of the "g"; a bare
    // file name gives 0.
    constexpr std::string_view separateurs = plateforme::separateurChemin == '/' ? "/" : "/\\";
    const std::size_t sep = chemin.find_last_of(separateurs);
    return sep == std::string_view::npos ? 0 : sep + 1;
}

}  // namespace

// installerComposant accepts an exit code only if it is in the last list, so each component has
// its own: 1638 passes here but not for directX9.
const composant vcRedistX86{
    "Microsoft Visual C++ (x86)",
    adresse(hoteLiensCourts(), "/vc14/vc_redist.x86.exe"),
    "vc_redist.x86.exe",
    {"/install", "/quiet", "/norestart"},
    {0, 3010, 1641, 1638},
};

const composant directX9{
    "Microsoft DirectX 9",
    adresse(hoteTelechargements(), "/download/1/7/1/1718ccc4-6315-4d8e-9543-8e28a4e18c4c/dxwebsetup.exe"),
    "dxwebsetup.exe",
    {"/Q"},
    {0, 3010},
};

// A function-local static makes every call return the same object. executerEleve returns it and
// preparerComposants recognises it, so a second Erreur with the same text would not do.
const Erreur& ErrInstallationRefusee() {
    static const Erreur e("installation refusée dans la fenêtre de Windows");
    return e;
}

Resultat<ImportsImage> importsPE(const std::string& chemin) {
    auto fichier = plateforme::Fichier::ouvrir(chemin, plateforme::Fichier::Mode::lecture);
    if (!fichier) return echec(fichier.error());
    auto taille = fichier->taille();
    if (!taille) return echec(taille.error());
    // The reader captures the open file by reference, so `fichier` must stay alive until
    // LireImportsPE has returned.
    const maj::LecturePE lire = [&fichier](std::int64_t position, char* tampon, std::size_t n) {
        return fichier->lireA(position, tampon, n);
    };
    auto image = maj::LireImportsPE(*taille, lire);
    if (!image) return echec(image.error());

    ImportsImage r;
    r.machine = image->Machine;
    r.ignores = std::move(image->Ignores);
    // Lower case comes first, then the sort, then unique, which removes only neighbours:
    // "KERNEL32.dll" and "kernel32.DLL" end as one entry.
    for (const std::string& dll : image->Dll) r.dll.push_back(minuscules(dll));
    std::sort(r.dll.begin(), r.dll.end());
    r.dll.erase(std::unique(r.dll.begin(), r.dll.end()), r.dll.end());
    return r;
}

// Breadth-first walk over the imports. Only a failure to read `exe` itself fails the call; a
// folder that cannot be listed is passed over.
Resultat<std::vector<std::string>> dllManquantes(const std::string& exe, const std::vector<std::string>& dossiers,
                                                 const PresenteDll& presente, const DescripteurIgnore& ignore) {
    auto signalerIgnores = [&ignore](const std::string& image, const ImportsImage& imports) {
        // Calling an empty std::function throws, hence this test for callers that give no
        // `ignore`.
        if (!ignore) return;
        for (const Erreur& raison : imports.ignores) ignore(image, raison);
    };
    auto imports = importsPE(exe);
    if (!imports) return echec(imports.error());
    signalerIgnores(exe, *imports);

    std::map<std::string, std::string> locales;
    for (const std::string& dossier : dossiers) {
        auto entrees = plateforme::listerDossier(dossier);
        if (!entrees) continue;
        for (const auto& e : *entrees) {
            if (e.dossier) continue;
            std::string chemin;
            plateforme::joindreChemin(chemin, dossier, e.nom);
            // try_emplace leaves an existing key alone, which is what makes the order of
            // `dossiers` decide between two files of the same name.
            locales.try_emplace(minuscules(e.nom), std::move(chemin));
        }
    }

    // Starts with the executable's own name, so a DLL importing from it does not queue it for
    // another reading.
    std::set<std::string> vus{minuscules(std::string_view(exe).substr(debutNom(exe)))};
    std::set<std::string> manquantes;
    std::deque<std::string> file(imports->dll.begin(), imports->dll.end());
    // Every lookup uses the executable's machine type, since a process loads DLLs of its own
    // architecture.
    const std::uint16_t machine = imports->machine;
    while (!file.empty()) {
        const std::string n = std::move(file.front());
        file.pop_front();
        // Each name is handled once, so two DLLs that import each other cannot keep the loop
        // running.
        if (!vus.insert(n).second) continue;
        if (auto locale = locales.find(n); locale != locales.end()) {
            // Shipped with the game: never missing; its own imports are checked
            // (an unreadable one counts as present, its imports unknown).
            if (auto sous = importsPE(locale->second)) {
                signalerIgnores(locale->second, *sous);
                file.insert(file.end(), sous->dll.begin(), sous->dll.end());
            }
        } else if (n.starts_with("api-ms-win-crt-")) {
            // The Universal C runtime's API sets all lead to ucrtbase.dll.
            if (!locales.contains("ucrtbase.dll") && !presente("ucrtbase.dll", machine)) manquantes.insert(n);
        } else if (n.starts_with("api-ms-") || n.starts_with("ext-ms-")) {
            // Other API sets are resolved by Windows itself.
        } else if (!presente(n, machine)) {
            // The std::set gives the result its sorted order and its lack of duplicates.
            manquantes.insert(n);
        }
    }
    return std::vector<std::string>(manquantes.begin(), manquantes.end());
}

// The first matching rule wins. "MSVCP140_1.dll" becomes "msvcp140_1.dll" and matches the first
// prefix, while "d3dcompiler_47.dll" and "xinput1_4.dll" match nothing and give null.
const composant* composantPour(std::string_view dll) {
    const std::string n = minuscules(dll);
    struct Regle {
        std::string_view debut;
        const composant* c;
    };
    // Full names, because a prefix such as "d3dcompiler_4" would also take in
    // "d3dcompiler_47.dll".
    static constexpr std::array<std::string_view, 4> compilateurs{"d3dcompiler_40.dll", "d3dcompiler_41.dll",
                                                                  "d3dcompiler_42.dll", "d3dcompiler_43.dll"};
    static constexpr std::array<std::string_view, 3> xinput{"xinput1_1.dll", "xinput1_2.dll", "xinput1_3.dll"};
    for (const Regle& r : {Regle{"msvcp140", &vcRedistX86}, Regle{"vcruntime140", &vcRedistX86},
                           Regle{"concrt140", &vcRedistX86}, Regle{"vccorlib140", &vcRedistX86}})
        if (n.starts_with(r.debut)) return r.c;
    // dllManquantes reports the API set's name when ucrtbase.dll is absent, so both forms must
    // lead to the same component.
    if (n == "ucrtbase.dll" || n.starts_with("api-ms-win-crt-")) return &vcRedistX86;
    for (std::string_view debut : {"d3dx9_", "d3dx10_", "d3dx11_", "d3dcompiler_3"})
        if (n.starts_with(debut)) return &directX9;
    if (std::ranges::find(compilateurs, n) != compilateurs.end() || std::ranges::find(xinput, n) != xinput.end())
        return &directX9;
    if (n.starts_with("x3daudio1_") || n.starts_with("xactengine")) return &directX9;
    // XAudio 2.8 and 2.9 ship with Windows itself.
    if (n.starts_with("xaudio2_") && n != "xaudio2_8.dll" && n != "xaudio2_9.dll") return &directX9;
    return nullptr;
}

// A component is listed once however many names need it: "d3dx9_43.dll", "msvcp140.dll" and
// "vcruntime140.dll" give directX9, then vcRedistX86.
ComposantsNecessaires composantsPour(const std::vector<std::string>& noms) {
    ComposantsNecessaires r;
    for (const std::string& n : noms) {
        const composant* c = composantPour(n);
        if (c == nullptr)
            r.sansComposant.push_back(n);
        else if (std::ranges::find(r.composants, c) == r.composants.end())
            r.composants.push_back(c);
    }
    return r;
}

}  // namespace kavri::app
