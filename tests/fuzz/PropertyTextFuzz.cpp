// Configuration-manager property values: the first byte picks the registry type, the rest is the
// value as returned. Also the number a property text denotes.
#include "FuzzCheck.h"

#include "discovery/PropertyText.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const uint32_t types[] = {regtype::String, regtype::Dword, regtype::MultiString, data[0]};
    const uint32_t type = types[data[0] % 4];
    const fuzz::ExactCopy value(data + 1, size - 1);

    const PropertyText text = FormatRegistryProperty(type, value.data(), value.size());
    FUZZ_CHECK(text.Text.size() <= std::max<size_t>(value.size(), 10));
    if (type == regtype::Dword) {
        FUZZ_CHECK(text.Valid == (value.size() >= 4));
        if (text.Valid) {
            const uint32_t number = value.data()[0] | value.data()[1] << 8 | value.data()[2] << 16 |
                                    static_cast<uint32_t>(value.data()[3]) << 24;
            FUZZ_CHECK(ParsePropertyNumber(text.Text) == std::optional<int64_t>(number));
        }
    }
    const PropertyText again = FormatRegistryProperty(type, value.data(), value.size());
    FUZZ_CHECK(again.Text == text.Text && again.Valid == text.Valid);

    const std::string_view raw(reinterpret_cast<const char*>(value.data()), value.size());
    FUZZ_CHECK(ParsePropertyNumber(raw) == ParsePropertyNumber(raw));
    return 0;
}
