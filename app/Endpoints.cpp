/*
 * Builds the program's fixed endpoints: fsutil.exe in the system folder, the TRIM and
 * system-partition keys under HKEY_LOCAL_MACHINE, and the update server, signer name and signer
 * keys taken from build macros, whose absence stops compilation. CurrentEndpoints builds that
 * system set once and returns the override in its place whenever g_endpointOverride is non-null.
 */
#include "app/Endpoints.h"

#ifndef QB_UPDATE_SERVER
#error "QB_UPDATE_SERVER is set by the build"
#endif
#ifndef QB_UPDATE_SIGNER
#error "QB_UPDATE_SIGNER is set by the build"
#endif
#ifndef QB_UPDATE_SIGNER_KEYS
#error "QB_UPDATE_SIGNER_KEYS is set by the build"
#endif

#include "system/SystemFolders.h"

#include <cctype>

// Set only by app/testing/EndpointOverride.cpp.
const Endpoints* g_endpointOverride = nullptr;

std::string FsutilPathIn(const std::string& systemFolder) {
    return systemFolder.empty() ? std::string() : systemFolder + "\\fsutil.exe";
}

// Each item runs up to the next ';' or ','. An empty list gives an empty vector. Any bad item,
// even after good ones, empties the whole result.
std::vector<std::string> ParseSignerKeys(const std::string& list) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find_first_of(";,", start);
        if (end == std::string::npos) end = list.size();
        std::string key = list.substr(start, end - start);
        // An empty item, as from ";;" or a leading separator, has length 0 and so also empties the
        // result.
        if (key.size() != 64) return {};
        for (char& c : key) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        keys.push_back(std::move(key));
        // After a trailing separator, start equals the size and the loop ends without reading an
        // empty item, so "key;" is accepted.
        start = end + 1;
    }
    return keys;
}

Endpoints SystemEndpoints() {
    Endpoints system;
    system.fsutilPath = FsutilPathIn(SystemFolder());
    system.trimRegistryRoot = HKEY_LOCAL_MACHINE;
    system.trimRegistryKey = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";
    system.updateServer = QB_UPDATE_SERVER;
    system.updateSigner = QB_UPDATE_SIGNER;
    system.updateSignerKeys = ParseSignerKeys(QB_UPDATE_SIGNER_KEYS);
    system.systemPartitionRoot = HKEY_LOCAL_MACHINE;
    system.systemPartitionKey = "SYSTEM\\Setup";
    system.systemPartitionValue = "SystemPartition";
    return system;
}

const Endpoints& CurrentEndpoints() {
    // A function-local static, built on the first call only, with thread-safe initialisation.
    static const Endpoints system = SystemEndpoints();
    // The override is checked on every call, so one set after the first call still takes effect.
    return g_endpointOverride != nullptr ? *g_endpointOverride : system;
}
