// A stand-in "fmifs.dll" for the start-up benchmark: wine has no format library, and without one
// the program stops its start-up at the library's message box. The program only looks its two
// functions up; nothing here formats anything. The benchmark puts it in a scratch folder of its
// own, never beside the program.
#include <windows.h>

extern "C" __declspec(dllexport) void WINAPI FormatEx() {}
extern "C" __declspec(dllexport) void WINAPI EnableVolumeCompression() {}
