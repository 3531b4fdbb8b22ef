/*
 * Draws and measures single lines of text on an in-memory image. textOut and textHeight both check
 * that fonts are usable, then measure with the same pixel-sized default font, so a caller can
 * place text by its height before drawing it. The image may change its pixel format on the first
 * textOut.
 */
#include "platform/DrawingBitmap.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace morvellan {

namespace {

// Text is measured in pixels at 96 dots per inch, whatever density the picture file
// recorded, so a stamp has the same size on a 72-dpi and a 300-dpi photograph.
constexpr double ScreenDpi = 96.0;

void requireFonts()
{
    if (!DrawingBitmap::fontsAvailable())
        throw std::runtime_error("text drawing needs a QGuiApplication (none was created)");
}

// A font sized in points is turned into pixels at the fixed density: 12 pt gives 12 * 96 / 72 = 16
// pixels. A font already sized in pixels stays as it is.
QFont defaultFont()
{
    QFont font = QGuiApplication::font();
    if (font.pixelSize() <= 0 && font.pointSizeF() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pointSizeF() * ScreenDpi / 72.0))));
    return font;
}

QColor toColor(std::uint32_t rgb)
{
    return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                  static_cast<int>(rgb & 0xFF));
}

} // namespace

DrawingBitmap::DrawingBitmap(int width, int height)
    : image_(width, height, QImage::Format_RGB32)
{
    image_.fill(Qt::white);
}

DrawingBitmap::DrawingBitmap(QImage image)
    : image_(std::move(image))
{
}

bool DrawingBitmap::fontsAvailable()
{
    // A plain QCoreApplication is not enough, and the cast also gives null when there is no
    // application at all.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::unique_ptr<QGuiApplication> DrawingBitmap::CreateHeadlessApplication(int& argc, char** argv)
{
    // Must come before the constructor below, which picks the platform plugin. A variable set to
    // nothing counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

void DrawingBitmap::textOut(int x, int y, const std::string& text)
{
    requireFonts();
    if (image_.isNull())
        return;
    // Indexed and monochrome pictures cannot take a painter.
    if (image_.format() == QImage::Format_Indexed8 || image_.format() == QImage::Format_Mono
        || image_.format() == QImage::Format_MonoLSB || image_.format() == QImage::Format_Invalid)
        image_ = image_.convertToFormat(QImage::Format_RGB32);

    const QString s = QString::fromStdString(text);
    const QFont font = defaultFont();
    const QFontMetrics metrics(font);
    QPainter painter(&image_);
    painter.setFont(font);
    if (brushStyle_ == BrushStyle::Solid) {
        const QSize cell = metrics.size(Qt::TextSingleLine, s);
        painter.fillRect(QRect(QPoint(x, y), cell), Qt::white);
    }
    painter.setPen(toColor(fontColor_));
    // drawText takes the baseline, so adding the ascent makes y the top of the text and lines it
    // up with the filled cell.
    painter.drawText(QPoint(x, y + metrics.ascent()), s);
}

int DrawingBitmap::textHeight(const std::string& text) const
{
    requireFonts();
    const QFontMetrics metrics(defaultFont());
    return metrics.size(Qt::TextSingleLine, QString::fromStdString(text)).height();
}

} // namespace morvellan
