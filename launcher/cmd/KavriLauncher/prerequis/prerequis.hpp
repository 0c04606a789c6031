#pragma once
// Windows prerequisites: the DLLs that the game needs and Windows lacks, and
// the two Microsoft components that install them. The detection and the
// component table are portable; finding a DLL the way Windows does, checking
// an installer's signature and running it elevated are Windows' own
// (prerequis_windows.cpp; prerequis_posix.cpp says there is nothing to install).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commun/erreur.hpp"
#include "plateforme/http.hpp"
#include "plateforme/poignee_fenetre.hpp"

namespace kavri::app {

// One installable Microsoft component.
struct composant {
    std::string Nom;      // shown to the player and written to the launch log
    std::string URL;      // HTTPS address of the installer
    std::string Fichier;  // file name the installer is saved under
    std::vector<std::string> Args;  // silent installation, joined with single spaces
    std::vector<std::uint32_t> CodesOK;  // exit codes that count as success
};

// The two components. `composantPour` hands out references to these very
// records: compare them by address.
extern const composant vcRedistX86;
extern const composant directX9;

// The download hosts of the components and the domain that the last address
// of a download must belong to: build settings (prerequis_reglages.cpp).
std::string_view hoteLiensCourts();
std::string_view hoteTelechargements();
std::string_view domaineTelechargement();

// IMAGE_FILE_MACHINE_I386: a 32-bit image, whose system DLLs live in SysWOW64.
inline constexpr std::uint16_t machineI386 = 0x014C;

struct ImportsImage {
    std::uint16_t machine = 0;
    std::vector<std::string> dll;  // lower case, no duplicates, ascending byte order
    std::vector<Erreur> ignores;   // why each import descriptor with an unreadable DLL name was skipped
};

// The machine type and the imported DLLs of the PE image at `chemin`.
Resultat<ImportsImage> importsPE(const std::string& chemin);

// Whether Windows finds the DLL `nom` (lower case, with its extension) for
// an image of this machine type: the system folder, the Windows folder, PATH.
bool dllSysteme(const std::string& nom, std::uint16_t machine);

using PresenteDll = std::function<bool(const std::string& nom, std::uint16_t machine)>;
// Told of each import descriptor of `image` skipped for its unreadable DLL name.
using DescripteurIgnore = std::function<void(const std::string& image, const Erreur& raison)>;

// The DLLs that `exe` needs, directly or through the DLLs found in
// `dossiers` (the first folder holding a name wins), and that `presente`
// does not find: lower case, sorted, no duplicates. `ignore`, when given,
// is told of the descriptors skipped in the images read.
Resultat<std::vector<std::string>> dllManquantes(const std::string& exe, const std::vector<std::string>& dossiers,
                                                 const PresenteDll& presente, const DescripteurIgnore& ignore = {});

// The component that installs the DLL `nom`, or null.
const composant* composantPour(std::string_view nom);

struct ComposantsNecessaires {
    std::vector<const composant*> composants;  // distinct, in order of first need
    std::vector<std::string> sansComposant;    // names that no component installs
};
ComposantsNecessaires composantsPour(const std::vector<std::string>& noms);

// The player declined the Windows consent prompt; recognised by identity.
const Erreur& ErrInstallationRefusee();

// None when Windows confirms a valid Authenticode signature of the file by
// "Microsoft Corporation".
Statut verifierSignatureMicrosoft(const std::string& chemin);

// Runs `programme` with administrator rights after the consent prompt owned
// by `fenetre`, waits for it and returns its exit code.
Resultat<std::uint32_t> executerEleve(plateforme::PoigneeFenetre fenetre, const std::string& programme,
                                      const std::vector<std::string>& arguments);

// What the controller's component installation reaches outside itself; the
// tests give their own.
struct operationsComposants {
    PresenteDll presente = dllSysteme;
    std::shared_ptr<plateforme::ClientHttp> http;  // null: the platform's client
    std::function<Statut(const std::string&)> verifierSignature = verifierSignatureMicrosoft;
    std::function<Resultat<std::uint32_t>(plateforme::PoigneeFenetre, const std::string&, const std::vector<std::string>&)>
        executer = executerEleve;
};

}  // namespace kavri::app
