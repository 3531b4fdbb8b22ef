/*
 * Turns rows of pixels into a JPEG, WebP or AVIF file. JPEG rows pass straight on to a
 * JpegEncoder; for the other two formats they are collected as packed RGB, and finish hands the
 * whole picture with its metadata to EncodeWebp or EncodeAvif. The calls run start, writeRow once
 * for each of the height rows, then finish; previewJpeg fits only between the last row and finish,
 * which empties the pixel buffer. The two encoding functions report trouble through a reason
 * string, which fail keeps as the encoder's lasting error.
 */
#include "convert/codec/PictureEncoder.h"

#include "convert/codec/SrgbConversion.h"

#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace morvellan {

namespace {

// libaom's speed 0 (slowest) to 9: 9 keeps a 1920-pixel copy under half a second of one core
// (about 0.2 s here; 8 takes about 0.75 s), at a file about a tenth larger.
constexpr int AvifSpeed = 9;

struct WebpMuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// A view of the string's bytes, not a copy: the string must stay alive and unchanged for as long
// as libwebp uses the result.
WebPData DataOf(const std::string& bytes)
{
    return WebPData{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// The picture as libwebp's lossy encoding, in a RIFF file with the metadata's ICCP, EXIF and
// XMP chunks (and the VP8X header whose flags name them). False with reason set on an error.
bool EncodeWebp(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                const ContainerMetadata& metadata, std::string& bytes, std::string& reason)
{
    if (width > MaxWebpEdge || height > MaxWebpEdge) {
        reason = "the picture is larger than WebP allows (16383 pixels an edge)";
        return false;
    }
    WebPConfig config;
    WebPPicture picture;
    // Both calls fill in libwebp's defaults, so the quality, size and writer have to be set after
    // them.
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
        reason = "libwebp could not be set up";
        return false;
    }
    config.quality = static_cast<float>(quality);
    picture.width = width;
    picture.height = height;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // The rows lie packed, so the stride is 3 * width bytes. A failed import skips the encoding,
    // and both cases leave their cause in picture.error_code.
    bool encoded = WebPPictureImportRGB(&picture, rgb.data(), 3 * width) != 0 && WebPEncode(&config, &picture) != 0;
    if (!encoded)
        reason = "libwebp could not encode the picture (error " + std::to_string(picture.error_code) + ")";
    WebPPictureFree(&picture);
    // Copied out before the writer's memory is cleared; after a failure the length is 0, so a
    // partly written stream is dropped.
    std::string plain(reinterpret_cast<const char*>(writer.mem), encoded ? writer.size : 0);
    WebPMemoryWriterClear(&writer);
    if (!encoded)
        return false;
    // With nothing to add, libwebp's output is already a complete file and needs no mux.
    if (metadata.empty()) {
        bytes = std::move(plain);
        return true;
    }

    std::unique_ptr<WebPMux, WebpMuxDeleter> mux(WebPMuxNew());
    const WebPData image = DataOf(plain);
    // The 0 tells the mux not to copy the data: it refers to plain, and below to the metadata's
    // strings, until WebPMuxAssemble has run.
    if (!mux || WebPMuxSetImage(mux.get(), &image, 0) != WEBP_MUX_OK) {
        reason = "libwebp could not hold the picture with its metadata";
        return false;
    }
    // An empty part counts as done and gets no chunk, so the calls can be chained and the first
    // real failure ends them.
    const auto chunk = [&](const char* fourcc, const std::string& payload) {
        const WebPData data = DataOf(payload);
        return payload.empty() || WebPMuxSetChunk(mux.get(), fourcc, &data, 0) == WEBP_MUX_OK;
    };
    // Starts out empty because the failure branch clears it even when a chunk was refused and
    // nothing was assembled.
    WebPData assembled{nullptr, 0};
    if (!chunk("ICCP", metadata.iccProfile) || !chunk("EXIF", metadata.exif) || !chunk("XMP ", metadata.xmp) ||
        WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        reason = "libwebp could not write the metadata";
        return false;
    }
    bytes.assign(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return true;
}

// This deleter and the four after it pair each libheif object with its own release function, so
// that every early return in EncodeAvif frees what was made up to then.
struct HeifContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifEncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifOptionsDeleter {
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};

// Called by libheif, perhaps several times for one file, so it appends. An exception must not pass
// through the library's C interface, hence the catch, which turns it into an error code. The
// messages are literals and stay valid after the return.
heif_error WriteToString(heif_context*, const void* data, size_t size, void* target)
{
    try {
        static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
    } catch (...) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// True means failure, so that calls can be joined with || and stop at the first one that fails.
// The reason is written only then, as the step's name followed by libheif's message.
bool HeifFailed(const heif_error& error, const char* what, std::string& reason)
{
    if (error.code == heif_error_Ok)
        return false;
    reason = std::string(what) + ": " + (error.message != nullptr ? error.message : "libheif error");
    return true;
}

// The picture as an AVIF file of libheif's AV1 encoder (libaom, 4:2:0: this libaom stops the
// process on 4:2:2 input), with the metadata's EXIF block, XMP packet and colour profile.
bool EncodeAvif(const std::vector<std::uint8_t>& rgb, int width, int height, int quality,
                const ContainerMetadata& metadata, std::string& bytes, std::string& reason)
{
    std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
    if (!context) {
        reason = "libheif could not be set up";
        return false;
    }
    // libheif hands objects back through raw pointers; each is put into its unique_ptr as soon as
    // the call has succeeded.
    heif_encoder* rawEncoder = nullptr;
    if (HeifFailed(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &rawEncoder),
                   "no AV1 encoder", reason))
        return false;
    std::unique_ptr<heif_encoder, HeifEncoderDeleter> encoder(rawEncoder);
    if (HeifFailed(heif_encoder_set_lossy_quality(encoder.get(), quality), "the AV1 encoder's quality", reason) ||
        HeifFailed(heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"), "the AV1 encoder's chroma",
                   reason) ||
        HeifFailed(heif_encoder_set_parameter_integer(encoder.get(), "speed", AvifSpeed), "the AV1 encoder's speed",
                   reason))
        return false;
    // One thread: every picture worker has a core of its own already.
    (void)heif_encoder_set_parameter_integer(encoder.get(), "threads", 1);

    heif_image* rawImage = nullptr;
    if (HeifFailed(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &rawImage),
                   "libheif's picture", reason))
        return false;
    std::unique_ptr<heif_image, HeifImageDeleter> image(rawImage);
    if (HeifFailed(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8), "libheif's picture",
                   reason))
        return false;
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr || stride < 3 * width) {
        reason = "libheif gave no picture to fill";
        return false;
    }
    // Copied row by row because libheif chooses the stride, which may be wider than the pixels.
    // With a width of 100 and a stride of 320, row 2 goes from offset 600 in rgb to offset 640 in
    // the plane.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride),
                    rgb.data() + static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(width),
                    3 * static_cast<std::size_t>(width));
    // The pixels are sRGB unless the profile says otherwise, in full range, their YCbCr as
    // the encoder's BT.601 matrix makes it: viewers then show them as the JPEG copy shows.
    if (heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc()) {
        nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
        nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
        nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
        nclx->full_range_flag = 1;
        // The result is kept until the description has been freed, and only then checked, so that
        // the early return does not leak it.
        const heif_error error = heif_image_set_nclx_color_profile(image.get(), nclx);
        heif_nclx_color_profile_free(nclx);
        if (HeifFailed(error, "the colour description", reason))
            return false;
    }
    // The profile belongs to the image and must be set before the encoding; the EXIF block and XMP
    // packet are attached afterwards, through the handle that the encoding returns.
    if (!metadata.iccProfile.empty() &&
        HeifFailed(heif_image_set_raw_color_profile(image.get(), "prof", metadata.iccProfile.data(),
                                                    metadata.iccProfile.size()),
                   "the colour profile", reason))
        return false;

    std::unique_ptr<heif_encoding_options, HeifOptionsDeleter> options(heif_encoding_options_alloc());
    heif_image_handle* rawHandle = nullptr;
    if (HeifFailed(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &rawHandle),
                   "the AV1 encoder", reason))
        return false;
    std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
    if (!metadata.exif.empty() &&
        HeifFailed(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                                  static_cast<int>(metadata.exif.size())),
                   "the EXIF block", reason))
        return false;
    if (!metadata.xmp.empty() &&
        HeifFailed(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                                 static_cast<int>(metadata.xmp.size())),
                   "the XMP packet", reason))
        return false;
    // Everything must be in the context by now, as this writes the file out. The string is cleared
    // first because WriteToString appends to what it finds.
    heif_writer writer{1, WriteToString};
    bytes.clear();
    return !HeifFailed(heif_context_write(context.get(), &writer, &bytes), "the AVIF file", reason);
}

} // namespace

