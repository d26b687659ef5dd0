// The key material of the installer cipher: 256 bytes from "data.dat" beside the executable.
//
// The file is text as the C runtime's text mode would read it: carriage returns are dropped and
// a 0x1A byte ends the data. It is read in binary and filtered here, so that the result does
// not depend on how a runtime treats a lone CR. Pure code, no Windows headers: the build's
// enciphering tool compiles it natively too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

inline constexpr size_t kKeyMaterialSize = 256;
inline constexpr char kKeyMaterialFileName[] = "data.dat";
// The longest "data.dat" read: a few times what any real one holds. A longer one is refused before
// a byte of it is read.
inline constexpr uint64_t kMaxKeyMaterialFileBytes = uint64_t{64} << 20;

using KeyMaterial = std::array<uint8_t, kKeyMaterialSize>;

// The material that the file's bytes give: CR bytes dropped, 0x1A ends the data, at most 256
// bytes kept; the bytes not filled stay zero.
KeyMaterial ParseKeyMaterial(const uint8_t* bytes, size_t length);

// The length of an open file in bytes (past 2 GiB too), with its position back at the start; -1
// when it can't be had.
int64_t OpenFileLength(std::FILE* file);

// The material of the file at `path` (UTF-8, system/PathText.h), sized and read through one open
// of it; all zero when it can't be opened or read; none when it is longer than
// kMaxKeyMaterialFileBytes (no installer is deciphered then).
std::optional<KeyMaterial> ReadKeyMaterial(const std::string& path);
