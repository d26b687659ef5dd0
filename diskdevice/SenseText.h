// SCSI status and sense data as message-log lines. Each function appends one string per line
// to the caller's vector; the caller moves them into the log (DiskDevice::AppendMessageLines).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "SCSI Status : <name>".
void sg_get_scsi_status_lines(int status, std::vector<std::string>& lines);

// The lines of `length` bytes of sense data; bytes past `length` are never read.
void sg_get_sense_lines(const char* leadIn, const uint8_t* sense, int length, bool raw,
                        std::vector<std::string>& lines);

// The ATA Status Return descriptor (0x09, 14 bytes: the error register at 3, the status at 13) of
// descriptor-format sense, wholly within its first `length` bytes: the drive's registers as a
// SCSI/ATA translator returned them. Null when the sense carries none, as a bridge's own does.
const uint8_t* AtaStatusReturnDescriptor(const uint8_t* sense, int length);
