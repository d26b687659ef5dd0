#include "app/warpcache/FileCipher.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kRounds = 10;
constexpr size_t kScheduleWords = 4 * (kRounds + 1);

// The tables of FIPS-197, built by AesGenerateTables. State columns are 32-bit words whose low
// byte is row 0, so bytes enter and leave in the standard's order on any host.
uint8_t g_sbox[256];
uint8_t g_inverseSbox[256];
uint32_t g_roundConstants[kRounds];
uint32_t g_forward[4][256];  // MixColumns (2, 1, 1, 3) over the S-box, in four rotations
uint32_t g_reverse[4][256];  // InvMixColumns (14, 9, 13, 11) over the inverse S-box

uint32_t g_encryptionSchedule[kScheduleWords];
uint32_t g_decryptionSchedule[kScheduleWords];
int g_roundCount = 0;

// Multiplication by x in GF(2^8) modulo the AES polynomial 0x11B.
uint8_t Times2(uint8_t value) {
    return static_cast<uint8_t>((value << 1) ^ ((value & 0x80) ? 0x1B : 0));
}

uint32_t LoadWord(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void StoreWord(uint32_t word, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

uint8_t Byte(uint32_t word, int index) { return static_cast<uint8_t>(word >> (8 * index)); }

// Row r of the result through `box` from row r of the r-th word given.
uint32_t SubWordOf(const uint8_t box[256], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint32_t{box[Byte(a, 0)]} | uint32_t{box[Byte(b, 1)]} << 8 |
           uint32_t{box[Byte(c, 2)]} << 16 | uint32_t{box[Byte(d, 3)]} << 24;
}

// One column of a table round: row r taken from the r-th word given, looked up in table r.
uint32_t TableRound(const uint32_t tables[4][256], uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return tables[0][Byte(a, 0)] ^ tables[1][Byte(b, 1)] ^ tables[2][Byte(c, 2)] ^
           tables[3][Byte(d, 3)];
}

// Row r of output column c comes from input column c + r * step (mod 4): ShiftRows moves rows
// left, InvShiftRows right.
constexpr int kShiftRows = 1;
constexpr int kInverseShiftRows = 3;

// One block through the initial key addition, the table rounds and the final round (S-box, row
// shift and key, no column mixing). Encryption and the equivalent inverse cipher differ only in
// schedule, tables, box and shift direction.
void TransformBlock(const uint32_t* schedule, const uint32_t tables[4][256], const uint8_t box[256],
                    int step, const uint8_t* in, uint8_t* out) {
    uint32_t s[4];
    for (int j = 0; j < 4; ++j) s[j] = LoadWord(in + 4 * j) ^ schedule[j];
    const auto column = [&](int j, int r) { return s[(j + r * step) % 4]; };
    for (int round = 1; round < g_roundCount; ++round) {
        schedule += 4;
        uint32_t t[4];
        for (int j = 0; j < 4; ++j)
            t[j] = TableRound(tables, column(j, 0), column(j, 1), column(j, 2), column(j, 3)) ^
                   schedule[j];
        std::copy(t, t + 4, s);
    }
    schedule += 4;
    uint32_t t[4];
    for (int j = 0; j < 4; ++j)
        t[j] = SubWordOf(box, column(j, 0), column(j, 1), column(j, 2), column(j, 3)) ^ schedule[j];
    for (int j = 0; j < 4; ++j) StoreWord(t[j], out + 4 * j);
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void AesGenerateTables() {
    // Powers and logarithms of the generator 3.
    uint8_t power[256];
    uint8_t logarithm[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 256; ++i) {
        power[i] = x;
        logarithm[x] = static_cast<uint8_t>(i);
        x ^= Times2(x);
    }
    const auto multiply = [&](uint8_t a, uint8_t b) -> uint8_t {
        return (a && b) ? power[(logarithm[a] + logarithm[b]) % 255] : 0;
    };

    x = 1;
    for (uint32_t& constant : g_roundConstants) {
        constant = x;
        x = Times2(x);
    }

    // The S-box: the multiplicative inverse, then the affine transformation with 0x63.
    g_sbox[0] = 0x63;
    g_inverseSbox[0x63] = 0;
    for (int i = 1; i < 256; ++i) {
        const uint8_t inverse = power[255 - logarithm[i]];
        uint8_t s = inverse;
        for (int bits = 1; bits <= 4; ++bits) s ^= std::rotl(inverse, bits);
        s ^= 0x63;
        g_sbox[i] = s;
        g_inverseSbox[s] = static_cast<uint8_t>(i);
    }

    for (int i = 0; i < 256; ++i) {
        const uint8_t s = g_sbox[i];
        const uint32_t forward = uint32_t{multiply(2, s)} | uint32_t{s} << 8 | uint32_t{s} << 16 |
                                 uint32_t{multiply(3, s)} << 24;
        const uint8_t r = g_inverseSbox[i];
        const uint32_t reverse = uint32_t{multiply(14, r)} | uint32_t{multiply(9, r)} << 8 |
                                 uint32_t{multiply(13, r)} << 16 | uint32_t{multiply(11, r)} << 24;
        for (int k = 0; k < 4; ++k) {
            g_forward[k][i] = std::rotl(forward, 8 * k);
            g_reverse[k][i] = std::rotl(reverse, 8 * k);
        }
    }
}

void AesExpandKey(const uint8_t key[kAesKeySize]) {
    uint32_t* w = g_encryptionSchedule;
    for (int i = 0; i < 4; ++i) w[i] = LoadWord(key + 4 * i);
    for (size_t i = 4; i < kScheduleWords; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0) {
            // RotWord, SubWord and the round constant.
            const uint32_t rotated = std::rotl(t, 24);
            t = SubWordOf(g_sbox, rotated, rotated, rotated, rotated) ^ g_roundConstants[i / 4 - 1];
        }
        w[i] = w[i - 4] ^ t;
    }
    g_roundCount = kRounds;
    AesInvertKeySchedule();
}

void AesInvertKeySchedule() {
    // The round keys in reverse order, InvMixColumns on all but the first and the last. The
    // reverse tables apply InvMixColumns after the inverse S-box; the S-box undoes that first.
    for (int round = 0; round <= kRounds; ++round) {
        const uint32_t* from = g_encryptionSchedule + 4 * (kRounds - round);
        uint32_t* to = g_decryptionSchedule + 4 * round;
        for (int j = 0; j < 4; ++j) {
            const uint32_t word = from[j];
            to[j] = (round == 0 || round == kRounds)
                        ? word
                        : g_reverse[0][g_sbox[Byte(word, 0)]] ^ g_reverse[1][g_sbox[Byte(word, 1)]] ^
                              g_reverse[2][g_sbox[Byte(word, 2)]] ^
                              g_reverse[3][g_sbox[Byte(word, 3)]];
        }
    }
}

void AesEncryptBlock(const uint8_t* source, uint8_t* destination, size_t sourceOffset,
                     size_t destinationOffset) {
    TransformBlock(g_encryptionSchedule, g_forward, g_sbox, kShiftRows, source + sourceOffset,
                   destination + destinationOffset);
}

void AesDecryptBlock(const uint8_t* source, uint8_t* destination, size_t sourceOffset,
                     size_t destinationOffset) {
    TransformBlock(g_decryptionSchedule, g_reverse, g_inverseSbox, kInverseShiftRows,
                   source + sourceOffset, destination + destinationOffset);
}

void AesEncryptBuffer(uint8_t* buffer, const uint8_t key[kAesKeySize], size_t count) {
    AesGenerateTables();
    AesExpandKey(key);
    for (size_t offset = 0; count - offset >= kAesBlockSize; offset += kAesBlockSize)
        AesEncryptBlock(buffer, buffer, offset, offset);
}

void AesDecryptBuffer(uint8_t* buffer, const uint8_t key[kAesKeySize], size_t count) {
    AesGenerateTables();
    AesExpandKey(key);
    for (size_t offset = 0; count - offset >= kAesBlockSize; offset += kAesBlockSize)
        AesDecryptBlock(buffer, buffer, offset, offset);
}

void DeriveInstallerKey(const KeyMaterial& material, uint8_t key[kAesKeySize]) {
    const size_t start = material[kInstallerKeyStartIndex];
    for (size_t i = 0; i < kAesKeySize; ++i)
        key[i] = material[(start + kInstallerKeyStep * i) % material.size()];
}

bool TransformBytes(std::vector<uint8_t>& bytes, bool encrypt, const KeyMaterial& material) {
    uint8_t key[kAesKeySize];
    DeriveInstallerKey(material, key);
    const size_t size = bytes.size();
    // Room for one more block than the data needs; the zeros after the data are the padding.
    const size_t padded = (size + kAesBlockSize) & ~(kAesBlockSize - 1);
    try {
        bytes.resize(padded, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (encrypt)
        AesEncryptBuffer(bytes.data(), key, padded);
    else
        AesDecryptBuffer(bytes.data(), key, padded);
    // The extra block is never kept.
    bytes.resize((size % kAesBlockSize == 0) ? size : padded);
    return true;
}

namespace {

// Reads the whole of the open `in`, its length taken from it and bounded.
bool ReadBounded(std::FILE* in, std::vector<uint8_t>& bytes) {
    const int64_t length = OpenFileLength(in);
    if (length < 0 || static_cast<uint64_t>(length) > kMaxInstallerFileBytes) return false;
    const size_t size = static_cast<size_t>(length);
    try {
        bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return std::fread(bytes.data(), 1, size, in) == size;
}

}  // namespace

bool TransformFileBytes(const char* source, bool encrypt, const KeyMaterial& material,
                        std::vector<uint8_t>& output) {
    File in(std::fopen(source, "rb"));
    return in && ReadBounded(in.get(), output) && TransformBytes(output, encrypt, material);
}

bool TransformFile(const char* source, const char* destination, bool encrypt,
                   const KeyMaterial& material) {
    File in(std::fopen(source, "rb"));
    if (!in) return false;
    File out(std::fopen(destination, "wb"));
    if (!out) return false;
    std::vector<uint8_t> bytes;
    if (!ReadBounded(in.get(), bytes) || !TransformBytes(bytes, encrypt, material) ||
        std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) {
        out.reset();
        std::remove(destination);
        return false;
    }
    if (std::fclose(out.release()) != 0) {
        std::remove(destination);
        return false;
    }
    return true;
}
