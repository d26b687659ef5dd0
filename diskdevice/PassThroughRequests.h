// The request blocks of the seven pass-through transports. The Windows structures come from the
// system headers; what the headers lack (the IDE pass-through request, the two SCSI miniport
// blocks, the classic pass-through blocks with their sense and data areas) is declared here once,
// in the layout the drivers expect. Offsets are always taken with offsetof/sizeof: the pointer
// fields make the 64-bit layouts differ from the 32-bit ones.
#pragma once

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstddef>
#include <cstdint>

// --- SCSI pass-through with its sense area and (buffered) data area --------------------------

constexpr uint32_t kScsiSenseAreaSize = 64;
constexpr uint32_t kScsiBufferedDataSize = 16384;

struct SCSI_PASS_THROUGH_WITH_BUFFERS {
    SCSI_PASS_THROUGH Spt;
    ULONG Filler;  // keeps the sense area 4-byte aligned in the 32-bit layout
    UCHAR SenseBuf[kScsiSenseAreaSize];
    UCHAR DataBuf[kScsiBufferedDataSize];
};

struct SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER {
    SCSI_PASS_THROUGH_DIRECT Sptd;
    ULONG Filler;
    UCHAR SenseBuf[kScsiSenseAreaSize];
};

// --- IOCTL_ATA_PASS_THROUGH with the data inside the request ----------------------------------

struct ATA_PASS_THROUGH_EX_WITH_DATA {
    ATA_PASS_THROUGH_EX Apt;
    ULONG Filler;
    UCHAR Data[1];  // DataBufferOffset points here; the request is as long as the data needs
};
constexpr uint32_t kAtaBufferedHeaderSize = offsetof(ATA_PASS_THROUGH_EX_WITH_DATA, Data);

// --- IOCTL_IDE_PASS_THROUGH --------------------------------------------------------------------

struct IDE_PASS_THROUGH_REQUEST {
    IDEREGS IdeReg;        // sent registers, replaced by the returned ones
    ULONG DataBufferSize;  // bytes of DataBuffer
    UCHAR DataBuffer[1];
};
constexpr uint32_t kIdeHeaderSize = offsetof(IDE_PASS_THROUGH_REQUEST, DataBuffer);
constexpr uint32_t kIdeMaxDataLength = 512;

// --- IOCTL_SCSI_MINIPORT, signature "CMD_IDE " --------------------------------------------------

constexpr ULONG kCmdIdeControlCode = 0x4202C;

// The ATA block that follows SRB_IO_CONTROL.
struct CMD_IDE_ATA_BLOCK {
    USHORT Length;      // size of this block
    USHORT Flags;       // CMD_IDE_FLAG_*
    UCHAR PathId;
    UCHAR TargetId;
    UCHAR Lun;
    UCHAR CdbLength;    // 0: a task file, no CDB
    ULONG DataLength;
    ULONG DataOffset;   // counted from the start of this block
    UCHAR Registers[16];  // 0-6 task file; 48-bit: 7-9 LBA 31:24, 39:32, 47:40, 10 features high, 11 count high
    UCHAR Reserved[12];
};

enum : USHORT {
    CMD_IDE_FLAG_DATA_OUT = 0x01,
    CMD_IDE_FLAG_DATA_IN = 0x02,
    CMD_IDE_FLAG_48BIT = 0x04,
};

struct CMD_IDE_REQUEST {
    SRB_IO_CONTROL Srb;
    CMD_IDE_ATA_BLOCK Ata;
    UCHAR Data[1];
};
constexpr uint32_t kCmdIdeHeaderSize = offsetof(CMD_IDE_REQUEST, Data);

// --- IOCTL_SCSI_MINIPORT, signature "LSILOGIC" ---------------------------------------------------

constexpr uint32_t kLsiSenseAreaSize = 32;

// The SCSI I/O block that follows SRB_IO_CONTROL. Fields not named are sent as 0; what they mean
// is the driver's business.
struct LSI_SCSI_IO_BLOCK {
    UCHAR Fixed0;         // always 4
    UCHAR Fixed1;         // always 0x20
    UCHAR Reserved2;
    UCHAR ScsiStatus;     // returned
    UCHAR PortNumber;
    UCHAR Lun;
    UCHAR CdbLength;
    UCHAR Reserved7[9];
    UCHAR DirectionFlags;  // LSI_DIRECTION_*
    UCHAR Reserved17;
    USHORT TimeOut;        // seconds
    ULONG DataLength;
    ULONG SenseAddress;    // a 32-bit address of the sense area
    ULONG Reserved28;
    UCHAR Cdb[16];
    UCHAR Reserved48[80];
};

enum : UCHAR {
    LSI_DIRECTION_OUT = 0x08,
    LSI_DIRECTION_IN = 0x10,
};

struct LSI_REQUEST {
    SRB_IO_CONTROL Srb;
    LSI_SCSI_IO_BLOCK Io;
    UCHAR Sense[kLsiSenseAreaSize];
    UCHAR Data[1];
};
constexpr uint32_t kLsiHeaderSize = offsetof(LSI_REQUEST, Data);
