// The cipher of the enciphered installer files: AES-128 in ECB mode with zero padding, keyed from
// the key material of "data.dat".
//
// Plain functions over process-wide tables and key schedules, rebuilt on every buffer operation:
// one transformation at a time. Pure code, no Windows headers: the build compiles it natively as
// well, to encipher the installer stand-ins with the very code that deciphers them.
#pragma once

#include "app/warpcache/KeyMaterial.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kAesKeySize = 16;

// Where the installer key lies in the key material: the start is the material's byte at
// kInstallerKeyStartIndex; key byte i is the byte at (start + kInstallerKeyStep * i) mod 256.
// An odd step gives 16 different positions whatever the start is.
inline constexpr size_t kInstallerKeyStartIndex = 0xA7;
inline constexpr size_t kInstallerKeyStep = 29;
static_assert(kInstallerKeyStep % 2 == 1, "an odd step keeps the 16 positions apart");

// The longest enciphered installer, or companion, the runner reads: a few times the largest real
// one. A longer file is refused before a byte of it is read.
inline constexpr uint64_t kMaxInstallerFileBytes = uint64_t{64} << 20;

// Reads `source` whole, enciphers (encrypt) or deciphers it with the installer key and writes
// `destination`: the source's length rounded up to a whole number of blocks, the gap filled with
// zeros before the transformation. Nothing records the first length. False when either file
// can't be opened, the source can't be sized, is longer than kMaxInstallerFileBytes or can't be
// read in full, or writing fails; a destination that was created is then removed. A wrong key
// can't be told: the format has no check.
bool TransformFile(const char* source, const char* destination, bool encrypt,
                   const KeyMaterial& material);
// The same transformation into memory: `output` gets what TransformFile would write. False when
// the source can't be opened, sized or read in full, or is longer than kMaxInstallerFileBytes.
bool TransformFileBytes(const char* source, bool encrypt, const KeyMaterial& material,
                        std::vector<uint8_t>& output);
// The transformation of bytes already read: `bytes` become what TransformFile would write of them.
// False when there is no room for them.
bool TransformBytes(std::vector<uint8_t>& bytes, bool encrypt, const KeyMaterial& material);

void DeriveInstallerKey(const KeyMaterial& material, uint8_t key[kAesKeySize]);

// ECB over the whole blocks of `buffer`, in place; trailing bytes short of a block stay as they
// are. Each call rebuilds the tables and both key schedules.
void AesEncryptBuffer(uint8_t* buffer, const uint8_t key[kAesKeySize], size_t count);
void AesDecryptBuffer(uint8_t* buffer, const uint8_t key[kAesKeySize], size_t count);

// The building blocks. AesGenerateTables builds the S-boxes, round constants and round tables;
// AesExpandKey builds the encryption schedule and, through AesInvertKeySchedule, the schedule of
// the equivalent inverse cipher. The block operations then transform one block from
// source + sourceOffset to destination + destinationOffset (the two may be the same block).
void AesGenerateTables();
void AesExpandKey(const uint8_t key[kAesKeySize]);
void AesInvertKeySchedule();
void AesEncryptBlock(const uint8_t* source, uint8_t* destination, size_t sourceOffset,
                     size_t destinationOffset);
void AesDecryptBlock(const uint8_t* source, uint8_t* destination, size_t sourceOffset,
                     size_t destinationOffset);
