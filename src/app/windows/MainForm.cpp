/*
 * Builds the window in code, reads and writes its settings, and starts the resize, file-size and
 * renaming jobs on a worker thread. A click handler checks the input, copies the window's values
 * into locals and starts the job; the job's messages come back through post() on the GUI thread,
 * and JobEnded() tidies up. With command-line arguments the same window runs one conversion
 * unattended and then closes itself. The settings are applied at the first show, not in the
 * constructor, and the run buttons exist only when there are no arguments, so code that touches
 * them must allow for null.
 */
#include "app/windows/MainForm.h"

#include "app/windows/Artwork.h"
#include "app/windows/GuiThreadDialogs.h"
#include "app/windows/GuiThreadReceiver.h"
#include "app/windows/JobRunner.h"
#include "app/windows/MessageWindow.h"
#include "app/windows/SelectPathWindow.h"
#include "platform/BuildConfig.h"
#include "platform/ColorButton.h"
#include "convert/codec/FreeBitmap.h"
#include "convert/jobs/TreeJobs.h"
#include "convert/jobs/VaveDov.h"
#include "platform/Dialogs.h"
#include "platform/ElidedLabel.h"
#include "platform/RadioGroup.h"
#include "rename/TreeRename.h"
#include "settings/LanguageFiles.h"
#include "settings/LanguageTables.h"
#include "settings/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>

#ifndef MORVELLAN_SUPPORT_EMAIL
#error "MORVELLAN_SUPPORT_EMAIL is a build setting"
#endif

