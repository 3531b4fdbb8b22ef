/*
 * Checks the main window's own state without running a job: how it starts from settings and
 * language files, how its size boxes, folder modes and pages act on each other, and what it writes
 * on closing. The window reads its files as it starts, so a test writes them first and only then
 * calls open(); reopen() gives the next window, which starts on what was saved. Actions go in
 * through control calls, signals emitted by hand or key events, and results are read from the
 * controls, the public fields and the dialog texts that dialogs_ collects.
 */
#include "app/windows/MainForm.h"
#include "platform/ColorButton.h"
#include "platform/RadioGroup.h"
#include "settings/SettingsFile.h"

#include "TestApplication.h"
#include "WindowFixture.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// The window on a program folder of its own (the shared fixture), with what these tests add.
class MainFormTest : public test::WindowFixture {
protected:
    std::string makeFolder(const std::string& name) const
    {
        fs::create_directories(folder_.path() / name);
        return (folder_.path() / name).string() + "/";
    }

    // The events go straight to the given widget, whether or not its window is active. sendEvent
    // handles them before it returns, which is why events on the stack are enough.
    static void type(QWidget* widget, Qt::Key key, const QString& text)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(widget, &release);
    }
    // Returns the state of the first run button, and checks along the way that the second agrees
    // and that both gradients match: vertical when enabled, none when disabled.
    static bool runButtonsUsable(const TMainForm& form)
    {
        const bool enabled = form.ResizeButton1->isEnabled();
        EXPECT_EQ(form.ResizeButton2->isEnabled(), enabled);
        const auto style = enabled ? ColorButton::GradientStyle::Vertical : ColorButton::GradientStyle::None;
        EXPECT_EQ(form.ResizeButton1->gradientStyle(), style);
        EXPECT_EQ(form.ResizeButton2->gradientStyle(), style);
        return enabled;
    }
};

TEST_F(MainFormTest, FirstStartOpensOnTheResizePageWithDefaultsInGermanUnderTheCLocale)
{
    TMainForm& form = open();

    EXPECT_EQ(form.windowTitle(), "Morvellan  1.49  -  2017-11-01");
    EXPECT_EQ(form.PageControl1->currentWidget(), form.Page1);
    EXPECT_FALSE(form.PageControl1->isTabVisible(3));
    EXPECT_EQ(form.RadioGroupPixel->itemIndex(), 4);
    EXPECT_EQ(form.ChosenPixelSize, 640);
    EXPECT_FALSE(runButtonsUsable(form));
    EXPECT_EQ(form.ResizeButton1->color(), QColor(0xBB, 0xBB, 0xBB));

    EXPECT_EQ(form.PictureText->text(), "Copyright Eltrovan");
    EXPECT_EQ(form.SizeEdit1->text(), "720");
    EXPECT_EQ(form.SizeEdit2->text(), "30");
    EXPECT_EQ(form.RadioGroupKB->itemIndex(), 1);
    EXPECT_EQ(form.RadioGroup3->itemIndex(), 0);
    // Item 1 is the mode with a folder dialog: the path box shows but stays disabled until a
    // folder is chosen.
    EXPECT_EQ(form.RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(form.PathEdit->isVisible());
    EXPECT_FALSE(form.PathEdit->isEnabled());
    EXPECT_FALSE(form.ComboBoxPath->isVisible());
    EXPECT_FALSE(form.ComboBoxPath->isEnabled());
    EXPECT_FALSE(form.OverwriteCheckBox->isChecked());
    EXPECT_FALSE(form.TextCheckBox->isChecked());
    EXPECT_FALSE(form.PreViewCheckBox->isChecked());
    EXPECT_EQ(form.SourcePath, DefaultSourceFolder());
    EXPECT_EQ(form.PathEdit->text().toStdString(), DefaultSourceFolder());

    // The C locale speaks none of the built-in languages: the designed German.
    ASSERT_EQ(form.ComboBoxLanguage->count(), 3);
    EXPECT_EQ(form.ComboBoxLanguage->currentText(), "German");
    // The languages are listed by name, Dutch 0, English 1, German 2, and LanguageCode is the
    // place in this list.
    EXPECT_EQ(form.LanguageCode, 2);
    EXPECT_EQ(form.PageControl1->tabText(0), "Größe ändern");
    EXPECT_EQ(form.ButtonPath->text(), "Verzeichnis wählen");
    EXPECT_EQ(form.ResizeButton1->text(), "Größe ändern AUSFÜHREN");
    EXPECT_EQ(form.RadioGroupPath->itemText(0), "Dummy");
    EXPECT_EQ(form.RadioGroupPath->itemText(2), "aus Liste");
    EXPECT_TRUE(dialogs_.messages().empty());
    EXPECT_TRUE(fs::exists(programFolder_ + "LANGUAGE_German.ini"));
}

// Sets the locale the window takes for the user's for the life of the object.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
    // The default locale counts for the whole process. Leaving sets the system's locale, whatever
    // default was there before.
    ~ScopedLocale() { QLocale::setDefault(QLocale::system()); }
};

