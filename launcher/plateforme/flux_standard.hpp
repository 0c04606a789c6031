#pragma once
// The process's standard output and error as the launcher writes to them.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavri::plateforme {

// Gives the process a console (its parent's, else a new one unless
// `creerSiAucune` is false) and sends the standard output and error there; a
// stream that the parent redirected into a file or a pipe is kept. Windows
// only; elsewhere the process already writes to its terminal.
void attacherConsole(bool creerSiAucune = true);

// A standard stream as the text mode writes to it: a real console takes the
// text as UTF-16, so that no console code page garbles it; anything else (a
// file, a pipe, a posix terminal) takes the UTF-8 bytes unchanged, with LF
// line ends.
struct FluxTexte {
    bool console = false;
    std::function<void(std::u16string_view)> ecrireUtf16;
    std::function<void(std::string_view)> ecrireOctets;
};
// Writes `texte` (UTF-8) to `flux`; a console gets it in pieces of at most
// `pieceConsole` UTF-16 units that never split a character.
inline constexpr std::size_t pieceConsole = 8192;
void ecrire(const FluxTexte& flux, std::string_view texte);

// The process's standard output and error, as they are at the time of the call.
FluxTexte fluxSortie();
FluxTexte fluxErreur();
void ecrireSortie(std::string_view texte);
void ecrireErreur(std::string_view texte);

}  // namespace kavri::plateforme
