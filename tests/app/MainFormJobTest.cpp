/*
 * Runs the main window's resize, file-size and renaming jobs on real files in a temporary folder
 * and checks what the window shows and what lands on disk. Each test gets a fresh window whose
 * dialogs go to a scripted object, so a message box is read back as text instead of waiting for a
 * click. The preview and label tests start no job: they post the progress, file-name and status
 * messages themselves. The others make their choices on the controls, start a run from its click
 * handler and call WaitForJob before they look at labels, folders and log lines.
 */
#include "app/windows/MainForm.h"
#include "app/windows/MessageWindow.h"
#include "platform/ColorButton.h"
#include "platform/ElidedLabel.h"
#include "platform/FileSystem.h"
#include "platform/RadioGroup.h"

#include "TestApplication.h"
#include "support/FileTimes.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::SetFileModificationTime;

class MainFormJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        folder_ = temp_.path(); // a folder of its own, whatever else runs at the same time
        fs::create_directories(folder_ / "program");
        // The folder ends in a slash because file names are joined to it by plain concatenation,
        // as in programFolder_ + "morvellan.ini".
        programFolder_ = (folder_ / "program").string() + "/";
        qputenv("MORVELLAN_HOME", QByteArray::fromStdString(programFolder_));
        form_ = std::make_unique<TMainForm>(dialogs_, programFolder_, std::vector<std::string>{});
        // A child widget reports isVisible() only when its window is shown too, so the checks on
        // pages and panels need this.
        form_->show();
    }
    void TearDown() override
    {
        form_.reset();
        fs::remove_all(folder_);
    }

    // count pictures of 80 x 60 in folder "Fotos" (every sixth one upright, 60 x 80).
    std::vector<std::string> makePictures(int count)
    {
        fs::create_directories(folder_ / "Fotos");
        std::vector<std::string> paths;
        for (int i = 1; i <= count; ++i) {
            // With 12 pictures, numbers 6 and 12 are upright; the preview test relies on exactly
            // these two.
            QImage image(i % 6 == 0 ? QSize(60, 80) : QSize(80, 60), QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 25 % 360, 200, 200));
            const std::string path = (folder_ / "Fotos" / ("p" + std::to_string(100 + i) + ".png")).string();
            // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
            // returning a vector cannot do.
            EXPECT_TRUE(image.save(QString::fromStdString(path)));
            paths.push_back(path);
        }
        return paths;
    }
    std::string fotos() const { return (folder_ / "Fotos").string() + "/"; }
    // Counts the direct entries of a folder under folder_. A folder that does not exist sets error
    // and gives 0 instead of throwing.
    int filesIn(const std::string& name) const
    {
        std::error_code error;
        int count = 0;
        for (auto it = fs::directory_iterator(folder_ / name, error); !error && it != fs::directory_iterator(); ++it)
            ++count;
        return count;
    }

    // A total of 0 marks the end of a run: progress(12, 0) brings the pages back and resets the
    // strip.
    void progress(std::int64_t n, std::int64_t t) { form_->postNumbers(WM_PROGRESS, n, t); }
    // The middle number has to be 0 for the name to be taken;
    // FileNameAndStatusMessagesFillTheirLabels posts one with 1, which is ignored.
    void fileName(const std::string& path) { form_->postText(WM_FILENAME, 0, path); }

    static QSize pictureSize(const QLabel* image)
    {
        return image->pixmap().isNull() ? QSize() : image->pixmap().size();
    }
    // The placeholder is told from a thumbnail by its full 50 x 50 size, since an 80 x 60 picture
    // shrinks to 50 x 37, and by the colour of its centre pixel.
    static bool isGreySquare(const QLabel* image)
    {
        const QPixmap pixmap = image->pixmap();
        return pixmap.size() == QSize(50, 50) && pixmap.toImage().pixelColor(25, 25) == QColor(0xF1, 0xF1, 0xF1);
    }
    QStringList numberLabels() const
    {
        return {form_->NumLabel1->text(), form_->NumLabel2->text(), form_->NumLabel3->text(),
                form_->NumLabel4->text(), form_->NumLabel5->text()};
    }
    // Starts the resize run on folder and waits for its end.
    void runResize(const std::string& folder)
    {
        // The folder is set directly and the handler is called as a function, so a run starts
        // without a folder dialog and even when the button is disabled.
        form_->SourcePath = folder;
        form_->ResizeButton1Click();
        form_->WaitForJob();
    }

    // Starts the file-size run on folder and waits for its end.
    void runShrink(const std::string& folder)
    {
        form_->SourcePath = folder;
        form_->ResizeButton2Click();
        form_->WaitForJob();
    }

    // Members are destroyed in reverse order: the window first, then the dialogs it reports to,
    // and the temporary folder last. Keep form_ below dialogs_.
    test::TempFolder temp_;
    fs::path folder_;
    std::string programFolder_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<TMainForm> form_;
};

