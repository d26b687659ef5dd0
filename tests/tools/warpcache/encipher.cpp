// warpcache-encipher: the build's native tool that enciphers an installer stand-in with the
// program's own cipher and key code.
//
//   warpcache-encipher <data.dat> <installer> <enciphered output>
#include "app/warpcache/FileCipher.h"
#include "app/warpcache/KeyMaterial.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: warpcache-encipher <data.dat> <installer> <enciphered output>\n");
        return 2;
    }
    // The program reads an absent key file as all-zero material; the build wants the real one.
    if (!std::ifstream(argv[1], std::ios::binary)) {
        std::fprintf(stderr, "warpcache-encipher: cannot open %s\n", argv[1]);
        return 1;
    }
    const auto material = ReadKeyMaterial(argv[1]);
    if (!material) {
        std::fprintf(stderr, "warpcache-encipher: %s is too long for a key file\n", argv[1]);
        return 1;
    }
    if (!TransformFile(argv[2], argv[3], true, *material)) {
        std::fprintf(stderr, "warpcache-encipher: cannot encipher %s into %s\n", argv[2], argv[3]);
        return 1;
    }
    return 0;
}
