#pragma once
// Sends this process's standard output (the system's descriptor or handle,
// which a child started with inherited streams receives) into a file for the
// life of the object, then puts the previous one back.
#include <cstdint>
#include <string>

namespace kavri::test {

class SortieStandardRedirigee {
public:
    explicit SortieStandardRedirigee(const std::string& fichier);
    ~SortieStandardRedirigee();
    SortieStandardRedirigee(const SortieStandardRedirigee&) = delete;
    SortieStandardRedirigee& operator=(const SortieStandardRedirigee&) = delete;
    bool active() const { return active_; }

private:
    std::intptr_t ancienne_ = -1;
    std::intptr_t fichier_ = -1;
    bool active_ = false;
};

}  // namespace kavri::test