namespace morvellan {

namespace {

// What every job started from the window takes from its settings: the workers' memory cap, the
// job's memory budget, whether the copies drop the GPS position, keep the stored orientation
// and are never enlarged.
ResizeJobOptions WindowJobOptions(int workerMemoryMB, int jobMemoryMB, bool removeGps, bool keepOrientation,
                                  bool noEnlarge)
{
    ResizeJobOptions options;
    options.keepOrientation = keepOrientation;
    options.noEnlarge = noEnlarge;
    // The shift by 20 turns megabytes into bytes, 512 into 536870912. The value is widened to 64
    // bits first, because 2048 << 20 no longer fits an int.
    options.worker.memoryCap = std::int64_t{workerMemoryMB} << 20;
    // A budget below 0 counts as 0.
    options.memoryBudget = std::int64_t{std::max(jobMemoryMB, 0)} << 20;
    options.removeGps = removeGps;
    return options;
}

constexpr const char* WindowModeCaption = "Morvellan  " MORVELLAN_VERSION "  -  " MORVELLAN_RELEASE_DATE;
// Indexed by the item of RadioGroupPixel. The 0 at item 3 is a marker, not a size:
// ResizeButton1Click() reads SizeEdit1 when it finds ChosenPixelSize at 0. The order must stay
// that of the captions in BuildPage1() and of PixelCaptions in ApplyLanguageTexts().
constexpr int PixelValues[8] = {1920, 1024, 800, 0, 640, 400, 160, 64};
constexpr int CustomPixelItem = 3;
// The item captioned "100 kB" has SizeEdit2 laid over it, so RadioGroupKBClick() takes the number
// from the box and not from that caption.
constexpr int CustomKBItem = 1;
// An item of RadioGroupPath: 1 is a single folder from the dialog or a drop, 2 is the list of
// remembered folders, and 0 is hidden under ButtonPath.
constexpr int ChooseFolderMode = 1;
constexpr QRgb PreviewColor = 0xF1F1F1;
// In device-independent points; ShowProgress() and ClearPreview() multiply it by the screen's
// scale to get real pixels.
constexpr int PreviewSize = 50;
constexpr const char* MainFormSection = "MainForm";
constexpr const char* LocalStringsSection = "LocalStrings";

// The status texts the window and the jobs make, in German; the window shows each in its
// language. "%1" is the part that varies (a folder, a count).
constexpr std::pair<const char*, const char*> StatusTextKeys[] = {
    {MainFormSection, "StatusBar1.Caption"},
    {LocalStringsSection, "String_StatusFolderChosen"},
    {LocalStringsSection, "String_StatusResized"},
    {LocalStringsSection, "String_StatusShrunk"},
    {LocalStringsSection, "String_StatusCancelled"},
    {LocalStringsSection, "String_StatusRenamed"},
};

// What a text made from the German pattern (one "%1" at most) has in the place of "%1";
// nothing when the text was not made from the pattern.
std::optional<std::string> PatternArgument(const std::string& text, const std::string& pattern)
{
    // With the pattern "Renamed %1 files" and the text "Renamed 12 files", place is 8, the prefix
    // is "Renamed ", the suffix is " files" and the answer is "12".
    const std::size_t place = pattern.find("%1");
    // Without a placeholder only an exact match counts. It answers with an empty string, which the
    // caller can tell from nullopt, the answer for no match.
    if (place == std::string::npos)
        return text == pattern ? std::optional<std::string>(std::string()) : std::nullopt;
    const std::string prefix = pattern.substr(0, place);
    const std::string suffix = pattern.substr(place + 2);
    // The length is tested first, so that the subtraction cannot wrap around and prefix and suffix
    // cannot share characters: for "ab%1bc" the text "abc" begins and ends rightly, but its 3
    // characters are fewer than the 4 needed.
    if (text.size() < prefix.size() + suffix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

// A whole decimal number with an optional sign, as the number boxes take it.
std::optional<int> ParseDecimal(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes a minus sign but no plus sign, so the plus is stepped over here.
    if (first != last && *first == '+')
        ++first;
    int value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // The number must use up the whole text: "12px", "12 " and " 12" are refused, and so are an
    // empty text, a lone "+" and a number that does not fit an int. Callers treat the empty answer
    // as a typing error, never as 0.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

// A to Z as a to z; every other byte as it is.
std::string AsciiLower(std::string text)
{
    // No locale is asked, and the bytes of UTF-8 characters beyond ASCII lie outside A to Z, so
    // such characters come through whole.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

// A folder value of the command line, ending in "/". It keeps its case: Linux file names are
// case-sensitive, so the lower-cased /s:/Data/Fotos would name another folder (or none).
std::string FolderArgument(std::string value)
{
    if (value.empty() || value.back() != '/')
        value += '/';
    return value;
}

// The folder as the unattended run uses it: relative to the working folder made absolute and
// clean, so that "." is named after itself and its copies go beside it, not into it. Empty
// stays empty (the job derives or refuses).
std::string RunFolder(const std::string& folder)
{
    if (folder.empty())
        return folder;
    std::error_code error;
    // With /home/a/pics as the working folder, "./" becomes "/home/a/pics/./" here and
    // "/home/a/pics/" after the normalising. If the working folder cannot be found out, the folder
    // goes to the job as it was given.
    std::filesystem::path path = std::filesystem::absolute(folder, error);
    if (error)
        return folder;
    // This works on the text alone: the folder need not exist, and symbolic links are not
    // followed.
    std::string clean = path.lexically_normal().string();
    if (clean.empty() || clean.back() != '/')
        clean += '/';
    return clean;
}

// A job log line on a terminal: without its carriage return and line feed.
void PrintLogLine(const std::string& line)
{
    // CommandLineRun() hands this to watchLines(), so it runs on the GUI thread for each line as
    // it arrives. Only trailing line ends are cut; one line feed is then put back.
    std::string plain = line;
    while (!plain.empty() && (plain.back() == '\n' || plain.back() == '\r'))
        plain.pop_back();
    std::fprintf(stderr, "%s\n", plain.c_str());
    std::fflush(stderr);
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string RenamingStatus(std::int32_t count)
{
    // SetStatusText() recognises a status by comparing this German text, spaces included, with the
    // known patterns. A text that differs from its pattern by one character is shown untranslated.
    return "Letzte Aktion =  Umbenennen von " + std::to_string(count) + " Dateien";
}

QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// The folder that a drag carries, ending in "/" as the folder chooser's answers do: exactly
// one local folder that exists, or nothing.
std::optional<std::string> DraggedFolder(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return std::nullopt;
    // cleanPath() drops a trailing slash except for the root, which stays "/". That is why the
    // slash is added below only if it is missing: "/data/fotos/" comes back as it was, and the
    // root does not become "//".
    const QString path = QDir::cleanPath(data->urls().front().toLocalFile());
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;
    std::string folder = path.toStdString();
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

} // namespace

// The order of the steps matters. The pages come first because the language texts and the drop
// settings need their controls; the runner and its two wrappers come next, and FormCreate() is
// last because it reads the arguments and may add the run buttons. Settings are not read here but
// in FormShow().
TMainForm::TMainForm(Dialogs& dialogs, std::string programFolder, std::vector<std::string> arguments, QWidget* parent)
    : QWidget(parent), dialogs_(dialogs), programFolder_(std::move(programFolder)), arguments_(std::move(arguments))
{
    setWindowTitle(QStringLiteral("Morvellan"));
    // With CustomizeWindowHint the title bar gets only the parts listed here, so there is no
    // maximise button on this window of fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setFixedSize(480, 480);
    QPalette background = palette();
    // The page colour is borrowed from the palette's text-on-selection colour, so it follows the
    // desktop's colours instead of being a fixed value.
    background.setColor(QPalette::Window, background.color(QPalette::HighlightedText));
    setPalette(background);
    setAutoFillBackground(true);

    BuildPages();
    // Drops anywhere on the window reach dropEvent, also over the folder fields, whose
    // line edits would otherwise take the dropped address as text.
    setAcceptDrops(true);
    PathEdit->setAcceptDrops(false);
    ComboBoxPath->lineEdit()->setAcceptDrops(false);

    // Kept as a function object that can be replaced. PaypalButtonClick() takes an empty one, or
    // the answer false, as "no browser" and shows the address in a message box.
    OpenWebPage = [](const std::string& address) {
        return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    // The German texts and names until a language is applied.
    ApplyLanguageTexts();

    // All three are created here on the GUI thread, since the wrappers forward to the thread they
    // were created on. The receiver leads to this window's post(), the dialogs to dialogs_. One
    // connection to finished() serves every kind of job; JobEnded() tells them apart by AutoRun
    // and renaming_.
    jobRunner_ = new JobRunner(this);
    jobReceiver_ = std::make_unique<GuiThreadReceiver>(*this);
    jobDialogs_ = std::make_unique<GuiThreadDialogs>(dialogs_);
    QObject::connect(jobRunner_, &JobRunner::finished, this, [this] { JobEnded(); });

    FormCreate();
}

// The runner is a child of the window and is deleted by the QWidget base, after the receiver and
// the dialogs that the job uses have gone, so its own destructor would wait too late.
// cancelAndWait() turns a local event loop, in which the job's blocking posts are still delivered
// and JobEnded() still runs while the members are alive.
TMainForm::~TMainForm()
{
    // The job posts to this window; it must end before the window goes.
    if (jobRunner_->isRunning())
        jobRunner_->cancelAndWait();
}

void TMainForm::BuildPages()
{
    // The progress panel lies under the page control at the same place.
    ProgressPanel = new QFrame(this);
    // The panel is created before the page control and so lies below it in the stacking order.
    // WMprogress() and ShowJobEnd() swap the two by hiding one and showing the other.
    ProgressPanel->setGeometry(8, 8, 464, 404);
    ProgressPanel->setFrameShape(QFrame::StyledPanel);
    ProgressPanel->hide();
    BuildProgressPanel();

    PageControl1 = new QTabWidget(this);
    PageControl1->setGeometry(8, 8, 464, 404);
    Page1 = new QWidget;
    Page2 = new QWidget;
    AboutPage = new QWidget;
    FileNamesPage = new QWidget;
    // The order of the tabs is relied on elsewhere: SetLanguageCaption() names them by the indexes
    // 0 to 3, and the settings keep the current index as ActivePageIndex.
    PageControl1->addTab(Page1, QStringLiteral("Größe ändern"));
    PageControl1->addTab(Page2, QStringLiteral("Dateigröße ändern"));
    PageControl1->addTab(AboutPage, QStringLiteral("Donate"));
    PageControl1->addTab(FileNamesPage, QStringLiteral("Dateinamen anpassen"));
    // A tab too narrow for its caption is a fault to see (and to test), not to hide with "...".
    PageControl1->setElideMode(Qt::ElideNone);
    BuildPage1();
    BuildPage2();
    BuildAboutPage();
    BuildFileNamesPage();
    PageControl1->setCurrentIndex(0);
    // Connected only after the pages are filled, because adding the first tab already emits
    // currentChanged, and PageControl1Change() moves controls that would not exist yet. The check
    // boxes created below belong to the tab order it sets, so the page must not change before this
    // method has ended.
    QObject::connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { PageControl1Change(); });

    PreViewCheckBox = new QCheckBox(QStringLiteral("Vorschau anzeigen"), this);
    PreViewCheckBox->setGeometry(12, 418, 216, 20);
    // Beside the preview, under the pages: the resize and the file-size job both follow it, and
    // the options group has no room for its caption in every language.
    RemoveGpsCheckBox = new QCheckBox(QStringLiteral("GPS-Position entfernen"), this);
    RemoveGpsCheckBox->setGeometry(232, 418, 240, 20);
    RemoveGpsCheckBox->setToolTip(QStringLiteral("Die Kopien erhalten keine GPS-Daten (EXIF und XMP)."));
    // The copies' format and quality, for both jobs, in the row below, above the status bar.
    OutputFormatLabel = new QLabel(QStringLiteral("Kopien als"), this);
    OutputFormatLabel->setGeometry(14, 438, 110, 18);
    OutputFormatBox = new QComboBox(this);
    // The index is what counts: ChosenOutput() casts it to OutputFormat and the settings store it.
    // A new format goes at the end, and the clamp in ChosenOutput() must grow with it.
    OutputFormatBox->addItems({QStringLiteral("JPEG"), QStringLiteral("WebP"), QStringLiteral("AVIF")});
    OutputFormatBox->setGeometry(128, 438, 80, 18);
    QualityLabel = new QLabel(QStringLiteral("Qualität"), this);
    QualityLabel->setGeometry(234, 438, 130, 18);
    QualityBox = new QSpinBox(this);
    QualityBox->setRange(0, 100);
    // A spin box shows this text in place of its lowest value, so 0 reads as the default and real
    // qualities are 1 to 100. ChosenOutput() passes the 0 on as it is.
    QualityBox->setSpecialValueText(QStringLiteral("Standard"));
    QualityBox->setToolTip(QStringLiteral("1 bis 100; Standard: JPEG 75, WebP 75, AVIF 50"));
    QualityBox->setGeometry(368, 438, 104, 18);
    OutputFormatLabel->setBuddy(OutputFormatBox);
    QualityLabel->setBuddy(QualityBox);
    PreViewCheckBox->setChecked(true);
    QObject::connect(PreViewCheckBox, &QCheckBox::toggled, this, [this](bool) { PreViewCheckBoxClick(); });

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setGeometry(0, 456, 480, 24);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel_ = new ElidedLabel(QStringLiteral("Letzte Aktion = "));
    // The status is kept in German beside the label that shows the translation, so that
    // ApplyLanguageTexts() can translate it afresh when the language changes.
    statusSource_ = "Letzte Aktion = ";
    StatusBar1->addWidget(statusPanel_, 1);
}

void TMainForm::BuildPage1()
{
    Image2 = new QLabel(Page1);
    Image2->setScaledContents(true);
    Image2->setPixmap(PageBackground(QSize(460, 376), 210));
    Image2->setGeometry(0, 0, 460, 376);
    Image2->lower();
    // The picture is drawn once and stretched by its label; the filter lets eventFilter() fit the
    // label to the page whenever the page is resized.
    Page1->installEventFilter(this);

    RadioGroupMaxSize = new RadioGroup(QStringLiteral("maximale ..."),
                                       {QStringLiteral("Breite (X)"), QStringLiteral("Höhe (Y)"),
                                        QStringLiteral("Breite und Höhe ")},
                                       3, RadioGroup::Fill::TopToBottom, Page1);
    RadioGroupMaxSize->setGeometry(8, 4, 440, 46);
    RadioGroupMaxSize->setItemIndex(0);

    RadioGroupPixel = new RadioGroup(QStringLiteral("Pixel"),
                                     {QStringLiteral("1920 Pixel"), QStringLiteral("1024 Pixel"),
                                      QStringLiteral("800 Pixel"), QStringLiteral("500 Pixel"),
                                      QStringLiteral("640 Pixel"), QStringLiteral("400 Pixel"),
                                      QStringLiteral("160 Pixel"), QStringLiteral("64 Pixel")},
                                     3, RadioGroup::Fill::TopToBottom, Page1);
    RadioGroupPixel->setGeometry(8, 54, 440, 90);
    RadioGroupPixel->setToolTip(QStringLiteral("Hier stellen Sie die maximale Seitenlänge eines Bildes ein."));
    SizeEdit1 = new QLineEdit;
    RadioGroupPixel->setItemOverlay(CustomPixelItem, SizeEdit1, 70);

    GroupBoxOptions = new QGroupBox(QStringLiteral("Optionen"), Page1);
    GroupBoxOptions->setGeometry(8, 148, 440, 68);
    OverwriteCheckBox = new QCheckBox(QStringLiteral("Dateien überschreiben falls schon vorhanden"), GroupBoxOptions);
    // As wide as the group: the caption is long in every language.
    OverwriteCheckBox->setGeometry(10, 20, 420, 20);
    TextCheckBox = new QCheckBox(QStringLiteral("Text ins Bild einkopieren :"), GroupBoxOptions);
    TextCheckBox->setGeometry(10, 42, 200, 20);
    PictureText = new QLineEdit(QStringLiteral("Foto Copyright Eltrovan X"), GroupBoxOptions);
    PictureText->setGeometry(212, 40, 218, 22);
    PictureText->setMaxLength(255);
    // TextCheckBoxClick() enables the field when the box is ticked, also when applyBool() ticks it
    // from the settings.
    PictureText->setEnabled(false);

    RadioGroupPath = new RadioGroup(QString(),
                                    {QStringLiteral("Dummy"), QStringLiteral("auswählen"), QStringLiteral("aus Liste")}, 1,
                                    RadioGroup::Fill::TopToBottom, Page1);
    RadioGroupPath->setGeometry(8, 220, 440, 84);
    RadioGroupPath->setItemIndex(0);
    // Item 0 lies under the folder button: it can be neither seen nor reached with the keys.
    RadioGroupPath->itemButton(0)->hide();
    // The rectangles are moved by the group's position into page coordinates, because the controls
    // laid over the items are children of the page and not of the group. MoveSharedControls() can
    // then move each of them to the other page, where the same coordinates fit.
    const QRect item0 = RadioGroupPath->itemRect(0).translated(RadioGroupPath->pos());
    const QRect item1 = RadioGroupPath->itemRect(1).translated(RadioGroupPath->pos());
    const QRect item2 = RadioGroupPath->itemRect(2).translated(RadioGroupPath->pos());
    ButtonPath = new QPushButton(QStringLiteral("Verzeichnis wählen"), Page1);
    ButtonPath->setGeometry(item0.x(), item0.y() + 1, 220, item0.height() - 2);
    ComboBoxLanguage = new QComboBox(Page1);
    ComboBoxLanguage->setGeometry(item0.right() - 130, item0.y() + 1, 130, item0.height() - 2);
    // PageControl1Change() puts the box into GroupBox5 at another place and needs this to bring it
    // back.
    languageBoxPlace_ = ComboBoxLanguage->geometry();
    PathEdit = new QLineEdit(Page1);
    PathEdit->setReadOnly(true);
    PathEdit->setGeometry(item1.x() + 110, item1.y() + 1, item1.right() - item1.x() - 110, item1.height() - 2);
    ComboBoxPath = new QComboBox(Page1);
    ComboBoxPath->setEditable(true);
    // Pressing Enter in the field must not add the typed text to the list, since
    // rememberedFolders() reports every item of the box as a folder to keep.
    ComboBoxPath->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxPath->setGeometry(item2.x() + 110, item2.y() + 1, item2.right() - item2.x() - 110, item2.height() - 2);
    ComboBoxPath->hide();
    ComboBoxPath->installEventFilter(this);
    ComboBoxPath->lineEdit()->installEventFilter(this);

    ButtonHelp = new QToolButton(Page1);
    ButtonHelp->setIcon(HelpGlyph());
    ButtonHelp->setGeometry(422, 310, 25, 25);
    // Under the run button: it belongs to the pixel limit of this page alone.
    NoEnlargeCheckBox = new QCheckBox(QStringLiteral("Nicht vergrößern"), Page1);
    NoEnlargeCheckBox->setGeometry(12, 340, 210, 20);
    // Beside it: the copies keep the stored pixels and their EXIF Orientation, as before.
    KeepOrientationCheckBox = new QCheckBox(QStringLiteral("Ausrichtung beibehalten"), Page1);
    KeepOrientationCheckBox->setGeometry(232, 340, 215, 20);

    // Handlers are connected after the designed state is set, as a loaded form does.
    RadioGroupPixel->onClick = [this] { RadioGroupPixelClick(); };
    RadioGroupPath->onClick = [this] { RadioGroupPathClick(); };
    // textChanged also fires when code changes the text, so a size that applyText() loads selects
    // the custom item just as typing does. The field on the second page uses textEdited, which
    // only the user's typing sets off.
    QObject::connect(SizeEdit1, &QLineEdit::textChanged, this, [this](const QString&) { SizeEdit1Change(); });
    QObject::connect(TextCheckBox, &QCheckBox::toggled, this, [this](bool) { TextCheckBoxClick(); });
    // activated comes only from the user's own choice. FormShow() can therefore set the index of
    // either box without running these handlers, and has to do their work itself where it is
    // wanted.
    QObject::connect(ComboBoxPath, &QComboBox::activated, this, [this](int index) { ComboBoxPathSelect(index); });
    QObject::connect(ComboBoxLanguage, &QComboBox::activated, this,
                     [this](int index) { ComboBoxLanguageChange(index); });
    QObject::connect(ButtonPath, &QPushButton::clicked, this, [this] { ButtonPathClick(); });
    QObject::connect(ButtonHelp, &QToolButton::clicked, this, [this] { ButtonHelpClick(); });
}

void TMainForm::BuildPage2()
{
    Image3 = new QLabel(Page2);
    Image3->setScaledContents(true);
    Image3->setPixmap(PageBackground(QSize(460, 376), 150));
    Image3->setGeometry(0, 0, 460, 376);
    Image3->lower();
    Page2->installEventFilter(this);

    // RadioGroupKBClick() reads the size out of these captions by cutting off the last three
    // characters, so each must be a whole number followed by " kB". The folder controls and the
    // options are not built here; MoveSharedControls() brings them over when the page is opened.
    RadioGroupKB = new RadioGroup(QStringLiteral("Dateigröße"),
                                  {QStringLiteral("200 kB"), QStringLiteral("100 kB"), QStringLiteral("50 kB"),
                                   QStringLiteral("40 kB"), QStringLiteral("30 kB"), QStringLiteral("20 kB"),
                                   QStringLiteral("10 kB"), QStringLiteral("5 kB")},
                                  2, RadioGroup::Fill::LeftToRight, Page2);
    RadioGroupKB->setGeometry(8, 4, 440, 140);
    RadioGroupKB->setToolTip(QStringLiteral("Hier stellen Sie die Dateigröße ein."));
    RadioGroupKB->setItemIndex(0);
    SizeEdit2 = new QLineEdit;
    RadioGroupKB->setItemOverlay(CustomKBItem, SizeEdit2, 70);

    RadioGroupKB->onClick = [this] { RadioGroupKBClick(); };
    // Typing a size means the size typed.
    QObject::connect(SizeEdit2, &QLineEdit::textEdited, this,
                     [this](const QString&) { RadioGroupKB->setItemIndex(CustomKBItem); });
}

void TMainForm::BuildAboutPage()
{
    auto* panel = new QFrame(AboutPage);
    panel->setGeometry(0, 0, 460, 376);
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    panel->setAutoFillBackground(true);

    auto* written = MakeLabel(QStringLiteral("Software written by"), panel, QRect(20, 16, 420, 20));
    // The page's labels are kept in members because ApplyLanguageTexts() sets their texts again
    // for each language. The German and English texts given at building time are only what stands
    // there until then.
    aboutWrittenBy_ = written;
    written->setAlignment(Qt::AlignCenter);
    auto* logo = MakeLabel(QString(), panel, QRect(105, 40, 250, 64));
    logo->setPixmap(LogoPicture());
    auto* plea = MakeLabel(
        QStringLiteral("This software is free so please donate to help support the software and site costs."), panel,
        QRect(40, 116, 380, 40));
    aboutPlea_ = plea;
    plea->setWordWrap(true);
    plea->setAlignment(Qt::AlignCenter);
    PaypalButton = new QPushButton(panel);
    PaypalButton->setGeometry(140, 166, 180, 48);
    PaypalButton->setFlat(true);
    PaypalButton->setIcon(QIcon(DonateButtonPicture()));
    PaypalButton->setIconSize(QSize(180, 48));
    PaypalButton->setCursor(Qt::PointingHandCursor);
    auto* support = MakeLabel(QStringLiteral("For support and questions"), panel, QRect(20, 240, 420, 20));
    aboutSupport_ = support;
    support->setAlignment(Qt::AlignCenter);
    auto* write = MakeLabel(QStringLiteral("please write to ") + QStringLiteral(MORVELLAN_SUPPORT_EMAIL), panel,
                            QRect(20, 262, 420, 20));
    aboutWriteTo_ = write;
    write->setAlignment(Qt::AlignCenter);
    // The user can mark the address with the mouse and copy it.
    write->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QObject::connect(PaypalButton, &QPushButton::clicked, this, [this] { PaypalButtonClick(); });
}

void TMainForm::BuildFileNamesPage()
{
    // The position of an item selects the entry of Formats in EditFileNameButtonClick(); both
    // lists must keep the same order.
    RadioGroup3 = new RadioGroup(QStringLiteral("Neues Datumsformat im Datei-Namen"),
                                 {QStringLiteral("2006-01-28  0001  = Jahr-Monat-Tag  Nummer"),
                                  QStringLiteral("20060128042723  = Jahr-Monat-Tag-Stunde-Minute-Sekunde"),
                                  QStringLiteral("wie zuvor - aber mit angehängtem altem Dateinamen")},
                                 1, RadioGroup::Fill::TopToBottom, FileNamesPage);
    RadioGroup3->setGeometry(8, 4, 440, 92);
    RadioGroup3->setItemIndex(0);
    EditFileNameButton = new QPushButton(QStringLiteral("Ausführen"), FileNamesPage);
    EditFileNameButton->setGeometry(8, 102, 408, 25);
    FileNamesHelpButton = new QToolButton(FileNamesPage);
    FileNamesHelpButton->setIcon(HelpGlyph());
    FileNamesHelpButton->setGeometry(422, 102, 25, 25);

    GroupBox4 = new QGroupBox(QStringLiteral("Datum im Dateinamen anpassen"), FileNamesPage);
    GroupBox4->setGeometry(8, 134, 440, 128);
    Label8 = MakeLabel(QStringLiteral("Die Änderung des Datums im Dateinamen funktioniert zur Zeit "), GroupBox4,
                       QRect(10, 20, 420, 18));
    Label9 = MakeLabel(QStringLiteral("nur für drei Formate (CASIO, \"IMGxxxx\" und \"Olympus\")"), GroupBox4,
                       QRect(10, 40, 420, 18));
    Label10 = MakeLabel(QStringLiteral("Haben Ihre Bilder im Dateinamen ein anderes Datumsformat ?"), GroupBox4,
                        QRect(10, 60, 420, 18));
    Label11 = MakeLabel(QStringLiteral("Bitte senden Sie eine Email an ") + QStringLiteral(MORVELLAN_SUPPORT_EMAIL),
                        GroupBox4, QRect(10, 80, 420, 18));
    Label12 = MakeLabel(QStringLiteral("am besten mit Beispiel-Bilddatei !"), GroupBox4, QRect(10, 100, 420, 18));

    // The group stays empty until its page is opened: PageControl1Change() then moves the language
    // box into it.
    GroupBox5 = new QGroupBox(QStringLiteral("Einstellungen"), FileNamesPage);
    GroupBox5->setGeometry(8, 268, 440, 56);

    QObject::connect(EditFileNameButton, &QPushButton::clicked, this, [this] { EditFileNameButtonClick(); });
    QObject::connect(FileNamesHelpButton, &QToolButton::clicked, this, [this] { ButtonHelpClick(); });
}

void TMainForm::BuildProgressPanel()
{
    ProgressLabel = MakeLabel(QStringLiteral("Fortschritt:"), ProgressPanel, QRect(16, 16, 432, 20));
    FileNameLabel = new ElidedLabel(QStringLiteral("FileName"), ProgressPanel);
    FileNameLabel->setGeometry(16, 40, 432, 20);
    FileNameLabel->setFixedWidth(432);
    ProgressBar1 = new QProgressBar(ProgressPanel);
    ProgressBar1->setGeometry(16, 66, 432, 20);
    ProgressBar1->setTextVisible(false);
    Panel2 = new QFrame(ProgressPanel);
    Panel2->setGeometry(16, 100, 432, 92);
    Panel2->setFrameShape(QFrame::StyledPanel);
    // Five columns 84 apart, so the pictures start at 18, 102, 186, 270 and 354, each with its
    // number centred below. The position in the arrays is the slot that ShowProgress() works out
    // from the number of the file.
    for (int i = 0; i < 5; ++i) {
        auto* image = new QLabel(Panel2);
        image->setGeometry(18 + i * 84, 8, 50, 50);
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* number = MakeLabel(QString::number(i + 1), Panel2, QRect(18 + i * 84, 62, 50, 20));
        number->setAlignment(Qt::AlignCenter);
        imgViews_[static_cast<size_t>(i)] = image;
        numLabels_[static_cast<size_t>(i)] = number;
    }
    // Second names for the same labels, not further widgets. ImgView01 is also the one asked for
    // the screen's scale when a preview is drawn.
    ImgView01 = imgViews_[0];
    ImgView02 = imgViews_[1];
    ImgView03 = imgViews_[2];
    ImgView04 = imgViews_[3];
    ImgView05 = imgViews_[4];
    NumLabel1 = numLabels_[0];
    NumLabel2 = numLabels_[1];
    NumLabel3 = numLabels_[2];
    NumLabel4 = numLabels_[3];
    NumLabel5 = numLabels_[4];
    AbbrechenBitBtn = new QPushButton(QStringLiteral("abbrechen"), ProgressPanel);
    AbbrechenBitBtn->setGeometry(172, 210, 120, 28);
    QObject::connect(AbbrechenBitBtn, &QPushButton::clicked, this, [this] { AbbrechenBitBtnClick(); });
    // Must come after the names are set, because ClearPreview() takes the scale from ImgView01 and
    // paints every entry of imgViews_.
    ClearPreview();
}

void TMainForm::CreateRunButtons()
{
    // Owned by the page control, each on its own page, filling the bottom row left of
    // the help button.
    const int width = RadioGroupPath->width() - ButtonHelp->width() - 6;
    // The width comes to 440 - 25 - 6 = 409; starting at 7, the buttons end at 416 and leave a gap
    // before the help button at 422. Each page has its own run button, unlike the shared controls,
    // which are moved from page to page.
    ResizeButton1 = new ColorButton(Page1);
    ResizeButton2 = new ColorButton(Page2);
    for (ColorButton* button : {ResizeButton1, ResizeButton2}) {
        button->setGeometry(7, ButtonHelp->y(), width, 25);
        // SetLanguageCaption() replaces this caption when FormShow() applies a language file.
        button->setText(QStringLiteral("sdfsdf"));
        button->setColor(QColor(0xBB, 0xBB, 0xBB));
    }
    // They stay disabled until a folder is chosen, dropped or picked from the list.
    SetRunButtonsEnabled(false);
    QObject::connect(ResizeButton1, &QPushButton::clicked, this, [this] { ResizeButton1Click(); });
    QObject::connect(ResizeButton2, &QPushButton::clicked, this, [this] { ResizeButton2Click(); });
}

void TMainForm::FormCreate()
{
    AutoRun = false;
    // With arguments everything below is left out: the caption with the version, the run buttons
    // and the writing of the language files. ResizeButton1 and ResizeButton2 stay null in that
    // case.
    if (ReadCommandLine())
        return;

    setWindowTitle(QString::fromUtf8(WindowModeCaption));
    CreateRunButtons();
    try {
        // Language files that cannot be written are reported, and the window opens all the same.
        WriteLanguageFiles(programFolder_);
    } catch (const std::exception& error) {
        dialogs_.showMessage(error.what());
    }
}

bool TMainForm::ReadCommandLine()
{
    if (arguments_.empty())
        return false;
    // One argument of whatever kind makes the run unattended; an argument with an unknown prefix
    // is passed over without a message.
    AutoRun = true;
    for (const std::string& argument : arguments_) {
        // "/P:1024" gives the prefix "/p:" and the value "1024". An argument shorter than three
        // characters is taken whole and matches no prefix.
        const std::string prefix = AsciiLower(argument.substr(0, 3));
        const std::string value = argument.size() > 3 ? argument.substr(3) : std::string();
        if (prefix == "/s:") {
            SourcePath = FolderArgument(value);
        } else if (prefix == "/d:") {
            DestinationPath = FolderArgument(value);
        } else if (prefix == "/o:") {
            const std::string answer = AsciiLower(value);
            // Every other answer means no, so existing files are kept unless the caller clearly
            // says otherwise.
            OverwriteFiles = answer == "ja" || answer == "y" || answer == "yes";
        } else if (prefix == "/p:") {
            const std::string number = AsciiLower(value);
            const std::optional<int> pixels = ParseDecimal(number);
            if (!pixels) {
                // The number conversion's own error report; the arguments after it are not read.
                dialogs_.showMessage("\"" + number + "\" is an invalid integer");
                break;
            }
            PixelSize = *pixels;
        }
    }
    return true;
}

void TMainForm::CommandLineRun()
{
    if (!MessageForm)
        MessageForm = new TMessageForm(this, LogLines, dialogs_);
    // The jobs post to the log window and write into their own log, whose lines reach
    // LogLines with each message.
    logWindowReceiver_ = std::make_unique<GuiThreadReceiver>(*MessageForm);
    // The log is emptied before followLog() ties it to LogLines, so this run begins with no lines
    // from an earlier one.
    jobLog_.clear();
    logWindowReceiver_->followLog(jobLog_, LogLines);
    // Without a display nobody sees the log window: the log goes to standard error as it grows.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        logWindowReceiver_->watchLines(PrintLogLine);

    // Plain copies are made of what the worker needs, as its lambda goes on running after this
    // method has returned.
    const std::string source = RunFolder(SourcePath);
    const std::string destination = RunFolder(DestinationPath);
    const int pixelSize = PixelSize;
    const bool overwrite = OverwriteFiles;
    ResizeJobOptions options = WindowJobOptions(WorkerMemoryMB, JobMemoryMB, RemoveGpsCheckBox->isChecked(), KeepOrientationCheckBox->isChecked(),
                                       NoEnlargeCheckBox->isChecked());
    // A run from a script must say when files failed: its exit status (not a success then).
    unattendedExitStatus_ = 0;
    options.onOutcome = [this](const std::string&, Outcome outcome) {
        if (IsFailure(outcome))
            unattendedExitStatus_ = 3;
    };
    // On the job thread, so that the windows stay painted.
    jobRunner_->start([=, this] {
        // The exception is caught inside the job because start() gets no error handler here: it
        // goes into the log and into the exit status, and JobEnded() then closes the window as
        // after any other run.
        try {
            // A destination that cannot be written refuses the first pass with its one message box.
            if (ConvertBMPtoJPEGtree(*logWindowReceiver_, *jobDialogs_, source, destination, pixelSize, "",
                                     WM_PROGRESS, WM_FILENAME, overwrite, jobLog_, options) == BmpTreeRefused) {
                unattendedExitStatus_ = 1;
                return;
            }
            // The JPEG pass refuses a pixel size of 0 (no /p:): that is how the run is made, no failure.
            ResizeJobOptions second = options; // the same tree: its unreadable folders are told once
            second.tellUnreadableFolders = false;
            SaveJPEGtreeDownSized(*logWindowReceiver_, *jobDialogs_, source, destination, pixelSize, 0, "", 0,
                                  WM_PROGRESS, WM_FILENAME, overwrite, jobLog_, second);
        } catch (const std::exception& error) {
            AddLogLine(std::string("The unattended run stopped: ") + error.what(), jobLog_);
            unattendedExitStatus_ = 3;
        }
    });
}

void TMainForm::FormShow()
{
    std::error_code noFile;
    // Asked before the settings are read. The error code keeps the question from throwing; a file
    // whose state cannot be found out counts as missing, and the start is then treated as a first
    // one.
    const bool firstStart = !std::filesystem::exists(programFolder_ + SettingsFileName, noFile);
    try {
        // A failure while reading is reported with a message and does not stop the start: the
        // window goes on with the values applied so far and with its built-in ones for the rest.
        OpenAndReadINI(*this, dialogs_, programFolder_);
    } catch (const std::exception&) {
        DbgMsg(dialogs_, "TMainForm.FormCreate() - OpenAndReadINI", 451);
    }
    RestoreWindowPosition();
    // Makes ChosenPixelSize follow the item that the settings have selected.
    RadioGroupPixelClick();
    ComboBoxPath->setEnabled(ComboBoxPath->count() > 0);

    // The box must be filled before the code below looks up or sets an index in it.
    FillLanguageComboBox(ComboBoxLanguage);
    // A stored language is an index into the sorted box, whose first entry would be Dutch for
    // everybody; a first start takes the language of the user's locale instead.
    if (firstStart) {
        // The answer is -1 if not even the default language is in the box; LanguageCode then stays
        // as it is.
        const int index = FirstStartLanguageIndex();
        if (index >= 0)
            LanguageCode = index;
    }
    ComboBoxLanguage->setCurrentIndex(LanguageCode);
    // setCurrentIndex() does not set off the handler for the user's choice, so the language is
    // applied by hand. The name is taken from the box because LanguageCode is only a position in
    // it.
    ApplyLanguage(ComboBoxLanguage->currentText().toStdString());

    PathEdit->setEnabled(false);
    PathEdit->setText(Q(SourcePath));
    // No remembered folder is selected in advance; the user has to pick one, which runs
    // ComboBoxPathSelect() and enables the run buttons.
    ComboBoxPath->setCurrentIndex(-1);
    ComboBoxPath->setEditText(QString());

    // Not before this point: the run takes its memory limits and the three option boxes from the
    // settings read above.
    if (AutoRun)
        CommandLineRun();

    PageControl1->move(8, 8);
    // Each start shows the first page, whatever page the settings named. This also makes sure that
    // the page hidden in the next line is not the current one.
    PageControl1->setCurrentIndex(0);
    // A hidden tab keeps its index, so the tab numbers used in SetLanguageCaption() remain right.
    PageControl1->setTabVisible(PageControl1->indexOf(FileNamesPage), false);
    // PageControl1Change() does not run when the first page was current all along, so the tab
    // order is set here too.
    ArrangeTabOrder(Page1);
}

int TMainForm::FirstStartLanguageIndex() const
{
    // The code is the short form, "de" for German, and is compared with the table's codes. A
    // language that is in the table but whose name is not in the box is passed over, and the
    // search ends at the default language.
    const QString code = QLocale::languageToCode(QLocale().language());
    for (const LanguageLocale& language : LanguageLocales) {
        if (code == QLatin1String(language.code)) {
            const int index = ComboBoxLanguage->findText(QString::fromLatin1(language.boxName));
            if (index >= 0)
                return index;
        }
    }
    return ComboBoxLanguage->findText(QString::fromLatin1(DefaultLanguage));
}

void TMainForm::RestoreWindowPosition()
{
    // Both coordinates must be known; otherwise the window system places the window.
    if (storedLeft_ == NoWindowPosition || storedTop_ == NoWindowPosition)
        return;
    // Only where the title bar can still be reached: a screen may have gone since.
    const QRect titleBar(storedLeft_, storedTop_, width(), 32);
    for (const QScreen* screen : QGuiApplication::screens()) {
        // At least 64 pixels of the title bar's width must lie on one screen. On a single screen
        // 1920 wide, a stored left edge of 1850 leaves 70 and is restored; 1900 leaves 20 and is
        // ignored.
        if (screen->availableGeometry().intersected(titleBar).width() >= 64) {
            move(storedLeft_, storedTop_);
            return;
        }
    }
}

void TMainForm::FormClose()
{
    try {
        // Runs from closeEvent(). A write error is shown, but the window still closes.
        OpenAndWriteINI(*this, programFolder_);
    } catch (const std::exception& error) {
        dialogs_.showMessage(error.what());
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The settings are read once, at the first show.
    if (!shown_) {
        // Set before FormShow() is called: a message box in there turns its own event loop, and
        // another show event arriving then must not read the settings a second time. From here on
        // integerOf() reports the real window position and no longer the stored one.
        shown_ = true;
        FormShow();
    }
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A running job is cancelled first; the window closes when it has ended. Waiting
    // here instead could block the job's own messages to this window.
    if (jobRunner_->isRunning()) {
        // The flag asks the job to stop and the event is refused. When the job has ended,
        // JobEnded() sees closeAfterJob_ and calls close() again; that second event finds no job
        // running and goes through to the saving below.
        jobRunner_->CancelRequested = true;
        closeAfterJob_ = true;
        event->ignore();
        return;
    }
    closeAfterJob_ = false;
    // The unattended run leaves the settings as they were.
    if (!AutoRun)
        FormClose();
    event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* event)
{
    // The renaming cannot be cancelled, and the unattended run has no cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && JobRunning() && !renaming_ &&
        !AutoRun) {
        // Escape takes the same way as the cancel button, so both end in WMcanceljob(). Any other
        // key, and Escape while no job runs, goes on to the base class.
        AbbrechenBitBtnClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease && (watched == ComboBoxPath || watched == ComboBoxPath->lineEdit())) {
        // The box hands its keys to its line edit directly, past this filter, and the line
        // edit counts as focused whenever the box is; so answer whichever sees the key. A
        // second answer finds the text no longer empty and changes nothing.
        ComboBoxPathKeyUp();
    } else if (event->type() == QEvent::Resize && (watched == Page1 || watched == Page2)) {
        QLabel* image = watched == Page1 ? Image2 : Image3;
        // Keeps the background picture as large as its page.
        image->setGeometry(static_cast<QWidget*>(watched)->rect());
    }
    // No event is swallowed here; the watched widgets still handle everything themselves.
    return QWidget::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    // An unaccepted drag shows the user at once that it cannot be dropped. The same two conditions
    // are tested in dropEvent().
    if (!JobRunning() && DraggedFolder(event->mimeData()))
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    // Tested again because a job may have started since the drag entered the window.
    const std::optional<std::string> folder = DraggedFolder(event->mimeData());
    if (JobRunning() || !folder)
        return;
    event->acceptProposedAction();
    // The folder-list mode shows no folder field; the dropped folder is shown as a chosen one.
    if (RadioGroupPath->itemIndex() != ChooseFolderMode)
        RadioGroupPath->setItemIndex(ChooseFolderMode);
    // What ButtonPathClick does with a folder from the chooser.
    SourcePath = *folder;
    // The field is filled and the buttons are enabled after the change of mode, because
    // RadioGroupPathClick(), the handler for such a change, empties the field and disables the
    // buttons.
    PathEdit->setText(Q(SourcePath));
    PathEdit->setEnabled(true);
    SetRunButtonsEnabled(true);
    SetStatusText(QStringLiteral("Letzte Aktion = Verzeichnis gewählt"));
}

void TMainForm::RadioGroupPixelClick()
{
    MaxHeight = 0;
    // Item 3 sets ChosenPixelSize to 0, which makes the run read the custom box. With no item
    // selected the former size stays.
    const int index = RadioGroupPixel->itemIndex();
    if (index >= 0 && index < static_cast<int>(std::size(PixelValues)))
        ChosenPixelSize = PixelValues[index];
}

void TMainForm::SizeEdit1Change()
{
    RadioGroupPixel->setItemIndex(CustomPixelItem);
}

void TMainForm::TextCheckBoxClick()
{
    if (TextCheckBox->isChecked()) {
        // A first copy only. Both run buttons read PictureText again when a job starts, so text
        // changed after the box was ticked is used as well.
        CopyrightText = PictureText->text().toStdString();
        PictureText->setEnabled(true);
    } else {
        CopyrightText.clear();
        PictureText->setEnabled(false);
    }
}

bool TMainForm::RadioGroupKBClick(bool report)
{
    // The item "200 kB" gives the text "200 kB", of which the first three characters make 200. The
    // custom item is brought into the same shape: a typed 75 becomes "75 kb", and cutting three
    // characters leaves "75".
    const int index = RadioGroupKB->itemIndex();
    const std::string text = index == CustomKBItem ? SizeEdit2->text().toStdString() + " kb"
                                                   : RadioGroupKB->itemText(index).toStdString();
    // This happens when the custom box is empty and only " kb" is left: there is no number to
    // convert, and it is not reported as a wrong one.
    if (text.size() < 4)
        return true;
    const std::string number = text.substr(0, text.size() - 3);
    const std::optional<int> value = ParseDecimal(number);
    // Only a text from the custom box can fail here as long as the captions keep their form.
    // report decides whether the user sees a message; the answer false tells ResizeButton2Click()
    // to give up either way.
    if (!value) {
        ChosenKB = 0;
        // The number conversion's own error report.
        if (report)
            dialogs_.showMessage(
                LanguageText(LocalStringsSection, "String_InvalidInteger").arg(Q(number)).toStdString());
        return false;
    }
    // A custom size is checked here but not stored: 0 tells ResizeButton2Click() to read the box
    // itself, where the value is also brought into range.
    ChosenKB = index == CustomKBItem ? 0 : *value;
    return true;
}

void TMainForm::ShowPathModeControls()
{
    // Just one of the two folder fields is visible at a time; in every mode other than choosing a
    // folder it is the list.
    const bool chooseMode = RadioGroupPath->itemIndex() == ChooseFolderMode;
    PathEdit->setVisible(chooseMode);
    ComboBoxPath->setVisible(!chooseMode);
}

void TMainForm::RadioGroupPathClick()
{
    // Item 0 lies under the folder button; choosing it means choosing with the dialog.
    if (RadioGroupPath->itemIndex() == 0)
        RadioGroupPath->setItemIndex(ChooseFolderMode);
    if (RadioGroupPath->itemIndex() == ChooseFolderMode)
        PathEdit->clear();
    ShowPathModeControls();
    // The folder button has one caption for each mode, and ApplyLanguage() picks the one that fits
    // the item now selected. Without this call the button would keep the text of the former mode.
    ApplyLanguage(ComboBoxLanguage->currentText().toStdString());
    ComboBoxPath->setEditText(QString());
    // A change of mode asks for a fresh choice of folder. SourcePath itself is kept and serves
    // ButtonPathClick() as the folder where the chooser starts.
    SetRunButtonsEnabled(false);
}

void TMainForm::ComboBoxPathKeyUp()
{
    // An emptied field shows the prompt instead of nothing. The prompt is text only: SourcePath
    // changes when a list entry is picked, not by what stands in the field.
    if (ComboBoxPath->currentText().isEmpty())
        ComboBoxPath->setEditText(LanguageText(LocalStringsSection, "String_ChooseFolderPrompt"));
}

void TMainForm::ComboBoxPathSelect(int index)
{
    SourcePath = ComboBoxPath->itemText(index).toStdString();
    if (!SourcePath.empty())
        SetRunButtonsEnabled(true);
}

void TMainForm::ComboBoxLanguageChange(int index)
{
    // The index is stored in the settings and is only meaningful together with the list that
    // FillLanguageComboBox() puts into the box.
    LanguageCode = index;
    ApplyLanguage(ComboBoxLanguage->currentText().toStdString());
}

void TMainForm::PreViewCheckBoxClick()
{
    // Switching the preview on draws nothing by itself; the next progress message brings the next
    // picture.
    if (!PreViewCheckBox->isChecked())
        ClearPreview();
}

void TMainForm::MoveSharedControls(QWidget* page)
{
    // The order matters: each control moved to the page lands on top of those already there.
    // RadioGroupPath goes first, so that the language box, the two folder fields and the button,
    // which lie over its items, stay above it.
    const std::array<QWidget*, 7> shared{RadioGroupPath, ComboBoxLanguage, PathEdit,       ComboBoxPath,
                                         ButtonPath,     ButtonHelp,       GroupBoxOptions};
    // isHidden() is asked, not isVisible(): it tells whether the control itself was hidden, while
    // isVisible() is also false for controls on a page that is not in front. The folder field of
    // the other mode therefore stays hidden after the move.
    for (QWidget* control : shared) {
        // setParent hides a widget; keep what was shown shown.
        const bool visible = !control->isHidden();
        control->setParent(page);
        control->setVisible(visible);
    }
}

void TMainForm::ArrangeTabOrder(QWidget* page)
{
    // The controls are listed in the order they are seen on the page. The list has to be applied
    // again after each move between pages, since a control with a new parent loses its old place
    // in the tab order.
    QList<QWidget*> order;
    if (page == Page1)
        order << RadioGroupMaxSize->focusWidgets() << RadioGroupPixel->focusWidgets();
    else
        order << RadioGroupKB->focusWidgets();
    order << OverwriteCheckBox << TextCheckBox << PictureText << ButtonPath << ComboBoxLanguage
          << RadioGroupPath->focusWidgets() << PathEdit << ComboBoxPath;
    // In the unattended run there are no run buttons, and the null pointer is left out of the
    // list.
    if (ColorButton* run = page == Page1 ? ResizeButton1 : ResizeButton2)
        order << run;
    order << ButtonHelp;
    if (page == Page1)
        order << NoEnlargeCheckBox << KeepOrientationCheckBox; // under the run button, on the pixel page alone
    order << PreViewCheckBox << RemoveGpsCheckBox << OutputFormatBox << QualityBox;
    // Each call puts one control behind its neighbour, so the pairs must be set from front to back
    // to form one chain.
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TMainForm::PageControl1Change()
{
    QWidget* page = PageControl1->currentWidget();
    // The donation page needs none of the shared controls; they wait on the page they were last
    // moved to.
    if (page == Page1 || page == Page2) {
        MoveSharedControls(page);
        // The box may come from GroupBox5, where it had another position.
        ComboBoxLanguage->setGeometry(languageBoxPlace_);
        ArrangeTabOrder(page);
    } else if (page == FileNamesPage) {
        ComboBoxLanguage->setParent(GroupBox5);
        ComboBoxLanguage->setGeometry(10, 22, languageBoxPlace_.width(), languageBoxPlace_.height());
        // setParent() has hidden the box, so it must be shown again.
        ComboBoxLanguage->show();
    }
}

void TMainForm::ButtonPathClick()
{
    // Only a folder that was really chosen enables the buttons again. After a cancelled dialog
    // they stay disabled, although SourcePath still holds the former folder.
    SetRunButtonsEnabled(false);
    if (RadioGroupPath->itemIndex() == ChooseFolderMode) {
        std::string folder;
        try {
            // The chooser starts at the folder used last. An empty answer means that nothing was
            // chosen, and an exception is reported and then treated the same way.
            folder = SelectFolder(dialogs_, SourcePath,
                                  LanguageText(LocalStringsSection, "String_FolderChooserTitle").toStdString());
        } catch (const std::exception&) {
            dialogs_.showMessage("EXCEPTION in TMainForm.ButtonPathClick() Line 1300:\r\r" + SourcePath);
            folder.clear();
        }
        if (!folder.empty()) {
            SourcePath = folder;
            PathEdit->setText(Q(SourcePath));
            PathEdit->setEnabled(true);
            SetRunButtonsEnabled(true);
            SetStatusText(QStringLiteral("Letzte Aktion = Verzeichnis gewählt"));
        }
        return;
    }

    // The wait cursor covers only the building of the window; it must be gone before exec(), or it
    // would stay over the dialog while the user works in it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // A new window for every opening; it writes its list back into ComboBoxPath when it closes.
        TPathWindow pathWindow(this, ComboBoxPath, dialogs_);
        pathWindow.ApplyLanguage(texts_);
        const std::string start = PathListFolder.empty() ? DefaultSourceFolder() : PathListFolder;
        pathWindow.BrowseFolder = start;
        QApplication::restoreOverrideCursor();
        pathWindow.exec();
        // Stored only if the user has browsed elsewhere, so a mere default folder does not end up
        // in the settings as a choice.
        if (pathWindow.BrowseFolder != start)
            PathListFolder = pathWindow.BrowseFolder;
    }
    // The list opens at once with the entries as the closed window left them. Picking one runs
    // ComboBoxPathSelect(), which sets SourcePath and enables the run buttons.
    ComboBoxPath->showPopup();
    ComboBoxPath->setEditText(QString());
}

void TMainForm::ButtonHelpClick()
{
    HelpFile = programFolder_ + MORVELLAN_HELP_FILE;
    dialogs_.showMessage(LanguageText(LocalStringsSection, "String_HelpNotAvailable").toStdString() + "\r\r" +
                         LanguageText(LocalStringsSection, "String_HelpWriteTo")
                             .arg(QStringLiteral(MORVELLAN_SUPPORT_EMAIL))
                             .toStdString());
}

void TMainForm::PaypalButtonClick()
{
    // Without a browser the page's address is shown, to be copied from the box.
    if (!OpenWebPage || !OpenWebPage(MORVELLAN_DONATE_URL))
        dialogs_.showMessage(LanguageText(LocalStringsSection, "String_NoBrowser").toStdString() + "\r\r" +
                             MORVELLAN_DONATE_URL);
}

bool TMainForm::BeginJob()
{
    // Needs a folder and no running job; on false nothing has been changed. The callers must stop
    // then, since there is one runner for all jobs.
    if (SourcePath.empty() || jobRunner_->isRunning())
        return false;
    // The runner does not clear the flag itself, so without this line a run after a cancelled one
    // would be cancelled from the start.
    jobRunner_->CancelRequested = false;
    // The end of the job does not enable the buttons again: each run needs a new choice of folder.
    // The same holds when a caller gives up after this method has answered true. The fields are
    // emptied to match, but SourcePath keeps the folder for the run.
    SetRunButtonsEnabled(false);
    ComboBoxPath->setEditText(QString());
    PathEdit->clear();
    return true;
}

void TMainForm::ResizeButton1Click()
{
    if (!BeginJob())
        return;
    try {
        // The item is read afresh because the last run may have replaced the marker: after a
        // custom run with 500, ChosenPixelSize is 500 and no longer 0, and a new number in the box
        // would not be noticed.
        RadioGroupPixelClick();
        if (ChosenPixelSize == 0) {
            const std::string text = SizeEdit1->text().toStdString();
            const std::optional<int> typed = ParseDecimal(text);
            if (!typed) {
                dialogs_.showMessage(
                    LanguageText(LocalStringsSection, "String_NotANumber").arg(Q(text)).toStdString());
                ResizeButton1->setEnabled(false);
                ResizeButton1->setGradientStyle(ColorButton::GradientStyle::None);
                return;
            }
            // A typed 10 becomes 32 and 5000 becomes 1920. The box is set to the value really
            // used, so the user sees the change.
            ChosenPixelSize = std::clamp(*typed, 32, 1920);
            SizeEdit1->setText(QString::number(ChosenPixelSize));
        }
        // A 0 stands for the side that has no limit. With 1024 chosen the three items give 1024 by
        // 0, 0 by 1024 and 1024 by 1024.
        switch (RadioGroupMaxSize->itemIndex()) {
        case 0: MaxWidth = ChosenPixelSize; MaxHeight = 0; break;
        case 1: MaxWidth = 0; MaxHeight = ChosenPixelSize; break;
        case 2: MaxWidth = ChosenPixelSize; MaxHeight = ChosenPixelSize; break;
        default: break;
        }
        DestinationPath.clear();
        OverwriteFiles = OverwriteCheckBox->isChecked();
        // Read from the controls now, so the run uses the text as it stands at the click.
        CopyrightText = TextCheckBox->isChecked() ? PictureText->text().toStdString() : std::string();
        // Lets the window paint the disabled buttons and emptied fields before the job begins.
        QCoreApplication::processEvents();
        TextPosition = 3;
    } catch (const std::exception&) {
        DbgMsg(dialogs_, "TMainForm.ResizeButton1Click()", 803);
    }

    // The job gets its own copies of the window's values; it talks to the window only
    // through the forwarding receiver and dialogs.
    jobLog_.clear();
    jobReceiver_->followLog(jobLog_, LogLines);
    const std::string source = SourcePath;
    const std::string destination = DestinationPath;
    const int maxWidth = MaxWidth;
    const int maxHeight = MaxHeight;
    const std::string text = CopyrightText;
    const int position = TextPosition;
    const bool overwrite = OverwriteFiles;
    const bool quiet = AutoRun;
    ResizeJobOptions options = WindowJobOptions(WorkerMemoryMB, JobMemoryMB, RemoveGpsCheckBox->isChecked(), KeepOrientationCheckBox->isChecked(),
                                       NoEnlargeCheckBox->isChecked());
    options.output = ChosenOutput();
    // The first function runs on the worker and holds copies of all the locals, options included;
    // references would dangle, as this handler returns while the job still runs. The second runs
    // on the GUI thread, and only when an exception has escaped the job.
    jobRunner_->start(
        [=, this] {
            ConvertPICsWholeTree(*jobReceiver_, *jobDialogs_, jobRunner_->CancelRequested, source, destination,
                                 maxWidth, maxHeight, text, position, WM_PROGRESS, WM_FILENAME, overwrite, quiet,
                                 jobLog_, options);
        },
        [this] { DbgMsg(dialogs_, "TMainForm.ResizeButton1Click() - ConvertPICsWholeTree()", 816); });
}

void TMainForm::JobEnded()
{
    // Fetches the lines written after the job's last message. This has to happen before the log
    // window is shown below, because that window reads LogLines and not the job's own log.
    jobReceiver_->syncLog();
    if (logWindowReceiver_)
        logWindowReceiver_->syncLog();
    // The runner no longer counts as running at this point, so closeEvent() lets the window close.
    // AutoRun also keeps it from writing the settings.
    if (AutoRun) {
        // The unattended run ends the program by itself: its main window closes.
        close();
        return;
    }
    // A job that failed between its first and its final message leaves the progress
    // panel up; give the user the pages back.
    if (ProgressPanel->isVisible())
        ShowJobEnd();
    if (renaming_) {
        renaming_ = false;
        RenamingEnded();
    }
    // Comes last, after the log has been shown and the renaming button restored: close() leads to
    // closeEvent() and so to the saving of the settings.
    if (closeAfterJob_)
        close();
}

void TMainForm::AbbrechenBitBtnClick()
{
    // The click takes the message path like everything else: post() passes it to WMcanceljob(),
    // which only sets a flag. The job goes on until it next looks at that flag.
    postNumbers(WM_CANCELJOB, 0, 0);
}

const std::atomic<bool>& TMainForm::CancelRequested() const
{
    // The reference leads to the runner's live flag, so its holder sees later changes; it must not
    // be kept longer than the window.
    return jobRunner_->CancelRequested;
}

bool TMainForm::JobRunning() const
{
    return jobRunner_->isRunning();
}

void TMainForm::WaitForJob()
{
    jobRunner_->waitForEnd();
}

void TMainForm::post(const Message& message)
{
    // The job's messages arrive here on the GUI thread through GuiThreadReceiver, and the worker
    // waits until the handler has returned. Slow work in a handler therefore also holds up the
    // job. Unknown numbers are ignored.
    switch (message.number) {
    case WM_PROGRESS: WMprogress(message.wParam, message.lParam); break;
    case WM_FILENAME: WMfilename(message.wParam, message.text); break;
    case WM_STATUSTEXT: WMstatustext(message.text); break;
    case WM_CANCELJOB: WMcanceljob(); break;
    default: break;
    }
}

void TMainForm::WMprogress(std::int64_t wParam, std::int64_t lParam)
{
    // n is the number of the current file and t the total. Two values steer the panel: n at 1
    // opens it, and t at 0 ends the run and brings the pages back.
    const std::int64_t n = wParam;
    const std::int64_t t = lParam;
    if (n == 1) {
        PageControl1->hide();
        ProgressPanel->show();
        // The focus leaves the hidden pages for the one button there is.
        AbbrechenBitBtn->setFocus(Qt::OtherFocusReason);
        // The maximum is set before the value because a progress bar ignores a value outside its
        // range. The counts are 64-bit and the bar takes an int, hence the clamp.
        ProgressBar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(t, 0, INT32_MAX)));
        ProgressBar1->setValue(1);
    }
    try {
        ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(n, 0, INT32_MAX)));
        if (n == 1)
            ClearPreview();
        // The picture shown is the one named by the latest WM_FILENAME message, so a file's name
        // must be posted before its progress.
        ShowProgress(n, t, CurrentFileName);
    } catch (const std::exception&) {
        DbgMsg(dialogs_, "TMainForm.WMprogress() - OpenAndReadINI", 571);
    }
    if (t == 0)
        ShowJobEnd();
}

void TMainForm::ShowJobEnd()
{
    // An empty idleTitle_ means that the title was never changed, so a run that ended before its
    // first count leaves the title alone.
    if (!idleTitle_.isEmpty()) {
        setWindowTitle(idleTitle_);
        idleTitle_.clear();
    }
    // Undoes what the first progress message did. JobEnded() calls this as well if the panel is
    // still visible, so it must work without a final message.
    PageControl1->show();
    ProgressPanel->hide();
    ClearPreview();
    // Resets the numbers that ShowProgress() has overwritten with file counts.
    for (int i = 0; i < 5; ++i)
        numLabels_[static_cast<size_t>(i)]->setText(QString::number(i + 1));
    // Created at first need and then reused for later runs; as a child of this window it is
    // deleted together with it.
    if (!MessageForm)
        MessageForm = new TMessageForm(this, LogLines, dialogs_);
    try {
        MessageForm->ShowJobLog();
    } catch (const std::exception&) {
        DbgMsg(dialogs_, "TMainForm.WMprogress()", 614);
    }
}

void TMainForm::WMfilename(std::int64_t wParam, const std::string& text)
{
    if (wParam != 0)
        return;
    // The raw name is kept because ShowProgress() opens the file by it; the escaped form is for
    // display only and might not name the file any more.
    CurrentFileName = text;
    FileNameLabel->setText(Q(ShownEscaped(text))); // a name's line breaks stay in its one line
}

void TMainForm::WMstatustext(const std::string& text)
{
    SetStatusText(Q(ShownEscaped(text)));
}

void TMainForm::WMcanceljob()
{
    jobRunner_->CancelRequested = true;
}

void TMainForm::ShowProgress(std::int64_t n, std::int64_t t, const std::string& path)
{
    ProgressBar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(t, 0, INT32_MAX)));
    ProgressBar1->setValue(static_cast<int>(std::clamp<std::int64_t>(n, 0, INT32_MAX)));
    if (n == 1)
        ClearPreview();
    ProgressLabel->setText(LanguageText(LocalStringsSection, "String_ProgressCounter")
                               .arg(QString::number(n), QString::number(t)));
    // The title carries the count, so a minimised window shows it in the task bar.
    if (t > 0) {
        // The title is saved once per run. Taken again at the second file, it would already hold
        // the first count, and the title would grow with every message.
        if (idleTitle_.isEmpty())
            idleTitle_ = windowTitle();
        setWindowTitle(QStringLiteral("%1 / %2 - %3").arg(QString::number(n), QString::number(t), idleTitle_));
    }
    // The count and the title above are kept up even without a preview; only the loading of the
    // picture is skipped.
    if (!PreViewCheckBox->isChecked())
        return;

