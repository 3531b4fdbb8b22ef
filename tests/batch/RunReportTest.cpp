/*
 * Checks the report a run writes as it goes: a JSON object per line, the entries first and a
 * summary last. A report is created, described, given its entries, finished and destroyed before
 * the file is read back. Lines and Parsed do the reading with Qt's JSON parser, so the writer is
 * judged by an independent reader. JsonString is tested on its own with file names that are not
 * valid UTF-8.
 */
#include "app/batch/RunReport.h"

#include "support/Files.h"
#include "support/TempFolder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <vector>

namespace morvellan {
namespace {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // std::getline drops the newline and also returns a last line that has none.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

QJsonObject Parsed(const std::string& line)
{
    QJsonParseError error{};
    // Invalid JSON fails the test but does not stop it: the object is then empty, and the checks
    // of its values fail in turn.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << " in " << line;
    return document.object();
}

TEST(JsonString, FileNamesOfAnyBytesGiveValidJsonThatTellsThemApart)
{
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"plain/a b.jpg", R"("plain/a b.jpg")"},
        {"quote\" back\\slash", R"("quote\" back\\slash")"},
        {"tab\tline\nret\r", R"("tab\tline\nret\r")"},
        {std::string("nul\0bell\a del\x7f", 14), R"("nul\u0000bell\u0007 del\u007f")"},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\xb7", "\"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"latin1 \xfc.jpg", R"("latin1 \udcfc.jpg")"},
        {"cut \xe2\x82", R"("cut \udce2\udc82")"},
        {"overlong \xc0\xaf", R"("overlong \udcc0\udcaf")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \udced\udca0\udc80")"},
        {"past U+10FFFF \xf4\x90\x80\x80", R"("past U+10FFFF \udcf4\udc90\udc80\udc80")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonString(c.text), c.json);
        // Qt must accept the text as a string value too, lone surrogates included.
        const QJsonObject object = Parsed("{\"name\":" + JsonString(c.text) + "}");
        EXPECT_TRUE(object.value("name").isString());
    }
}

TEST(RunReport, EveryOutcomeGivesALineAndTheSummaryCountsThem)
{
    const test::TempFolder folder;
    std::string error;
    auto report = RunReport::Create(folder / "part.jsonl", error);
    ASSERT_TRUE(report) << error;
    // The source folder given here is cut from the entries' paths: /photos/sub/x.jpg is recorded
    // as sub/x.jpg.
    report->describe("resize", "/photos/", 2, 3);
    // Each outcome stands here once, since the summary is expected to count 1 for each.
    const Outcome outcomes[] = {Outcome::Written,         Outcome::ExistsNoOverwrite, Outcome::NotAPicture,
                                Outcome::Unreadable,      Outcome::DecoderStopped,    Outcome::TooLarge,
                                Outcome::CannotBeResized, Outcome::WriteFailed,       Outcome::SourceUnreadable,
                                Outcome::FolderUnreadable};
    int failures = 0;
    for (Outcome outcome : outcomes) {
        const bool written = outcome == Outcome::Written;
        // Only the written entry has a copy and bytes, and only the others have a reason; the
        // checks below rely on this split.
        report->add({"/photos/sub/" + std::string(OutcomeName(outcome)) + ".jpg", written ? "/out/sub/x.jpg" : "",
                     outcome, written ? "" : "File was not written: because", written ? 4096 : 0, 7});
        failures += IsFailure(outcome) ? 1 : 0;
    }
    // Writes the summary line, so it must come after the last entry. The report is then destroyed
    // before the file is read.
    report->finish(false);
    report.reset();

    const auto lines = Lines(folder / "part.jsonl");
    ASSERT_EQ(lines.size(), std::size(outcomes) + 1);
    for (std::size_t i = 0; i < std::size(outcomes); ++i) {
        SCOPED_TRACE(lines[i]);
        const QJsonObject entry = Parsed(lines[i]);
        EXPECT_EQ(entry.value("outcome").toString().toStdString(), OutcomeName(outcomes[i]));
        EXPECT_EQ(entry.value("source").toString().toStdString(),
                  "sub/" + std::string(OutcomeName(outcomes[i])) + ".jpg");
        const bool written = outcomes[i] == Outcome::Written;
        EXPECT_EQ(entry.value("copy").toString().isEmpty(), !written);
        EXPECT_EQ(entry.value("reason").toString().isEmpty(), written);
        EXPECT_EQ(entry.value("bytes_written").toInt(), written ? 4096 : 0);
        EXPECT_EQ(entry.value("milliseconds").toInt(), 7);
    }
    const QJsonObject summary = Parsed(lines.back()).value("summary").toObject();
    EXPECT_EQ(summary.value("command").toString(), "resize");
    EXPECT_EQ(summary.value("source").toString(), "/photos/");
    // The part is an array of number and total. The variants are compared by value, whatever
    // number type the parser chose.
    EXPECT_EQ(summary.value("part").toVariant().toList(), (QVariantList{2, 3}));
    EXPECT_EQ(summary.value("entries").toInt(), static_cast<int>(std::size(outcomes)));
    EXPECT_EQ(summary.value("failed").toInt(), failures);
    EXPECT_EQ(summary.value("bytes_written").toInt(), 4096);
    EXPECT_FALSE(summary.value("cancelled").toBool());
    const QJsonObject counts = summary.value("outcomes").toObject();
    // With the size equal to the number of outcomes and each of them found once below, no other
    // name can be in the object.
    EXPECT_EQ(counts.size(), static_cast<qsizetype>(std::size(outcomes)));
    for (Outcome outcome : outcomes)
        EXPECT_EQ(counts.value(OutcomeName(outcome)).toInt(), 1) << OutcomeName(outcome);
}

TEST(RunReport, NoLineCrossesAPageOfTheFileSoThatAKillCannotTearOne)
{
    const test::TempFolder folder;
    std::string error;
    auto report = RunReport::Create(folder / "part.jsonl", error);
    report->describe("shrink", "/photos/", 1, 1);
    // The reason has 100 + (i * 37) % 1200 letters, for example 1284 for i = 32 and 121 for i =
    // 33, so the lines meet the page ends at many different offsets.
    for (int i = 0; i < 200; ++i) // lines of 100 to 1300 bytes: many would cross a page
        report->add({"/photos/" + std::to_string(i) + ".jpg", "", Outcome::Unreadable,
                     std::string(static_cast<std::size_t>(100 + (i * 37) % 1200), 'r'), 0, 1});
    report->finish(false);
    report.reset();

    const std::string text = test::ReadFile(folder / "part.jsonl");
    // The page size depends on the system, so it is asked for and not assumed.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    int lines = 0;
    for (std::size_t start = 0; start < text.size(); ++lines) {
        // Blanks before the object fill up the page and belong to this line, so start and object
        // differ where there is filling.
        const std::size_t object = text.find_first_not_of(' ', start);
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        ASSERT_LT(object, end);
        // The end is the newline's own position, so that byte must be in the same page too. With
        // pages of 4096 bytes, a 200-byte line due at 4000 would end at 4200; 96 blanks move its
        // object to 4096.
        EXPECT_EQ(object / page, end / page) << "line " << lines << " crosses a page";
        if (object != start) {
            // Filling is allowed only where it carries the object to the first byte of a page.
            EXPECT_EQ(object % page, 0u) << "blanks end at a page";
        }
        // Blanks before an object are legal JSON, so the filled line must parse as it stands.
        Parsed(text.substr(start, end - start));
        start = end + 1;
    }
    // 200 entries and the summary.
    EXPECT_EQ(lines, 201);
}

TEST(RunReport, ANewRunEmptiesTheFileAndAFileThatCannotBeMadeIsSaid)
{
    const test::TempFolder folder;
    // The stream is a temporary and closes the file at the end of this statement, before the new
    // run opens it.
    std::ofstream(folder / "part.jsonl") << "{\"old\":1}\n";
    std::string error;
    // A run without entries or description still gives its summary line. The report is destroyed
    // at the end of the statement, so the file can be read next.
    RunReport::Create(folder / "part.jsonl", error)->finish(true);
    const auto lines = Lines(folder / "part.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Parsed(lines[0]).value("summary").toObject().value("cancelled").toBool());

    // The missing folder is not created. The result is null and the error holds the system's text.
    EXPECT_FALSE(RunReport::Create(folder / "missing/part.jsonl", error));
    EXPECT_EQ(error, "No such file or directory");
}

} // namespace
} // namespace morvellan
