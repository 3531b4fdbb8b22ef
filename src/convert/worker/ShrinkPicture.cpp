// The file-size job's preparation of one picture, in a picture worker: the picture is decoded
// once, and every test of the size search is made from it in memory and measured as the very
// file it would be (stamp and metadata included). Nothing is written here; the job writes the
// result once.
#include "convert/worker/PreparedPicture.h"

#include "convert/codec/CopyGeometry.h"
#include "convert/codec/FreeBitmap.h"
#include "convert/codec/JpegEncoder.h"
#include "convert/codec/Lanczos3.h"
#include "convert/codec/MetadataCarryOver.h"
#include "convert/codec/PictureEncoder.h"
#include "convert/vocabulary/SizeSearch.h"
#include "convert/codec/UprightTurn.h"
#include "metadata/ExifOrientation.h"

#include <FreeImage.h>

#include <climits>
#include <new>

namespace morvellan {

namespace {

// The working copy that the tests are scaled from: a standard 24-bit picture, or 8-bit grey.
// Pictures of other depths become 24-bit (the JPEG encoder takes no others). False when the
// conversion failed.
bool ToWorkingCopy(TFreeWinBitmap& bitmap)
{
    // 16-bit samples become 8-bit ones as in the resize job: a linear scaling would stretch the
    // picture's own range of levels.
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap.Handle());
    if ((type == FIT_UINT16 || type == FIT_RGB16 || type == FIT_RGBA16) && !MakeScalableColours(bitmap))
        return false;
    if (FreeImage_GetImageType(bitmap.Handle()) != FIT_BITMAP && !bitmap.ConvertToStandardType(kImageTypeBitmap, true))
        return false;
    if (!MakeScalableColours(bitmap))
        return false;
    const unsigned bpp = bitmap.BitsPerPixel();
    if (bpp == 24 || (bpp == 8 && FreeImage_GetColorType(bitmap.Handle()) == FIC_MINISBLACK))
        return true;
    return bitmap.ConvertToTrueColor();
}

// The working copy scaled to size into test with the box filter, always from the working copy
// itself, which no test changes, so no test is made from another test's pixels. False when it
// failed.
bool ScaleTest(FIBITMAP* workingCopy, PixelSize size, TFreeWinBitmap& test)
{
    if (size.width > INT_MAX || size.height > INT_MAX)
        return false;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    FIBITMAP* scaled = ResampleBox(workingCopy, width, height);
    if (scaled == nullptr)
        scaled = FreeImage_Rescale(workingCopy, width, height, FILTER_BOX);
    return test.ReplaceImage(scaled) && test.PictureWidth() == size.width && test.PictureHeight() == size.height;
}

using Leave = MetadataCarryOver::Leave;

// The picture's file as the job writes it: stamped and encoded by the JPEG picture object
// when there is a text (the library's encoding when the stamp cannot be drawn), else the
// library's encoding; in another format or quality, by the chosen encoder, with the metadata
// which and leave say (a JPEG gets its sections from the caller). Empty when no file could be
// made.
std::string Encoded(TFreeWinBitmap& picture, const PictureRequest& request, const MetadataCarryOver& metadata,
                    CopyMetadata which = CopyMetadata::None, Leave leave = Leave::Nothing)
{
    if (!request.output.isLibraryJpeg()) {
        std::string reason;
        return EncodeChosen(picture, request, metadata,
                            request.output.format == OutputFormat::Jpeg ? CopyMetadata::None : which, reason, leave);
    }
    std::string bytes;
    if (!request.copyrightText.empty())
        bytes = StampedJpegOf(picture.Handle(), request.copyrightText, request.textPosition);
    if (bytes.empty() && !EncodeLibraryJpeg(picture, bytes))
        bytes.clear();
    return bytes;
}

// The copy kept at full size with as much of the source's metadata as lets it still fit the
// target: everything, else without the colour profile, else without the XMP too, else the
// Orientation alone; the picture alone when nothing fits.
std::string KeptWithMetadata(const MetadataCarryOver& metadata, int width, int height, std::string picture,
                             std::int64_t target)
{
    const auto fits = [&](const std::string& file) { return static_cast<std::int64_t>(file.size()) <= target; };
    if (metadata.hasSections()) {
        for (const MetadataCarryOver::Leave leave : MetadataCarryOver::LeaveInTurn) {
            std::string file = metadata.wrap(width, height, picture, leave);
            if (fits(file))
                return file;
        }
    }
    if (auto turned = metadata.withOrientationAlone(picture); turned && fits(*turned))
        return std::move(*turned);
    return picture;
}

PreparedPicture Finished(PreparedPicture result, PrepareStatus status)
{
    result.status = status;
    return result;
}

// An encoder for a picture of width x height with the working copy's pixels (BGR or grey,
// as the library keeps them) and resolution: at the default choice the library's JPEG save,
// byte for byte.
PictureEncoder EncoderLike(FIBITMAP* workingCopy, int width, int height, const OutputChoice& choice)
{
    return PictureEncoder(choice, width, height, static_cast<int>(FreeImage_GetBPP(workingCopy) / 8),
                          LibrarySaveDensity(FreeImage_GetDotsPerMeterX(workingCopy), FreeImage_GetDotsPerMeterY(workingCopy)),
                          JpegEncoder::Order::Bgr);
}

// The working copy at full size as the chosen encoder makes it, without stamp or metadata
// (the library's save at the default choice, else the library itself). False when none could
// be made.
bool EncodeFullSize(TFreeWinBitmap& workingCopy, const PictureRequest& request, const MetadataCarryOver& metadata,
                    std::string& bytes)
{
    FIBITMAP* dib = workingCopy.Handle();
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    PictureEncoder encoder = EncoderLike(dib, width, height, request.output);
    bool encoded = encoder.start();
    for (int y = height - 1; encoded && y >= 0; --y)
        encoded = encoder.writeRow(FreeImage_GetScanLine(dib, y)); // the library keeps the bottom row first
    if (encoded) {
        bytes = FinishedCopy(encoder, metadata, CopyMetadata::None, width, height);
        if (!bytes.empty())
            return true;
    }
    if (!request.output.isLibraryJpeg())
        return false;
    return EncodeLibraryJpeg(workingCopy, bytes);
}

// What the container's metadata at leave adds to a WebP or AVIF file of width x height, about:
// its parts and their chunk or box headers. (The metadata goes in as the encoder writes the
// file, so the search cannot measure it apart.)
std::int64_t ContainerGrowth(const MetadataCarryOver& metadata, PixelSize size, Leave leave)
{
    const std::size_t bytes =
        metadata.forContainer(static_cast<int>(size.width), static_cast<int>(size.height), leave).bytes();
    return bytes == 0 ? 0 : static_cast<std::int64_t>(bytes) + 64;
}

// One test's file without metadata: empty when no JPEG could be made; scaleFailed when the
// picture could not be scaled to its size (made: the size it kept).
struct TestFile {
    std::string bytes;
    bool scaleFailed = false;
    PixelSize made;
};

// which, leave: the metadata a WebP or AVIF test carries (a JPEG test's sections are the caller's).
TestFile MakeTestFile(TFreeWinBitmap& workingCopy, PixelSize size, const PictureRequest& request,
                      const MetadataCarryOver& metadata, CopyMetadata which, Leave leave)
{
    TestFile file;
    if (request.output.format == OutputFormat::Jpeg)
        which = CopyMetadata::None;
    if (request.copyrightText.empty() && size.width <= INT_MAX && size.height <= INT_MAX) {
        // Scaled rows go straight into the encoder: the test picture is never held.
        const int width = static_cast<int>(size.width);
        const int height = static_cast<int>(size.height);
        PictureEncoder encoder = EncoderLike(workingCopy.Handle(), width, height, request.output);
        if (encoder.start() &&
            ResampleBoxRows(workingCopy.Handle(), width, height, [&](const std::uint8_t* row) { return encoder.writeRow(row); })) {
            file.bytes = FinishedCopy(encoder, metadata, which, width, height, leave);
            if (!file.bytes.empty())
                return file;
        }
        file.bytes.clear();
    }
    // With a stamp, which is drawn on the whole picture (or when the rows could not be made).
    TFreeWinBitmap test(kImageTypeBitmap, 0, 0, 0);
    if (!ScaleTest(workingCopy.Handle(), size, test)) {
        // As the job's scaling leaves it: the working copy at its own size.
        file.scaleFailed = true;
        file.made = test.HasImage() ? PixelSize{test.PictureWidth(), test.PictureHeight()}
                                    : PixelSize{workingCopy.PictureWidth(), workingCopy.PictureHeight()};
        return file;
    }
    file.bytes = Encoded(test, request, metadata, which, leave);
    return file;
}

} // namespace

