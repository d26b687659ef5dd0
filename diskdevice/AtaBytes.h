// Byte helpers of ATA data: pure code, shared by the command layer and the page decoders.
#pragma once

#include <cstdint>

// Exchanges the two bytes of each of the first length / 2 words (ATA strings hold the first
// character in the high byte); an odd last byte stays.
void SwapWordBytes(uint8_t* data, int length);

// True when one of the `length` bytes is not 0; false for a length of 0 or less.
bool HasNonZeroByte(const uint8_t* data, int length);
