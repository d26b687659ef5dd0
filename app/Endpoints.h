// Where the program reaches outside itself for the TRIM switch, the update check and the name of
// the system partition that a secure format never erases. The program
// runs elevated, so none of this comes from a setting, the environment or the command line: any
// program of the user could otherwise choose what it runs or whom it asks for a tool to start.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct Endpoints {
    std::string fsutilPath;       // the tool that queries and switches delete notifications
    HKEY trimRegistryRoot = nullptr;
    std::string trimRegistryKey;  // holds "DisableDeleteNotification"
    std::string updateServer;     // scheme, host and optional port, without a trailing "/"
    std::string updateSigner{};   // the common name a downloaded program's signer must have
    // The SHA-256 of the signer certificate's SubjectPublicKeyInfo, lower-case hex, one of which
    // the signer's key must have; none: no update is trusted.
    std::vector<std::string> updateSignerKeys{};
    HKEY systemPartitionRoot = nullptr;
    std::string systemPartitionKey{};    // holds the value below
    std::string systemPartitionValue{};  // the system partition's device name, "\Device\HarddiskVolume1"
    // Plain http to the loopback literals, for the loopback servers of tests and the simulated
    // build; only an override sets it.
    bool loopbackHttp = false;
};

// The keys of a list separated by ";" or "," of SHA-256 hex digests, lower-cased; empty when any item
// isn't 64 hex digits.
std::vector<std::string> ParseSignerKeys(const std::string& list);

// fsutil.exe in `systemFolder`; empty without a folder (the system folder unknown), so that
// nothing runs in its place ("\fsutil.exe" would be the current drive's).
std::string FsutilPathIn(const std::string& systemFolder);

// The system's own: fsutil.exe in the system folder, the file-system key of HKEY_LOCAL_MACHINE,
// the update server, its signer and the signer's keys the build was configured with, and "SystemPartition" of
// Windows' setup key.
Endpoints SystemEndpoints();

// The ones in force: the system's, unless a test or the simulated build put others in place
// (app/testing/EndpointOverride.h, which the production program doesn't link).
const Endpoints& CurrentEndpoints();
