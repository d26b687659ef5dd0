// Pixels drawn by code as bitmaps of the window's pictures, and back. The dashboard's pictures
// are transparent where they are white: as 32-bit bitmaps with an alpha channel, white is fully
// transparent and every other colour opaque.
#pragma once

#include "app/dashboard/Gauges.h"

#include <windows.h>

// A new top-down 32-bit DIB section (the caller deletes it); `bits`, when given, gets its memory.
HBITMAP NewTopDownDib(int width, int height, void** bits = nullptr);

// A new 32-bit DIB of the pixels (premultiplied alpha: white transparent, the rest opaque); the
// caller deletes it. Null for an empty buffer.
HBITMAP TransparentBitmap(const PixelBuffer& pixels);

// The pixels of a bitmap, read from its memory; what is transparent reads as white.
PixelBuffer PixelsOf(HBITMAP bitmap);
// The colours of a bitmap whatever its alpha channel (GDI drawing leaves alpha alone).
PixelBuffer ColoursOf(HBITMAP bitmap);
