/*
 * Turns a SCSI status byte or a sense buffer into lines of readable text, and finds the ATA Status
 * Return descriptor in descriptor-format sense. sg_get_sense_lines hands off to get_sense_lines,
 * which reads the header through sg_lib and then sends fixed-format data to FixedSenseLines and
 * descriptor-format data to get_sense_descriptors_lines. That walker passes each descriptor to
 * DescriptorLines and its per-type helpers, and hex-dumps the bytes they leave undecoded. Every
 * routine appends to the caller's vector and never clears it. Forwarded sense data re-enters
 * get_sense_lines for the sense it carries, with no lead-in and no raw dump.
 */
#include "diskdevice/SenseText.h"

#include "sg_lib.h"
#include "sg_unaligned.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

using Lines = std::vector<std::string>;

// Declared ahead so that decoders defined earlier can call them; ForwardedSenseLines and
// get_sense_lines call each other through these declarations.
void get_scsi_status_lines(int status, Lines& lines);
void get_sense_lines(const char* leadIn, const uint8_t* sense, int length, bool raw, Lines& lines);
void get_sense_descriptors_lines(const uint8_t* sense, int length, Lines& lines);
void uds_referral_descriptor_lines(Lines& lines, const uint8_t* d, int a);
void decode_tpgs_state(int state, char* buffer, int size);
void hex_dump_lines(const uint8_t* bytes, int length, Lines& lines);

const char kDescriptorTooShort[] = "   >> descriptor too short";

// The attribute lets the compiler check each call's arguments against its format string.
std::string Format(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// The first vsnprintf, run on a copy of the arguments, only measures the text. The second writes
// into a string of exactly that size, and passing size + 1 lets the terminator land in the
// string's own trailing null slot. A negative measure, which marks a formatting error, gives an
// empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // A va_list can be walked only once, so the measuring pass needs its own copy.
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(size > 0 ? size : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

// Indexed by the 4-bit sense key. The caller masks the key with 0x0F, so every value lands inside
// the table.
const char* const kSenseKeyNames[16] = {
    "No Sense",        "Recovered Error", "Not Ready", "Medium Error",
    "Hardware Error",  "Illegal Request", "Unit Attention", "Data Protect",
    "Blank Check",     "Key=9",           "Copy Aborted", "Aborted Command",
    "Equal",           "Volume Overflow", "Miscompare", "Completed",
};

struct StatusName {
    int value;
    const char* name;
};
// Searched with the status masked by 0x7E. Values missing from the table give "Unknown status".
const StatusName kStatusNames[] = {
    {0x00, "Good"},
    {0x02, "Check Condition"},
    {0x04, "Condition Met"},
    {0x08, "Busy"},
    {0x10, "Intermediate (obsolete)"},
    {0x14, "Intermediate-Condition Met (obs)"},
    {0x18, "Reservation Conflict"},
    {0x22, "Command Terminated (obsolete)"},
    {0x28, "Task set Full"},
    {0x30, "ACA Active"},
    {0x40, "Task Aborted"},
};

// The additional-sense text of the library, at most 255 characters.
std::string AscAscqText(int asc, int ascq) {
    char text[256];
    // The buffer starts as an empty string in case the library writes nothing. Its last byte is
    // forced to zero afterwards, so a full buffer still ends.
    text[0] = '\0';
    sg_get_asc_ascq_str(asc, ascq, sizeof text, text);
    text[sizeof text - 1] = '\0';
    return text;
}

// A 16-bit progress value as a percentage with two decimals: "50.00%".
std::string ProgressText(unsigned value) {
    // The whole percent is value*100/65536, and the hundredths come from the remainder divided by
    // 655. For example, 1000 gives 100000/65536 = 1, with remainder 34464; 34464/655 = 52, so the
    // text is "1.52%".
    return Format("%u.%02u%%", value * 100 / 65536, value * 100 % 65536 / 655);
}

// " bit N" when the bit-pointer-valid flag (bit 3) is set.
std::string BitPointerText(uint8_t flags) {
    // Bits 2:0 hold the bit number, so flags 0x0B give " bit 3".
    return (flags & 0x08) ? Format(" bit %d", flags & 0x07) : std::string();
}

// The field pointer of an Illegal Request: which byte (and bit) of the command or data was wrong.
std::string FieldPointerText(uint8_t flags, unsigned value) {
    // Bit 6 (C/D) chooses between the command and the parameter data as the place of the error.
    return Format("Error in %s byte %u", (flags & 0x40) ? "Command" : "Data", value) +
           BitPointerText(flags);
}

// The segment pointer of a Copy Aborted.
std::string SegmentPointerText(uint8_t flags, unsigned value) {
    // Bit 5 chooses whether the byte is counted from the segment descriptor or from the parameter
    // list.
    return Format("Relative to start of %s, byte %u",
                  (flags & 0x20) ? "segment descriptor" : "parameter list", value) +
           BitPointerText(flags);
}

std::string OverflowText(uint8_t flags) { return Format("overflow flag is %d", flags & 0x01); }

// Lines of bytes that no decoder took: "%02x " each, 24 to a line, the first line indented.
void UnprocessedLines(const uint8_t* bytes, int count, Lines& lines) {
    // Only the first line gets the four-space indent; clear() starts each later line bare. The
    // caller passes only positive counts.
    std::string line = "    ";
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 24 == 0) {
            lines.push_back(line);
            line.clear();
        }
        line += Format("%02x ", bytes[i]);
    }
    lines.push_back(line);
}

