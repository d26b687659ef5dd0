#include "speedtest/testing/ScanFileSize.h"

#include "speedtest/ScanFileSize.h"
#include "speedtest/SpeedTestDll.h"

#include <windows.h>

// 0 when the variable's value is not a positive whole number of bytes up to
// kSpeedTestLargestFileBytes: nothing runs on a size nobody meant.
uint64_t ScanFileBytes() {
    char text[32];
    const DWORD length = ::GetEnvironmentVariableA(kSpeedTestSizeVariable, text, sizeof text);
    if (length == 0) return kSpeedTestFileBytes;
    if (length >= sizeof text) return 0;
    uint64_t value = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > kSpeedTestLargestFileBytes) return 0;
    }
    if (value == 0) return 0;
    return (value + kSpeedTestChunkBytes - 1) / kSpeedTestChunkBytes * kSpeedTestChunkBytes;
}
