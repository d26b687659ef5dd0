// Request layouts that the pass-through requests use and the mingw headers do not declare: the
// Windows structure of IOCTL_IDE_PASS_THROUGH and the private ATA blocks that the two SCSI
// miniport drivers ("CMD_IDE " and "LSILOGIC") take after their SRB_IO_CONTROL header.
#pragma once

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

namespace sim {

// IOCTL_IDE_PASS_THROUGH: the Windows ATA_PASS_THROUGH structure of that request (the older one,
// not ATA_PASS_THROUGH_EX). The data follows the header inside the request.
struct IdePassThroughRequest {
    IDEREGS IdeReg;
    ULONG DataBufferSize;
    UCHAR DataBuffer[1];
};
static_assert(offsetof(IdePassThroughRequest, DataBufferSize) == 8);
static_assert(offsetof(IdePassThroughRequest, DataBuffer) == 12);

// The header of an IOCTL_SCSI_MINIPORT request is SRB_IO_CONTROL in both builds.
static_assert(sizeof(SRB_IO_CONTROL) == 28);

// --- "CMD_IDE " miniport ---------------------------------------------------------------------
inline constexpr char kCmdIdeSignature[8] = {'C', 'M', 'D', '_', 'I', 'D', 'E', ' '};
inline constexpr ULONG kCmdIdeControlCode = 0x4202C;

// Direction and width bits of CmdIdeBlock::flags.
inline constexpr USHORT kCmdIdeDataOut = 0x01;
inline constexpr USHORT kCmdIdeDataIn = 0x02;
inline constexpr USHORT kCmdIdeCommand48Bit = 0x04;

// The ATA block after SRB_IO_CONTROL. The register block holds the current task file in bytes
// 0-6; a 48-bit command adds LBA 31:24, 39:32, 47:40 in bytes 7-9, features 15:8 in byte 10 and
// count 15:8 in byte 11. The driver returns the registers in the same places.
struct CmdIdeBlock {
    USHORT length;      // sizeof(CmdIdeBlock)
    USHORT flags;       // kCmdIdeData* | kCmdIdeCommand48Bit
    UCHAR pathId;
    UCHAR targetId;
    UCHAR lun;
    UCHAR cdbLength;    // 0
    ULONG dataLength;
    ULONG dataOffset;   // from the start of this block
    UCHAR registers[16];
    UCHAR reserved[12];
};
static_assert(sizeof(CmdIdeBlock) == 44);
static_assert(offsetof(CmdIdeBlock, flags) == 2 && offsetof(CmdIdeBlock, pathId) == 4 &&
              offsetof(CmdIdeBlock, cdbLength) == 7 && offsetof(CmdIdeBlock, dataLength) == 8 &&
              offsetof(CmdIdeBlock, dataOffset) == 12 && offsetof(CmdIdeBlock, registers) == 16);

// Where the 48-bit high-order registers sit in CmdIdeBlock::registers.
inline constexpr int kCmdIdeLbaLowHigh = 7;    // LBA 31:24, then 39:32 and 47:40
inline constexpr int kCmdIdeFeaturesHigh = 10;
inline constexpr int kCmdIdeCountHigh = 11;

// --- "LSILOGIC" miniport ---------------------------------------------------------------------
inline constexpr char kLsiSignature[8] = {'L', 'S', 'I', 'L', 'O', 'G', 'I', 'C'};
inline constexpr ULONG kLsiControlCode = 0;

// The two leading bytes every request of this driver carries.
inline constexpr UCHAR kLsiFixed0 = 0x04;
inline constexpr UCHAR kLsiFixed1 = 0x20;

// Values of LsiBlock::direction.
inline constexpr UCHAR kLsiDataIn = 0x10;
inline constexpr UCHAR kLsiDataOut = 0x08;

// The SCSI block after SRB_IO_CONTROL: a CDB (the SAT ATA PASS-THROUGH commands) with its data
// direction and length. A sense area of kLsiSenseAreaLength bytes follows the block, then the data.
struct LsiBlock {
    UCHAR fixed0;        // kLsiFixed0
    UCHAR fixed1;        // kLsiFixed1
    UCHAR reserved2;
    UCHAR scsiStatus;    // returned
    UCHAR portNumber;
    UCHAR lun;
    UCHAR cdbLength;
    UCHAR reserved7[9];
    UCHAR direction;     // kLsiDataIn, kLsiDataOut or 0
    UCHAR reserved17;
    USHORT timeout;      // seconds
    ULONG dataLength;
    ULONG senseAddress;  // 32 bits in both builds; 0: no sense is wanted
    ULONG reserved28;
    UCHAR cdb[16];
    UCHAR reserved48[80];
};
static_assert(sizeof(LsiBlock) == 128);
static_assert(offsetof(LsiBlock, scsiStatus) == 3 && offsetof(LsiBlock, portNumber) == 4 &&
              offsetof(LsiBlock, lun) == 5 && offsetof(LsiBlock, cdbLength) == 6 &&
              offsetof(LsiBlock, direction) == 16 && offsetof(LsiBlock, timeout) == 18 &&
              offsetof(LsiBlock, dataLength) == 20 && offsetof(LsiBlock, senseAddress) == 24 &&
              offsetof(LsiBlock, cdb) == 32);

inline constexpr size_t kLsiSenseAreaLength = 32;
inline constexpr size_t kLsiSenseAreaOffset = sizeof(SRB_IO_CONTROL) + sizeof(LsiBlock);  // in the request
inline constexpr size_t kLsiDataOffset = kLsiSenseAreaOffset + kLsiSenseAreaLength;
static_assert(kLsiSenseAreaOffset == 156 && kLsiDataOffset == 188);

}  // namespace sim
