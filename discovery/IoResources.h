// The I/O and memory ranges of a device node's allocated resources, collected descriptor by
// descriptor. Pure code over the descriptor bytes the configuration manager returns.
#pragma once

#include <cstddef>
#include <cstdint>

struct _IO_RANGE {
    uint64_t Base = 0;
    uint64_t End = 0;  // last address, inclusive
};

struct _IO_RESOURCE_TABLE {
    static constexpr uint32_t kMaxRanges = 8;
    uint32_t CommandCount = 0;                 // command ranges stored
    _IO_RANGE CommandRanges[kMaxRanges] = {};  // port ranges of exactly 8 ports, in order found
    _IO_RANGE ControlRanges[kMaxRanges] = {};  // 1 to 4 ports, beside the command range found last before it
    _IO_RANGE ExtraRange = {};                 // the last 32-bit memory range of a multiple of 1 KB
    uint32_t CommandRangesSeen = 0;            // also those past the table, so their control ranges are dropped too
};

// The header that starts every resource descriptor's data (IO_DES; memory descriptors share it),
// packed: count 32-bit, type 32-bit, base 64-bit, end 64-bit, flags 32-bit.
inline constexpr size_t kResourceHeaderSize = 28;
inline constexpr uint32_t kMemory32BitFlag = 0x2;  // fMD_32

// Adds one descriptor's data (`length` bytes as returned) to the table. Data shorter than the
// header, an unset base or end, or an end below the base add nothing. True when it was a command
// range.
bool AddResourceDescriptor(_IO_RESOURCE_TABLE& table, const uint8_t* data, size_t length);
