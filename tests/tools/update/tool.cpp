// A stand-in firmware tool for the update tests: when it runs it writes its folder into the file
// that QB_UPDATE_MARKER names, so that a test can tell that (and where) it ran.
#include <windows.h>

#include <cstdio>

int main() {
    char marker[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("QB_UPDATE_MARKER", marker, sizeof marker);
    if (length == 0 || length >= sizeof marker) return 1;
    char folder[MAX_PATH] = {};
    ::GetCurrentDirectoryA(sizeof folder, folder);
    FILE* file = std::fopen(marker, "wb");
    if (file == nullptr) return 1;
    std::fputs(folder, file);
    std::fclose(file);
    return 0;
}
