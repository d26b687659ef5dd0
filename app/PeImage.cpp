#include "app/PeImage.h"

#include <cstring>

bool IsPeImageFor(const uint8_t* image, size_t size, uint16_t machine) {
    constexpr size_t kNewHeaderOffsetAt = 0x3C;
    if (size < kNewHeaderOffsetAt + 4 || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t header = uint32_t{image[kNewHeaderOffsetAt]} | uint32_t{image[kNewHeaderOffsetAt + 1]} << 8 |
                            uint32_t{image[kNewHeaderOffsetAt + 2]} << 16 |
                            uint32_t{image[kNewHeaderOffsetAt + 3]} << 24;
    // The signature and the machine field: six bytes from the header's offset.
    if (header > size || size - header < 6) return false;
    if (std::memcmp(image + header, "PE\0\0", 4) != 0) return false;
    return uint16_t(image[header + 4] | image[header + 5] << 8) == machine;
}
