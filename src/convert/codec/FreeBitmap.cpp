#include "convert/codec/FreeBitmap.h"

#include <FreeImage.h>
#include <QImage>

#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace morvellan {

static_assert(kFormatUnknown == FIF_UNKNOWN && kFormatBmp == FIF_BMP);
static_assert(kImageTypeBitmap == FIT_BITMAP && kFilterBox == FILTER_BOX);

void EnsureFreeImage()
{
    // The shared library also initialises itself when it is loaded; a second
    // FreeImage_Initialise only counts a reference, so this is safe either way, and
    // it makes a static build work too. FreeImage_DeInitialise is left to the
    // library's unload.
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

namespace {

bool FileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

} // namespace

TFreeBitmap::TFreeBitmap(int imageType, int width, int height, int bitsPerPixel)
{
    EnsureFreeImage();
    if (width > 0 && height > 0 && bitsPerPixel > 0)
        dib_ = FreeImage_AllocateT(static_cast<FREE_IMAGE_TYPE>(imageType), width, height, bitsPerPixel);
}

TFreeBitmap::~TFreeBitmap()
{
    ReleaseHandle();
}

void TFreeBitmap::ReleaseHandle()
{
    if (dib_ != nullptr)
        FreeImage_Unload(dib_);
    dib_ = nullptr;
}

bool TFreeBitmap::HasImage() const
{
    return dib_ != nullptr;
}

bool TFreeBitmap::AskReplace(FIBITMAP* oldDib, FIBITMAP* newDib)
{
    bool handled = false;
    if (oldDib != newDib && OnImageChanging) {
        try {
            OnImageChanging(*this, oldDib, newDib, handled);
        } catch (...) {
            handled = false;
        }
    }
    return handled;
}

bool TFreeBitmap::ReplaceImage(FIBITMAP* newDib)
{
    if (newDib == nullptr)
        return false;
    // The same handle again must not be released: it is the one we keep.
    if (newDib != dib_) {
        const bool handled = AskReplace(dib_, newDib);
        if (!handled && dib_ != nullptr)
            FreeImage_Unload(dib_);
        dib_ = newDib;
    }
    NotifyChanged();
    return true;
}

void TFreeBitmap::NotifyChanged()
{
    if (!OnImageChanged)
        return;
    try {
        OnImageChanged(*this);
    } catch (...) {
    }
}

void TFreeBitmap::ClearImage()
{
    if (dib_ == nullptr)
        return;
    ReleaseHandle();
    NotifyChanged();
}

unsigned TFreeBitmap::PictureWidth() const
{
    return FreeImage_GetWidth(dib_);
}

unsigned TFreeBitmap::PictureHeight() const
{
    return FreeImage_GetHeight(dib_);
}

unsigned TFreeBitmap::BitsPerPixel() const
{
    return FreeImage_GetBPP(dib_);
}

unsigned TFreeBitmap::ColorsUsed() const
{
    return FreeImage_GetColorsUsed(dib_);
}

bool TFreeBitmap::LoadImage(const std::string& fileName, int flags)
{
    // FreeImage on Linux takes the UTF-8 name as it is.
    const char* name = fileName.c_str();
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(name);
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format))
        return false;
    ReleaseHandle();
    dib_ = FreeImage_Load(format, name, flags);
    NotifyChanged();
    return HasImage();
}

bool TFreeBitmap::SaveImage(const std::string& fileName, int flags)
{
    const char* name = fileName.c_str();
    const FREE_IMAGE_FORMAT format = FreeImage_GetFIFFromFilename(name);
    if (!CanSaveAs(format))
        return false;
    // FreeImage creates the file before its writer may refuse the picture; a file that
    // was not there before is not left behind empty.
    const bool existed = FileExists(fileName);
    const bool saved = FreeImage_Save(format, dib_, name, flags) != FALSE;
    if (!saved && !existed)
        ::unlink(name);
    return saved;
}

