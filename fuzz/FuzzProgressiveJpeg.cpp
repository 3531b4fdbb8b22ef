// Fuzz entry over our progressive JPEG decoder: the whole decode at every reduction it takes,
// every row read. Built with libFuzzer in the fuzz build and linked with a replay main in the
// normal build. Besides crashes it checks what must hold for any input, and aborts when not.

#include "convert/ProgressiveJpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvellan;
    const std::span<const std::uint8_t> bytes(data, size);
    for (const int reduction : {2, 4, 8}) {
        ProgressiveJpeg decoder(bytes);
        // A small picture limit keeps a claimed size of 65535 x 65535 from taking the run's memory.
        if (!decoder.decode(reduction, std::int64_t{1} << 20)) {
            if (decoder.error().empty())
                std::abort();
            continue;
        }
        const int channels = decoder.components();
        if ((channels != 1 && channels != 3) || decoder.outputWidth() != (decoder.width() + reduction - 1) / reduction ||
            decoder.outputHeight() != (decoder.height() + reduction - 1) / reduction)
            std::abort();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(decoder.outputWidth()) * static_cast<std::size_t>(channels));
        for (int y = 0; y < decoder.outputHeight(); ++y)
            if (!decoder.readRow(row.data()))
                std::abort();
        if (decoder.readRow(row.data()))
            std::abort();
    }
    return 0;
}
