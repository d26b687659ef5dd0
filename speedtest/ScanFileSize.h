// The size of a scan's file. The library as it ships has one size (ScanFileSize.cpp) and reads
// nothing from outside to choose another. The copy that the tests and the simulated build place
// beside their programs is built with testing/ScanFileSize.cpp instead, which takes a smaller
// size from their environment; it never goes beside the production program.
#pragma once

#include <cstdint>

// Whole chunks of kSpeedTestChunkBytes; 0 refuses the scan.
uint64_t ScanFileBytes();