bool TFreeBitmap::CanSaveAs(int format) const
{
    if (dib_ == nullptr || format == FIF_UNKNOWN)
        return false;
    const auto fif = static_cast<FREE_IMAGE_FORMAT>(format);
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib_);
    if (type == FIT_BITMAP) {
        const unsigned bpp = FreeImage_GetBPP(dib_);
        // FreeImage 3.18 reports 32 bits as exportable to JPEG for CMYK pictures only,
        // and its writer then refuses every other 32-bit picture after creating the
        // file; the Part's rule is that JPEG takes no 32-bit export.
        if (fif == FIF_JPEG && bpp == 32)
            return false;
        return FreeImage_FIFSupportsWriting(fif) && FreeImage_FIFSupportsExportBPP(fif, static_cast<int>(bpp));
    }
    return FreeImage_FIFSupportsExportType(fif, type) != FALSE;
}

bool TFreeBitmap::ConvertToTrueColor()
{
    return dib_ != nullptr && ReplaceImage(FreeImage_ConvertTo24Bits(dib_));
}

bool TFreeBitmap::ConvertToGrey()
{
    return dib_ != nullptr && ReplaceImage(FreeImage_ConvertToGreyscale(dib_));
}

bool TFreeBitmap::ConvertToStandardType(int imageType, bool scaleLinear)
{
    return dib_ != nullptr
        && ReplaceImage(FreeImage_ConvertToType(dib_, static_cast<FREE_IMAGE_TYPE>(imageType), scaleLinear ? TRUE : FALSE));
}

bool TFreeBitmap::ScaleImage(int newWidth, int newHeight, int filter, TFreeBitmap* target)
{
    if (dib_ == nullptr)
        return false;
    const unsigned bpp = FreeImage_GetBPP(dib_);
    if (bpp < 8) {
        if (!ConvertToGrey())
            return false;
    } else if (bpp == 16) {
        if (!ConvertToTrueColor())
            return false;
    }
    FIBITMAP* scaled = FreeImage_Rescale(dib_, newWidth, newHeight, static_cast<FREE_IMAGE_FILTER>(filter));
    TFreeBitmap& receiver = target != nullptr ? *target : *this;
    const bool ok = receiver.ReplaceImage(scaled);
    if (!ok && scaled != nullptr)
        FreeImage_Unload(scaled); // only an overriding ReplaceImage can refuse a handle
    return ok;
}

void TFreeBitmap::CopyFrom(const TFreeObject* source)
{
    if (source == nullptr) {
        ClearImage();
        return;
    }
    const auto* bitmap = dynamic_cast<const TFreeBitmap*>(source);
    if (bitmap == nullptr || bitmap == this)
        return;
    if (bitmap->HasImage()) {
        FIBITMAP* clone = FreeImage_Clone(bitmap->dib_);
        if (!ReplaceImage(clone) && clone != nullptr)
            FreeImage_Unload(clone);
    } else {
        ClearImage();
    }
}

TFreeWinBitmap::TFreeWinBitmap(int imageType, int width, int height, int bitsPerPixel)
    : TFreeBitmap(imageType, width, height, bitsPerPixel)
{
}

TFreeWinBitmap::~TFreeWinBitmap()
{
    ReleaseDisplayCopy();
}

void TFreeWinBitmap::ReleaseDisplayCopy()
{
    if (ownsDisplayCopy_ && displayCopy_ != nullptr)
        FreeImage_Unload(displayCopy_);
    displayCopy_ = nullptr;
    ownsDisplayCopy_ = false;
}

void TFreeWinBitmap::ClearImage()
{
    ReleaseDisplayCopy();
    TFreeBitmap::ClearImage();
}

int TFreeWinBitmap::CopyToDisplayBitmap(QImage& image) const
{
    FIBITMAP* clone = FreeImage_Clone(Handle());
    FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
    int result = -1;
    if (stream != nullptr) {
        FreeImage_SaveToMemory(FIF_BMP, clone, stream, 0);
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_AcquireMemory(stream, &data, &size) && data != nullptr && size > 0) {
            // Qt's BMP reader takes the place of the toolkit's memory stream; an
            // encoding it cannot read answers -1 instead of raising.
            QImage loaded;
            try {
                if (loaded.loadFromData(data, static_cast<int>(size), "BMP")) {
                    image = std::move(loaded);
                    result = 0;
                }
            } catch (...) {
                result = -1;
            }
        }
    }
    if (clone != nullptr)
        FreeImage_Unload(clone);
    if (stream != nullptr)
        FreeImage_CloseMemory(stream);
    return result;
}

} // namespace morvellan
