/*
 * Exercises the bitmap classes against the real FreeImage library, with files written to temporary
 * folders. The tests follow a picture through loading, format choice, conversion, scaling,
 * copying, saving and transfer to a QImage, and check what is left in the object when a step is
 * refused. MakeColourPicture supplies known pixels, and WriteJpeg saves them with FreeImage
 * directly, so tests that load its files do not depend on SaveImage. Objects and files are local
 * to a test, so the tests can run in any order.
 */
#include "convert/codec/FreeBitmap.h"
#include "support/TempFolder.h"

#include <FreeImage.h>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace morvellan;
namespace fs = std::filesystem;

namespace {

using test::TempFolder;

// A 24-bit picture of the given size, one colour, with a red top-left pixel.
void MakeColourPicture(TFreeBitmap& bitmap, int width, int height)
{
    // The bitmap takes over the newly allocated handle, so nothing here unloads it.
    bitmap.ReplaceImage(FreeImage_Allocate(width, height, 24));
    RGBQUAD fill{200, 100, 50, 0}; // blue, green, red
    FreeImage_FillBackground(bitmap.Handle(), &fill);
    RGBQUAD red{0, 0, 255, 0};
    // FreeImage counts rows from the bottom, so the top row is height - 1: for a height of 10 the
    // red pixel goes to row 9.
    FreeImage_SetPixelColor(bitmap.Handle(), 0, static_cast<unsigned>(height - 1), &red);
}

// Saves a 24-bit JPEG of the given size and answers its name.
std::string WriteJpeg(const TempFolder& folder, const std::string& name, int width, int height)
{
    TFreeWinBitmap bitmap;
    MakeColourPicture(bitmap, width, height);
    const std::string file = folder / name;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so compiles
    // only in functions returning void.
    EXPECT_TRUE(FreeImage_Save(FIF_JPEG, bitmap.Handle(), file.c_str(), 0));
    return file;
}

} // namespace

TEST(FreeBitmap, IsEmptyAfterConstructionAndHoldsAPictureWhenGivenASize)
{
    // A size of 0 x 0 creates no picture, and the getters then answer 0 instead of failing.
    TFreeWinBitmap empty(kImageTypeBitmap, 0, 0, 0);
    EXPECT_FALSE(empty.HasImage());
    EXPECT_EQ(empty.PictureWidth(), 0u);
    EXPECT_EQ(empty.BitsPerPixel(), 0u);
    EXPECT_FALSE(TFreeObject().HasImage());

    TFreeWinBitmap sized(kImageTypeBitmap, 30, 20, 8);
    ASSERT_TRUE(sized.HasImage());
    EXPECT_EQ(sized.PictureWidth(), 30u);
    EXPECT_EQ(sized.PictureHeight(), 20u);
    // An 8-bit picture has a palette of 2^8 = 256 entries; the 24-bit JPEG in the next test has
    // none and answers 0.
    EXPECT_EQ(sized.ColorsUsed(), 256u);
    sized.ClearImage();
    EXPECT_FALSE(sized.HasImage());
}

TEST(FreeBitmap, AJpegNamedPngLoadsAsJpeg)
{
    TempFolder folder;
    const std::string jpeg = WriteJpeg(folder, "a.jpg", 40, 30);
    // Only the name changes, the bytes stay JPEG, so the load succeeds only if the content is
    // asked before the extension.
    fs::rename(jpeg, folder / "a.png");
    TFreeWinBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadImage(folder / "a.png"));
    EXPECT_EQ(bitmap.PictureWidth(), 40u);
    EXPECT_EQ(bitmap.PictureHeight(), 30u);
    EXPECT_EQ(bitmap.BitsPerPixel(), 24u);
    EXPECT_EQ(bitmap.ColorsUsed(), 0u);
}

TEST(FreeBitmap, AFileTheLibraryCannotRecogniseLoadsByItsExtension)
{
    // WBMP has no signature that FreeImage_GetFileType could find.
    TempFolder folder;
    TFreeWinBitmap bitmap(kImageTypeBitmap, 12, 7, 1);
    ASSERT_TRUE(bitmap.SaveImage(folder / "mono.wbmp"));
    // Guards the premise: if the library did recognise the file by content, the load below would
    // no longer prove the fallback to the extension.
    ASSERT_EQ(FreeImage_GetFileType((folder / "mono.wbmp").c_str(), 0), FIF_UNKNOWN);
    TFreeWinBitmap loaded;
    ASSERT_TRUE(loaded.LoadImage(folder / "mono.wbmp"));
    EXPECT_EQ(loaded.PictureWidth(), 12u);
    EXPECT_EQ(loaded.BitsPerPixel(), 1u);
}

