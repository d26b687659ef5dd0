// The installer cipher against the published AES-128 examples and against Windows' own AES, and
// TransformFile on files.
#include "app/warpcache/FileCipher.h"

#include "ScratchFolder.h"

#include <windows.h>
#include <bcrypt.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Reads two hex digits per byte with stoi base 16. A trailing odd digit is dropped, and a non-hex
// pair makes stoi throw.
std::vector<uint8_t> Hex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Lower-case digits, to match the lower-case expected strings.
std::string ToHex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// FIPS-197 Appendix C.1 and Appendix B.
struct BlockExample {
    const char* name;
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};
const BlockExample kBlockExamples[] = {
    {"C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
};

TEST(FileCipher, BlocksGiveThePublishedExamplesBothWays) {
    for (const BlockExample& example : kBlockExamples) {
        SCOPED_TRACE(example.name);
        // The tables are built and the key is expanded before each example, because the block
        // calls work from that state.
        AesGenerateTables();
        AesExpandKey(Hex(example.key).data());
        const std::vector<uint8_t> plain = Hex(example.plaintext);
        // 24 bytes of 0xEE surround the block. Encryption takes source offset 0 and destination
        // offset 5, so the ciphertext fills bytes 5..20. Decryption reverses the offsets (5, 0).
        std::vector<uint8_t> out(24, 0xEE);
        AesEncryptBlock(plain.data(), out.data(), 0, 5);
        EXPECT_EQ(ToHex({out.begin() + 5, out.begin() + 21}), example.ciphertext);
        EXPECT_EQ(out[4], 0xEE) << "only the block at the destination offset is written";
        EXPECT_EQ(out[21], 0xEE);

        std::vector<uint8_t> back(16);
        AesDecryptBlock(out.data(), back.data(), 5, 0);
        EXPECT_EQ(ToHex(back), example.plaintext);
    }
}

TEST(FileCipher, EcbBufferGivesTheRecommendationsExampleAndLeavesAPartialBlock) {
    // SP 800-38A F.1.1 and F.1.2, the first two blocks, then five bytes short of a block.
    const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::string plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51";
    const std::string cipher = "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf";
    const std::string tail = "0102030405";

    // 37 bytes: the buffer calls encipher the two whole blocks and pass the five tail bytes
    // through unchanged, both ways. The key goes straight to the buffer calls, with no
    // AesExpandKey beforehand.
    std::vector<uint8_t> buffer = Hex(plain + tail);
    AesEncryptBuffer(buffer.data(), key.data(), buffer.size());
    EXPECT_EQ(ToHex(buffer), cipher + tail);
    AesDecryptBuffer(buffer.data(), key.data(), buffer.size());
    EXPECT_EQ(ToHex(buffer), plain + tail);
}

// Windows' own AES in ECB mode (wine's bcrypt gives the standard's results).
std::vector<uint8_t> CngEncrypt(const std::vector<uint8_t>& key, std::vector<uint8_t> data) {
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros need a function that returns
    // void.
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE handle = nullptr;
    EXPECT_TRUE(BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_AES_ALGORITHM, nullptr, 0)));
    EXPECT_TRUE(BCRYPT_SUCCESS(::BCryptSetProperty(
        algorithm, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
        sizeof(BCRYPT_CHAIN_MODE_ECB), 0)));
    EXPECT_TRUE(BCRYPT_SUCCESS(::BCryptGenerateSymmetricKey(
        algorithm, &handle, nullptr, 0, const_cast<PUCHAR>(key.data()), static_cast<ULONG>(key.size()), 0)));
    ULONG written = 0;
    EXPECT_TRUE(BCRYPT_SUCCESS(::BCryptEncrypt(handle, data.data(), static_cast<ULONG>(data.size()), nullptr,
                                               nullptr, 0, data.data(), static_cast<ULONG>(data.size()),
                                               &written, 0)));
    // ECB without padding keeps the length, so in-place encryption must write exactly data.size()
    // bytes.
    EXPECT_EQ(written, data.size());
    ::BCryptDestroyKey(handle);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    return data;
}

TEST(FileCipher, BufferAgreesWithWindowsAesOnRandomKeysAndBuffers) {
    // The fixed seed makes a failing round reproducible. Buffers hold 1 to 32 whole blocks, since
    // ECB without padding accepts only whole blocks.
    std::mt19937 random(18);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> blocks(1, 32);
    for (int round = 0; round < 64; ++round) {
        std::vector<uint8_t> key(kAesKeySize);
        for (uint8_t& b : key) b = static_cast<uint8_t>(byte(random));
        std::vector<uint8_t> data(kAesBlockSize * blocks(random));
        for (uint8_t& b : data) b = static_cast<uint8_t>(byte(random));

        std::vector<uint8_t> ours = data;
        AesEncryptBuffer(ours.data(), key.data(), ours.size());
        ASSERT_EQ(ToHex(ours), ToHex(CngEncrypt(key, data))) << "key " << ToHex(key);
        AesDecryptBuffer(ours.data(), key.data(), ours.size());
        ASSERT_EQ(ours, data);
    }
}

