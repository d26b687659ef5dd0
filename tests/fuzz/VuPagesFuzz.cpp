// The maker's two short replies: the tagged value page (link speed, reserved space) and the
// firmware-name page. Any bytes, any length; the name is cut in the page itself.
#include "FuzzCheck.h"

#include "diskdevice/VendorPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy reply(data, size);
    const std::optional<VuReply> value = ParseVuReplyPage(reply.data(), reply.size());
    FUZZ_CHECK(value.has_value() == (size >= offsetof(VuReplyPage, Value) + 4));
    if (value) {
        FUZZ_CHECK(SataSpeedLine(value->Value).rfind("SATA Link Speed : ", 0) == 0);
        const std::optional<VuReply> again = ParseVuReplyPage(reply.data(), reply.size());
        FUZZ_CHECK(again->MagicValid == value->MagicValid && again->Value == value->Value);
    }

    fuzz::ExactCopy page(data, size);
    const std::string name = TakeFirmwareName(page.data(), page.size());
    FUZZ_CHECK(name.size() <= 8 && (size >= 8 || name.empty()));
    for (unsigned char c : name) FUZZ_CHECK(c != 0 && c < 0x80);
    FUZZ_CHECK(TakeFirmwareName(page.data(), page.size()) == name);
    return 0;
}
