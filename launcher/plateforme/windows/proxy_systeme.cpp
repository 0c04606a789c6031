// The proxies that the user's system settings choose for an address: the
// automatic configuration (the script that detection finds, else the one
// configured) when there is one and it answers, else the proxy and bypass
// list set by hand, else the machine's WinHTTP setting, else none.
// Detection runs once per process (it may take seconds when nothing
// answers), and a script's answer is kept per address origin: running it
// means fetching it. A script is waited for 10 s at most.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/contexte.hpp"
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

// The proxies of the lists for `a`: none when they name none or bypass it.
std::vector<std::string> choisir(const Adresse& a, const void* proxys, const void* contournement) {
    if (hoteContourne(u8(contournement), a.schema, a.hote, a.port)) return {};
    return proxysPourSchema(u8(proxys), a.schema);
}

using Choix = std::optional<std::vector<std::string>>;

// The proxies that the script at `script` chooses for `url` (none, or "",
// for a direct connection), or nullopt when it could not be fetched or run.
Choix parScript(const std::wstring& url, const Adresse& a, const std::wstring& script) {
    // The script itself is fetched directly, within bounded waits.
    PoigneeInternet session(proc::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                              WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::nullopt;
    proc::WinHttpSetTimeouts(session.get(), 10000, 10000, 10000, 10000);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = script.c_str();
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!proc::WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) return std::nullopt;
    MemoireGlobale proxys(info.lpszProxy), contournement(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return std::vector<std::string>();
    if (hoteContourne(u8(contournement.get()), a.schema, a.hote, a.port)) return std::vector<std::string>();
    return proxysDuScript(u8(proxys.get()));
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

// How long a request waits for a script's answer: a script, or its server,
// that does not answer within it counts as absent. WinHTTP's own time
// limits do not cover every step of running a script.
constexpr auto attenteScript = std::chrono::seconds(10);

// One script's answer for one address origin, looked for once by a thread
// of its own and kept: those who wait for it give up at its deadline, or
// when their context is cancelled, and the thread's late answer is dropped.
struct Recherche {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Choix> reponse;  // set once: the answer, or nullopt past the deadline
    std::chrono::steady_clock::time_point fin;
};

std::mutex mu;
std::map<std::string, std::shared_ptr<Recherche>> recherches;

// `parScript`, within `attenteScript` and `ctx`; nullopt also when `ctx` is
// cancelled (the caller looks at it).
Choix parScriptRetenu(const Contexte& ctx, const std::wstring& url, const Adresse& a, const std::wstring& script) {
    std::string cle = fmt("%s\n%s://%s:%d", u8(script.c_str()), a.schema, a.hote, a.port);
    std::shared_ptr<Recherche> r;
    {
        std::lock_guard v(mu);
        auto& place = recherches[cle];
        if (!place) {
            place = std::make_shared<Recherche>();
            place->fin = std::chrono::steady_clock::now() + attenteScript;
            std::thread([r = place, url, a, script] {
                Choix reponse = parScript(url, a, script);
                std::lock_guard v(r->mu);
                if (!r->reponse) r->reponse = std::move(reponse);
                r->cv.notify_all();
            }).detach();
        }
        r = place;
    }
    Contexte::Rappel reveil(ctx, [r] {
        std::lock_guard v(r->mu);
        r->cv.notify_all();
    });
    std::unique_lock v(r->mu);
    r->cv.wait_until(v, r->fin, [&] { return r->reponse.has_value() || ctx.annule(); });
    if (r->reponse) return *r->reponse;
    if (ctx.annule()) return std::nullopt;
    r->reponse.emplace(std::nullopt);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> proxysSysteme(const Contexte& ctx, std::string_view url) {
    std::u16string large = utf8VersUtf16(url);
    std::wstring adresse(large.begin(), large.end());
    auto a = decouper(adresse.c_str());
    if (!a) return {};

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
    if (proc::WinHttpGetIEProxyConfigForCurrentUser(&ie)) {
        MemoireGlobale script(ie.lpszAutoConfigUrl), proxys(ie.lpszProxy), contournement(ie.lpszProxyBypass);
        // Detection first, then the configured script, as Windows does.
        if (ie.fAutoDetect && !scriptDetecte().empty())
            if (auto r = parScriptRetenu(ctx, adresse, *a, scriptDetecte())) return *r;
        if (ctx.annule()) return {};
        if (ie.lpszAutoConfigUrl && *ie.lpszAutoConfigUrl)
            if (auto r = parScriptRetenu(ctx, adresse, *a, ie.lpszAutoConfigUrl)) return *r;
        if (ctx.annule()) return {};
        if (ie.lpszProxy && *ie.lpszProxy) return choisir(*a, proxys.get(), contournement.get());
    }

    WINHTTP_PROXY_INFO machine{};
    if (!proc::WinHttpGetDefaultProxyConfiguration(&machine)) return {};
    MemoireGlobale proxys(machine.lpszProxy), contournement(machine.lpszProxyBypass);
    if (machine.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) return {};
    return choisir(*a, proxys.get(), contournement.get());
}

}  // namespace kavri::plateforme
