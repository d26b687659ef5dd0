// Paths as the system gives them. The program keeps a path in a std::string as UTF-8 (with the
// unpaired surrogates that Windows allows in names written as three bytes each, so that every name
// round-trips), and converts it back only where a wide function takes it. No path ever goes
// through the 8-bit code page: a letter outside it would be replaced and the path would name
// another file, or none.
#pragma once

#include <string>
#include <string_view>

// The UTF-16 path, exactly as the system gave it, in the program's 8-bit form.
std::string Utf8Path(std::wstring_view wide);

// Back to the UTF-16 path for a wide call; the exact inverse of Utf8Path. Bytes that aren't of
// that form (never made by Utf8Path) become U+FFFD, so they can't name an existing file by chance.
std::wstring WidePath(std::string_view path);
