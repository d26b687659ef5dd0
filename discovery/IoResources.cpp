#include "discovery/IoResources.h"

namespace {

uint64_t ReadLe(const uint8_t* bytes, int count) {
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

}  // namespace

bool AddResourceDescriptor(_IO_RESOURCE_TABLE& table, const uint8_t* data, size_t length) {
    if (!data || length < kResourceHeaderSize) return false;
    const uint64_t base = ReadLe(data + 8, 8);
    const uint64_t end = ReadLe(data + 16, 8);
    const uint32_t flags = static_cast<uint32_t>(ReadLe(data + 24, 4));
    if (base == 0 || end == 0 || end < base) return false;
    const uint64_t count = end - base + 1;  // cannot wrap: base is at least 1
    const _IO_RANGE range{base, end};

    if (flags & kMemory32BitFlag) {
        if (count % 1024 == 0) table.ExtraRange = range;
        return false;
    }
    if (count == 8) {
        if (table.CommandCount < _IO_RESOURCE_TABLE::kMaxRanges) table.CommandRanges[table.CommandCount++] = range;
        ++table.CommandRangesSeen;
        return true;
    }
    if (count >= 1 && count <= 4) {
        // A control block belongs to the command block found last before it; one before any
        // command block, or beside a command block the table had no room for, is not kept.
        const uint32_t owner = table.CommandRangesSeen;
        if (owner >= 1 && owner <= _IO_RESOURCE_TABLE::kMaxRanges) table.ControlRanges[owner - 1] = range;
    }
    return false;
}