TEST_F(MainFormTest, FirstStartTakesTheLanguageOfTheLocaleAndAStoredChoiceStays)
{
    const std::pair<const char*, const char*> cases[] = {
        {"nl_NL", "Dutch"}, {"nl_BE", "Dutch"}, {"en_US", "English"}, {"en_GB", "English"},
        {"de_DE", "German"}, {"de_AT", "German"}, {"fr_FR", "German"}, {"C", "German"},
    };
    // The language part decides and the region does not: nl_BE gives Dutch as nl_NL does. French
    // and C have no built-in language and fall back to German.
    for (const auto& [locale, language] : cases) {
        SCOPED_TRACE(locale);
        // A settings file from an earlier pass would decide the language in place of the locale.
        fs::remove(programFolder_ + "morvellan.ini");
        ScopedLocale scoped(locale);
        TMainForm& form = open();
        EXPECT_EQ(form.ComboBoxLanguage->currentText(), language);
        EXPECT_EQ(form.LanguageCode, form.ComboBoxLanguage->currentIndex());
        form_.reset();
    }

    // Once there is a settings file, its index decides, whatever the locale says.
    writeProgramFile("morvellan.ini", "[Settings]\r\nLanguageCode=1\r\n");
    ScopedLocale dutch("nl_NL");
    EXPECT_EQ(open().ComboBoxLanguage->currentText(), "English");
    writeProgramFile("morvellan.ini", "[Settings]\r\nSizeEdit1=720\r\n");
    EXPECT_EQ(open().ComboBoxLanguage->currentText(), "Dutch"); // no key: index 0 as ever
    // Under the Dutch locale the last result could have come from the locale too. With a German
    // one, Dutch has to come from the stored index, which is 0 without a key.
    ScopedLocale german("de_DE");
    EXPECT_EQ(open().ComboBoxLanguage->currentText(), "Dutch");
}

TEST_F(MainFormTest, TypingACustomPixelSizeSelectsItsItem)
{
    TMainForm& form = open();
    form.SizeEdit1->setFocus();
    // The cursor stands behind 720, so the typed 1 makes 7201. The value is not limited while
    // typing; typing just selects the custom item, index 3, whose pixel size is 0.
    type(form.SizeEdit1, Qt::Key_1, "1");
    EXPECT_EQ(form.SizeEdit1->text(), "7201");
    EXPECT_EQ(form.RadioGroupPixel->itemIndex(), 3);
    EXPECT_EQ(form.ChosenPixelSize, 0);

    form.RadioGroupPixel->itemButton(2)->click();
    EXPECT_EQ(form.ChosenPixelSize, 800);
    // A left-over height, to show that choosing a pixel size resets it to 0.
    form.MaxHeight = 5;
    form.RadioGroupPixel->setItemIndex(7);
    EXPECT_EQ(form.ChosenPixelSize, 64);
    EXPECT_EQ(form.MaxHeight, 0);
}

