// "SpeedTestDll.dll": the diagnostic scan of a volume. The program loads it at run time from its
// own folder and calls its three exports by name, all with the C calling convention.
//
// A scan works on one new file of its own in the volume's root, which grows as it is filled: it
// never opens an existing file, the volume or the disk. The read phase (progress 0 to 50) fills
// the file with one seeded pattern and reads it back; the write phase (50 to 100) writes a second
// pattern, flushes it and reads it back. Every chunk read is checked; a mismatch, an I/O error or
// a stop ends the scan below 100.
#pragma once

#include <cstddef>
#include <cstdint>

// What SpeedTestStatus fills: little-endian IEEE-754 doubles, no padding.
struct SpeedTestStatusRecord {
    double Progress;    // 0 to 100; 0-50 the read phase, 50-100 the write phase
    double WriteSpeed;  // MB/s (10^6 bytes a second), once measured
    double ReadSpeed;   // MB/s, once measured
};
static_assert(sizeof(SpeedTestStatusRecord) == 24, "the status record is 24 bytes");
static_assert(offsetof(SpeedTestStatusRecord, Progress) == 0);
static_assert(offsetof(SpeedTestStatusRecord, WriteSpeed) == 8);
static_assert(offsetof(SpeedTestStatusRecord, ReadSpeed) == 16);

// The library's file name and its exports.
inline constexpr char kSpeedTestLibraryName[] = "SpeedTestDll.dll";
inline constexpr char kSpeedTestStartExport[] = "SpeedTestStart";
inline constexpr char kSpeedTestStatusExport[] = "SpeedTestStatus";
inline constexpr char kSpeedTestStopExport[] = "SpeedTestStop";

// SpeedTestStart(root): `root` is a zero-terminated UTF-16 root "X:\" and nothing else. Returns
// non-zero once the file exists and the worker runs; 0 for any other root, while a scan runs,
// when the volume's free space is below the file's size plus kSpeedTestSpareBytes, or when the
// file can't be made.
using SpeedTestStartFunction = uint8_t(__cdecl*)(const wchar_t* root);
// SpeedTestStatus(record): 1 while the scan runs, 0 once it has ended (or none ran); the record
// is filled in both cases.
using SpeedTestStatusFunction = uint8_t(__cdecl*)(SpeedTestStatusRecord* record);
// SpeedTestStop(): asks the worker to stop and returns once it has ended and its file is gone.
using SpeedTestStopFunction = void(__cdecl*)();

// The scan file's size (see ScanFileSize.h), read and written in chunks, and the free space a
// scan leaves beside its file.
inline constexpr uint64_t kSpeedTestChunkBytes = 1u << 20;
inline constexpr uint64_t kSpeedTestFileBytes = 1ull << 30;
inline constexpr uint64_t kSpeedTestSpareBytes = 64ull << 20;
