#include "convert/codec/CopyGeometry.h"

#include "convert/codec/UprightTurn.h"
#include "metadata/ExifOrientation.h"

#include <algorithm>
#include <span>

namespace morvellan {

namespace {

// An edge that computes to 0 pixels (a long thin picture) becomes 1.
PixelSize AtLeastOne(PixelSize size)
{
    return {std::max<std::int64_t>(size.width, 1), std::max<std::int64_t>(size.height, 1)};
}

} // namespace

int JpegLoadRequest(PixelSize source, PixelSize target)
{
    const std::int64_t longEdge = std::max(source.width, source.height);
    const std::int64_t request = std::max(target.width, target.height);
    if (target.width < 1 || target.height < 1)
        return 0; // the scale will fail; the picture keeps its own size, as a full load has it
    if (request > MaxJpegRequest || 2 * request > longEdge)
        return 0; // no reduction possible (the decoder never enlarges)
    // The decoder's 1/8 reduction aliases (it keeps the mean of each block and no more); taken
    // only where at least a factor of two is left for the final filter, which then smooths it.
    // Below that the request asks for 1/4.
    if (longEdge >= 8 * request && longEdge < 16 * request)
        return static_cast<int>(std::min<std::int64_t>(longEdge / 8 + 1, MaxJpegRequest));
    return static_cast<int>(request);
}

int JpegReduction(PixelSize source, int request)
{
    if (request <= 0)
        return 1;
    // The loader's own choice: the largest of 8, 4, 2 not above long edge / request.
    const double scale = static_cast<double>(std::max(source.width, source.height)) / request;
    if (scale >= 8)
        return 8;
    if (scale >= 4)
        return 4;
    if (scale >= 2)
        return 2;
    return 1;
}

int CopyOrientation(const PictureRequest& request, const std::string& fileBytes)
{
    if (request.keepOrientation)
        return OrientationUpright;
    return JpegExifOrientation(std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size()));
}

PixelSize StoredTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation)
{
    const PixelSize upright = UprightSize({width, height}, orientation);
    const PixelSize target = TargetSize(request.maxWidth, request.maxHeight, upright.width, upright.height, !request.noEnlarge);
    return StoredSizeFor(target, orientation);
}

PictureRequest CopyRequest(const PictureRequest& request, std::size_t copy)
{
    PictureRequest one = request;
    one.moreCopies.clear();
    if (copy > 0 && copy <= request.moreCopies.size()) {
        one.maxWidth = request.moreCopies[copy - 1].maxWidth;
        one.maxHeight = request.moreCopies[copy - 1].maxHeight;
    }
    return one;
}

std::size_t CopyCount(const PictureRequest& request)
{
    return 1 + request.moreCopies.size();
}

PixelSize DecodeTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation)
{
    const PixelSize source{width, height};
    PixelSize best = StoredTarget(request, width, height, orientation);
    std::int64_t bestReduction = JpegReduction(source, JpegLoadRequest(source, best));
    for (std::size_t copy = 1; copy < CopyCount(request); ++copy) {
        const PixelSize target = StoredTarget(CopyRequest(request, copy), width, height, orientation);
        const std::int64_t reduction = JpegReduction(source, JpegLoadRequest(source, target));
        if (reduction < bestReduction ||
            (reduction == bestReduction && std::max(target.width, target.height) > std::max(best.width, best.height))) {
            best = target;
            bestReduction = reduction;
        }
    }
    return best;
}

PixelSize BmpCopySize(int pixelSize, std::int64_t width, std::int64_t height)
{
    if (pixelSize <= 0 || pixelSize == width || pixelSize == height || width <= 0 || height <= 0)
        return {width, height};
    const std::int64_t size = pixelSize;
    if (width < height)
        return AtLeastOne({width * size / height, size});
    return AtLeastOne({size, height * size / width});
}

PixelSize JpegCopySize(int maxEdge, int maxHeight, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return {width, height};
    const std::int64_t edge = maxEdge;
    if (maxHeight == 0) {
        if (width >= height)
            return AtLeastOne({edge, height * edge / width});
        return AtLeastOne({width * edge / height, edge});
    }
    PixelSize size{edge, height * edge / width};
    if (size.height > maxHeight)
        size = {width * maxHeight / height, maxHeight};
    return AtLeastOne(size);
}

PixelSize TreeCopyTarget(const PictureRequest& request, std::int64_t width, std::int64_t height, int orientation)
{
    const PixelSize upright = UprightSize({width, height}, orientation);
    PixelSize size = request.job == PictureJob::BmpTree
                         ? BmpCopySize(request.maxWidth, width, height)
                         : JpegCopySize(request.maxWidth, request.maxHeight, upright.width, upright.height);
    if (request.noEnlarge && (size.width > upright.width || size.height > upright.height))
        size = upright;
    return StoredSizeFor(size, orientation);
}

} // namespace morvellan
