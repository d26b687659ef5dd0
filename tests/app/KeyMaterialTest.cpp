// "data.dat" read as the text it is: CR bytes dropped, 0x1A ends it, 256 bytes at most.
#include "app/warpcache/FileCipher.h"
#include "app/warpcache/KeyMaterial.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

KeyMaterial Padded(const std::string& text) {
    KeyMaterial material{};
    std::copy(text.begin(), text.end(), material.begin());
    return material;
}

TEST(KeyMaterial, FileIsFilteredAsText) {
    std::string lines;  // 30 lines of "key line NN" + CR LF: 390 bytes, 360 without the CRs
    for (int i = 10; i < 40; ++i) lines += "key line " + std::to_string(i) + "\r\n";
    std::string withoutCr;
    for (char c : lines)
        if (c != '\r') withoutCr += c;

    const struct {
        const char* name;
        std::string file;
        KeyMaterial expected;
    } cases[] = {
        {"CR LF lines", lines, Padded(withoutCr.substr(0, 256))},
        {"a lone CR", "ab\rcd", Padded("abcd")},
        {"0x1A fifth", std::string("abcd\x1A" "efgh", 9), Padded("abcd")},
        {"short", "xyz", Padded("xyz")},
        {"empty", "", KeyMaterial{}},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseKeyMaterial(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()),
                  c.expected);
        ScratchFolder::Write(folder / kKeyMaterialFileName, Bytes(c.file));
        EXPECT_EQ(ReadKeyMaterial(folder / kKeyMaterialFileName), c.expected);
    }
    EXPECT_EQ(ReadKeyMaterial(folder / "absent.dat"), KeyMaterial{}) << "no file: all zero";
}

TEST(KeyMaterial, BuildFixtureNeedsTheFilter) {
    // The stand-ins are enciphered with the fixture beside the test programs; it holds CR bytes
    // and a 0x1A within the key's reach, so a reader that kept either would get another key.
    const std::vector<uint8_t> file =
        ScratchFolder::Read(QB_SOURCE_DIR "/tests/fixtures/warpcache/data.dat");
    const auto key = [&](bool dropCr, bool stopAt1A) {
        std::string text;
        for (uint8_t b : file) {
            if (text.size() == kKeyMaterialSize || (stopAt1A && b == 0x1A)) break;
            if (!(dropCr && b == '\r')) text += static_cast<char>(b);
        }
        std::vector<uint8_t> bytes(kAesKeySize);
        DeriveInstallerKey(Padded(text), bytes.data());
        return bytes;
    };
    std::vector<uint8_t> filtered(kAesKeySize);
    DeriveInstallerKey(ParseKeyMaterial(file.data(), file.size()), filtered.data());
    EXPECT_EQ(filtered, key(true, true));
    EXPECT_NE(filtered, key(false, true)) << "CR bytes kept";
    EXPECT_NE(filtered, key(true, false)) << "0x1A read as data";
}

}  // namespace