// Picture n is shown in slot (n - 1) % 5 + 1, and a new group greys the slots it has not reached.
// The checks come straight after each post with no event loop between, so the messages must have
// taken effect when the call returns.
TEST_F(MainFormJobTest, ThePreviewStripShowsOneGroupOfFiveAtATime)
{
    const std::vector<std::string> pictures = makePictures(12);
    TMainForm& form = *form_;
    form.PreViewCheckBox->setChecked(true);

    for (int n = 1; n <= 12; ++n) {
        // The name comes before the number: the progress message loads the picture named last.
        fileName(pictures[static_cast<size_t>(n - 1)]);
        progress(n, 12);
        // The first progress message swaps the pages for the progress panel. The thumbnail keeps
        // its proportions within 50 x 50: 60 * 50 / 80 is 37.5, cut to 37.
        if (n == 1) {
            EXPECT_FALSE(form.PageControl1->isVisible());
            EXPECT_TRUE(form.ProgressPanel->isVisible());
            EXPECT_EQ(pictureSize(form.ImgView01), QSize(50, 37));
        }
        // Picture 7 is the second of its group, so slots 1 and 2 hold 6 and 7. Labels 3 to 5 still
        // carry the numbers of the first group, although their pictures are already grey.
        if (n == 7) {
            EXPECT_EQ(numberLabels(), (QStringList{"6", "7", "3", "4", "5"}));
            EXPECT_EQ(pictureSize(form.ImgView01), QSize(37, 50)); // picture 6 stands upright
            EXPECT_EQ(pictureSize(form.ImgView02), QSize(50, 37));
            EXPECT_TRUE(isGreySquare(form.ImgView03));
            EXPECT_TRUE(isGreySquare(form.ImgView04));
            EXPECT_TRUE(isGreySquare(form.ImgView05));
            EXPECT_EQ(form.ProgressLabel->text(), "Fortschritt:  7 von  12  Dateien");
            EXPECT_EQ(form.ProgressBar1->value(), 7);
            EXPECT_EQ(form.ProgressBar1->maximum(), 12);
            EXPECT_EQ(form.FileNameLabel->text().toStdString(), pictures[6]);
        }
    }
    EXPECT_EQ(numberLabels(), (QStringList{"11", "12", "8", "9", "10"}));
    EXPECT_EQ(pictureSize(form.ImgView01), QSize(50, 37));
    EXPECT_EQ(pictureSize(form.ImgView02), QSize(37, 50));
    EXPECT_TRUE(isGreySquare(form.ImgView03));

    progress(12, 0);
    EXPECT_TRUE(form.PageControl1->isVisible());
    EXPECT_FALSE(form.ProgressPanel->isVisible());
    EXPECT_EQ(numberLabels(), (QStringList{"1", "2", "3", "4", "5"}));
    for (const QLabel* image : {form.ImgView01, form.ImgView02, form.ImgView03, form.ImgView04, form.ImgView05})
        EXPECT_TRUE(isGreySquare(image));
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormJobTest, UntickingThePreviewClearsTheStripAndFreezesIt)
{
    const std::vector<std::string> pictures = makePictures(9);
    TMainForm& form = *form_;
    form.PreViewCheckBox->setChecked(true);
    for (int n = 1; n <= 7; ++n) {
        fileName(pictures[static_cast<size_t>(n - 1)]);
        progress(n, 9);
    }
    form.PreViewCheckBox->setChecked(false);
    EXPECT_TRUE(isGreySquare(form.ImgView01));
    EXPECT_TRUE(isGreySquare(form.ImgView02));

    // With the preview on, pictures 8 and 9 would turn labels 3 and 4 into 8 and 9. They stay at 3
    // and 4 here, while the text and the bar go on counting.
    for (int n = 8; n <= 9; ++n) {
        fileName(pictures[static_cast<size_t>(n - 1)]);
        progress(n, 9);
    }
    EXPECT_EQ(numberLabels(), (QStringList{"6", "7", "3", "4", "5"}));
    EXPECT_TRUE(isGreySquare(form.ImgView03));
    EXPECT_EQ(form.ProgressLabel->text(), "Fortschritt:  9 von  9  Dateien");
    EXPECT_EQ(form.ProgressBar1->value(), 9);
}

