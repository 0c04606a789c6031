// The proxy that the user's system settings choose for an address: the
// automatic configuration (the script that detection finds, else the one
// configured) when there is one and it answers, else the proxy and bypass
// list set by hand, else the machine's WinHTTP setting, else none.
// Detection runs once per process (it may take seconds when nothing
// answers), and a script's answer is kept per address origin: running it
// means fetching it.
#include <windows.h>
#include <winhttp.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "commun/encodage.hpp"
#include "commun/texte.hpp"
#include "plateforme/http.hpp"
#include "plateforme/regles_proxy.hpp"
#include "plateforme/windows/poignee.hpp"
#include "plateforme/windows/procedures.hpp"

namespace kavri::plateforme {

namespace {

// A text of WinHTTP, possibly absent (null or a GlobalAlloc block).
std::string u8(const void* s) {
    return s ? utf16VersUtf8(static_cast<const char16_t*>(s)) : std::string();
}

struct Adresse {
    std::string schema, hote;
    int port = 0;
};

std::optional<Adresse> decouper(const wchar_t* url) {
    URL_COMPONENTS uc{};
    uc.dwStructSize = sizeof uc;
    uc.dwSchemeLength = uc.dwHostNameLength = static_cast<DWORD>(-1);
    if (!proc::WinHttpCrackUrl(url, 0, 0, &uc)) return std::nullopt;
    auto texte = [](const wchar_t* s, DWORD n) {
        return utf16VersUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
    };
    return Adresse{minuscules(texte(uc.lpszScheme, uc.dwSchemeLength)), texte(uc.lpszHostName, uc.dwHostNameLength),
                   uc.nPort};
}

// The proxy of the lists for `a`: empty when they name none or bypass it.
std::string choisir(const Adresse& a, const void* proxys, const void* contournement) {
    if (hoteContourne(u8(contournement), a.schema, a.hote, a.port)) return {};
    return proxyPourSchema(u8(proxys), a.schema);
}

// The answer of the script at `script` for `url`, or nullopt when it could
// not be fetched or run.
std::optional<std::string> parScript(const wchar_t* url, const Adresse& a, const wchar_t* script) {
    // The script itself is fetched directly, within bounded waits.
    PoigneeInternet session(proc::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::nullopt;
    proc::WinHttpSetTimeouts(session.get(), 10000, 10000, 10000, 10000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script;
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!proc::WinHttpGetProxyForUrl(session.get(), url, &options, &info)) return std::nullopt;
    MemoireGlobale proxys(info.lpszProxy), contournement(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::string();
    return choisir(a, proxys.get(), contournement.get());
}

// The script that detection finds on the network (DHCP, then DNS), looked
// for once per process; empty when there is none.
const std::wstring& scriptDetecte() {
    static const std::wstring script = [] {
        LPWSTR adresse = nullptr;
        if (!proc::WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A,
                                                   &adresse))
            return std::wstring();
        MemoireGlobale libere(adresse);
        return adresse ? std::wstring(adresse) : std::wstring();
    }();
    return script;
}

std::mutex mu;
std::map<std::string, std::optional<std::string>> reponsesScript;

// `parScript`, its answer kept per script and address origin.
std::optional<std::string> parScriptRetenu(const wchar_t* url, const Adresse& a, const wchar_t* script) {
    std::string cle = fmt("%s\n%s://%s:%d", u8(script), a.schema, a.hote, a.port);
    {
        std::lock_guard v(mu);
        if (auto i = reponsesScript.find(cle); i != reponsesScript.end()) return i->second;
    }
    auto reponse = parScript(url, a, script);
    std::lock_guard v(mu);
    reponsesScript[cle] = reponse;
    return reponse;
}

}  // namespace

std::string proxySysteme(std::string_view url) {
    auto large = u16(url);
    if (!large) return {};
    auto a = decouper(large.get());
    if (!a) return {};

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (proc::WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
        MemoireGlobale script(ie.lpszAutoConfigUrl), proxys(ie.lpszProxy), contournement(ie.lpszProxyBypass);
        // Detection first, then the configured script, as Windows does.
        if (ie.fAutoDetect && !scriptDetecte().empty())
            if (auto r = parScriptRetenu(large.get(), *a, scriptDetecte().c_str())) return *r;
        if (ie.lpszAutoConfigUrl && *ie.lpszAutoConfigUrl)
            if (auto r = parScriptRetenu(large.get(), *a, ie.lpszAutoConfigUrl)) return *r;
        if (ie.lpszProxy && *ie.lpszProxy) return choisir(*a, proxys.get(), contournement.get());
    }

    WINHTTP_PROXY_INFO machine{};
    if (!proc::WinHttpGetDefaultProxyConfiguration(&machine)) return {};
    MemoireGlobale proxys(machine.lpszProxy), contournement(machine.lpszProxyBypass);
    if (machine.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
    return choisir(*a, proxys.get(), contournement.get());
}

}  // namespace kavri::plateforme
