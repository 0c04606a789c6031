#pragma once
// COM on the calling thread, apartment-threaded, while the guard lives. The
// shell's verbs (ShellExecuteW, ShellExecuteExW) may hand their work to shell
// extensions that COM activates, and Windows asks the calling thread to
// have initialised COM first. A thread already in another apartment keeps
// it; only an initialisation that succeeded is undone.
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

class ApartementCom {
public:
    ApartementCom() noexcept
        : initialise_(SUCCEEDED(proc::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ApartementCom() {
        if (initialise_) proc::CoUninitialize();
    }
    ApartementCom(const ApartementCom&) = delete;
    ApartementCom& operator=(const ApartementCom&) = delete;

private:
    bool initialise_;
};

}  // namespace kavri::plateforme
