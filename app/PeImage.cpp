/*
 * Checks Windows executable files, both in memory and through an open handle. It tests whether a
 * buffer is a PE image for a given machine, finds where the security directory puts the
 * certificate table, and tests whether that table holds one DER signature padded to eight bytes
 * and nothing more. HasTightCertificateTable runs FindCertificateTable and then
 * IsCertificateTableTight on bytes read from the handle. Each handle function seeks back to the
 * file's start before returning, whether its checks passed or not.
 */
#include "app/PeImage.h"

#include <cstring>
#include <vector>

bool IsPeImageFor(const uint8_t* image, size_t size, uint16_t machine) {
    constexpr size_t kNewHeaderOffsetAt = 0x3C;
    if (size < kNewHeaderOffsetAt + 4 || image[0] != 'M' || image[1] != 'Z') return false;
    const uint32_t header = uint32_t{image[kNewHeaderOffsetAt]} | uint32_t{image[kNewHeaderOffsetAt + 1]} << 8 |
                            uint32_t{image[kNewHeaderOffsetAt + 2]} << 16 |
                            uint32_t{image[kNewHeaderOffsetAt + 3]} << 24;
    // The signature and the machine field: six bytes from the header's offset.
    if (header > size || size - header < 6) return false;
    if (std::memcmp(image + header, "PE\0\0", 4) != 0) return false;
    // The machine field is the little-endian word right after the four signature bytes.
    return uint16_t(image[header + 4] | image[header + 5] << 8) == machine;
}

namespace {

// Builds the value from the last byte down, so bytes 0x0B 0x01 with count 2 give 0x010B; count
// must be at most 4 for a uint32_t.
uint32_t Little(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = count; i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

constexpr size_t kFileHeaderBytes = 20;
constexpr size_t kSecurityDirectory = 4;
constexpr uint32_t kCertificateHeaderBytes = 8;  // dwLength, wRevision, wCertificateType

}  // namespace

bool FindCertificateTable(const uint8_t* headers, size_t size, uint32_t& offset, uint32_t& length) {
    if (size < 0x40 || headers[0] != 'M' || headers[1] != 'Z') return false;
    const size_t pe = Little(headers + 0x3C, 4);
    if (pe > size || size - pe < 4 + kFileHeaderBytes || std::memcmp(headers + pe, "PE\0\0", 4) != 0) return false;
    // SizeOfOptionalHeader is the file header's word at byte 16, after the 4-byte signature.
    const size_t optionalBytes = Little(headers + pe + 4 + 16, 2);
    const size_t optional = pe + 4 + kFileHeaderBytes;
    if (optionalBytes > size - optional || optionalBytes < 2) return false;
    // PE32 or PE32+: where the count of directories and the directories lie.
    const uint32_t magic = Little(headers + optional, 2);
    // The directory count lies at 92 in PE32 and 108 in PE32+; for PE32 the security entry is then
    // at 92+4+4*8=128, so the optional header must hold 136 bytes.
    const size_t countAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
    if (countAt == 0 || optionalBytes < countAt + 4) return false;
    const size_t entryAt = countAt + 4 + kSecurityDirectory * 8;
    // The directory count must exceed 4 so that the security entry exists.
    if (Little(headers + optional + countAt, 4) <= kSecurityDirectory || optionalBytes < entryAt + 8) return false;
    offset = Little(headers + optional + entryAt, 4);
    length = Little(headers + optional + entryAt + 4, 4);
    return offset != 0 && length != 0;
}

// Tight means the table's entry length covers the signature and at most its padding to eight, and
// the table is exactly that padded size. Example: short-form length 0x50 gives header 2, content
// 80, signature 8+2+80=90, rounded 96, so entry must be 90 to 96 and size 96.
bool IsCertificateTableTight(const uint8_t* table, size_t size) {
    if (size < kCertificateHeaderBytes + 2) return false;
    const uint32_t entry = Little(table, 4);
    const uint8_t* der = table + kCertificateHeaderBytes;
    const size_t room = size - kCertificateHeaderBytes;
    // The signature's own length: a DER SEQUENCE, its length in short or long form.
    if (der[0] != 0x30) return false;
    size_t header = 2, content = der[1];
    if (der[1] & 0x80) {
        const size_t digits = der[1] & 0x7F;
        // Long form: one to four length bytes, all of them inside the table.
        if (digits == 0 || digits > 4 || room < 2 + digits) return false;
        content = 0;
        for (size_t i = 0; i < digits; ++i) content = content << 8 | der[2 + i];
        header += digits;
    }
    if (content > room - header) return false;
    const uint64_t signature = uint64_t{kCertificateHeaderBytes} + header + content;
    const uint64_t rounded = (signature + 7) & ~uint64_t{7};
    return entry >= signature && entry <= rounded && size == rounded;
}

#ifdef _WIN32
// Only the first 4096 bytes are searched, and a shorter file is checked within what was read; the
// table length is capped before the buffer is allocated.
bool HasTightCertificateTable(HANDLE held) {
    uint8_t headers[4096] = {};
    DWORD read = 0;
    LARGE_INTEGER at{};
    uint32_t offset = 0, length = 0;
    bool tight = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                 ::ReadFile(held, headers, sizeof headers, &read, nullptr) &&
                 FindCertificateTable(headers, read, offset, length) && length <= kMaxCertificateTableBytes;
    if (tight) {
        std::vector<uint8_t> table(length);
        at.QuadPart = offset;
        tight = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                ::ReadFile(held, table.data(), length, &read, nullptr) && read == length &&
                IsCertificateTableTight(table.data(), table.size());
    }
    at.QuadPart = 0;
    ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN);
    return tight;
}

bool IsPeImage(HANDLE held) {
    uint8_t header[64] = {};
    DWORD read = 0;
    LARGE_INTEGER at{};
    bool image = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                 ::ReadFile(held, header, sizeof header, &read, nullptr) && read == sizeof header &&
                 header[0] == 'M' && header[1] == 'Z';
    if (image) {
        // An offset past the file's end gives a short read, which fails the four-byte check.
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
