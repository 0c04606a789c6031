/*
 * Loads a system DLL once and finds its procedures by name. Both lookups go through `module()`,
 * which loads at the first call and afterwards gives the same handle, or the same error again.
 */
#include "plateforme/windows/procedure.hpp"

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/windows/erreur_windows.hpp"

namespace kavri::plateforme {

HMODULE BibliothequeSysteme::module() noexcept {
    std::call_once(charge_, [this] {
        // The system folder only: a DLL of the same name beside the
        // executable or in the current folder is never taken.
        module_ = LoadLibraryExW(nom_, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module_ == nullptr) erreurChargement_ = GetLastError();
    });
    // The load runs only once, so a later call must put its saved code back: the last error may by
    // then belong to an unrelated call.
    if (module_ == nullptr) SetLastError(erreurChargement_ != 0 ? erreurChargement_ : ERROR_MOD_NOT_FOUND);
    return module_;
}

void* adresseProcedure(BibliothequeSysteme& dll, const char* nom) noexcept {
    HMODULE module = dll.module();
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(module, nom));
}

Statut verifierProcedure(BibliothequeSysteme& dll, const char* nom) {
    const std::u16string_view nomLarge(reinterpret_cast<const char16_t*>(dll.nom()));
    const std::string nomDll = utf16VersUtf8(nomLarge);
    // A failing `module()` sets the last error afresh, so the conversion above cannot have spoilt
    // it.
    if (dll.module() == nullptr) return echec(erreurf("%s : %w", nomDll, erreurCodeWindows(GetLastError())));
    if (GetProcAddress(dll.module(), nom) == nullptr)
        return echec(fmt("%s : procédure %s introuvable", nomDll, nom));
    return {};
}

}  // namespace kavri::plateforme
