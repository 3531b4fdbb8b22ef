#include "convert/codec/PngRows.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace morvellan {

namespace {

// More than any colour profile or text chunk needs; a chunk that claims more is refused
// before it is allocated.
constexpr png_alloc_size_t MaxChunkBytes = 32u << 20;

constexpr double DisplayGamma = 2.2;

} // namespace

struct PngRows::State {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned dotsX = 2835;
    unsigned dotsY = 2835;
    std::string xmp;
    std::string comment;
    // A palette that the library's loader takes for grey: the expanded RGB rows are read
    // into decoded and their red levels given.
    bool greyPalette = false;
    // 16-bit samples are read whole into decoded and their upper bytes given.
    bool wide = false;
    std::vector<std::uint8_t> decoded;
    int rowsRead = 0;
    bool failed = false;
    // Filled by the error callback before it jumps back: a fixed buffer, so that nothing of
    // C++ lives across the jump.
    char message[200] = {};
    std::string reason;

    ~State()
    {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }

    bool fail(const char* why)
    {
        failed = true;
        reason = why;
        return false;
    }
    bool failWithMessage()
    {
        failed = true;
        reason = message[0] != '\0' ? message : "the PNG decoder stopped";
        return false;
    }
};

namespace {

PngRows::State& StateOf(png_structp png)
{
    return *static_cast<PngRows::State*>(png_get_io_ptr(png));
}

// libpng's default handlers print to the standard error; the worker's output is its
// protocol. The error is kept and the decoder jumps back to the call that met it.
[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<PngRows::State*>(png_get_error_ptr(png));
    std::strncpy(state->message, message != nullptr ? message : "", sizeof state->message - 1);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t length)
{
    PngRows::State& state = StateOf(png);
    if (length > state.bytes.size() - state.position)
        png_error(png, "the file ends before its picture does");
    std::memcpy(out, state.bytes.data() + state.position, length);
    state.position += length;
}

// Everything that may meet an error of libpng is in these functions, with no C++ object whose
// destructor a jump would skip.
bool ReadInfo(PngRows::State& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_read_fn(s.png, &s, ReadBytes);
    png_set_user_limits(s.png, 0x7fffffff, 0x7fffffff);
    png_set_chunk_malloc_max(s.png, MaxChunkBytes);
    // The chunks' CRCs already check every compressed byte; zlib's own checksum over the
    // inflated pixels took a tenth of the decoding time and finds nothing they miss.
    png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(s.png, s.info);
    return true;
}

// Whether the library's loader sees a grey picture in a palette (and makes it 8-bit grey, not
// colour): its palette of all 2^depth entries (256 for 2 bits, which it widens to 8; missing
// entries black) is black and white for 1 bit, else a rising ramp of greys 0, 1, 2, ...
bool PaletteIsGreyRamp(png_structp png, png_infop info, int depth)
{
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr)
        return false;
    const int entries = depth == 2 ? 256 : 1 << depth;
    const auto level = [&](int i) -> png_color { return i < count ? palette[i] : png_color{0, 0, 0}; };
    if (depth == 1) {
        const png_color black = level(0);
        const png_color white = level(1);
        return black.red == 0 && black.green == 0 && black.blue == 0 && white.red == 255 && white.green == 255 &&
               white.blue == 255;
    }
    for (int i = 0; i < entries; ++i) {
        const png_color entry = level(i);
        if (entry.red != entry.green || entry.red != entry.blue || entry.red != i)
            return false;
    }
    return true;
}

bool SetUpTransforms(PngRows::State& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    const int colourType = png_get_color_type(s.png, s.info);
    const int depth = png_get_bit_depth(s.png, s.info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        s.greyPalette = PaletteIsGreyRamp(s.png, s.info, depth);
        png_set_palette_to_rgb(s.png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(s.png);
    // Grey with alpha, and 4-bit grey (whose widened palette the library's loader does not
    // take for grey), come out in colour, as on the library's path.
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA || (colourType == PNG_COLOR_TYPE_GRAY && depth == 4))
        png_set_gray_to_rgb(s.png);
    // 16-bit samples stay whole here: the gamma below is applied to them before their upper
    // bytes are taken, as the library's loader does it (libpng's own cut to 8 bits would
    // apply it to the cut bytes).
    s.wide = depth == 16;
    // The alpha channel (and a palette's transparency) is left out, as the JPEG copy has none.
    png_set_strip_alpha(s.png);
    // The file's own gamma made right for a usual display; without a gAMA chunk nothing is
    // changed, since where the file came from is unknown. The library's loader leaves a
    // palette's colours as they are.
    double fileGamma = 0;
    if (colourType != PNG_COLOR_TYPE_PALETTE && png_get_valid(s.png, s.info, PNG_INFO_gAMA) &&
        png_get_gAMA(s.png, s.info, &fileGamma))
        png_set_gamma(s.png, DisplayGamma, fileGamma);
    png_read_update_info(s.png, s.info);
    return true;
}

bool ReadOneRow(PngRows::State& s, std::uint8_t* row)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_row(s.png, row, nullptr);
    return true;
}

