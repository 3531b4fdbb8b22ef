// Fuzz entry over the TIFF row decoder: open, every row. Built with libFuzzer in the
// fuzz build and linked with a replay main in the normal build. Besides crashes and leaks it
// checks what must hold for any input, and aborts when not.

#include "convert/codec/TiffRows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvellan;
    TiffRows rows(std::span<const std::uint8_t>(data, size));
    // A small picture limit keeps a claimed size of 4 G x 4 G from taking the run's memory.
    if (!rows.open(std::int64_t{1} << 20)) {
        if (rows.reason().empty())
            std::abort();
        return 0;
    }
    if ((rows.channels() != 1 && rows.channels() != 3) || rows.width() < 1 || rows.height() < 1 ||
        std::int64_t{rows.width()} * rows.height() > std::int64_t{1} << 20)
        std::abort();
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rows.width()) * static_cast<std::size_t>(rows.channels()));
    int read = 0;
    while (rows.readRow(row.data()))
        ++read;
    if (read > rows.height() || (read < rows.height() && rows.reason().empty()))
        std::abort();
    if (rows.finish() != (read == rows.height()))
        std::abort();
    return 0;
}
