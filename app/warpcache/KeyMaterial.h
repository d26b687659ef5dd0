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
#include <string>

inline constexpr size_t kKeyMaterialSize = 256;
inline constexpr char kKeyMaterialFileName[] = "data.dat";

using KeyMaterial = std::array<uint8_t, kKeyMaterialSize>;

// The material that the file's bytes give: CR bytes dropped, 0x1A ends the data, at most 256
// bytes kept; the bytes not filled stay zero.
KeyMaterial ParseKeyMaterial(const uint8_t* bytes, size_t length);

// The material of the file at `path`; all zero when it can't be opened or read.
KeyMaterial ReadKeyMaterial(const std::string& path);
