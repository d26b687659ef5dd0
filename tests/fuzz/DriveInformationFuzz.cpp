// The maker's drive-information page: fourteen 16-byte text fields, any bytes, any length.
#include "FuzzCheck.h"

#include "diskdevice/VendorPages.h"

namespace {

// Every text field on the page is at most this many bytes, and each parsed string below is held to
// that limit.
constexpr size_t kFieldLength = 16;

// Compares only the fields listed here: the model, product code, value texts, numbers and some
// names and platform texts. It shows that parsing one page twice gives one record.
bool Same(const DriveInformation& a, const DriveInformation& b) {
    return a.Model == b.Model && a.PlatformName == b.PlatformName && a.PlatformVersionText == b.PlatformVersionText &&
           a.ProductCode == b.ProductCode && a.AgingText == b.AgingText && a.SubtrackText == b.SubtrackText &&
           a.BlockNoText == b.BlockNoText && a.EcTableSizeText == b.EcTableSizeText &&
           a.VacTableSizeText == b.VacTableSizeText && a.UseBlockPairNoName == b.UseBlockPairNoName &&
           a.Aging == b.Aging && a.Subtrack == b.Subtrack && a.BlockNo == b.BlockNo &&
           a.EcTableSize == b.EcTableSize && a.VacTableSize == b.VacTableSize;
}

// A value text is kept only when it converted to the number the record holds.
template <class Number, class Parse>
void CheckPair(const std::string& text, Number number, Parse parse) {
    // A non-empty text must convert through the given parser to exactly the stored number (a
    // Subtrack of 5 needs a text that parses to 5), and an empty text leaves the number at zero.
    FUZZ_CHECK(text.size() <= kFieldLength);
    if (!text.empty()) FUZZ_CHECK(parse(text) == std::optional<Number>(number));
    else FUZZ_CHECK(number == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The page sits in a block of its exact size, so any read one byte past the fuzzer's input is
    // reported.
    const fuzz::ExactCopy page(data, size);
    const DriveInformation info = ParseDriveInformationPage(page.data(), page.size());

    FUZZ_CHECK(info.PlatformName.size() <= kFieldLength && info.PlatformVersionText.size() <= kFieldLength);
    for (const std::string* name : {&info.AgingName, &info.SubtrackName, &info.BlockNoName, &info.EcTableSizeName,
                                    &info.VacTableSizeName, &info.UseBlockPairNoName})
        FUZZ_CHECK(name->size() <= kFieldLength);
    // Aging alone goes through the decimal parser, while the other values go through the integer
    // parser.
    CheckPair(info.AgingText, info.Aging, ParseDecimalText);
    CheckPair(info.SubtrackText, info.Subtrack, ParseIntegerText);
    CheckPair(info.BlockNoText, info.BlockNo, ParseIntegerText);
    CheckPair(info.EcTableSizeText, info.EcTableSize, ParseIntegerText);
    CheckPair(info.VacTableSizeText, info.VacTableSize, ParseIntegerText);
    // The use-block-pair value is never taken from the page, so its text stays empty and its
    // number zero.
    FUZZ_CHECK(info.UseBlockPairNoText.empty() && info.UseBlockPairNo == 0);

    // The model limits the product code: Trevalo allows 22 or 23, Quask allows 31, and any other
    // model must be the no-model value with no product code.
    switch (info.Model) {
        case kHardwareModelTrevalo: FUZZ_CHECK(info.ProductCode == 22 || info.ProductCode == 23); break;
        case kHardwareModelQuask: FUZZ_CHECK(info.ProductCode == 31); break;
        default: FUZZ_CHECK(info.Model == kNoHardwareModel && info.ProductCode == kNoProductCode);
    }
    const _SSD_HARDWARE_INFO record = HardwareInfoRecord(info);
    // The record copies the product code and fills UseBlockPairNo from BlockNo.
    FUZZ_CHECK(record.ProductCode == info.ProductCode && record.UseBlockPairNo == info.BlockNo);

    FUZZ_CHECK(Same(ParseDriveInformationPage(page.data(), page.size()), info));
    DriveInformation forgotten = info;
    // Forgetting values keeps the platform name but resets the model to none.
    forgotten.ForgetValues();
    FUZZ_CHECK(forgotten.PlatformName == info.PlatformName && forgotten.Model == kNoHardwareModel);
    return 0;
}
