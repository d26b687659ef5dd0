#include "app/warpcache/KeyMaterial.h"

#ifdef _WIN32
#include "system/PathText.h"
#endif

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

int64_t OpenFileLength(std::FILE* file) {
#ifdef _WIN32
    if (::_fseeki64(file, 0, SEEK_END) != 0) return -1;
    const int64_t length = ::_ftelli64(file);
    return length >= 0 && ::_fseeki64(file, 0, SEEK_SET) == 0 ? length : -1;
#else
    if (::fseeko(file, 0, SEEK_END) != 0) return -1;
    const int64_t length = ::ftello(file);
    return length >= 0 && ::fseeko(file, 0, SEEK_SET) == 0 ? length : -1;
#endif
}

KeyMaterial ParseKeyMaterial(const uint8_t* bytes, size_t length) {
    KeyMaterialText text;
    text.Add(bytes, length);
    return text.material;
}

std::optional<KeyMaterial> ReadKeyMaterial(const std::string& path) {
#ifdef _WIN32
    // By the wide path: fopen would take the 8-bit code page's.
    std::unique_ptr<std::FILE, FileCloser> file(::_wfopen(WidePath(path).c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
#endif
    if (!file) return KeyMaterial{};
    // Its size from this very open: the file read is the file measured. One that can't be
    // measured is refused too.
    const int64_t size = OpenFileLength(file.get());
    if (size < 0 || static_cast<uint64_t>(size) > kMaxKeyMaterialFileBytes) return std::nullopt;
    KeyMaterialText text;
    uint8_t chunk[512];
    while (!text.ended) {
        const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        text.Add(chunk, got);
        if (got < sizeof chunk) break;
    }
    if (!text.ended && std::ferror(file.get())) return KeyMaterial{};
    return text.material;
}
