#pragma once
// Small PE images made in memory for the tests of the import reader and the
// missing-DLL detection: a DOS header, the PE headers (PE32 or PE32+) and
// one section that holds the import directory, laid out as linkers do.
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::test {

struct ImportTest {
    std::string dll;
    std::vector<std::string> fonctions;  // imported by name
    std::vector<std::uint16_t> ordinaux{};  // imported by ordinal only
};

// Where the parts of an image made by `imagePE` lie in the file.
struct PlanPE {
    static constexpr std::size_t lfanew = 0x80;
    static constexpr std::size_t section = 0x200;      // the section's data: the import descriptors first
    static constexpr std::uint32_t adresseSection = 0x1000;
    std::size_t champRepertoireImports = 0;  // the import directory's RVA field in the optional header
    std::size_t champNombreSections = lfanew + 6;
    std::size_t champMagic = lfanew + 24;
    std::size_t champTailleSection = 0;      // SizeOfRawData of the one section
    std::vector<std::size_t> nomsDll;        // file offset of each DLL name
};

namespace detail {
inline void poser(std::string& s, std::size_t position, std::uint64_t valeur, int octets) {
    if (s.size() < position + static_cast<std::size_t>(octets)) s.resize(position + static_cast<std::size_t>(octets));
    for (int i = 0; i < octets; ++i) s[position + static_cast<std::size_t>(i)] = static_cast<char>(valeur >> (8 * i));
}
}  // namespace detail

inline std::string imagePE(std::uint16_t machine, const std::vector<ImportTest>& imports, PlanPE* plan = nullptr,
                           bool pe32Plus = true) {
    using detail::poser;
    PlanPE p;
    std::string s(PlanPE::section, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    poser(s, 0x3C, PlanPE::lfanew, 4);
    s.replace(PlanPE::lfanew, 4, std::string("PE\0\0", 4));
    const std::size_t tailleOptionnel = pe32Plus ? 240 : 224;
    poser(s, PlanPE::lfanew + 4, machine, 2);
    poser(s, PlanPE::lfanew + 6, 1, 2);  // one section
    poser(s, PlanPE::lfanew + 20, tailleOptionnel, 2);
    poser(s, PlanPE::lfanew + 22, 0x0022, 2);  // executable, large address aware
    const std::size_t optionnel = PlanPE::lfanew + 24;
    poser(s, optionnel, pe32Plus ? 0x20B : 0x10B, 2);
    const std::size_t nombre = optionnel + (pe32Plus ? 108 : 92);
    poser(s, nombre, 16, 4);
    p.champRepertoireImports = nombre + 4 + 8;

    // The section: descriptors, then each DLL's lookup table, hint/name
    // entries and name.
    const std::size_t pas = pe32Plus ? 8 : 4;
    std::string d((imports.size() + 1) * 20, '\0');
    for (std::size_t i = 0; i < imports.size(); ++i) {
        const ImportTest& imp = imports[i];
        const std::size_t table = d.size();
        const std::size_t entrees = imp.fonctions.size() + imp.ordinaux.size();
        d.resize(table + (entrees + 1) * pas);
        std::size_t k = 0;
        for (std::uint16_t o : imp.ordinaux)
            poser(d, table + pas * k++, (pe32Plus ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31) | o,
                  static_cast<int>(pas));
        for (const std::string& f : imp.fonctions) {
            const std::size_t nom = d.size();
            poser(d, nom, 0, 2);  // hint
            d += f;
            d += '\0';
            if (d.size() % 2) d += '\0';
            poser(d, table + pas * k++, PlanPE::adresseSection + nom, static_cast<int>(pas));
        }
        const std::size_t nomDll = d.size();
        d += imp.dll;
        d += '\0';
        p.nomsDll.push_back(PlanPE::section + nomDll);
        poser(d, i * 20, PlanPE::adresseSection + table, 4);        // OriginalFirstThunk
        poser(d, i * 20 + 12, PlanPE::adresseSection + nomDll, 4);  // Name
        poser(d, i * 20 + 16, PlanPE::adresseSection + table, 4);   // FirstThunk
    }
    poser(s, p.champRepertoireImports, PlanPE::adresseSection, 4);
    poser(s, p.champRepertoireImports + 4, (imports.size() + 1) * 20, 4);

    const std::size_t table = optionnel + tailleOptionnel;
    s.replace(table, 8, std::string(".idata\0\0", 8));
    poser(s, table + 8, d.size(), 4);                  // VirtualSize
    poser(s, table + 12, PlanPE::adresseSection, 4);   // VirtualAddress
    poser(s, table + 16, d.size(), 4);                 // SizeOfRawData
    p.champTailleSection = table + 16;
    poser(s, table + 20, PlanPE::section, 4);          // PointerToRawData
    s.resize(PlanPE::section);
    s += d;
    if (plan) *plan = p;
    return s;
}

}  // namespace kavri::test
