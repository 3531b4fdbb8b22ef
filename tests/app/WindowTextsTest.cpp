/*
 * Follows the texts of the language tables to the places where a user meets them. TextsOf gathers
 * what a widget tree shows or tells a screen reader; textsOfModalWindow does the same for a window
 * that blocks its caller, and everythingShown combines both over the pages, the list mode and the
 * progress panel. The tests write language files into the program folder, open the window in a
 * language and search the gathered texts. Messages and titles come from the scripted dialogs,
 * which record them. The toolkit's own translations are checked last, since they are shared by the
 * whole application.
 */
#include "WindowFixture.h"

#include "platform/ElidedLabel.h"
#include "platform/RadioGroup.h"
#include "settings/LanguageFiles.h"
#include "settings/LanguageTables.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QToolButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

namespace morvellan {
namespace {

namespace fs = std::filesystem;

// Every text that root and the widgets in it show or give a screen reader; with
// visibleOnly, only those a user can see now.
QStringList TextsOf(QWidget* root, bool visibleOnly)
{
    // findChildren leaves root itself out, so it is put in front; its window title would be missed
    // otherwise.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QStringList texts;
    for (QWidget* widget : widgets) {
        if (visibleOnly && widget != root && !widget->isVisibleTo(root))
            continue;
        if (widget->isWindow())
            texts << widget->windowTitle();
        // The kinds are tested one by one without else, and a widget adds a text for each that
        // fits.
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* label = dynamic_cast<ElidedLabel*>(widget))
            texts << label->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        // Of the combo boxes only editable ones count, with the text in their edit; the entries of
        // a list are not gathered.
        if (auto* box = qobject_cast<QComboBox*>(widget); box && box->isEditable())
            texts << box->currentText();
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
            texts << spin->text(); // the quality box's text for the format's own quality
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            for (int i = 0; i < tabs->count(); ++i)
                if (!visibleOnly || tabs->isTabVisible(i))
                    texts << tabs->tabText(i);
        // With visibleOnly the tool tip of a disabled widget is left out, but its accessible texts
        // are still taken.
        if (!visibleOnly || widget->isEnabled())
            texts << widget->toolTip();
        texts << widget->accessibleName() << widget->accessibleDescription();
    }
    // A null QString equals an empty one, so this removes both kinds.
    texts.removeAll(QString());
    return texts;
}

// Keys the tables write that the window never reads (they were in the first files).
bool NotReadBack(const LanguageRow& row)
{
    // The keys are compared whole and with their case, and the section plays no part.
    for (const char* key : {"String_CurrentLanguage", "GroupBox1.caption", "PathButton1.caption", "PathButton2.caption",
                            "GroupBox2.caption", "CheckBox1.Caption", "CheckBox3.Caption"})
        if (std::strcmp(row.key, key) == 0)
            return true;
    return false;
}

class WindowTextsTest : public test::WindowFixture {
protected:
    // Runs action, which opens a modal window; answers what that window shows and closes it.
    QStringList textsOfModalWindow(const std::function<void()>& action, const std::function<void()>& inside = {})
    {
        // The timer is set before action runs, because action does not return while its modal
        // window is open; the timer's function then runs in that window's event loop. It calls
        // inside first, so that texts which inside brings up are gathered too, and closes the
        // window to let action return. If no modal window opens, the answer is empty.
        QStringList texts;
        QTimer::singleShot(0, [&] {
            if (QWidget* window = QApplication::activeModalWidget()) {
                if (inside)
                    inside();
                texts = TextsOf(window, false);
                window->close();
            }
        });
        action();
        return texts;
    }

