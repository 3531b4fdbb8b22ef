#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

namespace morvellan {

class Dialogs;
class LanguageTexts;

// The title of both folder choosers.
inline constexpr const char* FolderChooserTitle = "Bitte wählen Sie einen Ordner aus:";

// The folder-selection dialog opened at startFolder. Answers the chosen folder with
// "/" appended (the root "/" stays as it is), or "" when the user cancels. The title is
// the German one unless the window's language gives another.
std::string SelectFolder(Dialogs& dialogs, const std::string& startFolder,
                         const std::string& title = FolderChooserTitle);

// The folder browser, opened at startFolder (the browser's own start when empty).
// Answers the chosen folder ending in "/", or "" when the user cancels.
std::string BrowseForFolder(Dialogs& dialogs, const std::string& title = FolderChooserTitle,
                            const std::string& startFolder = {});

// Edits the remembered source folders of the main window's path box: copies them in
// when it opens, lets the user add (at most three, absolute, no duplicates) and
// remove folders, and writes the list back into the box when it closes, however it
// is closed. Modal; a new window for every opening.
class TPathWindow : public QDialog {
    Q_OBJECT

public:
    // comboBoxPath is the main window's box of remembered folders.
    TPathWindow(QWidget* parent, QComboBox* comboBoxPath, Dialogs& dialogs);

    QFrame* Bevel1 = nullptr;
    QLabel* LabelDescription = nullptr;
    QListWidget* PathListBox = nullptr;
    QPushButton* AddPathButton = nullptr;
    QPushButton* DeletePathButton = nullptr;
    QPushButton* Button1 = nullptr;

    // The texts of the main window's language (the window's design is German).
    void ApplyLanguage(const LanguageTexts& texts);
    // The folder the chooser opens at; after a choice, the folder chosen.
    std::string BrowseFolder;

    void FormCreate();
    void AddPathButtonClick();
    void DeletePathButtonClick();
    void FormClose();

    // Every way of closing (OK, Escape, the title bar) ends here.
    void done(int result) override;

private:
    // The buttons grow with their captions as far as the frame allows.
    void PlaceButtons();

    QComboBox* comboBoxPath_;
    Dialogs& dialogs_;
    std::string chooserTitle_ = FolderChooserTitle;
};

} // namespace morvellan
