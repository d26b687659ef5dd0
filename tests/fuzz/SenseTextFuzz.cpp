// SCSI sense data as the drive layer logs it: any bytes, any length.
#include "FuzzCheck.h"

#include "diskdevice/SenseText.h"

#include <sstream>

namespace {

using Lines = std::vector<std::string>;

// The longest line the decoders make: an additional-sense text of at most 255 characters.
constexpr size_t kLongestLine = 256;
constexpr size_t kHexLineWidth = 60;

Lines SenseLines(const fuzz::ExactCopy& sense, bool raw) {
    Lines lines;
    sg_get_sense_lines(nullptr, sense.data(), static_cast<int>(sense.size()), raw, lines);
    return lines;
}

// The bytes a hex dump shows, in order.
std::vector<uint8_t> DumpedBytes(Lines::const_iterator begin, Lines::const_iterator end) {
    std::vector<uint8_t> bytes;
    for (auto line = begin; line != end; ++line) {
        FUZZ_CHECK(line->size() == kHexLineWidth);
        std::istringstream in(*line);
        for (std::string pair; in >> pair;) {
            FUZZ_CHECK(pair.size() == 2);
            bytes.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;  // a sense buffer is at most 252 bytes; more says nothing new
    const fuzz::ExactCopy sense(data, size);

    const Lines plain = SenseLines(sense, false);
    const Lines raw = SenseLines(sense, true);
    FUZZ_CHECK(!plain.empty());
    FUZZ_CHECK(fuzz::LinesWithin(raw, kLongestLine));
    // Every byte yields a few lines at most, whatever the descriptors claim.
    FUZZ_CHECK(raw.size() <= 16 + 3 * size);
    FUZZ_CHECK(SenseLines(sense, true) == raw);

    // The raw flag only adds the dump: the bytes decoded, from the first, none past the end.
    if (raw != plain) {
        FUZZ_CHECK(raw.size() > plain.size() + 1);
        FUZZ_CHECK(std::equal(plain.begin(), plain.end(), raw.begin()));
        FUZZ_CHECK(raw[plain.size()] == "Raw sense data (in hex):");
        const std::vector<uint8_t> dumped = DumpedBytes(raw.begin() + plain.size() + 1, raw.end());
        FUZZ_CHECK(!dumped.empty() && dumped.size() <= size);
        FUZZ_CHECK(raw.size() - plain.size() - 1 == (dumped.size() + 15) / 16);
        FUZZ_CHECK(std::equal(dumped.begin(), dumped.end(), sense.data()));
    }

    // The drive's registers, when found, lie wholly within the bytes given.
    const uint8_t* registers = AtaStatusReturnDescriptor(sense.data(), static_cast<int>(size));
    if (registers) {
        FUZZ_CHECK(registers >= sense.data() + 8 && registers + 14 <= sense.data() + size);
        FUZZ_CHECK(registers[0] == 0x09);
    }

    if (size > 0) {
        Lines status;
        sg_get_scsi_status_lines(data[0], status);
        FUZZ_CHECK(status.size() == 1 && status[0].rfind("SCSI Status : ", 0) == 0);
    }
    return 0;
}
