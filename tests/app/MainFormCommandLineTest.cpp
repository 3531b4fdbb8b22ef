/*
 * Builds the main form with command-line arguments and checks what they do to it, from parsing to
 * a complete run. A table of argument lists is replayed against fresh forms, whose public fields
 * and reported messages are compared with the expected ones. A further test contrasts a form that
 * has arguments with one that has none. The last test generates pictures in a temporary folder,
 * lets showing the form start the job, waits for it and then inspects the copies, the log and the
 * program folder. The fixture gives each test its own program folder, so what one test leaves
 * there cannot affect another.
 */
#include "app/windows/MainForm.h"
#include "app/windows/MessageWindow.h"
#include "metadata/ExifBuilder.h"
#include "metadata/ExifData.h"
#include "platform/FileSystem.h"
#include "support/FileTimes.h"
#include "support/Files.h"
#include "support/ScriptedDialogs.h"
#include "support/TempFolder.h"

#include "TestApplication.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace morvellan {
namespace {

namespace fs = std::filesystem;
using test::SetFileModificationTime;
using test::WriteFile;

// One argument list and the complete state expected after it. Fields that the arguments do not
// touch are checked too: empty folders, false and 0. An empty boxes list means that no message may
// appear.
struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string source;
    std::string destination;
    bool overwrite;
    int pixelSize;
    std::vector<std::string> boxes;
};

std::vector<ArgumentCase> ArgumentCases()
{
    // The rows also fix the order of reading. With "/p:5", "/P:12X", "/d:/Klein", "/o:ja" the size
    // stays 5, the message quotes the value in lower case as "12x", and the two arguments after it
    // have no effect. In the row of repeated prefixes "/o:x" takes back the earlier "/o:ja", and
    // "/s:B" replaces "/s:A" and gains its slash.
    return {
        {"all four, prefixes without case; folders keep their case",
         {"/S:/Data/Fotos", "/d:/Data/Klein", "/o:JA", "/p:800"}, "/Data/Fotos/", "/Data/Klein/", true, 800, {}},
        {"a folder that ends in a slash keeps one", {"/s:/Bilder/"}, "/Bilder/", "", false, 0, {}},
        {"/o:yes", {"/o:yes"}, "", "", true, 0, {}},
        {"/o:Y", {"/O:Y"}, "", "", true, 0, {}},
        {"/o:j", {"/o:j"}, "", "", false, 0, {}},
        {"/o:1", {"/o:1"}, "", "", false, 0, {}},
        {"/o:no", {"/o:no"}, "", "", false, 0, {}},
        {"an empty /o:", {"/o:"}, "", "", false, 0, {}},
        {"the last of a prefix wins", {"/p:800", "/p:1024", "/s:A", "/s:B", "/o:ja", "/o:x"}, "B/", "", false, 1024,
         {}},
        {"a minus sign", {"/p:-5"}, "", "", false, -5, {}},
        {"a plus sign", {"/p:+7"}, "", "", false, 7, {}},
        {"an unknown prefix and a short argument are no error", {"hello", "/s", "-s:/x"}, "", "", false, 0, {}},
        {"an empty folder value is the root", {"/s:", "/d:"}, "/", "/", false, 0, {}},
        {"a number that is no number stops the reading",
         {"/p:5", "/P:12X", "/d:/Klein", "/o:ja"}, "", "", false, 5, {"\"12x\" is an invalid integer"}},
        {"an empty number", {"/p:"}, "", "", false, 0, {"\"\" is an invalid integer"}},
        {"blanks around a number", {"/p: 7"}, "", "", false, 0, {"\" 7\" is an invalid integer"}},
    };
}

class MainFormCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs an application object before the first widget is constructed.
        test::EnsureApplication();
        // The trailing slash matters because file names are appended to this string directly, as
        // the last test does with "morvellan.ini".
        programFolder_ = (temp_.path() / "program").string() + "/";
        fs::create_directories(programFolder_);
        // The environment belongs to the whole process, so it is set anew for each test; otherwise
        // it would still name the folder of an earlier one.
        qputenv("MORVELLAN_HOME", QByteArray::fromStdString(programFolder_));
    }

    std::unique_ptr<TMainForm> make(std::vector<std::string> arguments)
    {
        return std::make_unique<TMainForm>(dialogs_, programFolder_, std::move(arguments));
    }

    test::TempFolder temp_;
    std::string programFolder_;
    ScriptedDialogs dialogs_;
};

TEST_F(MainFormCommandLineTest, TheArgumentsFillTheWindowsState)
{
    for (const ArgumentCase& c : ArgumentCases()) {
        SCOPED_TRACE(c.name);
        // Each row gets its own dialogs, so messages() holds the boxes of this row alone.
        ScriptedDialogs dialogs;
        TMainForm form(dialogs, programFolder_, c.arguments);
        // Holds even for the rows whose reading stops at a bad number.
        EXPECT_TRUE(form.AutoRun);
        EXPECT_EQ(form.SourcePath, c.source);
        EXPECT_EQ(form.DestinationPath, c.destination);
        EXPECT_EQ(form.OverwriteFiles, c.overwrite);
        EXPECT_EQ(form.PixelSize, c.pixelSize);
        EXPECT_EQ(dialogs.messages(), c.boxes);
    }
}

