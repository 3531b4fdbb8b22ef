#include "convert/codec/ProgressiveJpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <span>
#include <string>
#include <vector>

namespace morvellan {
namespace {

struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> bytes;
};

// Gradients, waves and a soft diagonal edge: photo-like detail in every AC band, so that a
// coefficient in the wrong place, a wrong refinement or a shifted plane shows, while the
// small differences between reduced transforms stay small (as on photos).
Pixels Picture(int width, int height, int channels)
{
    Pixels p{width, height, channels, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * channels))};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double across = (double(x) * height - double(y) * width) / width;  // from the diagonal
            const int edge = static_cast<int>(70 * std::clamp(across / 5 + 0.5, 0.0, 1.0));
            const int ripple = static_cast<int>(35 * std::sin(x * 0.23) * std::cos(y * 0.17));
            std::uint8_t* px = p.bytes.data() + static_cast<std::size_t>((y * width + x) * channels);
            if (channels == 1) {
                px[0] = static_cast<std::uint8_t>(std::clamp(40 + x * 110 / width + edge + ripple, 0, 255));
                continue;
            }
            px[0] = static_cast<std::uint8_t>(std::clamp(20 + x * 180 / width + ripple, 0, 255));
            px[1] = static_cast<std::uint8_t>(std::clamp(30 + y * 130 / height + static_cast<int>(40 * std::sin(x * 0.12 + y * 0.07)), 0, 255));
            px[2] = static_cast<std::uint8_t>(std::clamp(60 + edge + static_cast<int>(50 * std::cos(y * 0.19)), 0, 255));
        }
    return p;
}

void Quiet(j_common_ptr) {}

enum class Script { Simple, Approximation, Bands, Baseline };

// Scan scripts that cover what encoders do: successive approximation of DC and AC (the AC
// bands cut across the kept 2 x 2 and 4 x 4 corners), DC scans of one component each, bands
// refined separately.
std::vector<jpeg_scan_info> ScriptOf(Script script, int components)
{
    std::vector<jpeg_scan_info> scans;
    auto add = [&](std::initializer_list<int> ids, int ss, int se, int ah, int al) {
        jpeg_scan_info s{};
        s.comps_in_scan = static_cast<int>(ids.size());
        int i = 0;
        for (int id : ids)
            s.component_index[i++] = id;
        s.Ss = ss;
        s.Se = se;
        s.Ah = ah;
        s.Al = al;
        scans.push_back(s);
    };
    const bool colour = components == 3;
    if (script == Script::Approximation) {
        if (colour)
            add({0, 1, 2}, 0, 0, 0, 1);
        else
            add({0}, 0, 0, 0, 1);
        add({0}, 1, 2, 0, 2);
        add({0}, 3, 9, 0, 2);
        add({0}, 10, 63, 0, 2);
        if (colour) {
            add({2}, 1, 63, 0, 1);
            add({1}, 1, 63, 0, 1);
        }
        add({0}, 1, 63, 2, 1);
        if (colour)
            add({0, 1, 2}, 0, 0, 1, 0);
        else
            add({0}, 0, 0, 1, 0);
        if (colour) {
            add({2}, 1, 63, 1, 0);
            add({1}, 1, 63, 1, 0);
        }
        add({0}, 1, 63, 1, 0);
    } else {
        for (int c = 0; c < components; ++c)
            add({c}, 0, 0, 0, 0);
        add({0}, 1, 5, 0, 0);
        add({0}, 6, 20, 0, 1);
        add({0}, 21, 63, 0, 0);
        add({0}, 6, 20, 1, 0);
        for (int c = 1; c < components; ++c)
            add({c}, 1, 63, 0, 0);
    }
    return scans;
}

struct Encoding {
    Script script = Script::Simple;
    int lumaH = 1;  // the luma sampling factors; chroma has 1 x 1
    int lumaV = 1;
    int restart = 0;  // in MCUs
    bool arithmetic = false;
    bool rgb = false;  // stored as RGB, which libjpeg marks with an Adobe header
};

