/*
 * Lets the user edit the short list of folders held by a combo box that the caller owns. The
 * dialog copies the box's entries into its own list when it is built, adds and removes entries
 * there, and writes the list back when it ends. Until then the box keeps its old entries; only its
 * enabled state follows the edits at once. Two free functions wrap the folder choosers, so that a
 * chosen folder comes back ending in a slash and a cancelled choice comes back empty.
 */
#include "app/windows/SelectPathWindow.h"

#include "platform/Dialogs.h"
#include "platform/JobLog.h"
#include "settings/LanguageFiles.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace morvellan {

namespace {

// Limits what is read from the box, what can be added and what is written back.
constexpr int MaxRememberedFolders = 3;

bool EndsWithSlash(const std::string& path)
{
    return !path.empty() && path.back() == '/';
}

bool IsFolder(const std::string& path)
{
    // With the error code, a path that can't be examined counts as no folder instead of throwing.
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

} // namespace

// An empty result is passed on without a slash, because "/" would name the root folder: "/home/a"
// becomes "/home/a/", "" stays "".
std::string SelectFolder(Dialogs& dialogs, const std::string& startFolder, const std::string& title)
{
    std::string folder = dialogs.chooseFolder(title, startFolder);
    if (folder.empty() || EndsWithSlash(folder))
        return folder;
    return folder + "/";
}

// Title and start folder come in the opposite order to SelectFolder; both are strings, so the
// compiler won't notice a swap.
std::string BrowseForFolder(Dialogs& dialogs, const std::string& title, const std::string& startFolder)
{
    std::string folder = dialogs.browseFolderFrom(title, startFolder);
    if (folder.empty() || EndsWithSlash(folder))
        return folder;
    return folder + "/";
}

TPathWindow::TPathWindow(QWidget* parent, QComboBox* comboBoxPath, Dialogs& dialogs)
    : QDialog(parent)
    , comboBoxPath_(comboBoxPath)
    , dialogs_(dialogs)
{
    setWindowTitle(QStringLiteral("Verzeichnis-Liste bearbeiten"));
    setFixedSize(373, 209);
    QFont designFont(QStringLiteral("MS Sans Serif"));
    designFont.setPixelSize(11);
    setFont(designFont);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(16, 16, 345, 145);

    LabelDescription = new QLabel(QStringLiteral("Verzeichnis - Liste"), this);
    LabelDescription->move(24, 24);
    LabelDescription->adjustSize(); // the label grows with its text

    PathListBox = new QListWidget(this);
    PathListBox->setObjectName(QStringLiteral("PathListBox"));
    PathListBox->setGeometry(24, 40, 321, 81);
    PathListBox->setAccessibleName(LabelDescription->text());
    QPalette listPalette = PathListBox->palette();
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    PathListBox->setPalette(listPalette);

    AddPathButton = new QPushButton(QStringLiteral("neues Verzeichnis hinzufügen"), this);
    AddPathButton->setObjectName(QStringLiteral("AddPathButton"));
    AddPathButton->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from OK.
    AddPathButton->setAutoDefault(false);
    AddPathButton->setGeometry(24, 128, 161, 22);
    connect(AddPathButton, &QPushButton::clicked, this, &TPathWindow::AddPathButtonClick);

    DeletePathButton = new QPushButton(QStringLiteral("Verzeichnis entfernen"), this);
    DeletePathButton->setObjectName(QStringLiteral("DeletePathButton"));
    DeletePathButton->setFlat(true);
    DeletePathButton->setAutoDefault(false);
    DeletePathButton->setGeometry(192, 128, 153, 22);
    connect(DeletePathButton, &QPushButton::clicked, this, &TPathWindow::DeletePathButtonClick);

    PlaceButtons();

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(16, 176, 345, 25);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // Comes last because it fills PathListBox and may disable AddPathButton, which must exist by
    // then.
    FormCreate();
}

void TPathWindow::PlaceButtons()
{
    // The design widths were made for a narrower font; a wider one must not cut the
    // captions, so the buttons grow as far as the frame allows.
    const int addWidth = std::max(161, AddPathButton->sizeHint().width());
    // The delete button keeps a gap of 7 pixels: an add button 200 wide moves it from 192 to 24 +
    // 200 + 7 = 231.
    const int deleteLeft = std::max(192, 24 + addWidth + 7);
    const int deleteWidth = std::max(153, DeletePathButton->sizeHint().width());
    AddPathButton->setGeometry(24, 128, addWidth, 22);
    // 353 is 8 pixels inside the frame's right edge (16 + 345 = 361). With the left edge at 231,
    // at most 122 pixels remain, even if the caption wants more.
    DeletePathButton->setGeometry(deleteLeft, 128, std::min(deleteWidth, 353 - deleteLeft), 22);
}

void TPathWindow::ApplyLanguage(const LanguageTexts& texts)
{
    const auto text = [&](const char* key) { return QString::fromStdString(texts.text("PathWindow", key)); };
    setWindowTitle(text("Caption"));
    LabelDescription->setText(text("LabelDescription.caption"));
    LabelDescription->adjustSize();
    PathListBox->setAccessibleName(LabelDescription->text());
    AddPathButton->setText(text("AddPathButton.caption"));
    DeletePathButton->setText(text("DeletePathButton.caption"));
    Button1->setText(text("Button1.caption"));
    chooserTitle_ = texts.text("LocalStrings", "String_FolderChooserTitle");
    // The new captions can need other widths, so this must follow the setText calls.
    PlaceButtons();
}

void TPathWindow::FormCreate()
{
    // Folders that no longer exist are dropped here, and so from the path box too.
    const int count = std::min(comboBoxPath_->count(), MaxRememberedFolders);
    // Only the first three entries are looked at, so a dropped one isn't replaced by a fourth.
    for (int i = 0; i < count; ++i) {
        const QString folder = comboBoxPath_->itemText(i);
        if (!folder.isEmpty() && IsFolder(folder.toStdString()))
            PathListBox->addItem(folder);
    }
    if (PathListBox->count() == MaxRememberedFolders)
        AddPathButton->setEnabled(false);
}

void TPathWindow::AddPathButtonClick()
{
    if (PathListBox->count() >= MaxRememberedFolders)
        return;
    const std::string folder = BrowseForFolder(dialogs_, chooserTitle_, BrowseFolder);
    if (folder.empty())
        return;
    // The next choice starts here, also when this one is refused below.
    BrowseFolder = folder;
    // Only absolute folders can serve as a source folder later.
    if (folder.front() != '/')
        return;
    const QString entry = QString::fromStdString(folder);
    for (int i = 0; i < PathListBox->count(); ++i) {
        // The comparison is by exact text, so "/a" and "/a/" count as different folders.
        if (PathListBox->item(i)->text() == entry)
            return;
    }
    PathListBox->addItem(entry);
    if (PathListBox->count() == MaxRememberedFolders)
        AddPathButton->setEnabled(false);
    if (PathListBox->count() >= 1)
        DeletePathButton->setEnabled(true);
    // Undoes the disabling done when the last entry was deleted.
    comboBoxPath_->setEnabled(true);
}

void TPathWindow::DeletePathButtonClick()
{
    // takeItem hands the item over to the caller, so it has to be deleted here. Without a
    // selection the list stays as it is and only the message is given.
    const QList<QListWidgetItem*> selected = PathListBox->selectedItems();
    if (selected.isEmpty())
        DbgMsg(dialogs_, "TPathWindow.DeletePathButtonClick() - PathListBox.Items.Delete", 144);
    else
        delete PathListBox->takeItem(PathListBox->row(selected.front()));

    if (PathListBox->count() < MaxRememberedFolders)
        AddPathButton->setEnabled(true);
    if (PathListBox->count() == 0) {
        DeletePathButton->setEnabled(false);
        comboBoxPath_->setEnabled(false);
    }
}

void TPathWindow::FormClose()
{
    // The box is rebuilt from the list, so its earlier entries, including those past the third,
    // are gone afterwards.
    comboBoxPath_->clear();
    comboBoxPath_->setEditText(QString());
    const int count = std::min(PathListBox->count(), MaxRememberedFolders);
    for (int i = 0; i < count; ++i)
        comboBoxPath_->addItem(PathListBox->item(i)->text());
    // Adding the first item makes it the current one; the box's text stays empty.
    comboBoxPath_->setCurrentIndex(-1);
    comboBoxPath_->setEditText(QString());
}

// OK, Escape and closing the window all end here, so the edits are kept whatever the result. The
// box is filled before the base class finishes the dialog, and so is ready when the caller
// continues.
void TPathWindow::done(int result)
{
    FormClose();
    QDialog::done(result);
}

} // namespace morvellan
