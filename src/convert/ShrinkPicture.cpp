// The file-size job's preparation of one picture, in a picture worker: the picture is decoded
// once, and every test of the size search is made from it in memory and measured as the very
// file it would be (stamp and metadata included). Nothing is written here; the job writes the
// result once.
#include "convert/PreparedPicture.h"

#include "convert/FreeBitmap.h"
#include "convert/JpegEncoder.h"
#include "convert/Lanczos3.h"
#include "convert/MetadataCarryOver.h"
#include "convert/PictureEncoder.h"
#include "convert/SizeSearch.h"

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

// The picture's file as the job writes it: stamped and encoded by the JPEG picture object
// when there is a text (the library's encoding when the stamp cannot be drawn), else the
// library's encoding; in another format or quality, by the chosen encoder, with the metadata
// which says (a JPEG gets its sections from the caller). Empty when no file could be made.
std::string Encoded(TFreeWinBitmap& picture, const PictureRequest& request, const MetadataCarryOver& metadata,
                    CopyMetadata which)
{
    if (!request.output.isLibraryJpeg()) {
        std::string reason;
        return EncodeChosen(picture, request, metadata,
                            request.output.format == OutputFormat::Jpeg ? CopyMetadata::None : which, reason);
    }
    std::string bytes;
    if (!request.copyrightText.empty())
        bytes = StampedJpegOf(picture.Handle(), request.copyrightText, request.textPosition);
    if (bytes.empty() && !EncodeLibraryJpeg(picture, bytes))
        bytes.clear();
    return bytes;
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

// One test's file without metadata: empty when no JPEG could be made; scaleFailed when the
// picture could not be scaled to its size (made: the size it kept).
struct TestFile {
    std::string bytes;
    bool scaleFailed = false;
    PixelSize made;
};

// which: the metadata a WebP or AVIF test carries (a JPEG test's sections are the caller's).
TestFile MakeTestFile(TFreeWinBitmap& workingCopy, PixelSize size, const PictureRequest& request,
                      const MetadataCarryOver& metadata, CopyMetadata which)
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
            file.bytes = FinishedCopy(encoder, metadata, which, width, height);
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
    file.bytes = Encoded(test, request, metadata, which);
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
    if (!DecodeSource(request, fileBytes, metadata, asItIs, result, bitmap, fullSize))
        return result;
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
        ConvertToSrgb(bitmap, request, metadata);
        const bool libraryJpeg = request.output.isLibraryJpeg();
        std::string full;
        if (!EncodeFullSize(bitmap, request, metadata, full))
            return Finished(std::move(result), PrepareStatus::NotEncoded);
        result.fullSizeBytes = static_cast<std::int64_t>(full.size());
        result.resultWidth = bitmap.PictureWidth();
        result.resultHeight = bitmap.PictureHeight();
        const std::int64_t target = std::int64_t{request.targetKB} * 1024;
        if (result.fullSizeBytes <= target) {
            // Small enough as it is: kept at full size, only stamped; it gets neither the
            // source's metadata nor its time. Its colour profile it keeps while the file
            // still fits with it.
            if (!libraryJpeg && request.output.format != OutputFormat::Jpeg) {
                // The file is made again with the stamp and the profile; the plain one stays
                // when that one does not fit.
                if (!request.copyrightText.empty() || metadata.hasColourProfile()) {
                    if (std::string profiled = Encoded(bitmap, request, metadata, CopyMetadata::ColourProfile);
                        !profiled.empty() && static_cast<std::int64_t>(profiled.size()) <= target)
                        full = std::move(profiled);
                }
                result.bytes = std::move(full);
                result.takesSourceTime = false;
                return Finished(std::move(result), PrepareStatus::Ready);
            }
            if (!request.copyrightText.empty()) {
                std::string stamped = libraryJpeg ? StampedJpegOf(bitmap.Handle(), request.copyrightText, request.textPosition)
                                                  : Encoded(bitmap, request, metadata, CopyMetadata::None);
                if (!stamped.empty())
                    full = std::move(stamped);
            }
            if (std::string profiled = metadata.withColourProfile(full);
                static_cast<std::int64_t>(profiled.size()) <= target)
                full = std::move(profiled);
            result.bytes = std::move(full);
            result.takesSourceTime = false;
            return Finished(std::move(result), PrepareStatus::Ready);
        }
        full = std::string();

        // A quarter of the pixel limit: the full-size picture and the test (with its drawing
        // surface for the stamp) must fit the worker's memory together.
        SizeSearch search({result.width, result.height}, request.targetKB, result.fullSizeBytes,
                          std::max<std::int64_t>(request.maxPicturePixels / 4, 1));
        for (;;) {
            const PixelSize size = search.nextSize();
            const bool withMetadata = search.metadataAllowed() && metadata.hasSections();
            TestFile file = MakeTestFile(bitmap, size, request, metadata,
                                         withMetadata ? CopyMetadata::All : CopyMetadata::None);
            if (file.scaleFailed) {
                result.resultWidth = file.made.width;
                result.resultHeight = file.made.height;
                return Finished(std::move(result), PrepareStatus::ScaleFailed);
            }
            std::string bytes = std::move(file.bytes);
            if (bytes.empty())
                return Finished(std::move(result), PrepareStatus::NotEncoded);
            // The colour profile counts as metadata here: it goes into the tests (and is
            // measured in them) while the search allows metadata.
            if (withMetadata && request.output.format != OutputFormat::Jpeg) {
                // The container's metadata went into the test; what it adds is about its bytes.
                search.noteMetadataGrowth(static_cast<std::int64_t>(
                    metadata.forContainer(static_cast<int>(size.width), static_cast<int>(size.height)).bytes()));
            } else if (withMetadata) {
                const auto plain = static_cast<std::int64_t>(bytes.size());
                bytes = metadata.wrap(static_cast<int>(size.width), static_cast<int>(size.height), std::move(bytes));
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
