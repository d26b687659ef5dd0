// What the command-line tools share: the frame of their main and a real-time clock.
#pragma once

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>

// Real time in milliseconds: the installed machine's seam counts virtual time.
inline double RealNowMs() {
    LARGE_INTEGER counter, frequency;
    ::QueryPerformanceCounter(&counter);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

// Runs a tool's `run` with no error boxes and output lines ending in "\n" alone; an exception
// is reported as "<name>: <what>" with exit code 2.
inline int ToolMain(const char* name, int (*run)(int, char**), int argc, char** argv) {
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    _setmode(_fileno(stdout), _O_BINARY);
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 2;
    }
}
