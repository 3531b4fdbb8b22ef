#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class QGuiApplication;

namespace morvellan {

// A bitmap with a drawing surface for text: a clear or solid brush behind the text, a font
// colour, text output at a top-left point and the height of a text, all in the
// application's default font.
//
// Fonts need a QGuiApplication. The window program has one; a program without windows
// creates one with CreateHeadlessApplication() at the start of main(), on the main thread,
// and keeps it alive while pictures are stamped. Once it exists, bitmaps may be drawn on
// worker threads (one bitmap per thread at a time). Without it the text operations throw
// std::runtime_error instead of aborting the program.
class DrawingBitmap {
public:
    enum class BrushStyle { Solid, Clear };

    DrawingBitmap() = default;
    DrawingBitmap(int width, int height); // filled white
    explicit DrawingBitmap(QImage image);

    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    const QImage& image() const { return image_; }
    QImage& image() { return image_; }

    // Clear draws text without a background box; Solid fills the text cell with the
    // brush colour (white) first.
    void setBrushStyle(BrushStyle style) { brushStyle_ = style; }
    BrushStyle brushStyle() const { return brushStyle_; }
    // 0xRRGGBB; black at the start.
    void setFontColor(std::uint32_t rgb) { fontColor_ = rgb; }
    std::uint32_t fontColor() const { return fontColor_; }

    // Draws UTF-8 text whose text cell has its top-left corner at (x, y).
    void textOut(int x, int y, const std::string& text);
    // The height of the text cell of a single line of text, in pixels.
    int textHeight(const std::string& text) const;

    // True when fonts can be used on this thread now (a QGuiApplication exists).
    static bool fontsAvailable();
    // Creates the application object that fonts need, on the "offscreen" platform unless
    // QT_QPA_PLATFORM names another, so it needs no display. Call once on the main thread
    // when no application object exists yet; argc and argv must outlive the object.
    static std::unique_ptr<QGuiApplication> CreateHeadlessApplication(int& argc, char** argv);

private:
    QImage image_;
    BrushStyle brushStyle_ = BrushStyle::Solid;
    std::uint32_t fontColor_ = 0x000000;
};

} // namespace morvellan
