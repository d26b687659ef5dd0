// A library the stand-in firmware tool loads from its own folder, as a real tool loads its DLLs.
#include <windows.h>

extern "C" __declspec(dllexport) int QuillboxTestLibrary() { return 42; }
