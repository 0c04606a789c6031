// A tiny game for the end-to-end tests and the demo: it appends one line,
// with its arguments, to "jeu-lance.txt" in its working folder, and exits.
#include <cstdio>

int main(int argc, char** argv) {
    std::FILE* f = std::fopen("jeu-lance.txt", "ab");
    if (f == nullptr) return 1;
    std::fputs("jeu lancé", f);
    for (int i = 1; i < argc; ++i) std::fprintf(f, " %s", argv[i]);
    std::fputs("\n", f);
    return std::fclose(f) == 0 ? 0 : 1;
}
