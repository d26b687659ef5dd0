// The capability list of a PCI function's configuration space: 256 bytes from a device (a
// shorter input is padded with zeros, a longer one cut).
#include "FuzzCheck.h"

#include "system/PciCapabilities.h"

#include <algorithm>

namespace {

constexpr int kLinkStatus = 0x12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t bytes[kPciConfigSpaceSize] = {};
    std::copy(data, data + std::min<size_t>(size, kPciConfigSpaceSize), bytes);
    const fuzz::ExactCopy config(bytes, kPciConfigSpaceSize);

    int speed = -1, width = -1;
    const int found = PciFindExpressLink(config.data(), &speed, &width);
    FUZZ_CHECK(found == 0 || found == 1);
    FUZZ_CHECK(PciFindExpressLink(config.data(), nullptr, nullptr) == found);
    if (!found) {
        FUZZ_CHECK(speed == -1 && width == -1);
    } else {
        // The values are the Link Status word of an Express capability that lies whole behind
        // the header, dword-aligned.
        bool matches = false;
        for (int p = 0x40; p + kLinkStatus + 1 < kPciConfigSpaceSize; p += 4) {
            const int status = bytes[p + kLinkStatus] | bytes[p + kLinkStatus + 1] << 8;
            matches = matches || (bytes[p] == 0x10 && speed == (status & 0xF) && width == ((status >> 4) & 0x3F));
        }
        FUZZ_CHECK(matches);
    }

    // The header's bytes other than the capabilities pointer play no part.
    uint8_t other[kPciConfigSpaceSize];
    std::copy(bytes, bytes + kPciConfigSpaceSize, other);
    for (int i = 0; i < 0x40; ++i)
        if (i != 0x34) other[i] = static_cast<uint8_t>(~other[i]);
    int otherSpeed = -1, otherWidth = -1;
    FUZZ_CHECK(PciFindExpressLink(other, &otherSpeed, &otherWidth) == found && otherSpeed == speed &&
               otherWidth == width);

    // An Express capability first in the list, whole inside the space, is found at once.
    const int first = bytes[0x34] & 0xFC;
    if (bytes[0x34] != 0xFF && first >= 0x40 && bytes[first] == 0x10 && first + kLinkStatus + 1 < kPciConfigSpaceSize)
        FUZZ_CHECK(found == 1 && speed == (bytes[first + kLinkStatus] & 0xF));
    return 0;
}