TEST(FreeBitmap, AnUnknownFileAnswersFalseAndKeepsThePicture)
{
    TempFolder folder;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load reads it.
    std::ofstream(folder / "notes.xyz") << "not a picture";
    TFreeWinBitmap bitmap(kImageTypeBitmap, 5, 5, 24);
    // Neither the content nor .xyz names a format, so no decoder is tried and the 5 x 5 picture
    // stays.
    EXPECT_FALSE(bitmap.LoadImage(folder / "notes.xyz"));
    EXPECT_FALSE(bitmap.LoadImage(folder / "missing.xyz"));
    EXPECT_TRUE(bitmap.HasImage());
    EXPECT_EQ(bitmap.PictureWidth(), 5u);
}

TEST(FreeBitmap, AKnownExtensionWithBrokenContentAnswersFalseAndEmptiesTheObject)
{
    TempFolder folder;
    std::ofstream(folder / "broken.jpg") << "not a JPEG either";
    TFreeWinBitmap bitmap(kImageTypeBitmap, 5, 5, 24);
    // Here the extension does select a decoder, which then fails. Unlike the unknown file above,
    // this costs the object its old picture, so callers cannot count on keeping it after a failed
    // load.
    EXPECT_FALSE(bitmap.LoadImage(folder / "broken.jpg"));
    EXPECT_FALSE(bitmap.HasImage());
}

TEST(FreeBitmap, NamesOutsideWindows1252ArePassedUnchanged)
{
    // On Linux FreeImage takes UTF-8 names, so nothing is dropped from them.
    TempFolder folder;
    // A hex escape runs on as long as hex digits follow; it ends properly here because l and the
    // dot are not hex digits. A letter from a to f in that place would be swallowed.
    const std::string name = folder / "\xCE\xB1lpha-\xC3\xA4.jpg"; // alpha, a-umlaut
    TFreeWinBitmap bitmap;
    MakeColourPicture(bitmap, 8, 8);
    ASSERT_TRUE(bitmap.SaveImage(name));
    EXPECT_TRUE(fs::exists(name));
    TFreeWinBitmap loaded;
    EXPECT_TRUE(loaded.LoadImage(name));
}

TEST(FreeBitmap, A32BitSaveToJpegIsRefusedWithoutWritingThenAcceptedAfterTrueColor)
{
    TempFolder folder;
    const std::string file = folder / "out.jpg";
    TFreeWinBitmap bitmap(kImageTypeBitmap, 16, 9, 32);
    // The format comes from the name alone, as the file does not exist yet.
    EXPECT_FALSE(bitmap.CanSaveAs(FreeImage_GetFIFFromFilename(file.c_str())));
    EXPECT_FALSE(bitmap.SaveImage(file));
    // The refusal has to come before the file is opened, or an empty out.jpg would be left behind.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(bitmap.BitsPerPixel(), 32u); // a refused save converts nothing

    ASSERT_TRUE(bitmap.ConvertToTrueColor());
    EXPECT_EQ(bitmap.BitsPerPixel(), 24u);
    EXPECT_TRUE(bitmap.SaveImage(file));
    TFreeWinBitmap loaded;
    ASSERT_TRUE(loaded.LoadImage(file));
    EXPECT_EQ(loaded.PictureWidth(), 16u);
}

TEST(FreeBitmap, CanSaveAsFollowsTheFormatsExportRules)
{
    struct Case {
        int bitsPerPixel;
        int format;
        bool expected;
    };
    // Depth and format count together: 4 bits are refused for JPEG but accepted for BMP, and 32
    // bits the other way round for JPEG and PNG. FreeImage can read RAW but not write it, so even
    // 24 bits are refused there.
    const Case cases[] = {
        {24, FIF_JPEG, true}, {8, FIF_JPEG, true},  {4, FIF_JPEG, false},  {32, FIF_JPEG, false},
        {32, FIF_PNG, true},  {4, FIF_BMP, true},   {24, FIF_UNKNOWN, false}, {24, FIF_RAW, false},
    };
    for (const Case& c : cases) {
        TFreeWinBitmap bitmap(kImageTypeBitmap, 4, 4, c.bitsPerPixel);
        EXPECT_EQ(bitmap.CanSaveAs(c.format), c.expected) << c.bitsPerPixel << " bits to format " << c.format;
    }
    EXPECT_FALSE(TFreeWinBitmap().CanSaveAs(FIF_BMP));
    // Other image types ask the library for the type: 16-bit grey goes to PNG, not JPEG.
    TFreeWinBitmap grey16(FIT_UINT16, 4, 4, 16);
    EXPECT_TRUE(grey16.CanSaveAs(FIF_PNG));
    EXPECT_FALSE(grey16.CanSaveAs(FIF_JPEG));
    // The standard type has 8 bits per grey pixel, so the 16-bit values are reduced to that range.
    ASSERT_TRUE(grey16.ConvertToStandardType(kImageTypeBitmap, true));
    EXPECT_EQ(FreeImage_GetImageType(grey16.Handle()), FIT_BITMAP);
    EXPECT_EQ(grey16.BitsPerPixel(), 8u);
}

