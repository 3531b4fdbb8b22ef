#include "convert/PreparedPicture.h"

#include "convert/FreeBitmap.h"
#include "convert/Lanczos3.h"
#include "convert/MetadataCarryOver.h"
#include "convert/PictureHeader.h"
#include "convert/StampText.h"
#include "platform/DrawingBitmap.h"
#include "platform/FileSystem.h"
#include "platform/JpegPicture.h"

#include <FreeImage.h>
#include <QImage>

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {

namespace {

struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};
using Dib = std::unique_ptr<FIBITMAP, DibDeleter>;

struct MemoryDeleter {
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using Memory = std::unique_ptr<FIMEMORY, MemoryDeleter>;

// The loader's flags carry a requested long edge in their upper 16 bits.
constexpr int MaxJpegRequest = 0xFFFF;

// The whole file in one read; false when it cannot be read (missing, no permission).
bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    return ok;
}

Memory OpenMemory(std::string& bytes)
{
    // A zero-length view would make the library open an empty writable stream instead.
    static BYTE empty = 0;
    BYTE* data = bytes.empty() ? &empty : reinterpret_cast<BYTE*>(bytes.data());
    return Memory(FreeImage_OpenMemory(data, static_cast<DWORD>(bytes.size())));
}

// The format by content, else by the file name; unknown when the library cannot read it.
FREE_IMAGE_FORMAT ReadableFormat(std::string& bytes, const std::string& path)
{
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    if (!bytes.empty()) {
        Memory memory = OpenMemory(bytes);
        format = FreeImage_GetFileTypeFromMemory(memory.get(), 0);
    }
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path.c_str());
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return FIF_UNKNOWN;
    return format;
}

Dib Load(std::string& bytes, FREE_IMAGE_FORMAT format, int flags)
{
    if (bytes.empty())
        return nullptr; // nothing to decode; the library would only report an error
    Memory memory = OpenMemory(bytes);
    return Dib(FreeImage_LoadFromMemory(format, memory.get(), flags));
}

// The library's JPEG encoding with its default flags (quality 75), when the picture can
// be saved as JPEG at all.
bool EncodeJpeg(const TFreeWinBitmap& bitmap, std::string& bytes)
{
    if (!bitmap.CanSaveAs(FIF_JPEG))
        return false;
    Memory memory(FreeImage_OpenMemory());
    if (!memory || !FreeImage_SaveToMemory(FIF_JPEG, bitmap.Handle(), memory.get(), 0))
        return false;
    BYTE* data = nullptr;
    DWORD size = 0;
    if (!FreeImage_AcquireMemory(memory.get(), &data, &size) || data == nullptr)
        return false;
    bytes.assign(reinterpret_cast<const char*>(data), size);
    return true;
}

// As the picture is, else converted to the standard type with linear scaling, else to
// 24 bits; a conversion that fails keeps the picture.
bool EncodeWithFallbacks(TFreeWinBitmap& bitmap, std::string& bytes)
{
    if (EncodeJpeg(bitmap, bytes))
        return true;
    bitmap.ConvertToStandardType(kImageTypeBitmap, true);
    if (EncodeJpeg(bitmap, bytes))
        return true;
    bitmap.ConvertToTrueColor();
    return EncodeJpeg(bitmap, bytes);
}

// The picture as the toolkit's image, for drawing the stamp.
QImage ToImage(FIBITMAP* dib)
{
    Dib trueColor;
    if (FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) != 24) {
        trueColor.reset(FreeImage_ConvertTo24Bits(dib));
        if (!trueColor)
            return {};
        dib = trueColor.get();
    }
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        // The library keeps the bottom row first.
        const BYTE* in = FreeImage_GetScanLine(dib, height - 1 - y);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x, in += 3)
            out[x] = qRgb(in[FI_RGBA_RED], in[FI_RGBA_GREEN], in[FI_RGBA_BLUE]);
    }
    return image;
}

// The stamped picture encoded by the JPEG picture object (quality 75); empty when the
// stamp cannot be drawn, and the copy then keeps the picture without it.
std::string StampedJpeg(FIBITMAP* dib, const std::string& text, int position)
{
    try {
        QImage image = ToImage(dib);
        if (image.isNull())
            return {};
        DrawingBitmap bitmap(std::move(image));
        StampText(bitmap, text, static_cast<std::uint8_t>(position));
        JpegPicture picture;
        picture.assign(bitmap);
        return picture.saveToBytes();
    } catch (...) {
        return {};
    }
}

// width x height above limit, without forming a product that could overflow.
bool ExceedsPixels(PixelSize size, std::int64_t limit)
{
    if (size.width <= 0 || size.height <= 0)
        return false;
    return size.width > limit / size.height;
}

