// The EEPROM identity page: any bytes, any length. The parser rewrites the page's text fields.
#include "FuzzCheck.h"

#include "diskdevice/VendorPages.h"

namespace {

// Texts run to the first zero, 0xFF or blank: none of them is inside.
bool CleanText(const std::string& text) {
    if (text.size() > kEepromTextLength) return false;
    for (unsigned char c : text)
        if (c == 0 || c == 0xFF || c == ' ') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ExactCopy page(data, size);
    _R9L_EEPROM_TABLE table;
    const bool parsed = ParseEepromPage(kEepromTableKind, page.data(), page.size(), table);
    FUZZ_CHECK(parsed == (size >= kEepromPcbaOffset + kEepromTextLength));
    if (!parsed) {
        FUZZ_CHECK(table.WorldWideName.empty() && table.DriveSerialNumber.empty() && table.PcbaNumber.empty());
        return 0;
    }
    FUZZ_CHECK(table.WorldWideName.size() == 2 * kEepromWorldWideNameLength);
    FUZZ_CHECK(CleanText(table.DriveSerialNumber) && CleanText(table.PcbaNumber));

    // The page as the parser left it reads the same again, and so does a fresh copy.
    _R9L_EEPROM_TABLE again, fresh;
    FUZZ_CHECK(ParseEepromPage(kEepromTableKind, page.data(), page.size(), again));
    fuzz::ExactCopy copy(data, size);
    FUZZ_CHECK(ParseEepromPage(kEepromTableKind, copy.data(), copy.size(), fresh));
    for (const _R9L_EEPROM_TABLE* t : {&again, &fresh})
        FUZZ_CHECK(t->WorldWideName == table.WorldWideName && t->DriveSerialNumber == table.DriveSerialNumber &&
                   t->PcbaNumber == table.PcbaNumber);
    FUZZ_CHECK(!ParseEepromPage(kEepromTableKind + 1, page.data(), page.size(), again));
    return 0;
}
