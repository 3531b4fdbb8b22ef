#pragma once

#include <FreeImage.h>

#include <string>

namespace morvellan::test {

// The file that the library saves of dib in format (with its save flags), as bytes; dib is
// unloaded.
inline std::string SavedAndUnloaded(FIBITMAP* dib, FREE_IMAGE_FORMAT format, int flags = 0)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    FreeImage_SaveToMemory(format, dib, memory, flags);
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory, &data, &size);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    return bytes;
}

} // namespace morvellan::test
