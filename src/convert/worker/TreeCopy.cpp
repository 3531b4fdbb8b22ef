#include "convert/worker/TreeCopy.h"

#include "convert/codec/CopyGeometry.h"
#include "convert/codec/JpegToSize.h"
#include "convert/codec/CopyThumbnail.h"

#include "convert/codec/JpegForDecoder.h"
#include "convert/codec/LibjpegErrors.h"
#include "convert/codec/PictureHeader.h"
#include "convert/codec/StampText.h"
#include "convert/codec/UprightTurn.h"
#include "metadata/CarriedSegments.h"
#include "metadata/ExifOrientation.h"
#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"
#include "platform/DrawingBitmap.h"
#include "platform/JpegPicture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <span>
#include <string_view>

namespace morvellan {

namespace {

// The toolkit's JPEG reader tells what libjpeg warns of as messages of its own category; while
// an object of this class lives, the first such warning on this thread that tells of damage is
// kept (and not printed: a worker's output is not for it). Other messages go on as before.
class ToolkitJpegWarnings {
public:
    ToolkitJpegWarnings()
    {
        static std::once_flag once;
        std::call_once(once, [] { previous = qInstallMessageHandler(OnMessage); });
        listening = true;
        first.clear();
    }
    ~ToolkitJpegWarnings() { listening = false; }
    ToolkitJpegWarnings(const ToolkitJpegWarnings&) = delete;
    ToolkitJpegWarnings& operator=(const ToolkitJpegWarnings&) = delete;

    std::string damage() const { return first; }

private:
    static void OnMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (listening && context.category != nullptr && std::string_view(context.category) == "qt.gui.imageio.jpeg") {
            if (first.empty() && IsJpegDamage(text.toStdString()))
                first = text.toStdString();
            return;
        }
        if (previous != nullptr)
            previous(type, context, text);
    }

    static inline QtMessageHandler previous = nullptr;
    static inline thread_local bool listening = false;
    static inline thread_local std::string first;
};

// The reader's own allocation limit in MiB, as a second guard behind the pixel limit: a
// decoded picture has 4 bytes per pixel.
int AllocationLimitMiB(std::int64_t maxPixels)
{
    const std::int64_t mib = (std::min<std::int64_t>(maxPixels, INT64_MAX / 8) * 4 >> 20) + 16;
    return static_cast<int>(std::min<std::int64_t>(mib, INT_MAX));
}

} // namespace

int StretchBitmap(DrawingBitmap& bitmap, int newWidth, int newHeight, const std::string& text,
                  std::uint8_t position, bool switchedOff)
{
    if (switchedOff)
        return StretchSwitchedOff;
    if (newWidth < 1 || newHeight < 1 || bitmap.image().isNull())
        return StretchFailed;
    if (bitmap.width() != newWidth || bitmap.height() != newHeight) {
        QImage scaled =
            bitmap.image().scaled(newWidth, newHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.size() != QSize(newWidth, newHeight))
            return StretchFailed;
        bitmap.image() = std::move(scaled);
    }
    if (!text.empty())
        StampText(bitmap, text, position);
    return 0;
}

bool WriteBmpAsJpeg(DrawingBitmap& bitmap, const std::string& text, int pixelSize, int quality,
                    std::string& jpeg)
{
    jpeg.clear();
    const PixelSize target = BmpCopySize(pixelSize, bitmap.width(), bitmap.height());
    if (target.width != bitmap.width() || target.height != bitmap.height()) {
        if (target.width > INT_MAX || target.height > INT_MAX ||
            StretchBitmap(bitmap, static_cast<int>(target.width), static_cast<int>(target.height), text,
                          StampBottomLeft, false) != 0)
            return false;
    }
    JpegPicture picture;
    picture.setQuality(quality);
    picture.assign(bitmap);
    if (picture.isEmpty())
        return false;
    jpeg = picture.saveToBytes();
    return !jpeg.empty();
}