    // What the window shows on each page, in the progress panel and in the path list window.
    QStringList everythingShown(TMainForm& form)
    {
        QStringList shown;
        for (QWidget* page : {form.Page1, form.Page2, form.AboutPage}) {
            form.PageControl1->setCurrentWidget(page);
            shown << TextsOf(&form, true);
        }
        // The list mode is shown on the first page only. Afterwards the folder mode goes back to 1
        // and the progress display is ended, so the caller gets the window back in its ordinary
        // state. Texts seen on several pages are in the list more than once.
        form.PageControl1->setCurrentWidget(form.Page1);
        form.RadioGroupPath->setItemIndex(2);
        shown << TextsOf(&form, true);
        shown << textsOfModalWindow([&] { form.ButtonPath->click(); });
        form.ComboBoxPath->hidePopup();
        form.RadioGroupPath->setItemIndex(1);
        form.postNumbers(WM_PROGRESS, 1, 2);
        shown << TextsOf(&form, true);
        form.postNumbers(WM_PROGRESS, 2, 0);
        return shown;
    }
};

TEST(LanguageTables, EveryRowHasAllThreeLanguagesWithTheSamePlaceholders)
{
    std::set<std::pair<std::string, std::string>> keys;
    for (const LanguageRow& row : LanguageRows) {
        SCOPED_TRACE(row.key);
        // Keys are compared in lower case, so two in one section that differ only in case count as
        // the same key.
        std::string lowerKey = row.key;
        std::transform(lowerKey.begin(), lowerKey.end(), lowerKey.begin(), ::tolower);
        EXPECT_TRUE(keys.insert({row.section, lowerKey}).second) << "a key twice";
        // The first tables leave two keys out in some languages; every later row has all three.
        if (std::strcmp(row.key, "PathButton2.caption") == 0 || std::strcmp(row.key, "GroupBox2.caption") == 0)
            continue;
        // Stops the test at a missing text, since strstr must not be given a null pointer.
        ASSERT_TRUE(row.german && row.english && row.dutch);
        // Compares whether a placeholder occurs, not where or how often: a German text with %2 and
        // a Dutch one without it fails, while a different word order is fine.
        for (const char* placeholder : {"%1", "%2"}) {
            const bool german = std::strstr(row.german, placeholder) != nullptr;
            EXPECT_EQ(std::strstr(row.english, placeholder) != nullptr, german) << placeholder;
            EXPECT_EQ(std::strstr(row.dutch, placeholder) != nullptr, german) << placeholder;
        }
    }
}

TEST_F(WindowTextsTest, EveryKeyOfTheTablesReachesTheWindowFromItsLanguageFile)
{
    // A language whose every text names its key, so that each can be found where it is shown.
    std::string probe;
    // The rows are gone through once for each section, so they need not be grouped in the table. A
    // row of any other section would not be written and would be reported as not shown at the end.
    for (const char* section : {"LocalStrings", "MainForm", "PathWindow"}) {
        probe += "[" + std::string(section) + "]\r\n";
        for (const LanguageRow& row : LanguageRows) {
            if (std::strcmp(row.section, section) != 0)
                continue;
            // A row may lack its German text, and a std::string must not be made from null.
            const std::string german = row.german ? row.german : "";
            probe += std::string(row.key) + "=@" + row.key + "@";
            // The blank belongs to what is written, not to what is looked for, hence the + 1. A
            // key K whose German text contains %1 gets the line K=@K@ %1, so the window still has
            // a place to put its value.
            for (const char* placeholder : {" %1", " %2"})
                if (german.find(placeholder + 1) != std::string::npos)
                    probe += placeholder;
            probe += "\r\n";
        }
    }
    // The file has to be there before the window opens, as openIn looks for its name in the
    // language box.
    writeProgramFile("LANGUAGE_Probe.ini", probe);
    TMainForm& form = openIn("Probe");
    // Keeps the test from opening a browser, and lets the window meet a page that cannot be
    // opened.
    form.OpenWebPage = [](const std::string&) { return false; };

    QStringList shown = TextsOf(&form, false);
    form.RadioGroupPath->setItemIndex(2); // the folder button's other caption
    shown << form.ButtonPath->text();
    // The button inside the path window is clicked while that window is open, so that its dialog
    // leaves a title or message in dialogs_ for the search below.
    shown << textsOfModalWindow([&] { form.ButtonPath->click(); },
                                [&] { QApplication::activeModalWidget()->findChild<QPushButton*>("AddPathButton")->click(); });
    form.ComboBoxPath->hidePopup();
    form.RadioGroupPath->setItemIndex(1);
    form.ButtonPath->click();
    form.ComboBoxPathKeyUp();
    shown << form.ComboBoxPath->currentText();
    for (const auto& [section, key] : {std::pair{"MainForm", "StatusBar1.Caption"},
                                       {"LocalStrings", "String_StatusFolderChosen"},
                                       {"LocalStrings", "String_StatusResized"},
                                       {"LocalStrings", "String_StatusShrunk"},
                                       {"LocalStrings", "String_StatusCancelled"},
                                       {"LocalStrings", "String_StatusRenamed"}}) {
        // A status is handed over in German with its value filled in, and StatusText gives it back
        // in the words of the chosen language. This reaches the status keys without running the
        // jobs behind them.
        form.SetStatusText(QString::fromStdString(GermanText(section, key)).replace("%1", "/x/"));
        shown << form.StatusText();
    }
    form.postNumbers(WM_PROGRESS, 1, 2);
    shown << form.ProgressLabel->text();
    form.postNumbers(WM_PROGRESS, 2, 0);

    form.ButtonHelp->click();
    form.PaypalButton->click();
    // An empty folder and sizes that are no numbers call up the refusals of both run buttons. The
    // path is set again before the second run, so that it does not depend on what the first one
    // left there.
    fs::create_directories(folder_.path() / "Empty");
    form.SourcePath = folder_.path().string() + "/Empty/";
    form.SizeEdit1->setText("abc");
    form.ResizeButton1Click();
    form.SourcePath = folder_.path().string() + "/Empty/";
    form.RadioGroupKB->setItemIndex(1);
    form.SizeEdit2->setText("abc");
    form.ResizeButton2Click();
    for (const std::string& text : dialogs_.messages())
        shown << QString::fromStdString(text);
    for (const std::string& text : dialogs_.titles())
        shown << QString::fromStdString(text);

    // The line breaks keep texts apart, so no key can seem to appear across two of them. The @ on
    // both sides make the match exact: a key Name is not found in @Name2@.
    const QString all = shown.join(QChar('\n'));
    for (const LanguageRow& row : LanguageRows) {
        if (NotReadBack(row))
            continue;
        EXPECT_TRUE(all.contains(QStringLiteral("@%1@").arg(QString::fromLatin1(row.key))))
            << row.section << " / " << row.key << " is not shown";
    }
}

TEST_F(WindowTextsTest, InEnglishAndDutchNoGermanTextIsLeftOnAnyPage)
{
    // German texts that another language writes differently, and that cannot stand for
    // anything else on the window.
    const auto germanOnly = [](const char* LanguageRow::*column) {
        QStringList texts;
        // Rows written alike in both languages are left out, as their text would be no sign of
        // German. Only the part before %1 is kept, because a value takes its place on the window:
        // "Datei %1 fehlt" becomes "Datei".
        for (const LanguageRow& row : LanguageRows)
            if (row.german && row.*column && std::strcmp(row.german, row.*column) != 0)
                texts << QString::fromUtf8(row.german).section(QStringLiteral("%1"), 0, 0).trimmed();
        return texts;
    };
    // Finds German that does not come from the tables as well. Dutch letters such as ë and ï are
    // not in the list.
    const QString umlauts = QStringLiteral("äöüÄÖÜß");
    for (const auto& [language, column] : {std::pair{"English", &LanguageRow::english}, {"Dutch", &LanguageRow::dutch}}) {
        SCOPED_TRACE(language);
        TMainForm& form = openIn(language);
        const QStringList german = germanOnly(column);
        for (const QString& text : everythingShown(form)) {
            for (const QChar c : umlauts)
                EXPECT_FALSE(text.contains(c)) << text.toStdString();
            // A text that starts with %1 leaves an empty beginning, which every text starts with,
            // so it is passed over.
            for (const QString& designed : german)
                EXPECT_FALSE(!designed.isEmpty() && text.startsWith(designed)) << text.toStdString();
        }
    }
}

TEST_F(WindowTextsTest, StatusTextsAndCountsFollowTheLanguageAlsoWhenItChanges)
{
    TMainForm& form = openIn("English");
    const std::string fotos = makePictures(3);
    form.SourcePath = fotos;
    form.RadioGroupPixel->setItemIndex(7);
    form.ResizeButton1Click();
    // The job's closing status can be read only after the job is done.
    form.WaitForJob();
    EXPECT_EQ(form.StatusText().toStdString(), "Last action = all files resized in the folder " + fotos);

    // A new language shows the last status again in its words; a text that is none of the
    // window's (a file name) stays as it is.
    form.ComboBoxLanguage->setCurrentIndex(form.ComboBoxLanguage->findText("Dutch"));
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is sent by hand.
    emit form.ComboBoxLanguage->activated(form.ComboBoxLanguage->currentIndex());
    // The folder is carried over unchanged while the words around it are replaced.
    EXPECT_EQ(form.StatusText().toStdString(), "Laatste actie = formaat van alle bestanden gewijzigd in de map " + fotos);
    form.postText(WM_STATUSTEXT, 0, "IMG_0001.jpg  No 2 - test Size:  800 x 600");
    EXPECT_EQ(form.StatusText(), "IMG_0001.jpg  No 2 - test Size:  800 x 600");
    // Posted in German and shown in Dutch: the count 12 is taken out of the one sentence and put
    // in another place in the other.
    form.postText(WM_STATUSTEXT, 0, "Letzte Aktion =  Umbenennen von 12 Dateien");
    EXPECT_EQ(form.StatusText(), "Laatste actie =  12 bestanden hernoemd");
    form.postNumbers(WM_PROGRESS, 1, 54);
    EXPECT_EQ(form.ProgressLabel->text(), "Voortgang:  1 van  54  bestanden");
    form.postNumbers(WM_PROGRESS, 1, 0);
}

TEST_F(WindowTextsTest, AnOlderLanguageFileShowsGermanForTheKeysItDoesNotHave)
{
    // A user's file made from the first tables: its own captions, German for what came later,
    // and the first tables' rule (empty) for a first-table key it lacks.
    writeProgramFile("LANGUAGE_Old.ini", "[MainForm]\r\nPages[0].Caption=Old page\r\n"
                                         "PreViewCheckBox.Caption=Mine\r\n");
    // Two rules meet here: the second tab's caption, a key of the first tables, becomes empty,
    // while the later keys fall back to German. Neither case may bring up a message.
    TMainForm& form = openIn("Old");
    EXPECT_EQ(form.PageControl1->tabText(0), "Old page");
    EXPECT_EQ(form.PageControl1->tabText(1), "");
    EXPECT_EQ(form.PreViewCheckBox->text(), "Mine");
    EXPECT_EQ(form.RadioGroupMaxSize->itemText(1), "Höhe (Y)");
    EXPECT_EQ(form.AbbrechenBitBtn->text(), "abbrechen");
    EXPECT_EQ(form.RemoveGpsCheckBox->text(), "GPS-Position entfernen");
    EXPECT_TRUE(dialogs_.messages().empty());
}

TEST_F(WindowTextsTest, TheToolkitsOwnTextsFollowTheBuiltInLanguages)
{
    // Asks the application anew at each call, because the answer depends on the translators
    // installed at that moment. With none that knows the word, translate gives back the source
    // text "Cancel".
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    const std::pair<const char*, const char*> cases[] = {
        {"Dutch", "Annuleren"}, {"German", "Abbrechen"}, {"English", "Cancel"}};
    // English comes last, so that "Cancel" also proves that the German translation before it is
    // gone.
    for (const auto& [language, text] : cases) {
        openIn(language);
        EXPECT_EQ(cancel(), text) << language;
    }
    // A language of the user's own leaves the toolkit in English; so does the window's end.
    writeProgramFile("LANGUAGE_Mine.ini", "[MainForm]\r\n");
    // Starts in German and changes within the same window, so there is a translation in place that
    // the user's language has to remove.
    openIn("German");
    form_->ComboBoxLanguage->setCurrentIndex(form_->ComboBoxLanguage->findText("Mine"));
    emit form_->ComboBoxLanguage->activated(form_->ComboBoxLanguage->currentIndex());
    EXPECT_EQ(cancel(), "Cancel");
    openIn("Dutch");
    // Destroys the window while Dutch is in use; the fixture's own reset then finds nothing left
    // to do.
    form_.reset();
    EXPECT_EQ(cancel(), "Cancel");
}

} // namespace
} // namespace morvellan
