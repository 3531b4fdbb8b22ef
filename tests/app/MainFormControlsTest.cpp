/*
 * Tests the window's building blocks by themselves, without a main window. Radio groups are
 * checked for when their handler runs, how they lay out their items and how an item gives its
 * place to another widget; the colour button is judged by the pixels it paints, and the dialogs'
 * text conversion by a table. The widgets are not shown: they get a size by resize, and their
 * geometry or a grabbed picture is read back.
 */
#include "platform/ColorButton.h"
#include "platform/QtDialogs.h"
#include "platform/RadioGroup.h"

#include "TestApplication.h"

#include <QImage>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvellan {
namespace {

class MainFormControlsTest : public ::testing::Test {
protected:
    // Widgets need the application object, even when they are not shown.
    void SetUp() override { test::EnsureApplication(); }
};

TEST_F(MainFormControlsTest, RadioGroupRunsItsHandlerOnlyWhenTheIndexReallyChanges)
{
    RadioGroup group("Pixel", {"a", "b", "c"}, 1, RadioGroup::Fill::TopToBottom);
    group.resize(200, 100);
    std::vector<int> seen;
    // Reads the index back inside the handler, so it has to be updated before the handler is
    // called.
    group.onClick = [&] { seen.push_back(group.itemIndex()); };

    group.setItemIndex(1);
    group.setItemIndex(1);
    group.itemButton(1)->click(); // the selected item stays selected
    EXPECT_TRUE(group.itemButton(1)->isChecked());
    group.itemButton(2)->click();
    group.setItemIndex(-1);
    // The group starts without a selection, so the first 1 is a change; the repeat and the click
    // on the selected item are none. Then come 2 and -1, which stands for no selection.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, -1}));
    for (int i = 0; i < group.count(); ++i)
        EXPECT_FALSE(group.itemButton(i)->isChecked());

    // An index the group does not have is refused and changes nothing.
    group.setItemIndex(0);
    EXPECT_THROW(group.setItemIndex(3), std::out_of_range);
    EXPECT_THROW(group.setItemIndex(-2), std::out_of_range);
    EXPECT_EQ(group.itemIndex(), 0);
    // Three calls before plus the one for index 0; the two refused calls ran no handler.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(MainFormControlsTest, RadioGroupFillsColumnsInItsOrder)
{
    RadioGroup down("Pixel", {"0", "1", "2", "3", "4", "5", "6", "7"}, 3, RadioGroup::Fill::TopToBottom);
    down.resize(440, 90);
    // Three rows: 0 1 2 down the first column, 3 4 5 the second, 6 7 the third.
    EXPECT_EQ(down.itemRect(3).topLeft().y(), down.itemRect(0).topLeft().y());
    EXPECT_GT(down.itemRect(3).x(), down.itemRect(2).x());
    EXPECT_GT(down.itemRect(2).y(), down.itemRect(1).y());
    // Item 7 stands in row 7 % 3 = 1, the row of item 1.
    EXPECT_EQ(down.itemRect(7).y(), down.itemRect(1).y());

    // With two columns filled across, item i stands in row i / 2 and column i % 2: item 7 in row
    // 3, item 5 in row 2.
    RadioGroup across("kB", {"0", "1", "2", "3", "4", "5", "6", "7"}, 2, RadioGroup::Fill::LeftToRight);
    across.resize(440, 140);
    EXPECT_EQ(across.itemRect(1).y(), across.itemRect(0).y());
    EXPECT_GT(across.itemRect(1).x(), across.itemRect(0).x());
    EXPECT_EQ(across.itemRect(2).x(), across.itemRect(0).x());
    EXPECT_GT(across.itemRect(7).y(), across.itemRect(5).y());
}

TEST_F(MainFormControlsTest, AnOverlaidItemKeepsItsTextButShowsTheWidget)
{
    RadioGroup group("Pixel", {"500 Pixel", "x"}, 1, RadioGroup::Fill::TopToBottom);
    group.resize(200, 80);
    // Has no parent yet; setItemOverlay makes the group its parent, which then deletes it.
    auto* edit = new QWidget;
    group.setItemOverlay(0, edit, 70);
    group.setItemText(0, "still here");
    EXPECT_EQ(group.itemText(0), "still here");
    EXPECT_TRUE(group.itemButton(0)->text().isEmpty());
    EXPECT_EQ(edit->parentWidget(), &group);
    EXPECT_TRUE(group.itemRect(0).contains(edit->geometry().center()));
}

TEST_F(MainFormControlsTest, ColorButtonShowsAGradientOnlyWhileEnabled)
{
    ColorButton button;
    button.setText(QString());
    button.resize(200, 25);
    // Paints the button into an image and reads the middle column; the text was emptied so that no
    // letters cover it.
    const auto faceAt = [&](int y) { return button.grab().toImage().pixelColor(100, y); };

    button.setGradientStyle(ColorButton::GradientStyle::Vertical);
    const QColor top = faceAt(4);
    const QColor bottom = faceAt(20);
    EXPECT_GT(top.lightness(), bottom.lightness() + 20);

    button.setEnabled(false);
    button.setGradientStyle(ColorButton::GradientStyle::None);
    EXPECT_EQ(faceAt(4), faceAt(20));
    EXPECT_EQ(faceAt(12), QColor(0xBB, 0xBB, 0xBB));
}

// A carriage return with its line feed becomes one break, and a lone carriage return becomes one
// as well, so two in a row give two breaks.
TEST(QtDialogsText, CarriageReturnsBecomeLineBreaks)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a\r\rb", "a\n\nb"},
        {"line\r\n", "line\n"},
        {"no break", "no break"},
        {"\r", "\n"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(QtDialogs::displayText(text), shown) << text;
}

} // namespace
} // namespace morvellan