TEST_F(MainFormJobTest, FileNameAndStatusMessagesFillTheirLabels)
{
    TMainForm& form = *form_;
    fileName("/a/b.jpg");
    form.postText(WM_FILENAME, 1, "/ignored.jpg");
    EXPECT_EQ(form.CurrentFileName, "/a/b.jpg");
    EXPECT_EQ(form.FileNameLabel->text(), "/a/b.jpg");
    form.postText(WM_STATUSTEXT, 5, "Letzte Aktion = x");
    EXPECT_EQ(form.StatusText(), "Letzte Aktion = x");
    // A name's control characters are shown escaped; the name itself stays as it is.
    fileName("/a/b\nFile c.jpg");
    EXPECT_EQ(form.CurrentFileName, "/a/b\nFile c.jpg");
    EXPECT_EQ(form.FileNameLabel->text(), "/a/b\\nFile c.jpg");
    form.postText(WM_STATUSTEXT, 0, "b\rc.jpg");
    EXPECT_EQ(form.StatusText(), "b\\rc.jpg");
    fileName("/a/b.jpg");

    // A picture that cannot be loaded gives no thumbnail and no message.
    form.PreViewCheckBox->setChecked(true);
    fileName((folder_ / "missing.jpg").string());
    progress(1, 2);
    progress(2, 2);
    EXPECT_TRUE(isGreySquare(form.ImgView01));
    EXPECT_TRUE(form.ImgView02->pixmap().isNull());
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormJobTest, ACustomPixelSizeIsClampedOrRefused)
{
    fs::create_directories(folder_ / "Empty");
    const std::string empty = (folder_ / "Empty").string() + "/";
    TMainForm& form = *form_;
    form.RadioGroupMaxSize->setItemIndex(2);
    struct Case {
        const char* typed;
        int expected;
    };
    // The accepted range is 32 to 1920: 10 and -7 are raised to 32, 5000 is lowered to 1920 and
    // 1000 passes unchanged.
    for (const Case& c : {Case{"10", 32}, Case{"5000", 1920}, Case{"-7", 32}, Case{"1000", 1000}}) {
        SCOPED_TRACE(c.typed);
        // Setting the text also selects the custom item of RadioGroupPixel, so no pixel item is
        // chosen here.
        form.SizeEdit1->setText(c.typed);
        runResize(empty);
        // The corrected number is written back to the box, and with item 2 of RadioGroupMaxSize it
        // limits both width and height.
        EXPECT_EQ(form.SizeEdit1->text(), QString::number(c.expected));
        EXPECT_EQ(form.MaxWidth, c.expected);
        EXPECT_EQ(form.MaxHeight, c.expected);
        EXPECT_EQ(form.TextPosition, 3);
        EXPECT_TRUE(form.PathEdit->text().isEmpty());
    }

    form.SizeEdit1->setText("abc");
    // 0 is a marker: the last run left 1000 here, so a refused run that still touched the width
    // would show.
    form.MaxWidth = 0;
    form.SourcePath = empty;
    const size_t before = dialogs_.messages().size(); // the empty tree's runs said so
    form.ResizeButton1Click();
    EXPECT_FALSE(form.JobRunning());
    ASSERT_EQ(dialogs_.messages().size(), before + 1);
    EXPECT_EQ(dialogs_.messages().back(), "Bitte geben Sie statt abc eine Zahl ein");
    EXPECT_FALSE(form.ResizeButton1->isEnabled());
    EXPECT_EQ(form.MaxWidth, 0);

    // Without a source folder nothing starts.
    form.SourcePath.clear();
    form.SizeEdit1->setText("800");
    form.ResizeButton1Click();
    EXPECT_FALSE(form.JobRunning());
    EXPECT_EQ(form.MaxWidth, 0);
}

