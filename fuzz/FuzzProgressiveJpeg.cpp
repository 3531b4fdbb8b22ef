// Fuzz entry over our progressive JPEG decoder: the whole decode at every reduction it takes,
// every row read, the scans one after another and on threads. Built with libFuzzer in the fuzz
// build and linked with a replay main in the normal build. Besides crashes it checks what must
// hold for any input (the same pixels either way among it), and aborts when not.

#include "convert/codec/ProgressiveJpeg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

// Every row of a decode at 1 / reduction, on threads or not; empty when the stream is refused.
// Aborts when what must hold for any input does not.
std::vector<std::uint8_t> Decode(std::span<const std::uint8_t> bytes, int reduction, int threads, std::string& warning)
{
    using namespace morvellan;
    ProgressiveJpeg decoder(bytes);
    decoder.setScanThreads(threads);
    // A small picture limit keeps a claimed size of 65535 x 65535 from taking the run's memory.
    if (!decoder.decode(reduction, std::int64_t{1} << 20)) {
        if (decoder.error().empty())
            std::abort();
        return {};
    }
    const int channels = decoder.components();
    if ((channels != 1 && channels != 3) || decoder.outputWidth() != (decoder.width() + reduction - 1) / reduction ||
        decoder.outputHeight() != (decoder.height() + reduction - 1) / reduction)
        std::abort();
    const std::size_t rowBytes = static_cast<std::size_t>(decoder.outputWidth()) * static_cast<std::size_t>(channels);
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(decoder.outputHeight()));
    for (int y = 0; y < decoder.outputHeight(); ++y)
        if (!decoder.readRow(pixels.data() + rowBytes * static_cast<std::size_t>(y)))
            std::abort();
    std::vector<std::uint8_t> extra(rowBytes);
    if (decoder.readRow(extra.data()))
        std::abort();
    warning = decoder.warning();
    return pixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    for (const int reduction : {2, 4, 8}) {
        // The scans one after another, and at once on threads of their own: the same pixels
        // and the same warning.
        std::string serialWarning;
        std::string threadedWarning;
        const std::vector<std::uint8_t> serial = Decode(bytes, reduction, 0, serialWarning);
        const std::vector<std::uint8_t> threaded = Decode(bytes, reduction, 16, threadedWarning);
        if (serial != threaded || serialWarning != threadedWarning)
            std::abort();
    }
    return 0;
}
