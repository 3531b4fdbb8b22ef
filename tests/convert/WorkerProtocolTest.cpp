/*
 * Checks the byte layout of the worker protocol's hello, request, result and header frames, and
 * which bodies their decoders refuse. Each sample value has a hand-written list of wire fields
 * beside it; Wire turns that list into bytes without using the encoders under test. Frames pairs
 * the two with an encoder, a round trip and a yes-or-no decoder, and the first two tests run over
 * that table. The third test changes one field of a list at a time, so the positions in the lists
 * matter there as well as the values.
 */
#include "convert/vocabulary/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace morvellan {
namespace {

// A frame's fields as they stand on the wire, written out here by hand: a number is 8 bytes,
// little-endian; a text is its length as a number, then its bytes.
using Field = std::variant<std::int64_t, std::string>;

void PutNumber(std::string& out, std::int64_t value)
{
    // Lowest byte first: 1920 (0x780) gives 80 07 and six zero bytes. The shift is done on the
    // unsigned value, so a negative number goes out as its two's complement: -7 is F9 followed by
    // seven FF bytes.
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i)));
}

std::string Wire(const std::vector<Field>& fields)
{
    std::string out;
    for (const Field& field : fields) {
        if (const auto* number = std::get_if<std::int64_t>(&field)) {
            PutNumber(out, *number);
        } else {
            const std::string& text = std::get<std::string>(field);
            // The length counts bytes, not characters: in UTF-8 "(c) Jürgen" has 10 characters but
            // is sent with length 11.
            PutNumber(out, static_cast<std::int64_t>(text.size()));
            out += text;
        }
    }
    return out;
}

// Every field differs from its default and from its neighbours, so that a field left out,
// swapped or read into the wrong member changes the bytes.
WorkerHello SampleHello()
{
    // 3 << 32 has only zeros in its low 32 bits, so cutting that field to 32 bits anywhere would
    // turn it into 0 and show up in the bytes.
    return {"(c) Hello", -7, std::int64_t{3} << 32, {OutputFormat::Avif, 0, false, true}};
}
// Only two members of the output settings travel in a hello: the format (Avif is 2) and the last
// flag. The 0 and the false between them in SampleHello have no field here, so the byte comparison
// says nothing about them.
const std::vector<Field> HelloWire = {std::string("(c) Hello"), -7, std::int64_t{3} << 32, 2, 1};

PictureRequest SampleRequest()
{
    PictureRequest request;
    request.source = "/a/b.jpg";
    request.maxWidth = 1920;
    request.maxHeight = 1080;
    request.copyrightText = "(c) Jürgen";
    request.textPosition = 3;
    request.carryMetadata = true;
    request.maxPicturePixels = 5'000'000;
    request.job = PictureJob::Shrink;
    request.targetKB = 300;
    request.removeGps = true;
    request.output = {OutputFormat::Webp, 100, true, true};
    request.keepOrientation = true;
    request.noEnlarge = true;
    request.threads = 2;
    request.moreCopies = {{640, 480}, {0, 90}};
    return request;
}
constexpr std::uint64_t SampleFileSize = 12345;
// By index: 7 is the job, 10 to 13 the output settings, 16 the threads, 17 the number of further
// copies, followed by a width and a height for each. The file size comes last, at 22; it is no
// member of the request but a separate argument of EncodeRequest. AFieldThatLiesIsRefused uses
// these indexes, so a field inserted here shifts the ones after it.
const std::vector<Field> RequestWire = {std::string("/a/b.jpg"), 1920, 1080, std::string("(c) Jürgen"), 3, 1,
                                        5'000'000, 3, 300, 1, 1, 100, 1, 1, 1, 1, 2, 2, 640, 480, 0, 90, 12345};