TEST_F(MainFormJobTest, AResizeRunWritesTheTreeAndShowsTheLogOnlyWhenItHasSomethingToSay)
{
    makePictures(3);
    TMainForm& form = *form_;
    form.RadioGroupPixel->setItemIndex(6); // 160
    form.RadioGroupMaxSize->setItemIndex(0);
    // The buttons are enabled first, so that finding one disabled after the run means something.
    form.SetRunButtonsEnabled(true);
    runResize(fotos());

    EXPECT_EQ(filesIn("Fotos_MAXWIDTH160"), 3);
    EXPECT_EQ(form.StatusText().toStdString(), "Letzte Aktion = Größenänderung aller Dateien im Verzeichnis " + fotos());
    EXPECT_TRUE(form.PageControl1->isVisible());
    EXPECT_FALSE(form.ProgressPanel->isVisible());
    EXPECT_FALSE(form.ResizeButton1->isEnabled());
    EXPECT_EQ(form.ResizeButton1->gradientStyle(), ColorButton::GradientStyle::None);
    ASSERT_NE(form.MessageForm, nullptr);
    EXPECT_EQ(form.LogLines.size(), 1u); // the heading line
    EXPECT_FALSE(form.MessageForm->isVisible());

    // A second run without OK in between: two heading lines, so the log is shown.
    form.OverwriteCheckBox->setChecked(true);
    // Overwriting is ticked because the copies of the first run are already there.
    runResize(fotos());
    EXPECT_EQ(form.LogLines.size(), 2u);
    EXPECT_TRUE(form.MessageForm->isVisible());
    form.MessageForm->OKbutton->click();
    EXPECT_TRUE(form.LogLines.empty());
    EXPECT_TRUE(dialogs_.messages().empty());
}

// A destination that cannot be made is said once, in one message box, before any picture is
// decoded; nothing is written.
TEST_F(MainFormJobTest, ADestinationThatCannotBeMadeIsOneMessageBox)
{
    makePictures(8);
    // A plain file takes the name the run needs for its folder. The stream is a temporary, so the
    // file is written and closed at the end of this statement, before the run starts.
    std::ofstream(folder_ / "Fotos_MAXWIDTH160") << "a file where the copies would go";
    TMainForm& form = *form_;
    form.RadioGroupPixel->setItemIndex(6); // 160
    form.RadioGroupMaxSize->setItemIndex(0);
    form.SetRunButtonsEnabled(true);
    runResize(fotos());
    const std::string destination = (folder_ / "Fotos_MAXWIDTH160").string() + "/";
    // Comparing the whole list checks that eight pictures lead to one message and not to eight.
    // The last words are the system's text for the error.
    EXPECT_EQ(dialogs_.messages(),
              std::vector<std::string>{"The destination folder " + destination + " cannot be made: Not a directory"});
    EXPECT_TRUE(form.PageControl1->isVisible());
}

TEST_F(MainFormJobTest, TheCancelButtonStopsTheRunAndBringsThePagesBack)
{
    makePictures(12);
    TMainForm& form = *form_;
    form.RadioGroupPixel->setItemIndex(7);
    // The click comes from inside a progress update, so WaitForJob has to deliver messages while
    // it waits. The button is the context object of the connection, which lets the test remove the
    // lambda later by disconnecting that receiver.
    QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, form.AbbrechenBitBtn, [&](int value) {
        if (value == 2)
            form.AbbrechenBitBtn->click();
    });
    runResize(fotos());

    EXPECT_EQ(form.StatusText(), "Letze Aktion = Prozess abgebrochen");
    EXPECT_TRUE(form.CancelRequested());
    EXPECT_LT(filesIn("Fotos_MAXWIDTH64"), 12);
    EXPECT_TRUE(form.PageControl1->isVisible());
    EXPECT_FALSE(form.ProgressPanel->isVisible());

    // The next run clears the flag.
    form.ProgressBar1->disconnect(form.AbbrechenBitBtn);
    form.OverwriteCheckBox->setChecked(true);
    runResize(fotos());
    EXPECT_FALSE(form.CancelRequested());
    EXPECT_EQ(filesIn("Fotos_MAXWIDTH64"), 12);
}