TEST_F(MainFormTest, TheKilobyteChoiceReadsItemsAndTheCustomBox)
{
    TMainForm& form = open();
    // One row: the item to choose, the text of the custom box, ChosenKB beforehand, ChosenKB
    // afterwards, and the expected message.
    struct Case {
        int item;
        const char* edit;
        int before;
        int expected;
        const char* message; // "" for none
    };
    const Case cases[] = {
        {0, "30", 7, 200, ""},
        {7, "30", 7, 5, ""},
        {1, "30", 7, 0, ""},
        {1, "abc", 7, 0, ""}, // reported only when a run starts (a box would steal the typing)
        {1, "", 7, 7, ""}, // " kb" is too short: the value stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.item) + " / " + c.edit);
        // Another item is selected first, so that choosing the wanted one is a real change. For
        // item 0 that is item 2, otherwise item 0.
        form.RadioGroupKB->setItemIndex(c.item == 0 ? 2 : 0);
        form.SizeEdit2->setText(c.edit);
        // This has to follow the steps above, because selecting item 0 itself sets ChosenKB, to
        // 200. In the last row the 7 then survives, since the empty box leaves the value alone.
        form.ChosenKB = c.before;
        const size_t messagesBefore = dialogs_.messages().size();
        form.RadioGroupKB->setItemIndex(c.item);
        EXPECT_EQ(form.ChosenKB, c.expected);
        const auto messages = dialogs_.messages();
        if (*c.message) {
            ASSERT_EQ(messages.size(), messagesBefore + 1);
            EXPECT_EQ(messages.back(), c.message);
        } else {
            EXPECT_EQ(messages.size(), messagesBefore);
        }
    }
}

TEST_F(MainFormTest, TypingInTheCustomBoxesNeverOpensABoxAndKeepsTheText)
{
    TMainForm& form = open();
    // Without an active window QApplication::focusWidget() is null and the typing loop has no
    // target.
    QApplication::setActiveWindow(&form);
    form.PageControl1->setCurrentWidget(form.Page2);
    for (QLineEdit* edit : {form.SizeEdit2, form.SizeEdit1}) {
        SCOPED_TRACE(edit == form.SizeEdit2 ? "kB" : "pixels");
        edit->setFocus();
        edit->clear();
        // Each key goes to the widget that has the focus at that moment, so a message box or a
        // radio button that took the focus would leave letters missing from x4-k.
        for (const char* key : {"x", "4", "-", "k"})
            type(QApplication::focusWidget(), Qt::Key_unknown, QString::fromLatin1(key));
        EXPECT_EQ(edit->text(), "x4-k");
        EXPECT_EQ(QApplication::focusWidget(), edit);
        form.PageControl1->setCurrentWidget(form.Page1);
    }
    EXPECT_EQ(form.RadioGroupKB->itemIndex(), 1);
    EXPECT_EQ(form.ChosenKB, 0);
    EXPECT_EQ(form.RadioGroupPixel->itemIndex(), 3);
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormTest, ThePlaceholderItemEndsOnTheDialogMode)
{
    TMainForm& form = open();
    form.RadioGroupPath->setItemIndex(2);
    EXPECT_FALSE(form.PathEdit->isVisible());
    EXPECT_TRUE(form.ComboBoxPath->isVisible());
    EXPECT_EQ(form.ButtonPath->text(), "Verzeichnis-Liste bearbeiten");

    form.PathEdit->setText("/old/");
    // Item 0 passes the selection on to item 1, and the dialog mode starts with an empty path box,
    // so /old/ is gone.
    form.RadioGroupPath->itemButton(0)->click();
    EXPECT_EQ(form.RadioGroupPath->itemIndex(), 1);
    EXPECT_TRUE(form.PathEdit->isVisible());
    EXPECT_TRUE(form.PathEdit->text().isEmpty());
    EXPECT_FALSE(form.ComboBoxPath->isVisible());
    EXPECT_EQ(form.ButtonPath->text(), "Verzeichnis wählen");
}

