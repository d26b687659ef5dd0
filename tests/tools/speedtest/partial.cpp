// A scan library that lacks one of the three exports (QB_WITHOUT_START, QB_WITHOUT_STATUS or
// QB_WITHOUT_STOP), for the tests of how the program treats an incomplete library. The exports
// it has start nothing; a call of its start is recorded in the environment variable
// QB_PARTIAL_SCAN_STARTED, so that a test can tell whether the program called it.
#include "speedtest/SpeedTestDll.h"

#include <windows.h>

#define SPEEDTEST_EXPORT extern "C" __declspec(dllexport)

#ifndef QB_WITHOUT_START
SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStart(const wchar_t*) {
    ::SetEnvironmentVariableA("QB_PARTIAL_SCAN_STARTED", "1");
    return 1;
}
#endif

#ifndef QB_WITHOUT_STATUS
SPEEDTEST_EXPORT uint8_t __cdecl SpeedTestStatus(SpeedTestStatusRecord* record) {
    if (record) *record = {};
    return 0;
}
#endif

#ifndef QB_WITHOUT_STOP
SPEEDTEST_EXPORT void __cdecl SpeedTestStop() {}
#endif
