/*
 * Paints a push button's face, outline, caption and focus ring itself, without the base class's
 * painting. The setters only store a value and request a repaint, so paintEvent works from the
 * current colour, style and button state.
 */
#include "platform/ColorButton.h"

#include <QLinearGradient>
#include <QPainter>

namespace morvellan {

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent)
{
    setFixedHeight(25);
}

void ColorButton::setColor(const QColor& color)
{
    color_ = color;
    update();
}

void ColorButton::setGradientStyle(GradientStyle style)
{
    gradientStyle_ = style;
    update();
}

void ColorButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The one-pixel pen is centred on the path: insetting by half a pixel, 0..100 to 0.5..99.5,
    // keeps the whole stroke inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor base = color_;
    if (isDown())
        base = base.darker(115);
    else if (underMouse() && isEnabled())
        base = base.lighter(108);

    if (gradientStyle_ == GradientStyle::Vertical) {
        QLinearGradient gradient(face.topLeft(), face.bottomLeft());
        gradient.setColorAt(0.0, base.lighter(135));
        gradient.setColorAt(0.5, base);
        gradient.setColorAt(1.0, base.darker(125));
        painter.setBrush(gradient);
    } else {
        painter.setBrush(base);
    }
    // Derived from color_ rather than base, so hovering or pressing leaves the outline unchanged.
    painter.setPen(QPen(color_.darker(isEnabled() ? 160 : 125), 1));
    painter.drawRoundedRect(face, 3, 3);

    painter.setPen(isEnabled() ? palette().color(QPalette::Active, QPalette::ButtonText)
                               : color_.darker(140));
    QFont font = painter.font();
    font.setBold(isEnabled());
    painter.setFont(font);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextShowMnemonic, text());

    // The keyboard focus is a ring in the highlight colour, plain to see on the grey face.
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 2));
        // Without this the face's brush would still be set and the ring would be filled over the
        // caption.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(face.adjusted(2, 2, -2, -2), 2, 2);
    }
}

} // namespace morvellan
