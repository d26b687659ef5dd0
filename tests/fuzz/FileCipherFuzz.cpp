// The installer cipher over outside bytes, as the WarpCache runner meets them: the first 256
// bytes are "data.dat" (the key material), the rest an enciphered installer.
#include "FuzzCheck.h"

#include "app/warpcache/FileCipher.h"
#include "app/warpcache/KeyMaterial.h"
#include "app/PeImage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The files of the run through TransformFile, in a folder of this process's own below the build
// tree's scratch/file-cipher (never the system's temp folder), named after the process id and
// removed at the exit (a plain array: it outlives every destructor that runs then). A killed
// process leaves its folder there; scripts/fuzz.sh removes the folders of processes that are gone
// before each run.
char g_folder[sizeof QB_FUZZ_SCRATCH_DIR + 64];
constexpr const char* kScratchFiles[] = {"plain", "enciphered", "deciphered"};

std::string ScratchFile(const char* name) {
    static const bool made = [] {
        std::error_code error;
        std::filesystem::create_directories(QB_FUZZ_SCRATCH_DIR "/file-cipher", error);
        std::snprintf(g_folder, sizeof g_folder, "%s/file-cipher/%ld-XXXXXX", QB_FUZZ_SCRATCH_DIR,
                      static_cast<long>(::getpid()));
        FUZZ_CHECK(::mkdtemp(g_folder) != nullptr);
        std::atexit([] {
            for (const char* file : kScratchFiles) std::remove((std::string(g_folder) + "/" + file).c_str());
            ::rmdir(g_folder);
        });
        return true;
    }();
    (void)made;
    return std::string(g_folder) + "/" + name;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t piece[4096];
        for (size_t read; (read = std::fread(piece, 1, sizeof piece, file)) > 0;)
            bytes.insert(bytes.end(), piece, piece + read);
        std::fclose(file);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t materialBytes = std::min(size, kKeyMaterialSize);
    const fuzz::ExactCopy keyFile(data, materialBytes);
    const KeyMaterial material = ParseKeyMaterial(keyFile.data(), keyFile.size());
    const fuzz::ExactCopy plain(data + materialBytes, size - materialBytes);

    // Every key byte is a byte of the material.
    uint8_t key[kAesKeySize];
    DeriveInstallerKey(material, key);
    for (uint8_t byte : key) FUZZ_CHECK(std::find(material.begin(), material.end(), byte) != material.end());

    // The block transform, in place: the whole blocks there and back, the bytes after them untouched.
    fuzz::ExactCopy buffer(plain.data(), plain.size());
    const size_t whole = plain.size() / kAesBlockSize * kAesBlockSize;
    AesEncryptBuffer(buffer.data(), key, buffer.size());
    FUZZ_CHECK(std::equal(buffer.data() + whole, buffer.data() + buffer.size(), plain.data() + whole));
    AesDecryptBuffer(buffer.data(), key, buffer.size());
    FUZZ_CHECK(std::equal(buffer.data(), buffer.data() + buffer.size(), plain.data()));

    // Through files: the input followed by zeros up to the next multiple of 16. Each input's
    // files are new ones: the file system flushes a file that is truncated and written again when
    // it is closed, which would make every input wait for the disk.
    const std::string plainFile = ScratchFile("plain"), enciphered = ScratchFile("enciphered"),
                      deciphered = ScratchFile("deciphered");
    for (const std::string* file : {&plainFile, &enciphered, &deciphered}) std::remove(file->c_str());
    if (FILE* file = std::fopen(plainFile.c_str(), "wb")) {
        FUZZ_CHECK(std::fwrite(plain.data(), 1, plain.size(), file) == plain.size());
        std::fclose(file);
    }
    FUZZ_CHECK(TransformFile(plainFile.c_str(), enciphered.c_str(), true, material));
    FUZZ_CHECK(TransformFile(enciphered.c_str(), deciphered.c_str(), false, material));
    std::vector<uint8_t> expected(plain.data(), plain.data() + plain.size());
    expected.resize((plain.size() + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize, 0);
    FUZZ_CHECK(ReadAll(deciphered) == expected);

    // What the runner does with an enciphered installer: decipher it into memory and look for a
    // program in it, reading nothing outside it.
    std::vector<uint8_t> image;
    FUZZ_CHECK(TransformFileBytes(plainFile.c_str(), false, material, image));
    const fuzz::ExactCopy exactImage(image.data(), image.size());
    IsPeImageFor(exactImage.data(), exactImage.size(), kPeMachineX64);
    IsPeImageFor(keyFile.data(), keyFile.size(), kPeMachineX86);
    // The update's look at a program's certificate table, headers and table alike outside bytes.
    uint32_t offset = 0, length = 0;
    FindCertificateTable(exactImage.data(), exactImage.size(), offset, length);
    IsCertificateTableTight(exactImage.data(), exactImage.size());
    return 0;
}
