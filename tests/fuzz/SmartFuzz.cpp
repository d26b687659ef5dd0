// S.M.A.R.T. attribute and threshold pages of any content: the input is the data page, the
// threshold page and up to four bytes of drive facts (model type, capacity class, product code).
#include "FuzzCheck.h"

#include "diskdevice/Smart.h"

namespace {

// Fills the drive facts from the input bytes left after the two pages, and a field with no byte
// keeps its default. For example, bytes {5, 0x34, 0x12} give ModelType 5 and CapacityClass 0x1234,
// and ProductCode stays unset.
SmartDriveFacts Facts(const uint8_t* bytes, size_t count) {
    SmartDriveFacts facts;
    if (count > 0) facts.ModelType = bytes[0];
    if (count > 2) facts.CapacityClass = bytes[1] | bytes[2] << 8;
    if (count > 3) facts.ProductCode = static_cast<int8_t>(bytes[3]);
    return facts;
}

// True only for exactly two characters from 0-9 and A-F, so a lowercase id fails.
bool UpperHexByte(const std::string& text) {
    if (text.size() != 2) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Takes exactly two pages plus zero to four fact bytes; any other size is turned away with -1.
    if (size < 2 * kSmartPageSize || size > 2 * kSmartPageSize + 4) return -1;
    const fuzz::ExactCopy values(data, kSmartPageSize);
    const fuzz::ExactCopy thresholds(data + kSmartPageSize, kSmartPageSize);
    const SmartDriveFacts facts = Facts(data + 2 * kSmartPageSize, size - 2 * kSmartPageSize);

    std::vector<_SMART_ATTRIBUTE_DATA> rows = DecodeSmartAttributes(SmartPage(values.data(), kSmartPageSize), facts);
    FUZZ_CHECK(rows.size() <= kSmartEntryCount);
    // A second decode of the same page and facts must give equal rows.
    FUZZ_CHECK(DecodeSmartAttributes(SmartPage(values.data(), kSmartPageSize), facts) == rows);
    // The thresholds are applied to the rows in place, after the repeat check.
    ApplySmartThresholds(rows, SmartPage(thresholds.data(), kSmartPageSize));

    for (const _SMART_ATTRIBUTE_DATA& row : rows) {
        FUZZ_CHECK(UpperHexByte(row.Id) && row.Id != "00");
        FUZZ_CHECK(row.Name.empty() || row.Name.size() == 63);
        FUZZ_CHECK(row.CurrentText.size() == 10 && row.RawText.size() >= 12 && row.Raw >= 0);
        FUZZ_CHECK(row.Worst >= 0 && row.Worst <= 255 && row.Threshold >= 0 && row.Threshold <= 255);
        // State 2 is allowed only while Current is below Threshold; otherwise State must be 1.
        FUZZ_CHECK(row.State == 1 || (row.State == 2 && row.Current < row.Threshold));
        FUZZ_CHECK(row.ThresholdText.empty() || row.ThresholdText[0] == ' ');
        FUZZ_CHECK(SmartRowLine(row).size() <= 82);
    }
    return 0;
}