// Reads the sense header through the library without letting it look past `length`: for
// descriptor format it reads byte 4 whatever the length, so it is handed a zero-padded copy of
// the first bytes (it reads no further than byte 13). The reserved response codes 0x74 to 0x7F,
// which the library refuses, are read with the descriptor-format header layout so that they
// are reported as an unknown response code instead of as uninitialised data.
bool NormalizeSense(const uint8_t* sense, int length, sg_scsi_sense_hdr& header) {
    // A zeroed 16-byte copy, so the library reads zeros rather than bytes past a short buffer.
    uint8_t head[16] = {};
    std::memcpy(head, sense, std::min<size_t>(length, sizeof head));
    const uint8_t responseCode = head[0] & 0x7F;
    // Example: 0x75 is rewritten to 0x72 so that the library parses it as descriptor format. Codes
    // 0x70 to 0x73 are left as they are.
    if (responseCode > 0x73 && (responseCode & 0x70) == 0x70) head[0] = 0x72;
    if (!sg_scsi_normalize_sense(head, length, &header)) return false;
    // The true code is put back, so ResponseText reports 0x75 as unknown. get_sense_lines then
    // decodes such codes with the fixed-format decoder, because only 0x72 and 0x73 take the
    // descriptor path.
    header.response_code = responseCode;
    return true;
}

std::string ResponseText(int responseCode) {
    switch (responseCode) {
    case 0x70: return "Fixed format, current";
    case 0x71: return "Fixed format, <<<deferred>>>";
    case 0x72: return "Descriptor format, current";
    case 0x73: return "Descriptor format, <<<deferred>>>";
    default: return Format("Unknown response code: 0x%x", responseCode);
    }
}

// Data that is not extended sense, shown as the old non-extended layout. Needs 4 bytes.
void NonExtendedSenseLines(const uint8_t* sense, Lines& lines) {
    lines.push_back("Probably uninitialized data.");
    lines.push_back("  Try to view as SCSI-1 non-extended sense:");
    // Bit 7 is AdValid, bits 6:4 the error class and bits 3:0 the error code.
    lines.push_back(Format("  AdValid=%d  Error class=%d  Error code=%d", (sense[0] >> 7) & 1,
                           (sense[0] >> 4) & 7, sense[0] & 0x0F));
    if (sense[0] & 0x80)
        lines.push_back(Format("  lba=0x%x\n", ((sense[1] & 0x1F) << 16) + (sense[2] << 8) + sense[3]));
}

