#include "convert/worker/PreparedPicture.h"

#include "convert/codec/CopyGeometry.h"
#include "convert/codec/JpegToSize.h"
#include "convert/codec/FreeBitmap.h"
#include "convert/codec/HeifSource.h"
#include "convert/codec/JpegEncoder.h"
#include "convert/codec/JpegForDecoder.h"
#include "convert/codec/JpegStream.h"
#include "convert/codec/Lanczos3.h"
#include "convert/codec/LibjpegErrors.h"
#include "convert/codec/MetadataCarryOver.h"
#include "convert/codec/PictureEncoder.h"
#include "convert/codec/PictureHeader.h"
#include "convert/codec/PngColourProfile.h"
#include "convert/codec/PngRows.h"
#include "convert/codec/RowPipeline.h"
#include "convert/codec/SrgbConversion.h"
#include "convert/codec/StampText.h"
#include "convert/codec/StreamingResampler.h"
#include "convert/codec/TiffRows.h"
#include "convert/worker/TreeCopy.h"
#include "convert/codec/UprightTurn.h"
#include "metadata/ExifOrientation.h"
#include "platform/DrawingBitmap.h"
#include "platform/JpegPicture.h"

#include <FreeImage.h>
#include <tiffio.h>
#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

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

// The library's last complaint on this thread: the reason a picture could not be read.
thread_local std::string lastLibraryMessage;

void OnLibraryMessage(FREE_IMAGE_FORMAT, const char* message)
{
    lastLibraryMessage = message != nullptr ? message : "";
}

void ListenToLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_SetOutputMessage(OnLibraryMessage);
        // libtiff's process-wide handlers, which the library's TIFF loader leaves in place,
        // print to the standard error: a worker writes nothing there.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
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

