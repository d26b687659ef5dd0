// The port-I/O kit: its library reads and writes I/O ports through its kernel driver.
#pragma once

#include <windows.h>

// The kit library's entry points.
namespace ntport {
using InportFn = BYTE(WINAPI*)(WORD port);
using OutportFn = void(WINAPI*)(WORD port, BYTE value);
using InportWFn = WORD(WINAPI*)(WORD port);
using OutportWFn = void(WINAPI*)(WORD port, WORD value);
using InportDFn = DWORD(WINAPI*)(WORD port);
using OutportDFn = void(WINAPI*)(WORD port, DWORD value);
using GetLastStateFn = int(WINAPI*)();
}  // namespace ntport

// Installs the kit when this process has not tried yet, loads its library from the system
// folder and binds the seven entry points; Ready says whether all of that worked. Destruction
// unloads the library and removes the kit's service and files as far as they are ours.
class TNtPort {
public:
    TNtPort();
    ~TNtPort();
    TNtPort(const TNtPort&) = delete;
    TNtPort& operator=(const TNtPort&) = delete;

    static bool IsWow64();
    bool Install();

    HMODULE Module = nullptr;
    bool Wow64 = false;
    bool Ready = false;

    ntport::InportFn Inport = nullptr;
    ntport::OutportFn Outport = nullptr;
    ntport::InportWFn InportW = nullptr;
    ntport::OutportWFn OutportW = nullptr;
    ntport::InportDFn InportD = nullptr;
    ntport::OutportDFn OutportD = nullptr;
    ntport::GetLastStateFn GetLastState = nullptr;
};