TEST_F(MainFormJobTest, ClosingDuringARunCancelsItThenClosesAndWritesTheSettings)
{
    makePictures(12);
    TMainForm& form = *form_;
    form.SourcePath = fotos();
    form.ResizeButton1Click();
    // runResize would wait for the end, so the run was started by hand. It must still be going
    // here, or close() would have no job to wait for.
    ASSERT_TRUE(form.JobRunning());

    EXPECT_FALSE(form.close()); // the job has to end first
    EXPECT_TRUE(form.CancelRequested());
    // The refused close is remembered: when the job ends, the window closes by itself and writes
    // morvellan.ini.
    form.WaitForJob();
    EXPECT_FALSE(form.JobRunning());
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(fs::exists(programFolder_ + "morvellan.ini"));
    EXPECT_LT(filesIn("Fotos_MAXWIDTH640"), 12);
}

TEST_F(MainFormJobTest, TheRenamingRunRenamesTheChosenTreeAndReportsTheCount)
{
    // The braces zero the fields, so tm_mon is 0, January; tm_year counts from 1900. A tm_isdst of
    // -1 lets mktime find out about summer time, and mktime reads the fields as local time.
    std::tm local{};
    local.tm_year = 2006 - 1900;
    local.tm_mday = 28;
    local.tm_hour = 4;
    local.tm_min = 27;
    local.tm_sec = 23;
    local.tm_isdst = -1;
    const std::int64_t pictureTime = std::mktime(&local);
    fs::create_directories(folder_ / "Fotos");
    for (const char* name : {"P1280001.JPG", "P1280002.JPG", "DSC01234.JPG"}) {
        const std::string path = fotos() + name;
        // The files hold just their own names as text, so the date has to come from the
        // modification time. The temporary stream closes at the end of this line; a write after
        // the time is set would change it again.
        std::ofstream(path) << name;
        ASSERT_TRUE(SetFileModificationTime(path, pictureTime));
    }
    TMainForm& form = *form_;
    const std::size_t boxesBefore = dialogs_.messages().size();
    const std::size_t titlesBefore = dialogs_.titles().size();
    dialogs_.queueFolder(fotos());
    form.RadioGroup3->setItemIndex(1); // date and time: the two Olympus pictures want one name

    form.EditFileNameButtonClick();
    EXPECT_TRUE(form.JobRunning());
    EXPECT_FALSE(form.EditFileNameButton->isEnabled());
    form.WaitForJob();

    EXPECT_TRUE(form.EditFileNameButton->isEnabled());
    EXPECT_EQ(form.StatusText().toStdString(), "Letzte Aktion =  Umbenennen von 1 Dateien");
    EXPECT_EQ(filesIn("Fotos"), 3);
    // The file time ends in second 23 and the name in 22, the even number below it. P1280001.JPG
    // comes first and gets the name; P1280002.JPG wants the same one and keeps its own.
    EXPECT_TRUE(fs::exists(fotos() + "20060128042722.JPG"));
    const std::vector<std::string> boxes = dialogs_.messages();
    // Both iterators must come from one list, hence the local copy. The slice drops any boxes from
    // before the run.
    EXPECT_EQ(std::vector<std::string>(boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore), boxes.end()),
              (std::vector<std::string>{"result:\tNewFileList =\t" + fotos() + "DSC01234.JPG",
                                        "result:\tNewFileList =\t" + fotos() + "20060128042722.JPG",
                                        "result:\tNewFileList =\t" + fotos() + "P1280002.JPG"}));
    // The file that kept its name is in the log, which is shown.
    ASSERT_EQ(form.LogLines.size(), 2u);
    EXPECT_NE(form.LogLines[1].find("P1280002.JPG was not renamed"), std::string::npos);
    ASSERT_NE(form.MessageForm, nullptr);
    EXPECT_TRUE(form.MessageForm->isVisible());

    // Without a chosen format nothing is asked or renamed.
    form.RadioGroup3->setItemIndex(-1);
    form.EditFileNameButtonClick();
    EXPECT_FALSE(form.JobRunning());
    EXPECT_TRUE(form.EditFileNameButton->isEnabled());
    EXPECT_EQ(form.StatusText().toStdString(), "Letzte Aktion =  Umbenennen von 0 Dateien");
    EXPECT_EQ(dialogs_.titles().size(), titlesBefore + 1);
}

