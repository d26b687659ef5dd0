// Where the program reaches outside itself for the TRIM switch and the update check. The program
// runs elevated, so none of this comes from a setting, the environment or the command line: any
// program of the user could otherwise choose what it runs or whom it asks for a tool to start.
#pragma once

#include <windows.h>

#include <string>

struct Endpoints {
    std::string fsutilPath;       // the tool that queries and switches delete notifications
    HKEY trimRegistryRoot = nullptr;
    std::string trimRegistryKey;  // holds "DisableDeleteNotification"
    std::string updateServer;     // scheme, host and optional port, without a trailing "/"
};

// fsutil.exe in `systemFolder`; empty without a folder (GetSystemDirectoryA failed), so that
// nothing runs in its place ("\fsutil.exe" would be the current drive's).
std::string FsutilPathIn(const std::string& systemFolder);

// The system's own: fsutil.exe in the system folder, the file-system key of HKEY_LOCAL_MACHINE
// and the update server the build was configured with.
Endpoints SystemEndpoints();

// The ones in force: the system's, unless a test or the simulated build put others in place
// (app/testing/EndpointOverride.h, which the production program doesn't link).
const Endpoints& CurrentEndpoints();