// The formats that the toolkit reads with its own built-in code: asked for by name, so that
// no image plugin is looked for or loaded (a worker cannot open files once it runs).
const char* ToolkitFormat(std::span<const std::uint8_t> bytes)
{
    const auto starts = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
    };
    if (starts("BM"))
        return "bmp";
    if (starts("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
        return bytes[1] == '1' || bytes[1] == '4' ? "pbm" : bytes[1] == '2' || bytes[1] == '5' ? "pgm" : "ppm";
    return nullptr;
}

// The library's JPEG saver writes the XMP packet, IPTC block and comments that its loader
// found into the copy it encodes. A copy without the position gets the XMP packet through the
// carry-over instead, which removes the position from it (and only where the library would have
// written it: an unstamped copy in its own JPEG); a stripped copy gets none of them.
void TakeLibraryMetadata(FIBITMAP* dib, const PictureRequest& request, MetadataCarryOver& metadata)
{
    if (!request.removeGps && !request.output.strip)
        return;
    std::string xmp;
    FITAG* tag = nullptr;
    if (FreeImage_GetMetadata(FIMD_XMP, dib, "XMLPacket", &tag) && tag != nullptr &&
        FreeImage_GetTagValue(tag) != nullptr)
        xmp.assign(static_cast<const char*>(FreeImage_GetTagValue(tag)), FreeImage_GetTagLength(tag));
    FreeImage_SetMetadata(FIMD_XMP, dib, nullptr, nullptr);
    FreeImage_SetMetadata(FIMD_EXIF_RAW, dib, nullptr, nullptr);
    if (request.output.strip) {
        FreeImage_SetMetadata(FIMD_IPTC, dib, nullptr, nullptr);
        FreeImage_SetMetadata(FIMD_COMMENTS, dib, nullptr, nullptr);
        return;
    }
    if (!xmp.empty() && request.output.isLibraryJpeg() && request.copyrightText.empty())
        metadata.setXmpPacket(xmp);
}

// The second decoder: the toolkit's image reader, for valid pictures that the library
// refuses (24-bit BMPs with the V4 and V5 headers that image editors write). The declared
// size is checked before anything is decoded. A 24-bit picture for the library, or nothing.
Dib LoadWithToolkit(const std::string& bytes, std::int64_t maxPixels, PixelSize& refused)
{
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const char* format = ToolkitFormat(view);
    if (format == nullptr)
        return nullptr;
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isValid() && ExceedsPixelLimit({size.width(), size.height()}, maxPixels)) {
        refused = {size.width(), size.height()};
        return nullptr;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return nullptr;
    const QByteArray profile = image.colorSpace().iccProfile();
    image = image.convertToFormat(QImage::Format_RGB888);
    const int width = image.width();
    const int height = image.height();
    Dib dib(FreeImage_Allocate(width, height, 24));
    if (!dib)
        return nullptr;
    for (int y = 0; y < height; ++y) {
        // The library keeps the bottom row first, and its pixels in BGR order.
        const uchar* in = image.constScanLine(y);
        BYTE* out = FreeImage_GetScanLine(dib.get(), height - 1 - y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[FI_RGBA_RED] = in[0];
            out[FI_RGBA_GREEN] = in[1];
            out[FI_RGBA_BLUE] = in[2];
        }
    }
    if (!profile.isEmpty())
        FreeImage_CreateICCProfile(dib.get(), const_cast<char*>(profile.data()), static_cast<long>(profile.size()));
    return dib;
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

// A picture with a colour palette (1, 4 or 8 bits, any number of entries) is made 24-bit
// before it is scaled: the library's scaling and JPEG saving lose the colours of a palette
// with fewer than 256 entries. A palette that is a pure grey ramp becomes 8-bit grey.
// False when the conversion failed.
bool ToScalableColours(TFreeWinBitmap& bitmap)
{
    FIBITMAP* dib = bitmap.Handle();
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    if (type == FIT_UINT16) {
        // 16-bit grey (PNG, TIFF) becomes 8-bit grey, each sample's upper byte, as a deep
        // colour picture becomes 24-bit below: the scaling and the encoder take neither.
        FIBITMAP* grey = FreeImage_ConvertTo8Bits(dib);
        return grey != nullptr && bitmap.ReplaceImage(grey);
    }
    if (type == FIT_RGB16 || type == FIT_RGBA16) {
        // 16 bits per sample, with or without alpha: 24-bit, the alpha dropped as for 8-bit
        // pictures.
        FIBITMAP* colour = FreeImage_ConvertTo24Bits(dib);
        return colour != nullptr && bitmap.ReplaceImage(colour);
    }
    if (type == FIT_RGBF || type == FIT_RGBAF) {
        // High-dynamic-range pictures (HDR, EXR, PFM) are tone-mapped to 24 bits: neither the
        // JPEG encoder nor the conversions to the standard type take floating-point colour.
        FIBITMAP* mapped = FreeImage_ToneMapping(dib, FITMO_DRAGO03, 0, 0);
        return mapped != nullptr && bitmap.ReplaceImage(mapped);
    }
    if (FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) > 8)
        return true;
    if (FreeImage_GetColorType(dib) == FIC_MINISBLACK) {
        if (FreeImage_GetBPP(dib) == 8)
            return true;
        return bitmap.ConvertToGrey();
    }
    return bitmap.ConvertToTrueColor();
}

// The picture scaled to width x height by our own resamplers where they take it (24-bit colour,
// 8-bit grey; null otherwise): Lanczos-3 for a last step below two (after a reduced decode, or
// a picture a little larger than its copy) and for an enlargement, where a box filter would
// blur and alias or make blocks. A larger shrink is first box-filtered by the whole factor
// that leaves at least two for the Lanczos-3, as a resizer of good quality does it: close to a
// Lanczos-3 over the whole source, at a fraction of the cost.
FIBITMAP* ResampleToSize(FIBITMAP* source, int width, int height)
{
    const int inWidth = static_cast<int>(FreeImage_GetWidth(source));
    const int inHeight = static_cast<int>(FreeImage_GetHeight(source));
    const int factor = std::min(inWidth / width, inHeight / height) / 2;
    if (factor < 2)
        return ResampleLanczos3Fast(source, width, height);
    const Dib shrunk(ResampleBox(source, std::max(inWidth / factor, 2 * width), std::max(inHeight / factor, 2 * height)));
    return shrunk ? ResampleLanczos3Fast(shrunk.get(), width, height) : nullptr;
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
std::string StampedJpeg(QImage image, const std::string& text, int position)
{
    try {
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

// The picture with the stamp drawn on it; a null picture when it cannot be drawn.
QImage StampedImage(QImage image, const std::string& text, int position)
{
    try {
        if (image.isNull())
            return {};
        DrawingBitmap bitmap(std::move(image));
        StampText(bitmap, text, static_cast<std::uint8_t>(position));
        return bitmap.image().convertToFormat(QImage::Format_RGB32);
    } catch (...) {
        return {};
    }
}

// The rows of an RGB32 picture into the encoder, as channels-byte pixels (grey: the red level).
bool WriteImageRows(const QImage& image, int channels, PictureEncoder& encoder)
{
    const int width = image.width();
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(channels));
    for (int y = 0; y < image.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            if (channels == 1) {
                pixels[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qRed(in[x]));
                continue;
            }
            pixels[3 * static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(qRed(in[x]));
            pixels[3 * static_cast<std::size_t>(x) + 1] = static_cast<std::uint8_t>(qGreen(in[x]));
            pixels[3 * static_cast<std::size_t>(x) + 2] = static_cast<std::uint8_t>(qBlue(in[x]));
        }
        if (!encoder.writeRow(pixels.data()))
            return false;
    }
    return true;
}

// The decoder's colour profile (TIFF, WebP, HEIF) goes to the carry-over, which
// writes it into the copy once; left on the bitmap, the library's JPEG saver would write it too.
void MoveColourProfile(FIBITMAP* dib, MetadataCarryOver& metadata)
{
    const FIICCPROFILE* profile = FreeImage_GetICCProfile(dib);
    if (profile != nullptr && profile->data != nullptr && profile->size > 0)
        metadata.setColourProfile(std::string_view(static_cast<const char*>(profile->data), profile->size));
    FreeImage_DestroyICCProfile(dib);
}

// A JPEG at its full size, decoded by our streaming decoder straight into a bitmap as the
// library's loader makes it (24-bit BGR or 8-bit grey with a grey palette, bottom row first,
// the loader's resolution): the same decoder with the same settings, so the same pixels, in
// about three quarters of the loader's time (it decodes into RGB rows and swaps every pixel
// again). Nothing when the stream is not one this decodes (CMYK, YCCK) or the decoder stops
// with an error: the library's loader then decodes it, with its own words.
// declared: the size read from the header before (the pixel limit was checked against it).
// damage: the decoder's warning when it went past damaged data.
Dib DecodeFullSizeJpeg(const std::string& bytes, PixelSize declared, std::string& damage)
{
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    JpegStream stream(view);
    if (!stream.readHeader() || stream.width() != declared.width || stream.height() != declared.height)
        return nullptr;
    const int channels = stream.components();
    if (channels == 0 || !stream.start(1, JpegStream::Order::Bgr) || stream.outputWidth() < 1 ||
        stream.outputHeight() < 1)
        return nullptr;
    const int width = stream.outputWidth();
    const int height = stream.outputHeight();
    Dib dib(channels == 1 ? FreeImage_Allocate(width, height, 8)
                          : FreeImage_Allocate(width, height, 24, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    if (!dib)
        return nullptr;
    if (channels == 1) {
        RGBQUAD* palette = FreeImage_GetPalette(dib.get());
        for (int i = 0; i < 256; ++i) {
            const auto level = static_cast<BYTE>(i);
            palette[i] = RGBQUAD{level, level, level, 0};
        }
    }
    for (int y = height - 1; y >= 0; --y) // the library keeps the bottom row first
        if (!stream.readRow(FreeImage_GetScanLine(dib.get(), y)))
            return nullptr;
    if (!stream.finish())
        return nullptr;
    damage = stream.warning();
    const DotsPerMetre dots = LibraryLoadResolution(stream.density());
    FreeImage_SetDotsPerMeterX(dib.get(), dots.x);
    FreeImage_SetDotsPerMeterY(dib.get(), dots.y);
    return dib;
}

// The carry-over of a source decoded on one of the row paths, filled as the library's path
// fills it: the source's EXIF, XMP and colour profile (a PNG's from its iCCP chunk when the
// reader found none, a TIFF's from its decoder).
void ReadCarriedMetadata(const PictureRequest& request, const std::string& fileBytes, bool turned,
                         MetadataCarryOver& metadata, std::string_view decoderProfile = {})
{
    metadata.setStrip(request.output.strip);
    if (request.carryMetadata)
        metadata.read(request.source, fileBytes);
    if (turned)
        metadata.markUpright();
    metadata.readColourProfile(fileBytes);
    metadata.setRemoveGps(request.removeGps);
    metadata.setStrip(request.output.strip);
    if (!metadata.hasColourProfile())
        metadata.setColourProfile(
            PngColourProfile(std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size())));
    if (!decoderProfile.empty())
        metadata.setColourProfile(decoderProfile); // kept when the file gave one already
}

// One copy a row path makes (a request for several sizes makes one of each from the same rows).
struct RowCopy {
    PixelSize target; // the copy's size before it is turned upright
    // Shrinks by four or more are box-filtered first by the whole factor that leaves at
    // least two for the Lanczos-3, as the library's path scales a decoded picture
    // (ResampleToSize), to the same bytes.
    bool boxFirst = false;
};

// What a row path knows of its source besides the decoder's rows.
struct RowSource {
    PixelSize size;       // the picture's own size
    std::vector<RowCopy> copies; // the request's own copy first, then its further ones
    int rowWidth = 0;     // the decoder's rows (a reduced JPEG decode's are smaller)
    int rowHeight = 0;
    int channels = 0;     // 1 (grey) or 3 (RGB)
    JpegDensity density;  // what the copy's JFIF header says
};

// One copy on a row path while the rows go through: its scaled rows go straight to its
// encoder, or onto its picture when it is stamped or turned.
struct RowCopyInProgress {
    RowCopyInProgress(const PictureRequest& copyRequest, PixelSize scaled, int orientation, int channels,
                      const JpegDensity& density)
        : request(copyRequest), scaledWidth(static_cast<int>(scaled.width)),
          scaledHeight(static_cast<int>(scaled.height)), upright(UprightSize(scaled, orientation)),
          encoder(request.output, static_cast<int>(upright.width), static_cast<int>(upright.height), channels, density)
    {
    }

    PictureRequest request;
    int scaledWidth;
    int scaledHeight;
    PixelSize upright;
    PictureEncoder encoder;
    QImage image;
    std::unique_ptr<StreamingResampler> lanczos;
    std::unique_ptr<StreamingResampler> box; // the box filter first, when there is one
    int row = 0;
    bool written = true;
};

// The rows of a decoder (readRow(row): the next row, top first; false when it stops)
// resampled straight to each copy's size, whose rows go straight to the encoder (or onto the
// stamp's picture or the picture that is turned upright), so no decoded picture is ever held
// whole; then stamped, turned and encoded as on the library's path. Several copies (one for each
// of source.copies, the request's own size first) are made from the same rows, each by its own
// resamplers. Nothing when the decoder stops or a copy cannot be made: the library's path then
// prepares the picture, with its own outcome and words.
std::optional<PreparedPicture> ResizeRows(const PictureRequest& request, const RowSource& source, int orientation,
                                          MetadataCarryOver& metadata,
                                          const std::function<bool(std::uint8_t* row)>& readRow)
{
    const int channels = source.channels;
    // The scaled picture is held when a stamp is drawn on it or it is turned upright; otherwise
    // its rows go straight to the encoder.
    const bool stamped = !request.copyrightText.empty();
    const bool turned = orientation != OrientationUpright;
    const bool held = stamped || turned;
    JpegDensity density = source.density;
    if (OrientationSwapsEdges(orientation))
        std::swap(density.x, density.y);
    std::vector<std::unique_ptr<RowCopyInProgress>> copies;
    for (std::size_t k = 0; k < source.copies.size(); ++k)
        copies.push_back(std::make_unique<RowCopyInProgress>(CopyRequest(request, k), source.copies[k].target,
                                                             orientation, channels, density));
    std::optional<SrgbConversion> srgb;
    if (request.output.srgb && channels == 3) {
        srgb.emplace(metadata.colourProfile(), false);
        if (srgb->valid()) {
            for (const auto& copy : copies)
                copy->encoder.convertToSrgb(&*srgb);
            metadata.dropColourProfile();
        }
    }
    for (std::size_t k = 0; k < copies.size(); ++k) {
        RowCopyInProgress& copy = *copies[k];
        if (held) {
            copy.image = QImage(copy.scaledWidth, copy.scaledHeight, QImage::Format_RGB32);
            if (copy.image.isNull())
                return std::nullopt;
        } else if (!copy.encoder.start()) {
            return std::nullopt;
        }
        const auto sink = [&copy, held, channels](const std::uint8_t* pixels) {
            if (!held) {
                copy.written = copy.encoder.writeRow(pixels) && copy.written;
                return;
            }
            auto* out = reinterpret_cast<QRgb*>(copy.image.scanLine(copy.row++));
            for (int x = 0; x < copy.scaledWidth; ++x, pixels += channels)
                out[x] = channels == 1 ? qRgb(pixels[0], pixels[0], pixels[0]) : qRgb(pixels[0], pixels[1], pixels[2]);
        };
        int lanczosWidth = source.rowWidth;
        int lanczosHeight = source.rowHeight;
        if (source.copies[k].boxFirst) {
            const int factor = std::min(source.rowWidth / copy.scaledWidth, source.rowHeight / copy.scaledHeight) / 2;
            if (factor >= 2) {
                lanczosWidth = std::max(source.rowWidth / factor, 2 * copy.scaledWidth);
                lanczosHeight = std::max(source.rowHeight / factor, 2 * copy.scaledHeight);
            }
        }
        copy.lanczos = std::make_unique<StreamingResampler>(lanczosWidth, lanczosHeight, copy.scaledWidth,
                                                            copy.scaledHeight, channels, sink);
        if (lanczosWidth != source.rowWidth || lanczosHeight != source.rowHeight)
            copy.box = std::make_unique<StreamingResampler>(
                source.rowWidth, source.rowHeight, lanczosWidth, lanczosHeight, channels,
                [&copy](const std::uint8_t* pixels) { copy.lanczos->push(pixels); }, StreamingResampler::Filter::Box);
    }
    // With a second CPU for the picture, the decoder makes the rows on a thread of its own
    // while this one scales and encodes them.
    const std::size_t rowBytes = static_cast<std::size_t>(source.rowWidth) * static_cast<std::size_t>(channels);
    if (!PipeRows(source.rowHeight, rowBytes, request.threads > 1, readRow, [&](const std::uint8_t* row) {
            for (const auto& copy : copies)
                (copy->box ? *copy->box : *copy->lanczos).push(row);
        }))
        return std::nullopt;

    std::vector<PreparedPicture> results;
    for (const auto& copyPointer : copies) {
        RowCopyInProgress& copy = *copyPointer;
        if (!copy.written || copy.lanczos->rowsOut() != copy.scaledHeight)
            return std::nullopt;
        copy.box.reset();
        copy.lanczos.reset();
        const int width = static_cast<int>(copy.upright.width);
        const int height = static_cast<int>(copy.upright.height);
        if (turned) {
            // Turned after scaling: only the small picture is turned.
            copy.image = TurnedUpright(copy.image, orientation);
            if (copy.image.isNull())
                return std::nullopt;
        }

        std::string file;
        if (held) {
            // The stamp is drawn on the scaled, upright pixels and encoded once (the library's
            // JPEG copy by the JPEG picture object); a picture that cannot be drawn on (or has no
            // stamp) gets the plain encoding.
            if (stamped && request.output.isLibraryJpeg()) {
                if (std::string picture = StampedJpeg(copy.image, request.copyrightText, request.textPosition);
                    !picture.empty())
                    file = metadata.wrap(width, height, std::move(picture));
            } else if (stamped) {
                if (const QImage drawn = StampedImage(copy.image, request.copyrightText, request.textPosition);
                    !drawn.isNull())
                    copy.image = drawn;
            }
            if (file.empty()) {
                if (!copy.encoder.start() || !WriteImageRows(copy.image, channels, copy.encoder))
                    return std::nullopt;
            }
        }
        if (file.empty())
            file = FinishedCopy(copy.encoder, metadata, CopyMetadata::All, width, height);
        if (file.empty())
            return std::nullopt;
        copy.image = QImage(); // made and encoded: not held beside the next copy's

        PreparedPicture result;
        result.width = source.size.width;
        result.height = source.size.height;
        result.resultWidth = width;
        result.resultHeight = height;
        result.bytes = std::move(file);
        result.status = PrepareStatus::Ready;
        results.push_back(std::move(result));
    }
    PreparedPicture first = std::move(results.front());
    first.moreCopies.assign(std::make_move_iterator(results.begin() + 1), std::make_move_iterator(results.end()));
    return first;
}

// The source's size when a row path may take it: the header's, at least 2 x 2, within the
// pixel limit with each of its copies (the library's path refuses the others, with its
// outcome); targets gets the size of each copy (the request's own first) before it is turned.
std::optional<PixelSize> RowPathSize(const PictureRequest& request, std::span<const std::uint8_t> view,
                                     int orientation, std::vector<PixelSize>& targets)
{
    const auto declared = DeclaredPictureSize(view);
    if (!declared || declared->width < 2 || declared->height < 2 ||
        ExceedsPixelLimit(*declared, request.maxPicturePixels))
        return std::nullopt;
    targets.clear();
    for (std::size_t k = 0; k < CopyCount(request); ++k) {
        const PixelSize target = StoredTarget(CopyRequest(request, k), declared->width, declared->height, orientation);
        if (target.width > INT_MAX || target.height > INT_MAX || target.width < 1 || target.height < 1 ||
            ExceedsPixelLimit(target, request.maxPicturePixels))
            return std::nullopt;
        targets.push_back(target);
    }
    return declared;
}

// The resize path of a JPEG that is decoded at a reduced scale (1/2, 1/4, 1/8): decoded row
// by row straight into the Lanczos-3 resampler (ResizeRows). The same pixels as the
// library's path (its loader is the same decoder with the same settings, ResampleLanczos3 the
// same filter) and the same encoding; progressive sources are decoded by our own decoder in a
// fraction of libjpeg's memory, within a level or so of its pixels. Nothing when the picture is not one for this path (no
// reduction, a colour space other than grey, YCbCr or RGB, a size outside the rules) or the
// decoder stops with an error: the library's path then prepares it as before, with its
// outcome and its words. Corrupt data the decoder goes past is decoded as the library's
// loader does it (a stream that ends early is filled).
std::optional<PreparedPicture> StreamedJpegResize(const PictureRequest& request, const std::string& fileBytes,
                                                  int orientation)
{
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
    if (view.size() < 3 || view[0] != 0xFF || view[1] != 0xD8)
        return std::nullopt;
    std::vector<PixelSize> targets;
    const auto declared = RowPathSize(request, view, orientation, targets);
    if (!declared)
        return std::nullopt;
    const PixelSize source = *declared;
    // Several copies are decoded for the one that needs the least reduction.
    const int loadRequest = JpegLoadRequest(source, DecodeTarget(request, source.width, source.height, orientation));
    if (loadRequest == 0)
        return std::nullopt; // no reduction: the library's path decodes it whole
    const std::int64_t reduction = JpegReduction(source, loadRequest);
    const PixelSize decoded{(source.width + reduction - 1) / reduction, (source.height + reduction - 1) / reduction};
    if (ExceedsPixelLimit(decoded, request.maxPicturePixels))
        return std::nullopt; // refused by the library's path, with its outcome

    JpegStream stream(view);
    if (!stream.readHeader() || stream.width() != source.width || stream.height() != source.height)
        return std::nullopt;
    const int channels = stream.components();
    if (channels == 0 || !stream.start(static_cast<int>(reduction)) || stream.outputWidth() != decoded.width ||
        stream.outputHeight() != decoded.height)
        return std::nullopt;
    RowSource rows;
    rows.size = source;
    // A copy whose own run would decode at a stronger reduction is box-filtered first, as a
    // picture decoded whole is scaled; the others are scaled as their own runs scale them.
    for (const PixelSize& target : targets)
        rows.copies.push_back({target, JpegReduction(source, JpegLoadRequest(source, target)) > reduction});
    rows.rowWidth = stream.outputWidth();
    rows.rowHeight = stream.outputHeight();
    rows.channels = channels;
    rows.density = LibraryRoundTripDensity(stream.density());
    MetadataCarryOver metadata;
    ReadCarriedMetadata(request, fileBytes, orientation != OrientationUpright, metadata);
    auto result = ResizeRows(request, rows, orientation, metadata,
                             [&](std::uint8_t* row) { return stream.readRow(row); });
    if (!result || !stream.finish())
        return std::nullopt;
    result->damage = stream.warning();
    for (PreparedPicture& copy : result->moreCopies)
        copy.damage = result->damage;
    return result;
}

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view magic)
{
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// The resize path of a PNG or TIFF: decoded row by row by PngRows or TiffRows straight into
// the resamplers (ResizeRows), in the colours of the library's loader and scaled by the same
// filters as on its path. Nothing for a picture these decoders refuse (interlaced PNGs, tiled
// or deep TIFFs, ...) or stop at (damaged files): the library's path then prepares it as
// before, with its outcome and words.
template <class Decoder>
std::optional<PreparedPicture> StreamedRowsResize(const PictureRequest& request, const std::string& fileBytes,
                                                  std::span<const std::uint8_t> view, int orientation)
{
    std::vector<PixelSize> targets;
    const auto declared = RowPathSize(request, view, orientation, targets);
    if (!declared)
        return std::nullopt;
    Decoder decoder(view);
    if (!decoder.open(request.maxPicturePixels) || decoder.width() != declared->width ||
        decoder.height() != declared->height)
        return std::nullopt;
    RowSource rows;
    rows.size = *declared;
    for (const PixelSize& target : targets)
        rows.copies.push_back({target, true});
    rows.rowWidth = decoder.width();
    rows.rowHeight = decoder.height();
    rows.channels = decoder.channels();
    rows.density = LibrarySaveDensity(decoder.dotsPerMetreX(), decoder.dotsPerMetreY());
    MetadataCarryOver metadata;
    std::string profile;
    if constexpr (std::is_same_v<Decoder, TiffRows>)
        profile = decoder.colourProfile();
    ReadCarriedMetadata(request, fileBytes, orientation != OrientationUpright, metadata, profile);
    // The library's JPEG saver writes the XMP packet, comment and IPTC block its loader found
    // into a copy that is not stamped (the stamped one is encoded without them): the
    // carry-over writes the XMP packet here (without the position when asked, and not into a
    // stripped copy); a source with the others is left to the library's path.
    const bool libraryMetadata = request.output.isLibraryJpeg() && request.copyrightText.empty();
    if constexpr (std::is_same_v<Decoder, TiffRows>) {
        if (libraryMetadata && decoder.hasIptc())
            return std::nullopt;
    }
    const std::string xmp = libraryMetadata ? decoder.xmpPacket() : std::string();
    metadata.setXmpPacket(xmp);
    auto result = ResizeRows(request, rows, orientation, metadata,
                             [&](std::uint8_t* row) { return decoder.readRow(row); });
    if (!result || !decoder.finish())
        return std::nullopt;
    if constexpr (std::is_same_v<Decoder, PngRows>) {
        // Text chunks after the pixels are only known now.
        if (libraryMetadata && (!decoder.comment().empty() || decoder.xmpPacket() != xmp))
            return std::nullopt;
    }
    return result;
}

// The resize paths that decode row by row, for the sources they take.
std::optional<PreparedPicture> StreamedResize(const PictureRequest& request, const std::string& fileBytes,
                                              int orientation)
{
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
    if (StartsWith(view, "\x89PNG\r\n\x1a\n"))
        return StreamedRowsResize<PngRows>(request, fileBytes, view, orientation);
    if (StartsWith(view, std::string_view("II*\0", 4)) || StartsWith(view, std::string_view("MM\0*", 4)))
        return StreamedRowsResize<TiffRows>(request, fileBytes, view, orientation);
    return StreamedJpegResize(request, fileBytes, orientation);
}

// A small PNG and TIFF (compressed as the library's saver does by default) through the row
// decoders, so that whatever libpng, libtiff and zlib set up at first use is there before the
// sandbox closes.
void WarmUpRowDecoders()
{
    Dib dib(FreeImage_Allocate(4, 4, 24));
    if (!dib)
        return;
    for (const FREE_IMAGE_FORMAT format : {FIF_PNG, FIF_TIFF}) {
        Memory memory(FreeImage_OpenMemory());
        BYTE* data = nullptr;
        DWORD size = 0;
        if (!memory || !FreeImage_SaveToMemory(format, dib.get(), memory.get(), 0) ||
            !FreeImage_AcquireMemory(memory.get(), &data, &size))
            continue;
        const std::span<const std::uint8_t> bytes(data, size);
        std::uint8_t row[4 * 3];
        if (format == FIF_PNG) {
            PngRows png(bytes);
            if (png.open(DefaultMaxPicturePixels))
                while (png.readRow(row)) {
                }
        } else {
            TiffRows tiff(bytes);
            if (tiff.open(DefaultMaxPicturePixels))
                while (tiff.readRow(row)) {
                }
        }
    }
}

} // namespace

std::optional<PreparedPicture> PrepareResizeByRows(const PictureRequest& request, const std::string& fileBytes)
{
    return StreamedResize(request, fileBytes, CopyOrientation(request, fileBytes));
}

void WarmUpPreparation(const std::string& stampText, int textPosition, const OutputChoice& output)
{
    EnsureFreeImage();
    ListenToLibrary();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (const char* format : {"bmp", "png", "ppm"}) {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        PixelSize refused;
        (void)LoadWithToolkit(data.toStdString(), DefaultMaxPicturePixels, refused);
    }
    if (!stampText.empty())
        (void)StampedJpeg(image, stampText, textPosition);
    WarmUpTreeCopies();
    WarmUpRowDecoders();
    HeifSource::WarmUp();
    // Only what the job's copies need: libaom's encoder alone takes tens of MB while it starts.
    if (output.format != OutputFormat::Jpeg)
        PictureEncoder::WarmUp(output.format);
    if (output.srgb)
        SrgbConversion::WarmUp();
}

bool DecodeFailed(PreparedPicture& result, PrepareStatus status, std::string reason)
{
    result.status = status;
    result.reason = std::move(reason);
    return false;
}

namespace {

// DecodeSource for a HEIF source: the size checks first (refused above the request's pixel
// limit before any pixel is decoded), the EXIF block into metadata when the request carries
// it, then the decode. Same contract as DecodeSource (PreparedPicture.h).
bool DecodeHeifSource(const PictureRequest& request, const std::string& fileBytes, MetadataCarryOver& metadata,
                      const std::function<PixelSize(std::int64_t width, std::int64_t height)>& targetFor,
                      PreparedPicture& result, TFreeWinBitmap& bitmap, PixelSize& target)
{
    try {
        HeifSource source;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
        if (!source.open(bytes, request.maxPicturePixels))
            return DecodeFailed(result, PrepareStatus::Unreadable, source.reason());
        result.width = source.size().width;
        result.height = source.size().height;
        if (ExceedsPixelLimit(source.size(), request.maxPicturePixels)) {
            result.refusedSize = source.size();
            return DecodeFailed(result, PrepareStatus::TooLarge);
        }
        // libheif turns the pixels upright as it decodes them: the copy's EXIF must not
        // ask a viewer to turn them again.
        if (request.carryMetadata)
            metadata.readExifBlock(source.exifBlock(), true);
        metadata.setRemoveGps(request.removeGps);
        FIBITMAP* dib = source.decode();
        if (dib == nullptr)
            return DecodeFailed(result, PrepareStatus::Unreadable, source.reason());
        // The carry-over writes the profile into the copy.
        metadata.setColourProfile(source.iccProfile());
        bitmap.ReplaceImage(dib);
        result.width = bitmap.PictureWidth();
        result.height = bitmap.PictureHeight();
        target = targetFor(result.width, result.height);
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        return DecodeFailed(result, PrepareStatus::LoadException);
    }
    return true;
}

} // namespace

bool DecodeSource(const PictureRequest& request, std::string& fileBytes, MetadataCarryOver& metadata,
                  const std::function<PixelSize(std::int64_t width, std::int64_t height)>& targetFor,
                  PreparedPicture& result, TFreeWinBitmap& bitmap, PixelSize& target)
{
    Dib dib;

    EnsureFreeImage();
    ListenToLibrary();
    lastLibraryMessage.clear();
    try {
        if (fileBytes.empty())
            return DecodeFailed(result, PrepareStatus::Unreadable, "the file is empty");
        metadata.setStrip(request.output.strip);
        // HEIF and AVIF are known by their content; a file with a HEIF name that no other
        // decoder knows gets libheif's own reason for refusing it.
        const auto heifBytes = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
        if (HeifSource::IsHeifFile(heifBytes) ||
            (HeifSource::HasHeifExtension(request.source) && ReadableFormat(fileBytes, request.source) == FIF_UNKNOWN))
            return DecodeHeifSource(request, fileBytes, metadata, targetFor, result, bitmap, target);
        // The metadata is read first: a JPEG reaches the decoder without it (and without its
        // colour profile, which every copy gets from here).
        if (request.carryMetadata)
            metadata.read(request.source, fileBytes);
        metadata.readColourProfile(fileBytes);
        metadata.setRemoveGps(request.removeGps);
        metadata.setStrip(request.output.strip);
        const auto view = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
        // The library keeps a PNG's profile to itself: our own reading gives it to the copy.
        if (!metadata.hasColourProfile())
            metadata.setColourProfile(PngColourProfile(view));
        const FREE_IMAGE_FORMAT format = ReadableFormat(fileBytes, request.source);

        // The size first, from the header alone, so that a picture too large for memory is
        // refused before it is decoded: our own header reading where we know the format,
        // else the library's header-only load.
        bool sizeKnown = false;
        if (const auto declared = DeclaredPictureSize(view)) {
            result.width = declared->width;
            result.height = declared->height;
            sizeKnown = true;
        } else if (format != FIF_UNKNOWN && format != FIF_JPEG && FreeImage_FIFSupportsNoPixels(format)) {
            if (Dib header = Load(fileBytes, format, FIF_LOAD_NOPIXELS)) {
                result.width = FreeImage_GetWidth(header.get());
                result.height = FreeImage_GetHeight(header.get());
                sizeKnown = true;
            }
        }
        int loadRequest = 0;
        if (sizeKnown) {
            const PixelSize source{result.width, result.height};
            target = targetFor(result.width, result.height);
            if (format == FIF_JPEG)
                loadRequest = JpegLoadRequest(source, target);
            const std::int64_t reduction = JpegReduction(source, loadRequest);
            const PixelSize decoded{(result.width + reduction - 1) / reduction,
                                    (result.height + reduction - 1) / reduction};
            if (ExceedsPixelLimit(decoded, request.maxPicturePixels)) {
                result.refusedSize = source;
                return DecodeFailed(result, PrepareStatus::TooLarge);
            }
        }
        if (format == FIF_JPEG) {
            // The decoder sees no metadata sections: our own code carries them, so the
            // library neither writes its own copy of them back nor parses EXIF thumbnails.
            // Only that copy is held while the picture is decoded.
            fileBytes = JpegForDecoder(fileBytes);
            if (sizeKnown && loadRequest == 0)
                dib = DecodeFullSizeJpeg(fileBytes, {result.width, result.height}, result.damage);
            if (!dib) {
                lastLibraryMessage.clear();
                dib = Load(fileBytes, format, loadRequest << 16);
                // The library's loader tells its first warning, and gives the picture as far as
                // it could be read.
                if (dib && IsJpegDamage(lastLibraryMessage))
                    result.damage = lastLibraryMessage;
            }
        } else if (format != FIF_UNKNOWN) {
            dib = Load(fileBytes, format, loadRequest << 16);
            if (dib)
                TakeLibraryMetadata(dib.get(), request, metadata);
        }
        if (!dib) {
            PixelSize refused;
            dib = LoadWithToolkit(fileBytes, request.maxPicturePixels, refused);
            if (!dib && refused.width > 0) {
                result.refusedSize = refused;
                return DecodeFailed(result, PrepareStatus::TooLarge);
            }
            if (!dib) {
                std::string reason = lastLibraryMessage;
                if (format == FIF_UNKNOWN)
                    reason = "the format is not one the decoders know";
                else if (reason.empty())
                    reason = "the decoder gave no picture";
                return DecodeFailed(result, PrepareStatus::Unreadable, std::move(reason));
            }
            sizeKnown = false;
            loadRequest = 0;
        }
        MoveColourProfile(dib.get(), metadata);
        if (!sizeKnown || loadRequest == 0) {
            result.width = FreeImage_GetWidth(dib.get());
            result.height = FreeImage_GetHeight(dib.get());
            target = targetFor(result.width, result.height);
        }
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        return DecodeFailed(result, PrepareStatus::LoadException);
    }
    bitmap.ReplaceImage(dib.release());
    return true;
}

bool MakeScalableColours(TFreeWinBitmap& bitmap)
{
    return ToScalableColours(bitmap);
}

bool TurnBitmapUpright(TFreeWinBitmap& bitmap, int orientation)
{
    if (orientation == OrientationUpright)
        return true;
    if (FreeImage_GetBPP(bitmap.Handle()) % 8 != 0 && !bitmap.ConvertToTrueColor())
        return false;
    FIBITMAP* turned = TurnedUpright(bitmap.Handle(), orientation);
    return turned != nullptr && bitmap.ReplaceImage(turned);
}

bool EncodeLibraryJpeg(TFreeWinBitmap& bitmap, std::string& bytes)
{
    return EncodeWithFallbacks(bitmap, bytes);
}

std::string StampedJpegOf(FIBITMAP* dib, const std::string& text, int position)
{
    return StampedJpeg(ToImage(dib), text, position);
}

std::string FinishedCopy(PictureEncoder& encoder, const MetadataCarryOver& metadata, CopyMetadata which, int width,
                         int height, MetadataCarryOver::Leave leave)
{
    std::string bytes;
    if (encoder.format() == OutputFormat::Jpeg) {
        if (!encoder.finish(bytes))
            return {};
        if (which == CopyMetadata::All)
            return metadata.wrap(width, height, std::move(bytes), leave);
        return bytes;
    }
    ContainerMetadata carried;
    if (which == CopyMetadata::All)
        carried = metadata.forContainer(width, height, leave, encoder.previewJpeg());
    if (!encoder.finish(bytes, carried))
        return {};
    return bytes;
}

std::string EncodeChosen(TFreeWinBitmap& bitmap, const PictureRequest& request, const MetadataCarryOver& metadata,
                         CopyMetadata which, std::string& reason, MetadataCarryOver::Leave leave)
{
    FIBITMAP* dib = bitmap.Handle();
    const bool grey = FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) == 8 &&
                      FreeImage_GetColorType(dib) == FIC_MINISBLACK;
    if (!grey && (FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) != 24)) {
        if (FreeImage_GetImageType(dib) != FIT_BITMAP)
            bitmap.ConvertToStandardType(kImageTypeBitmap, true);
        if (!bitmap.ConvertToTrueColor()) {
            reason = "the picture could not be made 24-bit";
            return {};
        }
        dib = bitmap.Handle();
    }
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    const int channels = grey ? 1 : 3;
    const JpegDensity density = LibrarySaveDensity(FreeImage_GetDotsPerMeterX(dib), FreeImage_GetDotsPerMeterY(dib));
    if (!request.copyrightText.empty()) {
        const QImage stamped = StampedImage(ToImage(dib), request.copyrightText, request.textPosition);
        if (!stamped.isNull()) {
            PictureEncoder encoder(request.output, width, height, channels, density);
            std::string file;
            if (encoder.start() && WriteImageRows(stamped, channels, encoder))
                file = FinishedCopy(encoder, metadata, which, width, height, leave);
            if (file.empty())
                reason = encoder.error();
            return file;
        }
    }
    PictureEncoder encoder(request.output, width, height, channels, density, JpegEncoder::Order::Bgr);
    bool written = encoder.start();
    for (int y = height - 1; written && y >= 0; --y) // the library keeps the bottom row first
        written = encoder.writeRow(FreeImage_GetScanLine(dib, y));
    std::string file;
    if (written)
        file = FinishedCopy(encoder, metadata, which, width, height, leave);
    if (file.empty())
        reason = encoder.error().empty() ? "the encoder gave no picture" : encoder.error();
    return file;
}

void ConvertToSrgb(TFreeWinBitmap& bitmap, const PictureRequest& request, MetadataCarryOver& metadata)
{
    if (!request.output.srgb || !metadata.hasColourProfile())
        return;
    FIBITMAP* dib = bitmap.Handle();
    if (FreeImage_GetImageType(dib) != FIT_BITMAP || FreeImage_GetBPP(dib) < 24) {
        return; // grey pictures have no RGB profile to leave
    }
    if (FreeImage_GetBPP(dib) != 24) {
        if (!bitmap.ConvertToTrueColor())
            return;
        dib = bitmap.Handle();
    }
    const SrgbConversion conversion(metadata.colourProfile(), true);
    if (!conversion.valid())
        return;
    const int width = static_cast<int>(FreeImage_GetWidth(dib));
    const int height = static_cast<int>(FreeImage_GetHeight(dib));
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        conversion.convert(row, row, width);
    }
    metadata.dropColourProfile();
}

