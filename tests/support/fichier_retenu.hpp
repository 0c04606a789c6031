#pragma once
// Holds a file open so that it can be written but not renamed nor deleted,
// as a program that keeps a file open does on Windows (a handle without
// delete sharing). Posix has no such lock: there `tenu()` is false.
#include <cstdint>
#include <string>

class FichierRetenu {
public:
    // Opens the file, creating it when it is missing.
    explicit FichierRetenu(const std::string& chemin);
    ~FichierRetenu();
    FichierRetenu(const FichierRetenu&) = delete;
    FichierRetenu& operator=(const FichierRetenu&) = delete;

    bool tenu() const { return poignee_ != -1; }

private:
    std::intptr_t poignee_ = -1;
};
