// A stand-in firmware tool for the update tests: when it runs it writes its folder into the file
// that QB_UPDATE_MARKER names, so that a test can tell that (and where) it ran.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
    char marker[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("QB_UPDATE_MARKER", marker, sizeof marker);
    if (length == 0 || length >= sizeof marker) return 1;
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(sizeof folder, folder);
    // Written beside it and renamed into place, so that a test waiting for the marker never reads
    // it half written.
    const std::string partial = std::string(marker) + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return 1;
    std::fputs(folder, file);
    std::fclose(file);
    return ::MoveFileExA(partial.c_str(), marker, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
