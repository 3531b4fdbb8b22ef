/*
 * Checks how folders are chosen and how the list of up to three folders is edited. SelectFolder()
 * and BrowseForFolder() turn the chooser's answer into a path ending in the separator, or an empty
 * string on cancel. TPathWindow fills its list from the main window's combo box when constructed,
 * changes it through the add and delete buttons, and writes it back when closed. ScriptedDialogs
 * supplies queued folder answers and records titles, start folders and messages, so the tests run
 * without a user.
 */
#include "app/windows/SelectPathWindow.h"

#include "support/ScriptedDialogs.h"

#include "TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>

namespace morvellan {
namespace {

using test::Application;
using test::EnsureApplication;

// An empty answer plays the cancelled chooser, and an empty result is what the caller then gets.
struct ChooserCase {
    std::string answer;
    std::string result;
};

TEST(SelectFolder, AddsTheSeparatorExceptToTheRootAndGivesEmptyOnCancel)
{
    const ChooserCase cases[] = {
        {"/", "/"},
        {"/home/x", "/home/x/"},
        {"/home/x/", "/home/x/"},
        {"/media/Bäume", "/media/Bäume/"},
        {"", ""},
    };
    for (const ChooserCase& c : cases) {
        // A new object for each case keeps the recorded titles and start folders to exactly one
        // entry.
        ScriptedDialogs dialogs;
        dialogs.queueFolder(c.answer);
        EXPECT_EQ(SelectFolder(dialogs, "/home/start/"), c.result) << c.answer;
        EXPECT_EQ(dialogs.titles(), std::vector<std::string>{"Bitte wählen Sie einen Ordner aus:"});
        EXPECT_EQ(dialogs.startFolders(), std::vector<std::string>{"/home/start/"});
    }
}

TEST(BrowseForFolder, AnswersTheFolderEndingInTheSeparatorOrEmptyOnCancel)
{
    const ChooserCase cases[] = {
        {"/media/Bäume", "/media/Bäume/"},
        {"/media/fotos/", "/media/fotos/"},
        {"/", "/"},
        {"", ""},
    };
    for (const ChooserCase& c : cases) {
        ScriptedDialogs dialogs;
        dialogs.queueFolder(c.answer);
        EXPECT_EQ(BrowseForFolder(dialogs), c.result) << c.answer;
        EXPECT_EQ(dialogs.titles(), std::vector<std::string>{"Bitte wählen Sie einen Ordner aus:"});
    }
}

// Three real folders and the main window's path box.
class PathListWindow : public ::testing::Test {
protected:
    Application application;

    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs without its
    // folders.
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        for (const char* name : {"a", "b", "Bäume"})
            ASSERT_TRUE(QDir(tree.path()).mkdir(QString::fromUtf8(name)));
    }

    // Only builds the path, ending in the separator as the window lists it; the folder need not
    // exist.
    std::string folder(const char* name) const
    {
        return tree.path().toStdString() + "/" + name + "/";
    }
    void remember(const std::vector<std::string>& folders)
    {
        for (const std::string& f : folders)
            comboBoxPath.addItem(QString::fromStdString(f));
    }
    static std::vector<std::string> entries(const QListWidget& list)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < list.count(); ++i)
            texts.push_back(list.item(i)->text().toStdString());
        return texts;
    }
    std::vector<std::string> boxItems() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < comboBoxPath.count(); ++i)
            texts.push_back(comboBoxPath.itemText(i).toStdString());
        return texts;
    }

    QTemporaryDir tree;
    QComboBox comboBoxPath;
    ScriptedDialogs dialogs;
};

// The limit of three is applied to the box's entries before the check for existence: "a" stays,
// the missing and the empty entry drop out, and "b" is never reached because it is fourth. The
// single remaining entry leaves room, so Add is enabled.
TEST_F(PathListWindow, OpensWithTheFirstThreeExistingFoldersOnly)
{
    remember({folder("a"), tree.path().toStdString() + "/gone/", "", folder("b")});
    TPathWindow window(nullptr, &comboBoxPath, dialogs);
    EXPECT_EQ(entries(*window.PathListBox), (std::vector<std::string>{folder("a")}));
    EXPECT_TRUE(window.AddPathButton->isEnabled());
    EXPECT_EQ(window.windowTitle(), "Verzeichnis-Liste bearbeiten");
}

