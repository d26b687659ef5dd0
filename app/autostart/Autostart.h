// Starting with Windows: a value under the current user's Run key naming the program. It is the
// only setting the program keeps; its presence also sends the window to the tray at start.
#pragma once

#include <string>

// The tray item's text row: "Stay on Corner".
inline constexpr int kStayOnCornerRow = 46;

inline constexpr wchar_t kAutoRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kAutoRunValue[] = L"Quillbox";

// Paths are UTF-8 (system/PathText.h); the value is written and read as UTF-16.
// Writes the executable's path (no quotes, no arguments) and reads it back: true when the value
// now holds exactly that path. The Run key is opened, never created: without it nothing is written.
bool WriteAutoRun(const std::string& executablePath);

// True when the value was deleted; false when the key or the value is missing.
bool DeleteAutoRun();

// The value's text; empty when the key or the value is missing.
void ReadAutoRun(std::string& path);

// The menu item's picture index while autostart is on, and while it is off.
inline constexpr int kAutoRunOnImage = 1;
inline constexpr int kAutoRunOffImage = -1;

// One click on the tray's autostart item showing `imageIndex`: switches on (writing
// `executablePath`) when the item shows off, else off. Returns the index the item shows next; a
// switch that failed keeps the one it had.
int SwitchAutoRun(int imageIndex, const std::string& executablePath);