PreparedPicture PrepareShrunkPicture(const PictureRequest& request, std::string fileBytes)
{
    PreparedPicture result;
    TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
    PixelSize fullSize;
    MetadataCarryOver metadata;
    // No reduced decode: the first file is the picture at its full size.
    const auto asItIs = [](std::int64_t width, std::int64_t height) { return PixelSize{width, height}; };
    const int orientation = CopyOrientation(request, fileBytes);
    if (!DecodeSource(request, fileBytes, metadata, asItIs, result, bitmap, fullSize))
        return result;
    if (orientation != OrientationUpright)
        metadata.markUpright();
    fileBytes.clear();
    fileBytes.shrink_to_fit();

    // The width is not looked at: a picture 1 pixel wide is searched like any other.
    if (result.width == 0 || result.height == 0)
        return Finished(std::move(result), PrepareStatus::Empty);
    if (result.height == 1)
        return Finished(std::move(result), PrepareStatus::OnePixel);
    const PixelSize decoded{bitmap.PictureWidth(), bitmap.PictureHeight()};
    if (ExceedsPixelLimit(decoded, request.maxPicturePixels)) {
        result.refusedSize = decoded;
        return Finished(std::move(result), PrepareStatus::TooLarge);
    }

    try {
        // The first file: the working copy at full size, encoded as the library encodes it,
        // without stamp or metadata. Its size decides whether there is a search, and where it starts.
        if (!ToWorkingCopy(bitmap))
            return Finished(std::move(result), PrepareStatus::NotEncoded);
        // The search works on the upright picture: its tests are scaled from it, the stamp drawn on it.
        if (!TurnBitmapUpright(bitmap, orientation))
            return Finished(std::move(result), PrepareStatus::Failed);
        ConvertToSrgb(bitmap, request, metadata);
        const bool libraryJpeg = request.output.isLibraryJpeg();
        const bool container = request.output.format != OutputFormat::Jpeg;
        std::string full;
        if (!EncodeFullSize(bitmap, request, metadata, full))
            return Finished(std::move(result), PrepareStatus::NotEncoded);
        result.fullSizeBytes = static_cast<std::int64_t>(full.size());
        result.resultWidth = bitmap.PictureWidth();
        result.resultHeight = bitmap.PictureHeight();
        const std::int64_t target = std::int64_t{request.targetKB} * 1024;
        if (result.fullSizeBytes <= target) {
            // Small enough as it is: kept at full size, stamped, with the source's time and
            // as much of its metadata as still fits (a copy without its Orientation would
            // display turned).
            const PixelSize own{result.resultWidth, result.resultHeight};
            if (container) {
                // The metadata goes in as the encoder writes the file: the first share that
                // fits by its size is encoded, and kept when the file fits.
                if (!request.copyrightText.empty())
                    if (std::string stamped = Encoded(bitmap, request, metadata); !stamped.empty())
                        full = std::move(stamped);
                if (metadata.hasSections()) {
                    for (const Leave leave : MetadataCarryOver::LeaveInTurn) {
                        const std::int64_t growth = ContainerGrowth(metadata, own, leave);
                        if (growth == 0 || static_cast<std::int64_t>(full.size()) + growth > target)
                            continue;
                        std::string file = Encoded(bitmap, request, metadata, CopyMetadata::All, leave);
                        if (!file.empty() && static_cast<std::int64_t>(file.size()) <= target) {
                            full = std::move(file);
                            break;
                        }
                    }
                }
                result.bytes = std::move(full);
                return Finished(std::move(result), PrepareStatus::Ready);
            }
            if (!request.copyrightText.empty()) {
                std::string stamped = libraryJpeg ? StampedJpegOf(bitmap.Handle(), request.copyrightText, request.textPosition)
                                                  : Encoded(bitmap, request, metadata);
                if (!stamped.empty())
                    full = std::move(stamped);
            }
            result.bytes = KeptWithMetadata(metadata, static_cast<int>(result.resultWidth),
                                            static_cast<int>(result.resultHeight), std::move(full), target);
            return Finished(std::move(result), PrepareStatus::Ready);
        }
        full = std::string();

        // A quarter of the pixel limit: the full-size picture and the test (with its drawing
        // surface for the stamp) must fit the worker's memory together.
        const PixelSize upright = UprightSize({result.width, result.height}, orientation);
        SizeSearch search(upright, request.targetKB, result.fullSizeBytes,
                          std::max<std::int64_t>(request.maxPicturePixels / 4, 1));
        for (;;) {
            const PixelSize size = search.nextSize();
            // A WebP or AVIF test carries its metadata from the encoder on: the share is chosen
            // by its size before the test is made.
            Leave containerLeave = Leave::Nothing;
            std::int64_t containerGrowth = 0;
            bool containerMetadata = false;
            if (container && search.metadataAllowed() && metadata.hasSections()) {
                // As for a JPEG test: the last share when none leaves room.
                for (const Leave leave : MetadataCarryOver::LeaveInTurn) {
                    containerGrowth = ContainerGrowth(metadata, size, leave);
                    containerLeave = leave;
                    if (search.allowsMetadataOf(containerGrowth))
                        break;
                }
                containerMetadata = containerGrowth > 0;
            }
            TestFile file = MakeTestFile(bitmap, size, request, metadata,
                                         containerMetadata ? CopyMetadata::All : CopyMetadata::None, containerLeave);
            if (file.scaleFailed) {
                result.resultWidth = file.made.width;
                result.resultHeight = file.made.height;
                return Finished(std::move(result), PrepareStatus::ScaleFailed);
            }
            std::string bytes = std::move(file.bytes);
            if (bytes.empty())
                return Finished(std::move(result), PrepareStatus::NotEncoded);
            // The colour profile counts as metadata here: it goes into the tests (and is
            // measured in them) while the search allows metadata. Metadata that would leave
            // no room goes without its profile first, then without its XMP, before the
            // rest goes too: a large profile does not take the EXIF with it.
            if (containerMetadata) {
                search.noteMetadataGrowth(containerGrowth);
            } else if (!container && search.metadataAllowed() && metadata.hasSections()) {
                const auto plain = static_cast<std::int64_t>(bytes.size());
                std::string wrapped;
                for (const MetadataCarryOver::Leave leave : MetadataCarryOver::LeaveInTurn) {
                    wrapped = metadata.wrap(static_cast<int>(size.width), static_cast<int>(size.height), bytes, leave);
                    if (search.allowsMetadataOf(static_cast<std::int64_t>(wrapped.size()) - plain))
                        break;
                }
                bytes = std::move(wrapped);
                search.noteMetadataGrowth(static_cast<std::int64_t>(bytes.size()) - plain);
            }
            const auto measured = static_cast<std::int64_t>(bytes.size());
            result.sizeTests.push_back({size.width, size.height, measured});
            if (!search.measured(measured, size)) {
                result.resultWidth = size.width;
                result.resultHeight = size.height;
                result.bytes = std::move(bytes);
                return Finished(std::move(result), PrepareStatus::Ready);
            }
        }
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        result.bytes.clear();
        return Finished(std::move(result), PrepareStatus::Failed);
    }
}

} // namespace morvellan
