// The folder of the running test program, without a trailing backslash: what the build places
// beside it (libraries, stand-ins, key material) is found there.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

inline std::string ProgramFolder() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string own(path, length);
    return own.substr(0, own.find_last_of('\\'));
}

}  // namespace testsupport