PreparedPicture SampleResult()
{
    PreparedPicture picture;
    picture.status = PrepareStatus::Failed;
    picture.reason = "why";
    picture.damage = "cut short";
    picture.width = 4000;
    picture.height = 3000;
    picture.refusedSize = {70000, 60000};
    picture.resultWidth = 1920;
    picture.resultHeight = 1440;
    picture.trueColorFailed = true;
    picture.fullSizeBytes = 987654;
    picture.sizeTests = {{800, 600, 81000}, {640, 480, 52000}};
    // The length is given because the text holds a zero byte: built from the literal alone, the
    // string would end after "jp".
    picture.bytes = std::string("jp\0eg", 5);
    PreparedPicture copy;
    copy.status = PrepareStatus::ScaleFailed;
    copy.reason = "r2";
    copy.width = 4001;
    copy.resultWidth = 640;
    copy.bytes = "c2";
    picture.moreCopies = {copy};
    return picture;
}
// By index: 11 counts the size tests, which take three fields each (12 to 17), 18 is the picture's
// bytes, 19 counts the further copies, and the only copy runs from 20 to 32. Members the copy
// leaves unset still travel, as 0 or an empty text. A copy ends with its bytes and has no copy
// count of its own, so copies do not nest.
const std::vector<Field> ResultWire = {12, std::string("why"), std::string("cut short"), 4000, 3000, 70000, 60000,
                                       1920, 1440, 1, 987654, 2, 800, 600, 81000, 640, 480, 52000,
                                       std::string("jp\0eg", 5),
                                       // one further copy, with the fields of a picture
                                       1, 7, std::string("r2"), std::string(), 4001, 0, 0, 0, 640, 0, 0, 0, 0,
                                       std::string("c2")};

// Decoders of each frame, true when the body is taken.
bool HelloTaken(const std::string& body)
{
    return DecodeHello(body).has_value();
}
bool RequestTaken(const std::string& body)
{
    std::uint64_t size = 0;
    return DecodeRequest(body, size).has_value();
}
bool ResultTaken(const std::string& body)
{
    return DecodeResult(body).has_value();
}
bool HeaderTaken(const std::string& head)
{
    FrameType type{};
    std::size_t size = 0;
    return DecodeFrameHeader(head, type, size);
}

struct FrameCase {
    const char* name;
    std::function<std::string()> encode;             // the sample value, encoded
    std::vector<Field> wire;                         // the same, by hand
    std::function<std::string(const std::string&)> roundTrip; // decoded and encoded again
    std::function<bool(const std::string&)> taken;
};

std::vector<FrameCase> Frames()
{
    return {
        {"hello", [] { return EncodeHello(SampleHello()); }, HelloWire,
         [](const std::string& body) { return EncodeHello(DecodeHello(body).value()); }, HelloTaken},
        {"request", [] { return EncodeRequest(SampleRequest(), SampleFileSize); }, RequestWire,
         [](const std::string& body) {
             std::uint64_t size = 0;
             // value() throws when the decoder refuses the body, so a refusal fails the test here
             // instead of encoding an empty request.
             const PictureRequest request = DecodeRequest(body, size).value();
             return EncodeRequest(request, size);
         },
         RequestTaken},
        {"result", [] { return EncodeResult(SampleResult()); }, ResultWire,
         [](const std::string& body) { return EncodeResult(DecodeResult(body).value()); }, ResultTaken},
        {"header", [] { return EncodeFrameHeader(FrameType::Result, 77); }, {4, 77},
         [](const std::string& head) {
             FrameType type{};
             std::size_t size = 0;
             // EXPECT, not ASSERT: the ASSERT macros return without a value, which a lambda
             // returning a string cannot do.
             EXPECT_TRUE(DecodeFrameHeader(head, type, size));
             return EncodeFrameHeader(type, size);
         },
         HeaderTaken},
    };
}

