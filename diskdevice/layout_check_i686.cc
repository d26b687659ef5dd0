// Compiled in the 32-bit build only: the request layouts the drive layer sends must sit at the
// byte offsets that the 32-bit drivers expect.
#include "diskdevice/DiskDevice.h"
#include "diskdevice/PassThroughRequests.h"
#include "diskdevice/ResultCodes.h"

#include <cstddef>

// Every offset below that follows a pointer member assumes 4-byte pointers. On a 64-bit build
// those members would widen and move whatever comes after them, so this file refuses to compile
// there.
static_assert(sizeof(void*) == 4, "this file checks the 32-bit layouts");
// Message starts at 4 and Code at 260, which leaves 256 bytes from one to the other.
static_assert(offsetof(_ERROR_CODE_ENTRY, Message) == 4 && offsetof(_ERROR_CODE_ENTRY, Code) == 260);

// Control codes.
static_assert(IOCTL_ATA_PASS_THROUGH_DIRECT == 0x4D030);
// Each control code is pinned to its exact number, so a header that defines one differently stops
// the build instead of sending a request under another code.
static_assert(IOCTL_ATA_PASS_THROUGH == 0x4D02C);
static_assert(IOCTL_IDE_PASS_THROUGH == 0x4D028);
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == 0x4D014);
static_assert(IOCTL_SCSI_PASS_THROUGH == 0x4D004);
static_assert(IOCTL_SCSI_MINIPORT == 0x4D008);

// Task file and SCSI address.
static_assert(sizeof(IDEREGS) == 8);
// The eight registers sit one byte each, in task-file order from 0 to 7 with nothing between them,
// which is why the size check above comes to exactly 8.
static_assert(offsetof(IDEREGS, bFeaturesReg) == 0 && offsetof(IDEREGS, bSectorCountReg) == 1 &&
              offsetof(IDEREGS, bSectorNumberReg) == 2 && offsetof(IDEREGS, bCylLowReg) == 3 &&
              offsetof(IDEREGS, bCylHighReg) == 4 && offsetof(IDEREGS, bDriveHeadReg) == 5 &&
              offsetof(IDEREGS, bCommandReg) == 6 && offsetof(IDEREGS, bReserved) == 7);
static_assert(sizeof(SCSI_ADDRESS) == 8);
// Length takes the first 4 bytes, then PortNumber, PathId, TargetId and Lun take one byte each at
// 4 to 7, filling all 8 bytes.
static_assert(offsetof(SCSI_ADDRESS, Length) == 0 && offsetof(SCSI_ADDRESS, PortNumber) == 4 &&
              offsetof(SCSI_ADDRESS, PathId) == 5 && offsetof(SCSI_ADDRESS, TargetId) == 6 &&
              offsetof(SCSI_ADDRESS, Lun) == 7);

// ATA_PASS_THROUGH_DIRECT (DiskDevice.AptDirect).
static_assert(sizeof(ATA_PASS_THROUGH_DIRECT) == 40);
// The program's own AptDirect must match the 40 bytes of the structure it is sent as.
static_assert(sizeof(DiskDevice::AptDirect) == 40);
// DataBuffer is a pointer here. At offset 20 with 4-byte pointers it ends at 24, and the two
// 8-byte task files then take 24 to 31 and 32 to 39, ending the 40 bytes.
static_assert(offsetof(ATA_PASS_THROUGH_DIRECT, Length) == 0 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, AtaFlags) == 2 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, PathId) == 4 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, TargetId) == 5 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, Lun) == 6 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, ReservedAsUchar) == 7 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, DataTransferLength) == 8 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, TimeOutValue) == 12 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, ReservedAsUlong) == 16 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, PreviousTaskFile) == 24 &&
              offsetof(ATA_PASS_THROUGH_DIRECT, CurrentTaskFile) == 32);
// Each flag is its own bit, so flags combine by OR: a 48-bit DMA read is 0x02 | 0x08 | 0x10 =
// 0x1A.
static_assert(ATA_FLAGS_DRDY_REQUIRED == 0x01 && ATA_FLAGS_DATA_IN == 0x02 &&
              ATA_FLAGS_DATA_OUT == 0x04 && ATA_FLAGS_48BIT_COMMAND == 0x08 &&
              ATA_FLAGS_USE_DMA == 0x10);

