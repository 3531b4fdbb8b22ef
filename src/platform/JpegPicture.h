#pragma once

#include <QImage>

#include <string>

namespace morvellan {

class DrawingBitmap;

// A JPEG picture in memory. It keeps the bytes it was loaded from: saved unchanged it
// reproduces them exactly, so a picture written by the library is not encoded twice.
// After a change (a bitmap assigned to it) it encodes at its quality, 75 unless set.
// Works without an application object; each object belongs to one thread at a time.
class JpegPicture {
public:
    static constexpr int DefaultQuality = 75;

    JpegPicture() = default;

    // Load a JPEG file or JPEG bytes. False (and an empty picture) when the data are
    // not a readable JPEG picture. The stored pixel size is kept: EXIF orientation is
    // not applied.
    bool loadFromFile(const std::string& path);
    bool loadFromBytes(std::string bytes);

    bool isEmpty() const { return image_.isNull(); }
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    bool isChanged() const { return changed_; }

    int quality() const { return quality_; }
    void setQuality(int quality) { quality_ = quality; }

    // Copies between the picture and a plain bitmap. Assigning marks the picture changed.
    void copyTo(DrawingBitmap& bitmap) const;
    void assign(const DrawingBitmap& bitmap);
    QImage image() const { return image_; }
    void assign(const QImage& image);

    // A complete JPEG stream (FF D8 ...): the loaded bytes when unchanged, else a new
    // encoding. Empty when the picture is empty or cannot be encoded.
    std::string saveToBytes() const;
    // Writes saveToBytes() to a file, replacing it. False on error or an empty picture.
    bool saveToFile(const std::string& path) const;

private:
    QImage image_;
    std::string loadedBytes_;
    bool changed_ = false;
    int quality_ = DefaultQuality;
};

} // namespace morvellan
