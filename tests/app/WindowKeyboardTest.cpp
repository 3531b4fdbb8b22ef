/*
 * Drives the main window with synthesized key events and reads back where the focus, the choices
 * and the job stand afterwards. Each test opens a window of its own through the fixture and makes
 * it the active one, because Qt reports a focus widget only inside an active window. Key presses
 * go to whatever has the focus at that moment, so a chain of presses follows the focus as it
 * moves. The last test sends no keys: it asks the accessibility interfaces for names and compares
 * two renderings of a run button.
 */
#include "WindowFixture.h"

#include "platform/ColorButton.h"
#include "platform/RadioGroup.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QComboBox>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <string>
#include <vector>

namespace morvellan {
namespace {

class WindowKeyboardTest : public test::WindowFixture {
protected:
    // The widgets Tab visits from start until it comes back to start.
    static std::vector<QWidget*> tabStops(QWidget* start)
    {
        // The walk ends when the focus is back at the first stop, when nothing has it, or after 60
        // steps, so a Tab order that never returns to its start gives a long list instead of
        // hanging. The empty() test keeps front() from being called before the first stop is
        // stored. If start refuses the focus, the list begins with another widget and the
        // comparison fails.
        std::vector<QWidget*> stops;
        start->setFocus(Qt::TabFocusReason);
        QWidget* focused = QApplication::focusWidget();
        for (int i = 0; i < 60 && focused && (stops.empty() || focused != stops.front()); ++i) {
            stops.push_back(focused);
            press(focused, Qt::Key_Tab);
            focused = QApplication::focusWidget();
        }
        return stops;
    }
};

TEST_F(WindowKeyboardTest, TabStopsOncePerRadioGroupInReadingOrder)
{
    TMainForm& form = open();
    QApplication::setActiveWindow(&form);
    // Tab passes disabled widgets by, and both expected lists contain a run button.
    form.SetRunButtonsEnabled(true);
    // A radio group stands here with a single button, such as item 4 of RadioGroupPixel. The
    // vectors are compared by pointer, order and length, so an extra stop fails as surely as a
    // missing one.
    const std::vector<QWidget*> page1{form.RadioGroupMaxSize->itemButton(0), form.SizeEdit1,
                                      form.RadioGroupPixel->itemButton(4),   form.OverwriteCheckBox,
                                      form.TextCheckBox,                     form.ButtonPath,
                                      form.ComboBoxLanguage,                 form.RadioGroupPath->itemButton(1),
                                      form.ResizeButton1,                    form.ButtonHelp,
                                      form.NoEnlargeCheckBox,                form.KeepOrientationCheckBox,
                                      form.PreViewCheckBox,
                                      form.RemoveGpsCheckBox,                form.OutputFormatBox,
                                      form.QualityBox,
                                      form.PageControl1->findChild<QTabBar*>()};
    EXPECT_EQ(tabStops(page1.front()), page1);

    // The shared controls moved to the second page keep their place in the order.
    form.PageControl1->setCurrentWidget(form.Page2);
    // Ticking the box brings PictureText into the order right behind it; the first page's list,
    // made with the box left alone, does without it.
    form.TextCheckBox->setChecked(true);
    const std::vector<QWidget*> page2{form.RadioGroupKB->itemButton(1), form.SizeEdit2,
                                      form.OverwriteCheckBox,           form.TextCheckBox,
                                      form.PictureText,                 form.ButtonPath,
                                      form.ComboBoxLanguage,            form.RadioGroupPath->itemButton(1),
                                      form.ResizeButton2,               form.ButtonHelp,
                                      form.PreViewCheckBox,             form.RemoveGpsCheckBox,
                                      form.OutputFormatBox,             form.QualityBox,
                                      form.PageControl1->findChild<QTabBar*>()};
    EXPECT_EQ(tabStops(page2.front()), page2);
}

TEST_F(WindowKeyboardTest, ArrowKeysMoveTheChoiceInsideAGroupAndTheTabStopWithIt)
{
    TMainForm& form = open();
    QApplication::setActiveWindow(&form);
    RadioGroup* pixel = form.RadioGroupPixel;
    pixel->itemButton(4)->setFocus();
    press(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(pixel->itemIndex(), 5);
    EXPECT_EQ(form.ChosenPixelSize, 400);
    EXPECT_EQ(QApplication::focusWidget(), pixel->itemButton(5));
    // The Tab stop travels with the choice: StrongFocus includes Tab, while ClickFocus leaves the
    // old button reachable by mouse only.
    EXPECT_EQ(pixel->itemButton(5)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(pixel->itemButton(4)->focusPolicy(), Qt::ClickFocus);
    // Left and Up both step backwards, here from 5 over 4 to 3.
    press(QApplication::focusWidget(), Qt::Key_Left);
    press(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(pixel->itemIndex(), 3); // the custom item
    EXPECT_EQ(form.ChosenPixelSize, 0);
    // From the last item the arrow goes round to the first.
    pixel->setItemIndex(7);
    pixel->itemButton(7)->setFocus();
    press(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(pixel->itemIndex(), 0);

    // In the custom box the arrows move the cursor, not the choice.
    form.SizeEdit1->setFocus();
    // Arrows handled by the group would have carried the focus off to one of its buttons, as they
    // did above.
    press(form.SizeEdit1, Qt::Key_Down);
    press(form.SizeEdit1, Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), form.SizeEdit1);

    // The folder modes: the placeholder item under the folder button is passed by.
    RadioGroup* path = form.RadioGroupPath;
    path->itemButton(1)->setFocus();
    press(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(path->itemIndex(), 2);
    EXPECT_TRUE(form.ComboBoxPath->isVisible());
    // Going on from item 2 must end at 1 and not stop at item 0.
    press(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(path->itemIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), path->itemButton(1));
}

TEST_F(WindowKeyboardTest, EscapeCancelsARunningJobLikeTheCancelButton)
{
    TMainForm& form = open();
    QApplication::setActiveWindow(&form);
    press(&form, Qt::Key_Escape); // idle: nothing to cancel
    EXPECT_FALSE(form.CancelRequested());

    form.SourcePath = makePictures(12);
    form.RadioGroupPixel->setItemIndex(7);
    QWidget* focusedDuringRun = nullptr;
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form, [&](int value) {
        // The key is sent from inside the progress signal, so Escape arrives while the job of 12
        // pictures is still under way. Without a focused widget it goes to the form, so that the
        // job is cancelled in that case too and only the focus check fails.
        if (value == 2) {
            focusedDuringRun = QApplication::focusWidget();
            press(focusedDuringRun ? focusedDuringRun : &form, Qt::Key_Escape);
        }
    });
    form.ResizeButton1Click();
    form.WaitForJob();
    // The focus was noted during the run, since it may have moved on by the time the job has
    // ended.
    EXPECT_EQ(focusedDuringRun, form.AbbrechenBitBtn);
    EXPECT_TRUE(form.CancelRequested());
    EXPECT_EQ(form.StatusText(), "Letze Aktion = Prozess abgebrochen");
    EXPECT_TRUE(form.PageControl1->isVisible());
}

TEST_F(WindowKeyboardTest, EveryControlHasAnAccessibleNameAndTheRunButtonAVisibleFocus)
{
    TMainForm& form = openIn("English");
    QApplication::setActiveWindow(&form);
    form.PageControl1->setTabVisible(3, true);
    std::vector<QWidget*> controls;
    for (QWidget* widget : form.findChildren<QWidget*>()) {
        // Parts of other controls (the page control's tabs, a combo box's edit and list) are
        // read as those controls.
        if (widget->window() != &form || widget->focusProxy() || qobject_cast<QComboBox*>(widget->parentWidget()))
            continue;
        // Besides the Tab stops, direct children of Panel2 are taken in even when the keyboard
        // cannot reach them.
        if ((widget->focusPolicy() & Qt::TabFocus) || widget->parentWidget() == form.Panel2)
            controls.push_back(widget);
    }
    // Without a lower bound, a filter that let nothing through would make the loop below pass
    // unnoticed.
    ASSERT_GT(controls.size(), 30u);
    for (QWidget* widget : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
            << widget->metaObject()->className() << " " << widget->geometry().x() << "," << widget->geometry().y();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.SizeEdit1)->text(QAccessible::Name), "Custom pixel size");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.ImgView03)->text(QAccessible::Name), "Preview 3");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form.RadioGroupPath)->text(QAccessible::Name), "Folder choice");
    EXPECT_EQ(form.RadioGroupPixel->accessibleDescription(), form.RadioGroupPixel->toolTip());