    // Drawn in the screen's pixels: 50 x 50 points are 100 x 100 pixels at scale 2, and a
    // thumbnail scaled to 50 pixels would be blown up there.
    const qreal ratio = ImgView01->devicePixelRatioF();
    // At a scale of 1.5 the box is 75 real pixels. It is never less than 1.
    const unsigned box = static_cast<unsigned>(std::max(1, qRound(PreviewSize * ratio)));
    QImage thumbnail;
    {
        TFreeWinBitmap bitmap(kImageTypeBitmap, 0, 0, 0);
        bitmap.LoadImage(path, 0);
        // A file that cannot be loaded leaves the thumbnail null, and the code below clears its
        // slot instead of stopping the run.
        if (bitmap.HasImage()) {
            const unsigned width = bitmap.PictureWidth();
            const unsigned height = bitmap.PictureHeight();
            const unsigned longEdge = std::max(width, height);
            const unsigned shortEdge = std::min(width, height);
            // The long side fills the box and the short one keeps the proportion: 4000 by 3000 in
            // a box of 50 gives 3000 * 50 / 4000 = 37, so 50 by 37. The product is formed in 64
            // bits so that it cannot overflow. A picture of 4000 by 40 comes to 0 and is the case
            // too thin to scale.
            const int scaled = static_cast<int>(shortEdge * std::uint64_t{box} / longEdge);
            const int full = static_cast<int>(box);
            const bool ok = width > height ? bitmap.ScaleImage(full, scaled, kFilterBox)
                                           : bitmap.ScaleImage(scaled, full, kFilterBox);
            // A picture too thin to scale gets no thumbnail rather than a full-size one.
            if (!ok || bitmap.CopyToDisplayBitmap(thumbnail) != 0)
                thumbnail = QImage();
        }
    }