// Only JPEG gets a JpegEncoder; the other methods test jpeg_ rather than the format to tell rows
// passed through from rows collected.
PictureEncoder::PictureEncoder(const OutputChoice& choice, int width, int height, int components, JpegDensity density,
                               JpegEncoder::Order order)
    : format_(choice.format), quality_(choice.effectiveQuality()), width_(width), height_(height),
      components_(components), order_(order)
{
    if (format_ == OutputFormat::Jpeg)
        jpeg_ = std::make_unique<JpegEncoder>(width, height, components, density, quality_, order);
}

PictureEncoder::~PictureEncoder() = default;

// Returns false so that callers can write "step || fail(reason)". Since start, writeRow and finish
// refuse to work once failed_ is set, the first reason is the one that stays.
bool PictureEncoder::fail(std::string reason)
{
    failed_ = true;
    error_ = std::move(reason);
    return false;
}

bool PictureEncoder::start()
{
    // A second start is refused without being recorded as a failure, so an encoding under way can
    // go on.
    if (failed_ || started_)
        return false;
    if (width_ < 1 || height_ < 1 || (components_ != 1 && components_ != 3))
        return fail("the picture has no size or colours the encoder takes");
    started_ = true;
    // A scratch row exists only for colour pictures with a conversion, and writeRow takes its
    // presence as the sign to convert. The conversion must therefore be set before start and stay
    // set; grey rows are never converted.
    if (srgb_ != nullptr && components_ == 3)
        scratch_.resize(3 * static_cast<std::size_t>(width_));
    if (jpeg_)
        return jpeg_->start() || fail(jpeg_->error());
    try {
        // Multiplied as size_t because int would overflow: 30000 x 30000 pixels need 2,700,000,000
        // bytes, more than the 2,147,483,647 a 32-bit int holds.
        rgb_.resize(3 * static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    } catch (const std::bad_alloc&) {
        throw; // the worker reports it as the memory cap
    } catch (...) {
        // For example the length_error that resize throws for a size beyond what a vector can
        // hold.
        return fail("the picture is too large to be encoded");
    }
    return true;
}

bool PictureEncoder::writeRow(const std::uint8_t* row)
{
    // A row too many is turned down without marking the encoder failed, so finish still works
    // after it.
    if (failed_ || !started_ || rows_ >= height_)
        return false;
    // The caller's row stays as it was; the converted one is still read in the channel order given
    // to the constructor.
    if (!scratch_.empty()) {
        srgb_->convert(row, scratch_.data(), width_);
        row = scratch_.data();
    }
    ++rows_;
    if (jpeg_)
        return jpeg_->writeRow(row) || fail(jpeg_->error());
    // The row is already counted, hence the - 1: for the third row of a picture 100 pixels wide,
    // rows_ is 3 and the offset is 2 * 300 = 600.
    std::uint8_t* out = rgb_.data() + static_cast<std::size_t>(rows_ - 1) * 3 * static_cast<std::size_t>(width_);
    // Grey is spread over three equal channels, since EncodeWebp and EncodeAvif take nothing but
    // RGB.
    if (components_ == 1) {
        for (int x = 0; x < width_; ++x, out += 3)
            out[0] = out[1] = out[2] = row[x];
    } else if (order_ == JpegEncoder::Order::Bgr) {
        for (int x = 0; x < width_; ++x, out += 3, row += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
    } else {
        std::memcpy(out, row, 3 * static_cast<std::size_t>(width_));
    }
    return true;
}

bool PictureEncoder::finish(std::string& bytes, const ContainerMetadata& metadata)
{
    if (failed_ || !started_)
        return false;
    // The pixel buffer starts out zeroed, so without this check the missing rows of a WebP or AVIF
    // picture would come out black.
    if (rows_ != height_)
        return fail("the encoder was given " + std::to_string(rows_) + " of " + std::to_string(height_) + " rows");
    if (jpeg_)
        return jpeg_->finish(bytes) || fail(jpeg_->error());
    std::string reason;
    // Whatever is neither JPEG nor WebP is encoded as AVIF, so a further OutputFormat value would
    // need a branch of its own here.
    const bool encoded = format_ == OutputFormat::Webp
                             ? EncodeWebp(rgb_, width_, height_, quality_, metadata, bytes, reason)
                             : EncodeAvif(rgb_, width_, height_, quality_, metadata, bytes, reason);
    rgb_ = {};
    return encoded || fail(std::move(reason));
}

// Shrinks the collected rows by averaging square blocks and encodes the result at quality 90. It
// reads rgb_, so after finish it has nothing to work on and returns an empty string.
std::string PictureEncoder::previewJpeg() const
{
    if (jpeg_ || failed_ || rows_ != height_ || rgb_.empty())
        return {};
    // The longer edge divided by 640, rounded up: 1920 x 1080 gives 2559 / 640 = 3 and a preview
    // of 640 x 360, while 641 already gives 2 and an edge of 320.
    const int factor = (std::max(width_, height_) + 639) / 640;
    // Rounded down, so columns and rows that do not fill a block are left out; at least 1, as a
    // very narrow picture would otherwise have no width.
    const int width = std::max(width_ / factor, 1);
    const int height = std::max(height_ / factor, 1);
    JpegEncoder encoder(width, height, 3, {}, 90);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    bool written = encoder.start();
    for (int y = 0; written && y < height; ++y) {
        // The mean of each factor x factor block.
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    const std::size_t line = static_cast<std::size_t>(std::min(y * factor + dy, height_ - 1));
                    for (int dx = 0; dx < factor; ++dx) {
                        const std::size_t column = static_cast<std::size_t>(std::min(x * factor + dx, width_ - 1));
                        sum += rgb_[(line * static_cast<std::size_t>(width_) + column) * 3 + static_cast<std::size_t>(c)];
                    }
                }
                // Repeated pixels count in the sum too, so the divisor is the full block size
                // everywhere; the mean is rounded down.
                row[3 * static_cast<std::size_t>(x) + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(sum / static_cast<unsigned>(factor * factor));
            }
        written = encoder.writeRow(row.data());
    }
    std::string bytes;
    if (!written || !encoder.finish(bytes))
        return {};
    return bytes;
}

// Falls back on the JpegEncoder's own message while no failure has been recorded here.
const std::string& PictureEncoder::error() const
{
    if (jpeg_ && error_.empty())
        return jpeg_->error();
    return error_;
}

void PictureEncoder::WarmUp(OutputFormat format)
{
    ContainerMetadata metadata;
    // Any non-empty part will do: it makes the encoding run through the metadata steps as well,
    // the mux for WebP and the XMP item for AVIF.
    metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    PictureEncoder encoder(OutputChoice{format}, 16, 16, 3, {});
    const std::vector<std::uint8_t> row(3 * 16, 128);
    bool written = encoder.start();
    for (int y = 0; written && y < 16; ++y)
        written = encoder.writeRow(row.data());
    std::string bytes;
    // The bytes are thrown away and a failure is ignored; an encoder that does not work reports it
    // again with the first real picture.
    if (written)
        (void)encoder.finish(bytes, metadata);
}

} // namespace morvellan
