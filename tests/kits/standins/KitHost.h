// What the stand-in kit libraries need of the program that loads them: two functions that the
// program exports from its main module and that reach its platform seam. A program without them
// reads 0 from every port and writes nowhere, as Windows would allow a user-mode program.
#pragma once

#include <windows.h>

#define QB_KIT_HOST_PORT_READ "KitHostPortRead"
#define QB_KIT_HOST_PORT_WRITE "KitHostPortWrite"

extern "C" {
// A port access of `bytes` (1, 2 or 4) bytes.
using KitHostPortReadFn = DWORD (*)(WORD port, int bytes);
using KitHostPortWriteFn = void (*)(WORD port, int bytes, DWORD value);
}
