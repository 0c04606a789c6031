#pragma once
// A window class of the launcher's window procedure, registered under a
// name of the test's for the life of the object.
#include <windows.h>

#include "KavriLauncher/fenetre/fenetre_windows.hpp"

namespace kavri::test {

class ClasseFenetre {
public:
    explicit ClasseFenetre(const wchar_t* nom) : nom_(nom) {
        WNDCLASSEXW classe{};
        classe.cbSize = sizeof classe;
        classe.lpfnWndProc = app::wndProc;
        classe.hInstance = GetModuleHandleW(nullptr);
        classe.lpszClassName = nom;
        enregistree_ = RegisterClassExW(&classe) != 0;
    }
    ClasseFenetre(const ClasseFenetre&) = delete;
    ClasseFenetre& operator=(const ClasseFenetre&) = delete;
    ~ClasseFenetre() {
        if (enregistree_) UnregisterClassW(nom_, GetModuleHandleW(nullptr));
    }
    bool enregistree() const { return enregistree_; }

private:
    const wchar_t* nom_;
    bool enregistree_ = false;
};

}  // namespace kavri::test