bool ReadEnd(PngRows::State& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_end(s.png, s.info); // the chunks after the pixels go with the others
    return true;
}

// The XMP packet and the comment among the text chunks read so far (the first of each).
void TakeTexts(PngRows::State& s)
{
    png_textp texts = nullptr;
    int count = 0;
    if (png_get_text(s.png, s.info, &texts, &count) <= 0 || texts == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if (texts[i].key == nullptr || texts[i].text == nullptr)
            continue;
        const std::size_t length = texts[i].itxt_length > 0 ? texts[i].itxt_length : texts[i].text_length;
        if (s.xmp.empty() && std::strcmp(texts[i].key, "XML:com.adobe.xmp") == 0)
            s.xmp.assign(texts[i].text, length);
        else if (s.comment.empty() && std::strcmp(texts[i].key, "Comment") == 0)
            s.comment.assign(texts[i].text, length);
    }
}

} // namespace

PngRows::PngRows(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>())
{
    state_->bytes = bytes;
}

PngRows::~PngRows() = default;

bool PngRows::open(std::int64_t maxPixels)
{
    State& s = *state_;
    if (s.png != nullptr)
        return s.fail("the decoder is already open");
    if (s.bytes.size() < 8 || png_sig_cmp(s.bytes.data(), 0, 8) != 0)
        return s.fail("the file is no PNG");
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnError, OnWarning);
    if (s.png == nullptr)
        return s.fail("the PNG decoder could not be made");
    s.info = png_create_info_struct(s.png);
    if (s.info == nullptr)
        return s.fail("the PNG decoder could not be made");
    if (!ReadInfo(s))
        return s.failWithMessage();
    const png_uint_32 width = png_get_image_width(s.png, s.info);
    const png_uint_32 height = png_get_image_height(s.png, s.info);
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return s.fail("the picture has no size");
    if (static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > maxPixels)
        return s.fail("the picture is larger than the pixel limit");
    if (png_get_interlace_type(s.png, s.info) != PNG_INTERLACE_NONE)
        return s.fail("interlaced pictures are decoded whole");
    png_uint_32 resX = 0;
    png_uint_32 resY = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    if (png_get_pHYs(s.png, s.info, &resX, &resY, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        s.dotsX = resX;
        s.dotsY = resY;
    }
    TakeTexts(s);
    if (!SetUpTransforms(s))
        return s.failWithMessage();
    const int channels = png_get_channels(s.png, s.info);
    const int sampleBytes = s.wide ? 2 : 1;
    if (png_get_bit_depth(s.png, s.info) != 8 * sampleBytes || (channels != 1 && channels != 3) ||
        png_get_rowbytes(s.png, s.info) != static_cast<std::size_t>(width) * channels * sampleBytes)
        return s.fail("the PNG decoder gives rows of another kind");
    s.width = static_cast<int>(width);
    s.height = static_cast<int>(height);
    s.channels = channels;
    if (s.wide || (s.greyPalette && channels == 3))
        s.decoded.resize(png_get_rowbytes(s.png, s.info));
    if (s.greyPalette && channels == 3)
        s.channels = 1;
    return true;
}

int PngRows::width() const
{
    return state_->width;
}

int PngRows::height() const
{
    return state_->height;
}

int PngRows::channels() const
{
    return state_->channels;
}

unsigned PngRows::dotsPerMetreX() const
{
    return state_->dotsX;
}

unsigned PngRows::dotsPerMetreY() const
{
    return state_->dotsY;
}

bool PngRows::readRow(std::uint8_t* row)
{
    State& s = *state_;
    if (s.failed || s.channels == 0 || s.rowsRead >= s.height)
        return false;
    if (!ReadOneRow(s, s.decoded.empty() ? row : s.decoded.data()))
        return s.failWithMessage();
    if (s.wide) {
        const std::size_t samples = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.channels);
        for (std::size_t i = 0; i < samples; ++i)
            row[i] = s.decoded[2 * i]; // the upper byte: PNG samples are big-endian
    } else if (!s.decoded.empty()) {
        for (int x = 0; x < s.width; ++x)
            row[x] = s.decoded[3 * static_cast<std::size_t>(x)];
    }
    ++s.rowsRead;
    return true;
}

bool PngRows::finish()
{
    State& s = *state_;
    if (s.failed || s.channels == 0 || s.rowsRead != s.height)
        return false;
    if (!ReadEnd(s))
        return s.failWithMessage();
    TakeTexts(s);
    return true;
}

const std::string& PngRows::xmpPacket() const
{
    return state_->xmp;
}

const std::string& PngRows::comment() const
{
    return state_->comment;
}

const std::string& PngRows::reason() const
{
    return state_->reason;
}

} // namespace morvellan
