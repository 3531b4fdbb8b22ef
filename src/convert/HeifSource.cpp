/*
 * Reads HEIF and AVIF pictures held in memory through libheif and turns them into 24-bit FreeImage
 * bitmaps. Opening a source only parses the container and takes the primary picture's handle and
 * size, so a caller can refuse a large picture before any pixels are decoded. The EXIF block, the
 * colour profile and the pixels are then all fetched through that stored handle, and each answers
 * empty or null when there is none. A fault in the file is answered with a reason text, while a
 * shortage of memory is thrown as std::bad_alloc. The bytes are not copied, so they must outlive
 * the opened source.
 */
#include "convert/HeifSource.h"

#include "convert/FreeBitmap.h"
#include "convert/MetadataCarryOver.h"

#include <FreeImage.h>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

namespace morvellan {

namespace {

// An 8 x 8 picture of each kind, made with heif-enc: the warm-up decodes them so that
// libheif and both decoders are loaded and set up before the sandbox closes.
constexpr unsigned char TinyHeic[] = {
  0x00, 0x00, 0x00, 0x1c, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63,
  0x00, 0x00, 0x00, 0x00, 0x6d, 0x69, 0x66, 0x31, 0x68, 0x65, 0x69, 0x63,
  0x6d, 0x69, 0x61, 0x66, 0x00, 0x00, 0x01, 0xad, 0x6d, 0x65, 0x74, 0x61,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x68, 0x64, 0x6c, 0x72,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x0e, 0x70, 0x69, 0x74, 0x6d, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x10, 0x69, 0x64, 0x61, 0x74, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x38, 0x69,
  0x6c, 0x6f, 0x63, 0x01, 0x00, 0x00, 0x00, 0x44, 0x40, 0x00, 0x02, 0x00,
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xd1, 0x00, 0x01, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x33, 0x00, 0x02, 0x00, 0x01, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x38, 0x69, 0x69, 0x6e, 0x66, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x15, 0x69, 0x6e, 0x66,
  0x65, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x68, 0x76, 0x63,
  0x31, 0x00, 0x00, 0x00, 0x00, 0x15, 0x69, 0x6e, 0x66, 0x65, 0x02, 0x00,
  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x67, 0x72, 0x69, 0x64, 0x00, 0x00,
  0x00, 0x00, 0xd8, 0x69, 0x70, 0x72, 0x70, 0x00, 0x00, 0x00, 0xb6, 0x69,
  0x70, 0x63, 0x6f, 0x00, 0x00, 0x00, 0x76, 0x68, 0x76, 0x63, 0x43, 0x01,
  0x03, 0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1e,
  0xf0, 0x00, 0xfc, 0xfd, 0xf8, 0xf8, 0x00, 0x00, 0x0f, 0x03, 0x20, 0x00,
  0x01, 0x00, 0x18, 0x40, 0x01, 0x0c, 0x01, 0xff, 0xff, 0x03, 0x70, 0x00,
  0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1e,
  0xba, 0x02, 0x40, 0x21, 0x00, 0x01, 0x00, 0x2a, 0x42, 0x01, 0x01, 0x03,
  0x70, 0x00, 0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
  0x00, 0x1e, 0xa0, 0x20, 0x81, 0x05, 0x96, 0xea, 0xae, 0x9a, 0xe6, 0xe0,
  0x40, 0x40, 0xc0, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x03,
  0x00, 0x84, 0x22, 0x00, 0x01, 0x00, 0x06, 0x44, 0x01, 0xc1, 0x73, 0xc1,
  0x89, 0x00, 0x00, 0x00, 0x14, 0x69, 0x73, 0x70, 0x65, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,
  0x14, 0x69, 0x73, 0x70, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x70, 0x69, 0x78,
  0x69, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x08, 0x08, 0x00, 0x00, 0x00,
  0x1a, 0x69, 0x70, 0x6d, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x02, 0x00, 0x01, 0x02, 0x81, 0x02, 0x00, 0x02, 0x02, 0x03, 0x84, 0x00,
  0x00, 0x00, 0x1a, 0x69, 0x72, 0x65, 0x66, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x0e, 0x64, 0x69, 0x6d, 0x67, 0x00, 0x02, 0x00, 0x01, 0x00,
  0x01, 0x00, 0x00, 0x00, 0x3b, 0x6d, 0x64, 0x61, 0x74, 0x00, 0x00, 0x00,
  0x2f, 0x28, 0x01, 0xaf, 0x19, 0x21, 0x64, 0xa2, 0x40, 0xf7, 0x96, 0x02,
  0x9f, 0x97, 0x23, 0xc2, 0x61, 0xd7, 0x9c, 0xac, 0x5f, 0xa5, 0x0a, 0xcf,
  0xed, 0xfd, 0xee, 0x50, 0xf2, 0x26, 0x23, 0x5f, 0xa9, 0xfb, 0x82, 0xc2,
  0xa6, 0x92, 0x80, 0xb3, 0x01, 0x41, 0x68, 0x70, 0xad, 0xd9, 0x57, 0x11
};
constexpr unsigned char TinyAvif[] = {
  0x00, 0x00, 0x00, 0x1c, 0x66, 0x74, 0x79, 0x70, 0x61, 0x76, 0x69, 0x66,
  0x00, 0x00, 0x00, 0x00, 0x61, 0x76, 0x69, 0x66, 0x6d, 0x69, 0x66, 0x31,
  0x6d, 0x69, 0x61, 0x66, 0x00, 0x00, 0x00, 0xea, 0x6d, 0x65, 0x74, 0x61,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21, 0x68, 0x64, 0x6c, 0x72,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x70, 0x69, 0x63, 0x74,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x00, 0x00, 0x0e, 0x70, 0x69, 0x74, 0x6d, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x22, 0x69, 0x6c, 0x6f, 0x63, 0x00,
  0x00, 0x00, 0x00, 0x44, 0x40, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00,
  0x00, 0x01, 0x0e, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x21, 0x00, 0x00, 0x00, 0x23, 0x69, 0x69, 0x6e, 0x66, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x15, 0x69, 0x6e, 0x66, 0x65, 0x02,
  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x61, 0x76, 0x30, 0x31, 0x00,
  0x00, 0x00, 0x00, 0x6a, 0x69, 0x70, 0x72, 0x70, 0x00, 0x00, 0x00, 0x4b,
  0x69, 0x70, 0x63, 0x6f, 0x00, 0x00, 0x00, 0x13, 0x63, 0x6f, 0x6c, 0x72,
  0x6e, 0x63, 0x6c, 0x78, 0x00, 0x02, 0x00, 0x02, 0x00, 0x06, 0x80, 0x00,
  0x00, 0x00, 0x0c, 0x61, 0x76, 0x31, 0x43, 0x81, 0x00, 0x0c, 0x00, 0x00,
  0x00, 0x00, 0x14, 0x69, 0x73, 0x70, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x10, 0x70,
  0x69, 0x78, 0x69, 0x00, 0x00, 0x00, 0x00, 0x03, 0x08, 0x08, 0x08, 0x00,
  0x00, 0x00, 0x17, 0x69, 0x70, 0x6d, 0x61, 0x00, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x01, 0x00, 0x01, 0x04, 0x81, 0x82, 0x03, 0x84, 0x00, 0x00,
  0x00, 0x29, 0x6d, 0x64, 0x61, 0x74, 0x12, 0x00, 0x0a, 0x08, 0x18, 0x08,
  0xbf, 0x60, 0x81, 0x01, 0x03, 0x42, 0x32, 0x13, 0x1b, 0x00, 0x1a, 0x69,
  0xa6, 0x84, 0x00, 0x3d, 0x0e, 0x9e, 0xc3, 0x45, 0xf9, 0xc4, 0x6d, 0x45,
  0xb0, 0xf7, 0xc0
};

// Four-byte codes, compared exactly and with case. "mif1" and "msf1" are general brands that name
// no codec, so a file accepted through them may still turn out undecodable when it is opened.
constexpr std::array<std::string_view, 9> HeifBrands = {"heic", "heix", "hevc", "heim", "heis",
                                                        "mif1", "msf1", "avif", "avis"};

// Files larger than this hold no EXIF block we carry: a JPEG copy takes at most one APP1
// section of 64 kB, and reading more would only cost memory.
constexpr std::size_t MaxExifBlock = 1 << 20;

// These deleters let std::unique_ptr own the C objects of both libraries, so early returns and
// exceptions release them too. unique_ptr does not call its deleter for null, so none of them
// tests for it.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct DibDeleter {
    void operator()(FIBITMAP* dib) const { FreeImage_Unload(dib); }
};

// Each byte is widened before it is shifted: as a plain int, a first byte of 0x80 or more would
// not fit after a shift by 24. The bytes 00 00 00 1C give 28. The caller must make sure that four
// bytes can be read.
std::uint32_t BigEndian32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Prefers the library's own message and falls back when it is null or empty, so a failure does not
// end with an empty reason. The text is copied into a string and so does not depend on how long
// the library keeps its message.
std::string ReasonOf(const heif_error& error, const char* fallback)
{
    if (error.message != nullptr && error.message[0] != '\0')
        return error.message;
    return fallback;
}

// libheif is set up once per process and kept: its set-up may look for codec plugins, which
// needs files, so it must not happen again inside the sandbox.
void InitialiseLibheif()
{
    // A static local is initialised once even when several threads arrive together; the later ones
    // wait until it is done.
    static const bool initialised = [] {
        (void)heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

} // namespace

// The order of the members matters: they are destroyed in reverse, so the picture handle is
// released before the context it came from.
struct HeifSource::Handles {
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> primary;
};

// Constructor and destructor are defined after Handles because destroying the owned Handles needs
// its complete type.
HeifSource::HeifSource() = default;
HeifSource::~HeifSource() = default;

bool HeifSource::IsHeifFile(std::span<const std::uint8_t> bytes)
{
    // The smallest usable header is 16 bytes: box size, "ftyp", major brand and minor version, 4
    // bytes each. This test also makes the reads at offsets 0 and 8 below valid.
    if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0)
        return false;
    // The box's own size bounds the brands; a size of 0 or 1 (to the end, 64-bit) is not
    // what a file type box has, and a size past the file is cut to it.
    const std::size_t boxSize = std::min<std::size_t>(BigEndian32(bytes.data()), bytes.size());
    if (boxSize < 16)
        return false;
    // Reads 4 bytes at pos without a check of its own; the callers below keep pos + 4 within the
    // box.
    const auto isHeifBrand = [&](std::size_t pos) {
        const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + pos), 4);
        return std::find(HeifBrands.begin(), HeifBrands.end(), brand) != HeifBrands.end();
    };
    // The major brand. A file with some other major brand can still qualify through the compatible
    // brands that follow.
    if (isHeifBrand(8))
        return true;
    // A box of 28 bytes is tested at 16, 20 and 24. An incomplete brand at the end of the box is
    // left out.
    for (std::size_t pos = 16; pos + 4 <= boxSize; pos += 4) // after the minor version
        if (isHeifBrand(pos))
            return true;
    return false;
}