// IOCTL_ATA_PASS_THROUGH request with its data.
static_assert(sizeof(ATA_PASS_THROUGH_EX) == 40);
// The buffered form keeps the direct form's offsets, with DataBufferOffset at 20 where the direct
// form holds its pointer.
static_assert(offsetof(ATA_PASS_THROUGH_EX, Length) == 0 &&
              offsetof(ATA_PASS_THROUGH_EX, AtaFlags) == 2 &&
              offsetof(ATA_PASS_THROUGH_EX, PathId) == 4 &&
              offsetof(ATA_PASS_THROUGH_EX, DataTransferLength) == 8 &&
              offsetof(ATA_PASS_THROUGH_EX, TimeOutValue) == 12 &&
              offsetof(ATA_PASS_THROUGH_EX, ReservedAsUlong) == 16 &&
              offsetof(ATA_PASS_THROUGH_EX, DataBufferOffset) == 20 &&
              offsetof(ATA_PASS_THROUGH_EX, PreviousTaskFile) == 24 &&
              offsetof(ATA_PASS_THROUGH_EX, CurrentTaskFile) == 32);
static_assert(offsetof(ATA_PASS_THROUGH_EX_WITH_DATA, Filler) == 40);
// kAtaBufferedHeaderSize is pinned at 44, four bytes past where Filler begins at 40, right after
// the 40-byte header.
static_assert(kAtaBufferedHeaderSize == 44);

// IDE pass-through request.
static_assert(offsetof(IDE_PASS_THROUGH_REQUEST, IdeReg) == 0 &&
              offsetof(IDE_PASS_THROUGH_REQUEST, DataBufferSize) == 8);
// kIdeHeaderSize is pinned at 12, four bytes past DataBufferSize's offset of 8.
static_assert(kIdeHeaderSize == 12);

// SCSI_PASS_THROUGH with sense and data (DiskDevice.SptBuffer).
static_assert(sizeof(SCSI_PASS_THROUGH) == 44);
// Cdb at 28 in a 44-byte structure leaves 16 bytes from Cdb to the end. DataIn takes the direction
// codes pinned further down.
static_assert(offsetof(SCSI_PASS_THROUGH, Length) == 0 &&
              offsetof(SCSI_PASS_THROUGH, ScsiStatus) == 2 &&
              offsetof(SCSI_PASS_THROUGH, PathId) == 3 &&
              offsetof(SCSI_PASS_THROUGH, TargetId) == 4 &&
              offsetof(SCSI_PASS_THROUGH, Lun) == 5 &&
              offsetof(SCSI_PASS_THROUGH, CdbLength) == 6 &&
              offsetof(SCSI_PASS_THROUGH, SenseInfoLength) == 7 &&
              offsetof(SCSI_PASS_THROUGH, DataIn) == 8 &&
              offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12 &&
              offsetof(SCSI_PASS_THROUGH, TimeOutValue) == 16 &&
              offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 20 &&
              offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 24 &&
              offsetof(SCSI_PASS_THROUGH, Cdb) == 28);
static_assert(sizeof(SCSI_PASS_THROUGH_WITH_BUFFERS) == 16496);
// SptBuffer must keep the same 16496 bytes as the structure it is sent as.
static_assert(sizeof(DiskDevice::SptBuffer) == 16496);
// SenseBuf at 48 and DataBuf at 112 leave 64 bytes for sense data, and 16496 − 112 = 16384 bytes
// from DataBuf to the end.
static_assert(offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, Filler) == 44 &&
              offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, SenseBuf) == 48 &&
              offsetof(SCSI_PASS_THROUGH_WITH_BUFFERS, DataBuf) == 112);
// These are the values DataIn takes: 0 for data out to the device, 1 for data in from it, and 2
// when unspecified.
static_assert(SCSI_IOCTL_DATA_OUT == 0 && SCSI_IOCTL_DATA_IN == 1 && SCSI_IOCTL_DATA_UNSPECIFIED == 2);

