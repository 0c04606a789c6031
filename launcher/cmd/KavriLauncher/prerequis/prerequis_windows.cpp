// Windows' own part of the prerequisites: where Windows finds a DLL, the
// Authenticode check of an installer, and its elevated run.
#include "KavriLauncher/prerequis/prerequis_windows.hpp"

#include <wintrust.h>

#include "plateforme/windows/com.hpp"
#include "plateforme/windows/procedures.hpp"
#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/windows/erreur_windows.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::app {

namespace {

// Answers three questions for the installation code: whether Windows has a DLL, who signed an
// installer, and what exit code its elevated run gave. dllSysteme, verifierSignatureMicrosoft and
// the three-argument executerEleve are the defaults of operationsComposants and share no state.
// The caller must verify the signature before the run and keep the file held in between, as
// executerEleve checks nothing itself. The Windows calls take structures full of pointers, so the
// strings behind them must outlive each call.
bool estDossier(const std::string& chemin) {
    auto info = plateforme::infoFichier(chemin);
    return info && info->dossier;
}

// WINTRUST_ACTION_GENERIC_VERIFY_V2: Authenticode.
constexpr GUID actionVerification{0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

// WINTRUST_DATA as current Windows declares it, with PSignatureSettings,
// which the MinGW-w64 headers lack.
struct wintrustData {
    DWORD CbStruct;
    LPVOID PPolicyCallbackData;
    LPVOID PSIPClientData;
    DWORD DwUIChoice;
    DWORD FdwRevocationChecks;
    DWORD DwUnionChoice;
    // The structure's union, reduced to its file member; it is read as such because DwUnionChoice
    // is WTD_CHOICE_FILE.
    WINTRUST_FILE_INFO* PFile;
    DWORD DwStateAction;
    // Filled in by the verifying call, read to reach the signer, and needed again by the closing
    // call, so the same structure must serve all three.
    HANDLE HWVTStateData;
    WCHAR* PwszURLReference;
    DWORD DwProvFlags;
    DWORD DwUIContext;
    void* PSignatureSettings;
};
// These are the sizes with 8-byte pointers, padding included. A field added, removed or reordered
// wrongly enough to change the size stops the build.
static_assert(sizeof(wintrustData) == 88 && sizeof(WINTRUST_FILE_INFO) == 32);

// A WinVerifyTrust verification state, released by a second call that closes it.
struct TraitsVerification {
    using Type = wintrustData*;
    static Type invalide() noexcept { return nullptr; }
    static bool valide(Type d) noexcept { return d != nullptr; }
    // Passes the structure back with only the state action changed. The GUID is copied because the
    // function takes a non-const pointer.
    static void fermer(Type d) noexcept {
        GUID action = actionVerification;
        d->DwStateAction = WTD_STATEACTION_CLOSE;
        proc::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, d);
    }
};

}  // namespace

bool dllSysteme(const std::string& nom, std::uint16_t machine) {
    std::string windows = plateforme::variableEnvironnement("SystemRoot").value_or("");
    // Used when SystemRoot is unset or empty.
    if (windows.empty()) windows = "C:\\Windows";
    const std::string system32 = plateforme::joindreChemin(windows, "System32");
    std::string systeme = system32;
    // On 64-bit Windows a 32-bit image gets its system DLLs from SysWOW64.
    if (const std::string wow64 = plateforme::joindreChemin(windows, "SysWOW64"); machine == machineI386 && estDossier(wow64))
        systeme = wow64;

    // The search order: system folder, Windows folder, then PATH. For a 32-bit image on 64-bit
    // Windows that is SysWOW64, the Windows folder, and PATH without System32.
    std::vector<std::string> dossiers{systeme, windows};
    const std::string system32Minuscules = minuscules(system32);
    // System32 is dropped from PATH because a 64-bit DLL there would make a 32-bit image's DLL
    // look present. For other images nothing is lost: System32 already heads the list.
    for (const std::string& entree : plateforme::entreesPath(plateforme::variableEnvironnement("PATH").value_or("")))
        if (!entree.empty() && minuscules(plateforme::joindreChemin(entree, "")) != system32Minuscules) dossiers.push_back(entree);

    for (const std::string& dossier : dossiers) {
        auto info = plateforme::infoFichier(plateforme::joindreChemin(dossier, nom));
        // A folder that bears the DLL's name does not count.
        if (info && !info->dossier) return true;
    }
    return false;
}

