#pragma once

#include <QColor>
#include <QPushButton>

namespace morvellan {

// A push button whose face is painted in one colour: as a vertical gradient around
// that colour, or flat. The run buttons show the gradient while they can be used and
// the flat face while they are disabled.
class ColorButton : public QPushButton {
public:
    enum class GradientStyle { None, Vertical };

    explicit ColorButton(QWidget* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);
    GradientStyle gradientStyle() const { return gradientStyle_; }
    void setGradientStyle(GradientStyle style);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_{0xBB, 0xBB, 0xBB};
    GradientStyle gradientStyle_ = GradientStyle::None;
};

} // namespace morvellan
