#pragma once

// The IPTC object of a metadata object: made with it for the first APP13 section and
// freed with its other metadata. The APP13 section itself reaches a written copy as raw
// bytes; this object decodes nothing and only keeps its parent and an empty tag list.

#include "metadata/ExifData.h"

#include <cstdint>
#include <vector>

namespace morvellan {

class TIPTCdata {
public:
    TimgData* Parent;            // not owned; the parent owns this object
    std::int32_t TagCount = 0;
    std::vector<TTagEntry> Tags;

    explicit TIPTCdata(TimgData& parent);
};

} // namespace morvellan
