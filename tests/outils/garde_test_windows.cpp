// Keeps the launchers' single-instance mutex alive for the start-up tests:
// it opens "Local\KavriMorvaneLauncher" (created or existing), writes
// "garde-prise" in the folder named by its argument, and holds the mutex
// until "garde-liberee" appears there (exit 0; 3 after a minute).
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string dossier = argv[1];
    HANDLE garde = CreateMutexW(nullptr, FALSE, L"Local\\KavriMorvaneLauncher");
    if (garde == nullptr) return 4;
    if (FILE* f = std::fopen((dossier + "\\garde-prise").c_str(), "wb")) std::fclose(f);
    for (int i = 0; i < 3000; ++i) {
        if (GetFileAttributesA((dossier + "\\garde-liberee").c_str()) != INVALID_FILE_ATTRIBUTES) {
            CloseHandle(garde);
            return 0;
        }
        Sleep(20);
    }
    return 3;
}
