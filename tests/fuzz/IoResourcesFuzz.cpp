// A device node's resource descriptors: the input is a run of descriptors, each a length byte
// and that many bytes of descriptor data as returned.
#include "FuzzCheck.h"

#include "discovery/IoResources.h"

#include <algorithm>

namespace {

// Splits the input into descriptors, each a length byte and then that many bytes, with the length
// clipped to what remains. For example, bytes 05 AA BB give length min(5, 3-0-1) = 2, so the
// descriptor is AA BB, at becomes 3 and the loop ends.
_IO_RESOURCE_TABLE Collect(const uint8_t* data, size_t size) {
    _IO_RESOURCE_TABLE table;
    for (size_t at = 0; at < size;) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        // Each descriptor gets its own exact-size block, so a read past its end is reported.
        const fuzz::ExactCopy descriptor(data + at + 1, length);
        AddResourceDescriptor(table, descriptor.data(), descriptor.size());
        at += 1 + length;
    }
    return table;
}

bool SameRange(const _IO_RANGE& a, const _IO_RANGE& b) { return a.Base == b.Base && a.End == b.End; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const _IO_RESOURCE_TABLE table = Collect(data, size);
    // The kept command ranges never exceed the table's capacity or the number of ranges seen, and
    // each ends at or after its base.
    FUZZ_CHECK(table.CommandCount <= _IO_RESOURCE_TABLE::kMaxRanges);
    FUZZ_CHECK(table.CommandCount <= table.CommandRangesSeen);
    for (uint32_t i = 0; i < table.CommandCount; ++i) FUZZ_CHECK(table.CommandRanges[i].End >= table.CommandRanges[i].Base);

    // Building the table again from the same input must match, and every one of the kMaxRanges
    // slots is compared, including unused ones.
    const _IO_RESOURCE_TABLE again = Collect(data, size);
    FUZZ_CHECK(again.CommandCount == table.CommandCount && again.CommandRangesSeen == table.CommandRangesSeen);
    FUZZ_CHECK(SameRange(again.ExtraRange, table.ExtraRange));
    for (uint32_t i = 0; i < _IO_RESOURCE_TABLE::kMaxRanges; ++i)
        FUZZ_CHECK(SameRange(again.CommandRanges[i], table.CommandRanges[i]) &&
                   SameRange(again.ControlRanges[i], table.ControlRanges[i]));
    return 0;
}