// The body of fixed-format sense data of `length` bytes (already cut to its additional length).
void FixedSenseLines(const uint8_t* sense, int length, int senseKey, int asc, int ascq,
                     Lines& lines) {
    // Byte 2, read below for the flags, needs at least 3 bytes.
    if (length <= 2) {
        lines.push_back(Format(" fixed descriptor length too short, len=%d", length));
        return;
    }
    // The ASC and ASCQ are bytes 12 and 13, so their text needs 13 bytes or more.
    if (length >= 13) lines.push_back(AscAscqText(asc, ascq));

    const bool valid = (sense[0] & 0x80) != 0;
    // The information field is bytes 3 to 6, big-endian. A buffer shorter than 7 bytes counts it
    // as zero.
    const uint32_t info = length >= 7 ? sg_get_unaligned_be32(sense + 3) : 0;
    std::string infoText;
    if (valid)
        infoText = Format("  Info fld=0x%x [%u] ", info, info);
    else if (info != 0)
        infoText = Format("  Valid=0, Info fld=0x%x [%u] ", info, info);
    const uint8_t flags = sense[2];
    if (flags & 0x80) infoText += " FMK";
    if (flags & 0x40) infoText += " EOM";
    if (flags & 0x20) infoText += " ILI";
    // The line is pushed only when it has something to show: a filemark, EOM or ILI flag, the
    // valid bit, or non-zero information.
    if ((flags & 0xE0) || valid || info != 0) lines.push_back(infoText);

    if (length > 14 && sense[14] != 0)
        lines.push_back(Format("  Field replaceable unit code: %d", sense[14]));

    // Bit 7 of byte 15 (SKSV) marks bytes 15 to 17 as sense-key specific. What they mean depends
    // on the sense key: key 10 is Copy Aborted in the name table.
    if (length >= 18 && (sense[15] & 0x80)) {
        const uint8_t f = sense[15];
        const unsigned v = sg_get_unaligned_be16(sense + 16);
        switch (senseKey) {
        case 0:
        case 2: lines.push_back("  Progress indication: " + ProgressText(v)); break;
        case 1:
        case 3:
        case 4: lines.push_back(Format("  Actual retry count: 0x%02x%02x", sense[16], sense[17])); break;
        case 5: lines.push_back("  Sense Key Specific: " + FieldPointerText(f, v)); break;
        case 6: lines.push_back("  Unit attention condition queue: " + OverflowText(f)); break;
        case 10: lines.push_back("  Segment pointer: " + SegmentPointerText(f, v)); break;
        default: lines.push_back(Format("  Sense_key: 0x%x unexpected", senseKey)); break;
        }
    }
}

// The lines of a sense-key-specific descriptor of `a` + 2 bytes; false when it is left
// undecoded (its bytes are then dumped).
bool SenseKeySpecificLines(const uint8_t* d, int a, int senseKey, Lines& lines) {
    const std::string header = "Descriptor type: Sense key specific:";
    // Bytes 4 to 6 hold the flags and the 16-bit value, so anything under 6 additional bytes is
    // treated as too short. The value is then read as 0, and the cases that break fall through to
    // the shared too-short line.
    const bool tooShort = a < 6;
    const unsigned v = tooShort ? 0 : sg_get_unaligned_be16(d + 5);
    switch (senseKey) {
    case 5:
        lines.push_back(header + " Field pointer");
        if (tooShort) break;
        lines.push_back("    " + FieldPointerText(d[4], v));
        return true;
    case 1:
    case 3:
    case 4:
        lines.push_back(header + " Actual retry count");
        if (tooShort) break;
        // The retry count is printed as its two raw bytes, high byte first.
        lines.push_back(Format("    0x%02x%02x", d[5], d[6]));
        return true;
    case 0:
    case 2:
        if (tooShort) {
            lines.push_back(header + " Progress indication: " + kDescriptorTooShort);
            return false;
        }
        lines.push_back(header + " Progress indication: " + ProgressText(v) + "\n");
        return true;
    case 10:
        lines.push_back(header + " Segment pointer");
        if (tooShort) break;
        lines.push_back(std::string(" ") + SegmentPointerText(d[4], v));
        return true;
    case 6:
        // The flag is in byte 4; a descriptor that ends before it is reported as too short.
        if (a < 3) {
            lines.push_back(header + " Unit attention condition queue: " + kDescriptorTooShort);
            return false;
        }
        lines.push_back(header + " Unit attention condition queue: " + OverflowText(d[4]));
        return true;
    default:
        lines.push_back(Format("%s Sense_key: 0x%x unexpected", header.c_str(), senseKey));
        return false;
    }
    lines.push_back(kDescriptorTooShort);
    return false;
}

// Requires 14 descriptor bytes. With the extend bit set, d[4] is the high byte of the count, and
// d[10], d[8] and d[6] are the upper three bytes of a 48-bit LBA above d[11], d[9] and d[7].
// Without it, only those lower three bytes form a 24-bit LBA.
void AtaStatusReturnLines(const uint8_t* d, Lines& lines) {
    const int extend = d[2] & 0x01;
    const int sectorCount = d[5] + (extend ? d[4] << 8 : 0);
    lines.push_back(Format("    extend=%d  error=0x%x  sector_count=0x%x", extend, d[3], sectorCount));
    if (extend)
        lines.push_back(Format("    lba=0x%02x%02x%02x%02x%02x%02x", d[10], d[8], d[6], d[11], d[9], d[7]));
    else
        lines.push_back(Format("    lba=0x%02x%02x%02x", d[11], d[9], d[7]));
    lines.push_back(Format("    device=0x%x  status=0x%x", d[12], d[13]));
}

