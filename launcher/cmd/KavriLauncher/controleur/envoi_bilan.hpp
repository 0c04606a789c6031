#pragma once
// Sending the outcome report of an update run: one GET, on a thread of its
// own so that neither the window nor the game's start waits for it, bounded
// in time, never retried, its answer ignored (a 404 is the usual one).
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plateforme/http.hpp"

namespace kavri::app {

// The launcher's version, as the build names it.
std::string_view versionLauncher();

class envoiBilan {
public:
    // The longest a report may take, connection included.
    std::chrono::milliseconds delai{std::chrono::seconds(2)};

    envoiBilan() = default;
    envoiBilan(const envoiBilan&) = delete;
    envoiBilan& operator=(const envoiBilan&) = delete;
    // Waits for the report on its way, at most `delai`.
    ~envoiBilan() { attendre(); }

    // Starts the GET of `url` through `http`, after the previous report.
    void envoyer(std::shared_ptr<plateforme::ClientHttp> http, std::string url);
    // Waits until the report on its way, if any, is sent or given up.
    // Called from any thread.
    void attendre();

private:
    std::mutex mu_;  // guards `fil_`
    std::jthread fil_;
};

}  // namespace kavri::app
