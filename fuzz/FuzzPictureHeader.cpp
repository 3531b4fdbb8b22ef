// Fuzz entry over the header readers that run before any decoder: the format detection,
// the declared picture size of every format, the JPEG frame size, the JPEG stream the
// decoder gets, and the quick JPEG and BMP header checks of the tree jobs. Built with
// libFuzzer in the fuzz build and linked with a replay main in the normal build. Besides
// crashes it checks what must hold for any input, and aborts when not.

#include "convert/codec/JpegForDecoder.h"
#include "convert/codec/JpegHeaderCheck.h"
#include "convert/codec/PictureHeader.h"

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

    // With the whole file held the check decides, showing two boxes or none (none when valid).
    using Verdict = JpegStreamCheck::Verdict;
    const JpegStreamCheck whole = CheckJpegStream(bytes, size);
    if (whole.verdict == Verdict::NeedMore || (whole.messageBoxes.size() != 0 && whole.messageBoxes.size() != 2) ||
        (whole.verdict == Verdict::Valid && !whole.messageBoxes.empty()))
        std::abort();
    // A start of the file gives the same answer, or asks for more bytes of the file than it holds.
    const std::size_t held = size == 0 ? 0 : size * data[size - 1] / 256;
    const JpegStreamCheck part = CheckJpegStream(bytes.first(held), size);
    if (part.verdict == Verdict::NeedMore) {
        if (part.needBytes <= held || part.needBytes > size)
            std::abort();
    } else if (part.verdict != whole.verdict || part.messageBoxes != whole.messageBoxes) {
        std::abort();
    }
    (void)IsBmpV3Start(bytes);
    return 0;
}