TEST_F(MainFormTest, AChosenFolderEnablesTheRunButtonsUntilTheModeChanges)
{
    TMainForm& form = open();
    const std::string fotos = makeFolder("Fotos");
    // The chooser answers without the closing slash; the window adds it. Further down the same
    // folder is queued with its slash and gets no second one.
    dialogs_.queueFolder(fotos.substr(0, fotos.size() - 1));
    form.ButtonPath->click();

    EXPECT_EQ(form.SourcePath, fotos);
    EXPECT_EQ(form.PathEdit->text().toStdString(), fotos);
    EXPECT_TRUE(form.PathEdit->isEnabled());
    EXPECT_TRUE(runButtonsUsable(form));
    EXPECT_EQ(form.StatusText(), "Letzte Aktion = Verzeichnis gewählt");
    EXPECT_EQ(dialogs_.startFolders().back(), DefaultSourceFolder());

    form.RadioGroupPath->setItemIndex(2);
    EXPECT_FALSE(runButtonsUsable(form));
    EXPECT_EQ(form.SourcePath, fotos);

    // A cancelled chooser leaves them disabled, even after an earlier choice.
    form.RadioGroupPath->setItemIndex(1);
    dialogs_.queueFolder(fotos);
    form.ButtonPath->click();
    EXPECT_TRUE(runButtonsUsable(form));
    form.ButtonPath->click(); // nothing queued: cancelled
    EXPECT_FALSE(runButtonsUsable(form));
    EXPECT_EQ(form.SourcePath, fotos);
}

TEST_F(MainFormTest, TheRememberedFolderBoxSelectsAndAsksForAFolderWhenEmptied)
{
    const std::string a = makeFolder("A");
    // Path in [Settings] is the mode, here 2 for the list; Path1 in [Path] is a remembered folder.
    // [Path] has no key Path, so the box has an entry but no current text.
    writeProgramFile("morvellan.ini", "[Settings]\r\nPath=2\r\n[Path]\r\nPath1=" + a + "\r\n");
    TMainForm& form = open();
    EXPECT_TRUE(form.ComboBoxPath->isVisible());
    EXPECT_TRUE(form.ComboBoxPath->isEnabled());
    EXPECT_TRUE(form.ComboBoxPath->currentText().isEmpty());

    form.ComboBoxPath->setEditText("x");
    form.ComboBoxPath->setFocus();
    type(form.ComboBoxPath, Qt::Key_Backspace, QString());
    // A settings file without a language: the stored index 0, Dutch.
    EXPECT_EQ(form.ComboBoxPath->currentText(), "- Kies a.u.b. een map -");
    EXPECT_FALSE(runButtonsUsable(form));

    // Qt emits activated for a choice made by the user and not for setCurrentIndex, so the test
    // emits it itself.
    emit form.ComboBoxPath->activated(0);
    EXPECT_EQ(form.SourcePath, a);
    EXPECT_TRUE(runButtonsUsable(form));
}

TEST_F(MainFormTest, EmptyingTheRememberedFolderBoxWithTheKeyboardOfAnActiveWindowAsksForAFolder)
{
    const std::string a = makeFolder("A");
    writeProgramFile("morvellan.ini", "[Settings]\r\nPath=2\r\n[Path]\r\nPath1=" + a + "\r\n");
    TMainForm& form = open();
    // Keys go to the focus widget of the active window, as they do for a user.
    QApplication::setActiveWindow(&form);
    form.ComboBoxPath->setFocus();
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    form.ComboBoxPath->setEditText("x");
    type(focused, Qt::Key_Backspace, QString());
    EXPECT_EQ(form.ComboBoxPath->currentText(), "- Kies a.u.b. een map -");
}

