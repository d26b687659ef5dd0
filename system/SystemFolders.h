// The system's own folders, as the system names them (UTF-8, system/PathText.h; no trailing
// backslash); empty when Windows can't say. Whatever the program runs, loads or places
// there is found by these, never by a search.
#pragma once

#include <windows.h>

#include <string>

// The system folder (GetSystemDirectoryW).
std::string SystemFolder();

// The Windows folder of the system, not a terminal-server user's own (GetSystemWindowsDirectoryW).
std::string WindowsFolder();

// Loads the system library `name` (a file name, "fmifs.dll") from the system folder alone: never
// from the program's folder, the current folder or PATH, where anyone could have placed one of
// that name. `load` is LoadLibraryExW or the platform seam's.
HMODULE LoadSystemLibrary(const wchar_t* name, decltype(&::LoadLibraryExW) load = &::LoadLibraryExW);
