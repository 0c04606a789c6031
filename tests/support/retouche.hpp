#pragma once
// Changes made to test files by other calls than the file layer's: setting a
// modification time exactly, and making a file that exists but cannot be read.
#include <cstdint>
#include <string>

// Sets the file's modification time (nanoseconds since 1970; Windows keeps
// 100 ns steps). False on failure.
bool dater(const std::string& chemin, std::int64_t ns);

// While it lives, `chemin` is a file of size 0 whose content cannot be read
// (posix: a link to a file whose reads fail, also for root; Windows: a file
// held open without sharing). Removed at the end.
class Illisible {
public:
    explicit Illisible(std::string chemin);
    ~Illisible();
    Illisible(const Illisible&) = delete;
    Illisible& operator=(const Illisible&) = delete;
    bool pret() const { return pret_; }

private:
    std::string chemin_;
    std::intptr_t poignee_ = -1;
    bool pret_ = false;
};
