// "data.dat", the key material of the installer cipher: any bytes, any length.
#include "FuzzCheck.h"

#include "app/warpcache/KeyMaterial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy file(data, size);
    const KeyMaterial material = ParseKeyMaterial(file.data(), file.size());

    // The input as text mode reads it: carriage returns dropped, 0x1A ends the data; the first
    // 256 bytes of that are kept and zeros fill the rest.
    KeyMaterial expected{};
    size_t kept = 0;
    for (size_t i = 0; i < size && data[i] != 0x1A && kept < expected.size(); ++i)
        if (data[i] != '\r') expected[kept++] = data[i];
    FUZZ_CHECK(material == expected);
    return 0;
}
