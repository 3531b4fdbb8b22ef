#pragma once

// Generated JPEG pictures and pixel comparisons for the tests of the streamed JPEG path.

#include "convert/codec/FreeBitmap.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace morvellan::samples {

struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

// Gradients, a fine checker and a sharp diagonal edge, so that filter and decoder differences
// show; 8-bit grey or 24-bit colour.
inline Dib Pattern(int width, int height, bool grey)
{
    EnsureFreeImage();
    Dib dib(FreeImage_Allocate(width, height, grey ? 8 : 24));
    if (grey) {
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    }
    for (int y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(dib.get(), y);
        for (int x = 0; x < width; ++x) {
            const int checker = ((x / 3 + y / 5) % 2) * 90;
            const int edge = x * height > y * width ? 120 : 0;
            if (grey) {
                line[x] = static_cast<BYTE>((x * 135 / width + checker + edge / 4) & 0xFF);
                continue;
            }
            line[3 * x + FI_RGBA_RED] = static_cast<BYTE>(x * 255 / width);
            line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(std::min(255, y * 160 / height + checker));
            line[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(edge + checker);
        }
    }
    return dib;
}

// The library's JPEG encoding of dib with the given save flags.
inline std::string JpegOf(FIBITMAP* dib, int flags = 0)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    if (FreeImage_SaveToMemory(FIF_JPEG, dib, memory, flags)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// The library's decoding, with its load flags (a requested long edge in the upper 16 bits).
inline Dib Decode(const std::string& bytes, int flags = 0)
{
    EnsureFreeImage();
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<DWORD>(bytes.size()));
    Dib dib(FreeImage_LoadFromMemory(FIF_JPEG, memory, flags));
    FreeImage_CloseMemory(memory);
    return dib;
}

struct Difference {
    int max = 0;
    double mean = 0;
};

// Per byte, over two pictures of the same size and depth (a large value when they differ).
inline Difference Compare(FIBITMAP* a, FIBITMAP* b)
{
    if (a == nullptr || b == nullptr || FreeImage_GetWidth(a) != FreeImage_GetWidth(b) ||
        FreeImage_GetHeight(a) != FreeImage_GetHeight(b) || FreeImage_GetBPP(a) != FreeImage_GetBPP(b))
        return {1000, 1000};
    const unsigned rowBytes = FreeImage_GetWidth(a) * FreeImage_GetBPP(a) / 8;
    Difference d;
    double sum = 0;
    for (unsigned y = 0; y < FreeImage_GetHeight(a); ++y) {
        const BYTE* p = FreeImage_GetScanLine(a, static_cast<int>(y));
        const BYTE* q = FreeImage_GetScanLine(b, static_cast<int>(y));
        for (unsigned i = 0; i < rowBytes; ++i) {
            const int diff = std::abs(int(p[i]) - int(q[i]));
            d.max = std::max(d.max, diff);
            sum += diff;
        }
    }
    d.mean = sum / (double(rowBytes) * FreeImage_GetHeight(a));
    return d;
}

} // namespace morvellan::samples