TEST(FreeBitmap, ScaleImageMakesLowDepthPicturesGreyAndSixteenBitsTrueColor)
{
    struct Case {
        int bitsPerPixel;
        unsigned expectedBits;
        bool expectGrey;
    };
    // False in the last column means that the colour type is not checked, not that the result must
    // be coloured.
    const Case cases[] = {{1, 8, true}, {4, 8, true}, {8, 8, false}, {16, 24, false}, {24, 24, false}, {32, 32, false}};
    for (const Case& c : cases) {
        TFreeWinBitmap bitmap(kImageTypeBitmap, 40, 20, c.bitsPerPixel);
        if (c.bitsPerPixel == 4) { // a colour palette, which the grey conversion loses
            // The 16 entries run from pure red (blue 0, red 255) to nearly pure blue (blue 240,
            // red 15), so a result that is still coloured would fail the grey check below.
            RGBQUAD* palette = FreeImage_GetPalette(bitmap.Handle());
            for (int i = 0; i < 16; ++i)
                palette[i] = RGBQUAD{static_cast<BYTE>(i * 16), 0, static_cast<BYTE>(255 - i * 16), 0};
        }
        ASSERT_TRUE(bitmap.ScaleImage(13, 7, kFilterBox)) << c.bitsPerPixel;
        EXPECT_EQ(bitmap.PictureWidth(), 13u);
        EXPECT_EQ(bitmap.PictureHeight(), 7u);
        EXPECT_EQ(bitmap.BitsPerPixel(), c.expectedBits) << c.bitsPerPixel;
        if (c.expectGrey) {
            EXPECT_EQ(FreeImage_GetColorType(bitmap.Handle()), FIC_MINISBLACK) << c.bitsPerPixel;
        }
    }
}

TEST(FreeBitmap, ScaleImageIntoATargetKeepsThisPictureAndAnEmptyObjectRefuses)
{
    TFreeWinBitmap source(kImageTypeBitmap, 64, 48, 24);
    TFreeWinBitmap target;
    // With a target given, the result goes there and the source keeps its 64 x 48 pixels; without
    // one, as in the test above, the object itself is changed.
    ASSERT_TRUE(source.ScaleImage(100, 10, kFilterBox, &target)); // no aspect rule, may enlarge
    EXPECT_EQ(source.PictureWidth(), 64u);
    EXPECT_EQ(target.PictureWidth(), 100u);
    EXPECT_EQ(target.PictureHeight(), 10u);
    TFreeWinBitmap empty;
    EXPECT_FALSE(empty.ScaleImage(10, 10));
    EXPECT_FALSE(empty.ConvertToTrueColor());
    EXPECT_FALSE(empty.ConvertToGrey());
    EXPECT_FALSE(empty.ConvertToStandardType());
}

TEST(FreeBitmap, CopyFromItselfChangesNothingAndFromAnEmptySourceEmpties)
{
    TFreeWinBitmap bitmap(kImageTypeBitmap, 10, 6, 24);
    FIBITMAP* before = bitmap.Handle();
    // The same handle afterwards shows that the picture was neither freed nor cloned.
    bitmap.CopyFrom(&bitmap);
    EXPECT_EQ(bitmap.Handle(), before);

    TFreeObject other;
    // A plain TFreeObject leaves the picture alone, although it too answers false to HasImage. An
    // empty TFreeWinBitmap and a null pointer, both tried below, clear it.
    bitmap.CopyFrom(&other);
    EXPECT_EQ(bitmap.Handle(), before);

    TFreeWinBitmap source(kImageTypeBitmap, 3, 2, 8);
    bitmap.CopyFrom(&source);
    ASSERT_TRUE(bitmap.HasImage());
    // Different handles: the copy has its own pixels and does not share the source's.
    EXPECT_NE(bitmap.Handle(), source.Handle());
    EXPECT_EQ(bitmap.PictureWidth(), 3u);

    TFreeWinBitmap empty;
    bitmap.CopyFrom(&empty);
    EXPECT_FALSE(bitmap.HasImage());
    bitmap.CopyFrom(&source);
    bitmap.CopyFrom(nullptr);
    EXPECT_FALSE(bitmap.HasImage());
}

