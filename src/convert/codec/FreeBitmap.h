#pragma once

#include <functional>
#include <string>

struct FIBITMAP;
class QImage;

namespace morvellan {

// FreeImage's numbers that the program uses.
inline constexpr int kFormatUnknown = -1;   // FIF_UNKNOWN
inline constexpr int kFormatBmp = 0;        // FIF_BMP
inline constexpr int kImageTypeBitmap = 1;  // FIT_BITMAP, the standard bitmap type
inline constexpr int kFilterBox = 0;        // FILTER_BOX

// Initialises FreeImage once for the process; safe to call from any thread, any
// number of times. Every TFreeBitmap constructor calls it; code that calls FreeImage
// directly without a TFreeBitmap should call it first.
void EnsureFreeImage();

class TFreeObject {
public:
    virtual ~TFreeObject() = default;
    virtual bool HasImage() const { return false; }
};

// Owns at most one FreeImage bitmap and releases every handle it replaces or clears
// exactly once. Nothing raises out of it: a library refusal answers false.
// Thread-compatible: one object per thread; objects on different threads may load,
// convert, scale and save at the same time.
class TFreeBitmap : public TFreeObject {
public:
    // Called with the object after every change of the held picture.
    using ImageChangedEvent = std::function<void(TFreeBitmap& sender)>;
    // Called before the held handle is replaced by a different one; setting handled
    // to true tells that the handler has taken care of the old handle.
    using ImageChangingEvent = std::function<void(TFreeBitmap& sender, FIBITMAP* oldDib, FIBITMAP* newDib, bool& handled)>;

    // With width, height and bits per pixel all above 0, allocates a picture of that
    // image type (FreeImage_AllocateT); the program passes (1, 0, 0, 0): no picture.
    explicit TFreeBitmap(int imageType = kImageTypeBitmap, int width = 0, int height = 0, int bitsPerPixel = 0);
    ~TFreeBitmap() override;
    TFreeBitmap(const TFreeBitmap&) = delete;
    TFreeBitmap& operator=(const TFreeBitmap&) = delete;

    bool HasImage() const override;
    virtual bool AskReplace(FIBITMAP* oldDib, FIBITMAP* newDib);
    // Holds newDib (taking ownership) and releases the old handle; false for null.
    virtual bool ReplaceImage(FIBITMAP* newDib);
    virtual void NotifyChanged();
    virtual void ClearImage();

    unsigned PictureWidth() const;
    unsigned PictureHeight() const;
    unsigned BitsPerPixel() const;
    unsigned ColorsUsed() const;

    // The format from the file's content, else from its extension; flags reach
    // FreeImage_Load unchanged (e.g. JPEG_ACCURATE | (size << 16) for DCT scaling).
    // False, keeping the old picture, when the format is unknown or unreadable; a
    // load of a known format that fails leaves the object empty.
    bool LoadImage(const std::string& fileName, int flags = 0);
    // The format from the extension only; false, writing nothing, when CanSaveAs
    // refuses. flags are FreeImage's save flags (0: the library's defaults).
    bool SaveImage(const std::string& fileName, int flags = 0);
    bool CanSaveAs(int format) const;

    bool ConvertToTrueColor();
    bool ConvertToGrey();
    bool ConvertToStandardType(int imageType = kImageTypeBitmap, bool scaleLinear = true);
    // Below 8 bits the picture becomes 8-bit grey first, at 16 bits 24-bit; then it is
    // rescaled to exactly the given size. With a target, the target gets the result
    // and this object keeps its picture.
    bool ScaleImage(int newWidth, int newHeight, int filter = kFilterBox, TFreeBitmap* target = nullptr);
    // none: clear; another TFreeBitmap: a clone of its picture (or clear when it has
    // none); this object itself or any other object: nothing changes.
    void CopyFrom(const TFreeObject* source);

    // The held handle (still owned by this object), or null.
    FIBITMAP* Handle() const { return dib_; }

    ImageChangedEvent OnImageChanged;
    ImageChangingEvent OnImageChanging;

protected:
    void ReleaseHandle();

private:
    FIBITMAP* dib_ = nullptr;
};

// The class the program instantiates; adds the hand-over to the toolkit's bitmap.
class TFreeWinBitmap : public TFreeBitmap {
public:
    explicit TFreeWinBitmap(int imageType = kImageTypeBitmap, int width = 0, int height = 0, int bitsPerPixel = 0);
    ~TFreeWinBitmap() override;

    void ClearImage() override;

    // Fills image from a BMP encoding of a copy of the picture. 0 on success, -1
    // otherwise (also when no picture is held); image is left unchanged then.
    int CopyToDisplayBitmap(QImage& image) const;

private:
    void ReleaseDisplayCopy();

    bool ownsDisplayCopy_ = false;
    FIBITMAP* displayCopy_ = nullptr;
};

} // namespace morvellan
