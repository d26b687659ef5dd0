#include "app/Endpoints.h"

#ifndef QB_UPDATE_SERVER
#error "QB_UPDATE_SERVER is set by the build"
#endif
#ifndef QB_UPDATE_SIGNER
#error "QB_UPDATE_SIGNER is set by the build"
#endif

// Set only by app/testing/EndpointOverride.cpp.
const Endpoints* g_endpointOverride = nullptr;

std::string FsutilPathIn(const std::string& systemFolder) {
    return systemFolder.empty() ? std::string() : systemFolder + "\\fsutil.exe";
}

Endpoints SystemEndpoints() {
    Endpoints system;
    char folder[MAX_PATH + 1] = {};
    // 0 when it fails, the size it needs when the folder doesn't fit.
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    system.fsutilPath = FsutilPathIn(std::string(folder, length < MAX_PATH ? length : 0));
    system.trimRegistryRoot = HKEY_LOCAL_MACHINE;
    system.trimRegistryKey = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";
    system.updateServer = QB_UPDATE_SERVER;
    system.updateSigner = QB_UPDATE_SIGNER;
    system.systemPartitionRoot = HKEY_LOCAL_MACHINE;
    system.systemPartitionKey = "SYSTEM\\Setup";
    system.systemPartitionValue = "SystemPartition";
    return system;
}

const Endpoints& CurrentEndpoints() {
    static const Endpoints system = SystemEndpoints();
    return g_endpointOverride != nullptr ? *g_endpointOverride : system;
}
