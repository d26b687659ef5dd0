// The scan file's size of the tests' and the simulated build's copy of the library (see
// speedtest/ScanFileSize.h): the variable that sets it, a whole number of bytes, rounded up to
// whole chunks, at most kSpeedTestLargestFileBytes. Without it that copy scans kSpeedTestFileBytes.
#pragma once

#include <cstdint>

inline constexpr uint64_t kSpeedTestLargestFileBytes = 1ull << 50;
inline constexpr char kSpeedTestSizeVariable[] = "QUILLBOX_SCAN_BYTES";