void ForwardedSenseLines(const uint8_t* d, int a, Lines& lines) {
    static const char* const kSources[] = {"unknown", "Extended Copy command source device",
                                           "Extended Copy command destination device"};
    lines.push_back(Format("    FSDT: %s", (d[2] & 0x80) ? "set" : "clear"));
    // Source values 0 to 2 have names; any other value in the low nibble is shown as reserved with
    // its number.
    const int source = d[2] & 0x0F;
    if (source < 3)
        lines.push_back(Format("    Sense data source: %s", kSources[source]));
    else
        lines.push_back(Format("    Sense data source: reserved [%d]", source));
    char status[200];
    sg_get_scsi_status_str(d[3], sizeof status - 1, status);
    status[sizeof status - 1] = '\0';
    lines.push_back(Format("    Forwarded status: %s", status));
    // The forwarded sense occupies bytes 4 to a + 1, which is a - 2 bytes. It is decoded
    // recursively between marker lines.
    if (a > 2) {
        lines.push_back(" vvvvvvvvvvvvvvvv");
        get_sense_lines(nullptr, d + 4, a - 2, false, lines);
        lines.push_back(" ^^^^^^^^^^^^^^^^");
    }
}

// The line of a descriptor cut too short to decode: false, it is left undecoded.
bool TooShortLine(Lines& lines) {
    lines.push_back(kDescriptorTooShort);
    return false;
}

