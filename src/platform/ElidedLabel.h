#pragma once

#include <QFrame>
#include <QString>

namespace morvellan {

// A one-line label for texts that end in a path: a text wider than the label is shown
// with its middle left out ("/home/…/Holiday/IMG_0001.jpg"), so both the start and the
// file name stay readable, and the whole text is the label's tooltip meanwhile.
class ElidedLabel : public QFrame {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // What the label shows at its present width.
    QString shownText() const;
    bool isElided() const { return shownText() != text_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToolTip();

    QString text_;
};

} // namespace morvellan
