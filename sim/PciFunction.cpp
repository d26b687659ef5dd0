/*
 * Builds the 256-byte configuration space of one PCI function, and the mask of bits a host may
 * write, from a `[pci]` description section. PciFunctionFromDescription reads the address keys and
 * then fills the space in a fixed order: a whole config file or an id, single header bytes, base
 * registers (AddBar), a capability chain (AddCapability), and last the raw `bytes` runs. Each
 * later step writes over what the earlier ones left. Dword and SetBytes read and write the space
 * little-endian. Every helper reports bad input through the reader's Fail, at the entry's line.
 */
#include "sim/PciFunction.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Clearing the low two bits aligns down to the register. For example, offset 0x3D reads bytes 0x3C
// to 0x3F, with 0x3C as the lowest byte. The offset is a uint8_t, so at + 3 stays at 255 or below.
uint32_t PciFunction::Dword(uint8_t offset) const {
    const size_t at = offset & 0xFCu;
    return uint32_t(config[at]) | uint32_t(config[at + 1]) << 8 | uint32_t(config[at + 2]) << 16 |
           uint32_t(config[at + 3]) << 24;
}

// Writes the low `count` bytes of `value`, lowest first, and drops any byte that would land past
// the end of the space. For example, SetBytes(0x10, 0x1234, 2) stores 0x34 at 0x10 and 0x12 at
// 0x11.
void PciFunction::SetBytes(size_t offset, uint64_t value, size_t count) {
    for (size_t i = 0; i < count && offset + i < config.size(); ++i)
        config[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// Parses `text` with ParseInteger. It reports a value that does not parse and a value outside the
// inclusive range low..high, both at the entry's line.
int64_t Number(const SectionReader& reader, const DescriptionEntry& entry, const std::string& text,
               int64_t low, int64_t high) {
    bool ok = false;
    const int64_t value = ParseInteger(text, &ok);
    if (!ok) reader.Fail(entry.line, "'" + entry.key + "' is not a number: " + text);
    if (value < low || value > high)
        reader.Fail(entry.line, "'" + entry.key + "' out of range: " + text);
    return value;
}

// Takes the key out of the reader. A missing key is reported at the section's own line, because
// there is no entry line to point at.
int64_t Required(SectionReader& reader, int sectionLine, const std::string& key, int64_t high) {
    std::optional<DescriptionEntry> entry = reader.TakeEntry(key);
    if (!entry) reader.Fail(sectionLine, "'" + key + "' is missing");
    return Number(reader, *entry, entry->value, 0, high);
}

// "VVVV:DDDD", hexadecimal: a vendor and device pair, stored as one little-endian word.
uint32_t IdPair(const SectionReader& reader, const DescriptionEntry& entry) {
    // Each half gets a "0x" prefix so that Number reads it as hexadecimal. For example,
    // "1AB2:0003" gives vendor 0x1AB2 and device 0x0003, stored as 0x00031AB2.
    const size_t colon = entry.value.find(':');
    if (colon == std::string::npos) reader.Fail(entry.line, "'" + entry.key + "' takes vendor:device");
    const uint32_t vendor = uint32_t(Number(reader, entry, "0x" + entry.value.substr(0, colon), 0, 0xFFFF));
    const uint32_t device = uint32_t(Number(reader, entry, "0x" + entry.value.substr(colon + 1), 0, 0xFFFF));
    return vendor | device << 16;
}

// Clearing the lowest set bit leaves zero only for a power of two. Zero itself is refused by the
// first test.
bool PowerOfTwo(uint64_t value) { return value && !(value & (value - 1)); }

void SetWritable(PciFunction& f, size_t offset, uint32_t mask) {
    // Lays the mask into writable[offset..offset+3], lowest byte first, to match the register in
    // config.
    for (size_t i = 0; i < 4; ++i) f.writable[offset + i] = static_cast<uint8_t>(mask >> (8 * i));
}

// bar = <index> <memory|memory64|io> <size> [base]
void AddBar(const SectionReader& reader, const DescriptionEntry& entry, PciFunction& f) {
    const std::vector<std::string> words = Words(entry.value);
    if (words.size() < 3 || words.size() > 4)
        reader.Fail(entry.line, "'bar' takes <index> <memory|memory64|io> <size> [base]");
    const std::string& kind = words[1];
    const bool is64 = kind == "memory64";
    // A 64-bit register also uses the register after it, so its index stops at 4 while a 32-bit
    // register may go up to 5.
    const int index = int(Number(reader, entry, words[0], 0, is64 ? 4 : 5));
    const uint64_t size = uint64_t(Number(reader, entry, words[2], 1, int64_t(1) << 62));
    const uint64_t base = words.size() == 4 ? uint64_t(Number(reader, entry, words[3], 0, INT64_MAX)) : 0;
    // Base registers start at 0x10, four bytes each. For example, index 2 is at 0x18.
    const size_t offset = 0x10 + 4 * size_t(index);
    if (!PowerOfTwo(size)) reader.Fail(entry.line, "a base register decodes a power of two: " + words[2]);
    if (kind == "io") {
        // I/O space is 64 KB on this machine's bus: the upper half of the register reads 0.
        if (size < 4 || size > 0x10000 || (base & (size - 1)) || base > 0xFFFF)
            reader.Fail(entry.line, "an I/O register decodes 4 bytes to 64 KB at an aligned base");
        // Bit 0 set marks the register as I/O space.
        f.SetBytes(offset, base | 1, 4);
        // Only the address bits at or above the size can be written, and bits 1:0 stay fixed. For
        // example, size 0x100 gives ~0xFF & 0xFFFC = 0xFF00, so a host that writes all ones reads
        // back 0xFF01.
        SetWritable(f, offset, uint32_t(~(size - 1)) & 0xFFFCu);
    } else if (kind == "memory" || is64) {
        // A 32-bit memory register decodes at most 2 GB at a base below 4 GB. Every base must be a
        // multiple of its size.
        if (size < 16 || (!is64 && size > 0x80000000u) || (base & (size - 1)) || (!is64 && base > 0xFFFFFFFFu))
            reader.Fail(entry.line, "a memory register decodes 16 bytes or more at an aligned base");
        // The type field in bits 2:1 holds 10b (0x4) for a 64-bit register and 00b for a 32-bit
        // one.
        f.SetBytes(offset, base | (is64 ? 0x4 : 0x0), 4);
        // For example, size 0x1000 gives 0xFFFFF000. The four flag bits stay read-only.
        SetWritable(f, offset, uint32_t(~(size - 1)) & 0xFFFFFFF0u);
        if (is64) {
            f.SetBytes(offset + 4, base >> 32, 4);
            // This is the upper half of the size mask. For a size up to 4 GB every upper bit is
            // writable; for size 2^33 the mask is 0xFFFFFFFE.
            SetWritable(f, offset + 4, uint32_t(~(size - 1) >> 32));
        }
    } else {
        reader.Fail(entry.line, "unknown base register kind '" + kind + "'");
    }
}

// One capability in list order, laid out from `at`; returns its length in bytes.
size_t AddCapability(const SectionReader& reader, const DescriptionEntry& entry, PciFunction& f, size_t at) {
    const std::vector<std::string> words = Words(entry.value);
    const std::string kind = words.empty() ? "" : words[0];
    // Each kind's length sets where the next capability can start. Its first byte holds the
    // capability ID, and the byte after it holds the next pointer, which the caller links.
    size_t length = 0;
    if (kind == "power-management") {
        length = 8;
    } else if (kind == "msi") {
        length = 16;
    } else if (kind == "pci-express") {
        length = 0x3C;
    } else {
        reader.Fail(entry.line, "capability is power-management, msi or pci-express: " + entry.value);
    }
    // The whole capability must fit between `at` and the end of the 256 bytes.
    if (at + length > f.config.size()) reader.Fail(entry.line, "the capabilities do not fit in 256 bytes");

    int speed = 1, width = 1;
    for (size_t i = 1; i < words.size(); ++i) {
        const size_t equals = words[i].find('=');
        const std::string name = words[i].substr(0, equals);
        // A word with no '=' gets an empty value, which then goes to Number.
        const std::string value = equals == std::string::npos ? "" : words[i].substr(equals + 1);
        if (kind == "pci-express" && name == "speed") speed = int(Number(reader, entry, value, 0, 15));
        else if (kind == "pci-express" && name == "width") width = int(Number(reader, entry, value, 0, 63));
        else reader.Fail(entry.line, "unknown capability setting '" + words[i] + "'");
    }

    if (kind == "power-management") {
        f.SetBytes(at, 0x01, 1);
        f.SetBytes(at + 2, 0x0003, 2);  // capabilities: version 3
        f.SetBytes(at + 4, 0x0008, 2);  // control/status: no soft reset
    } else if (kind == "msi") {
        f.SetBytes(at, 0x05, 1);
        f.SetBytes(at + 2, 0x0080, 2);  // message control: 64-bit address capable
    } else {
        // The link word holds speed in bits 3:0 and width in bits 9:4. For example, speed=3 and
        // width=4 give 0x43.
        const uint32_t link = uint32_t(speed) | uint32_t(width) << 4;
        f.SetBytes(at, 0x10, 1);
        f.SetBytes(at + 2, 0x0002, 2);     // capability version 2, endpoint
        f.SetBytes(at + 0x0C, link, 4);    // link capabilities: maximum speed and width
        f.SetBytes(at + 0x12, link, 2);    // link status: current speed and negotiated width
    }
    return length;
}

}  // namespace

std::unique_ptr<PciFunction> PciFunctionFromDescription(SectionReader& reader) {
    // This line is kept for errors that concern the section as a whole, such as a missing key.
    const int sectionLine = reader.Line();
    auto f = std::make_unique<PciFunction>();
    f->bus = static_cast<uint8_t>(Required(reader, sectionLine, "bus", 255));
    f->device = static_cast<uint8_t>(Required(reader, sectionLine, "device", 31));
    f->function = static_cast<uint8_t>(Required(reader, sectionLine, "function", 7));

    // A config file replaces the whole space. An `id` given as well still overwrites the first
    // four bytes with its vendor and device.
    const std::vector<uint8_t> file = reader.FileBytes("config-file");
    std::optional<DescriptionEntry> id = reader.TakeEntry("id");
    if (!file.empty()) {
        if (file.size() != f->config.size()) reader.Fail(sectionLine, "a configuration file holds exactly 256 bytes");
        std::copy(file.begin(), file.end(), f->config.begin());
    } else if (!id) {
        reader.Fail(sectionLine, "'id' is missing (or give a config-file)");
    }
    if (id) f->SetBytes(0x00, IdPair(reader, *id), 4);

    struct ByteKey {
        const char* key;
        size_t offset;
    };
    // Single-byte header fields, each in the range 0..255, written only when their key is present.
    for (const ByteKey& k : {ByteKey{"interface", 0x09}, ByteKey{"subclass", 0x0A}, ByteKey{"class", 0x0B},
                             ByteKey{"header-type", 0x0E}, ByteKey{"interrupt-line", 0x3C},
                             ByteKey{"interrupt-pin", 0x3D}}) {
        if (std::optional<DescriptionEntry> e = reader.TakeEntry(k.key))
            f->SetBytes(k.offset, uint64_t(Number(reader, *e, e->value, 0, 255)), 1);
    }
    if (std::optional<DescriptionEntry> e = reader.TakeEntry("subsystem")) f->SetBytes(0x2C, IdPair(reader, *e), 4);

    // Base registers come after the header bytes, so they override anything a config file put at
    // 0x10 to 0x27.
    for (const DescriptionEntry& e : reader.TakeAllEntries("bar")) AddBar(reader, e, *f);

    const std::vector<DescriptionEntry> capabilities = reader.TakeAllEntries("capability");
    // The first link is the capabilities pointer at 0x34. After that, each capability's
    // next-pointer byte at at + 1 links to the one that follows. The last capability's next byte
    // is not written here.
    size_t at = 0x40;
    size_t previousNext = 0x34;
    for (const DescriptionEntry& e : capabilities) {
        const size_t length = AddCapability(reader, e, *f, at);
        f->config[previousNext] = static_cast<uint8_t>(at);
        previousNext = at + 1;
        // Rounds the next start up to a multiple of 4. For example, power-management at 0x40 (8
        // bytes) leads to 0x48, msi (16 bytes) to 0x58, and pci-express (0x3C bytes) to 0x94.
        at = (at + length + 3) & ~size_t(3);
    }
    // Sets status bit 4 at offset 0x06 only when at least one capability was laid out.
    if (!capabilities.empty()) f->config[0x06] |= 0x10;  // status: capabilities list present

    // Raw bytes last, over whatever the keys built: malformed lists and odd registers.
    for (const DescriptionEntry& e : reader.TakeAllEntries("bytes")) {
        const std::vector<std::string> words = Words(e.value);
        if (words.size() < 2) reader.Fail(e.line, "'bytes' takes <offset> <byte>...");
        const size_t offset = size_t(Number(reader, e, words[0], 0, 255));
        // A run of N bytes must end by offset 256. For example, offset 0xFE with three bytes
        // reaches 0x101 and is refused.
        if (offset + words.size() - 1 > f->config.size()) reader.Fail(e.line, "'bytes' run past offset 255");
        for (size_t i = 1; i < words.size(); ++i)
            f->config[offset + i - 1] = static_cast<uint8_t>(Number(reader, e, words[i], 0, 255));
    }
    return f;
}

}  // namespace sim