// Bytes 4-11 of an Information or Command specific descriptor, as one hexadecimal value.
std::string EightByteValueLine(const uint8_t* d) {
    return Format("    0x%02x%02x%02x%02x%02x%02x%02x%02x", d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
}

// The flags of a Stream commands descriptor, one line when any is set.
void StreamCommandsLine(const uint8_t* d, Lines& lines) {
    std::string text;
    if (d[3] & 0x80) text += "    FILEMARK";
    if (d[3] & 0x40) text += "    End Of Medium (EOM)";
    if (d[3] & 0x20) text += "    Incorrect Length Indicator (ILI)";
    if (!text.empty()) lines.push_back(text);
}

// The header and detail lines of one descriptor of `a` + 2 bytes (`a` is -1 for a descriptor
// cut after its type byte); false when it is left undecoded.
bool DescriptorLines(const uint8_t* d, int a, int senseKey, Lines& lines) {
    // Some descriptor types return false with only their header line when they are short, and
    // their bytes are then dumped. Others also print the too-short line.
    auto header = [&lines](const char* name) { lines.push_back(std::string("Descriptor type: ") + name); };
    auto tooShort = [&lines] { return TooShortLine(lines); };
    switch (d[0]) {
    case 0x00:
        header("Information");
        // Information is printed only when its VALID bit (bit 7 of byte 2) is set and all eight
        // bytes are present.
        if (a < 10 || !(d[2] & 0x80)) return false;
        lines.push_back(EightByteValueLine(d));
        return true;
    case 0x01:
        header("Command specific");
        if (a < 10) return false;
        lines.push_back(EightByteValueLine(d));
        return true;
    case 0x02:
        return SenseKeySpecificLines(d, a, senseKey, lines);
    case 0x03:
        header("Field replaceable unit");
        if (a < 2) return false;
        lines.push_back(Format("    code=0x%x\n", d[3]));
        return true;
    case 0x04:
        header("Stream commands");
        if (a < 2) return false;
        StreamCommandsLine(d, lines);
        return true;
    case 0x05:
        header("Block commands");
        if (a < 2) return tooShort();
        lines.push_back(Format("    Incorrect Length Indicator (ILI) %s", (d[3] & 0x20) ? "set" : "clear"));
        return true;
    case 0x06: header("OSD object identification"); return false;
    case 0x07: header("OSD response integrity check value"); return false;
    case 0x08: header("OSD attribute identification"); return false;
    case 0x09:
        header("ATA Status Return");
        if (a < 12) return false;
        AtaStatusReturnLines(d, lines);
        return true;
    case 0x0A:
        header("Progress indication");
        if (a < 6) return tooShort();
        // Bytes 2 to 4 carry the sense key and ASC/ASCQ of the operation in progress, and bytes 6
        // and 7 carry its progress.
        lines.push_back("    " + ProgressText(sg_get_unaligned_be16(d + 6)) +
                        Format(" [sense_key=0x%x asc,ascq=0x%x,0x%x]", d[2], d[3], d[4]));
        return true;
    case 0x0B:
        header("User data segment referral");
        if (a < 2) return tooShort();
        uds_referral_descriptor_lines(lines, d, a);
        return true;
    case 0x0C:
        header("Forwarded sense data");
        if (a < 2) return tooShort();
        ForwardedSenseLines(d, a, lines);
        return true;
    default:
        lines.push_back(Format("Descriptor type: Unknown or vendor specific [0x%x]", d[0]));
        return false;
    }
}

void get_scsi_status_lines(int status, Lines& lines) {
    const char* name = "Unknown status";
    for (const StatusName& entry : kStatusNames)
        if (entry.value == (status & 0x7E)) name = entry.name;
    lines.push_back(std::string("SCSI Status : ") + name);
}

void get_sense_lines(const char* leadIn, const uint8_t* sense, int length, bool raw,
                     Lines& lines) {
    // A null buffer or a length of zero or less gives a single line, even when a lead-in is given.
    if (length <= 0 || sense == nullptr) {
        lines.push_back("sense buffer empty");
        return;
    }
    if (leadIn) lines.push_back(leadIn);

    sg_scsi_sense_hdr header;
    int workingLength = length;
    // When the header cannot be read, a buffer of at least 4 bytes is shown in the old
    // non-extended layout, and the raw dump below still covers the full length.
    if (!NormalizeSense(sense, length, header)) {
        if (length < 4) {
            lines.push_back("sense buffer too short (4 byte minimum)");
            return;
        }
        NonExtendedSenseLines(sense, lines);
    } else {
        const bool fixedFormat = header.response_code == 0x70 || header.response_code == 0x71;
        // Fixed-format data is cut to its additional length in byte 7 plus the 8-byte header. For
        // example, a length of 32 with byte 7 equal to 10 gives 18, and the raw dump also stops
        // there.
        if (fixedFormat && length >= 8) workingLength = std::min(length, sense[7] + 8);
        lines.push_back(ResponseText(header.response_code) + ";  " +
                        Format("  Sense key: %s", kSenseKeyNames[header.sense_key & 0x0F]));
        if (header.response_code == 0x72 || header.response_code == 0x73) {
            lines.push_back(AscAscqText(header.asc, header.ascq));
            get_sense_descriptors_lines(sense, workingLength, lines);
        } else {
            FixedSenseLines(sense, workingLength, header.sense_key, header.asc, header.ascq, lines);
        }
    }
    if (raw) {
        lines.push_back("Raw sense data (in hex):");
        hex_dump_lines(sense, workingLength, lines);
    }
}

void get_sense_descriptors_lines(const uint8_t* sense, int length, Lines& lines) {
    // Descriptors begin at byte 8, and the area is the smaller of byte 7 and the bytes actually
    // given.
    if (length < 8 || sense[7] == 0) return;
    const int size = std::min<int>(sense[7], length - 8);
    const uint8_t* area = sense + 8;
    const int senseKey = sense[1] & 0x0F;
    for (int k = 0; k < size;) {
        const uint8_t* d = area + k;
        // A descriptor that starts on the last byte has no length byte; one whose length runs
        // past the area is cut to it.
        int a = k < size - 1 ? d[1] : -1;
        // For example, with size 10 and a descriptor at 8 claiming 6 bytes, a becomes 0. A cut
        // value is never below 0 here, because k is at most size - 2 whenever d[1] was read.
        if (k + a + 2 > size) a = size - k - 2;
        if (!DescriptorLines(d, a, senseKey, lines) && a > 0) UnprocessedLines(d + 2, a, lines);
        if (a < 0) lines.push_back("    short descriptor");
        // The step is at least 1, because a is never below -1, so the loop always ends. A
        // descriptor that starts on the last byte advances k by exactly one, to the end.
        k += a + 2;
    }
}

void uds_referral_descriptor_lines(std::vector<std::string>& lines, const uint8_t* d, int a) {
    lines.push_back(Format("   Not all referrals: %d\n", d[2] & 0x01));
    const uint8_t* referrals = d + 4;
    // The referrals follow the 4-byte descriptor header, so a + 2 - 4 bytes remain for them.
    const int size = a - 2;
    for (int k = 0, n = 1; k + 4 < size; ++n) {
        const uint8_t* r = referrals + k;
        const int entries = r[3];
        // Each referral is a 20-byte header plus 4 bytes for each port group named in byte 3. For
        // example, 2 entries make 28 bytes.
        const int referralSize = entries * 4 + 20;
        lines.push_back(Format("    Descriptor %d", n));
        // A referral that claims more bytes than remain stops the whole walk instead of reading
        // past the descriptor.
        if (k + referralSize > size) {
            lines.push_back("      truncated descriptor, stop");
            return;
        }
        lines.push_back(Format("      first uds LBA: 0x%08llX",
                               static_cast<unsigned long long>(sg_get_unaligned_be64(r + 4))));
        lines.push_back(Format("      last uds LBA:  0x%08llX",
                               static_cast<unsigned long long>(sg_get_unaligned_be64(r + 12))));
        for (int i = 0; i < entries; ++i) {
            const uint8_t* entry = r + 20 + 4 * i;
            char state[40];
            decode_tpgs_state(entry[0] & 0x0F, state, sizeof state);
            lines.push_back(Format("        tpg: %d  state: %s", (entry[2] << 8) + entry[3], state));
        }
        k += referralSize;
    }
}

void decode_tpgs_state(int state, char* buffer, int size) {
    // A null or empty buffer is left untouched. Otherwise snprintf cuts the text to fit and always
    // ends it.
    if (buffer == nullptr || size <= 0) return;
    switch (state) {
    case 0: std::snprintf(buffer, size, "active/optimized"); break;
    case 1: std::snprintf(buffer, size, "active/non optimized"); break;
    case 2: std::snprintf(buffer, size, "standby"); break;
    case 3: std::snprintf(buffer, size, "unavailable"); break;
    case 14: std::snprintf(buffer, size, "offline"); break;
    case 15: std::snprintf(buffer, size, "transitioning between states"); break;
    default: std::snprintf(buffer, size, "unknown: 0x%x", state); break;
    }
}

void hex_dump_lines(const uint8_t* bytes, int length, Lines& lines) {
    constexpr size_t kLineWidth = 60;
    // Each line holds 16 bytes with an extra space after the eighth. A full line is 4 + 48 + 1 =
    // 53 characters, padded with spaces to 60.
    for (int start = 0; start < length; start += 16) {
        std::string line = "    ";
        const int end = std::min(length, start + 16);
        for (int i = start; i < end; ++i) {
            if (i - start == 8) line += ' ';
            line += Format("%02x ", bytes[i]);
        }
        line.resize(kLineWidth, ' ');
        lines.push_back(line);
    }
}

}  // namespace