TEST_F(MainFormCommandLineTest, AnyArgumentSkipsTheWindowModeConstruction)
{
    // "hello" matches no known prefix and sets nothing, yet its presence alone is enough to leave
    // window mode.
    const auto form = make({"hello"});
    EXPECT_EQ(form->windowTitle(), "Morvellan");
    EXPECT_EQ(form->ResizeButton1, nullptr);
    EXPECT_EQ(form->ResizeButton2, nullptr);
    // Must be checked before the second form is made: both use this folder, and a file written by
    // the window mode would fail the check.
    EXPECT_TRUE(fs::is_empty(programFolder_)); // no language files

    const auto windowMode = make({});
    EXPECT_FALSE(windowMode->AutoRun);
    EXPECT_NE(windowMode->ResizeButton1, nullptr);
}

QImage Pattern(int width, int height)
{
    // Red grows from left to right and green from top to bottom, starting at 0 and staying below
    // 255: at width 320 the last column has 319 * 255 / 320 = 254.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 90));
    return image;
}

// A JPEG with an Intel-order EXIF section giving the picture's size, in place of the
// encoder's JFIF header.
std::string JpegWithExif(int width, int height)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    Pattern(width, height).save(&buffer, "JPEG");
    const std::string jpeg = data.toStdString();
    // Goes through unsigned char because a plain char may be signed, and a byte of 0x80 or more
    // would then widen to a huge size_t.
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(jpeg[i])); };
    // The two start bytes and the two marker bytes come before the segment's length, which is
    // big-endian and counts its own two bytes. A length of 16 therefore ends the segment at offset
    // 4 + 16 = 20. This relies on the encoder writing APP0 first.
    const std::size_t afterApp0 = 4 + (byte(4) << 8 | byte(5));
    test::TiffBuilder tiff;
    // These tags hold the EXIF pixel width and height, which the run has to bring in line with the
    // smaller copy.
    tiff.longValue(test::TiffBuilder::Exif, 0xA002, static_cast<std::uint32_t>(width))
        .longValue(test::TiffBuilder::Exif, 0xA003, static_cast<std::uint32_t>(height));
    const test::Bytes file = test::JpegBuilder()
                                 .exif(tiff)
                                 .raw(test::Bytes(jpeg.begin() + static_cast<long>(afterApp0), jpeg.end()))
                                 .bytes();
    return std::string(file.begin(), file.end());
}

QSize SizeOf(const fs::path& path)
{
    // A missing or unreadable file gives an invalid size, so the comparison fails without a
    // separate check for existence.
    return QImageReader(QString::fromStdString(path.string())).size();
}

TEST_F(MainFormCommandLineTest, TheRunAtTheFirstShowWritesTheSmallerCopiesAndEndsTheProgram)
{
    const fs::path src = temp_.path() / "Fotos";
    fs::create_directories(src / "sub");
    ASSERT_TRUE(Pattern(400, 200).save(QString::fromStdString((src / "sub" / "scan.bmp").string()), "BMP"));
    WriteFile(src / "photo.jpg", JpegWithExif(320, 240));
    // The length is passed explicitly because the data contains zero bytes; without it the string
    // would end after four bytes.
    WriteFile(src / "lossless.jpg", std::string("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\xFF\xD9", 14));
    // Set after the file is written, since writing would replace the time with the current one.
    SetFileModificationTime((src / "photo.jpg").string(), 1600000021);
    const fs::path out = temp_.path() / "Klein";

    // A limit of 80 takes 400 x 200 to 80 x 40 and 320 x 240 to 80 x 60.
    const auto form = make({"/s:" + src.string(), "/d:" + out.string(), "/p:80"});
    form->show();
    // The jobs run on the job thread: the show step is over and the window is up meanwhile.
    EXPECT_TRUE(form->JobRunning());
    EXPECT_TRUE(form->isVisible());
    ASSERT_NE(form->MessageForm, nullptr);
    // The output can be checked only after this, as the copies are written on another thread.
    form->WaitForJob();

    EXPECT_EQ(SizeOf(out / "sub" / "scan.jpg"), QSize(80, 40));
    EXPECT_EQ(SizeOf(out / "photo.jpg"), QSize(80, 60));
    TimgData metadata(255);
    metadata.ReadFileMetadata((out / "photo.jpg").string());
    // Stops the test here if there is no EXIF data, because the next lines dereference ExifInfo.
    ASSERT_TRUE(metadata.HasExif() && metadata.ExifInfo);
    EXPECT_EQ(metadata.ExifInfo->Width, 80);
    EXPECT_EQ(metadata.ExifInfo->Height, 60);
    EXPECT_EQ(FileModificationTime((out / "photo.jpg").string()), 1600000021);
    EXPECT_FALSE(fs::exists(out / "lossless.jpg"));

    // The log reaches the log window, the receiver of both jobs' messages.
    const std::string invalid = "Not a valid JPG:   " + (src / "lossless.jpg").string() + "\r\n";
    EXPECT_EQ(form->LogLines, LogLines{invalid});
    // Looks for the prefix only: QPlainTextEdit returns line ends as a bare newline, so the "\r\n"
    // of the logged line would not be found.
    EXPECT_TRUE(form->MessageForm->ErrorLogMemo->toPlainText().contains(QStringLiteral("Not a valid JPG:   ")));
    EXPECT_EQ(dialogs_.messages().size(), 2u);
    // The program ends by itself, leaving the settings as they were.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(fs::exists(programFolder_ + "morvellan.ini"));
}

} // namespace
} // namespace morvellan
