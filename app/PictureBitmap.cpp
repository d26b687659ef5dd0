/*
 * Converts between PixelBuffer pixels and 32-bit top-down DIB sections. TransparentBitmap writes
 * pixels straight into a new DIB's memory and adds an alpha byte; PixelsOf and ColoursOf read a
 * bitmap back through GetDIBits and drop the alpha byte.
 */
#include "app/PictureBitmap.h"

#include <cstring>

namespace {

BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // A negative height makes the first row in memory the top one.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

}  // namespace

HBITMAP NewTopDownDib(int width, int height, void** bits) {
    const BITMAPINFO info = TopDown32(width, height);
    void* memory = nullptr;
    return ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits != nullptr ? bits : &memory, nullptr, 0);
}

HBITMAP TransparentBitmap(const PixelBuffer& pixels) {
    if (pixels.width <= 0 || pixels.height <= 0) return nullptr;
    void* bits = nullptr;
    HBITMAP bitmap = NewTopDownDib(pixels.width, pixels.height, &bits);
    if (bitmap == nullptr) return nullptr;
    auto* out = static_cast<uint32_t*>(bits);
    for (size_t i = 0; i < pixels.pixels.size(); ++i) {
        const uint32_t p = pixels.pixels[i] & 0x00FFFFFF;
        // kGaugeBackground becomes all zero, which is fully transparent in premultiplied alpha;
        // every other colour gets alpha 0xFF.
        out[i] = p == kGaugeBackground ? 0 : (0xFF000000u | p);
    }
    ::GdiFlush();
    return bitmap;
}

namespace {

PixelBuffer Read(HBITMAP bitmap, bool alphaMeansTransparent) {
    BITMAP about{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(about), &about) == 0) return {};
    PixelBuffer pixels(about.bmWidth, about.bmHeight, kGaugeBackground);
    BITMAPINFO info = TopDown32(about.bmWidth, about.bmHeight);
    HDC dc = ::CreateCompatibleDC(nullptr);
    const int rows = ::GetDIBits(dc, bitmap, 0, UINT(about.bmHeight), pixels.pixels.data(), &info, DIB_RGB_COLORS);
    ::DeleteDC(dc);
    // A partial read gives a buffer of the right size filled with kGaugeBackground, not half-read
    // pixels.
    if (rows != about.bmHeight) return PixelBuffer(about.bmWidth, about.bmHeight, kGaugeBackground);
    // Only a 32-bit source has an alpha byte to read; for any other, the top byte is masked off
    // rather than taken as transparent.
    if (about.bmBitsPixel == 32 && alphaMeansTransparent) {
        for (uint32_t& p : pixels.pixels) p = (p >> 24) == 0 ? kGaugeBackground : (p & 0x00FFFFFF);
    } else {
        for (uint32_t& p : pixels.pixels) p &= 0x00FFFFFF;
    }
    return pixels;
}

}  // namespace

PixelBuffer PixelsOf(HBITMAP bitmap) { return Read(bitmap, true); }

PixelBuffer ColoursOf(HBITMAP bitmap) { return Read(bitmap, false); }
