// What the fuzz targets share: the input in a block of its exact size, and a check that stops
// the run when a promise of the parser is broken (libFuzzer keeps the input as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__,      \
                         __LINE__);                                                            \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzz {

// Bytes in a heap block of exactly their size: AddressSanitizer reports a read one byte past
// the end, which it would miss inside a larger buffer.
class ExactCopy {
public:
    ExactCopy(const uint8_t* data, size_t size) : bytes_(new uint8_t[size]), size_(size) {
        if (size) std::memcpy(bytes_.get(), data, size);
    }
    const uint8_t* data() const { return bytes_.get(); }
    uint8_t* data() { return bytes_.get(); }  // for parsers that rewrite the page they read
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_;
};

// Every line no longer than `longest` characters.
inline bool LinesWithin(const std::vector<std::string>& lines, size_t longest) {
    for (const std::string& line : lines)
        if (line.size() > longest) return false;
    return true;
}

}  // namespace fuzz