    // Tells the label that these are real pixels, so at scale 2 the 100 pixels take up 50 points.
    thumbnail.setDevicePixelRatio(ratio);
    // The first file always goes to the first slot, whose number already reads 1; the row was
    // painted grey above.
    if (n == 1) {
        if (!thumbnail.isNull())
            ImgView01->setPixmap(QPixmap::fromImage(thumbnail));
        return;
    }
    // The pictures fill the row from left to right and start again after five: file 7 goes to slot
    // 1, file 10 to slot 4, and file 6 to slot 0, where the whole row is cleared first.
    const int r = static_cast<int>(n % 5);
    const size_t slot = r == 0 ? 4 : static_cast<size_t>(r - 1);
    if (r == 1)
        ClearPreview();
    // The number is the file's own count, so the second row reads 6 to 10.
    numLabels_[slot]->setText(QString::number(n));
    // Without a thumbnail the slot is cleared, so that no other picture stands over this number.
    // The first slot of a row needs no clearing, as the row has just been painted grey.
    if (!thumbnail.isNull())
        imgViews_[slot]->setPixmap(QPixmap::fromImage(thumbnail));
    else if (r != 1)
        imgViews_[slot]->clear();
}

void TMainForm::ResizeButton2Click()
{
    if (!BeginJob())
        return;
    // A custom text that is not a whole number ends the run with the number's error report.
    if (!RadioGroupKBClick(true))
        return;
    // 0 is the marker for the custom box, set by RadioGroupKBClick() just before.
    if (ChosenKB == 0) {
        const std::optional<int> typed = ParseDecimal(SizeEdit2->text().toStdString());
        if (!typed) {
            ResizeButton2->setEnabled(false);
            ResizeButton2->setGradientStyle(ColorButton::GradientStyle::None);
            return;
        }
        // A typed 3 becomes 5 and 5000 becomes 2048, and the box shows the size used. The lower
        // bound also keeps the conversion to an unsigned number below from meeting a negative
        // value.
        TargetKB = std::clamp(*typed, 5, 2048);
        SizeEdit2->setText(QString::number(TargetKB));
    } else {
        TargetKB = ChosenKB;
    }
    CopyrightText = TextCheckBox->isChecked() ? PictureText->text().toStdString() : std::string();
    QCoreApplication::processEvents();
    TextPosition = 3;

    // As for the resize run: the job gets its own copies and talks to the window only
    // through the forwarding receiver and dialogs.
    jobLog_.clear();
    jobReceiver_->followLog(jobLog_, LogLines);
    const std::string source = SourcePath;
    const auto targetKB = static_cast<std::uint32_t>(TargetKB);
    const std::string text = CopyrightText;
    const int position = TextPosition;
    const bool overwrite = OverwriteCheckBox->isChecked();
    const bool quiet = AutoRun;
    ResizeJobOptions options = WindowJobOptions(WorkerMemoryMB, JobMemoryMB, RemoveGpsCheckBox->isChecked(), KeepOrientationCheckBox->isChecked(),
                                       NoEnlargeCheckBox->isChecked());
    options.output = ChosenOutput();
    // Built like the resize run, with a size in kilobytes in place of the pixel limits: the worker
    // gets copies of the locals, and an exception that escapes the job is reported on the GUI
    // thread.
    jobRunner_->start(
        [=, this] {
            ConvertPICsWholeTree2(*jobReceiver_, *jobDialogs_, jobRunner_->CancelRequested, source, "", "", targetKB,
                                  text, position, WM_PROGRESS, WM_FILENAME, overwrite, quiet, jobLog_, options);
        },
        [this] { DbgMsg(dialogs_, "TMainForm.ResizeButton2Click() - ConvertPICsWholeTree2()", 898); });
}

void TMainForm::EditFileNameButtonClick()
{
    // One entry for each item of RadioGroup3, in its order. The third is the second with the flag
    // for the old file name added.
    constexpr std::uint8_t Formats[3] = {RenameDateAndNumber, RenameDateAndTime,
                                         RenameDateAndTime | RenameAddOldName};
    if (jobRunner_->isRunning())
        return;
    EditFileNameButton->setEnabled(false);
    const int item = RadioGroup3->itemIndex();
    // With no valid item the run is skipped and reported as zero renamed files, and the button is
    // given back at once because no job will end.
    if (item < 0 || item >= static_cast<int>(std::size(Formats))) {
        SetStatusText(Q(RenamingStatus(0)));
        EditFileNameButton->setEnabled(true);
        return;
    }

    // As the resize run: the job works on its own log and posts its status text; the
    // button comes back in JobEnded.
    const std::uint8_t format = Formats[item];
    jobLog_.clear();
    jobReceiver_->followLog(jobLog_, LogLines);
    // Set before the job starts: it makes Escape powerless in keyPressEvent() and tells JobEnded()
    // to call RenamingEnded().
    renaming_ = true;
    // No error handler is given. If an exception escapes, no status is posted, but JobEnded()
    // still runs and the button comes back.
    jobRunner_->start([format, this] {
        const std::int32_t count = TreeRenameCameraFiles(*jobDialogs_, format, jobLog_);
        // Sent from the worker, which waits until the window has shown the text. The text is
        // German; SetStatusText() translates it.
        jobReceiver_->postText(WM_STATUSTEXT, 0, RenamingStatus(count));
    });
}

void TMainForm::RenamingEnded()
{
    // jobLog_ may be read directly below, since the worker has been joined before JobEnded() was
    // called.
    EditFileNameButton->setEnabled(true);
    // The renaming has no progress messages, whose end shows the log; a run that could
    // not rename a file shows it here.
    if (jobLog_.empty())
        return;
    if (!MessageForm)
        MessageForm = new TMessageForm(this, LogLines, dialogs_);
    MessageForm->ShowJobLog();
}

void TMainForm::SetRunButtonsEnabled(bool enabled)
{
    // Both buttons change together, whichever page is open. They are null in the unattended run,
    // and also before CreateRunButtons() has been called.
    for (ColorButton* button : {ResizeButton1, ResizeButton2}) {
        if (!button)
            continue;
        button->setEnabled(enabled);
        button->setGradientStyle(enabled ? ColorButton::GradientStyle::Vertical : ColorButton::GradientStyle::None);
    }
}

QString TMainForm::StatusText() const
{
    // The text as shown, so in the current language; the German source stays in statusSource_.
    return statusPanel_->text();
}

void TMainForm::SetStatusText(const QString& text)
{
    // The caller passes German text. It is stored before the translation so that the same text can
    // be translated again later.
    statusSource_ = text.toStdString();
    // A text that is none of the known ones (a file name during a run) is shown as it is.
    QString shown = text;
    for (const auto& [section, key] : StatusTextKeys) {
        // The first pattern that fits wins. The part found in the place of "%1", such as a count
        // or a folder, is put into the text for the same key in the current language.
        if (const std::optional<std::string> argument = PatternArgument(statusSource_, GermanText(section, key))) {
            shown = LanguageText(section, key).replace(QStringLiteral("%1"), Q(*argument));
            break;
        }
    }
    statusPanel_->setText(shown);
}

QString TMainForm::LanguageText(const char* section, const char* key) const
{
    return Q(texts_.text(section, key));
}

void TMainForm::ClearPreview()
{
    const qreal ratio = ImgView01->devicePixelRatioF();
    // At scale 2 the square has 100 real pixels on a side and is still shown 50 points wide, the
    // same size as the thumbnails.
    const int side = std::max(1, qRound(PreviewSize * ratio));
    QPixmap grey(side, side);
    grey.setDevicePixelRatio(ratio);
    grey.fill(QColor(PreviewColor));
    for (QLabel* image : imgViews_)
        image->setPixmap(grey);
}

void TMainForm::FillLanguageComboBox(QComboBox* box)
{
    // The order of the names fixes the indexes that LanguageCode and the settings use.
    for (const std::string& name : LanguageNames(programFolder_, dialogs_))
        box->addItem(Q(name));
}

void TMainForm::ApplyLanguage(const std::string& languageName)
{
    const LanguageFile file = LanguageFile::open(programFolder_, languageName);
    // A language without a file changes nothing: the texts in use stay, and no message appears.
    if (file.state() == LanguageFile::State::Missing)
        return;
    try {
        // A file that exists but cannot be read is thrown into the handler below, so it ends in
        // the same message as any other failure.
        if (file.state() != LanguageFile::State::Loaded)
            throw std::runtime_error("language file not readable");
        const bool chooseMode = RadioGroupPath->itemIndex() == ChooseFolderMode;
        for (const LanguageCaption& caption : LanguageCaptions) {
            // Two entries of the table are meant for the same button, one for each folder mode.
            // The one that does not fit is skipped; otherwise the later entry would win in both
            // modes.
            if (caption.target == LanguageTarget::ButtonPathChoose && !chooseMode)
                continue;
            if (caption.target == LanguageTarget::ButtonPathList && chooseMode)
                continue;
            SetLanguageCaption(static_cast<int>(caption.target), Q(file.caption(caption.key)));
        }
        // Replaced before ApplyLanguageTexts() runs, because that method takes its texts from
        // texts_ through LanguageText(). The captions set in the loop come straight from the file.
        texts_ = LanguageTexts(file);
        ApplyLanguageTexts();
        LoadToolkitTranslation(languageName);
    } catch (const std::exception&) {
        dialogs_.showMessage("Fatal error:  could not load Language INI file(s)");
    }
}

void TMainForm::ApplyLanguageTexts()
{
    const auto form = [this](const char* key) { return LanguageText(MainFormSection, key); };

    RadioGroupMaxSize->setTitle(form("RadioGroupMaxSize.Caption"));
    // The keys carry the item's index, as in "RadioGroupMaxSize.Items[0]", so the table needs one
    // text for each item of the group.
    for (int i = 0; i < RadioGroupMaxSize->count(); ++i)
        RadioGroupMaxSize->setItemText(i, form(("RadioGroupMaxSize.Items[" + std::to_string(i) + "]").c_str()));
    // The items' captions; the values come from the table (item 3 is the custom box).
    constexpr int PixelCaptions[8] = {1920, 1024, 800, 500, 640, 400, 160, 64};
    // One pattern serves all eight items; only the number put into it differs.
    for (int i = 0; i < RadioGroupPixel->count(); ++i)
        RadioGroupPixel->setItemText(i, form("RadioGroupPixel.ItemText").arg(PixelCaptions[i]));
    RadioGroupPixel->setToolTip(form("RadioGroupPixel.Hint"));
    // The hint is also given as the description, so that a screen reader offers what others see
    // under the mouse.
    RadioGroupPixel->setAccessibleDescription(RadioGroupPixel->toolTip());
    RadioGroupKB->setToolTip(form("RadioGroup2.Hint"));
    RadioGroupKB->setAccessibleDescription(RadioGroupKB->toolTip());
    RemoveGpsCheckBox->setText(form("RemoveGpsCheckBox.Caption"));
    RemoveGpsCheckBox->setToolTip(form("RemoveGpsCheckBox.Hint"));
    RemoveGpsCheckBox->setAccessibleDescription(RemoveGpsCheckBox->toolTip());
    NoEnlargeCheckBox->setText(form("NoEnlargeCheckBox.Caption"));
    NoEnlargeCheckBox->setToolTip(form("NoEnlargeCheckBox.Hint"));
    NoEnlargeCheckBox->setAccessibleDescription(NoEnlargeCheckBox->toolTip());
    KeepOrientationCheckBox->setText(form("KeepOrientationCheckBox.Caption"));
    KeepOrientationCheckBox->setToolTip(form("KeepOrientationCheckBox.Hint"));
    KeepOrientationCheckBox->setAccessibleDescription(KeepOrientationCheckBox->toolTip());
    PreViewCheckBox->setText(form("PreViewCheckBox.Caption"));
    OutputFormatLabel->setText(form("OutputFormatLabel.Caption"));
    QualityLabel->setText(form("QualityLabel.Caption"));
    QualityBox->setSpecialValueText(form("QualityBox.DefaultText"));
    QualityBox->setToolTip(form("QualityBox.Hint"));
    QualityBox->setAccessibleDescription(QualityBox->toolTip());
    // The designed texts of the progress panel; during a run it shows the count.
    if (ProgressPanel->isHidden())
        ProgressLabel->setText(form("ProgressLabel.Caption"));
    AbbrechenBitBtn->setText(form("AbbrechenBitBtn.Caption"));
    aboutWrittenBy_->setText(form("AboutWrittenBy.Caption"));
    aboutPlea_->setText(form("AboutPlea.Caption"));
    aboutSupport_->setText(form("AboutSupport.Caption"));
    aboutWriteTo_->setText(form("AboutWriteTo.Caption"));

    // Names for the controls without a caption of their own, as a screen reader reads them.
    RadioGroupPath->setAccessibleName(form("RadioGroupPath.AccessibleName"));
    SizeEdit1->setAccessibleName(form("SizeEdit1.AccessibleName"));
    SizeEdit1->setAccessibleDescription(form("SizeEdit1.AccessibleDescription"));
    SizeEdit2->setAccessibleName(form("SizeEdit2.AccessibleName"));
    SizeEdit2->setAccessibleDescription(form("SizeEdit2.AccessibleDescription"));
    PictureText->setAccessibleName(form("PictureText.AccessibleName"));
    PathEdit->setAccessibleName(form("PathEdit.AccessibleName"));
    ComboBoxPath->setAccessibleName(form("ComboBoxPath.AccessibleName"));
    ComboBoxLanguage->setAccessibleName(form("ComboBoxLanguage.AccessibleName"));
    ButtonHelp->setAccessibleName(form("ButtonHelp.AccessibleName"));
    FileNamesHelpButton->setAccessibleName(form("ButtonHelp.AccessibleName"));
    PaypalButton->setAccessibleName(form("PaypalButton.AccessibleName"));
    ProgressBar1->setAccessibleName(form("ProgressBar1.AccessibleName"));
    // The pictures are counted from 1 in the spoken names, as in the numbers below them.
    for (size_t i = 0; i < imgViews_.size(); ++i)
        imgViews_[i]->setAccessibleName(form("ImgView.AccessibleName").arg(i + 1));

    // Translates the current status anew from its German source. In the constructor this still
    // gives German, since no language file has been applied.
    SetStatusText(Q(statusSource_));
}

void TMainForm::LoadToolkitTranslation(const std::string& languageName)
{
    // The toolkit's own texts (dialog buttons, the folder dialog) follow the built-in languages;
    // a language of the user's own making leaves them in English.
    toolkitTranslation_.reset();
    const auto language = std::find_if(LanguageLocales.begin(), LanguageLocales.end(),
                                       [&](const LanguageLocale& l) { return languageName == l.boxName; });
    if (language == LanguageLocales.end())
        return;
    auto translation = std::make_unique<QTranslator>();
    // Looks for the toolkit's own file for the language, such as qtbase_de, in the folder of the
    // Qt installation. If there is none, the toolkit's texts stay in English and nothing is
    // reported.
    if (translation->load(QLocale(QString::fromLatin1(language->code)), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translation.get());
        // The application does not own an installed translator, so the member keeps it alive for
        // as long as it is in use.
        toolkitTranslation_ = std::move(translation);
    }
}

void TMainForm::SetLanguageCaption(int target, const QString& text)
{
    // There is no case for item 0 of the folder group because it is hidden under the folder
    // button. The two folder-button targets share one case; ApplyLanguage() has already dropped
    // the one for the other mode.
    switch (static_cast<LanguageTarget>(target)) {
    case LanguageTarget::Page0: PageControl1->setTabText(0, text); break;
    case LanguageTarget::Page1: PageControl1->setTabText(1, text); break;
    case LanguageTarget::Page2: PageControl1->setTabText(2, text); break;
    case LanguageTarget::Page3: PageControl1->setTabText(3, text); break;
    case LanguageTarget::ButtonPathChoose:
    case LanguageTarget::ButtonPathList: ButtonPath->setText(text); break;
    case LanguageTarget::PathItem1: RadioGroupPath->setItemText(1, text); break;
    case LanguageTarget::PathItem2: RadioGroupPath->setItemText(2, text); break;
    case LanguageTarget::RadioGroupPixel: RadioGroupPixel->setTitle(text); break;
    case LanguageTarget::GroupBoxOptions: GroupBoxOptions->setTitle(text); break;
    case LanguageTarget::OverwriteCheckBox: OverwriteCheckBox->setText(text); break;
    case LanguageTarget::TextCheckBox: TextCheckBox->setText(text); break;
    // The run buttons do not exist in the unattended run.
    case LanguageTarget::ResizeButton1: if (ResizeButton1) ResizeButton1->setText(text); break;
    case LanguageTarget::RadioGroupKB: RadioGroupKB->setTitle(text); break;
    case LanguageTarget::ResizeButton2: if (ResizeButton2) ResizeButton2->setText(text); break;
    case LanguageTarget::GroupBox4: GroupBox4->setTitle(text); break;
    case LanguageTarget::Label8: Label8->setText(text); break;
    case LanguageTarget::Label9: Label9->setText(text); break;
    case LanguageTarget::Label10: Label10->setText(text); break;
    case LanguageTarget::Label11: Label11->setText(text); break;
    case LanguageTarget::Label12: Label12->setText(text); break;
    case LanguageTarget::RadioGroup3: RadioGroup3->setTitle(text); break;
    case LanguageTarget::EditFileNameButton: EditFileNameButton->setText(text); break;
    case LanguageTarget::GroupBox5: GroupBox5->setTitle(text); break;
    }
}

void TMainForm::applyText(SettingKey key, const std::string& value)
{
    // This and the five methods after it are the window's side of the settings file. A key handled
    // in one of the apply methods needs its partner in the matching method that returns the value.
    // A key of the wrong kind throws; FormShow() and FormClose() catch that and show a message.
    switch (key) {
    case SettingKey::CopyrightText: PictureText->setText(Q(value)); break;
    case SettingKey::SizeEdit1: SizeEdit1->setText(Q(value)); break;
    case SettingKey::SizeEdit2: SizeEdit2->setText(Q(value)); break;
    case SettingKey::PathListFolder: PathListFolder = value; break;
    default: throw std::logic_error("not a text setting");
    }
}

void TMainForm::applyInteger(SettingKey key, int value)
{
    switch (key) {
    case SettingKey::SizeSelected1: RadioGroupPixel->setItemIndex(value); break;
    case SettingKey::SizeSelected2: RadioGroupKB->setItemIndex(value); break;
    case SettingKey::SizeSelected3: RadioGroup3->setItemIndex(value); break;
    case SettingKey::PathMode:
        // The visible folder field has to follow the mode at once, so it is switched here as well.
        RadioGroupPath->setItemIndex(value);
        ShowPathModeControls();
        break;
    case SettingKey::LanguageCode: LanguageCode = value; break;
    // The two memory limits have no control in the window. They are read by WindowJobOptions() at
    // the start of each job, so a new value counts from the next job on.
    case SettingKey::WorkerMemoryMB: WorkerMemoryMB = value; break;
    case SettingKey::JobMemoryMB: JobMemoryMB = value; break;
    case SettingKey::EdgeMode:
        // Added after the first keys: a value the group does not have keeps the design's item,
        // rather than ending the reading as the older groups' values do.
        if (value >= 0 && value < RadioGroupMaxSize->count())
            RadioGroupMaxSize->setItemIndex(value);
        break;
    // Only remembered here; RestoreWindowPosition() moves the window once both coordinates are
    // known and a screen shows enough of it.
    case SettingKey::WindowLeft: storedLeft_ = value; break;
    case SettingKey::WindowTop: storedTop_ = value; break;
    case SettingKey::OutputFormat:
        // A format the list does not have keeps JPEG.
        OutputFormatBox->setCurrentIndex(value >= 0 && value < OutputFormatBox->count() ? value : 0);
        break;
    // A value outside 1 to 100 becomes 0, which the box shows as its default text.
    case SettingKey::Quality: QualityBox->setValue(value >= 1 && value <= 100 ? value : 0); break;
    case SettingKey::ActivePageIndex:
        // A page the control does not have is ignored.
        if (value >= 0 && value < PageControl1->count())
            PageControl1->setCurrentIndex(value);
        break;
    default: throw std::logic_error("not an integer setting");
    }
}

void TMainForm::applyBool(SettingKey key, bool value)
{
    switch (key) {
    case SettingKey::Overwrite: OverwriteCheckBox->setChecked(value); break;
    case SettingKey::TextCheckBox: TextCheckBox->setChecked(value); break;
    case SettingKey::PreViewCheckBox: PreViewCheckBox->setChecked(value); break;
    case SettingKey::RemoveGps: RemoveGpsCheckBox->setChecked(value); break;
    case SettingKey::NoEnlarge: NoEnlargeCheckBox->setChecked(value); break;
    case SettingKey::KeepOrientation: KeepOrientationCheckBox->setChecked(value); break;
    // A plain value without a control, handed back unchanged by boolOf(); what the user ticks is
    // PreViewCheckBox.
    case SettingKey::PreView: PreView = value; break;
    default: throw std::logic_error("not a boolean setting");
    }
}

std::string TMainForm::textOf(SettingKey key) const
{
    switch (key) {
    case SettingKey::CopyrightText: return PictureText->text().toStdString();
    case SettingKey::SizeEdit1: return SizeEdit1->text().toStdString();
    case SettingKey::SizeEdit2: return SizeEdit2->text().toStdString();
    case SettingKey::PathListFolder: return PathListFolder;
    default: throw std::logic_error("not a text setting");
    }
}

int TMainForm::integerOf(SettingKey key) const
{
    switch (key) {
    case SettingKey::SizeSelected1: return RadioGroupPixel->itemIndex();
    case SettingKey::SizeSelected2: return RadioGroupKB->itemIndex();
    case SettingKey::SizeSelected3: return RadioGroup3->itemIndex();
    case SettingKey::PathMode: return RadioGroupPath->itemIndex();
    case SettingKey::LanguageCode: return LanguageCode;
    case SettingKey::WorkerMemoryMB: return WorkerMemoryMB;
    case SettingKey::JobMemoryMB: return JobMemoryMB;
    case SettingKey::EdgeMode: return RadioGroupMaxSize->itemIndex();
    // Before the first show the window has no position of its own yet, so the stored one is
    // returned and would survive a write at that time.
    case SettingKey::WindowLeft: return shown_ ? pos().x() : storedLeft_;
    case SettingKey::WindowTop: return shown_ ? pos().y() : storedTop_;
    case SettingKey::OutputFormat: return OutputFormatBox->currentIndex();
    // 0 is written for the default quality, and applyInteger() reads it back as such.
    case SettingKey::Quality: return QualityBox->value();
    case SettingKey::ActivePageIndex: return PageControl1->currentIndex();
    default: throw std::logic_error("not an integer setting");
    }
}

bool TMainForm::boolOf(SettingKey key) const
{
    switch (key) {
    case SettingKey::Overwrite: return OverwriteCheckBox->isChecked();
    case SettingKey::TextCheckBox: return TextCheckBox->isChecked();
    case SettingKey::PreViewCheckBox: return PreViewCheckBox->isChecked();
    case SettingKey::RemoveGps: return RemoveGpsCheckBox->isChecked();
    case SettingKey::NoEnlarge: return NoEnlargeCheckBox->isChecked();
    case SettingKey::KeepOrientation: return KeepOrientationCheckBox->isChecked();
    case SettingKey::PreView: return PreView;
    default: throw std::logic_error("not a boolean setting");
    }
}

OutputChoice TMainForm::ChosenOutput() const
{
    OutputChoice choice;
    // The cast relies on the list having the order of OutputFormat. With no entry selected the
    // index is -1, which the clamp turns into the first format.
    choice.format = static_cast<OutputFormat>(std::clamp(OutputFormatBox->currentIndex(), 0, 2));
    choice.quality = QualityBox->value();
    return choice;
}

std::vector<std::string> TMainForm::rememberedFolders() const
{
    std::vector<std::string> folders;
    // The folders come out in the order of the list, so reading them back with
    // addRememberedFolder() rebuilds the same list.
    for (int i = 0; i < ComboBoxPath->count(); ++i)
        folders.push_back(ComboBoxPath->itemText(i).toStdString());
    return folders;
}

void TMainForm::addRememberedFolder(const std::string& folder)
{
    // Added at the end without looking for the same folder further up, and without selecting it.
    ComboBoxPath->addItem(Q(folder));
}

std::string TMainForm::sourcePath() const
{
    return SourcePath;
}

void TMainForm::setSourcePath(const std::string& folder)
{
    SourcePath = folder;
}

bool TMainForm::sourcePathFromCommandLine() const
{
    // Only the command line's "/s:" fills SourcePath before the settings are read.
    return AutoRun && !SourcePath.empty();
}

} // namespace morvellan
