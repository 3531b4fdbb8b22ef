// Fuzz entry over the header readers that run before any decoder: the format detection,
// the declared picture size of every format, the JPEG frame size and the JPEG stream the
// decoder gets. Built with libFuzzer in the fuzz build and linked with a replay main in the
// normal build. Besides crashes it checks what must hold for any input, and aborts when not.

#include "convert/JpegForDecoder.h"
#include "convert/PictureHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvellan;
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const PictureHeaderFormat format = DetectPictureHeaderFormat(bytes);
    const auto declared = DeclaredPictureSize(bytes);
    if (declared) {
        constexpr std::int64_t maxEdge = std::int64_t{1} << 32;
        if (format == PictureHeaderFormat::Unknown || declared->width < 0 || declared->height < 0 ||
            declared->width > maxEdge || declared->height > maxEdge)
            std::abort();
    }

    // Stripping only drops whole metadata sections: the decoder finds the same frame, and a
    // second pass has nothing left to drop.
    const std::string stripped = JpegForDecoder(text);
    if (stripped.size() > size || JpegFrameSize(stripped) != JpegFrameSize(text) ||
        JpegForDecoder(stripped) != stripped)
        std::abort();
    // It keeps the input's bytes in order, with parts left out and nothing added.
    std::size_t matched = 0;
    for (std::size_t i = 0; i < size && matched < stripped.size(); ++i)
        if (text[i] == stripped[matched])
            ++matched;
    if (matched != stripped.size() || (stripped.size() == size && stripped != text))
        std::abort();
    return 0;
}
