/*
 * Holds a decoded JPEG image together with the bytes it came from. Loading fills both, while
 * assigning an image drops the bytes and sets changed_. Saving reads that flag to choose between
 * returning the bytes and encoding anew, so a non-empty picture with changed_ false must have its
 * original stream in loadedBytes_.
 */
#include "platform/JpegPicture.h"

#include "platform/DrawingBitmap.h"
#include "platform/FileSystem.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QImageWriter>

#include <fstream>
#include <iterator>

namespace morvellan {

namespace {

QImage decodeJpeg(const std::string& bytes)
{
    // fromRawData does not copy, so bytes must outlive the buffer and the reader, which both end
    // with this function.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // The stored pixel size is what the metadata writer records; no EXIF rotation.
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // Drop texts the reader took from comment sections, so an encoding after a change
    // carries no comment of its own.
    if (!image.isNull() && !image.textKeys().isEmpty())
        image = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                       image.format())
                    .copy();
    return image;
}

QImage flattenOnWhite(const QImage& image)
{
    // This format keeps colours not multiplied by alpha, which the blend below relies on.
    QImage flat = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            // Blends one channel with white; the 127 rounds to the nearest value. For c = 10 and a
            // = 100 the sum is 1000 + 39525 + 127 = 40652, which gives 159.
            const auto over = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            row[x] = qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p)));
        }
    }
    return flat.convertToFormat(QImage::Format_RGB32);
}

} // namespace

bool JpegPicture::loadFromBytes(std::string bytes)
{
    image_ = decodeJpeg(bytes);
    changed_ = false;
    if (image_.isNull()) {
        // A failed load also drops the earlier bytes, so image and bytes stay in step.
        loadedBytes_.clear();
        return false;
    }
    // The bytes are moved only after decoding, which reads them in place.
    loadedBytes_ = std::move(bytes);
    return true;
}

bool JpegPicture::loadFromFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        image_ = QImage();
        loadedBytes_.clear();
        changed_ = false;
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return loadFromBytes(std::move(bytes));
}

void JpegPicture::copyTo(DrawingBitmap& bitmap) const
{
    bitmap = DrawingBitmap(image_.copy());
}

void JpegPicture::assign(const DrawingBitmap& bitmap)
{
    assign(bitmap.image());
}

void JpegPicture::assign(const QImage& image)
{
    image_ = image;
    loadedBytes_.clear();
    changed_ = true;
}

std::string JpegPicture::saveToBytes() const
{
    if (image_.isNull())
        return {};
    if (!changed_)
        return loadedBytes_;
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality_);
    // JPEG keeps no alpha; transparent parts become white rather than black.
    if (!writer.write(image_.hasAlphaChannel() ? flattenOnWhite(image_) : image_))
        return {};
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

bool JpegPicture::saveToFile(const std::string& path) const
{
    const std::string bytes = saveToBytes();
    // Empty bytes mean an empty picture or a failed encoding; stopping here leaves an existing
    // file at path as it was.
    if (bytes.empty())
        return false;
    return WriteFileAtomically(path, bytes);
}

} // namespace morvellan
