// A downloaded update archive: any bytes, through the unpacking's own entry loop
// (app/update/UpdateArchive.h) over minizip: every entry's name, size and the bounds first, then each
// entry inflated in pieces into a writer that checks what it is given.
#include "EntryPathCheck.h"
#include "FuzzCheck.h"

#include "app/update/UpdateArchive.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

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

// Takes what the unpacking's own entry loop hands over, and checks it: every name admitted is
// one SafeEntryPath may give, no entry gets more bytes than the directory announced, and an
// entry kept whole is what its checksum names.
class CheckingWriter final : public update::EntryWriter {
public:
    bool Admit(std::string_view name, const update::ArchiveEntry& entry) override {
        fuzz::CheckEntryPath(name, entry.path);
        FUZZ_CHECK(!entry.path.empty());
        FUZZ_CHECK(entry.folder == (entry.path.back() == '\\'));
        FUZZ_CHECK(++admitted_ <= update::kMaxArchiveEntries);
        total_ += entry.size;
        FUZZ_CHECK(total_ <= update::kMaxUnpackedBytes);
        return true;
    }
    bool MakeFolder(const update::ArchiveEntry& entry) override {
        FUZZ_CHECK(entry.folder);
        return true;
    }
    bool Open(const update::ArchiveEntry& entry) override {
        FUZZ_CHECK(!entry.folder);
        entry_ = entry;
        bytes_ = 0;
        crc_ = crc32(0, nullptr, 0);
        return true;
    }
    bool Write(const char* bytes, size_t size) override {
        bytes_ += size;
        FUZZ_CHECK(bytes_ <= entry_.size);
        crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size));
        return true;
    }
    bool Close(bool whole) override {
        if (whole) FUZZ_CHECK(bytes_ == entry_.size && crc_ == entry_.crc);
        return true;
    }

private:
    size_t admitted_ = 0;
    uint64_t total_ = 0;
    update::ArchiveEntry entry_;
    uint64_t bytes_ = 0;
    uLong crc_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy archive(data, size);
    Memory memory{archive.data(), archive.size()};
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, &memory};
    unzFile zip = unzOpen2_64("archive", &functions);
    if (zip == nullptr) return 0;
    CheckingWriter writer;
    update::UnpackArchive(zip, update::ArchiveLimits{}, writer);
    unzClose(zip);
    return 0;
}
