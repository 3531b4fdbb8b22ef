#pragma once

// What a tree job would do, told without doing it: each listed source with the copy it would
// write or why it would leave it, from the file system and the pictures' own headers alone.
// Nothing is decoded and nothing is written.

#include "convert/jobs/CommitPicture.h"
#include "convert/vocabulary/PictureOutcome.h"
#include "convert/vocabulary/PictureRequest.h"

#include <cstdint>
#include <string>

namespace morvellan {

// One entry of a dry run.
struct PlannedCopy {
    std::string source;
    std::string destination;
    // Written: a copy would be written; ExistsNoOverwrite, UpToDate, NotAPicture, TooLarge,
    // CannotBeResized, Unreadable (the tree job's header check) and SourceUnreadable: why it
    // would be left (the outcome a real run gives it).
    Outcome outcome = Outcome::Written;
    // The copy's size as it would show (upright); 0 x 0 when the headers do not tell it (a
    // format our header reader does not know, or the file-size job, which searches for it).
    PixelSize size;
};

// How many bytes of a source a dry run reads: enough for the sections in front of a JPEG's
// frame header, and for every other header our reader knows.
inline constexpr std::size_t DryRunHeaderBytes = 1 << 20;

// The plan for one entry: a picture whose copy exists (and overwrite is off) is left as it is;
// otherwise the start of the source is read and the copy's size worked out from its headers
// as the job's request would make it (the limits, the EXIF Orientation, no enlarging), and a
// picture above pixelLimit is named too large, as the real job refuses it before decoding.
PlannedCopy PlanCopy(const JobEntry& entry, bool overwrite, const PictureRequest& request, std::int64_t pixelLimit);

// A line that says it: "SOURCE -> DESTINATION (W x H)", "SOURCE -> DESTINATION (its size is
// known once it is decoded)" when the headers do not tell it, else "SOURCE: left, REASON".
std::string PlannedCopyLine(const PlannedCopy& plan);

} // namespace morvellan
