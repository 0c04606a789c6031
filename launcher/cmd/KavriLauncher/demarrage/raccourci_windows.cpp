#include "KavriLauncher/demarrage/raccourci_windows.hpp"

#include "commun/encodage.hpp"
#include "plateforme/chemins.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kavri::app {

namespace {

bool guillemetSimple(char32_t c) { return c == U'\'' || (c >= U'\u2018' && c <= U'\u201B'); }

bool separateur(char c) { return c == '\\' || c == '/'; }

// A full path: "C:\..." or a UNC "\\serveur\partage\...".
bool absolu(std::string_view chemin) {
    // The separator matters: "C:outils" is relative to the current folder of drive C, so it is
    // refused.
    if (chemin.size() >= 3 && chemin[1] == ':' && separateur(chemin[2])) return true;
    return chemin.size() >= 2 && separateur(chemin[0]) && separateur(chemin[1]);
}

}  // namespace

std::string citerPowerShell(std::string_view texte) {
    std::string r = "'";
    for (std::size_t i = 0; i < texte.size();) {
        const std::size_t debut = i;
        // `lireUtf8` must move `i` past the character, as the loop has no other increment. A
        // negative result is copied once, as it stands: "l'ami" becomes 'l''ami'.
        const int32_t c = lireUtf8(texte, i);
        const std::string_view caractere = texte.substr(debut, i - debut);
        r.append(caractere);
        if (c >= 0 && guillemetSimple(static_cast<char32_t>(c))) r.append(caractere);
    }
    r += '\'';
    return r;
}

std::string scriptRaccourci(std::string_view cible) {
    const std::string cite = citerPowerShell(cible);
    std::string s = "$b=[Environment]::GetFolderPath('Desktop');$l=Join-Path $b ";
    s += citerPowerShell("Kavri Morvane.lnk");
    s += ";";
    s += "$s=(New-Object -ComObject WScript.Shell).CreateShortcut($l);";
    // CreateShortcut loads an existing file, so TargetPath is the stored target here. PowerShell's
    // -ne ignores case: a target differing only in case is still refreshed.
    s += "if((Test-Path -LiteralPath $l) -and $s.TargetPath -and ($s.TargetPath -ne ";
    s += cite;
    s += ")){exit};";
    s += "$s.TargetPath=";
    s += cite;
    s += ";$s.WorkingDirectory=";
    s += citerPowerShell(plateforme::dossierParent(cible));
    s += ";$s.Save()";
    return s;
}

std::string commandeEncodee(std::string_view script) {
    const std::u16string unites = utf8VersUtf16(script);
    std::string octets;
    octets.reserve(unites.size() * 2);
    for (char16_t u : unites) {
        // Low byte first: U+2019 gives 19 then 20 in hexadecimal.
        octets += static_cast<char>(u & 0xFF);
        octets += static_cast<char>(u >> 8);
    }
    return encoderBase64(octets);
}

std::optional<std::string> powershellDansPath() {
    for (const std::string& dossier : plateforme::entreesPath(plateforme::variableEnvironnement("PATH").value_or(""))) {
        if (!absolu(dossier)) continue;
        std::string candidat = dossier;
        // `absolu` has ruled out an empty entry, so `back()` is valid.
        if (!separateur(candidat.back())) candidat += '\\';
        candidat += "powershell.exe";
        if (auto info = plateforme::infoFichier(candidat); info && !info->dossier) return candidat;
    }
    return std::nullopt;
}

void raccourci(const std::string& cible) {
    const auto powershell = powershellDansPath();
    if (!powershell) return;
    // -NonInteractive keeps a prompt from holding up the wait below; -NoProfile skips the user's
    // profile scripts.
    auto p = plateforme::Processus::lancer({.executable = *powershell,
                                            .arguments = {"-NoProfile", "-NonInteractive", "-EncodedCommand",
                                                          commandeEncodee(scriptRaccourci(cible))},
                                            .dossier = {},
                                            .flux = plateforme::FluxStandard::nul,
                                            .cache = true});
    // Its exit status and any failure are of no consequence.
    if (p) (void)p->attendre();
}

}  // namespace kavri::app