// The format and quality under the pages go to both jobs, and into the settings file.
TEST_F(MainFormJobTest, TheChosenFormatAndQualityMakeTheCopies)
{
    makePictures(2);
    TMainForm& form = *form_;
    form.RadioGroupPixel->setItemIndex(6); // 160
    form.RadioGroupMaxSize->setItemIndex(0);
    form.OutputFormatBox->setCurrentIndex(1); // WebP
    form.QualityBox->setValue(40);
    form.SetRunButtonsEnabled(true);
    runResize(fotos());
    EXPECT_TRUE(fs::exists(folder_ / "Fotos_MAXWIDTH160" / "p101.webp"));
    EXPECT_FALSE(fs::exists(folder_ / "Fotos_MAXWIDTH160" / "p101.jpg"));

    form.OutputFormatBox->setCurrentIndex(2); // AVIF
    form.RadioGroupKB->setItemIndex(2);       // "50 kB"
    runShrink(fotos());
    // The file-size job keeps the old ending inside the name, in capitals after .ex, and adds the
    // new one: p101.png becomes p101.ex.PNG.avif.
    EXPECT_TRUE(fs::exists(folder_ / "Fotos_SIZE50 kB" / "p101.ex.PNG.avif"));

    EXPECT_EQ(form.integerOf(SettingKey::OutputFormat), 2);
    EXPECT_EQ(form.integerOf(SettingKey::Quality), 40);
    form.applyInteger(SettingKey::OutputFormat, 7); // not a format the list has: JPEG
    form.applyInteger(SettingKey::Quality, 250);    // out of range: the format's own quality
    EXPECT_EQ(form.OutputFormatBox->currentIndex(), 0);
    EXPECT_EQ(form.QualityBox->value(), 0);
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormJobTest, AFileSizeRunTakesTheKBChoiceOrTheClampedCustomNumber)
{
    makePictures(2);
    TMainForm& form = *form_;
    form.RadioGroupKB->setItemIndex(1); // the custom item: the number in SizeEdit2
    struct Case {
        const char* typed;
        int expected;
    };
    // The range is 5 to 2048 kB: 3 is raised to 5, 4096 is lowered to 2048 and 30 is kept. The
    // corrected number also names the folder, so each case writes to a folder of its own.
    for (const Case& c : {Case{"3", 5}, Case{"4096", 2048}, Case{"30", 30}}) {
        SCOPED_TRACE(c.typed);
        form.SizeEdit2->setText(c.typed);
        runShrink(fotos());
        EXPECT_EQ(form.SizeEdit2->text(), QString::number(c.expected));
        EXPECT_EQ(form.TargetKB, c.expected);
        EXPECT_EQ(filesIn("Fotos_SIZE" + std::to_string(c.expected) + " kB"), 2);
        EXPECT_EQ(form.TextPosition, 3);
    }
    EXPECT_EQ(form.StatusText().toStdString(), "Letze Aktion = Größenänderung aller Dateien im Verzeichnis " + fotos());
    EXPECT_TRUE(form.PageControl1->isVisible());
    // The file-size job writes no heading line and had nothing to report: no log window.
    EXPECT_TRUE(form.LogLines.empty());
    EXPECT_TRUE(dialogs_.messages().empty());

    form.RadioGroupKB->setItemIndex(2); // "50 kB"
    runShrink(fotos());
    EXPECT_EQ(form.TargetKB, 50);
    EXPECT_EQ(filesIn("Fotos_SIZE50 kB"), 2);

    // A custom text that is not a whole number: the number's error report, and no run.
    form.RadioGroupKB->setItemIndex(1);
    form.SizeEdit2->setText("abc");
    form.SourcePath = fotos();
    form.ResizeButton2Click();
    EXPECT_FALSE(form.JobRunning());
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{"\"abc\" is an invalid integer"});
    EXPECT_EQ(form.TargetKB, 50);
    // An empty one is too short to be read by the kB choice; then, read as the custom number,
    // it is no number either: the button is disabled without a message, and nothing runs.
    form.SizeEdit2->setText("");
    // Enabling the button again makes it visible that the refused click disables it.
    form.SetRunButtonsEnabled(true);
    form.ResizeButton2Click();
    EXPECT_FALSE(form.JobRunning());
    EXPECT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_FALSE(form.ResizeButton2->isEnabled());
    EXPECT_EQ(form.ResizeButton2->gradientStyle(), ColorButton::GradientStyle::None);
    EXPECT_EQ(form.TargetKB, 50);
}

} // namespace
} // namespace morvellan
