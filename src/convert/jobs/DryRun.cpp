/*
 * Predicts the outcome of one entry and words it as a line. PlanCopy goes from the cheapest test
 * to the dearest: flags of the entry, then the existence of the copy, then the start of the
 * source, and the first test that settles the entry ends it. The sizes come from the same request
 * that a real run is given, so the limits and the orientation enter here as well. PlannedCopyLine
 * needs nothing but the finished plan.
 */
#include "convert/jobs/DryRun.h"

#include "convert/codec/PictureHeader.h"
#include "convert/codec/CopyGeometry.h"
#include "convert/codec/UprightTurn.h"

#include <fstream>
#include <span>
#include <vector>

namespace morvellan {

namespace {

// width x height above limit, without forming a product that could overflow.
bool Exceeds(PixelSize size, std::int64_t limit)
{
    // Integer division gives the widest row that still fits: with a limit of 100 and a height of 3
    // it is 33, so 33 wide (99 pixels) passes and 34 wide (102) exceeds.
    return size.width > 0 && size.height > 0 && size.width > limit / size.height;
}

bool IsJpeg(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

} // namespace

PlannedCopy PlanCopy(const JobEntry& entry, bool overwrite, const PictureRequest& request, std::int64_t pixelLimit)
{
    PlannedCopy plan{entry.source, entry.destination, Outcome::Written, {}};
    if (!entry.picture) {
        plan.outcome = Outcome::NotAPicture;
        return plan;
    }
    if (entry.upToDate) {
        plan.outcome = Outcome::UpToDate;
        return plan;
    }
    // Comes after the up-to-date test, so a copy that an update run leaves is reported as UpToDate
    // even though it also exists.
    if (!overwrite && FileExists(entry.destination)) {
        plan.outcome = Outcome::ExistsNoOverwrite;
        return plan;
    }
    std::ifstream file(entry.source, std::ios::binary);
    std::string head(DryRunHeaderBytes, '\0');
    if (!file) {
        plan.outcome = Outcome::SourceUnreadable;
        return plan;
    }
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer is normal. Without the cut the header readers would take the
    // padding zeros for file content.
    head.resize(static_cast<std::size_t>(file.gcount()));
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    const auto declared = DeclaredPictureSize(view);
    if (!declared || declared->width <= 0 || declared->height <= 0)
        return plan; // a real run asks the decoders
    // A picture one pixel high (or, for the resize job, wide) is not scaled, as the real run says.
    if (request.job != PictureJob::JpegTree &&
        (declared->height == 1 || (declared->width == 1 && request.job == PictureJob::Resize))) {
        plan.outcome = Outcome::CannotBeResized;
        return plan;
    }
    // Decided by the first bytes and not by the extension, so a JPEG under another name still gets
    // its orientation and its reduced decode.
    const bool jpeg = IsJpeg(view);
    const int orientation = jpeg ? CopyOrientation(request, head) : 1;
    const PixelSize source = *declared;
    PixelSize stored = source; // the size the picture is scaled to, in its stored axes
    switch (request.job) {
    case PictureJob::Resize:
        stored = StoredTarget(request, source.width, source.height, orientation);
        break;
    case PictureJob::BmpTree:
    case PictureJob::JpegTree:
        stored = TreeCopyTarget(request, source.width, source.height, request.job == PictureJob::BmpTree ? 1 : orientation);
        break;
    case PictureJob::Shrink:
        // The file-size job has no target size to work out, so the source's own size stands in for
        // the limit check below.
        break;
    }
    const std::int64_t reduction =
        jpeg && request.job != PictureJob::Shrink && request.job != PictureJob::BmpTree
            ? JpegReduction(source, JpegLoadRequest(source, stored))
            : 1;
    // Rounds up, since a partial block still yields a pixel: 4001 wide at a reduction of 8 gives
    // 4008 / 8 = 501.
    const PixelSize decoded{(source.width + reduction - 1) / reduction, (source.height + reduction - 1) / reduction};
    // Both sizes count: a large source may decode small enough through the reduction, while the
    // target has to fit as well.
    if (Exceeds(decoded, pixelLimit) || Exceeds(stored, pixelLimit)) {
        plan.outcome = Outcome::TooLarge;
        return plan;
    }
    // The limits were applied in stored axes, and the line shows the picture as it is viewed. For
    // the file-size job the size stays 0 x 0, which PlannedCopyLine words as not yet known.
    if (request.job != PictureJob::Shrink)
        plan.size = UprightSize(stored, orientation);
    return plan;
}

std::string PlannedCopyLine(const PlannedCopy& plan)
{
    switch (plan.outcome) {
    case Outcome::Written:
        if (plan.size.width > 0 && plan.size.height > 0)
            return plan.source + " -> " + plan.destination + " (" + std::to_string(plan.size.width) + " x " +
                   std::to_string(plan.size.height) + ")";
        return plan.source + " -> " + plan.destination + " (its size is known once it is decoded)";
    case Outcome::ExistsNoOverwrite:
        return plan.source + ": left, its copy " + plan.destination + " exists";
    case Outcome::UpToDate:
        return plan.source + ": left, its copy " + plan.destination + " is up to date";
    case Outcome::TooLarge:
        return plan.source + ": left, its header declares a picture above the pixel limit";
    case Outcome::SourceUnreadable:
        return plan.source + ": left, the file cannot be read";
    case Outcome::Unreadable:
        return plan.source + ": left, its header is not that of a picture this job converts";
    case Outcome::CannotBeResized:
        return plan.source + ": left, a picture one pixel wide or high cannot be resized";
    // Outcomes without a sentence of their own, such as NotAPicture, are told by their name.
    default:
        return plan.source + ": left, " + OutcomeName(plan.outcome);
    }
}

} // namespace morvellan
