/*
 * Swaps the two bytes of each ATA word and scans raw buffers for a nonzero byte, both by index.
 */
#include "diskdevice/AtaBytes.h"

#include <utility>

void SwapWordBytes(uint8_t* data, int length) {
    if (!data) return;
    for (int i = 0; i + 1 < length; i += 2) std::swap(data[i], data[i + 1]);
}

bool HasNonZeroByte(const uint8_t* data, int length) {
    for (int i = 0; i < length; ++i)
        if (data[i]) return true;
    return false;
}
