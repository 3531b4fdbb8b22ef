/*
 * Lets libtiff decode a TIFF held in memory and hands it out one row at a time. The callbacks
 * below give libtiff a file-like view of the caller's bytes; each gets the object's State as its
 * handle, so the read position and the first error message live there. open() must succeed once
 * before readRow() gives anything: it checks the layout, copies out the metadata and sets the
 * channel count last, which is what readRow() and finish() take as proof of a usable picture. A
 * failure is sticky: once State::failed is set, no more rows come and finish() stays false.
 */
#include "convert/codec/TiffRows.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace morvellan {

namespace {

// No single allocation of the decoder above this: a strip, a tag's data or a codec's buffer
// that claims more is refused before it is made.
constexpr tmsize_t MaxSingleAllocation = tmsize_t{256} << 20;

} // namespace

// libtiff keeps a raw pointer to this struct from open() until TIFFClose, so it must stay at one
// address; holding it through a unique_ptr ensures that.
struct TiffRows::State {
    std::span<const std::uint8_t> bytes;
    toff_t position = 0;
    TIFF* tiff = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    int samples = 0;
    // These values stay when the file names a resolution unit that open() can't use.
    unsigned dotsX = 2835;
    unsigned dotsY = 2835;
    std::string profile;
    std::string xmp;
    bool iptc = false;
    std::vector<std::uint8_t> line; // a stored row, when it holds more samples than we give
    int rowsRead = 0;
    bool failed = false;
    std::string reason;
    // Set by OnError whenever libtiff reports an error, even if the call then succeeds; reason is
    // filled only when a call here fails.
    std::string firstError;

    // TIFFClose calls back into the unmap and close functions with this struct as handle. The
    // destructor body runs before the members are destroyed, so the struct is still whole then.
    ~State()
    {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }

    // Returns false so that a caller can record the reason and leave in one statement.
    bool fail(const char* why)
    {
        failed = true;
        reason = why;
        return false;
    }
    // Prefers libtiff's own message; the given text is used only when libtiff reported none.
    bool failWithError(const char* otherwise)
    {
        failed = true;
        reason = firstError.empty() ? otherwise : firstError;
        return false;
    }
};

