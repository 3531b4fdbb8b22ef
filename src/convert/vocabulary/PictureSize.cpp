/*
 * Works out copy sizes in 64-bit integers and checks them against a pixel limit. TargetSize builds
 * on FitSize and adds the 1-pixel minimum and the choice not to enlarge.
 */
#include "convert/vocabulary/PictureSize.h"

#include <algorithm>

namespace morvellan {

PixelSize FitSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height)
{
    if (maxWidth == maxHeight) {
        const std::int64_t limit = maxWidth;
        if (width >= height)
            return {limit, width > 0 ? height * limit / width : 0};
        return {height > 0 ? width * limit / height : 0, limit};
    }
    // With unequal limits one edge decides alone: at 800 and 600 the height becomes 600, whatever
    // the width.
    if (maxHeight == 0)
        return {maxWidth, width > 0 ? height * maxWidth / width : 0};
    return {height > 0 ? width * maxHeight / height : 0, maxHeight};
}

PixelSize TargetSize(int maxWidth, int maxHeight, std::int64_t width, std::int64_t height, bool enlarge)
{
    PixelSize target = FitSize(maxWidth, maxHeight, width, height);
    if (width > 0 && height > 0) {
        // At limit 100 a 5000 x 2 picture computes to 100 x 0 and becomes 100 x 1.
        target.width = std::max<std::int64_t>(target.width, 1);
        target.height = std::max<std::int64_t>(target.height, 1);
        if (!enlarge && (target.width > width || target.height > height))
            return {width, height};
    }
    return target;
}

bool ExceedsPixelLimit(PixelSize size, std::int64_t limit)
{
    if (size.width <= 0 || size.height <= 0)
        return false;
    // For positive integers the truncated quotient gives the same answer as the product would.
    return size.width > limit / size.height;
}

PixelSize ReducedSize(PixelSize size, std::int64_t reduction)
{
    return {(size.width + reduction - 1) / reduction, (size.height + reduction - 1) / reduction};
}

} // namespace morvellan