    form.SetRunButtonsEnabled(true);
    // The focus is parked on another button first, so that the first picture shows the run button
    // without its ring.
    form.ButtonHelp->setFocus();
    const QImage unfocused = form.ResizeButton1->grab().toImage();
    form.ResizeButton1->setFocus(Qt::TabFocusReason);
    // Without the focus both pictures would be alike and the ring count would say nothing.
    ASSERT_TRUE(form.ResizeButton1->hasFocus());
    const QImage focused = form.ResizeButton1->grab().toImage();
    // The ring in the highlight colour all round, a few pixels inside the edge.
    const QColor highlight = form.ResizeButton1->palette().color(QPalette::Active, QPalette::Highlight);
    // Counts pixels that changed with the focus and now have exactly the highlight colour; those
    // that had it before do not count.
    int ringPixels = 0;
    for (int x = 0; x < focused.width(); ++x)
        for (int y = 0; y < focused.height(); ++y)
            if (focused.pixelColor(x, y) != unfocused.pixelColor(x, y) && focused.pixelColor(x, y) == highlight)
                ++ringPixels;
    // One line across the button gives at most its width, so more than that needs further sides.
    // On a 100 x 30 button, a ring one pixel thick and 3 pixels inside the edge has 2 * 94 + 2 *
    // 24 - 4 = 232 pixels.
    EXPECT_GT(ringPixels, focused.width());
}

} // namespace
} // namespace morvellan
