/*
 * Stamps text onto a plain grey picture and checks the result by pixel position rather than
 * against stored images, so the checks do not depend on the exact glyph shapes. Each test takes a
 * fresh picture, draws on it, and then scans it for the bounding boxes of changed, dark and light
 * pixels. Expected positions are derived from the text height that the bitmap itself reports. The
 * global environment has to supply the application object before the first test draws text.
 */
#include "convert/codec/StampText.h"
#include "platform/DrawingBitmap.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <thread>

using namespace morvellan;

namespace {

// Fonts need an application object; the test program makes one, as the batch program does.
class FontEnvironment : public ::testing::Environment {
public:
    // An application that already exists is left alone. app_ then stays null, and TearDown
    // destroys nothing that belongs to others.
    void SetUp() override
    {
        if (!QCoreApplication::instance())
            app_ = DrawingBitmap::CreateHeadlessApplication(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    // Qt keeps references to argc and argv for the life of the application. These members are
    // declared before app_, so they are destroyed after it.
    int argc_ = 1;
    char name_[16] = "convert_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// Initialised before main runs, so the environment is registered before the tests start.
// GoogleTest takes ownership and deletes it.
[[maybe_unused]] ::testing::Environment* const fontEnvironment =
    ::testing::AddGlobalTestEnvironment(new FontEnvironment);

constexpr int Width = 320;
constexpr int Height = 200;
// Grey 120 lies between the dark limit of 40 and the light limit of 200 used in marksIn.
constexpr QRgb Background = qRgb(120, 120, 120);
const std::string Text = "(c) Xy Morvellan";

DrawingBitmap greyPicture()
{
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Background);
    return DrawingBitmap(image);
}

// The edges start inverted so that the first add sets all four: adding (12, 15) gives left
// min(320, 12) = 12 and right max(-1, 12) = 12.
struct Box {
    int left = Width, top = Height, right = -1, bottom = -1; // inclusive; empty while right < 0
    bool empty() const { return right < 0; }
    void add(int x, int y)
    {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

// Boxes of the pixels that differ from the background, and of the dark (text) pixels,
// within the rows [fromY, toY).
struct Marks {
    Box changed, dark, light;
};

// Blended edge pixels with a grey value from 40 to 200 count as changed, but as neither dark nor
// light. Rows outside the image are clipped.
Marks marksIn(const QImage& image, int fromY, int toY)
{
    Marks marks;
    for (int y = std::max(0, fromY); y < std::min(toY, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == Background)
                continue;
            marks.changed.add(x, y);
            if (qGray(p) < 40)
                marks.dark.add(x, y);
            if (qGray(p) > 200)
                marks.light.add(x, y);
        }
    return marks;
}

} // namespace

TEST(StampText, DrawsBlackTextWithALightHaloAtTheTopLeftPoint)
{
    DrawingBitmap bitmap = greyPicture();
    EXPECT_EQ(StampText(bitmap, Text, StampTopLeft), 0);

    const int h = bitmap.textHeight("Xy");
    ASSERT_GT(h, 4);
    const Marks top = marksIn(bitmap.image(), 0, Height);
    ASSERT_FALSE(top.dark.empty());
    // The black copy's text cell starts at (10, 10): ink right of and below that point,
    // inside one text height.
    EXPECT_GE(top.dark.left, 10);
    // Three pixels of slack allow for the blank space that a font may leave before its first
    // glyph.
    EXPECT_LE(top.dark.left, 13);
    EXPECT_GE(top.dark.top, 10);
    EXPECT_LT(top.dark.bottom, 10 + h);
    // The halo is one pixel wider on every side and lighter than the picture.
    ASSERT_FALSE(top.light.empty());
    EXPECT_EQ(top.changed.left, top.dark.left - 1);
    EXPECT_EQ(top.changed.top, top.dark.top - 1);
    EXPECT_EQ(top.changed.bottom, top.dark.bottom + 1);
    EXPECT_LT(top.changed.bottom, Height / 2);
}

TEST(StampText, BottomCopyStandsTwoTextHeightsAboveTheBottomEdge)
{
    DrawingBitmap bitmap = greyPicture();
    EXPECT_EQ(StampText(bitmap, Text, StampBottomLeft), 0);

    // With a text height of 16, for example, the cell would start at 200 - 32 = 168 and the ink
    // would have to end before row 184.
    const int y = Height - 2 * bitmap.textHeight("Xy");
    const Marks bottom = marksIn(bitmap.image(), 0, Height);
    ASSERT_FALSE(bottom.dark.empty());
    EXPECT_GE(bottom.dark.left, 10);
    EXPECT_LE(bottom.dark.left, 13);
    EXPECT_GE(bottom.dark.top, y);
    EXPECT_LT(bottom.dark.bottom, y + bitmap.textHeight("Xy"));
    EXPECT_EQ(bottom.changed.top, bottom.dark.top - 1);
    EXPECT_GT(bottom.changed.top, Height / 2);
    // The bottom halo is EEEEEE, lighter than the top one.
    const QImage& image = bitmap.image();
    int lightest = 0;
    for (int yy = bottom.changed.top; yy <= bottom.changed.bottom; ++yy)
        for (int x = 0; x < Width; ++x)
            lightest = std::max(lightest, qGray(image.pixel(x, yy)));
    // 0xDD is 221 and the expected halo 0xEE is 238, so the strict comparison tells them apart.
    EXPECT_GT(lightest, 0xDD);
}

TEST(StampText, ChangesOnlyTheCornersThePositionBitsName)
{
    struct Case {
        std::uint8_t position;
        bool top, bottom;
    };
    // 0xFC sets every bit except the two that name a corner, so it must draw nothing.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true},
                          {0xFC, false, false}};
    for (const Case& c : cases) {
        DrawingBitmap bitmap = greyPicture();
        EXPECT_EQ(StampText(bitmap, Text, c.position), 0);
        const Marks top = marksIn(bitmap.image(), 0, Height / 2);
        const Marks bottom = marksIn(bitmap.image(), Height / 2, Height);
        EXPECT_EQ(!top.changed.empty(), c.top) << int(c.position);
        EXPECT_EQ(!bottom.changed.empty(), c.bottom) << int(c.position);
        // Only the left part of the picture, where the text runs, is touched.
        for (const Marks* m : {&top, &bottom})
            if (!m->changed.empty()) {
                // The text cell starts at 10 and the halo reaches one pixel further left.
                EXPECT_GE(m->changed.left, 9);
                EXPECT_LT(m->changed.right, Width * 3 / 4);
                EXPECT_LT(m->changed.bottom - m->changed.top, 2 * bitmap.textHeight("Xy"));
            }
    }
}

TEST(StampText, GivesTheSamePixelsOnAWorkerThread)
{
    DrawingBitmap onMain = greyPicture();
    StampText(onMain, Text, StampTopLeft | StampBottomLeft);
    DrawingBitmap onWorker = greyPicture();
    std::thread worker([&] { StampText(onWorker, Text, StampTopLeft | StampBottomLeft); });
    // The join must come before the comparison, which reads the image the worker draws on.
    worker.join();
    EXPECT_EQ(onWorker.image(), onMain.image());
}

TEST(DrawingBitmap, SolidBrushPaintsTheTextCellWhiteBehindTheText)
{
    DrawingBitmap bitmap = greyPicture();
    bitmap.textOut(30, 40, "Xy");
    const int h = bitmap.textHeight("Xy");
    // The cell covers rows 40 to 40 + h - 1 from column 30 on; the pixels just left of it and just
    // below it keep the background.
    EXPECT_EQ(bitmap.image().pixel(30, 40), qRgb(255, 255, 255));
    EXPECT_EQ(bitmap.image().pixel(30, 40 + h - 1), qRgb(255, 255, 255));
    EXPECT_EQ(bitmap.image().pixel(29, 40), Background);
    EXPECT_EQ(bitmap.image().pixel(30, 40 + h), Background);
}
