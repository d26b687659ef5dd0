// IDENTIFY DEVICE replies of any length and content.
#include "FuzzCheck.h"

#include "diskdevice/Identify.h"

#include <cctype>

namespace {

// True when every byte is printable ASCII, 0x20 through 0x7E, and an empty text passes.
bool Printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

// Passes only 0-9 and A-F, because lowercase a-f fail the islower test.
bool HexDigits(const std::string& text) {
    for (unsigned char c : text)
        if (!std::isxdigit(c) || std::islower(c)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy reply(data, size);
    const std::optional<_IDENTIFY> id = DecodeIdentify(reply.data(), reply.size());
    // A reply decodes only when it is exactly kIdentifyPageSize bytes, and any other length gives
    // no value.
    FUZZ_CHECK(id.has_value() == (size == kIdentifyPageSize));
    if (!id) return 0;

    FUZZ_CHECK(id->Valid);
    FUZZ_CHECK(id->ModelName.size() == 40 && Printable(id->ModelName));
    // The serial is either empty or 20 printable characters.
    FUZZ_CHECK(id->SerialNumber.empty() || (id->SerialNumber.size() == 20 && Printable(id->SerialNumber)));
    FUZZ_CHECK(id->FirmwareRevision.size() <= 8 && id->FirmwareVersion.size() <= 8);
    FUZZ_CHECK(id->VID.size() + id->PID.size() <= 40);
    FUZZ_CHECK(id->WorldWideName.size() == 16 && HexDigits(id->WorldWideName));
    // The 28-bit LBA count must fit in 32 bits.
    FUZZ_CHECK(id->MaxLba28 <= 0xFFFFFFFFu);
    FUZZ_CHECK(id->CapacityGB >= 0);

    const std::vector<std::string> lines = IdentifyReportLines(*id);
    // The report is always eight lines, each at most 64 characters, and decoding the same reply
    // again gives an equal result.
    FUZZ_CHECK(lines.size() == 8 && fuzz::LinesWithin(lines, 64));
    FUZZ_CHECK(DecodeIdentify(reply.data(), reply.size()) == id);
    return 0;
}