bool HeifSource::HasHeifExtension(const std::string& path)
{
    // Judges by the name alone; IsHeifFile is the test that looks at the content.
    return IsHeifExtension(LowerExtension(path));
}

// May be called again on the same object: the earlier handles, size and reason are dropped first.
// After a false answer no primary picture is held, so the other methods answer empty or null.
bool HeifSource::open(std::span<const std::uint8_t> bytes, std::int64_t maxPixels)
{
    InitialiseLibheif();
    handles_ = std::make_unique<Handles>();
    size_ = {};
    reason_.clear();
    handles_->context.reset(heif_context_alloc());
    // A failed allocation says nothing about the file, so it is thrown and not stored as a reason.
    if (!handles_->context)
        throw std::bad_alloc();
    // The clamp stops one short of INT_MAX so that the + 1 still fits an int: a limit of 100000000
    // pixels sets 100000001 as the longest edge, and a limit of 0 or less sets 2.
    heif_context* context = handles_->context.get();
    // libheif refuses edges at or above this on its own, before we see the size; no edge of
    // a picture within our pixel limit is that long, so our own check decides and names the
    // size it refused.
    heif_context_set_maximum_image_size_limit(
        context, static_cast<int>(std::clamp<std::int64_t>(maxPixels, 1, INT_MAX - 1) + 1));
    // The job runs one worker per core already: tiles are decoded on the worker's own thread.
    heif_context_set_max_decoding_threads(context, 0);

    // The context keeps pointing into bytes and reads from there again when metadata or pixels are
    // fetched, so the caller must keep them alive and unchanged until this source is destroyed or
    // opened anew.
    heif_error error = heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        reason_ = ReasonOf(error, "the file is no HEIF picture libheif can read");
        return false;
    }
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context, &primary);
    // Ownership is taken before the error check, so whatever the call handed out is released on
    // the failing path as well.
    handles_->primary.reset(primary);
    if (error.code != heif_error_Ok || primary == nullptr) {
        reason_ = ReasonOf(error, "the file has no primary picture");
        return false;
    }
    // This size comes from the container, before any pixel is decoded; decode() measures the real
    // picture for itself.
    size_ = {heif_image_handle_get_width(primary), heif_image_handle_get_height(primary)};
    // A negative edge resets the size, but opening still succeeds and decoding decides whether
    // there is a usable picture.
    if (size_.width < 0 || size_.height < 0)
        size_ = {};
    return true;
}

