/*
 * Supplies the shipped library's scan size: always kSpeedTestFileBytes, 2^30 bytes, 1024 whole
 * chunks.
 */
#include "speedtest/ScanFileSize.h"

#include "speedtest/SpeedTestDll.h"

uint64_t ScanFileBytes() { return kSpeedTestFileBytes; }