TEST(FileCipher, InstallerKeyPositionsAreFixed) {
    // Enciphered installer files depend on these positions: they must not move.
    KeyMaterial material;
    // Since material[i] = 255 − i, each key byte is 255 minus the position read: position 0xF0
    // gives 0x0F, and the wrapped 0x0D gives 0xF2.
    for (size_t i = 0; i < material.size(); ++i) material[i] = static_cast<uint8_t>(255 - i);
    material[kInstallerKeyStartIndex] = 0xF0;  // the start
    uint8_t key[kAesKeySize];
    DeriveInstallerKey(material, key);
    // Positions 0xF0, 0x0D (wrapped), 0x2A, ... 29 apart.
    EXPECT_EQ(ToHex({key, key + kAesKeySize}), "0f2457f06dfed845e4e88a15c336f247");
}

class TransformFileTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    // Bytes i × 7 + 3, wrapping at 256, give each test the same non-trivial material.
    KeyMaterial material_ = Material();

    static KeyMaterial Material() {
        KeyMaterial m;
        for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 3);
        return m;
    }
};

TEST_F(TransformFileTest, LengthsRoundUpToWholeBlocks) {
    const struct {
        size_t in, out;
    } cases[] = {{0, 0}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<uint8_t> plain(c.in);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(0x80 + i);
        ScratchFolder::Write(folder_ / "plain", plain);
        ASSERT_TRUE(TransformFile((folder_ / "plain").c_str(), (folder_ / "out").c_str(), true, material_));
        const std::vector<uint8_t> out = ScratchFolder::Read(folder_ / "out");
        ASSERT_EQ(out.size(), c.out);

        // The same as enciphering the data followed by zeros in memory.
        uint8_t key[kAesKeySize];
        // The file output must equal the in-memory encryption, with DeriveInstallerKey's key, of
        // the data padded with zeros.
        DeriveInstallerKey(material_, key);
        plain.resize(c.out, 0);
        AesEncryptBuffer(plain.data(), key, plain.size());
        EXPECT_EQ(out, plain);
    }
}

TEST_F(TransformFileTest, RoundTripRestoresTheBytesFollowedByZeros) {
    const std::vector<uint8_t> plain = Hex("000102030405060708090a0b0c0d0e0f10");  // 17 bytes
    ScratchFolder::Write(folder_ / "plain", plain);
    ASSERT_TRUE(TransformFile((folder_ / "plain").c_str(), (folder_ / "enc").c_str(), true, material_));
    EXPECT_NE(ScratchFolder::Read(folder_ / "enc"), ScratchFolder::Read(folder_ / "plain"));
    ASSERT_TRUE(TransformFile((folder_ / "enc").c_str(), (folder_ / "dec").c_str(), false, material_));

    std::vector<uint8_t> expected = plain;
    // Deciphering keeps the zero padding: the 17 input bytes come back as 32.
    expected.resize(32, 0);
    EXPECT_EQ(ScratchFolder::Read(folder_ / "dec"), expected);
}

TEST_F(TransformFileTest, AllZeroMaterialIsTheZeroKey) {
    // What a program without "data.dat" deciphers with.
    ScratchFolder::Write(folder_ / "zeros", std::vector<uint8_t>(16, 0));
    ASSERT_TRUE(TransformFile((folder_ / "zeros").c_str(), (folder_ / "out").c_str(), true, KeyMaterial{}));
    EXPECT_EQ(ToHex(ScratchFolder::Read(folder_ / "out")), "66e94bd4ef8a2c3b884cfa59ca342b2e");
}

TEST_F(TransformFileTest, FilesThatCannotBeOpenedFailAndLeaveNoDestination) {
    ScratchFolder::Write(folder_ / "plain", std::vector<uint8_t>(20, 1));
    ::CreateDirectoryA((folder_ / "a folder").c_str(), nullptr);

    // The three failures are a missing source, a destination whose folder does not exist, and a
    // destination that is a folder.
    EXPECT_FALSE(TransformFile((folder_ / "missing").c_str(), (folder_ / "out").c_str(), false, material_));
    EXPECT_EQ(::GetFileAttributesA((folder_ / "out").c_str()), INVALID_FILE_ATTRIBUTES)
        << "no destination without a source";
    EXPECT_FALSE(TransformFile((folder_ / "plain").c_str(), (folder_ / "no folder\\out").c_str(), false,
                               material_));
    EXPECT_FALSE(TransformFile((folder_ / "plain").c_str(), (folder_ / "a folder").c_str(), false, material_));
    EXPECT_NE(::GetFileAttributesA((folder_ / "a folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u)
        << "a destination that can't be opened is left alone";
}

TEST_F(TransformFileTest, SourceWithoutALengthFailsAndRemovesTheDestination) {
    // A pipe opens like a file but can't be sized.
    const std::string pipe = "\\\\.\\pipe\\qbtest-" + std::to_string(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0,
                                       nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // A destination with content already in it must be removed, not left emptied, when the source
    // cannot be sized.
    ScratchFolder::Write(folder_ / "out", {1, 2, 3});
    EXPECT_FALSE(TransformFile(pipe.c_str(), (folder_ / "out").c_str(), false, material_));
    EXPECT_EQ(::GetFileAttributesA((folder_ / "out").c_str()), INVALID_FILE_ATTRIBUTES)
        << "no emptied or partial destination stays behind";
    ::CloseHandle(server);
}

}  // namespace
