// Whether bytes or an open file are a Windows program: the WarpCache runner's check and the
// update's, side by side. The byte check is pure code, no Windows headers: the fuzz build
// compiles it natively.
#pragma once

#include <cstddef>
#include <cstdint>

// The machine field of the file header (IMAGE_FILE_MACHINE_AMD64 and _I386).
inline constexpr uint16_t kPeMachineX64 = 0x8664;
inline constexpr uint16_t kPeMachineX86 = 0x014C;

// True when the `size` bytes at `image` are a PE image for `machine`: "MZ", the new header's
// offset (at 0x3C) inside the image, "PE\0\0" there and the machine field after it.
// The WarpCache runner's check of the installer it deciphered: unlike the update's it has the
// whole image in memory and checks the machine, since the runner starts that program itself and
// another pair's installer is no program for this Windows.
bool IsPeImageFor(const uint8_t* image, size_t size, uint16_t machine);

// Where the image's certificate table (the security directory) lies in the file: its offset and
// size, read from the headers in the `size` bytes at `headers` (the file's start). False when they
// don't reach that far or the image has no table.
bool FindCertificateTable(const uint8_t* headers, size_t size, uint32_t& offset, uint32_t& length);
// True when the `size` bytes at `table` are one certificate entry whose length covers its PKCS#7
// signature (its DER length) and no more than the rounding of the entry to 8 bytes: nothing can
// ride in the table beside the signature, where the signed digest doesn't reach.
bool IsCertificateTableTight(const uint8_t* table, size_t size);

// The longest certificate table read; a longer one is no signature of the maker's.
inline constexpr uint32_t kMaxCertificateTableBytes = 1u << 20;

#ifdef _WIN32
#include <windows.h>

// True when the open file's certificate table is tight (IsCertificateTableTight); the file pointer
// is back at the start afterwards.
bool HasTightCertificateTable(HANDLE held);

// True when the open file starts with an MZ header whose PE header says "PE\0\0"; the file
// pointer is back at the start afterwards.
// The update's check of each unpacked program: unlike the runner's it reads the file where it
// lies (a short read is a "no") and leaves the machine alone, since it only decides whether the
// file can carry a signature; the signature check after it decides whether the file may stay.
bool IsPeImage(HANDLE held);
// True when the open file starts with "MZ": a program of some kind (PE, NE, DOS). The update
// holds every such file to the signature, whatever its name.
bool StartsWithMz(HANDLE held);
#endif
