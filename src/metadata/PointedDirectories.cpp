/*
 * Turns a pointer entry into directory positions; an offset that cannot be read is skipped, so the
 * list can be shorter than the entry's count.
 */
#include "metadata/PointedDirectories.h"

#include <algorithm>

namespace morvellan {

std::vector<std::int64_t> PointedDirectories(const ByteReader& r, std::int64_t entry, std::int64_t tiffBase,
                                             std::uint32_t max)
{
    std::vector<std::int64_t> directories;
    const auto items = r.u32(entry + 4);
    if (!items)
        return directories;
    std::int64_t at = entry + 8;
    if (*items > 1) {
        const auto offset = r.u32(entry + 8);
        if (!offset)
            return directories;
        at = tiffBase + *offset;
    }
    // The count comes from the entry, so max bounds the loop however large it is.
    for (std::uint32_t k = 0; k < std::min(*items, max); ++k)
        if (const auto offset = r.u32(at + 4 * std::int64_t{k}))
            directories.push_back(tiffBase + *offset);
    return directories;
}

} // namespace morvellan