namespace {

TiffRows::State& StateOf(thandle_t handle)
{
    return *static_cast<TiffRows::State*>(handle);
}

tmsize_t ReadBytes(thandle_t handle, void* out, tmsize_t size)
{
    TiffRows::State& s = StateOf(handle);
    // A seek may have left the position past the end; without this test the subtraction below
    // would wrap to a huge count.
    if (size < 0 || s.position >= s.bytes.size())
        return 0;
    // A short read is how the end shows: with 10 bytes, position 8 and a request for 4, only 2 are
    // copied.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(size), s.bytes.size() - s.position);
    std::memcpy(out, s.bytes.data() + s.position, count);
    s.position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteNothing(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t SeekTo(thandle_t handle, toff_t offset, int whence)
{
    TiffRows::State& s = StateOf(handle);
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = s.position;
    else if (whence == SEEK_END)
        base = s.bytes.size();
    // The sum would wrap round to a small offset, so the seek is refused and the position stays as
    // it was.
    if (offset > UINT64_MAX - base)
        return static_cast<toff_t>(-1);
    s.position = base + offset; // past the end reads nothing
    return s.position;
}

// The bytes belong to the caller, so there is nothing to release.
int CloseNothing(thandle_t)
{
    return 0;
}

toff_t SizeOf(thandle_t handle)
{
    return StateOf(handle).bytes.size();
}

// The bytes are in memory already: libtiff reads uncompressed and compressed strips where
// they are instead of copying them.
int MapBytes(thandle_t handle, void** base, toff_t* size)
{
    TiffRows::State& s = StateOf(handle);
    *base = const_cast<std::uint8_t*>(s.bytes.data());
    *size = s.bytes.size();
    // Nonzero tells libtiff that the mapping was made; with 0 it would go through ReadBytes
    // instead.
    return 1;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// The first error is kept as the reason; nothing is printed. Returning 1 keeps libtiff from
// calling the process-wide handlers too.
int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments)
{
    auto& s = *static_cast<TiffRows::State*>(user);
    if (s.firstError.empty()) {
        // vsnprintf cuts longer messages to 199 characters and always ends them with a null.
        char text[200];
        std::vsnprintf(text, sizeof text, format, arguments);
        s.firstError = module != nullptr && module[0] != '\0' ? std::string(module) + ": " + text : text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// A resolution in dots per metre as the library's loader rounds it.
unsigned DotsPerMetre(float resolution, std::uint16_t unit)
{
    // Any unit but the centimetre counts as inches: 300 per inch is 11811.02 per metre, which
    // becomes 11811.
    const double perMetre = unit == RESUNIT_CENTIMETER ? resolution * 100.0 : resolution / 0.0254;
    // Written as a negation so that NaN is refused too; the upper bound keeps the cast within a
    // 32-bit unsigned.
    if (!(perMetre >= 0) || perMetre > 4e9)
        return 0;
    return static_cast<unsigned>(perMetre + 0.5);
}

} // namespace

TiffRows::TiffRows(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>())
{
    state_->bytes = bytes;
}

// Defaulted here and not in the header, because the unique_ptr can delete State only where its
// definition is known.
TiffRows::~TiffRows() = default;

bool TiffRows::open(std::int64_t maxPixels)
{
    State& s = *state_;
    if (s.tiff != nullptr)
        return s.fail("the decoder is already open");
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return s.fail("the TIFF decoder could not be made");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, MaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &s);
    // "r": read only; "m" is not given, so the mapping above is used; "h" not either: the
    // first directory is read now.
    s.tiff = TIFFClientOpenExt("picture", "r", &s, ReadBytes, WriteNothing, SeekTo, CloseNothing, SizeOf, MapBytes,
                               UnmapNothing, options);
    // The options are needed only during the open call, so they are freed whether it succeeded or
    // not.
    TIFFOpenOptionsFree(options);
    if (s.tiff == nullptr)
        return s.failWithError("the file is no TIFF the decoder reads");
    TIFF* tiff = s.tiff;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Sizes above the int range are refused here, which keeps the later casts to int exact and the
    // 64-bit product below from overflowing.
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return s.fail("the picture has no size");
    if (static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > maxPixels)
        return s.fail("the picture is larger than the pixel limit");
    if (TIFFIsTiled(tiff))
        return s.fail("tiled pictures are decoded whole");

    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t format = SAMPLEFORMAT_UINT;
    std::uint16_t planes = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    // The defaulted getter fills in the TIFF default for an absent tag, so a file that leaves out
    // its bit depth counts as 1-bit and is refused below.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return s.fail("the picture's colour model is not given");
    if (bits != 8 || format != SAMPLEFORMAT_UINT)
        return s.fail("only 8-bit samples are decoded by rows");
    // With a single sample, planes and contiguous storage are the same bytes, so the setting
    // matters only above one.
    if (samples > 1 && planes != PLANARCONFIG_CONTIG)
        return s.fail("pictures stored in planes are decoded whole");
    if (compression == COMPRESSION_OJPEG || !TIFFIsCODECConfigured(compression))
        return s.fail("the compression is not one decoded by rows");
    int channels = 0;
    // Grey with white as zero and palette pictures fall through to the refusal. A fourth RGB
    // sample must be declared as an extra one.
    if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1)
        channels = 1;
    else if (photometric == PHOTOMETRIC_RGB && (samples == 3 || (samples == 4 && extraCount == 1)))
        channels = 3;
    else
        return s.fail("the colour model is not one decoded by rows");

    // readRow() lets libtiff write a whole scanline into the caller's row when there is no extra
    // sample, so a larger scanline would overrun it. Width 100 with 4 samples must give 400.
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    if (lineBytes != static_cast<tmsize_t>(width) * samples)
        return s.fail("the rows are not of the size the picture declares");

    // As the library's loader reads it: 300 per inch where the file gives none, per inch
    // when it gives no unit.
    float resX = 300;
    float resY = 300;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resX);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &resY);
    // Without a unit, both resolutions must be positive to count; otherwise the defaults in State
    // stay.
    if (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER || (unit == RESUNIT_NONE && resX > 0 && resY > 0)) {
        s.dotsX = DotsPerMetre(resX, unit);
        s.dotsY = DotsPerMetre(resY, unit);
    }
    // libtiff owns the memory these tag pointers lead to, so the profile and the XMP packet are
    // copied into State.
    std::uint32_t profileBytes = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileBytes, &profile) == 1 && profile != nullptr && profileBytes > 0)
        s.profile.assign(static_cast<const char*>(profile), profileBytes);

    std::uint32_t xmpBytes = 0;
    void* xmp = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &xmpBytes, &xmp) == 1 && xmp != nullptr && xmpBytes > 0)
        s.xmp.assign(static_cast<const char*>(xmp), xmpBytes);

    std::uint32_t iptcCount = 0;
    void* iptc = nullptr;
    s.iptc = TIFFGetField(tiff, TIFFTAG_RICHTIFFIPTC, &iptcCount, &iptc) == 1 && iptc != nullptr && iptcCount > 0;

    // An empty line buffer is also the sign to readRow() that rows can be decoded straight into
    // the caller's memory.
    if (samples != channels)
        s.line.resize(static_cast<std::size_t>(lineBytes));
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.channels = channels;
    s.samples = samples;
    return true;
}

int TiffRows::width() const
{
    return state_->width;
}

int TiffRows::height() const
{
    return state_->height;
}

int TiffRows::channels() const
{
    return state_->channels;
}

unsigned TiffRows::dotsPerMetreX() const
{
    return state_->dotsX;
}

unsigned TiffRows::dotsPerMetreY() const
{
    return state_->dotsY;
}

std::string TiffRows::colourProfile() const
{
    return state_->profile;
}

std::string TiffRows::xmpPacket() const
{
    return state_->xmp;
}

bool TiffRows::hasIptc() const
{
    return state_->iptc;
}

bool TiffRows::readRow(std::uint8_t* row)
{
    State& s = *state_;
    // Asking past the last row returns false without setting failed, so a loop that reads until
    // false can still end with finish() true.
    if (s.failed || s.channels == 0 || s.rowsRead >= s.height)
        return false;
    std::uint8_t* target = s.line.empty() ? row : s.line.data();
    // Rows are asked for strictly in order, which compressed strips need since they decode from
    // their start. The last argument, the sample plane, has no effect on contiguous data.
    if (TIFFReadScanline(s.tiff, target, static_cast<std::uint32_t>(s.rowsRead), 0) != 1)
        return s.failWithError("the TIFF decoder stopped");
    if (!s.line.empty()) {
        const std::uint8_t* in = s.line.data();
        // Drops the extra sample: with 4 samples and 3 channels, pixel x is copied from byte 4x to
        // byte 3x.
        for (int x = 0; x < s.width; ++x, in += s.samples, row += s.channels)
            std::memcpy(row, in, static_cast<std::size_t>(s.channels));
    }
    ++s.rowsRead;
    return true;
}

bool TiffRows::finish() const
{
    return !state_->failed && state_->channels != 0 && state_->rowsRead == state_->height;
}

// Empty until a call fails; reading past the last row leaves it unchanged.
const std::string& TiffRows::reason() const
{
    return state_->reason;
}

} // namespace morvellan
