/*
 * Checks the window as it is laid out: whether captions can be read whole, and whether thumbnails
 * have the resolution of the screen. CutCaptions measures the visible widgets of a window and asks
 * CoveringWidget whether something is painted over a caption. It answers a list of complaints,
 * which the tests compare with an empty list, so that a failure prints the captions concerned.
 * Pages, folder modes and progress messages are gone through one after the other, because only
 * what is visible at the time is measured.
 */
#include "WindowFixture.h"

#include "platform/ColorButton.h"
#include "platform/ElidedLabel.h"
#include "platform/RadioGroup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <string>
#include <vector>

namespace morvellan {
namespace {

std::string Describe(const QWidget* widget, const QString& text)
{
    return std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\"";
}

// The first widget painted over area (in window's coordinates) that is no part of widget:
// a later sibling of widget or of one of its parents.
const QWidget* CoveringWidget(const QWidget* widget, const QWidget* window, const QRect& area)
{
    // Climbs from widget to window, because a caption can be hidden by a sibling of its panel just
    // as by its own sibling. Qt paints children in list order, so at each level only those after
    // child can lie on top of it.
    for (const QWidget* child = widget; child != window && child->parentWidget(); child = child->parentWidget()) {
        const QObjectList& siblings = child->parentWidget()->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(child)) + 1; i < siblings.size(); ++i) {
            // The child list also holds objects that are no widgets, such as layouts, for which
            // the cast gives null. Windows among the children have a place of their own on the
            // screen and cover nothing here.
            const auto* sibling = qobject_cast<const QWidget*>(siblings[i]);
            if (!sibling || sibling->isWindow() || !sibling->isVisibleTo(window))
                continue;
            // The siblings of each level have a different parent, so their positions are brought
            // into window's coordinates before they are compared with area.
            if (QRect(sibling->mapTo(window, QPoint(0, 0)), sibling->size()).intersects(area))
                return sibling;
        }
    }
    return nullptr;
}

// The captions in window that a user cannot read whole, as rendered now: wider than their
// control, running out of its parent, or lying under another control.
std::vector<std::string> CutCaptions(QWidget* window)
{
    std::vector<std::string> cut;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        // Widgets on a page that is not current are passed over, so a caller has to switch pages
        // and call again.
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        QString text;
        int need = 0;
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            // Tab captions are measured together: the bar's preferred width must fit into the tab
            // widget.
            if (tabs->tabBar()->sizeHint().width() > tabs->width())
                cut.push_back("the tabs of " + Describe(tabs, tabs->tabText(0)));
            continue;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
            need = button->sizeHint().width();
            if (dynamic_cast<ColorButton*>(button)) {
                // The run buttons paint their caption bold while they can be used.
                QFont bold = button->font();
                bold.setBold(true);
                // Replaces the size hint, which goes by the button's own font. A caption 92 pixels
                // wide in bold needs 100.
                need = QFontMetrics(bold).horizontalAdvance(text) + 8;
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            if (!label->pixmap().isNull())
                continue;
            if (label->wordWrap()) {
                // A wrapping label can always be made narrower, so its height counts instead: the
                // lines needed at its present width must fit.
                if (!text.isEmpty() && label->heightForWidth(label->width()) > label->height())
                    cut.push_back(Describe(label, text) + " needs more lines than it has");
                continue;
            }
            need = label->sizeHint().width();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
            need = group->fontMetrics().horizontalAdvance(text) + 16;
        }
        // Also ends the round for widgets of other kinds, whose text was never set.
        if (text.isEmpty())
            continue;
        // Only the part the caption needs has to lie inside the parent, not the whole control. A
        // label at x = 180 that is 60 wide and needs 40 passes the width test, but in a parent 200
        // wide its text would end at 220 and is reported.
        const QRect inParent(widget->pos(), QSize(need, widget->height()));
        if (need > widget->width())
            cut.push_back(Describe(widget, text) + " needs " + std::to_string(need) + " of " +
                          std::to_string(widget->width()) + " pixels");
        else if (widget->parentWidget() && !widget->parentWidget()->rect().contains(inParent))
            cut.push_back(Describe(widget, text) + " runs out of its parent");
        else if (const QWidget* over = CoveringWidget(widget, window, QRect(widget->mapTo(window, QPoint(0, 0)),
                                                                              inParent.size())))
            cut.push_back(Describe(widget, text) + " lies under a " + over->metaObject()->className());
    }
    return cut;
}