// Answers the EXIF data from its TIFF header on, without the offset field or any "Exif" prefix.
// Whatever is missing, oversized or malformed gives an empty string and leaves reason_ alone, so a
// picture with bad EXIF can still be converted.
std::string HeifSource::exifBlock() const
{
    if (!handles_ || !handles_->primary)
        return {};
    heif_image_handle* primary = handles_->primary.get();
    heif_item_id id = 0;
    // There is room for one id, so only the first EXIF block is used when a file has several.
    if (heif_image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &id, 1) < 1)
        return {};
    const std::size_t size = heif_image_handle_get_metadata_size(primary, id);
    // Fewer than 4 bytes cannot hold the offset field, and the size is checked before the buffer
    // is allocated because it comes from the file.
    if (size < 4 || size > MaxExifBlock)
        return {};
    std::string block(size, '\0');
    if (heif_image_handle_get_metadata(primary, id, block.data()).code != heif_error_Ok)
        return {};
    // The block begins with the offset of the TIFF header from the end of that field.
    const std::uint32_t offset = BigEndian32(reinterpret_cast<const std::uint8_t*>(block.data()));
    // size is at least 4 here, so the subtraction cannot wrap. With a size of 100 and an offset of
    // 6, the header starts at byte 10. An offset equal to size - 4 leaves nothing, which the
    // header test below refuses.
    if (offset > size - 4)
        return {};
    std::string_view tiff = std::string_view(block).substr(4 + offset);
    // Some writers keep the "Exif\0\0" of a JPEG section before the header and give offset 0.
    if (tiff.starts_with(std::string_view("Exif\0\0", 6)))
        tiff.remove_prefix(6);
    // A TIFF header starts with "II" for little-endian or "MM" for big-endian data, then the
    // number 42 in that byte order. The length is given because each mark contains a zero byte,
    // where a plain C string would end.
    if (!tiff.starts_with(std::string_view("II*\0", 4)) && !tiff.starts_with(std::string_view("MM\0*", 4)))
        return {};
    // A copy, because the view points into the local block.
    return std::string(tiff);
}

