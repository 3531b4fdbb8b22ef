// Fuzz entry over the PNG row decoder (RowDecoderFuzz.h). Built with libFuzzer in the fuzz build
// and linked with a replay main in the normal build.

#include "RowDecoderFuzz.h"
#include "convert/codec/PngRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return morvellan::FuzzRowDecoder<morvellan::PngRows>(data, size, false);
}
