/*
 * Lays out radio buttons in a grid and keeps one selected index. User clicks and setItemIndex both
 * lead to select(), which updates index and buttons before it runs onClick. Buttons, texts,
 * overlays and overlay widths are parallel vectors indexed by item, and itemRect supplies the
 * cells that layoutItems applies.
 */
#include "platform/RadioGroup.h"

#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>

#include <stdexcept>
#include <string>

namespace morvellan {

namespace {
constexpr int Margin = 8;
constexpr int CaptionSpace = 18; // room for the group's caption line
constexpr int IndicatorWidth = 20;
} // namespace

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill,
                       QWidget* parent)
    : QGroupBox(caption, parent), columns_(columns < 1 ? 1 : columns), top_(caption.isEmpty() ? Margin / 2 : CaptionSpace),
      fill_(fill)
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Exclusivity is kept by select(): a button group would also let an unchecked
        // state through only with tricks, and -1 must be reachable.
        button->setAutoExclusive(false);
        // clicked is not emitted by setChecked, so select() can set the buttons without coming
        // back here.
        QObject::connect(button, &QRadioButton::clicked, this, [this, i](bool) {
            // A click on the selected item keeps it selected.
            if (index_ == i)
                buttons_[static_cast<size_t>(i)]->setChecked(true);
            else
                select(i);
        });
        buttons_.push_back(button);
        texts_.push_back(items[i]);
        overlays_.push_back(nullptr);
        overlayWidths_.push_back(0);
    }
    layoutItems();
}

void RadioGroup::setItemIndex(int index)
{
    if (index < -1 || index >= count())
        throw std::out_of_range("radio group index " + std::to_string(index) + " out of range");
    if (index != index_)
        select(index);
}

void RadioGroup::select(int index)
{
    // Stored before onClick runs, so the handler reads the new selection. With -1 the loop matches
    // no button and clears them all.
    index_ = index;
    for (int i = 0; i < count(); ++i)
        buttons_[static_cast<size_t>(i)]->setChecked(i == index);
    if (onClick)
        onClick();
}

QString RadioGroup::itemText(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return texts_[static_cast<size_t>(index)];
}

void RadioGroup::setItemText(int index, const QString& text)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("radio group item " + std::to_string(index) + " out of range");
    texts_[static_cast<size_t>(index)] = text;
    // Under an overlay the button's own caption stays blank; the new text is still kept for
    // itemText().
    if (!overlays_[static_cast<size_t>(index)])
        buttons_[static_cast<size_t>(index)]->setText(text);
}

void RadioGroup::setItemOverlay(int index, QWidget* widget, int width)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("radio group item " + std::to_string(index) + " out of range");
    overlays_[static_cast<size_t>(index)] = widget;
    overlayWidths_[static_cast<size_t>(index)] = width;
    buttons_[static_cast<size_t>(index)]->setText({});
    widget->setParent(this);
    // Changing the parent hides a widget, so it has to be shown again.
    widget->show();
    layoutItems();
}

QRadioButton* RadioGroup::itemButton(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return buttons_[static_cast<size_t>(index)];
}

QRect RadioGroup::itemRect(int index) const
{
    if (index < 0 || index >= count())
        return {};
    // Rounds up: 5 items in 2 columns need 3 rows. Item 3 then lies at row 0, column 1 when filled
    // top to bottom, and at row 1, column 1 when filled left to right.
    const int rows = (count() + columns_ - 1) / columns_;
    const int top = top_;
    // Whole-number division leaves spare pixels unused at the right and bottom edges.
    const int cellWidth = (width() - 2 * Margin) / columns_;
    const int cellHeight = rows > 0 ? (height() - top - Margin / 2) / rows : 0;
    int row = 0;
    int column = 0;
    if (fill_ == Fill::TopToBottom) {
        row = index % rows;
        column = index / rows;
    } else {
        row = index / columns_;
        column = index % columns_;
    }
    return QRect(Margin + column * cellWidth, top + row * cellHeight, cellWidth, cellHeight);
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    layoutItems();
}

void RadioGroup::layoutItems()
{
    for (int i = 0; i < count(); ++i) {
        const QRect cell = itemRect(i);
        QWidget* overlay = overlays_[static_cast<size_t>(i)];
        if (overlay) {
            // The button shrinks to its indicator so that the overlay beside it gets its own
            // clicks.
            buttons_[static_cast<size_t>(i)]->setGeometry(cell.x(), cell.y(), IndicatorWidth, cell.height());
            const int height = qMin(cell.height(), overlay->sizeHint().height());
            const int width = qMin(overlayWidths_[static_cast<size_t>(i)], cell.width() - IndicatorWidth);
            // Centres the overlay vertically: a height of 22 in a cell of 30 starts 4 pixels down.
            overlay->setGeometry(cell.x() + IndicatorWidth, cell.y() + (cell.height() - height) / 2, width, height);
        } else {
            buttons_[static_cast<size_t>(i)]->setGeometry(cell);
        }
    }
}

} // namespace morvellan
