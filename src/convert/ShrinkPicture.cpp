// The file-size job's preparation of one picture, in a picture worker: the picture is decoded
// once, and every test of the size search is made from it in memory and measured as the very
// file it would be (stamp and metadata included). Nothing is written here; the job writes the
// result once.
#include "convert/PreparedPicture.h"

#include "convert/FreeBitmap.h"
#include "convert/Lanczos3.h"
#include "convert/MetadataCarryOver.h"
#include "convert/SizeSearch.h"

#include <FreeImage.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace morvellan {

namespace {

struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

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

// The picture at half its width and height (an odd last row or column is left out), each
// pixel the mean of the four it replaces. Null for depths other than 8 and 24 bits.
Dib HalfSize(FIBITMAP* dib)
{
    const unsigned bpp = FreeImage_GetBPP(dib);
    if (FreeImage_GetImageType(dib) != FIT_BITMAP || (bpp != 8 && bpp != 24))
        return nullptr;
    const unsigned channels = bpp / 8;
    const unsigned width = FreeImage_GetWidth(dib) / 2;
    const unsigned height = FreeImage_GetHeight(dib) / 2;
    Dib half(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bpp)));
    if (!half)
        return nullptr;
    if (bpp == 8)
        std::memcpy(FreeImage_GetPalette(half.get()), FreeImage_GetPalette(dib), 256 * sizeof(RGBQUAD));
    for (unsigned y = 0; y < height; ++y) {
        const BYTE* first = FreeImage_GetScanLine(dib, static_cast<int>(2 * y));
        const BYTE* second = FreeImage_GetScanLine(dib, static_cast<int>(2 * y + 1));
        BYTE* out = FreeImage_GetScanLine(half.get(), static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x) {
            const unsigned left = 2 * x * channels;
            const unsigned right = left + channels;
            for (unsigned c = 0; c < channels; ++c)
                out[x * channels + c] = static_cast<BYTE>(
                    (first[left + c] + first[right + c] + second[left + c] + second[right + c] + 2) / 4);
        }
    }
    // What the library writes into a JPEG of it stays the same at every size.
    FreeImage_CloneMetadata(half.get(), dib);
    FreeImage_SetDotsPerMeterX(half.get(), FreeImage_GetDotsPerMeterX(dib));
    FreeImage_SetDotsPerMeterY(half.get(), FreeImage_GetDotsPerMeterY(dib));
    if (const FIICCPROFILE* profile = FreeImage_GetICCProfile(dib); profile != nullptr && profile->size > 0)
        FreeImage_CreateICCProfile(half.get(), profile->data, profile->size);
    return half;
}

// The working copy and its halvings, each made when a test first needs it. A test is scaled
// from the smallest of them that still has its size: a search over a large photo would
// otherwise run the filter over every full-size pixel for each of its tests, which costs far
// more than the test's encoding. The working copy itself is never changed, so no test is made
// from another test's pixels.
class ScaleSources {
public:
    explicit ScaleSources(FIBITMAP* full) : full_(full) {}

    // The picture to scale a test of size from; reduced: it is a halving.
    FIBITMAP* forTest(PixelSize size, bool& reduced)
    {
        FIBITMAP* source = full_;
        for (std::size_t level = 0;; ++level) {
            if (FreeImage_GetWidth(source) / 2 < size.width || FreeImage_GetHeight(source) / 2 < size.height)
                break;
            if (level == halves_.size()) {
                Dib half = HalfSize(source);
                if (!half)
                    break;
                halves_.push_back(std::move(half));
            }
            source = halves_[level].get();
        }
        reduced = source != full_;
        return source;
    }

private:
    FIBITMAP* full_;
    std::vector<Dib> halves_;
};

// The working copy scaled to size into test: the box filter from the full size, as the job
// scales; from a halving Lanczos-3, since less than a factor of two is left there, where the
// box filter blurs (as after the resize job's reduced JPEG decode). False when it failed.
bool ScaleTest(ScaleSources& sources, PixelSize size, TFreeWinBitmap& test)
{
    if (size.width > INT_MAX || size.height > INT_MAX)
        return false;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    bool reduced = false;
    FIBITMAP* from = sources.forTest(size, reduced);
    FIBITMAP* scaled = reduced ? ResampleLanczos3(from, width, height) : nullptr;
    if (scaled == nullptr)
        scaled = FreeImage_Rescale(from, width, height, reduced ? FILTER_LANCZOS3 : FILTER_BOX);
    return test.ReplaceImage(scaled) && test.PictureWidth() == size.width && test.PictureHeight() == size.height;
}

// The picture's file as the job writes it: stamped and encoded by the JPEG picture object
// when there is a text (the library's encoding when the stamp cannot be drawn), else the
// library's encoding. Empty when no JPEG could be made.
std::string Encoded(TFreeWinBitmap& picture, const PictureRequest& request)
{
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
        // The first file: the working copy at full size, encoded by the library, without stamp
        // or metadata. Its size decides whether there is a search, and where it starts.
        if (!ToWorkingCopy(bitmap))
            return Finished(std::move(result), PrepareStatus::NotEncoded);
        std::string full;
        if (!EncodeLibraryJpeg(bitmap, full))
            return Finished(std::move(result), PrepareStatus::NotEncoded);
        result.fullSizeBytes = static_cast<std::int64_t>(full.size());
        result.resultWidth = bitmap.PictureWidth();
        result.resultHeight = bitmap.PictureHeight();
        const std::int64_t target = std::int64_t{request.targetKB} * 1024;
        if (result.fullSizeBytes <= target) {
            // Small enough as it is: kept at full size, only stamped; it gets neither the
            // source's metadata nor its time. Its colour profile it keeps while the file
            // still fits with it.
            if (!request.copyrightText.empty()) {
                std::string stamped = StampedJpegOf(bitmap.Handle(), request.copyrightText, request.textPosition);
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

        // A quarter of the pixel limit: the full-size picture, its halvings and the test (with
        // its drawing surface for the stamp) must fit the worker's memory together.
        SizeSearch search({result.width, result.height}, request.targetKB, result.fullSizeBytes,
                          std::max<std::int64_t>(request.maxPicturePixels / 4, 1));
        ScaleSources sources(bitmap.Handle());
        for (;;) {
            const PixelSize size = search.nextSize();
            TFreeWinBitmap test(kImageTypeBitmap, 0, 0, 0);
            if (!ScaleTest(sources, size, test)) {
                // As the job's scaling leaves it: the working copy at its own size.
                result.resultWidth = test.HasImage() ? test.PictureWidth() : bitmap.PictureWidth();
                result.resultHeight = test.HasImage() ? test.PictureHeight() : bitmap.PictureHeight();
                return Finished(std::move(result), PrepareStatus::ScaleFailed);
            }
            std::string bytes = Encoded(test, request);
            if (bytes.empty())
                return Finished(std::move(result), PrepareStatus::NotEncoded);
            test.ClearImage();
            // The colour profile counts as metadata here: it goes into the tests (and is
            // measured in them) while the search allows metadata.
            if (search.metadataAllowed() && metadata.hasSections()) {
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