// Answers the raw ICC bytes, or an empty string when the picture has none or they cannot be read;
// as with the EXIF block, this is not an error.
std::string HeifSource::iccProfile() const
{
    if (!handles_ || !handles_->primary)
        return {};
    heif_image_handle* primary = handles_->primary.get();
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(primary);
    // Only these two types hold an ICC profile. Colour described by code numbers (nclx) has no
    // profile bytes to pass on.
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    std::string profile(heif_image_handle_get_raw_color_profile_size(primary), '\0');
    // The empty test comes first, so the library is not asked to write into a buffer without room.
    if (profile.empty() || heif_image_handle_get_raw_color_profile(primary, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// Answers a new bitmap that the caller must release or hand to an owner. A null answer leaves the
// cause in reason_; a shortage of memory is thrown.
FIBITMAP* HeifSource::decode()
{
    // Reached when open() was not called or did not succeed.
    if (!handles_ || !handles_->primary) {
        reason_ = "the file was not read";
        return nullptr;
    }
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        throw std::bad_alloc();
    options->convert_hdr_to_8bit = 1; // 10- and 12-bit pictures become 8-bit, as JPEG takes them
    heif_image* decoded = nullptr;
    // Interleaved RGB has no alpha channel: libheif leaves it out.
    const heif_error error = heif_decode_image(handles_->primary.get(), &decoded, heif_colorspace_RGB,
                                               heif_chroma_interleaved_RGB, options.get());
    // Takes ownership before the result is tested, so a picture handed out together with an error
    // is released too.
    std::unique_ptr<heif_image, ImageDeleter> image(decoded);
    if (error.code != heif_error_Ok || !image) {
        reason_ = ReasonOf(error, "the decoder gave no picture");
        return nullptr;
    }
    // The stride is the distance in bytes between two rows and may be larger than width * 3
    // because of padding, so the rows below are located by it.
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    // The copy loop relies on these checks. Dividing the stride avoids an overflow in width * 3: a
    // width of 8 passes with a stride of 24 (24 / 3 = 8) but not with 23. More than 8 bits would
    // no longer be one byte per sample.
    if (plane == nullptr || width <= 0 || height <= 0 || stride < 0 || stride / 3 < width ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        reason_ = "the decoder gave no 8-bit RGB picture";
        return nullptr;
    }
    // No TFreeBitmap has to exist at this point, so FreeImage is set up here before its first
    // direct call.
    EnsureFreeImage();
    std::unique_ptr<FIBITMAP, DibDeleter> dib(FreeImage_Allocate(width, height, 24));
    if (!dib)
        throw std::bad_alloc();
    for (int y = 0; y < height; ++y) {
        // The library keeps the bottom row first, and its pixels in BGR order.
        const std::uint8_t* in = plane + static_cast<std::ptrdiff_t>(y) * stride;
        BYTE* out = FreeImage_GetScanLine(dib.get(), height - 1 - y);
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            // The FI_RGBA constants give each colour's place within FreeImage's pixel, so the red
            // and blue swap is left to the library's own definition.
            out[FI_RGBA_RED] = in[0];
            out[FI_RGBA_GREEN] = in[1];
            out[FI_RGBA_BLUE] = in[2];
        }
    }
    image.reset();
    // From here on the caller owns the bitmap; on every earlier exit the unique_ptr frees it.
    return dib.release();
}

// Takes the same route as a real picture, open() and then decode(), so that whatever the libraries
// load on first use is loaded now. The pixels are thrown away, and a picture that fails to open or
// decode is passed over without a report.
void HeifSource::WarmUp()
{
    InitialiseLibheif();
    EnsureFreeImage();
    for (std::span<const std::uint8_t> picture : {std::span<const std::uint8_t>(TinyHeic),
                                                  std::span<const std::uint8_t>(TinyAvif)}) {
        // A fresh source for each picture closes the first before the second is opened.
        HeifSource source;
        if (source.open(picture, DefaultMaxPicturePixels))
            if (FIBITMAP* dib = source.decode())
                FreeImage_Unload(dib);
    }
}

// Takes one picture from file bytes to a filled bitmap: open, check the size, collect EXIF and
// profile, decode, and ask targetFor for the size of the copy. False means that result holds the
// status and, where known, the reason. On true, result.status is left untouched, and bitmap,
// target and the size in result are set.
bool DecodeHeifSource(const PictureRequest& request, const std::string& fileBytes, MetadataCarryOver& metadata,
                      const std::function<PixelSize(std::int64_t width, std::int64_t height)>& targetFor,
                      PreparedPicture& result, TFreeWinBitmap& bitmap, PixelSize& target)
{
    // Always answers false, so each refusal below is a single return. It also overwrites the
    // reason, leaving it empty when none is given.
    const auto fail = [&](PrepareStatus status, std::string reason = {}) {
        result.status = status;
        result.reason = std::move(reason);
        return false;
    };
    try {
        HeifSource source;
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(fileBytes.data()), fileBytes.size());
        if (!source.open(bytes, request.maxPicturePixels))
            return fail(PrepareStatus::Unreadable, source.reason());
        // Stored before the limit check so that a refused picture still reports its size. The
        // values are provisional and are replaced by the decoded ones further down.
        result.width = source.size().width;
        result.height = source.size().height;
        // Must stay ahead of decode(): up to here only the container has been parsed, while
        // decoding needs memory for every pixel.
        if (ExceedsPixelLimit(source.size(), request.maxPicturePixels)) {
            result.refusedSize = source.size();
            return fail(PrepareStatus::TooLarge);
        }
        // libheif turns the pixels upright as it decodes them: the copy's EXIF must not
        // ask a viewer to turn them again.
        if (request.carryMetadata)
            metadata.readExifBlock(source.exifBlock(), true);
        metadata.setRemoveGps(request.removeGps);
        FIBITMAP* dib = source.decode();
        // decode() has just stored its cause in the source, so the reason is read while the source
        // still exists.
        if (dib == nullptr)
            return fail(PrepareStatus::Unreadable, source.reason());
        // The carry-over writes the profile into the copy.
        metadata.setColourProfile(source.iccProfile());
        // The bitmap takes over dib and releases the picture it held before, so nothing is
        // unloaded here.
        bitmap.ReplaceImage(dib);
        // The decoded picture's own measurements replace the announced ones, so the target size is
        // worked out from the pixels that will really be scaled.
        result.width = bitmap.PictureWidth();
        result.height = bitmap.PictureHeight();
        target = targetFor(result.width, result.height);
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        // Any other exception, including one from targetFor or the metadata code, becomes a status
        // of this one picture and does not leave the function.
        return fail(PrepareStatus::LoadException);
    }
    return true;
}

} // namespace morvellan