std::string Encode(const Pixels& p, const Encoding& e)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(p.width);
    info.image_height = static_cast<JDIMENSION>(p.height);
    info.input_components = p.channels;
    info.in_color_space = p.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    if (e.rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    info.comp_info[0].h_samp_factor = e.lumaH;
    info.comp_info[0].v_samp_factor = e.lumaV;
    info.restart_interval = static_cast<unsigned>(e.restart);
    info.arith_code = e.arithmetic ? TRUE : FALSE;
    const std::vector<jpeg_scan_info> script = ScriptOf(e.script, p.channels);
    if (e.script == Script::Simple) {
        jpeg_simple_progression(&info);
    } else if (e.script != Script::Baseline) {
        info.scan_info = script.data();
        info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    const auto rowBytes = static_cast<std::size_t>(p.width * p.channels);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(p.bytes.data()) + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

std::span<const std::uint8_t> View(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// libjpeg's decode at 1 / reduction with the settings the resize job uses.
Pixels Libjpeg(const std::string& bytes, int reduction)
{
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.output_message = Quiet;
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned>(reduction);
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    // libjpeg smooths the blocks of a progressive stream whose low AC coefficients are not all
    // there (one cut short); ours keeps the coefficients as they came.
    info.do_block_smoothing = FALSE;
    info.out_color_space = info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&info);
    Pixels p{static_cast<int>(info.output_width), static_cast<int>(info.output_height), info.output_components, {}};
    p.bytes.resize(static_cast<std::size_t>(p.width * p.height * p.channels));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = p.bytes.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(p.width * p.channels);
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return p;
}

// Every row of a decoder that accepted the stream; empty pixels when a row fails.
Pixels Rows(ProgressiveJpeg& decoder)
{
    Pixels p{decoder.outputWidth(), decoder.outputHeight(), decoder.components(), {}};
    p.bytes.resize(static_cast<std::size_t>(p.width * p.height * p.channels));
    for (int y = 0; y < p.height; ++y)
        if (!decoder.readRow(p.bytes.data() + static_cast<std::size_t>(y * p.width * p.channels)))
            return {};
    std::vector<std::uint8_t> extra(p.bytes.size() / std::max(1, p.height) + 1);
    if (decoder.readRow(extra.data()))
        return {};  // a row past the end
    return p;
}

struct Difference {
    double mean = 1000;
    int max = 1000;
};

Difference Compare(const Pixels& a, const Pixels& b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.bytes.empty())
        return {};
    Difference d{0, 0};
    double sum = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) {
        const int diff = std::abs(int(a.bytes[i]) - int(b.bytes[i]));
        sum += diff;
        d.max = std::max(d.max, diff);
    }
    d.mean = sum / static_cast<double>(a.bytes.size());
    return d;
}

TEST(ProgressiveJpeg, DecodesCloseToLibjpegInEveryLayoutScriptAndReduction)
{
    const struct {
        const char* name;
        int channels;
        int h, v;
        bool rgb;
    } layouts[] = {{"grey", 1, 1, 1, false},
                   {"4:4:4", 3, 1, 1, false},
                   {"4:2:2", 3, 2, 1, false},
                   {"4:2:0", 3, 2, 2, false},
                   {"RGB", 3, 1, 1, true}};
    const struct {
        const char* name;
        Script script;
        int restart;
    } scripts[] = {
        {"simple", Script::Simple, 0},
        {"successive approximation, restarts", Script::Approximation, 3},
        {"bands, restart every MCU", Script::Bands, 1},
    };
    // Odd sizes: partial MCUs on the right and at the bottom.
    constexpr int Width = 203;
    constexpr int Height = 139;
    for (const auto& layout : layouts) {
        const Pixels picture = Picture(Width, Height, layout.channels);
        for (const auto& script : scripts) {
            const std::string jpeg = Encode(picture, {script.script, layout.h, layout.v, script.restart, false, layout.rgb});
            for (const int reduction : {2, 4, 8}) {
                const std::string name = std::string(layout.name) + ", " + script.name + ", 1/" + std::to_string(reduction);
                ProgressiveJpeg decoder(View(jpeg));
                ASSERT_TRUE(decoder.decode(reduction)) << name << ": " << decoder.error();
                EXPECT_EQ(decoder.width(), Width);
                EXPECT_EQ(decoder.height(), Height);
                EXPECT_TRUE(decoder.warning().empty()) << name << ": " << decoder.warning();
                const Difference d = Compare(Rows(decoder), Libjpeg(jpeg, reduction));
                // libjpeg's reduced transforms use a few more coefficients (at 1/2 all 64 of
                // 4:2:0 chroma): under a level on average here, as on photos. A coefficient
                // in the wrong place, a wrong refinement or a shifted plane costs far more.
                EXPECT_LE(d.mean, 1.0) << name;
                EXPECT_LE(d.max, 12) << name;
                // libjpeg holds 128 bytes a block of every component (padded to whole MCUs);
                // this at most 40 at 1/2 (4 x 4 coefficients and the mask), 24 at 1/4 and 7 at
                // 1/8 on average (4:2:0 chroma keeps twice the coefficients of luma).
                const int mcus = (Width + 8 * layout.h - 1) / (8 * layout.h) * ((Height + 8 * layout.v - 1) / (8 * layout.v));
                const int blocks = mcus * (layout.h * layout.v + (layout.channels == 3 ? 2 : 0));
                const int perBlock = reduction == 2 ? 40 : reduction == 4 ? 24 : 7;
                EXPECT_LE(decoder.coefficientBytes(), static_cast<std::size_t>(blocks * perBlock)) << name;
            }
        }
    }
}

