#include "system/MemAcc.h"

#include "system/KitInstall.h"
#include "system/PathText.h"

TMemAcc::TMemAcc() : Wow64(IsWow64()) {
    const bool installed = Install();
    SetKitInstallState(Kit::MemAcc, installed ? kitstate::Installed : kitstate::Failed);
    if (!installed) return;

    // By its full path: the copy we installed, never one found elsewhere on the search path.
    Module = ::LoadLibraryW(WidePath(KitLibraryPath(kMemAccNames)).c_str());
    if (!Module) return;
    struct Slot {
        const char* name;
        memacc::UnusedFn* slot;
    };
    const Slot unused[] = {
        {"maUnmapPhysicalMemory", &maUnmapPhysicalMemory}, {"maMapPhysToLinear", &maMapPhysToLinear},
        {"maGetLastState", &maGetLastState},               {"maGetVersion", &maGetVersion},
        {"maGetDeviceBaseAddress", &maGetDeviceBaseAddress}, {"maGetPCIDeviceInfo", &maGetPCIDeviceInfo},
        {"maAllocSystemBuffer", &maAllocSystemBuffer},     {"maFreeSystemBuffer", &maFreeSystemBuffer},
        {"maPeekB", &maPeekB}, {"maPeekW", &maPeekW}, {"maPeekD", &maPeekD},
        {"maPokeB", &maPokeB}, {"maPokeW", &maPokeW}, {"maPokeD", &maPokeD},
    };
    bool all = BindExport(Module, "maOpenLibrary", maOpenLibrary);
    all = BindExport(Module, "maCloseLibrary", maCloseLibrary) && all;
    for (const Slot& entry : unused) all = BindExport(Module, entry.name, *entry.slot) && all;
    Ready = all && maOpenLibrary();
}

TMemAcc::~TMemAcc() {
    if (Ready) maCloseLibrary();
    if (Module) ::FreeLibrary(Module);
    Module = nullptr;
    // A destructor must not throw (an owner deletes both kits in turn): a failure to remove the
    // kit leaves it installed, as a failed removal would anyway.
    try {
        RemoveKitFiles(kMemAccNames, Wow64);
    } catch (...) {
    }
}

bool TMemAcc::IsWow64() { return ProcessIsWow64(); }

bool TMemAcc::Install() { return InstallKitOnce(kMemAccNames, Wow64); }