namespace {

// The rest of a copy on the library's path, from its scaled bitmap: checked against its
// target, turned upright, converted to sRGB and encoded with the metadata; result holds what
// is known of the picture so far.
PreparedPicture FinishScaledCopy(const PictureRequest& request, TFreeWinBitmap& bitmap, PixelSize target,
                                 int orientation, MetadataCarryOver& metadata, PreparedPicture result)
{
    try {
        result.resultWidth = bitmap.PictureWidth();
        result.resultHeight = bitmap.PictureHeight();
        // Nothing above the limit may land in the copy tree: a picture that kept another
        // size is not written.
        if (result.resultWidth != target.width || result.resultHeight != target.height)
            return WithStatus(std::move(result), PrepareStatus::ScaleFailed);
        if (orientation != OrientationUpright) {
            // Turned after scaling, before the stamp: the stamp lands in the upright corner.
            if (!TurnBitmapUpright(bitmap, orientation))
                return WithStatus(std::move(result), PrepareStatus::Failed);
            result.resultWidth = bitmap.PictureWidth();
            result.resultHeight = bitmap.PictureHeight();
        }

        ConvertToSrgb(bitmap, request, metadata);
        if (!request.output.isLibraryJpeg()) {
            std::string reason;
            result.bytes = EncodeChosen(bitmap, request, metadata, CopyMetadata::All, reason);
            bitmap.ClearImage();
            if (result.bytes.empty())
                return WithStatus(std::move(result), PrepareStatus::NotEncoded, std::move(reason));
            result.status = PrepareStatus::Ready;
            return result;
        }
        std::string picture;
        if (request.copyrightText.empty()) {
            if (!EncodeWithFallbacks(bitmap, picture))
                return WithStatus(std::move(result), PrepareStatus::NotEncoded);
        } else {
            // The stamp is drawn on the scaled pixels and encoded once by the JPEG picture
            // object; a picture that cannot be drawn on keeps the library's encoding.
            picture = StampedJpeg(ToImage(bitmap.Handle()), request.copyrightText, request.textPosition);
            if (picture.empty() && !EncodeWithFallbacks(bitmap, picture))
                return WithStatus(std::move(result), PrepareStatus::NotEncoded);
        }
        const int width = static_cast<int>(bitmap.PictureWidth());
        const int height = static_cast<int>(bitmap.PictureHeight());
        bitmap.ClearImage();
        result.bytes = metadata.wrap(width, height, std::move(picture));
        result.status = PrepareStatus::Ready;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        result.bytes.clear();
        return WithStatus(std::move(result), PrepareStatus::Failed);
    }
    return result;
}

// The bitmap scaled to target by our resamplers, or the library's Lanczos-3 for the kinds of
// picture they do not take: into scaled, the bitmap itself kept for the next copy.
void ScaleInto(TFreeWinBitmap& bitmap, PixelSize target, TFreeWinBitmap& scaled)
{
    if (target.width > INT_MAX || target.height > INT_MAX)
        return;
    const int width = static_cast<int>(target.width);
    const int height = static_cast<int>(target.height);
    FIBITMAP* resampled = ResampleToSize(bitmap.Handle(), width, height);
    if (resampled == nullptr || !scaled.ReplaceImage(resampled))
        bitmap.ScaleImage(width, height, FILTER_LANCZOS3, &scaled);
}

} // namespace