TEST_F(MainFormTest, EverySettingSurvivesACloseAndTheNextStart)
{
    const std::string a = makeFolder("A");
    const std::string b = makeFolder("B");
    // Two additions test what a save keeps: HandAdded inside [Settings] goes when the settings are
    // written, while the section [Mine] stays. Path in [Path] names the current folder, here B.
    writeProgramFile("morvellan.ini", "[Settings]\r\nHandAdded=1\r\n[Path]\r\nPath1=" + a + "\r\nPath2=" + b +
                                   "\r\nPath=" + b + "\r\n[Mine]\r\nKeep=yes\r\n");
    TMainForm& form = open();
    form.PictureText->setText("(c) Jörg");
    form.SizeEdit2->setText("77");
    form.SizeEdit1->setText("1000");
    form.RadioGroupPixel->setItemIndex(6);
    form.RadioGroupKB->setItemIndex(5);
    form.RadioGroup3->setItemIndex(2);
    form.RadioGroupPath->setItemIndex(2);
    form.ComboBoxLanguage->setCurrentIndex(2);
    emit form.ComboBoxLanguage->activated(2);
    form.OverwriteCheckBox->setChecked(true);
    form.TextCheckBox->setChecked(true);
    form.PreViewCheckBox->setChecked(true);
    form.PreView = true;
    form.PageControl1->setCurrentIndex(2);

    TMainForm& next = reopen();
    const std::string written = test::ReadFile(programFolder_ + "morvellan.ini");
    EXPECT_EQ(written.find("HandAdded"), std::string::npos);
    EXPECT_NE(written.find("[Mine]\r\nKeep=yes\r\n"), std::string::npos);
    EXPECT_NE(written.find("ActivePageIndex=1\r\n"), std::string::npos);

    EXPECT_EQ(next.PictureText->text(), "(c) Jörg");
    EXPECT_EQ(next.SizeEdit1->text(), "1000");
    EXPECT_EQ(next.SizeEdit2->text(), "77");
    EXPECT_EQ(next.RadioGroupPixel->itemIndex(), 6);
    EXPECT_EQ(next.ChosenPixelSize, 160);
    EXPECT_EQ(next.RadioGroupKB->itemIndex(), 5);
    EXPECT_EQ(next.RadioGroup3->itemIndex(), 2);
    EXPECT_EQ(next.RadioGroupPath->itemIndex(), 2);
    EXPECT_TRUE(next.ComboBoxPath->isVisible());
    EXPECT_EQ(next.LanguageCode, 2);
    EXPECT_EQ(next.ComboBoxLanguage->currentText(), "German");
    EXPECT_EQ(next.PageControl1->tabText(0), "Größe ändern");
    EXPECT_TRUE(next.OverwriteCheckBox->isChecked());
    EXPECT_TRUE(next.TextCheckBox->isChecked());
    EXPECT_TRUE(next.PictureText->isEnabled());
    EXPECT_EQ(next.CopyrightText, "(c) Jörg");
    EXPECT_TRUE(next.PreViewCheckBox->isChecked());
    EXPECT_TRUE(next.PreView);
    EXPECT_EQ(next.PageControl1->currentIndex(), 0); // the window always opens on the first page
    ASSERT_EQ(next.ComboBoxPath->count(), 2);
    EXPECT_EQ(next.ComboBoxPath->itemText(0).toStdString(), a);
    EXPECT_EQ(next.ComboBoxPath->itemText(1).toStdString(), b);
    EXPECT_EQ(next.SourcePath, b);
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(MainFormTest, ARefusedPixelIndexIsReportedAndLaterKeysKeepTheDesign)
{
    // 99 is not an item of RadioGroupPixel. The text Mine is applied before it and stays; reading
    // stops there, so the valid values for Path and Overwrite are not used.
    writeProgramFile("morvellan.ini", "[Settings]\r\nCopyrightText=Mine\r\nSizeSelected1=99\r\nSizeSelected2=3\r\n"
                               "Path=2\r\nOverwrite=1\r\nPreViewCheckBox=0\r\n");
    TMainForm& form = open();
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{"DbgMsg:  Exception in OpenAndReadINI() in line 429"});
    EXPECT_EQ(form.PictureText->text(), "Mine");
    // The custom box's text selected the custom item; nothing later was applied.
    EXPECT_EQ(form.RadioGroupPixel->itemIndex(), 3);
    // These are the designed values, not those of a first start without a file, which are 1 for
    // RadioGroupKB and RadioGroupPath and an unticked preview.
    EXPECT_EQ(form.RadioGroupKB->itemIndex(), 0);
    EXPECT_EQ(form.RadioGroupPath->itemIndex(), 0);
    EXPECT_FALSE(form.OverwriteCheckBox->isChecked());
    EXPECT_TRUE(form.PreViewCheckBox->isChecked());
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
}

