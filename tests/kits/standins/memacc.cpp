// Stand-in for the memory-access kit's library, for test programs and the simulated build only:
// it opens (non-zero) and closes; every other entry point does nothing and returns 0.
#include "system/MemAcc.h"

#include <type_traits>

extern "C" {

__declspec(dllexport) BOOL WINAPI maOpenLibrary() { return TRUE; }
__declspec(dllexport) BOOL WINAPI maCloseLibrary() { return TRUE; }

#define QB_UNUSED_ENTRY(name) \
    __declspec(dllexport) int WINAPI name() { return 0; }
QB_UNUSED_ENTRY(maUnmapPhysicalMemory)
QB_UNUSED_ENTRY(maMapPhysToLinear)
QB_UNUSED_ENTRY(maGetLastState)
QB_UNUSED_ENTRY(maGetVersion)
QB_UNUSED_ENTRY(maGetDeviceBaseAddress)
QB_UNUSED_ENTRY(maGetPCIDeviceInfo)
QB_UNUSED_ENTRY(maAllocSystemBuffer)
QB_UNUSED_ENTRY(maFreeSystemBuffer)
QB_UNUSED_ENTRY(maPeekB)
QB_UNUSED_ENTRY(maPeekW)
QB_UNUSED_ENTRY(maPeekD)
QB_UNUSED_ENTRY(maPokeB)
QB_UNUSED_ENTRY(maPokeW)
QB_UNUSED_ENTRY(maPokeD)

}  // extern "C"

static_assert(std::is_same_v<decltype(&maOpenLibrary), memacc::OpenLibraryFn>);
static_assert(std::is_same_v<decltype(&maCloseLibrary), memacc::CloseLibraryFn>);