Resultat<std::string> signataireAuthenticode(const std::string& chemin) {
    // `fichier` points into this string and `donnees` points to `fichier`. `etat` is declared
    // after them, so it is destroyed first and its closing call still finds all three alive.
    const auto cheminLarge = u16(chemin);
    WINTRUST_FILE_INFO fichier{};
    fichier.cbStruct = sizeof fichier;
    fichier.pcwszFilePath = cheminLarge.get();
    wintrustData donnees{};
    donnees.CbStruct = sizeof donnees;
    donnees.DwUIChoice = WTD_UI_NONE;
    donnees.FdwRevocationChecks = WTD_REVOKE_NONE;
    donnees.DwUnionChoice = WTD_CHOICE_FILE;
    donnees.PFile = &fichier;
    // Keeps the verification state open after the call, which the signer lookup below depends on.
    donnees.DwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = actionVerification;
    const LONG resultat = proc::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &donnees);
    // Released on every way out, also after a failed verification.
    const plateforme::Possede<TraitsVerification> etat(&donnees);
    // Any non-zero result is a failure, whatever its cause; the code is put in the message in
    // hexadecimal.
    if (resultat != 0) return echec(fmt("signature numérique invalide (0x%X)", static_cast<std::uint32_t>(resultat)));

    // The provider data and the signer belong to the verification state and die with it, so the
    // name is copied into a std::string before returning.
    CRYPT_PROVIDER_DATA* fournisseur = proc::WTHelperProvDataFromStateData(donnees.HWVTStateData);
    if (fournisseur == nullptr) return echec("signature illisible");
    CRYPT_PROVIDER_SGNR* signataire = proc::WTHelperGetProvSignerFromChain(fournisseur, 0, FALSE, 0);
    if (signataire == nullptr) return echec("signataire introuvable");
    if (signataire->csCertChain == 0 || signataire->pasCertChain == nullptr) return echec("certificat introuvable");

    wchar_t nom[256];
    // Entry 0 of the chain is the signer's own certificate; the following ones are its issuers.
    const DWORD n = proc::CertGetNameStringW(signataire->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                             nullptr, nom, 256);
    std::string signe;
    // The count includes the final null: "Microsoft Corporation" has 21 characters and gives 22,
    // while 1 means no name. The result is then an empty string, which verifierSignatureMicrosoft
    // refuses.
    if (n > 1) signe = utf16VersUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(nom), wcsnlen(nom, 256)));
    return signe;
}

Statut verifierSignatureMicrosoft(const std::string& chemin) {
    auto signataire = signataireAuthenticode(chemin);
    if (!signataire) return echec(signataire.error());
    const std::string& signe = *signataire;
    // Exact comparison, case included, and reached only after the signature has proved valid.
    if (signe == "Microsoft Corporation") return {};
    return echec(fmt("signé par %q au lieu de Microsoft Corporation", signe));
}

Resultat<std::uint32_t> executerEleve(plateforme::PoigneeFenetre fenetre, const std::string& programme,
                                      const std::vector<std::string>& arguments, const LancementShell& lancer) {
    std::string parametres;
    for (const std::string& a : arguments) {
        if (!parametres.empty()) parametres += ' ';
        parametres += a;
    }
    const auto verbe = u16("runas");
    const auto fichier = u16(programme);
    const auto ligne = u16(parametres);
    const auto dossier = u16(plateforme::dossierParent(programme));
    SHELLEXECUTEINFOW info{};
    static_assert(sizeof info == 112);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    info.hwnd = static_cast<HWND>(fenetre);
    info.lpVerb = verbe.get();
    info.lpFile = fichier.get();
    info.lpParameters = ligne.get();
    info.lpDirectory = dossier.get();
    info.nShow = SW_SHOWNORMAL;
    BOOL lance = FALSE;
    DWORD erreur = 0;
    {
        // Only for the call itself: SEE_MASK_NOASYNC makes it finish its work
        // before it returns, and the long wait below needs no COM.
        const plateforme::ApartementCom com;
        lance = lancer(&info);
        if (!lance) erreur = GetLastError();
    }
    if (!lance) {
        if (erreur == ERROR_CANCELLED) return echec(ErrInstallationRefusee());
        return echec(plateforme::erreurCodeWindows(erreur));
    }
    const plateforme::PoigneeNoyau processus(info.hProcess);
    if (!processus) return 0u;
    WaitForSingleObject(processus.get(), INFINITE);
    DWORD code = 0;
    (void)GetExitCodeProcess(processus.get(), &code);
    return static_cast<std::uint32_t>(code);
}

Resultat<std::uint32_t> executerEleve(plateforme::PoigneeFenetre fenetre, const std::string& programme,
                                      const std::vector<std::string>& arguments) {
    return executerEleve(fenetre, programme, arguments,
                         [](SHELLEXECUTEINFOW* info) { return proc::ShellExecuteExW(info); });
}

}  // namespace kavri::app