TEST_F(MainFormTest, TheSpelledOutWordTrueReadsAsFalse)
{
    // A switch is read as a number from the front of its text: true has no digit and counts as 0,
    // 1yes counts as 1.
    writeProgramFile("morvellan.ini", "[Settings]\r\nOverwrite=true\r\nCopyrigthTextCheckbox=1yes\r\n");
    TMainForm& form = open();
    EXPECT_FALSE(form.OverwriteCheckBox->isChecked());
    EXPECT_TRUE(form.TextCheckBox->isChecked());
    EXPECT_EQ(form.CopyrightText, "Copyright Eltrovan");
}

TEST_F(MainFormTest, AUserLanguageFileShiftsTheStoredIndex)
{
    // Only two captions: every other caption of the first tables becomes empty.
    writeProgramFile("morvellan.ini", "[Settings]\r\nLanguageCode=0\r\n");
    // The bytes FC and DF are ü and ß in the one-byte encoding of these files. The literal is
    // split before the e, because a hex escape takes in the hex digits that follow and would read
    // DFe as one number. The spelling label12.CAPTION shows that upper and lower case do not
    // matter in a key.
    writeProgramFile("LANGUAGE_Abc.ini", "[MainForm]\r\nPages[0].Caption=Abc page\r\nlabel12.CAPTION=Gr\xFC\xDF" "e\r\n");
    TMainForm& form = open();
    ASSERT_EQ(form.ComboBoxLanguage->count(), 4);
    // The list is sorted by name, so Abc takes index 0, and the stored 0, which meant Dutch, now
    // means Abc.
    EXPECT_EQ(form.ComboBoxLanguage->currentText(), "Abc");
    EXPECT_EQ(form.PageControl1->tabText(0), "Abc page");
    EXPECT_EQ(form.Label12->text(), "Grüße");
    EXPECT_EQ(form.PageControl1->tabText(1), "");
    EXPECT_EQ(form.ButtonPath->text(), "");
    EXPECT_EQ(form.ResizeButton1->text(), "");
    EXPECT_EQ(form.RadioGroupPath->itemText(0), "Dummy");

    // Choosing German, then English, sets each language's own texts.
    form.ComboBoxLanguage->setCurrentIndex(3);
    emit form.ComboBoxLanguage->activated(3);
    EXPECT_EQ(form.LanguageCode, 3);
    EXPECT_EQ(form.Label12->text(), "am besten mit Beispiel-Bilddatei !");
    EXPECT_EQ(form.RadioGroup3->title(), "Neues Datumsformat im Datei-Namen");
    form.ComboBoxLanguage->setCurrentIndex(2);
    emit form.ComboBoxLanguage->activated(2);
    EXPECT_EQ(form.Label12->text(), "and please append a picture as example !");
    EXPECT_EQ(form.RadioGroup3->title(), "New Date Format in Filename");
}

