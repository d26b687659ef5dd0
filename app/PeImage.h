// Whether bytes are a Windows program for a given machine: what the WarpCache runner checks of
// the installer it deciphered before starting it. Pure code, no Windows headers: the fuzz build
// compiles it natively.
#pragma once

#include <cstddef>
#include <cstdint>

// The machine field of the file header (IMAGE_FILE_MACHINE_AMD64 and _I386).
inline constexpr uint16_t kPeMachineX64 = 0x8664;
inline constexpr uint16_t kPeMachineX86 = 0x014C;

// True when the `size` bytes at `image` are a PE image for `machine`: "MZ", the new header's
// offset (at 0x3C) inside the image, "PE\0\0" there and the machine field after it.
bool IsPeImageFor(const uint8_t* image, size_t size, uint16_t machine);
