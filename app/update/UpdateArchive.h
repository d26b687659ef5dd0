// The update archive's entry loop: every entry's name and size checked against the bounds before
// anything is written, then each entry inflated in pieces into a writer. No Windows calls: the
// unpacking (app/update/Update.cpp) gives it a writer of files, the fuzz target one that only looks.
#pragma once

#include <unzip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

// The most entries an archive may hold, and the most bytes its entries may add up to.
inline constexpr size_t kMaxArchiveEntries = 4096;
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{1} << 30;
// What an unpacking leaves free on the download folder's volume at least.
inline constexpr uint64_t kUnpackFreeSpaceReserve = uint64_t{64} << 20;

enum class Unpacked {
    Done,
    Refused,   // a name that may not be written, or that the writer doesn't admit
    TooLarge,  // more entries or more bytes than the limits allow
    Damaged,   // an archive that can't be read, an encrypted entry, one that fails or can't be written
};

struct ArchiveLimits {
    size_t maxEntries = kMaxArchiveEntries;
    uint64_t maxBytes = kMaxUnpackedBytes;
};

// One entry as the directory gives it: the path it is written to (SafeEntryPath), a folder when
// that ends with "\", and the size and checksum the directory announces.
struct ArchiveEntry {
    std::string path;
    bool folder = false;
    uint64_t size = 0;
    uint32_t crc = 0;
};

// Where the entries go. Every call may refuse (false); the loop then stops.
class EntryWriter {
public:
    virtual ~EntryWriter() = default;
    // Each entry's name as the archive gives it and the path it became, in the first pass,
    // before anything is read.
    virtual bool Admit(std::string_view name, const ArchiveEntry& entry) = 0;
    virtual bool MakeFolder(const ArchiveEntry& entry) = 0;
    // A file entry: opened, written in pieces, then closed, `whole` only when every announced
    // byte came and the checksum matched (a writer removes what it wrote otherwise). Close
    // answers whether the entry is kept.
    virtual bool Open(const ArchiveEntry& entry) = 0;
    virtual bool Write(const char* bytes, size_t size) = 0;
    virtual bool Close(bool whole) = 0;
};

// Unpacks `zip` into `writer`. Refused: a name that may not be written (or that the writer
// doesn't admit); TooLarge: more entries or more bytes than `limits` allow; Damaged: an archive
// that can't be read, an encrypted entry, an entry that fails its checksum, ends early or can't be
// written. Nothing is opened for writing before every entry has passed the first pass.
Unpacked UnpackArchive(unzFile zip, const ArchiveLimits& limits, EntryWriter& writer);

}  // namespace update
