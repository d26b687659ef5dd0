// Stand-in for the port-I/O kit's library, for test programs and the simulated build only. Its
// port reads and writes go to the loading program's platform seam (KitHost.h) instead of a
// driver, so they reach the simulated machine.
#include "kits/standins/KitHost.h"
#include "system/NtPort.h"

#include <type_traits>

namespace {

KitHostPortReadFn g_read = nullptr;
KitHostPortWriteFn g_write = nullptr;

template <typename Function>
Function HostExport(const char* name) {
    HMODULE host = ::GetModuleHandleA(nullptr);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(host, name)));
}

DWORD Read(WORD port, int bytes) { return g_read ? g_read(port, bytes) : 0; }
void Write(WORD port, int bytes, DWORD value) {
    if (g_write) g_write(port, bytes, value);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_read = HostExport<KitHostPortReadFn>(QB_KIT_HOST_PORT_READ);
        g_write = HostExport<KitHostPortWriteFn>(QB_KIT_HOST_PORT_WRITE);
    }
    return TRUE;
}

__declspec(dllexport) BYTE WINAPI Inport(WORD port) { return static_cast<BYTE>(Read(port, 1)); }
__declspec(dllexport) void WINAPI Outport(WORD port, BYTE value) { Write(port, 1, value); }
__declspec(dllexport) WORD WINAPI InportW(WORD port) { return static_cast<WORD>(Read(port, 2)); }
__declspec(dllexport) void WINAPI OutportW(WORD port, WORD value) { Write(port, 2, value); }
__declspec(dllexport) DWORD WINAPI InportD(WORD port) { return Read(port, 4); }
__declspec(dllexport) void WINAPI OutportD(WORD port, DWORD value) { Write(port, 4, value); }
__declspec(dllexport) int WINAPI GetLastState() { return 0; }

}  // extern "C"

// The stand-in's entry points have the types the program binds them with.
static_assert(std::is_same_v<decltype(&InportD), ntport::InportDFn>);
static_assert(std::is_same_v<decltype(&OutportD), ntport::OutportDFn>);
static_assert(std::is_same_v<decltype(&Inport), ntport::InportFn>);
static_assert(std::is_same_v<decltype(&GetLastState), ntport::GetLastStateFn>);