// Run a second time at scale 2 (ctest WindowAtScale2), as on a HiDPI screen.
class WindowAtEveryScale : public test::WindowFixture {};

TEST_F(WindowAtEveryScale, EveryCaptionFitsItsControlOnEveryPageInEveryLanguage)
{
    // Each language gets a new window and six looks at it, three pages in two folder modes, before
    // the progress panel and the path list window are measured.
    for (const char* language : {"German", "English", "Dutch"}) {
        SCOPED_TRACE(language);
        TMainForm& form = openIn(language);
        for (QWidget* page : {form.Page1, form.Page2, form.AboutPage}) {
            form.PageControl1->setCurrentWidget(page);
            for (int mode : {1, 2}) {
                form.RadioGroupPath->setItemIndex(mode);
                form.ComboBoxPathKeyUp(); // the list mode's prompt
                SCOPED_TRACE(form.PageControl1->tabText(form.PageControl1->currentIndex()).toStdString());
                EXPECT_EQ(CutCaptions(&form), std::vector<std::string>{});
            }
        }

        // The progress panel with the widest count.
        form.postNumbers(WM_PROGRESS, 1, 99999);
        form.postNumbers(WM_PROGRESS, 99999, 99999);
        EXPECT_EQ(CutCaptions(&form), std::vector<std::string>{}) << "progress panel";
        // A total of 0 ends the progress display before the path controls are used.
        form.postNumbers(WM_PROGRESS, 1, 0);

        // Stays in place if no modal window appears, so that a window that failed to open is not
        // taken for one without cut captions.
        std::vector<std::string> pathWindow{"not opened"};
        // Has to be queued before the click: a modal window keeps click() from returning, and the
        // timer fires in that window's own event loop. Closing the window there lets the test go
        // on.
        QTimer::singleShot(0, [&] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                pathWindow = CutCaptions(window);
                window->close();
            }
        });
        form.RadioGroupPath->setItemIndex(2);
        form.ButtonPath->click();
        EXPECT_EQ(pathWindow, std::vector<std::string>{}) << "path list window";
    }
}

TEST_F(WindowAtEveryScale, ThumbnailsAreDrawnInTheScreensPixels)
{
    const std::filesystem::path wide = folder_.path() / "wide.png";
    const std::filesystem::path tall = folder_.path() / "tall.png";
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(QString::fromStdString(wide.string())));
    ASSERT_TRUE(picture.transformed(QTransform().rotate(90)).save(QString::fromStdString(tall.string())));

    TMainForm& form = open();
    form.PreViewCheckBox->setChecked(true);
    const qreal ratio = form.ImgView01->devicePixelRatioF();
    // The second run of this test is at scale 2 indeed.
    EXPECT_DOUBLE_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
    // The slot's side in device pixels: 50 at scale 1, 100 at scale 2.
    const int box = qRound(50 * ratio);

    // The file name is posted before the progress number that belongs to it, and the two pictures
    // are expected in the first two slots in that order.
    form.postText(WM_FILENAME, 0, wide.string());
    form.postNumbers(WM_PROGRESS, 1, 3);
    form.postText(WM_FILENAME, 0, tall.string());
    form.postNumbers(WM_PROGRESS, 2, 3);
    const QPixmap first = form.ImgView01->pixmap();
    const QPixmap second = form.ImgView02->pixmap();
    const QPixmap cleared = form.ImgView03->pixmap();
    // The longer side fills the box and the other follows in whole numbers: 50 x 37 at scale 1
    // (37.5 cut off), 100 x 75 at scale 2. The slot without a picture still holds a pixmap of the
    // full square.
    EXPECT_EQ(first.size(), QSize(box, box * 300 / 400));
    EXPECT_EQ(second.size(), QSize(box * 300 / 400, box));
    EXPECT_EQ(cleared.size(), QSize(box, box));
    for (const QPixmap& pixmap : {first, second, cleared})
        EXPECT_DOUBLE_EQ(pixmap.devicePixelRatio(), ratio);
    // Shown in the 50 x 50 points of the slot, not blown up.
    EXPECT_LE(first.deviceIndependentSize().width(), 50.0);
    form.postNumbers(WM_PROGRESS, 3, 0);
}

} // namespace
} // namespace morvellan
