#pragma once

#include "convert/vocabulary/OutputFormat.h"
#include "platform/JobLog.h"
#include "platform/MessageReceiver.h"
#include "settings/LanguageFiles.h"
#include "settings/SettingsTarget.h"

#include <QRect>
#include <QWidget>

#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class QToolButton;
class QTranslator;

namespace morvellan {

class ColorButton;
class Dialogs;
class ElidedLabel;
class GuiThreadDialogs;
class GuiThreadReceiver;
class JobRunner;
class RadioGroup;
class TMessageForm;

// The main window: source folder, size limits, options and language on its pages,
// the two run buttons, the progress panel, and the settings kept between runs. It is
// the receiver of the messages of the jobs it starts; they run on a worker thread.
class TMainForm : public QWidget, public SettingsTarget, public MessageReceiver {
public:
    // dialogs answers every message box and folder dialog of the window; programFolder
    // (ending in "/") holds the settings and language files; arguments are the
    // command-line arguments without the program name.
    TMainForm(Dialogs& dialogs, std::string programFolder, std::vector<std::string> arguments,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // Controls.
    QTabWidget* PageControl1 = nullptr;
    QWidget* Page1 = nullptr;
    QWidget* Page2 = nullptr;
    QWidget* AboutPage = nullptr;
    QWidget* FileNamesPage = nullptr;
    QFrame* ProgressPanel = nullptr;
    QCheckBox* PreViewCheckBox = nullptr;
    QCheckBox* RemoveGpsCheckBox = nullptr; // the copies go without the GPS position
    QCheckBox* NoEnlargeCheckBox = nullptr; // a picture within the limit keeps its own size
    QCheckBox* KeepOrientationCheckBox = nullptr; // the copies keep the stored pixels and EXIF Orientation
    // The copies' format and quality (0: the format's own), for the resize and file-size jobs.
    QLabel* OutputFormatLabel = nullptr;
    QComboBox* OutputFormatBox = nullptr;
    QLabel* QualityLabel = nullptr;
    QSpinBox* QualityBox = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    QLabel* Image2 = nullptr;
    RadioGroup* RadioGroupMaxSize = nullptr;
    RadioGroup* RadioGroupPixel = nullptr;
    QLineEdit* SizeEdit1 = nullptr;
    QGroupBox* GroupBoxOptions = nullptr;
    QCheckBox* OverwriteCheckBox = nullptr;
    QCheckBox* TextCheckBox = nullptr;
    QLineEdit* PictureText = nullptr;
    RadioGroup* RadioGroupPath = nullptr;
    QPushButton* ButtonPath = nullptr;
    QLineEdit* PathEdit = nullptr;
    QComboBox* ComboBoxPath = nullptr;
    QComboBox* ComboBoxLanguage = nullptr;
    QToolButton* ButtonHelp = nullptr;

    QLabel* Image3 = nullptr;
    RadioGroup* RadioGroupKB = nullptr;
    QLineEdit* SizeEdit2 = nullptr;

    QPushButton* PaypalButton = nullptr;

    RadioGroup* RadioGroup3 = nullptr;
    QPushButton* EditFileNameButton = nullptr;
    QToolButton* FileNamesHelpButton = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QGroupBox* GroupBox5 = nullptr;

    // Created by the window-mode construction only.
    ColorButton* ResizeButton1 = nullptr;
    ColorButton* ResizeButton2 = nullptr;

    // Progress panel.
    QLabel* ProgressLabel = nullptr;
    ElidedLabel* FileNameLabel = nullptr; // a long path loses its middle, and is the tooltip
    QProgressBar* ProgressBar1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* ImgView01 = nullptr;
    QLabel* ImgView02 = nullptr;
    QLabel* ImgView03 = nullptr;
    QLabel* ImgView04 = nullptr;
    QLabel* ImgView05 = nullptr;
    QLabel* NumLabel1 = nullptr;
    QLabel* NumLabel2 = nullptr;
    QLabel* NumLabel3 = nullptr;
    QLabel* NumLabel4 = nullptr;
    QLabel* NumLabel5 = nullptr;
    QPushButton* AbbrechenBitBtn = nullptr;

    // State the settings fill and the jobs receive.
    std::string SourcePath;
    std::string DestinationPath;
    std::int32_t ChosenPixelSize = 0;
    std::int32_t MaxWidth = 0;
    std::int32_t MaxHeight = 0;
    std::int32_t ChosenKB = 0;
    std::int32_t TargetKB = 0;
    std::int32_t PixelSize = 0;
    bool OverwriteFiles = false;
    std::string CopyrightText;
    std::uint8_t TextPosition = 0;
    bool AutoRun = false;
    // How the unattended run ended, for the program's exit status: 0 when every picture was
    // written or was there already, 3 when a file failed or was not valid (or the run
    // stopped on an error).
    int UnattendedExitStatus() const { return unattendedExitStatus_.load(); }
    morvellan::LogLines LogLines;
    std::int32_t LanguageCode = 0;
    bool PreView = false;
    int WorkerMemoryMB = 2048; // the address space of each picture worker of a job
    int JobMemoryMB = 0;       // the memory a job's pictures may take together; 0: a share of what is free
    // The folder the path list window's chooser opened last.
    std::string PathListFolder;
    // Set by the help button; there is no help viewer.
    std::string HelpFile;
    // Opens a web page in the user's browser; false when there is none.
    std::function<bool(const std::string& address)> OpenWebPage;
    // The last file name received with WM_FILENAME; the preview loads it.
    std::string CurrentFileName;
    // The log window, made at the end of the first job.
    TMessageForm* MessageForm = nullptr;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void RadioGroupPixelClick();
    void SizeEdit1Change();
    void TextCheckBoxClick();
    // False when the custom kB text is not a whole number. Only a run reports it (report):
    // a box at a keystroke would take the focus from the text being typed.
    bool RadioGroupKBClick(bool report = false);
    void RadioGroupPathClick();
    void ComboBoxPathKeyUp();
    void ComboBoxPathSelect(int index);
    void ComboBoxLanguageChange(int index);
    void PreViewCheckBoxClick();
    // The format and quality chosen under the pages, for the resize and file-size jobs.
    OutputChoice ChosenOutput() const;
    void PageControl1Change();
    void ButtonPathClick();
    void ButtonHelpClick();
    void PaypalButtonClick();
    void ResizeButton1Click();
    void ResizeButton2Click();
    void EditFileNameButtonClick();

    // Language files beside the program.
    void FillLanguageComboBox(QComboBox* box);
    void ApplyLanguage(const std::string& languageName);

    // Enabled run buttons show the gradient, disabled ones the flat face.
    void SetRunButtonsEnabled(bool enabled);
    // The text of the status bar's panel, in the window's language.
    QString StatusText() const;
    // Shows a status text the window or a job made (in German), in the window's language.
    void SetStatusText(const QString& text);
    // The text of a key in the window's language (see LanguageTexts).
    QString LanguageText(const char* section, const char* key) const;

    // Job control.
    bool BeginJob();
    void AbbrechenBitBtnClick();
    void ClearPreview();
    void ShowProgress(std::int64_t n, std::int64_t t, const std::string& path);

    // The receivers of the job messages (delivered on the GUI thread).
    void post(const Message& message) override;
    void WMprogress(std::int64_t wParam, std::int64_t lParam);
    void WMfilename(std::int64_t wParam, const std::string& text);
    void WMstatustext(const std::string& text);
    void WMcanceljob();

    // Read by the running job at its check points.
    const std::atomic<bool>& CancelRequested() const;
    bool JobRunning() const;
    // Runs the event loop until the running job has ended (returns at once without one).
    void WaitForJob();

    // Settings file.
    void applyText(SettingKey key, const std::string& value) override;
    void applyInteger(SettingKey key, int value) override;
    void applyBool(SettingKey key, bool value) override;
    std::string textOf(SettingKey key) const override;
    int integerOf(SettingKey key) const override;
    bool boolOf(SettingKey key) const override;
    std::vector<std::string> rememberedFolders() const override;
    void addRememberedFolder(const std::string& folder) override;
    std::string sourcePath() const override;
    void setSourcePath(const std::string& folder) override;
    bool sourcePathFromCommandLine() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Escape cancels a running job, as the cancel button does.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A local folder dropped on the window becomes the source folder, as one chosen with
    // ButtonPath does; anything else (files, several items, remote addresses) is refused,
    // and so is every drop while a job runs.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildPages();
    void BuildPage1();
    void BuildPage2();
    void BuildAboutPage();
    void BuildFileNamesPage();
    void BuildProgressPanel();
    void CreateRunButtons();
    void ShowPathModeControls();
    void SetLanguageCaption(int target, const QString& text);
    // The texts added to the tables after the first ones, and the toolkit's own texts.
    void ApplyLanguageTexts();
    void LoadToolkitTranslation(const std::string& languageName);
    // The box's entry for the language of the user's locale (German when none is built in).
    int FirstStartLanguageIndex() const;
    void MoveSharedControls(QWidget* page);
    // One Tab order through the page in reading order, the run button last but for help.
    void ArrangeTabOrder(QWidget* page);
    // Back to the stored place, when that is on a screen now.
    void RestoreWindowPosition();

    // The unattended run: the arguments read into the window's state (true when there
    // were any), and the run of the two tree jobs at the first show.
    bool ReadCommandLine();
    void CommandLineRun();

    void JobEnded();
    void ShowJobEnd();
    void RenamingEnded();

    Dialogs& dialogs_;
    std::string programFolder_;
    std::vector<std::string> arguments_;
    bool shown_ = false;
    bool closeAfterJob_ = false;
    ElidedLabel* statusPanel_ = nullptr;
    std::string statusSource_; // the status text as it was made, shown again in a new language
    LanguageTexts texts_;      // the applied language; German until one is applied
    std::unique_ptr<QTranslator> toolkitTranslation_;
    QString idleTitle_; // the caption while no job runs; a run shows its count before it
    int storedLeft_ = NoWindowPosition;
    int storedTop_ = NoWindowPosition;
    QLabel* aboutWrittenBy_ = nullptr;
    QLabel* aboutPlea_ = nullptr;
    QLabel* aboutSupport_ = nullptr;
    QLabel* aboutWriteTo_ = nullptr;
    QRect languageBoxPlace_; // beside the folder button on the two resize pages
    std::array<QLabel*, 5> imgViews_{};
    std::array<QLabel*, 5> numLabels_{};

    JobRunner* jobRunner_ = nullptr;
    bool renaming_ = false; // the running job is the renaming
    std::unique_ptr<GuiThreadReceiver> jobReceiver_;
    std::unique_ptr<GuiThreadDialogs> jobDialogs_;
    // The unattended run's receiver: the log window, reached from the job's thread.
    std::unique_ptr<GuiThreadReceiver> logWindowReceiver_;
    std::atomic<int> unattendedExitStatus_{0};
    // What the running job writes; its new lines reach LogLines with each message.
    morvellan::LogLines jobLog_;
};

} // namespace morvellan
