/*
 * Paints the window's pictures with QPainter into fresh pixmaps, using fixed colours and
 * coordinates. The functions share no state, and each call draws its picture anew. The page
 * background fills its whole area, while the glyph, the logo and the button start out transparent
 * so that the surface behind them shows around their shapes.
 */
#include "app/windows/Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace morvellan {

QPixmap PageBackground(const QSize& size, int hue)
{
    // Needs no transparent fill, since the opaque wash covers every pixel.
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    QLinearGradient wash(0, 0, 0, size.height());
    wash.setColorAt(0.0, QColor::fromHsv(hue, 18, 252));
    wash.setColorAt(1.0, QColor::fromHsv(hue, 40, 236));
    painter.fillRect(pixmap.rect(), wash);

    // Faint tilted photo frames in the lower right corner.
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor frame = QColor::fromHsv(hue, 50, 215, 90);
    // Each frame moves 18 right and 6 down and turns 10 degrees further, giving angles of -12, -2
    // and 8. Save and restore keep these shifts from adding up.
    for (int i = 0; i < 3; ++i) {
        painter.save();
        painter.translate(size.width() - 90 + i * 18, size.height() - 70 + i * 6);
        painter.rotate(-12 + i * 10);
        painter.setPen(QPen(frame, 2));
        painter.setBrush(QColor(255, 255, 255, 60));
        // Centred on the origin, so the frame turns about its own middle.
        painter.drawRect(-34, -24, 68, 48);
        painter.restore();
    }
    return pixmap;
}

QIcon HelpGlyph()
{
    QPixmap pixmap(21, 21);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x6E, 0xBA));
    // The margin of one pixel leaves room for the smoothed edge.
    painter.drawEllipse(QRectF(1, 1, 19, 19));
    QFont font = painter.font();
    font.setBold(true);
    // A size in pixels keeps the sign in proportion to the disc whatever the screen's resolution.
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
    return QIcon(pixmap);
}

QPixmap LogoPicture()
{
    QPixmap pixmap(250, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Two overlapping frames, large and small: a picture and its smaller copy.
    painter.setPen(QPen(QColor(0x2F, 0x6E, 0xBA), 3));
    painter.setBrush(QColor(0xDD, 0xE9, 0xF7));
    painter.drawRoundedRect(QRectF(6, 8, 52, 40), 4, 4);
    painter.setBrush(QColor(0xF6, 0xC2, 0x43));
    // Drawn second, so it lies over the corner of the large frame.
    painter.drawRoundedRect(QRectF(36, 30, 26, 20), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(30);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x22, 0x33, 0x55));
    // The text starts at 72, clear of the small frame that ends at 62, and its box reaches the
    // right edge at 250.
    painter.drawText(QRect(72, 0, 178, 64), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Morvellan"));
    return pixmap;
}

QPixmap DonateButtonPicture()
{
    QPixmap pixmap(180, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient face(0, 0, 0, 48);
    face.setColorAt(0.0, QColor(0xFF, 0xE0, 0x8A));
    face.setColorAt(1.0, QColor(0xF5, 0xB3, 0x1B));
    painter.setBrush(face);
    painter.setPen(QPen(QColor(0xC8, 0x8A, 0x00), 1.5));
    // A radius of 22 on a height of 46 makes the ends almost half circles.
    painter.drawRoundedRect(QRectF(1, 1, 178, 46), 22, 22);
    QFont font = painter.font();
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0x1C, 0x2F, 0x5C));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Donate"));
    return pixmap;
}

} // namespace morvellan