void sg_get_scsi_status_lines(int status, std::vector<std::string>& lines) {
    get_scsi_status_lines(status, lines);
}

const uint8_t* AtaStatusReturnDescriptor(const uint8_t* sense, int length) {
    // A descriptor needs at least 14 bytes: a 2-byte header and 12 bytes of fields.
    constexpr int kHeader = 8, kDescriptorBytes = 14;
    if (!sense || length < kHeader) return nullptr;
    const uint8_t responseCode = sense[0] & 0x7F;
    if (responseCode != 0x72 && responseCode != 0x73) return nullptr;
    // The descriptors run to the additional length's end, never past the bytes given.
    const int end = std::min(length, kHeader + sense[7]);
    // Each step jumps over 2 bytes plus the descriptor's own additional length, and needs both
    // header bytes inside the end to read that length. For example, with byte 7 equal to 14 and 32
    // bytes given, the end is 22; a type 0x09 at offset 8 fits, since 8 + 14 = 22.
    for (int at = kHeader; at + 2 <= end; at += 2 + sense[at + 1]) {
        // The result points into the caller's buffer and is valid only while that buffer lives.
        if (sense[at] == 0x09 && at + kDescriptorBytes <= end) return sense + at;
    }
    return nullptr;
}

void sg_get_sense_lines(const char* leadIn, const uint8_t* sense, int length, bool raw,
                        std::vector<std::string>& lines) {
    // Appends to `lines` without clearing it. When `raw` is set, a hex dump of the bytes
    // considered follows the decoded text.
    get_sense_lines(leadIn, sense, length, raw, lines);
}