// Each frame's bytes are its fields in their order, and the decoder gives every one back.
TEST(WorkerProtocol, EveryFrameHasItsFieldsInOrderAndDecodesBackWhole)
{
    for (const FrameCase& frame : Frames()) {
        SCOPED_TRACE(frame.name);
        const std::string expected = Wire(frame.wire);
        EXPECT_EQ(frame.encode(), expected);
        // The round trip starts from the hand-written bytes, not from the encoder's output, so the
        // decoder is held to the same layout as the encoder.
        EXPECT_EQ(frame.roundTrip(expected), expected);
    }
    std::uint64_t size = 0;
    const auto request = DecodeRequest(Wire(RequestWire), size);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->copyrightText, "(c) Jürgen");
    EXPECT_EQ(request->job, PictureJob::Shrink);
    EXPECT_EQ(request->output, SampleRequest().output);
    EXPECT_EQ(request->moreCopies, SampleRequest().moreCopies);
    EXPECT_EQ(size, SampleFileSize);
    const auto result = DecodeResult(Wire(ResultWire));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sizeTests, SampleResult().sizeTests);
    EXPECT_EQ(result->bytes, SampleResult().bytes);
    // Stops the test before the copy is indexed if the list came back empty.
    ASSERT_EQ(result->moreCopies.size(), 1u);
    EXPECT_EQ(result->moreCopies[0].status, PrepareStatus::ScaleFailed);
    EXPECT_EQ(result->moreCopies[0].bytes, "c2");
}

// A frame cut anywhere or with bytes after its last field is refused, not half read.
TEST(WorkerProtocol, ACutOrPaddedFrameIsRefused)
{
    for (const FrameCase& frame : Frames()) {
        const std::string body = Wire(frame.wire);
        // The whole body must be taken first; otherwise the refusals below would prove nothing
        // about the cut.
        ASSERT_TRUE(frame.taken(body)) << frame.name;
        // Covers every shorter length from the empty body up to one byte missing, so cuts between
        // two fields are tried as well as cuts inside one.
        for (std::size_t cut = 0; cut < body.size(); ++cut)
            EXPECT_FALSE(frame.taken(body.substr(0, cut))) << frame.name << " cut at " << cut;
        EXPECT_FALSE(frame.taken(body + '\0')) << frame.name;
    }
}

