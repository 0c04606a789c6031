#pragma once
// The user's language: the nine supported languages, the process-wide
// current language, the file "Langue.txt" that keeps the user's choice, and
// `T`, the one lookup every text shown to the player goes through.
//
// Texts are written in French in the code; French is the source language and
// the catalogue's key. `T` returns a text in the current language, in English
// where the catalogue entry lacks that language, and unchanged when the
// current language is French or the text has no entry.
#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "commun/erreur.hpp"

namespace kavri::app {

struct Langue {
    std::string_view code;  // two lower-case ASCII letters
    std::string_view nom;   // the language's own name, as the language box shows it
};

// The supported languages, in the language box's order: the row number the
// box reports is an index into this table.
inline constexpr std::array<Langue, 9> langues{{
    {"en", "English"},
    {"fr", "Français"},
    {"de", "Deutsch"},
    {"es", "Español"},
    {"it", "Italiano"},
    {"pt", "Português (Brasil)"},
    {"pl", "Polski"},
    {"ru", "Русский"},
    {"tr", "Türkçe"},
}};

// The current language, "en" at start. Every read and write of `langueActive`
// holds `langueMu`, only for the copy of the value; nothing else is guarded
// by it. Prefer the functions below, which take the lock themselves. Both
// live until the process ends, never destroyed.
extern std::mutex& langueMu;
extern std::string& langueActive;

// The code matching the system's user-interface language (Windows: the
// primary language of GetUserDefaultUILanguage; posix: the locale
// environment), "en" for every language outside the table. Does not change
// the current language.
std::string langueSysteme();
// The current language becomes the system's, the query running with the
// language lock held (the window-mode start-up, when "Langue.txt" cannot be
// examined).
void adopterLangueSysteme();

// Code of a Windows LANGID: by its primary language (LANGID & 0x3FF),
// sub-languages ignored; "en" for any language outside the table.
std::string_view codeLangid(std::uint16_t langid);
// Code of a posix locale: the first non-empty of LC_ALL, LC_MESSAGES and
// LANG, when its two-letter language prefix is a code of the table
// ("de_DE.UTF-8" -> "de"); otherwise "en" (also for "C" and "POSIX").
std::string_view codeLocale(std::string_view lcAll, std::string_view lcMessages, std::string_view lang);

// The code a content of "Langue.txt" names: an optional UTF-8 byte-order
// mark, surrounding white space and letter case are allowed; anything that
// is not then exactly a code of the table gives "en".
std::string_view codeFichierLangue(std::string_view contenu);

// "Langue.txt" in `dossier`.
std::string cheminFichierLangue(const std::string& dossier);
// Reads "Langue.txt" in `dossier` and makes its code the current language;
// "en" when the file cannot be read or names no code of the table. Returns
// the new current language. Never fails.
std::string chargerLangue(const std::string& dossier);
// Makes `code` the current language, then writes it, followed by CR LF, to
// "Langue.txt" in `dossier`. The language is in force even when the write
// fails; the write's error is returned unchanged. `code` is not validated.
Statut choisirLangue(const std::string& dossier, const std::string& code);
// The current language.
std::string langueCourante();

// One text of a catalogue entry.
struct Traduction {
    std::string_view code;
    std::string_view texte;
};
// A catalogue entry: a French source text and its texts by language code.
struct Entree {
    std::string_view cle;
    std::span<const Traduction> textes;

    // The text for `code`, or null when the entry has none.
    const std::string_view* texte(std::string_view code) const;
};
// A catalogue: entries sorted by key (byte order), keys unique.
using Catalogue = std::span<const Entree>;

// The launcher's catalogue: every translated message, with all eight
// languages but French. Constant data, usable from the first line of main,
// read without a lock.
extern const Catalogue traductions;

// The entry whose key is exactly `cle` (bytes, case, accents, line breaks and
// trailing spaces all count), or null.
const Entree* chercherEntree(Catalogue catalogue, std::string_view cle);
// `source` in `langue` from `catalogue`: unchanged for "fr" and for a text
// without an entry; else the entry's text for `langue`, else its English
// text, else `source`.
std::string_view traduire(Catalogue catalogue, std::string_view langue, std::string_view source);

// `source` in the current language. Takes the language lock for the copy of
// the code only, looks the text up by exact bytes, allocates nothing.
//
// The result is either constant catalogue data or a view of `source` itself,
// so it stays valid as long as `source` does: keep the argument alive while
// the result is used. A temporary std::string is refused at compile time,
// since the view would outlive it; name the string first.
std::string_view T(std::string_view source);
inline std::string_view T(const char* source) { return T(std::string_view(source)); }
std::string_view T(std::string&& source) = delete;

}  // namespace kavri::app