// SCSI_PASS_THROUGH_DIRECT with sense (DiskDevice.SptdBuffer).
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == 44);
// The direct form matches the buffered one from offset 12 on, with a DataBuffer pointer at 20
// where the buffered form keeps an offset.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 20 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 24 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == 28);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER) == 112);
static_assert(sizeof(DiskDevice::SptdBuffer) == 112);
// SenseBuf at 48 in a 112-byte structure leaves 64 bytes from it to the end.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT_WITH_BUFFER, SenseBuf) == 48);

// SRB_IO_CONTROL, the head of both miniport requests.
static_assert(sizeof(SRB_IO_CONTROL) == 28);
// Signature spans the 8 bytes from 4 to 12, as long as the 8-character signatures "CMD_IDE " and
// "LSILOGIC". Length ends the 28 bytes at 24.
static_assert(offsetof(SRB_IO_CONTROL, HeaderLength) == 0 &&
              offsetof(SRB_IO_CONTROL, Signature) == 4 && offsetof(SRB_IO_CONTROL, Timeout) == 12 &&
              offsetof(SRB_IO_CONTROL, ControlCode) == 16 &&
              offsetof(SRB_IO_CONTROL, ReturnCode) == 20 && offsetof(SRB_IO_CONTROL, Length) == 24);

// "CMD_IDE " request.
static_assert(offsetof(CMD_IDE_REQUEST, Ata) == 28);
static_assert(sizeof(CMD_IDE_ATA_BLOCK) == 44);
static_assert(offsetof(CMD_IDE_ATA_BLOCK, Length) == 0 && offsetof(CMD_IDE_ATA_BLOCK, Flags) == 2 &&
              offsetof(CMD_IDE_ATA_BLOCK, PathId) == 4 &&
              offsetof(CMD_IDE_ATA_BLOCK, TargetId) == 5 && offsetof(CMD_IDE_ATA_BLOCK, Lun) == 6 &&
              offsetof(CMD_IDE_ATA_BLOCK, CdbLength) == 7 &&
              offsetof(CMD_IDE_ATA_BLOCK, DataLength) == 8 &&
              offsetof(CMD_IDE_ATA_BLOCK, DataOffset) == 12 &&
              offsetof(CMD_IDE_ATA_BLOCK, Registers) == 16);
// 72 is 28 + 44: the SRB_IO_CONTROL head plus the ATA block that follows it directly.
static_assert(kCmdIdeHeaderSize == 72);

// "LSILOGIC" request.
static_assert(offsetof(LSI_REQUEST, Io) == 28);
static_assert(sizeof(LSI_SCSI_IO_BLOCK) == 128);
// SenseAddress at 24 leaves 8 bytes before Cdb at 32.
static_assert(offsetof(LSI_SCSI_IO_BLOCK, Fixed0) == 0 && offsetof(LSI_SCSI_IO_BLOCK, Fixed1) == 1 &&
              offsetof(LSI_SCSI_IO_BLOCK, ScsiStatus) == 3 &&
              offsetof(LSI_SCSI_IO_BLOCK, PortNumber) == 4 && offsetof(LSI_SCSI_IO_BLOCK, Lun) == 5 &&
              offsetof(LSI_SCSI_IO_BLOCK, CdbLength) == 6 &&
              offsetof(LSI_SCSI_IO_BLOCK, DirectionFlags) == 16 &&
              offsetof(LSI_SCSI_IO_BLOCK, TimeOut) == 18 &&
              offsetof(LSI_SCSI_IO_BLOCK, DataLength) == 20 &&
              offsetof(LSI_SCSI_IO_BLOCK, SenseAddress) == 24 &&
              offsetof(LSI_SCSI_IO_BLOCK, Cdb) == 32);
// 28 + 128 = 156, so Sense starts right where the SCSI I/O block ends.
static_assert(offsetof(LSI_REQUEST, Sense) == 156);
// 188 is 32 bytes past where Sense starts at 156.
static_assert(kLsiHeaderSize == 188);
