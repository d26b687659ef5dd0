// Configuration-manager property values: the first byte picks the registry type, the rest is the
// value as returned. Also the number a property text denotes.
#include "FuzzCheck.h"

#include "discovery/PropertyText.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// The number a property text denotes, by the standard library's own conversion: blanks around
// it, an optional sign, then "0x" and hexadecimal digits or decimal digits, within 64 bits.
std::optional<int64_t> NumberByTheLibrary(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > INT64_MAX)
        return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

}  // namespace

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
    FUZZ_CHECK(ParsePropertyNumber(raw) == NumberByTheLibrary(raw));
    return 0;
}
