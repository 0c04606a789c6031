/*
 * Starts a child process on Windows, waits for its exit code and finds the path of the running
 * executable. A launch first chooses the child's three standard handles, then limits inheritance
 * to them through an attribute list when Windows can build one, and gives CreateProcessW the
 * program and its command line. The process handle goes into the returned object, which the wait
 * later uses and which keeps the exit code once read. Failures come back as error values, and a
 * Windows code behind one goes through a shared translation.
 */
#include "plateforme/processus.hpp"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus_commun.hpp"
#include "plateforme/windows/erreur_windows.hpp"
#include "plateforme/windows/poignee.hpp"

namespace kavri::plateforme {

namespace {

Erreur erreurSysteme(DWORD code) {
    const CodeSysteme systeme{code};
    switch (code) {
        case ERROR_FILE_NOT_FOUND: return Erreur("fichier introuvable", systeme);
        case ERROR_PATH_NOT_FOUND: return Erreur("chemin introuvable", systeme);
        case ERROR_ACCESS_DENIED: return Erreur("accès refusé", systeme);
        case ERROR_SHARING_VIOLATION: return Erreur("fichier utilisé par un autre programme", systeme);
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH: return Erreur("format d'exécutable invalide", systeme);
        case 740: return Erreur("élévation requise", systeme);  // ERROR_ELEVATION_REQUIRED
        case ERROR_DIRECTORY: return Erreur("nom de dossier incorrect", systeme);
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return Erreur("ressources insuffisantes", systeme);
        default: return erreurCodeWindows(code);
    }
}

// The attribute list that restricts inheritance to the child's three
// standard handles; empty when the system cannot make one.
class ListeAttributs {
public:
    // Windows keeps a pointer to the handle array rather than a copy, so the caller's vector must
    // stay alive and unresized until CreateProcessW has run.
    explicit ListeAttributs(std::vector<HANDLE>& poignees) {
        SIZE_T taille = 0;
        // This first call is expected to fail: with no buffer it only reports the size needed.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &taille);
        if (taille == 0) return;
        memoire_.resize(taille);
        auto* liste = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoire_.data());
        if (!InitializeProcThreadAttributeList(liste, 1, 0, &taille)) return;
        // Set only after initialisation succeeded, since the destructor deletes whatever list is
        // held here.
        liste_ = liste;
        if (!UpdateProcThreadAttribute(liste_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, poignees.data(),
                                       poignees.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(liste_);
            liste_ = nullptr;
        }
    }
    ListeAttributs(const ListeAttributs&) = delete;
    ListeAttributs& operator=(const ListeAttributs&) = delete;
    ~ListeAttributs() {
        if (liste_ != nullptr) DeleteProcThreadAttributeList(liste_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST liste() const { return liste_; }

private:
    std::vector<unsigned char> memoire_;
    LPPROC_THREAD_ATTRIBUTE_LIST liste_ = nullptr;
};

}  // namespace

Resultat<Processus> Processus::lancer(const OptionsProcessus& o) {
    if (auto e = erreurCaractereNul(o)) return echec(*e);

    // The child's standard handles: inheritable copies, closed here once the
    // child has its own.
    SECURITY_ATTRIBUTES heritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    PoigneeNoyau nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heritable,
                                 OPEN_EXISTING, 0, nullptr));
    PoigneeNoyau copies[3];
    HANDLE nulOuRien = nul ? nul.get() : nullptr;
    // NUL is the default for all three: reads end at once and writes vanish. File mode replaces
    // output and error only, so input stays on NUL.
    HANDLE flux[3] = {nulOuRien, nulOuRien, nulOuRien};
    PoigneeNoyau sortie;
    if (o.flux == FluxStandard::fichier) {
        sortie.reinitialiser(CreateFileW(large(o.fichierSortie).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &heritable,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!sortie) return echec(erreurf("%s : %w", o.fichierSortie, erreurSysteme(GetLastError())));
        flux[1] = flux[2] = sortie.get();
    }
    if (o.flux == FluxStandard::herites) {
        const DWORD noms[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            // A process without a console may have no standard handles; a missing one, or one that
            // cannot be duplicated, leaves that stream on NUL.
            HANDLE h = GetStdHandle(noms[i]);
            HANDLE copie = nullptr;
            if (h != nullptr && h != INVALID_HANDLE_VALUE &&
                DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copie, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
                copies[i].reinitialiser(copie);
                flux[i] = copie;
            }
        }
    }
    // File mode gives output and error the same handle, so {NUL, file, file} becomes a list of
    // two: each handle is listed once.
    std::vector<HANDLE> heritees;
    for (HANDLE h : flux)
        if (h != nullptr && std::find(heritees.begin(), heritees.end(), h) == heritees.end()) heritees.push_back(h);

    STARTUPINFOEXW si{};
    // The plain size holds unless the attribute list exists; cb and EXTENDED_STARTUPINFO_PRESENT
    // must change together, since they tell Windows which structure it is reading.
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = flux[0];
    si.StartupInfo.hStdOutput = flux[1];
    si.StartupInfo.hStdError = flux[2];
    DWORD options = 0;
    if (o.cache) {
        // SW_HIDE acts on a windowed program's first window, CREATE_NO_WINDOW on a console
        // program's console.
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
        options |= CREATE_NO_WINDOW;
    }
    std::optional<ListeAttributs> attributs;
    if (!heritees.empty()) {
        attributs.emplace(heritees);
        if (attributs->liste() != nullptr) {
            si.StartupInfo.cb = sizeof(STARTUPINFOEXW);
            si.lpAttributeList = attributs->liste();
            options |= EXTENDED_STARTUPINFO_PRESENT;
        }
    }

    // The application name is given apart, so a path with spaces is never
    // read as a shorter program followed by arguments.
    std::wstring application = large(o.executable);
    // CreateProcessW may write into the command line, hence a mutable buffer instead of c_str().
    std::wstring ligne = large(ligneCommandeWindows(o.executable, o.arguments));
    std::wstring dossier = large(o.dossier);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(application.c_str(), ligne.data(), nullptr, nullptr, heritees.empty() ? FALSE : TRUE, options,
                        nullptr, o.dossier.empty() ? nullptr : dossier.c_str(), &si.StartupInfo, &pi)) {
        DWORD code = GetLastError();
        bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return echec(erreurLancement(o, absent, erreurSysteme(code)));
    }
    PoigneeNoyau filPrincipal(pi.hThread);  // not needed: closed at once
    return Processus(Descripteur(reinterpret_cast<std::intptr_t>(pi.hProcess)),
                     static_cast<std::uint32_t>(pi.dwProcessId));
}

// An empty optional means that the delay ran out or the context was cancelled before the process
// was seen to end; the caller tells the two apart from its context. No delay means no time limit.
Resultat<std::optional<std::uint32_t>> Processus::attendreJusque(std::optional<std::chrono::milliseconds> delai,
                                                                 const Contexte* ctx) {
    if (code_) return code_;
    if (!poignee_) return echec(Erreur("processus invalide"));
    DWORD limite = INFINITE;
    // INFINITE is the largest DWORD, so a long finite delay stops one short of it, at 4294967294
    // ms; a negative one becomes 0, which just polls.
    if (delai) limite = static_cast<DWORD>(std::clamp<std::int64_t>(delai->count(), 0, INFINITE - 1));

    // Set by the context's cancellation while the wait sleeps.
    PoigneeNoyau reveil;
    std::optional<Contexte::Rappel> rappel;
    HANDLE objets[2] = {reinterpret_cast<HANDLE>(poignee_.get()), nullptr};
    DWORD nombre = 1;
    if (ctx != nullptr) {
        // Manual reset: a cancellation that sets the event before the wait begins leaves it set,
        // so the wait still sees it.
        reveil.reinitialiser(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!reveil) return echec(erreurf("attente du processus %d : %w", pid_, erreurSysteme(GetLastError())));
        HANDLE evenement = reveil.get();
        rappel.emplace(*ctx, [evenement] { SetEvent(evenement); });
        objets[1] = evenement;
        nombre = 2;
    }
    // When both objects are signalled the lowest index is reported, so an exit wins over a
    // simultaneous cancellation.
    DWORD r = WaitForMultipleObjects(nombre, objets, FALSE, limite);
    rappel.reset();  // before the event it sets is closed
    if (r == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (!GetExitCodeProcess(objets[0], &code))
            return echec(erreurf("code de sortie du processus %d : %w", pid_, erreurSysteme(GetLastError())));
        code_ = code;
        return code_;
    }
    if (r == WAIT_TIMEOUT || r == WAIT_OBJECT_0 + 1) return std::optional<std::uint32_t>();
    return echec(erreurf("attente du processus %d : %w", pid_, erreurSysteme(GetLastError())));
}

Resultat<std::string> cheminExecutable() {
    std::wstring chemin(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
        if (n == 0) return echec(erreurf("chemin de l'exécutable : %w", erreurSysteme(GetLastError())));
        // A truncated path returns the full buffer size, so only a smaller n proves that the path
        // fitted. The buffer doubles from 260 up to 33280; a path that fills even that is refused.
        if (n < chemin.size()) {
            chemin.resize(n);
            return utf16VersUtf8(std::u16string(chemin.begin(), chemin.end()));
        }
        if (chemin.size() >= 32768) return echec(Erreur("chemin de l'exécutable trop long"));
        chemin.resize(chemin.size() * 2);
    }
}

}  // namespace kavri::plateforme
