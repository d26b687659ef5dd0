// STORAGE_DEVICE_DESCRIPTOR replies of any length: the header's offsets and size may point
// anywhere.
#include "FuzzCheck.h"

#include "discovery/PropertyText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::ExactCopy reply(data, size);
    const std::optional<StorageDescriptorFacts> facts = ParseStorageDescriptor(reply.data(), reply.size());
    if (!facts) return 0;
    FUZZ_CHECK(facts->ProductRevision.size() < size && facts->SerialNumber.size() < size);
    FUZZ_CHECK(StorageBusText(facts->BusType) != nullptr);
    const std::optional<StorageDescriptorFacts> again = ParseStorageDescriptor(reply.data(), reply.size());
    FUZZ_CHECK(again && again->BusType == facts->BusType && again->RemovableMedia == facts->RemovableMedia &&
               again->ProductRevision == facts->ProductRevision && again->SerialNumber == facts->SerialNumber);
    return 0;
}
