// Replies of the USB host-controller and hub drivers, and the descriptors devices put in them:
// every reader gets the same bytes, as a reply of any length whose lengths may claim anything.
#include "FuzzCheck.h"

#include "discovery/UsbDescriptors.h"

#include <algorithm>

namespace {

void CheckName(const fuzz::ExactCopy& reply, usb::NameLayout layout) {
    const std::optional<uint32_t> actual = usb::NameReplyLength(reply.data(), reply.size(), layout);
    const std::u16string name = usb::NameFromReply(reply.data(), reply.size(), layout);
    if (!actual) {
        FUZZ_CHECK(name.empty());
        return;
    }
    FUZZ_CHECK(reply.size() >= layout.lengthOffset + 4);
    FUZZ_CHECK(*actual >= layout.nameOffset && *actual <= usb::kMaxNameReply);
    // The name lies inside both ActualLength and the bytes returned, and ends before any terminator.
    const size_t end = std::min<size_t>(*actual, reply.size());
    FUZZ_CHECK(name.size() <= (end - std::min(end, layout.nameOffset)) / 2);
    FUZZ_CHECK(name.find(u'\0') == std::u16string::npos);
    FUZZ_CHECK(usb::NameFromReply(reply.data(), reply.size(), layout) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy reply(data, size);
    CheckName(reply, usb::kControllerNameLayout);
    CheckName(reply, usb::kConnectionNameLayout);

    FUZZ_CHECK(usb::ParseConnectionInfo(reply.data(), reply.size()).has_value() ==
               (size >= usb::kConnectionInfoFixedSize));
    const std::optional<uint8_t> ports = usb::HubPortCount(reply.data(), reply.size());
    FUZZ_CHECK(ports.has_value() == (size > 6) && (!ports || *ports == data[6]));

    // The two passes of a configuration read, then the walk over the set that came back.
    if (const std::optional<uint16_t> total = usb::ConfigTotalLength(reply.data(), reply.size()))
        FUZZ_CHECK(size == usb::kDescriptorRequestSize + usb::kConfigDescriptorSize &&
                   *total >= usb::kConfigDescriptorSize);
    if (size >= usb::kDescriptorRequestSize) {
        const size_t length = size - usb::kDescriptorRequestSize;
        const uint8_t* set = reply.data() + usb::kDescriptorRequestSize;
        const uint16_t claimed = length >= 4 ? usb::ReadLe16(set + 2, 2) : 0;  // wTotalLength
        if (usb::ConfigSetComplete(reply.data(), reply.size(), claimed))
            FUZZ_CHECK(length == claimed && claimed >= usb::kConfigDescriptorSize);
        const std::vector<uint8_t> indexes = usb::ConfigStringIndexes(set, length);
        FUZZ_CHECK(indexes.size() <= length / 9);
        FUZZ_CHECK(std::find(indexes.begin(), indexes.end(), 0) == indexes.end());
        FUZZ_CHECK(usb::ConfigStringIndexes(set, length) == indexes);
    }

    // A string descriptor is taken only whole, and its language ids fill it.
    if (const auto descriptor = usb::StringDescriptorFromReply(reply.data(), reply.size())) {
        FUZZ_CHECK(descriptor->size() == size - usb::kDescriptorRequestSize);
        FUZZ_CHECK(descriptor->size() >= 2 && descriptor->size() % 2 == 0);
        FUZZ_CHECK((*descriptor)[0] == descriptor->size() && (*descriptor)[1] == 3);
        FUZZ_CHECK(usb::LanguageIds(*descriptor).size() == (descriptor->size() - 2) / 2);
    }
    // Language ids of any bytes stay inside them.
    const std::vector<uint8_t> bytes(data, data + size);
    FUZZ_CHECK(usb::LanguageIds(bytes).size() <= size / 2);
    return 0;
}
