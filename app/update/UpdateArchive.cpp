#include "app/update/UpdateArchive.h"

#include "app/update/UpdateReply.h"

#include <vector>

namespace update {
namespace {

constexpr size_t kPieceBytes = 16 * 1024;
constexpr size_t kMaxNameBytes = 1024;

// The current entry's name and directory record; false when the name can't be read whole.
bool EntryInfo(unzFile zip, std::string& name, unz_file_info64& info) {
    char buffer[kMaxNameBytes];
    if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof buffer)
        return false;
    name.assign(buffer, info.size_filename);
    return true;
}

// Inflates the current entry into the writer; true when every announced byte came and the
// checksum matched.
bool CopyEntry(unzFile zip, const ArchiveEntry& entry, EntryWriter& writer) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) return false;
    if (!writer.Open(entry)) {
        unzCloseCurrentFile(zip);
        return false;
    }
    std::vector<char> piece(kPieceBytes);
    uint64_t total = 0;
    bool ok = true;
    while (ok) {
        const int read = unzReadCurrentFile(zip, piece.data(), kPieceBytes);
        if (read == 0) break;
        // Never more than the directory announced: the bounds were taken from it.
        ok = read > 0 && total + static_cast<uint64_t>(read) <= entry.size &&
             writer.Write(piece.data(), static_cast<size_t>(read));
        total += ok ? static_cast<uint64_t>(read) : 0;
    }
    // Closing checks the checksum, but only once every announced byte has come: a stream that
    // ends early would pass unchecked.
    if (unzCloseCurrentFile(zip) != UNZ_OK || total != entry.size) ok = false;
    return writer.Close(ok) && ok;
}

}  // namespace

Unpacked UnpackArchive(unzFile zip, const ArchiveLimits& limits, EntryWriter& writer) {
    if (zip == nullptr) return Unpacked::Damaged;

    // Every entry first: one name that may not be written, or too many entries or bytes, refuses
    // the whole archive before anything is written.
    std::vector<ArchiveEntry> entries;
    uint64_t bytes = 0;
    for (int status = unzGoToFirstFile(zip); status != UNZ_END_OF_LIST_OF_FILE; status = unzGoToNextFile(zip)) {
        if (status != UNZ_OK) return Unpacked::Damaged;
        if (entries.size() == limits.maxEntries) return Unpacked::TooLarge;
        std::string name;
        unz_file_info64 info{};
        if (!EntryInfo(zip, name, info)) return Unpacked::Refused;
        ArchiveEntry entry;
        entry.path = SafeEntryPath(name);
        if (entry.path.empty()) return Unpacked::Refused;
        entry.folder = entry.path.back() == '\\';
        entry.size = info.uncompressed_size;
        entry.crc = static_cast<uint32_t>(info.crc);
        if (entry.size > limits.maxBytes - bytes) return Unpacked::TooLarge;
        bytes += entry.size;
        if (!writer.Admit(name, entry)) return Unpacked::Refused;
        if ((info.flag & 1) != 0) return Unpacked::Damaged;  // encrypted
        entries.push_back(std::move(entry));
    }

    size_t index = 0;
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK && index < entries.size();
         status = unzGoToNextFile(zip), ++index) {
        const ArchiveEntry& entry = entries[index];
        const bool written = entry.folder ? writer.MakeFolder(entry) : CopyEntry(zip, entry, writer);
        if (!written) return Unpacked::Damaged;
    }
    // An archive that stopped reading part-way is not taken for a whole one.
    return index == entries.size() ? Unpacked::Done : Unpacked::Damaged;
}

}  // namespace update
