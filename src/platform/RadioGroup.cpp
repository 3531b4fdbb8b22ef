/*
 * A group box of radio buttons that keeps the selection itself and acts as one Tab stop with arrow
 * keys inside. Clicks, arrow keys and setItemIndex all change the selection through select(),
 * which updates the buttons and the Tab stop and then calls onClick. The vectors of buttons,
 * texts, overlays and overlay widths run in parallel, one element per item, so an index checked
 * against count() fits them all. An overlay is a widget that stands in for an item's text beside
 * its indicator.
 */
#include "platform/RadioGroup.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace morvellan {

namespace {
constexpr int Margin = 8;
constexpr int CaptionSpace = 18; // room for the group's caption line
constexpr int IndicatorWidth = 20;
} // namespace

// At least one column is kept because itemRect divides by columns_.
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
        // Without auto-exclusion a click toggles the button before this runs, so a click on the
        // selected item has just unchecked it. The signal does not come from setChecked, so
        // select() can set the buttons without ending up here again.
        QObject::connect(button, &QRadioButton::clicked, this, [this, i](bool) {
            // A click on the selected item keeps it selected.
            if (index_ == i)
                buttons_[static_cast<size_t>(i)]->setChecked(true);
            else
                select(i);
        });
        // Hiding or showing an item may move the group's Tab stop.
        button->installEventFilter(this);
        buttons_.push_back(button);
        texts_.push_back(items[i]);
        overlays_.push_back(nullptr);
        overlayWidths_.push_back(0);
    }
    layoutItems();
    updateTabStop();
}

// -1 clears the selection. Setting the index that is already current does nothing, so onClick is
// not called for it.
void RadioGroup::setItemIndex(int index)
{
    if (index < -1 || index >= count())
        throw std::out_of_range("radio group index " + std::to_string(index) + " out of range");
    if (index != index_)
        select(index);
}

void RadioGroup::select(int index)
{
    // The index is stored first because updateTabStop reads it. onClick comes last, when index,
    // buttons and Tab stop agree, so the handler may itself choose another item. It also runs for
    // changes made by the program, not just for clicks.
    index_ = index;
    for (int i = 0; i < count(); ++i)
        buttons_[static_cast<size_t>(i)]->setChecked(i == index);
    updateTabStop();
    if (onClick)
        onClick();
}

bool RadioGroup::isNavigable(int index) const
{
    // isHidden() is asked instead of isVisible(): before the window is shown no button is visible,
    // yet its items must already count.
    const QRadioButton* button = buttons_[static_cast<size_t>(index)];
    return !button->isHidden() && button->isEnabled();
}

void RadioGroup::updateTabStop()
{
    // The selected item is the stop if it can be reached, else the first item that can. When there
    // is none, every button gets ClickFocus and Tab skips the group.
    int stop = index_ >= 0 && isNavigable(index_) ? index_ : -1;
    for (int i = 0; stop < 0 && i < count(); ++i)
        if (isNavigable(i))
            stop = i;
    // The other items can still be clicked; Tab passes them by.
    for (int i = 0; i < count(); ++i)
        buttons_[static_cast<size_t>(i)]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// True means the key is used up, even when no other item can be reached; the focus then stays
// where it is.
bool RadioGroup::moveSelection(int from, QKeyEvent* event)
{
    int step = 0;
    if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Right)
        step = 1;
    else if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Left)
        step = -1;
    // Arrow keys of the number pad carry KeypadModifier and count as plain arrows; with Shift,
    // Ctrl or Alt the key goes on to the button.
    if (step == 0 || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    for (int i = 1; i < count(); ++i) {
        // Wraps at both ends. The remainder of a negative number is negative in C++, hence the
        // added count(): with 4 items, from 0 and step -1 give (-1 + 4) % 4 = 3. The loop ends
        // before it would come back to from.
        const int next = ((from + step * i) % count() + count()) % count();
        if (!isNavigable(next))
            continue;
        if (next != index_)
            select(next);
        // The handler may have chosen another item (a placeholder item passes it on).
        const int shown = index_ >= 0 && isNavigable(index_) ? index_ : next;
        buttons_[static_cast<size_t>(shown)]->setFocus(Qt::TabFocusReason);
        break;
    }
    return true;
}

bool RadioGroup::eventFilter(QObject* watched, QEvent* event)
{
    const auto button = std::find(buttons_.begin(), buttons_.end(), watched);
    if (button != buttons_.end()) {
        // The arrows are taken before the item sees them: a lone radio button would move the
        // focus out of the group with them.
        if (event->type() == QEvent::KeyPress &&
            moveSelection(static_cast<int>(button - buttons_.begin()), static_cast<QKeyEvent*>(event)))
            return true;
        // The button's state has already changed when these arrive, so updateTabStop sees the new
        // one. They are not held back; the button still gets them.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
            event->type() == QEvent::EnabledChange)
            updateTabStop();
    }
    return QGroupBox::eventFilter(watched, event);
}

// The order is that of the items, each overlay right after its button; hidden and disabled items
// are included.
QList<QWidget*> RadioGroup::focusWidgets() const
{
    QList<QWidget*> widgets;
    for (int i = 0; i < count(); ++i) {
        widgets.append(buttons_[static_cast<size_t>(i)]);
        if (overlays_[static_cast<size_t>(i)])
            widgets.append(overlays_[static_cast<size_t>(i)]);
    }
    return widgets;
}

QString RadioGroup::itemText(int index) const
{
    if (index < 0 || index >= count())
        return {};
    // Taken from texts_ and not from the button, whose text is empty once the item has an overlay.
    return texts_[static_cast<size_t>(index)];
}

void RadioGroup::setItemText(int index, const QString& text)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("radio group item " + std::to_string(index) + " out of range");
    texts_[static_cast<size_t>(index)] = text;
    if (!overlays_[static_cast<size_t>(index)])
        buttons_[static_cast<size_t>(index)]->setText(text);
}

void RadioGroup::setItemOverlay(int index, QWidget* widget, int width)
{
    if (index < 0 || index >= count())
        throw std::out_of_range("radio group item " + std::to_string(index) + " out of range");
    // The index is checked before anything changes. The group becomes the widget's parent, so Qt
    // deletes the widget with the group; widget must not be null.
    overlays_[static_cast<size_t>(index)] = widget;
    overlayWidths_[static_cast<size_t>(index)] = width;
    buttons_[static_cast<size_t>(index)]->setText({});
    widget->setParent(this);
    // setParent hides a widget, so it has to be shown again.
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
    // Rounded up, so the last row or column may be partly filled. With 5 items in 2 columns there
    // are 3 rows: item 4 lies in row 1, column 1 when filled from top to bottom, else in row 2,
    // column 0.
    const int rows = (count() + columns_ - 1) / columns_;
    const int top = top_;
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
            // The button shrinks to its indicator, so that clicks beside it reach the overlay.
            buttons_[static_cast<size_t>(i)]->setGeometry(cell.x(), cell.y(), IndicatorWidth, cell.height());
            // The overlay is no taller than its size hint and is centred in the cell: a hint of 22
            // in a cell of 30 starts 4 pixels down.
            const int height = qMin(cell.height(), overlay->sizeHint().height());
            const int width = qMin(overlayWidths_[static_cast<size_t>(i)], cell.width() - IndicatorWidth);
            overlay->setGeometry(cell.x() + IndicatorWidth, cell.y() + (cell.height() - height) / 2, width, height);
        } else {
            buttons_[static_cast<size_t>(i)]->setGeometry(cell);
        }
    }
}

} // namespace morvellan
