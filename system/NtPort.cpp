#include "system/NtPort.h"

#include "system/KitInstall.h"
#include "system/PathText.h"

TNtPort::TNtPort() : Wow64(IsWow64()) {
    const bool installed = Install();
    SetKitInstallState(Kit::NtPort, installed ? kitstate::Installed : kitstate::Failed);
    if (!installed) return;

    // By its full path: the copy we installed, never one found elsewhere on the search path.
    Module = ::LoadLibraryW(WidePath(KitLibraryPath(kNtPortNames)).c_str());
    if (!Module) return;
    bool all = BindExport(Module, "Inport", Inport);
    all = BindExport(Module, "Outport", Outport) && all;
    all = BindExport(Module, "InportW", InportW) && all;
    all = BindExport(Module, "OutportW", OutportW) && all;
    all = BindExport(Module, "InportD", InportD) && all;
    all = BindExport(Module, "OutportD", OutportD) && all;
    all = BindExport(Module, "GetLastState", GetLastState) && all;
    Ready = all;
}

TNtPort::~TNtPort() {
    if (Module) ::FreeLibrary(Module);
    Module = nullptr;
    // A destructor must not throw (an owner deletes both kits in turn): a failure to remove the
    // kit leaves it installed, as a failed removal would anyway.
    try {
        RemoveKitFiles(kNtPortNames, Wow64);
    } catch (...) {
    }
}

bool TNtPort::IsWow64() { return ProcessIsWow64(); }

bool TNtPort::Install() { return InstallKitOnce(kNtPortNames, Wow64); }
