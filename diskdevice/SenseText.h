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
