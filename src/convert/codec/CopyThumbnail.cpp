#include "convert/codec/CopyThumbnail.h"

#include "convert/codec/JpegEncoder.h"
#include "convert/codec/JpegStream.h"
#include "convert/codec/PictureHeader.h"
#include "metadata/ExifData.h"
#include "metadata/ExifThumbnail.h"
#include "metadata/ExifWriter.h"
#include "convert/codec/StreamingResampler.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace morvellan {

namespace {

constexpr int ThumbnailQuality = 75;

// The stream without the APP0 section that follows its start marker.
std::string WithoutJfifHeader(std::string jpeg)
{
    if (jpeg.size() >= 6 && static_cast<std::uint8_t>(jpeg[2]) == 0xFF && static_cast<std::uint8_t>(jpeg[3]) == 0xE0) {
        const std::size_t length = static_cast<std::size_t>(static_cast<std::uint8_t>(jpeg[4])) << 8 |
                                   static_cast<std::uint8_t>(jpeg[5]);
        if (length >= 2 && length + 4 <= jpeg.size())
            jpeg.erase(2, length + 2);
    }
    return jpeg;
}

} // namespace

std::optional<CopyThumbnail> ThumbnailOfCopy(std::string_view copyJpeg, PixelSize box)
{
    if (box.width < 1 || box.height < 1)
        return std::nullopt;
    JpegStream stream(std::span(reinterpret_cast<const std::uint8_t*>(copyJpeg.data()), copyJpeg.size()));
    if (!stream.readHeader() || stream.width() < 1 || stream.height() < 1)
        return std::nullopt;
    const int channels = stream.components();
    if (channels == 0)
        return std::nullopt;
    const double scale = std::min({1.0, static_cast<double>(box.width) / stream.width(),
                                   static_cast<double>(box.height) / stream.height()});
    const int width = std::max(1, static_cast<int>(std::lround(stream.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(stream.height() * scale)));
    // The decoder's own reduction first, as far as it keeps both edges at or above the target.
    int reduction = 8;
    const auto keepsTarget = [&](int r) {
        const PixelSize decoded = ReducedSize({stream.width(), stream.height()}, r);
        return decoded.width >= width && decoded.height >= height;
    };
    while (reduction > 1 && !keepsTarget(reduction))
        reduction /= 2;
    if (!stream.start(reduction))
        return std::nullopt;

    JpegEncoder encoder(width, height, channels, JpegDensity{}, ThumbnailQuality);
    if (!encoder.start())
        return std::nullopt;
    bool written = true;
    StreamingResampler resampler(stream.outputWidth(), stream.outputHeight(), width, height, channels,
                                 [&](const std::uint8_t* row) { written = encoder.writeRow(row) && written; });
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stream.outputWidth()) * static_cast<std::size_t>(channels));
    for (int y = 0; y < stream.outputHeight(); ++y) {
        if (!stream.readRow(line.data()))
            return std::nullopt;
        resampler.push(line.data());
    }
    std::string jpeg;
    if (!stream.finish() || !written || resampler.rowsOut() != height || !encoder.finish(jpeg))
        return std::nullopt;
    return CopyThumbnail{WithoutJfifHeader(std::move(jpeg)), static_cast<std::uint32_t>(width),
                         static_cast<std::uint32_t>(height)};
}

std::optional<CopyThumbnail> ThumbnailForCopy(const TimgData& source, std::string_view copyJpeg)
{
    const tSection* exif = SectionsForCopy(source).exif;
    if (exif == nullptr)
        return std::nullopt;
    const auto box = DeclaredPictureSize(ExifThumbnailOf(exif->Data));
    if (!box)
        return std::nullopt;
    return ThumbnailOfCopy(copyJpeg, *box);
}

} // namespace morvellan