bool Cancelled(const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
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

PreparedPicture PreparePicture(const PictureRequest& request, const std::atomic<bool>* cancel)
{
    PreparedPicture result;
    std::string fileBytes;
    Dib dib;
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    PixelSize target;

    EnsureFreeImage();
    try {
        // An unreadable file is treated as a file the library does not know.
        if (!ReadWholeFile(request.source, fileBytes))
            fileBytes.clear();
        format = ReadableFormat(fileBytes, request.source);
        if (format == FIF_UNKNOWN)
            return result;

        // The size first, from the header alone where the format allows it, so that a
        // picture too large for memory is refused before it is decoded.
        bool sizeKnown = false;
        if (format == FIF_JPEG) {
            // Walking the sections is far cheaper than the library's header load, which
            // also decodes all the metadata.
            if (const auto size = JpegFrameSize(fileBytes)) {
                result.width = size->width;
                result.height = size->height;
                sizeKnown = true;
            }
        }
        if (!sizeKnown && FreeImage_FIFSupportsNoPixels(format)) {
            if (Dib header = Load(fileBytes, format, FIF_LOAD_NOPIXELS)) {
                result.width = FreeImage_GetWidth(header.get());
                result.height = FreeImage_GetHeight(header.get());
                sizeKnown = true;
            }
        }
        int loadRequest = 0;
        if (sizeKnown) {
            const PixelSize source{result.width, result.height};
            target = FitSize(request.maxWidth, request.maxHeight, result.width, result.height);
            if (format == FIF_JPEG)
                loadRequest = JpegLoadRequest(source, target);
            const std::int64_t reduction = JpegReduction(source, loadRequest);
            const PixelSize decoded{(result.width + reduction - 1) / reduction,
                                    (result.height + reduction - 1) / reduction};
            if (ExceedsPixels(decoded, request.maxPicturePixels)) {
                result.hasPicture = true;
                result.tooLarge = true;
                result.refusedSize = source;
                return result;
            }
        }
        dib = Load(fileBytes, format, loadRequest << 16);
        if (!dib)
            return result;
        if (!sizeKnown || loadRequest == 0) {
            result.width = FreeImage_GetWidth(dib.get());
            result.height = FreeImage_GetHeight(dib.get());
            target = FitSize(request.maxWidth, request.maxHeight, result.width, result.height);
        }
    } catch (...) {
        result.loadException = true;
        return result;
    }
    result.hasPicture = true;
    if (!request.carryMetadata) {
        fileBytes.clear();
        fileBytes.shrink_to_fit();
    }

    if (result.width <= 1 || result.height <= 1)
        return result; // nothing to convert; the job logs why
    const PixelSize decoded{FreeImage_GetWidth(dib.get()), FreeImage_GetHeight(dib.get())};
    if (ExceedsPixels(decoded, request.maxPicturePixels)) {
        result.tooLarge = true;
        result.refusedSize = decoded;
        return result;
    }
    if (ExceedsPixels(target, request.maxPicturePixels)) {
        result.tooLarge = true;
        result.refusedSize = target;
        return result;
    }
    // The job stops before it converts a picture when cancelled; what it needs up to that
    // point (picture or not, its size) is known now.
    if (Cancelled(cancel))
        return result;

    try {
        TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
        bitmap.ReplaceImage(dib.release());

        // A source whose EXIF goes over gets it from the metadata writer, with the new size;
        // the library's own copy of the block (old size, old thumbnail) would follow it and
        // readers would find two contradicting blocks.
        MetadataCarryOver metadata;
        if (request.carryMetadata && metadata.read(request.source, fileBytes))
            FreeImage_SetMetadata(FIMD_EXIF_RAW, bitmap.Handle(), nullptr, nullptr);
        fileBytes.clear();
        fileBytes.shrink_to_fit();

        if (bitmap.ColorsUsed() == 256 && !bitmap.ConvertToTrueColor())
            result.trueColorFailed = true;
        // After a reduced decode the last step is smaller than a factor of two, where the box
        // filter blurs and aliases; Lanczos-3 keeps the quality of a full decode + box.
        const bool reduced = bitmap.PictureWidth() < result.width;
        if (target.width > 0 && target.height > 0 && target.width <= INT_MAX && target.height <= INT_MAX) {
            const int width = static_cast<int>(target.width);
            const int height = static_cast<int>(target.height);
            FIBITMAP* resampled = reduced ? ResampleLanczos3(bitmap.Handle(), width, height) : nullptr;
            if (resampled == nullptr || !bitmap.ReplaceImage(resampled))
                bitmap.ScaleImage(width, height, reduced ? FILTER_LANCZOS3 : kFilterBox);
        }
        result.resultWidth = bitmap.PictureWidth();
        result.resultHeight = bitmap.PictureHeight();
        result.resizeFailed = result.resultWidth != target.width || result.resultHeight != target.height;

        if (const auto time = FileModificationTime(request.source))
            result.sourceTime = EvenSecond(*time);

        std::string picture;
        if (!EncodeWithFallbacks(bitmap, picture))
            return result;
        result.encoded = true;
        if (!request.copyrightText.empty()) {
            std::string stamped = StampedJpeg(bitmap.Handle(), request.copyrightText, request.textPosition);
            if (!stamped.empty())
                picture = std::move(stamped);
        }
        const int width = static_cast<int>(bitmap.PictureWidth());
        const int height = static_cast<int>(bitmap.PictureHeight());
        bitmap.ClearImage();
        result.bytes = metadata.wrap(width, height, std::move(picture));
    } catch (...) {
        result.failed = true;
        result.encoded = false;
        result.bytes.clear();
    }
    return result;
}

} // namespace morvellan
