// Firmware-revision texts as a drive reports them: any bytes.
#include "FuzzCheck.h"

#include "discovery/FirmwareClassifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy text(data, size);
    const std::string_view revision(reinterpret_cast<const char*>(text.data()), text.size());
    const FirmwareClass found = ClassifyFirmwareText(revision);
    // Whatever the bytes, the layout stays within 0 to 3, and classifying the same text again must
    // give the same code and layout.
    FUZZ_CHECK(found.Layout >= 0 && found.Layout <= 3);
    const FirmwareClass again = ClassifyFirmwareText(revision);
    FUZZ_CHECK(again.Code == found.Code && again.Layout == found.Layout);
    return 0;
}
