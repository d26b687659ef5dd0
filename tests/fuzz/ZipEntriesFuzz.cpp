// A downloaded update archive: any bytes, read through minizip as the update's unpacking reads it
// (app/Update.cpp): every entry's name from the directory into a 1024-byte buffer and through
// SafeEntryPath, then each entry that may be written inflated in pieces and closed.
#include "EntryPathCheck.h"
#include "FuzzCheck.h"

#include "app/UpdateReply.h"

#include <unzip.h>
#include <zlib.h>

#include <vector>

namespace {

// minizip's file functions over the input.
struct Memory {
    const uint8_t* data;
    uint64_t size;
    uint64_t at = 0;
};

voidpf ZCALLBACK Open(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    Memory& memory = *static_cast<Memory*>(stream);
    const uint64_t got = std::min<uint64_t>(size, memory.size - memory.at);
    if (got) std::memcpy(buffer, memory.data + memory.at, got);
    memory.at += got;
    return static_cast<uLong>(got);
}
uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return static_cast<Memory*>(stream)->at; }
long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Memory& memory = *static_cast<Memory*>(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR ? memory.at
                          : origin == ZLIB_FILEFUNC_SEEK_END ? memory.size : 0;
    if (offset > memory.size - base) return -1;
    memory.at = base + offset;
    return 0;
}
int ZCALLBACK Close(voidpf, voidpf) { return 0; }
int ZCALLBACK Error(voidpf, voidpf) { return 0; }

constexpr size_t kPieceBytes = 16 * 1024;

// One entry read as the unpacking writes it. Whole: the unpacking keeps what it read.
struct EntryRead {
    bool whole = false;
    uint64_t bytes = 0;
    uLong crc = 0;
};

EntryRead ReadEntry(unzFile zip, const unz_file_info64& info) {
    EntryRead entry;
    if (unzOpenCurrentFile(zip) != UNZ_OK) return entry;
    std::vector<char> piece(kPieceBytes);
    bool ok = true;
    entry.crc = crc32(0, nullptr, 0);
    for (;;) {
        const int read = unzReadCurrentFile(zip, piece.data(), kPieceBytes);
        if (read <= 0) {
            ok = read == 0;
            break;
        }
        entry.bytes += read;
        entry.crc = crc32(entry.crc, reinterpret_cast<const Bytef*>(piece.data()), read);
        // minizip inflates no more than the directory announces.
        FUZZ_CHECK(entry.bytes <= info.uncompressed_size);
    }
    // Closing checks the checksum, but only once all the announced bytes have come.
    if (unzCloseCurrentFile(zip) != UNZ_OK) ok = false;
    entry.whole = ok && entry.bytes == info.uncompressed_size;
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy archive(data, size);
    Memory memory{archive.data(), archive.size()};
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, &memory};
    unzFile zip = unzOpen2_64("archive", &functions);
    if (zip == nullptr) return 0;

    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char buffer[1024];
        if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof buffer)
            break;
        const std::string name(buffer, info.size_filename);
        const std::string path = SafeEntryPath(name);
        fuzz::CheckEntryPath(name, path);
        if (path.empty() || (info.flag & 1) != 0) continue;
        // What the unpacking keeps is what the archive's checksum names.
        const EntryRead entry = ReadEntry(zip, info);
        if (entry.whole) FUZZ_CHECK(entry.crc == info.crc);
    }
    unzClose(zip);
    return 0;
}
