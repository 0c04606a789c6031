// A child process for the tests: runs until a file named by its argument
// appears in its working folder, then exits with status 0 (3 after a minute
// without it, 2 without an argument). The tests replace its executable on
// disk while it runs.
#include <chrono>
#include <filesystem>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::error_code ec;
    while (!std::filesystem::exists(argv[1], ec)) {
        if (std::chrono::steady_clock::now() > limite) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}
