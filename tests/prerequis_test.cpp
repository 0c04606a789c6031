// The PE import reader, the missing-DLL detection and the component table.
// Images made in memory cover the rules and hostile files; images made by
// real linkers (our own executables, Wine's DLLs, a 32-bit program and a
// folder of small DLLs, cross-built by scripts/tests/prerequis.sh into the
// folder named by KAVRI_PREREQUIS_TEST) are checked against
// `x86_64-w64-mingw32-objdump -p`. Without that folder those are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "KavriLauncher/prerequis/prerequis.hpp"
#include "maj/pe.hpp"
#include "plateforme/fichiers.hpp"
#include "support/dossier_jeu.hpp"
#include "support/fixtures_prerequis.hpp"
#include "support/image_pe.hpp"

using namespace kavri;
using namespace kavri::app;
using kavri::test::ImportTest;
using kavri::test::imagePE;
using kavri::test::PlanPE;

namespace {

// Writes valeur in little-endian order over four bytes already in the string: 0x900000 becomes 00
// 00 90 00. It does not grow the string, so position + 4 must not pass its end. The two-argument
// poser used with Detection is another function, which puts content in a file.
void poser(std::string& s, std::size_t position, std::uint32_t valeur) {
    for (int i = 0; i < 4; ++i) s[position + static_cast<std::size_t>(i)] = static_cast<char>(valeur >> (8 * i));
}

// --- The PE reader ---------------------------------------------------------

TEST(PE, LitLaMachineEtLesDllImportees) {
    // One DLL for each shape of import: by name, by ordinal (the second inner list), both, and
    // neither.
    const std::vector<ImportTest> imports{
        {"KERNEL32.dll", {"GetLastError", "CreateFileW"}},
        {"seulement-ordinaux.dll", {}, {1, 7}},
        {"mixte.dll", {"Nommee"}, {3}},
        {"vide.dll", {}},
    };
    // The two formats differ in the size of a lookup entry, 8 bytes in PE32+ and 4 in PE32, so the
    // same imports must come out of both.
    for (bool pe32Plus : {true, false}) {
        const std::uint16_t machine = pe32Plus ? 0x8664 : 0x014C;
        auto r = maj::LireImportsPE(imagePE(machine, imports, nullptr, pe32Plus));
        ASSERT_TRUE(r) << r.error().texte();
        EXPECT_EQ(r->Machine, machine);
        // The order and the letter case of the descriptors are kept. vide.dll is left out because
        // nothing is imported from it.
        EXPECT_EQ(r->Dll, (std::vector<std::string>{"KERNEL32.dll", "seulement-ordinaux.dll", "mixte.dll"}))
            << pe32Plus;
        // Leaving out a DLL without functions is normal reading, not a skipped descriptor, so it
        // must not show up in Ignores.
        EXPECT_TRUE(r->Ignores.empty());
    }
}

// With the first field at zero, the functions can only be found through FirstThunk. A reader that
// stopped at the zero would take a.dll for a DLL without functions and drop it from the list, as
// it does vide.dll above.
TEST(PE, SansOriginalFirstThunkLitFirstThunk) {
    std::string image = imagePE(0x8664, {{"a.dll", {"f"}}});
    poser(image, PlanPE::section, 0);  // OriginalFirstThunk of the first descriptor
    auto r = maj::LireImportsPE(image);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(r->Dll, std::vector<std::string>{"a.dll"});
}

TEST(PE, SansRepertoireDImportationNeDonneAucuneDll) {
    PlanPE plan;
    std::string image = imagePE(0x8664, {{"a.dll", {"f"}}}, &plan);
    // Only the address of the directory is cleared. Zero means that the image imports nothing,
    // which is a success with an empty list, whereas an address that is set but lies outside the
    // sections is an error.
    poser(image, plan.champRepertoireImports, 0);
    auto r = maj::LireImportsPE(image);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_TRUE(r->Dll.empty());
}

// Hostile images give an error with a French text, never a crash or a hang.
TEST(PE, ImagesHostilesDonnentUneErreur) {
    // imagePE fills plan with the file offsets of the fields it wrote. The lambdas below hold it
    // by reference and use those offsets on copies of bonne, which have the same layout.
    PlanPE plan;
    const std::string bonne = imagePE(0x8664, {{"a.dll", {"f"}}, {"b.dll", {"g"}}}, &plan);
    // abimer damages a copy of the good image, and texte is a fragment that the error must
    // contain. Checking the fragment shows that the image failed on the intended rule and not on
    // an earlier one.
    struct Cas {
        const char* nom;
        std::function<void(std::string&)> abimer;
        const char* texte;
    };
    // Some values are picked with care. 0xFFFFFFF0 as e_lfanew would wrap in 32-bit arithmetic:
    // adding the 24 bytes of signature and file header gives 8, which looks like a valid offset.
    // For the optional header only the low byte changes, so 0x20B becomes 0x207, which is neither
    // PE32 nor PE32+.
    const std::vector<Cas> cas{
        {"vide", [](std::string& s) { s.clear(); }, "tronquée"},
        {"sans MZ", [](std::string& s) { s[0] = 'X'; }, "MZ"},
        {"e_lfanew hors du fichier", [](std::string& s) { poser(s, 0x3C, 0xFFFFFFF0); }, "tronquée"},
        {"sans signature PE", [](std::string& s) { s[PlanPE::lfanew + 2] = 'X'; }, "signature PE"},
        {"en-tête optionnel inconnu", [&](std::string& s) { s[plan.champMagic] = 0x07; }, "0x207"},
        {"65535 sections",
         [&](std::string& s) {
             // Both bytes of the 16-bit count are set. At 40 bytes a header, 65535 sections need
             // 2,621,400 bytes, far more than this small image holds.
             s[plan.champNombreSections] = static_cast<char>(0xFF);
             s[plan.champNombreSections + 1] = static_cast<char>(0xFF);
         },
         "tronquée"},
        {"répertoire hors des sections", [&](std::string& s) { poser(s, plan.champRepertoireImports, 0x900000); },
         "hors des sections"},
        {"nom de fonction hors du fichier",
         [&](std::string& s) {
             // The three descriptors are a.dll, b.dll and the zero one that ends the list, 20
             // bytes each. Changing the low half of the lookup entry leaves its ordinal flag
             // clear, so it is still taken as the address of a function name. Here the whole image
             // is refused, while a bad address for a DLL name only skips that descriptor.
             const std::size_t table = PlanPE::section + 3 * 20;  // first lookup table, after the descriptors
             poser(s, table, 0x7FFFFF00);
         },
         "hors des sections"},
        {"table de recherche sans fin",
         [&](std::string& s) {
             // A section of 1.5 million ordinal-only entries, and no end.
             std::string entrees;
             // Each entry is eight bytes, ordinal 1 with the top bit set as the ordinal flag. The
             // explicit length is needed because the literal contains NULs. Another test requires
             // a table of one million ordinals to be read, so the limit has to lie between that
             // and this 1.5 million.
             for (int i = 0; i < 1500000; ++i) entrees.append("\x01\x00\x00\x00\x00\x00\x00\x80", 8);
             const std::uint32_t debut = static_cast<std::uint32_t>(s.size());
             s += entrees;
             // The section must be declared large enough to cover the appended table, or the image
             // would be refused for an address outside the sections before the length limit is
             // reached.
             poser(s, plan.champTailleSection, static_cast<std::uint32_t>(s.size() - PlanPE::section));
             // Turns the file offset debut into an image address, by way of its distance from the
             // start of the section, and stores it in the first field of the first descriptor.
             poser(s, PlanPE::section, PlanPE::adresseSection + debut - PlanPE::section);
         },
         "trop longue"},
        {"noms de DLL épars sur 75 Mo",
         [](std::string& s) {
             // 1,200 descriptors, each DLL name 64 KiB after the one before.
             PlanPE p;
             // The image is replaced by a new one with 1,200 descriptors, so its offsets come from
             // a plan of its own and not from the one made for bonne.
             s = imagePE(0x8664, std::vector<ImportTest>(1200, {"a.dll", {}, {1}}), &p);
             for (std::size_t i = 0; i < 1200; ++i) {
                 s.resize(s.size() + 64 * 1024);
                 // Offset 12 in a 20-byte descriptor is the address of the DLL name. It is
                 // computed after the padding is added and before the name is, so it points at the
                 // first letter. 1,200 steps of 64 KiB make 75 MiB, and each name is readable by
                 // itself: only their spread is refused.
                 poser(s, PlanPE::section + i * 20 + 12,
                       static_cast<std::uint32_t>(PlanPE::adresseSection + s.size() - PlanPE::section));
                 s += "a.dll";
                 s += '\0';
             }
             poser(s, p.champTailleSection, static_cast<std::uint32_t>(s.size() - PlanPE::section));
         },
         "trop dispersées"},
    };
    for (const Cas& c : cas) {
        // A fresh copy for each case, so that damage does not add up from one to the next.
        std::string image = bonne;
        c.abimer(image);
        auto r = maj::LireImportsPE(image);
        ASSERT_FALSE(r) << c.nom;
        EXPECT_NE(r.error().texte().find(c.texte), std::string::npos) << c.nom << " : " << r.error().texte();
    }
}

// A descriptor whose DLL name cannot be read is skipped, with its reason,
// and the other descriptors are still read.
TEST(PE, DescripteurAuNomIllisibleIgnore) {
    // The two sides of the limit: a name may have 512 bytes, not counting its NUL, and 513 is too
    // long.
    const std::string long512(512, 'n'), long513(513, 'n');
    struct Cas {
        const char* nom;
        std::vector<ImportTest> imports;
        // May be left empty when the imports alone make the case, hence the test before the call:
        // calling an empty std::function throws.
        std::function<void(std::string&, const PlanPE&)> abimer;
        std::vector<std::string> dll;
        const char* raison;  // null: nothing skipped
    };
    // In the case with address 0x10, offset 12 of the first descriptor is overwritten. That
    // address falls in the headers, before the section, so a.dll is skipped and b.dll must still
    // be found after it.
    const std::vector<Cas> cas{
        {"nom de 512 octets", {{"a.dll", {"f"}}, {long512, {"g"}}}, {}, {"a.dll", long512}, nullptr},
        {"nom de 513 octets", {{"a.dll", {"f"}}, {long513, {"g"}}, {"c.dll", {}, {4}}}, {}, {"a.dll", "c.dll"},
         "trop long"},
        {"nom de DLL hors des sections",
         {{"a.dll", {"f"}}, {"b.dll", {"g"}}},
         [](std::string& s, const PlanPE&) { poser(s, PlanPE::section + 12, 0x10); },
         {"b.dll"},
         "0x10 hors des sections"},
        {"nom de DLL sans fin",
         {{"a.dll", {"f"}}, {"b.dll", {"g"}}},
         [](std::string& s, const PlanPE& plan) {
             // nomsDll holds the file offset of each DLL name. The cut keeps the five letters and
             // drops the NUL, so the search for the end of the name runs into the end of the file.
             s.resize(plan.nomsDll[1] + 5);  // "b.dll" without its NUL, at the end of the file
         },
         {"a.dll"},
         "sans fin"},
    };
    for (const Cas& c : cas) {
        PlanPE plan;
        std::string image = imagePE(0x8664, c.imports, &plan);
        if (c.abimer) c.abimer(image, plan);
        auto r = maj::LireImportsPE(image);
        ASSERT_TRUE(r) << c.nom << " : " << r.error().texte();
        EXPECT_EQ(r->Dll, c.dll) << c.nom;
        // A skipped descriptor leaves exactly one reason, and the call as a whole still succeeds.
        ASSERT_EQ(r->Ignores.size(), c.raison ? 1u : 0u) << c.nom;
        if (c.raison) {
            EXPECT_NE(r->Ignores[0].texte().find(c.raison), std::string::npos) << r->Ignores[0].texte();
        }
    }
}

// Every prefix of a good image is read without a crash: an error as long as
// it cuts the headers or the import directory; after that, each descriptor
// whose name the prefix cuts is skipped.
TEST(PE, ChaquePointDeTroncature) {
    PlanPE plan;
    const std::vector<std::string> noms{"a.dll", "b.dll"};
    const std::string image = imagePE(0x8664, {{noms[0], {"f"}}, {noms[1], {"g"}}}, &plan);
    for (std::size_t n = 0; n < image.size(); ++n) {
        auto r = maj::LireImportsPE(std::string_view(image).substr(0, n));
        // Two descriptors and the zero one take 60 bytes. A prefix that stops before their end has
        // no complete directory, and there is no result to look at. At exactly 60 bytes the lookup
        // tables are still missing, yet a skip is expected and not an error, so an unreadable name
        // has to be noticed before the table is read.
        if (n < PlanPE::section + 3 * 20) {
            EXPECT_FALSE(r) << n;
            continue;
        }
        ASSERT_TRUE(r) << n << " : " << r.error().texte();
        std::vector<std::string> entiers;
        // A name counts as whole only with its NUL. For a five-letter name at offset p, a prefix
        // of p + 5 bytes has the letters alone and the descriptor is skipped; p + 6 is the first
        // length that gives the name.
        for (std::size_t i = 0; i < noms.size(); ++i)
            if (plan.nomsDll[i] + noms[i].size() < n) entiers.push_back(noms[i]);
        EXPECT_EQ(r->Dll, entiers) << n;
        // Each descriptor ends up either in Dll or in Ignores, so none disappears silently.
        EXPECT_EQ(r->Ignores.size(), noms.size() - entiers.size()) << n;
    }
}

// Images of large counts are read in a few reads, each byte at most once.
TEST(PE, LecturesEnNombreBorneQuelsQueSoientLesNombres) {
    auto nombreDe = [](std::size_t n, const std::function<ImportTest(std::size_t)>& fabriquer) {
        std::vector<ImportTest> imports;
        for (std::size_t i = 0; i < n; ++i) imports.push_back(fabriquer(i));
        return imports;
    };
    std::vector<std::uint16_t> millionOrdinaux(1000000);
    // The 16-bit cast wraps: i = 65535 gives 0, then the numbers start again at 1. Repeated
    // ordinals do no harm here, since only the length of the table matters.
    for (std::size_t i = 0; i < millionOrdinaux.size(); ++i) millionOrdinaux[i] = static_cast<std::uint16_t>(i + 1);
    struct Cas {
        const char* nom;
        std::vector<ImportTest> imports;
        std::size_t dll;
    };
    // The 30,000 descriptors share one name and all 30,000 are expected back: this reader keeps
    // duplicates, and it is importsPE that merges them.
    const std::vector<Cas> cas{
        {"un million d'ordinaux", {{"ordinaux.dll", {}, millionOrdinaux}}, 1},
        {"30 000 descripteurs", nombreDe(30000, [](std::size_t) { return ImportTest{"meme.dll", {}, {1}}; }), 30000},
        {"5 000 DLL",
         nombreDe(5000, [](std::size_t i) { return ImportTest{"dll" + std::to_string(i) + ".dll", {"f", "g"}}; }),
         5000},
    };
    for (const Cas& c : cas) {
        const std::string image = imagePE(0x8664, c.imports);
        std::size_t lectures = 0, octets = 0;
        // Serves the image from memory and counts calls and bytes. A request that runs past the
        // end is shortened and the real count returned. position must not exceed the image size,
        // or the unsigned subtraction would wrap and the copy would leave the buffer.
        const maj::LecturePE lire = [&](std::int64_t position, char* tampon, std::size_t n) -> Resultat<std::size_t> {
            ++lectures;
            n = std::min(n, image.size() - static_cast<std::size_t>(position));
            std::memcpy(tampon, image.data() + position, n);
            octets += n;
            return n;
        };
        auto r = maj::LireImportsPE(static_cast<std::int64_t>(image.size()), lire);
        ASSERT_TRUE(r) << c.nom << " : " << r.error().texte();
        EXPECT_EQ(r->Dll.size(), c.dll) << c.nom;
        EXPECT_LE(octets, image.size()) << c.nom;
        // One read for each descriptor, name or table would go far past this bound: the second
        // case alone has 30,000 descriptors.
        EXPECT_LT(lectures, 200u) << c.nom;
    }
}

// --- importsPE and the detection -------------------------------------------

class Detection : public essai::DossierJeu {
protected:
    // Writes an image in the test folder and returns its full path. Each DLL gets one function
    // because a descriptor that imports nothing is not reported.
    std::string ecrireImage(const std::string& c, std::uint16_t machine, const std::vector<std::string>& dll) {
        std::vector<ImportTest> imports;
        for (const std::string& d : dll) imports.push_back({d, {"f"}});
        poser(c, imagePE(machine, imports));
        return chemin(c);
    }
    // A `presente` that finds `systeme` and notes every question.
    PresenteDll presenteNotee(std::set<std::string> systeme) {
        // systeme is copied into the lambda, which outlives this call. The comparison is exact, so
        // the sets given by the tests are in lower case, as the names asked for are expected to
        // be.
        return [this, systeme](const std::string& n, std::uint16_t machine) {
            questions.push_back({n, machine});
            return systeme.contains(n);
        };
    }
    // Name and machine of each question, in the order asked. Questions add up over several
    // detections in one test, which must clear the list before it checks a later one.
    std::vector<std::pair<std::string, std::uint16_t>> questions;
};

TEST_F(Detection, ImportsPEEnMinusculesTriesSansDoublons) {
    const std::string exe = ecrireImage("jeu.exe", 0x014C, {"USER32.dll", "kernel32.dll", "KERNEL32.DLL", "Ab.dll"});
    auto r = importsPE(exe);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(r->machine, 0x014C);
    // KERNEL32.DLL and kernel32.dll become one entry once in lower case.
    EXPECT_EQ(r->dll, (std::vector<std::string>{"ab.dll", "kernel32.dll", "user32.dll"}));
    EXPECT_FALSE(importsPE(chemin("absent.exe")));
}

TEST_F(Detection, SuitLesDllDuJeuEtDemandeLeRestePourLaMachineDuJeu) {
    // The executable is for 0x014C while its DLLs are written for 0x8664. The mismatch is
    // deliberate: it shows that the machine given to presente is that of the executable and not of
    // the DLL being read.
    const std::string exe = ecrireImage("bin/Jeu.exe", 0x014C,
                                        {"kernel32.dll", "MSVCP140.DLL", "moteur.dll", "d3dcompiler_47.dll",
                                         "api-ms-win-core-synch-l1-2-0.dll", "ext-ms-win-ntuser-l1-1-0.dll",
                                         "api-ms-win-crt-runtime-l1-1-0.dll"});
    // moteur.dll and son.dll import each other; the game's own name is never looked for.
    ecrireImage("bin/moteur.dll", 0x8664, {"son.dll", "jeu.exe", "kernel32.dll"});
    ecrireImage("donnees/son.dll", 0x8664, {"moteur.dll", "d3dx9_43.dll"});
    // The same DLL in both folders is read from the first.
    ecrireImage("bin/commun.dll", 0x8664, {"xinput1_3.dll"});
    ecrireImage("donnees/commun.dll", 0x8664, {"xaudio2_7.dll"});
    ecrireImage("bin/outil.dll", 0x8664, {"commun.dll"});
    ecrireImage("donnees/sons.dll", 0x8664, {"outil.dll"});
    poser("bin/illisible.dll", "pas une image");
    ecrireImage("bin/lit-illisible.dll", 0x8664, {"illisible.dll"});
    ecrireImage("donnees/lien.dll", 0x8664, {"lit-illisible.dll", "sons.dll"});
    // This second executable reaches two branches through lien.dll: lit-illisible.dll, then
    // illisible.dll, which cannot be parsed; and sons.dll, outil.dll, then commun.dll, which
    // exists in both folders.
    const std::string exeLien = ecrireImage("bin/lanceur.exe", 0x8664, {"lien.dll", "kernel32.dll"});

    auto r = dllManquantes(exe, {chemin("bin"), chemin("donnees")}, presenteNotee({"kernel32.dll"}));
    ASSERT_TRUE(r) << r.error().texte();
    // d3dx9_43.dll is found two steps away, through moteur.dll and son.dll. The api-ms-win-core
    // and ext-ms-win names are neither reported nor asked for, while the api-ms-win-crt one is
    // missing because ucrtbase.dll is.
    EXPECT_EQ(*r, (std::vector<std::string>{"api-ms-win-crt-runtime-l1-1-0.dll", "d3dcompiler_47.dll",
                                            "d3dx9_43.dll", "msvcp140.dll"}));
    std::map<std::string, int> fois;
    for (const auto& [n, machine] : questions) {
        ++fois[n];
        EXPECT_EQ(machine, 0x014C) << n;
    }
    // One question for each name, even for kernel32.dll, which two images import. ucrtbase.dll is
    // asked for in place of the api-ms-win-crt name, which is why the latter is absent here
    // although it is reported as missing.
    EXPECT_EQ(fois, (std::map<std::string, int>{{"d3dcompiler_47.dll", 1}, {"d3dx9_43.dll", 1},
                                                {"kernel32.dll", 1}, {"msvcp140.dll", 1}, {"ucrtbase.dll", 1}}));

    questions.clear();
    r = dllManquantes(exeLien, {chemin("bin"), chemin("donnees")}, presenteNotee({"kernel32.dll"}));
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(*r, std::vector<std::string>{"xinput1_3.dll"});  // from bin/commun.dll; illisible.dll counts as present
}

// A DLL imported by ordinal only is checked like the others; a descriptor
// whose DLL name is too long, in the executable or in a DLL of the game, is
// told to `ignore` and the other DLLs are still checked.
TEST_F(Detection, OrdinauxSeulsEtNomsIllisibles) {
    // Longer than the 512 bytes a DLL name may have, with or without the ".dll" added below.
    const std::string tropLong(600, 'x');
    poser("jeu.exe", imagePE(0x8664, {{"kernel32.dll", {"f"}}, {tropLong + ".dll", {"g"}}, {"XINPUT1_3.dll", {}, {2}},
                                      {"moteur.dll", {"h"}}}));
    poser("moteur.dll", imagePE(0x8664, {{tropLong, {"f"}}, {"d3dx9_43.dll", {}, {7}}}));
    std::vector<std::string> ignores;
    auto r = dllManquantes(chemin("jeu.exe"), {racine_}, presenteNotee({"kernel32.dll"}),
                           [&](const std::string& image, const Erreur& raison) {
                               // Keeps only the file name of the image, as its folder changes with
                               // the test directory, and the first 25 bytes of the reason, exactly
                               // the length of "nom sans fin ou trop long", so that any detail
                               // after it does not matter.
                               ignores.push_back(image.substr(image.find_last_of("/\\") + 1) + " : " +
                                                 raison.texte().substr(0, 25));
                           });
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(*r, (std::vector<std::string>{"d3dx9_43.dll", "xinput1_3.dll"}));
    EXPECT_EQ(ignores, (std::vector<std::string>{"jeu.exe : nom sans fin ou trop long",
                                                 "moteur.dll : nom sans fin ou trop long"}));
}

TEST_F(Detection, UcrtbaseSatisfaitLesApiCrt) {
    const std::string exe = ecrireImage("jeu.exe", 0x8664, {"api-ms-win-crt-heap-l1-1-0.dll"});
    const std::vector<std::string> dossiers{racine_};
    EXPECT_EQ(dllManquantes(exe, dossiers, presenteNotee({"ucrtbase.dll"})).value(), std::vector<std::string>{});
    EXPECT_EQ(dllManquantes(exe, dossiers, presenteNotee({})).value(),
              std::vector<std::string>{"api-ms-win-crt-heap-l1-1-0.dll"});
    // The content is not an image and the case differs from the import, yet the file is enough: it
    // is matched by name whatever the case, and an unreadable DLL of the game counts as present.
    poser("UcrtBase.DLL", "livré avec le jeu");
    questions.clear();
    EXPECT_EQ(dllManquantes(exe, dossiers, presenteNotee({})).value(), std::vector<std::string>{});
    // A DLL found in the game's folders settles the matter without a question to the system. The
    // list was cleared just before because the two earlier calls had filled it.
    EXPECT_TRUE(questions.empty());
}

TEST_F(Detection, ExecutableIllisibleEtDossierAbsent) {
    // Two bytes that start like an image and stop there. Unlike an unreadable DLL, an unreadable
    // executable makes the detection fail, since there is nothing to start from.
    poser("jeu.exe", "MZ");
    EXPECT_FALSE(dllManquantes(chemin("jeu.exe"), {}, presenteNotee({})));
    EXPECT_FALSE(dllManquantes(chemin("absent.exe"), {}, presenteNotee({})));
    const std::string exe = ecrireImage("jeu.exe", 0x8664, {"kernel32.dll"});
    // A folder that does not exist is passed over, and the ones after it are still used.
    EXPECT_EQ(dllManquantes(exe, {chemin("absent"), racine_}, presenteNotee({"kernel32.dll"})).value(),
              std::vector<std::string>{});
}

// --- The component table ---------------------------------------------------

TEST(Composants, LesDeuxComposants) {
    EXPECT_EQ(vcRedistX86.Nom, "Microsoft Visual C++ (x86)");
    // Only the scheme and the end of the address are fixed here, so a change of host alone does
    // not fail the test.
    EXPECT_TRUE(vcRedistX86.URL.ends_with("/vc14/vc_redist.x86.exe") && vcRedistX86.URL.starts_with("https://"));
    EXPECT_EQ(vcRedistX86.Fichier, "vc_redist.x86.exe");
    EXPECT_EQ(vcRedistX86.Args, (std::vector<std::string>{"/install", "/quiet", "/norestart"}));
    EXPECT_EQ(vcRedistX86.CodesOK, (std::vector<std::uint32_t>{0, 3010, 1641, 1638}));
    EXPECT_EQ(directX9.Nom, "Microsoft DirectX 9");
    EXPECT_TRUE(directX9.URL.ends_with("/download/1/7/1/1718ccc4-6315-4d8e-9543-8e28a4e18c4c/dxwebsetup.exe"));
    EXPECT_EQ(directX9.Fichier, "dxwebsetup.exe");
    EXPECT_EQ(directX9.Args, std::vector<std::string>{"/Q"});
    EXPECT_EQ(directX9.CodesOK, (std::vector<std::uint32_t>{0, 3010}));
}

TEST(Composants, ComposantPour) {
    const composant* vc = &vcRedistX86;
    const composant* dx = &directX9;
    // The null cases sit right next to accepted names to pin the limits: d3dcompiler_43 has a
    // component and 44 has none, likewise xinput1_3 and 1_4, or xaudio2_7 and 2_8. ucrtbased.dll
    // and xmsvcp140.dll check that a known name with a letter added after or before it does not
    // match.
    const std::vector<std::pair<std::string, const composant*>> cas{
        {"msvcp140.dll", vc}, {"MSVCP140.DLL", vc}, {"msvcp140_1.dll", vc}, {"msvcp140_atomic_wait.dll", vc},
        {"vcruntime140.dll", vc}, {"vcruntime140_1.dll", vc}, {"concrt140.dll", vc}, {"vccorlib140.dll", vc},
        {"ucrtbase.dll", vc}, {"api-ms-win-crt-runtime-l1-1-0.dll", vc},
        {"d3dx9_43.dll", dx}, {"d3dx10_43.dll", dx}, {"d3dx11_43.dll", dx}, {"d3dcompiler_33.dll", dx},
        {"d3dcompiler_40.dll", dx}, {"d3dcompiler_43.dll", dx}, {"xinput1_1.dll", dx}, {"xinput1_3.dll", dx},
        {"x3daudio1_7.dll", dx}, {"xactengine3_7.dll", dx}, {"xaudio2_7.dll", dx},
        {"d3dcompiler_47.dll", nullptr}, {"d3dcompiler_44.dll", nullptr}, {"xinput1_4.dll", nullptr},
        {"xinput9_1_0.dll", nullptr}, {"xaudio2_8.dll", nullptr}, {"xaudio2_9.dll", nullptr},
        {"d3d9.dll", nullptr}, {"msvcp120.dll", nullptr}, {"ucrtbased.dll", nullptr},
        {"api-ms-win-core-synch-l1-2-0.dll", nullptr}, {"xmsvcp140.dll", nullptr},
    };
    // Pointers are compared, so composantPour has to return the address of the shared table entry
    // and not of a copy.
    for (const auto& [nom, attendu] : cas) EXPECT_EQ(composantPour(nom), attendu) << nom;
}

TEST(Composants, ComposantsPourDistinctsDansLOrdre) {
    auto r = composantsPour({"d3dx9_43.dll", "msvcp140.dll", "vcruntime140.dll", "xinput1_3.dll"});
    // Four DLLs need only two components, each listed once, in the order of the first DLL that
    // needs it. The next call starts with a Visual C++ name and gets the opposite order.
    EXPECT_EQ(r.composants, (std::vector<const composant*>{&directX9, &vcRedistX86}));
    EXPECT_TRUE(r.sansComposant.empty());
    r = composantsPour({"api-ms-win-crt-heap-l1-1-0.dll", "d3dcompiler_47.dll", "d3dx9_43.dll", "xinput1_4.dll"});
    EXPECT_EQ(r.composants, (std::vector<const composant*>{&vcRedistX86, &directX9}));
    // DLLs that no component provides are handed back by name, in input order, instead of being
    // dropped.
    EXPECT_EQ(r.sansComposant, (std::vector<std::string>{"d3dcompiler_47.dll", "xinput1_4.dll"}));
}

// --- Images made by real linkers ---------------------------------------------

// Each line of "images.txt": a path, the machine in hexadecimal, and the DLL
// names that objdump lists with at least one function imported, by name or
// by ordinal (lower case, sorted, comma-separated; "-" for none).
TEST(PEReel, CommeObjdump) {
    EXIGER_FIXTURES_PREREQUIS();
    // The list is read with a limit of 16 MiB.
    auto liste = plateforme::lireFichier(dossierFixturesPrerequis() + "/images.txt", 16 << 20);
    ASSERT_TRUE(liste) << liste.error().texte();
    std::istringstream lignes(*liste);
    std::string chemin, machine, dll;
    int images = 0;
    std::set<std::uint16_t> machines;
    // Fields are split on white space, so a path must not contain any. The "-" keeps the third
    // field present; without it the path of the next line would be read as the DLL list.
    while (lignes >> chemin >> machine >> dll) {
        ++images;
        std::vector<std::string> attendu;
        if (dll != "-") {
            std::istringstream noms(dll);
            for (std::string n; std::getline(noms, n, ',');) attendu.push_back(n);
        }
        auto r = importsPE(chemin);
        ASSERT_TRUE(r) << chemin << " : " << r.error().texte();
        EXPECT_EQ(r->machine, std::stoul(machine, nullptr, 16)) << chemin;
        EXPECT_EQ(r->dll, attendu) << chemin;
        machines.insert(r->machine);
    }
    // The loop ends without an error on an empty or malformed list, so this count and the set of
    // machines below make sure that enough images of both kinds were really compared.
    EXPECT_GT(images, 20);
    EXPECT_EQ(machines, (std::set<std::uint16_t>{0x014C, 0x8664}));
}

// The folder of small DLLs cross-built by scripts/tests/prerequis.sh, which
// tells what each one imports: two that import each other, one that imports
// d3dx9_43.dll, one in both folders, MSVCP140.DLL in upper case,
// x3daudio1_7.dll by ordinal only.
TEST(PEReel, DllManquantesSurDesDllCompilees) {
    EXIGER_FIXTURES_PREREQUIS();
    const std::string d = dossierFixturesPrerequis() + "/manquantes";
    std::vector<std::string> demandees;
    // Plays a system that has kernel32.dll alone, and notes the names it is asked for.
    auto presente = [&](const std::string& n, std::uint16_t machine) {
        EXPECT_EQ(machine, 0x8664) << n;
        demandees.push_back(n);
        return n == "kernel32.dll";
    };
    auto r = dllManquantes(d + "/bin/jeu.exe", {d + "/bin", d + "/donnees"}, presente);
    ASSERT_TRUE(r) << r.error().texte();
    EXPECT_EQ(*r, (std::vector<std::string>{"d3dx9_43.dll", "msvcp140.dll", "x3daudio1_7.dll", "xinput1_3.dll"}));
    // Sorted because the order of the questions is not under test. Duplicates are kept, so a name
    // asked for twice would fail the comparison.
    std::sort(demandees.begin(), demandees.end());
    EXPECT_EQ(demandees, (std::vector<std::string>{"d3dx9_43.dll", "kernel32.dll", "msvcp140.dll", "x3daudio1_7.dll",
                                                   "xinput1_3.dll"}));
}

}  // namespace
