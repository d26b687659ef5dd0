#include "app/warpcache/KeyMaterial.h"

#include <cstdio>
#include <memory>

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kEndOfText = 0x1A;

// The filter over the file's bytes as they arrive, chunk by chunk.
struct KeyMaterialText {
    KeyMaterial material{};
    size_t stored = 0;
    bool ended = false;

    void Add(const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length && !ended; ++i) {
            if (bytes[i] == kCarriageReturn) continue;
            if (bytes[i] == kEndOfText) {
                ended = true;
                break;
            }
            material[stored++] = bytes[i];
            ended = stored == material.size();
        }
    }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

KeyMaterial ParseKeyMaterial(const uint8_t* bytes, size_t length) {
    KeyMaterialText text;
    text.Add(bytes, length);
    return text.material;
}

KeyMaterial ReadKeyMaterial(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return {};
    KeyMaterialText text;
    uint8_t chunk[512];
    while (!text.ended) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        text.Add(chunk, got);
        if (got < sizeof chunk) break;
    }
    if (!text.ended && std::ferror(file.get())) return {};
    return text.material;
}
