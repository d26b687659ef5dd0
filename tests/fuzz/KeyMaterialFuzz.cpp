// "data.dat", the key material of the installer cipher: any bytes, any length.
#include "FuzzCheck.h"

#include "app/KeyMaterial.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy file(data, size);
    const KeyMaterial material = ParseKeyMaterial(file.data(), file.size());

    // The bytes kept are those before the first 0x1A less the carriage returns, 256 at most;
    // zeros fill the rest.
    const uint8_t* end = std::find(data, data + size, uint8_t{0x1A});
    const size_t kept = std::min<size_t>(kKeyMaterialSize, end - data - std::count(data, end, uint8_t{'\r'}));
    FUZZ_CHECK(std::find(material.begin(), material.end(), uint8_t{'\r'}) == material.end());
    FUZZ_CHECK(std::find(material.begin(), material.end(), uint8_t{0x1A}) == material.end());
    FUZZ_CHECK(std::all_of(material.begin() + kept, material.end(), [](uint8_t b) { return b == 0; }));
    FUZZ_CHECK(ParseKeyMaterial(file.data(), file.size()) == material);
    return 0;
}