TEST(FreeBitmap, ReplaceImageAsksTheChangingHandlerAndNotifiesEveryChange)
{
    TFreeWinBitmap bitmap(kImageTypeBitmap, 4, 4, 24);
    int changed = 0;
    FIBITMAP* keptByHandler = nullptr;
    bitmap.OnImageChanged = [&](TFreeBitmap&) { ++changed; };
    bitmap.OnImageChanging = [&](TFreeBitmap&, FIBITMAP* oldDib, FIBITMAP*, bool& handled) {
        keptByHandler = oldDib;
        // Setting handled leaves the old handle to the handler, so the bitmap does not free it and
        // the test has to unload it below.
        handled = true;
    };
    FIBITMAP* old = bitmap.Handle();
    // A null handle is refused before anything changes, hence no notification.
    EXPECT_FALSE(bitmap.ReplaceImage(nullptr));
    EXPECT_EQ(changed, 0);
    ASSERT_TRUE(bitmap.ReplaceImage(FreeImage_Allocate(2, 2, 8)));
    EXPECT_EQ(keptByHandler, old); // the handler took the old handle over
    FreeImage_Unload(keptByHandler);
    bitmap.ClearImage();
    bitmap.ClearImage(); // nothing held: no notification
    // One notification for the replacement and one for the first ClearImage.
    EXPECT_EQ(changed, 2);
}

TEST(FreeBitmap, LoadFlagsReachTheLibrary)
{
    // JPEG_ACCURATE with a requested size in the upper 16 bits: libjpeg's DCT scaling
    // decodes at the smallest 1/n size that is still at least that size.
    TempFolder folder;
    const std::string jpeg = WriteJpeg(folder, "big.jpg", 256, 128);
    TFreeWinBitmap bitmap;
    // For 256 x 128 and a request of 64, a quarter gives 64 x 32 and is taken; an eighth would
    // give 32 x 16, below the request.
    ASSERT_TRUE(bitmap.LoadImage(jpeg, JPEG_ACCURATE | (64 << 16)));
    EXPECT_EQ(bitmap.PictureWidth(), 64u);
    EXPECT_EQ(bitmap.PictureHeight(), 32u);
    ASSERT_TRUE(bitmap.LoadImage(jpeg, 0));
    EXPECT_EQ(bitmap.PictureWidth(), 256u);
}

TEST(FreeBitmap, CopyToDisplayBitmapFillsTheQtImage)
{
    TFreeWinBitmap bitmap;
    MakeColourPicture(bitmap, 20, 10);
    QImage image;
    ASSERT_EQ(bitmap.CopyToDisplayBitmap(image), 0);
    EXPECT_EQ(image.width(), 20);
    EXPECT_EQ(image.height(), 10);
    // QImage counts rows from the top, FreeImage from the bottom. Red at (0, 0) shows that the
    // rows arrive the right way up.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    // The fill was written as blue 200, green 100, red 50; swapped channels would show here as
    // QColor(200, 100, 50).
    EXPECT_EQ(image.pixelColor(5, 5), QColor(50, 100, 200));
    EXPECT_TRUE(bitmap.HasImage());

    TFreeWinBitmap empty;
    QImage untouched(3, 3, QImage::Format_RGB32);
    // An empty bitmap answers -1 and leaves the caller's image as it was.
    EXPECT_EQ(empty.CopyToDisplayBitmap(untouched), -1);
    EXPECT_EQ(untouched.width(), 3);
}

TEST(FreeBitmap, ObjectsOnSeveralThreadsDecodeAtTheSameTime)
{
    TempFolder folder;
    const std::string jpeg = WriteJpeg(folder, "shared.jpg", 120, 80);
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread can count in its own
    // element without a lock.
    std::vector<int> good(4, 0);
    for (std::size_t t = 0; t < good.size(); ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // file name and the counters are shared by reference and outlive the threads.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                TFreeWinBitmap bitmap;
                if (bitmap.LoadImage(jpeg) && bitmap.ScaleImage(30, 20) && bitmap.PictureWidth() == 30)
                    ++good[t];
            }
        });
    }
    // Joining comes before the counters are read, and a thread still joinable at destruction would
    // end the program.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(good, std::vector<int>(4, 10));
}
