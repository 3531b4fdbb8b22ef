#pragma once

#include <QGroupBox>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QKeyEvent;
class QRadioButton;

namespace morvellan {

// A captioned group of radio items laid out in columns. Its click handler runs
// whenever the selected item really changes, whether a user clicked or the program
// set the index, so code that selects an item gets the same effect as a click.
// For the keyboard the group is one Tab stop (its selected item, or the first one when
// none is selected); the arrow keys move the selection inside it, skipping hidden items.
class RadioGroup : public QGroupBox {
public:
    enum class Fill { TopToBottom, LeftToRight };

    RadioGroup(const QString& caption, const QStringList& items, int columns, Fill fill,
               QWidget* parent = nullptr);

    int count() const { return static_cast<int>(buttons_.size()); }
    int itemIndex() const { return index_; }
    // -1 selects nothing; any other index outside the items throws std::out_of_range
    // and leaves the selection as it was.
    void setItemIndex(int index);

    QString itemText(int index) const;
    void setItemText(int index, const QString& text);

    // Places widget (width pixels wide) over the caption of an item, so the item shows
    // as a bare radio button with the widget beside it. The widget becomes a child of
    // the group.
    void setItemOverlay(int index, QWidget* widget, int width);

    // Where an item lies, in the group's coordinates (for controls laid over it).
    QRect itemRect(int index) const;
    QRadioButton* itemButton(int index) const;
    // The items' buttons and the widgets laid over them, in item order: the group's place
    // in a Tab order.
    QList<QWidget*> focusWidgets() const;

    std::function<void()> onClick;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutItems();
    void select(int index);
    void updateTabStop();
    // Arrow keys on the item at from; false for any other key.
    bool moveSelection(int from, QKeyEvent* event);
    bool isNavigable(int index) const;

    std::vector<QRadioButton*> buttons_;
    std::vector<QString> texts_;
    std::vector<QWidget*> overlays_;
    std::vector<int> overlayWidths_;
    int columns_;
    int top_; // where the items start; a group designed without caption has no caption line
    Fill fill_;
    int index_ = -1;
};

} // namespace morvellan