void WarmUpTreeCopies()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    JpegPicture picture;
    picture.setQuality(BmpCopyQuality);
    picture.assign(image);
    const std::string jpeg = picture.saveToBytes();
    QByteArray data(jpeg.data(), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setAutoDetectImageFormat(false);
    reader.setScaledSize(QSize(8, 8));
    (void)reader.read();
}

PreparedPicture PrepareTreeCopy(const PictureRequest& request, std::string fileBytes)
{
    PreparedPicture result;
    const bool bmp = request.job == PictureJob::BmpTree;
    // A JPEG's copy is turned upright after scaling; its size is fitted to the upright
    // picture and given here in the stored picture's axes.
    const int orientation = bmp ? OrientationUpright : CopyOrientation(request, fileBytes);
    const auto targetFor = [&](std::int64_t width, std::int64_t height) {
        return TreeCopyTarget(request, width, height, orientation);
    };
    const auto view = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
    QImage image;
    PixelSize target;
    try {
        if (fileBytes.empty())
            return WithStatus(std::move(result), PrepareStatus::Unreadable, "the file is empty");
        // The decoder sees no metadata sections: our own code carries them over.
        const std::string pixels = bmp ? std::string() : JpegForDecoder(fileBytes);
        const std::string& data = bmp ? fileBytes : pixels;
        QByteArray array = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
        QBuffer buffer(&array);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, bmp ? "bmp" : "jpeg");
        reader.setAutoDetectImageFormat(false);
        // The stored pixel size is what the metadata writer records; no EXIF rotation.
        reader.setAutoTransform(false);
        reader.setAllocationLimit(AllocationLimitMiB(request.maxPicturePixels));

        // The size first, from the header alone, so that a picture too large for memory is
        // refused before it is decoded.
        std::optional<PixelSize> declared = DeclaredPictureSize(view);
        if (!declared) {
            const QSize size = reader.size();
            if (size.isValid())
                declared = PixelSize{size.width(), size.height()};
        }
        std::int64_t reduction = 1;
        bool streamed = false; // decoded at the copy's size already
        if (declared) {
            result.width = declared->width;
            result.height = declared->height;
            if (result.width == 0 || result.height == 0)
                return WithStatus(std::move(result), PrepareStatus::Empty);
            const PixelSize source{result.width, result.height};
            target = targetFor(result.width, result.height);
            if (!bmp)
                reduction = JpegReduction(source, JpegLoadRequest(source, target));
            const PixelSize decoded = ReducedSize({result.width, result.height}, reduction);
            for (const PixelSize size : {decoded, target}) {
                if (ExceedsPixelLimit(size, request.maxPicturePixels)) {
                    result.refusedSize = size;
                    return WithStatus(std::move(result), PrepareStatus::TooLarge);
                }
            }
            if (reduction > 1) {
                // Decoded and scaled to the copy's size as the rows come, as the resize job
                // does: a picture that declares a huge size never lands in memory whole.
                try {
                    streamed = DecodeJpegToSize(view, source, target, image, &result.damage);
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (...) {
                    image = QImage(); // the toolkit's reader below decodes it, with its words
                }
                reader.setScaledSize(QSize(static_cast<int>(decoded.width), static_cast<int>(decoded.height)));
            }
        }
        const ToolkitJpegWarnings warnings;
        if (!streamed && (!reader.read(&image) || image.isNull())) {
            std::string reason = reader.errorString().toStdString();
            if (reason.empty())
                reason = "the decoder gave no picture";
            return WithStatus(std::move(result), PrepareStatus::Unreadable, std::move(reason));
        }
        if (!bmp && !streamed)
            result.damage = warnings.damage();
        if (reduction == 1) {
            // The picture as decoded is the truth where its header said something else.
            result.width = image.width();
            result.height = image.height();
            target = targetFor(result.width, result.height);
            if (ExceedsPixelLimit(target, request.maxPicturePixels)) {
                result.refusedSize = target;
                return WithStatus(std::move(result), PrepareStatus::TooLarge);
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return WithStatus(std::move(result), PrepareStatus::LoadException);
    }

    if (result.width == 0 || result.height == 0)
        return WithStatus(std::move(result), PrepareStatus::Empty);
    if (bmp && result.height == 1)
        return WithStatus(std::move(result), PrepareStatus::OnePixel);

    try {
        TimgData metadata(255);
        CarriedSegments carried;
        if (!bmp) {
            metadata.ReadMemoryMetadata(request.source, view);
            carried = FindCarriedSegments(view);
        }
        fileBytes.clear();
        fileBytes.shrink_to_fit();

        // The toolkit bitmap holds 24 bits per pixel.
        DrawingBitmap bitmap(image.convertToFormat(QImage::Format_RGB32));
        image = QImage();
        std::string jpeg;
        const auto scaleFailed = [&] {
            result.resultWidth = bitmap.width();
            result.resultHeight = bitmap.height();
            return WithStatus(std::move(result), PrepareStatus::ScaleFailed);
        };
        if (bmp) {
            const bool made = WriteBmpAsJpeg(bitmap, request.copyrightText, request.maxWidth, BmpCopyQuality, jpeg);
            if (bitmap.width() != target.width || bitmap.height() != target.height)
                return scaleFailed();
            if (!made)
                return WithStatus(std::move(result), PrepareStatus::NotEncoded);
            result.bytes = std::move(jpeg);
        } else {
            const bool turned = orientation != OrientationUpright;
            if (target.width > INT_MAX || target.height > INT_MAX ||
                StretchBitmap(bitmap, static_cast<int>(target.width), static_cast<int>(target.height),
                              turned ? std::string() : request.copyrightText, StampBottomLeft, false) != 0)
                return scaleFailed();
            if (turned) {
                // The scaled picture is turned before it is stamped, as the stretch step stamps.
                QImage upright = TurnedUpright(bitmap.image(), orientation);
                if (upright.isNull())
                    return WithStatus(std::move(result), PrepareStatus::Failed);
                bitmap.image() = std::move(upright);
                if (!request.copyrightText.empty())
                    StampText(bitmap, request.copyrightText, StampBottomLeft);
                if (metadata.ExifSection != nullptr)
                    SetExifSectionOrientation(metadata.ExifSection->Data, OrientationUpright);
            }
            if (!request.copyrightText.empty())
                StampText(bitmap, request.copyrightText, static_cast<std::uint8_t>(request.textPosition));
            JpegPicture picture;
            picture.assign(bitmap);
            jpeg = picture.saveToBytes();
            if (jpeg.empty())
                return WithStatus(std::move(result), PrepareStatus::NotEncoded);
            // Every copy goes through the metadata writer, with or without EXIF: a source without
            // metadata gets the fixed JFIF header. The colour profile and the XMP follow its
            // first section.
            CopyExtras extras{&carried, request.removeGps};
            const std::optional<CopyThumbnail> thumbnail = ThumbnailForCopy(metadata, jpeg);
            if (thumbnail)
                extras.thumbnail = {thumbnail->jpeg, thumbnail->width, thumbnail->height};
            AssembledJpeg file =
                AssembleJpegWithMetadata(metadata, EncodedPicture{bitmap.width(), bitmap.height(), jpeg}, true, extras);
            if (!file.ok())
                return WithStatus(std::move(result), PrepareStatus::NotEncoded, file.error);
            result.bytes = std::move(file.bytes);
        }
        const PixelSize made = UprightSize(target, orientation);
        result.resultWidth = made.width;
        result.resultHeight = made.height;
        result.status = PrepareStatus::Ready;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        result.bytes.clear();
        return WithStatus(std::move(result), PrepareStatus::Failed);
    }
    return result;
}

} // namespace morvellan
