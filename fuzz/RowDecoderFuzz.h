#pragma once

// The body of the row decoders' fuzz entries: open, every row, the end. Besides crashes and
// leaks it checks what must hold for any input, and aborts when not.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace morvellan {

// finishTells: the decoder's finish() answers whether every row was read (the TIFF decoder's
// does; the PNG decoder's reads chunks after the pixels, which may be broken on their own).
template <typename Decoder>
int FuzzRowDecoder(const std::uint8_t* data, std::size_t size, bool finishTells)
{
    Decoder rows(std::span<const std::uint8_t>(data, size));
    // A small picture limit keeps a claimed size of 2^31 x 2^31 from taking the run's memory.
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
    if (finishTells) {
        if (rows.finish() != (read == rows.height()))
            std::abort();
    } else if (read == rows.height()) {
        (void)rows.finish();
    }
    return 0;
}

} // namespace morvellan
