// STORAGE_DEVICE_DESCRIPTOR replies of any length: the header's offsets and size may point
// anywhere.
#include "FuzzCheck.h"

#include "discovery/PropertyText.h"

#include <algorithm>
#include <string_view>

namespace {

uint32_t Le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// A text taken from the reply: empty, or a run of the reply's own bytes (offset 0 names no
// text), with no terminator inside and no blank or control byte at either end.
bool FromTheReply(const std::string& text, const uint8_t* data, size_t size) {
    if (text.empty()) return true;
    if (text.find('\0') != std::string::npos) return false;
    if (static_cast<uint8_t>(text.front()) <= ' ' || static_cast<uint8_t>(text.back()) <= ' ') return false;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    return reply.find(text, 1) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy reply(data, size);
    const std::optional<StorageDescriptorFacts> facts = ParseStorageDescriptor(reply.data(), reply.size());
    FUZZ_CHECK(facts.has_value() == (size >= 32));
    if (!facts) return 0;
    FUZZ_CHECK(facts->BusType == Le32(data + 28) && facts->RemovableMedia == data[10]);
    FUZZ_CHECK(FromTheReply(facts->ProductRevision, data, size) && FromTheReply(facts->SerialNumber, data, size));
    const std::optional<StorageDescriptorFacts> again = ParseStorageDescriptor(reply.data(), reply.size());
    FUZZ_CHECK(again && again->BusType == facts->BusType && again->RemovableMedia == facts->RemovableMedia &&
               again->ProductRevision == facts->ProductRevision && again->SerialNumber == facts->SerialNumber);
    return 0;
}