std::string WithByte(std::string bytes, std::size_t at, int value)
{
    bytes[at] = static_cast<char>(value);
    return bytes;
}

// The first segment with the given marker: where its length starts, or npos.
std::size_t Segment(const std::string& jpeg, int marker)
{
    return jpeg.find(std::string{'\xFF', static_cast<char>(marker)}) + 2;
}

TEST(ProgressiveJpeg, RefusesStreamsItDoesNotDecodeOrThatAreBroken)
{
    const Pixels picture = Picture(64, 48, 3);
    const std::string jpeg = Encode(picture, {});
    const std::size_t frame = Segment(jpeg, 0xC2);
    const std::size_t scan = Segment(jpeg, 0xDA);
    const std::size_t tables = Segment(jpeg, 0xC4);
    // Without its first Huffman tables, the first scan has none.
    std::string noTables = jpeg;
    noTables.erase(tables - 2, 2 + static_cast<std::size_t>((std::uint8_t(jpeg[tables]) << 8) | std::uint8_t(jpeg[tables + 1])));
    const std::size_t scanSs = scan + 2 + 1 + 2 * 3;  // length, count, three components
    const struct {
        const char* name;
        std::string bytes;
        int reduction;
    } cases[] = {
        {"not a JPEG", "no picture here", 2},
        {"empty", "", 2},
        {"baseline", Encode(picture, {Script::Baseline}), 2},
        {"arithmetic coding", Encode(picture, {Script::Simple, 1, 1, 0, true}), 2},
        {"12-bit", WithByte(jpeg, frame + 2, 12), 2},
        {"no size", WithByte(WithByte(jpeg, frame + 3, 0), frame + 4, 0), 2},
        {"sampling factor 3", WithByte(jpeg, frame + 2 + 6 + 1, 0x31), 2},
        {"a missing Huffman table", noTables, 2},
        {"a DC scan with Se 5", WithByte(jpeg, scanSs + 1, 5), 2},
        {"a spectral selection past 63", WithByte(jpeg, scanSs, 70), 4},
        {"a scan of an unknown component", WithByte(jpeg, scan + 3, 9), 8},
        {"cut in its headers", jpeg.substr(0, frame + 8), 2},
        {"the full size", jpeg, 1},
    };
    for (const auto& c : cases) {
        ProgressiveJpeg decoder(View(c.bytes));
        EXPECT_FALSE(decoder.decode(c.reduction)) << c.name;
        EXPECT_FALSE(decoder.error().empty()) << c.name;
        std::uint8_t row[64 * 3];
        EXPECT_FALSE(decoder.readRow(row)) << c.name;
    }
}

// Corrupt or missing entropy data: libjpeg warns, keeps what it has and goes on; so do we,
// and the pixels stay close to its own decode of the same broken stream.
TEST(ProgressiveJpeg, GoesPastCorruptDataAsLibjpegDoes)
{
    const Pixels picture = Picture(160, 120, 3);
    const std::string jpeg = Encode(picture, {Script::Approximation, 2, 2, 4});
    const std::size_t lastScan = jpeg.rfind("\xFF\xDA");
    const std::size_t firstRestart = jpeg.find("\xFF\xD0");
    ASSERT_NE(firstRestart, std::string::npos);
    std::string zeroed = jpeg;
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(lastScan + 40), 16, '\0');
    const struct {
        const char* name;
        std::string bytes;
        bool onlyInAnAcScan;  // which 1/8 does not read: no warning there
    } cases[] = {
        {"cut in its last scan", jpeg.substr(0, lastScan + 200), false},
        {"cut after a few scans", jpeg.substr(0, jpeg.size() / 3), false},
        {"a restart marker lost", WithByte(jpeg, firstRestart + 1, 0x45), false},
        {"zeros in a scan: misread up to the next restart marker", zeroed, true},
    };
    for (const auto& c : cases)
        for (const int reduction : {2, 8}) {
            const std::string name = std::string(c.name) + ", 1/" + std::to_string(reduction);
            ProgressiveJpeg decoder(View(c.bytes));
            ASSERT_TRUE(decoder.decode(reduction)) << name << ": " << decoder.error();
            const Pixels ours = Rows(decoder);
            ASSERT_FALSE(ours.bytes.empty()) << name;
            EXPECT_EQ(decoder.warning().empty(), reduction == 8 && c.onlyInAnAcScan) << name;
            const Difference d = Compare(ours, Libjpeg(c.bytes, reduction));
            EXPECT_LE(d.mean, 1.2) << name;
        }
}