TEST_F(MainFormTest, ALanguageFileSavedAsUtf8ShowsItsBytesAsCharacters)
{
    writeProgramFile("morvellan.ini", "[Settings]\r\nLanguageCode=0\r\n");
    // C3 A4 is ä in UTF-8. Read one byte at a time it becomes two characters, Ã for C3 and ¤ for
    // A4.
    writeProgramFile("LANGUAGE_Abc.ini", "[MainForm]\r\nPages[0].Caption=\xC3\xA4\r\n");
    TMainForm& form = open();
    EXPECT_EQ(form.PageControl1->tabText(0), "Ã¤");
}

TEST_F(MainFormTest, AnUnreadableLanguageFileIsReportedAndChangesNothing)
{
    TMainForm& form = open();
    // A folder under the name of a language file: the name exists but cannot be read as a file.
    fs::create_directories(programFolder_ + "LANGUAGE_Broken.ini");
    form.ApplyLanguage("Broken");
    EXPECT_EQ(dialogs_.messages(), std::vector<std::string>{"Fatal error:  could not load Language INI file(s)"});
    EXPECT_EQ(form.PageControl1->tabText(0), "Größe ändern");

    form.ApplyLanguage("NoSuchLanguage"); // a missing file: no message
    EXPECT_EQ(dialogs_.messages().size(), 1u);
}

TEST_F(MainFormTest, ThePageSwitchMovesTheSharedControls)
{
    TMainForm& form = open();
    // These controls exist once and change their parent with the page; the run buttons belong to
    // one page each and stay put.
    const std::vector<QWidget*> shared{form.RadioGroupPath, form.ComboBoxLanguage, form.PathEdit, form.ComboBoxPath,
                                       form.ButtonPath,     form.ButtonHelp,       form.GroupBoxOptions};
    for (QWidget* control : shared)
        EXPECT_EQ(control->parentWidget(), form.Page1);

    form.PageControl1->setCurrentWidget(form.Page2);
    for (QWidget* control : shared)
        EXPECT_EQ(control->parentWidget(), form.Page2);
    // Qt hides a widget when its parent changes, so the switch has to show PathEdit again and
    // leave the list box, hidden in this mode, as it was.
    EXPECT_TRUE(form.PathEdit->isVisible());
    EXPECT_FALSE(form.ComboBoxPath->isVisible());
    EXPECT_EQ(form.ResizeButton1->parentWidget(), form.Page1);
    EXPECT_EQ(form.ResizeButton2->parentWidget(), form.Page2);

    // The about page leaves ButtonPath where it was, on the page shown before.
    form.PageControl1->setCurrentWidget(form.AboutPage);
    EXPECT_EQ(form.ButtonPath->parentWidget(), form.Page2);

    // The language box moves into GroupBox5 while ButtonPath stays on Page2, so the return to
    // Page1 has to gather controls from two parents.
    form.PageControl1->setCurrentWidget(form.FileNamesPage);
    EXPECT_EQ(form.ComboBoxLanguage->parentWidget(), form.GroupBox5);
    EXPECT_EQ(form.ButtonPath->parentWidget(), form.Page2);

    form.PageControl1->setCurrentWidget(form.Page1);
    for (QWidget* control : shared)
        EXPECT_EQ(control->parentWidget(), form.Page1);
    EXPECT_TRUE(form.ComboBoxLanguage->isVisible());
}

TEST_F(MainFormTest, HelpSaysThatThereIsNoHelpFile)
{
    TMainForm& form = open();
    form.ButtonHelp->click();
    form.FileNamesHelpButton->click();
    const std::string text = std::string("Sorry but a Help File is currently not available.\r\r"
                                         "If You have any questions please send an Email to:   ") +
                             MORVELLAN_SUPPORT_EMAIL;
    EXPECT_EQ(dialogs_.messages(), (std::vector<std::string>{text, text}));
    EXPECT_EQ(form.HelpFile, programFolder_ + "MORVELLAN.HLP");
}

