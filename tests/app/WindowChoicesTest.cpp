/*
 * Runs the main window as a user would and checks choices that outlive a single action. Settings
 * are written by one window and read by the next through reopen(), or placed in morvellan.ini
 * before open(). Other tests follow the title during a run, the donate button with and without a
 * browser, and long paths shortened for display. Jobs started by ResizeButton1Click() are awaited
 * with WaitForJob() before their results are read.
 */
#include "WindowFixture.h"

#include "platform/ElidedLabel.h"
#include "platform/RadioGroup.h"
#include "settings/SettingsFile.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <string>
#include <vector>

namespace morvellan {
namespace {

class WindowChoicesTest : public test::WindowFixture {
protected:
    // Opens the path list window, adds the folder the chooser answers, and closes it.
    void addFolderInPathWindow(TMainForm& form, const std::string& answer)
    {
        dialogs_.queueFolder(answer);
        // Queued before the click because the path window is modal and click() returns only after
        // it closes. The timer fires inside that window's own event loop, presses Add and closes
        // it.
        QTimer::singleShot(0, [] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                window->findChild<QPushButton*>("AddPathButton")->click();
                window->close();
            }
        });
        form.RadioGroupPath->setItemIndex(2);
        form.ButtonPath->click();
        form.ComboBoxPath->hidePopup();
    }
};

TEST_F(WindowChoicesTest, EdgeModePositionAndTheChoosersFolderSurviveTheNextStart)
{
    TMainForm& form = open();
    EXPECT_EQ(form.RadioGroupMaxSize->itemIndex(), 0); // the design's choice at the first start
    form.RadioGroupMaxSize->setItemIndex(2);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Measured from the available area's corner, so the place is on the screen and will not be
    // left aside at the next start.
    const QPoint place = screen.topLeft() + QPoint(37, 21);
    form.move(place);
    const std::string fotos = (folder_.path() / "Fotos").string() + "/";
    std::filesystem::create_directories(fotos);
    addFolderInPathWindow(form, fotos);
    EXPECT_EQ(dialogs_.startFolders().back(), DefaultSourceFolder()); // nothing chosen yet: home

    TMainForm& next = reopen();
    EXPECT_EQ(next.RadioGroupMaxSize->itemIndex(), 2);
    EXPECT_EQ(next.pos(), place);
    EXPECT_EQ(next.PathListFolder, fotos);
    // The empty answer cancels the chooser; only the folder it started in matters here.
    addFolderInPathWindow(next, "");
    EXPECT_EQ(dialogs_.startFolders().back(), fotos);

    // An 800-pixel run then limits both edges, as chosen.
    next.RadioGroupPixel->setItemIndex(2);
    next.SourcePath = fotos;
    next.ResizeButton1Click();
    // The folder holds no pictures, but the run still sets both limits.
    next.WaitForJob();
    EXPECT_EQ(next.MaxWidth, 800);
    EXPECT_EQ(next.MaxHeight, 800);
}

TEST_F(WindowChoicesTest, AStoredPlaceOffEveryScreenAndAnUnknownEdgeModeAreLeftAside)
{
    // Written before open(), since the window reads its settings at the start. The valid last key
    // shows that bad values are skipped one by one and the rest of the file still counts.
    writeProgramFile("morvellan.ini", "[Settings]\r\nEdgeMode=7\r\nWindowLeft=-90000\r\nWindowTop=40\r\n"
                                      "PreViewCheckBox=1\r\n");
    TMainForm& form = open();
    EXPECT_EQ(form.RadioGroupMaxSize->itemIndex(), 0);
    EXPECT_NE(form.pos().x(), -90000);
    EXPECT_TRUE(form.PreViewCheckBox->isChecked());
    EXPECT_TRUE(dialogs_.messages().empty()); // no report: these keys came later
}

TEST_F(WindowChoicesTest, TheTitleCountsTheFilesOfARunAndComesBackAfterIt)
{
    TMainForm& form = open();
    const QString idle = form.windowTitle();
    form.SourcePath = makePictures(3);
    QStringList titles;
    // Samples the title whenever the bar's value changes, since the counter is gone once the run
    // has ended.
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form,
                     [&](int) { titles << form.windowTitle(); });
    form.ResizeButton1Click();
    form.WaitForJob();
    EXPECT_TRUE(titles.contains("2 / 3 - " + idle)) << titles.join(" | ").toStdString();
    EXPECT_TRUE(titles.contains("3 / 3 - " + idle));
    EXPECT_EQ(form.windowTitle(), idle);
}

TEST_F(WindowChoicesTest, WithoutABrowserTheDonateButtonShowsTheAddress)
{
    // The language is fixed because the expected message is compared word for word.
    TMainForm& form = openIn("English");
    std::vector<std::string> opened;
    bool browser = true;
    // The lambda refers to browser, so changing the flag later changes its answer. The address is
    // tried on both clicks, and the message follows only when false comes back.
    form.OpenWebPage = [&](const std::string& address) {
        opened.push_back(address);
        return browser;
    };
    form.PaypalButton->click();
    EXPECT_TRUE(dialogs_.messages().empty());
    browser = false;
    form.PaypalButton->click();
    ASSERT_EQ(opened, (std::vector<std::string>{MORVELLAN_DONATE_URL, MORVELLAN_DONATE_URL}));
    EXPECT_EQ(dialogs_.messages(),
              std::vector<std::string>{std::string("No web browser was found. The donation page is:\r\r") +
                                       MORVELLAN_DONATE_URL});
}

TEST_F(WindowChoicesTest, ALongPathInTheStatusBarLosesItsMiddleAndIsWholeInTheTooltip)
{
    TMainForm& form = open();
    // 23 + 120 + 14 = 157 characters, too long for the status bar even without the text before it.
    const std::string longFolder = "/home/someone/Pictures/" + std::string(120, 'x') + "/Holiday 2026/";
    form.SetStatusText(QString::fromStdString("Letzte Aktion = Größenänderung aller Dateien im Verzeichnis " + longFolder));
    const auto* status = form.StatusBar1->findChild<ElidedLabel*>();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isElided());
    EXPECT_TRUE(status->shownText().startsWith("Letzte Aktion"));
    EXPECT_TRUE(status->shownText().endsWith("Holiday 2026/"));
    // 0x2026 is the Unicode ellipsis put in place of the cut middle; it has nothing to do with the
    // year in the folder's name.
    EXPECT_TRUE(status->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(status->toolTip(), form.StatusText());
    // Measured in the label's own font, since eliding goes by pixels and not by characters.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(status->shownText()), status->contentsRect().width());

    // A short text after a long one must also clear the tooltip, or it would still show the old
    // path.
    form.SetStatusText("Letzte Aktion = Verzeichnis gewählt");
    EXPECT_FALSE(status->isElided());
    EXPECT_TRUE(status->toolTip().isEmpty());

    // The file name of the progress panel the same way.
    form.postText(WM_FILENAME, 0, longFolder + "IMG_0001.JPG");
    // text() keeps the whole path while shownText() is the shortened form, so code reading the
    // label never gets a cut name.
    EXPECT_EQ(form.FileNameLabel->text().toStdString(), longFolder + "IMG_0001.JPG");
    EXPECT_TRUE(form.FileNameLabel->shownText().endsWith("IMG_0001.JPG"));
    EXPECT_EQ(form.FileNameLabel->toolTip(), form.FileNameLabel->text());
}

} // namespace
} // namespace morvellan