// The worker's answers are untrusted: a field that lies about a length or holds a value out of
// its range makes the whole frame refused.
TEST(WorkerProtocol, AFieldThatLiesIsRefused)
{
    // One field of a valid list and the value put in its place. A number put in place of a text is
    // written without any text bytes, so the decoder reads it as the length and the fields after
    // it as the text.
    struct Lie {
        const char* what;
        std::vector<Field> wire;
        std::size_t field;
        Field value;
        bool (*taken)(const std::string&);
    };
    constexpr std::int64_t Huge = std::int64_t{1} << 40;
    const std::int64_t tooLargeFrame = static_cast<std::int64_t>(MaxFrameBytes) + 1;
    // Some values are chosen to look valid once cut to 32 bits: the header type (1 << 32) + 4
    // would become 4, the type of a result. Counts can lie by claiming more than follows: with 3
    // copies claimed in RequestWire, the file size 12345 is read as the third width and nothing is
    // left for its height.
    const Lie lies[] = {
        {"hello text longer than the frame", HelloWire, 0, Huge, HelloTaken},
        {"hello text of negative length", HelloWire, 0, -1, HelloTaken},
        {"hello text position beyond int", HelloWire, 1, std::int64_t{1} << 31, HelloTaken},
        {"hello unknown format", HelloWire, 3, 3, HelloTaken},
        {"hello negative format", HelloWire, 3, -1, HelloTaken},
        {"hello sRGB flag 2", HelloWire, 4, 2, HelloTaken},
        {"request source longer than the frame", RequestWire, 0, Huge, RequestTaken},
        {"request width beyond int", RequestWire, 1, std::int64_t{1} << 32, RequestTaken},
        {"request metadata flag 2", RequestWire, 5, 2, RequestTaken},
        {"request unknown job", RequestWire, 7, 4, RequestTaken},
        {"request target beyond 32 bits", RequestWire, 8, std::int64_t{1} << 32, RequestTaken},
        {"request negative target", RequestWire, 8, -1, RequestTaken},
        {"request GPS flag -1", RequestWire, 9, -1, RequestTaken},
        {"request unknown format", RequestWire, 10, 3, RequestTaken},
        {"request quality 101", RequestWire, 11, 101, RequestTaken},
        {"request negative quality", RequestWire, 11, -1, RequestTaken},
        {"request strip flag 2", RequestWire, 12, 2, RequestTaken},
        {"request orientation flag 2", RequestWire, 14, 2, RequestTaken},
        {"request enlarge flag 2", RequestWire, 15, 2, RequestTaken},
        {"request without a thread", RequestWire, 16, 0, RequestTaken},
        {"request of too many threads", RequestWire, 16, MaxPictureThreads + 1, RequestTaken},
        {"request more further copies than it holds", RequestWire, 17, 3, RequestTaken},
        {"request more copies than a pass makes", RequestWire, 17, static_cast<std::int64_t>(MaxCopySizes), RequestTaken},
        {"request negative copy width", RequestWire, 18, -1, RequestTaken},
        {"request copy height beyond int", RequestWire, 19, std::int64_t{1} << 31, RequestTaken},
        {"request negative file size", RequestWire, 22, -1, RequestTaken},
        {"result unknown status", ResultWire, 0, 13, ResultTaken},
        {"result negative status", ResultWire, 0, -1, ResultTaken},
        {"result reason longer than the frame", ResultWire, 1, Huge, ResultTaken},
        {"result true colour flag 2", ResultWire, 9, 2, ResultTaken},
        {"result more size tests than it holds", ResultWire, 11, 3, ResultTaken},
        {"result more size tests than allowed", ResultWire, 11, MaxSizeTests + 1, ResultTaken},
        {"result negative count of size tests", ResultWire, 11, -1, ResultTaken},
        {"result bytes longer than the frame", ResultWire, 18, Huge, ResultTaken},
        {"result more further copies than it holds", ResultWire, 19, 2, ResultTaken},
        {"result more copies than a pass makes", ResultWire, 19, static_cast<std::int64_t>(MaxCopySizes), ResultTaken},
        {"result copy of unknown status", ResultWire, 20, 13, ResultTaken},
        {"result copy bytes longer than the frame", ResultWire, 32, Huge, ResultTaken},
        {"header body beyond the largest frame", {4, 0}, 1, tooLargeFrame, HeaderTaken},
        {"header negative body", {4, 0}, 1, -1, HeaderTaken},
        {"header type beyond 32 bits", {4, 0}, 0, (std::int64_t{1} << 32) + 4, HeaderTaken},
    };
    for (const Lie& lie : lies) {
        std::vector<Field> wire = lie.wire;
        ASSERT_LT(lie.field, wire.size()) << lie.what;
        // The unchanged list must be taken, so that the refusal below can only come from the one
        // replaced field.
        ASSERT_TRUE(lie.taken(Wire(wire))) << lie.what;
        wire[lie.field] = lie.value;
        EXPECT_FALSE(lie.taken(Wire(wire))) << lie.what;
    }
    // The largest values in range are taken.
    std::vector<Field> longest = ResultWire;
    longest[11] = MaxSizeTests;
    // The sample already holds two size tests, so the missing MaxSizeTests - 2 are added as three
    // numbers each, at index 18, just behind the existing ones and before the picture's bytes. The
    // count at index 11 lies before that point and keeps its place.
    longest.insert(longest.begin() + 18, static_cast<std::size_t>(3 * (MaxSizeTests - 2)), std::int64_t{1});
    EXPECT_TRUE(ResultTaken(Wire(longest)));
    // The counterpart of tooLargeFrame: a body of exactly MaxFrameBytes is taken, one byte more is
    // refused.
    EXPECT_TRUE(HeaderTaken(Wire({4, static_cast<std::int64_t>(MaxFrameBytes)})));
}

} // namespace
} // namespace morvellan
