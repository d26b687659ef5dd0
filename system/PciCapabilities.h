// The capability list in a PCI function's configuration space. The bytes come from a device, so
// the walk is pure code (no windows.h) and is also built natively for fuzzing.
#pragma once

#include <cstdint>

// Bytes of configuration space that the walk reads.
inline constexpr int kPciConfigSpaceSize = 256;

// Walks the capability list of kPciConfigSpaceSize bytes of configuration space to the PCI
// Express capability: 1 with its current link speed and negotiated width (either pointer may be
// null), else 0. A malformed list gives 0: a cycle, a pointer into the header, or an Express
// capability whose Link Status word would lie past the end. Any other capability needs only its
// id and next-pointer bytes, so one in the last bytes of the space still leads on.
int PciFindExpressLink(const uint8_t* config, int* speed, int* width);
