// The installer stand-in's companion library: one export that answers a known value, so that the
// stand-in can tell that it loaded this library from its own folder.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl WarpCacheCompanion() { return 0x51C0; }