PreparedPicture PreparePicture(const PictureRequest& request, std::string fileBytes)
{
    if (request.job == PictureJob::Shrink)
        return PrepareShrunkPicture(request, std::move(fileBytes));
    if (request.job != PictureJob::Resize)
        return PrepareTreeCopy(request, std::move(fileBytes));

    const int orientation = CopyOrientation(request, fileBytes);
    try {
        if (auto streamed = StreamedResize(request, fileBytes, orientation))
            return std::move(*streamed);
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        // the library's path below prepares it, with its own outcome
    }

    PreparedPicture result;
    TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
    PixelSize target;
    MetadataCarryOver metadata;
    const auto targetFor = [&](std::int64_t width, std::int64_t height) {
        return DecodeTarget(request, width, height, orientation);
    };
    if (!DecodeSource(request, fileBytes, metadata, targetFor, result, bitmap, target))
        return result;
    if (orientation != OrientationUpright)
        metadata.markUpright();
    fileBytes.clear();
    fileBytes.shrink_to_fit();

    if (result.width == 0 || result.height == 0)
        return WithStatus(std::move(result), PrepareStatus::Empty);
    if (result.width == 1 || result.height == 1)
        return WithStatus(std::move(result), PrepareStatus::OnePixel);
    const PixelSize decoded{bitmap.PictureWidth(), bitmap.PictureHeight()};
    if (request.moreCopies.empty()) {
        for (const PixelSize size : {decoded, target}) {
            if (ExceedsPixelLimit(size, request.maxPicturePixels)) {
                result.refusedSize = size;
                return WithStatus(std::move(result), PrepareStatus::TooLarge);
            }
        }
        try {
            if (!ToScalableColours(bitmap))
                result.trueColorFailed = true;
            // Our resamplers, or the library's Lanczos-3 for the kinds of picture they do not take.
            if (target.width <= INT_MAX && target.height <= INT_MAX) {
                const int width = static_cast<int>(target.width);
                const int height = static_cast<int>(target.height);
                FIBITMAP* resampled = ResampleToSize(bitmap.Handle(), width, height);
                if (resampled == nullptr || !bitmap.ReplaceImage(resampled))
                    bitmap.ScaleImage(width, height, FILTER_LANCZOS3);
            }
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            return WithStatus(std::move(result), PrepareStatus::Failed);
        }
        return FinishScaledCopy(request, bitmap, target, orientation, metadata, std::move(result));
    }

    // Several copies: each scaled from the one decoded bitmap, which is kept until the last.
    if (ExceedsPixelLimit(decoded, request.maxPicturePixels)) {
        result.refusedSize = decoded;
        return WithStatus(std::move(result), PrepareStatus::TooLarge);
    }
    try {
        if (!ToScalableColours(bitmap))
            result.trueColorFailed = true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return WithStatus(std::move(result), PrepareStatus::Failed);
    }
    // The sRGB conversion drops the profile from the carried metadata: each copy starts with it.
    const std::string profile = metadata.colourProfile();
    std::vector<PreparedPicture> copies;
    for (std::size_t copy = 0; copy < CopyCount(request); ++copy) {
        const PictureRequest copyRequest = CopyRequest(request, copy);
        const PixelSize copyTarget = StoredTarget(copyRequest, result.width, result.height, orientation);
        metadata.setColourProfile(profile);
        if (ExceedsPixelLimit(copyTarget, request.maxPicturePixels)) {
            PreparedPicture refused = result;
            refused.refusedSize = copyTarget;
            copies.push_back(WithStatus(std::move(refused), PrepareStatus::TooLarge));
            continue;
        }
        TFreeWinBitmap scaled(kImageTypeBitmap, 0, 0, 0);
        try {
            ScaleInto(bitmap, copyTarget, scaled);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            copies.push_back(WithStatus(result, PrepareStatus::Failed));
            continue;
        }
        copies.push_back(FinishScaledCopy(copyRequest, scaled, copyTarget, orientation, metadata, result));
    }
    bitmap.ClearImage();
    PreparedPicture first = std::move(copies.front());
    first.moreCopies.assign(std::make_move_iterator(copies.begin() + 1), std::make_move_iterator(copies.end()));
    return first;
}

} // namespace morvellan