TEST_F(PathListWindow, ThreeEntriesDisableAddAndRemovingOneEnablesItAgain)
{
    remember({folder("a"), folder("b"), folder("Bäume")});
    TPathWindow window(nullptr, &comboBoxPath, dialogs);
    EXPECT_EQ(window.PathListBox->count(), 3);
    EXPECT_FALSE(window.AddPathButton->isEnabled());

    // click() does nothing on a disabled button, so the handler is called directly to show that it
    // keeps the limit itself.
    window.AddPathButtonClick();
    EXPECT_TRUE(dialogs.titles().empty()) << "a full list asks for no folder";

    window.PathListBox->item(1)->setSelected(true);
    window.DeletePathButton->click();
    EXPECT_EQ(entries(*window.PathListBox), (std::vector<std::string>{folder("a"), folder("Bäume")}));
    EXPECT_TRUE(window.AddPathButton->isEnabled());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(PathListWindow, AddsOnlyNewAbsoluteFolders)
{
    remember({folder("a")});
    // Disabled beforehand so that the check at the end proves that adding a folder enables the box
    // again.
    comboBoxPath.setEnabled(false);
    TPathWindow window(nullptr, &comboBoxPath, dialogs);
    // The braced list below needs one common element type, hence the explicit std::string around
    // the literals.
    const std::string a = folder("a");
    for (const std::string& answer : {std::string(""), a, a.substr(0, a.size() - 1), std::string("fotos/urlaub"),
                                      folder("A"), folder("Bäume")})
        dialogs.queueFolder(answer);
    // Each click takes one queued answer. Add must stay enabled through the first five: four
    // answers add nothing and the fifth makes two entries. The sixth fills the list to three and
    // disables it.
    for (int i = 0; i < 6; ++i)
        window.AddPathButton->click();

    // Cancel, the listed folder with and without its separator, and a relative folder
    // add nothing; the comparison is exact, so a folder differing in case is added.
    EXPECT_EQ(entries(*window.PathListBox), (std::vector<std::string>{a, folder("A"), folder("Bäume")}));
    EXPECT_FALSE(window.AddPathButton->isEnabled());
    EXPECT_TRUE(window.DeletePathButton->isEnabled());
    EXPECT_TRUE(comboBoxPath.isEnabled());
    EXPECT_TRUE(dialogs.messages().empty());
}

// Delete starts enabled even with no entries; the failed attempt is what disables it together with
// the path box.
TEST_F(PathListWindow, DeletingFromAnEmptyListReportsAndDisablesDeleteAndThePathBox)
{
    TPathWindow window(nullptr, &comboBoxPath, dialogs);
    EXPECT_TRUE(window.DeletePathButton->isEnabled());
    window.DeletePathButton->click();
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{
                  "DbgMsg:  Exception in TPathWindow.DeletePathButtonClick() - PathListBox.Items.Delete in line 144"});
    EXPECT_FALSE(window.DeletePathButton->isEnabled());
    EXPECT_FALSE(comboBoxPath.isEnabled());
}

TEST_F(PathListWindow, DeletingWithoutASelectionReportsAndKeepsTheList)
{
    remember({folder("a"), folder("b")});
    TPathWindow window(nullptr, &comboBoxPath, dialogs);
    // NoUpdate makes row 0 current without selecting it. Deletion goes by the selection, so this
    // still counts as nothing selected, and with two entries left Delete stays enabled.
    window.PathListBox->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    window.DeletePathButtonClick();
    EXPECT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(window.PathListBox->count(), 2);
    EXPECT_TRUE(window.DeletePathButton->isEnabled());
}

// There is no way to cancel: Escape and the title bar keep the edits just as OK does. Each round
// starts from "a" and "b", deletes the first and adds "Bäume", so the box must end with "b" and
// "Bäume".
TEST_F(PathListWindow, EveryWayOfClosingWritesTheListBackWithAnEmptyText)
{
    const std::vector<std::pair<const char*, std::function<void(TPathWindow&)>>> closings = {
        {"OK", [](TPathWindow& w) { w.Button1->click(); }},
        {"Escape", [](TPathWindow& w) { w.reject(); }},
        {"title bar", [](TPathWindow& w) { w.close(); }},
    };
    for (const auto& [how, closeIt] : closings) {
        SCOPED_TRACE(how);
        comboBoxPath.clear();
        comboBoxPath.setEditable(true);
        remember({folder("a"), folder("b")});
        // A prompt typed into the box, not one of its items; it must be gone after closing,
        // although the box has entries again.
        comboBoxPath.setEditText("- Bitte Verzeichnis wählen -");
        // Built after the box is filled, because the constructor reads the entries.
        TPathWindow window(nullptr, &comboBoxPath, dialogs);
        window.PathListBox->item(0)->setSelected(true);
        window.DeletePathButtonClick();
        dialogs.queueFolder(folder("Bäume"));
        window.AddPathButtonClick();
        window.show();
        closeIt(window);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(boxItems(), (std::vector<std::string>{folder("b"), folder("Bäume")}));
        EXPECT_TRUE(comboBoxPath.currentText().isEmpty());
    }
}

} // namespace
} // namespace morvellan