TEST_F(MainFormTest, TheStampTextFollowsItsCheckBox)
{
    TMainForm& form = open();
    form.PictureText->setText("(c) Me");
    form.TextCheckBox->setChecked(true);
    EXPECT_EQ(form.CopyrightText, "(c) Me");
    EXPECT_TRUE(form.PictureText->isEnabled());
    form.TextCheckBox->setChecked(false);
    EXPECT_EQ(form.CopyrightText, "");
    EXPECT_FALSE(form.PictureText->isEnabled());
}

TEST_F(MainFormTest, TheListModeButtonEditsTheRememberedFoldersInThePathWindow)
{
    const std::string a = makeFolder("A");
    const std::string gone = (folder_.path() / "Gone").string() + "/";
    writeProgramFile("morvellan.ini", "[Settings]\r\nPath=2\r\n[Path]\r\nPath1=" + a + "\r\n");
    TMainForm& form = open();
    // Added straight to the box, since this folder was not created on disk.
    form.ComboBoxPath->addItem(QString::fromStdString(gone));
    // The path window is modal: close it as soon as it runs.
    QTimer::singleShot(0, [] {
        if (QWidget* window = QApplication::activeModalWidget())
            window->close();
    });
    // click() comes back only when the path window has closed, so the timer has to be set before
    // it. With a delay of 0 it fires once the window's own event loop runs.
    form.ButtonPath->click();
    form.ComboBoxPath->hidePopup();

    ASSERT_EQ(form.ComboBoxPath->count(), 1); // the folder that is gone is dropped
    EXPECT_EQ(form.ComboBoxPath->itemText(0).toStdString(), a);
    EXPECT_TRUE(form.ComboBoxPath->currentText().isEmpty());
    EXPECT_FALSE(runButtonsUsable(form));
}

// A folder dialog that fails. Choosing a folder throws, while messages are still collected by
// ScriptedDialogs, so the report can be read back.
class FailingChooser : public ScriptedDialogs {
public:
    std::string chooseFolder(const std::string&, const std::string&) override
    {
        throw std::runtime_error("no dialog");
    }
};

TEST_F(MainFormTest, AFailingFolderChooserIsReportedAndChangesNothing)
{
    // The fixture's window reports to dialogs_, so this one is built by hand. The dialogs are
    // declared first and so outlive it.
    FailingChooser dialogs;
    TMainForm form(dialogs, programFolder_, {});
    form.show();
    form.SourcePath = "/x/";
    form.ButtonPath->click();
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"EXCEPTION in TMainForm.ButtonPathClick() Line 1300:\r\r/x/"});
    EXPECT_EQ(form.SourcePath, "/x/");
    EXPECT_FALSE(runButtonsUsable(form));
}

TEST_F(MainFormTest, AnUnwritableProgramFolderIsReportedAndTheWindowStillWorks)
{
    const std::string missing = programFolder_ + "missing/";
    TMainForm form(dialogs_, missing, {});
    form.show();
    ASSERT_EQ(dialogs_.messages().size(), 1u);
    EXPECT_NE(dialogs_.messages()[0].find("LANGUAGE_German.ini"), std::string::npos);
    // The languages come from the files in the program folder; with none written the list is
    // empty, yet the designed selections hold.
    EXPECT_EQ(form.ComboBoxLanguage->count(), 0);
    EXPECT_EQ(form.RadioGroupPixel->itemIndex(), 4);
    // Closing tries to write the settings and adds the second message.
    form.close();
    ASSERT_EQ(dialogs_.messages().size(), 2u);
    EXPECT_NE(dialogs_.messages()[1].find("morvellan.ini"), std::string::npos);
}

} // namespace
} // namespace morvellan
