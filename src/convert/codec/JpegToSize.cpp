/*
 * Couples the row decoder to the resampler so that the reduced picture is never held whole.
 * Decoded rows are pushed in one at a time, and the resampler calls back with finished target
 * rows, which go straight into a local image. The caller's image and damage are written only after
 * every check has passed.
 */
#include "convert/codec/JpegToSize.h"

#include "convert/codec/CopyGeometry.h"
#include "convert/codec/JpegStream.h"
#include "convert/codec/StreamingResampler.h"

#include <QImage>

#include <climits>
#include <vector>

namespace morvellan {

bool DecodeJpegToSize(std::span<const std::uint8_t> jpeg, PixelSize source, PixelSize target, QImage& image,
                      std::string* damage)
{
    const int loadRequest = JpegLoadRequest(source, target);
    // The upper bounds keep the casts to int below from losing bits.
    if (loadRequest == 0 || target.width < 1 || target.height < 1 || target.width > INT_MAX ||
        target.height > INT_MAX)
        return false;
    const std::int64_t reduction = JpegReduction(source, loadRequest);
    JpegStream stream(jpeg);
    // The reduction was worked out from source, so a header that gives another size would make it
    // wrong.
    if (!stream.readHeader() || stream.width() != source.width || stream.height() != source.height)
        return false;
    const int channels = stream.components();
    if (channels == 0 || !stream.start(static_cast<int>(reduction)) ||
        PixelSize{stream.outputWidth(), stream.outputHeight()} != ReducedSize(source, reduction))
        return false;
    const int width = static_cast<int>(target.width);
    const int height = static_cast<int>(target.height);
    QImage scaled(width, height, QImage::Format_RGB32);
    if (scaled.isNull())
        return false;
    int row = 0;
    StreamingResampler resampler(
        stream.outputWidth(), stream.outputHeight(), width, height, channels, [&](const std::uint8_t* pixels) {
            auto* out = reinterpret_cast<QRgb*>(scaled.scanLine(row++));
            // Grey is repeated in all three channels, with alpha opaque: 128 becomes 0xff808080.
            for (int x = 0; x < width; ++x, pixels += channels)
                out[x] = channels == 1 ? qRgb(pixels[0], pixels[0], pixels[0]) : qRgb(pixels[0], pixels[1], pixels[2]);
        });
    // One buffer serves every row: 1000 pixels take 3000 bytes in colour, 1000 in grey.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(stream.outputWidth()) * static_cast<std::size_t>(channels));
    for (int y = 0; y < stream.outputHeight(); ++y) {
        if (!stream.readRow(line.data()))
            return false;
        resampler.push(line.data());
    }
    // QImage leaves new pixels uninitialised, so a missing row would show as garbage.
    if (!stream.finish() || resampler.rowsOut() != height)
        return false;
    image = std::move(scaled);
    if (damage != nullptr)
        *damage = stream.warning();
    return true;
}

} // namespace morvellan
