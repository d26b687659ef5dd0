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

#ifdef _WIN32
bool IsPeImage(HANDLE held) {
    uint8_t header[64] = {};
    DWORD read = 0;
    LARGE_INTEGER at{};
    bool image = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                 ::ReadFile(held, header, sizeof header, &read, nullptr) && read == sizeof header &&
                 header[0] == 'M' && header[1] == 'Z';
    if (image) {
        at.QuadPart = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | uint32_t{header[0x3F]} << 24;
        char signature[4] = {};
        image = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                ::ReadFile(held, signature, sizeof signature, &read, nullptr) && read == sizeof signature &&
                std::memcmp(signature, "PE\0\0", 4) == 0;
    }
    at.QuadPart = 0;
    ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN);
    return image;
}

bool StartsWithMz(HANDLE held) {
    char start[2] = {};
    DWORD read = 0;
    LARGE_INTEGER at{};
    const bool mz = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                    ::ReadFile(held, start, sizeof start, &read, nullptr) && read == sizeof start &&
                    start[0] == 'M' && start[1] == 'Z';
    ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN);
    return mz;
}
#endif