// The scans run at once on threads of their own, each a row behind the ones it follows, over a
// ring of coefficient rows: the pixels and the warning must be those of the scans decoded one
// after another, whatever the threads' timing. Tall pictures, so that the ring goes round;
// scripts whose DC and AC scans of one component overlap, and streams broken inside a scan.
TEST(ProgressiveJpeg, ScansOnThreadsGiveThePixelsOfScansOneAfterAnother)
{
    const struct {
        const char* name;
        int channels;
        int h, v;
        Script script;
        int restart;
    } cases[] = {
        {"4:2:0, simple", 3, 2, 2, Script::Simple, 0},
        {"4:2:0, successive approximation, restarts", 3, 2, 2, Script::Approximation, 5},
        {"4:2:2, bands", 3, 2, 1, Script::Bands, 0},
        {"grey, successive approximation", 1, 1, 1, Script::Approximation, 0},
    };
    for (const auto& c : cases) {
        const std::string whole = Encode(Picture(120, 1210, c.channels), {c.script, c.h, c.v, c.restart});
        const std::size_t lastScan = whole.rfind("\xFF\xDA");
        std::string zeroed = whole;
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(lastScan + 500), 64, '\0');
        const struct {
            const char* name;
            std::string bytes;
        } streams[] = {{"whole", whole}, {"cut in a middle scan", whole.substr(0, whole.size() * 2 / 3)}, {"zeros in its last scan", zeroed}};
        for (const auto& stream : streams)
            for (const int reduction : {2, 4, 8}) {
                const std::string name = std::string(c.name) + ", " + stream.name + ", 1/" + std::to_string(reduction);
                ProgressiveJpeg serial(View(stream.bytes));
                serial.setScanThreads(0);
                ASSERT_TRUE(serial.decode(reduction)) << name << ": " << serial.error();
                const Pixels expected = Rows(serial);
                ASSERT_FALSE(expected.bytes.empty()) << name;
                if (std::string(stream.name) != "zeros in its last scan") {  // which 1/8 may not read
                    EXPECT_EQ(serial.warning().empty(), std::string(stream.name) == "whole") << name;
                }
                for (int round = 0; round < 3; ++round) {
                    ProgressiveJpeg threaded(View(stream.bytes));
                    ASSERT_TRUE(threaded.decode(reduction)) << name << ": " << threaded.error();
                    const Pixels pixels = Rows(threaded);
                    EXPECT_TRUE(pixels.bytes == expected.bytes) << name << ", round " << round;
                    EXPECT_EQ(threaded.warning(), serial.warning()) << name;
                    // 32 rows of MCUs held of 76 or more.
                    EXPECT_LT(threaded.coefficientBytes(), serial.coefficientBytes() / 2) << name;
                }
            }
    }
}

// A reader that stops early (the job cancelled, a failed write) leaves scans running or
// waiting for their place in the ring: they stop and the decoder goes without a hang.
TEST(ProgressiveJpeg, StopsItsScansWhenTheReaderGivesUp)
{
    const std::string jpeg = Encode(Picture(96, 1400, 3), {Script::Approximation, 2, 2, 0});
    for (const int rowsRead : {0, 1, 40, 300}) {
        ProgressiveJpeg decoder(View(jpeg));
        ASSERT_TRUE(decoder.decode(2)) << decoder.error();
        std::vector<std::uint8_t> row(static_cast<std::size_t>(decoder.outputWidth()) * 3);
        for (int y = 0; y < rowsRead; ++y)
            ASSERT_TRUE(decoder.readRow(row.data())) << rowsRead;
    }
}

} // namespace
} // namespace morvellan
