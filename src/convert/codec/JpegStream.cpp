#include "convert/codec/JpegStream.h"

#include "convert/codec/LibjpegErrors.h"
#include "convert/codec/ProgressiveJpeg.h"

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace morvellan {

struct JpegStream::State {
    jpeg_decompress_struct info{};
    LibjpegErrors errors;
    std::span<const std::uint8_t> bytes;
    bool created = false;
    bool headerRead = false;
    bool started = false;
    bool failed = false;
    // A progressive stream at a reduced scale, when our decoder takes it.
    std::unique_ptr<ProgressiveJpeg> progressive;
};

JpegStream::JpegStream(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.bytes = bytes;
    s.info.err = s.errors.install();
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return;
    }
    jpeg_create_decompress(&s.info);
    s.created = true;
}

JpegStream::~JpegStream()
{
    if (state_->created)
        jpeg_destroy_decompress(&state_->info);
}

bool JpegStream::readHeader()
{
    State& s = *state_;
    if (s.failed || s.headerRead)
        return !s.failed;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    jpeg_mem_src(&s.info, s.bytes.data(), static_cast<unsigned long>(s.bytes.size()));
    // Only the colour profile is kept of the sections the decoder skips.
    jpeg_save_markers(&s.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&s.info, TRUE);
    s.headerRead = true;
    return true;
}

int JpegStream::width() const { return static_cast<int>(state_->info.image_width); }
int JpegStream::height() const { return static_cast<int>(state_->info.image_height); }

int JpegStream::components() const
{
    const jpeg_decompress_struct& info = state_->info;
    if (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1)
        return 1;
    if ((info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) && info.num_components == 3)
        return 3;
    return 0;
}

bool JpegStream::progressive() const { return jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&state_->info)); }

JpegDensity JpegStream::density() const
{
    const jpeg_decompress_struct& info = state_->info;
    return {info.density_unit, info.X_density, info.Y_density};
}

std::vector<std::uint8_t> JpegStream::iccProfile()
{
    State& s = *state_;
    if (s.failed || !s.headerRead)
        return {};
    JOCTET* data = nullptr;
    unsigned int size = 0;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return {};
    }
    if (!jpeg_read_icc_profile(&s.info, &data, &size) || data == nullptr)
        return {};
    std::vector<std::uint8_t> profile(data, data + size);
    std::free(data);
    return profile;
}

bool JpegStream::start(int reduction, Order order)
{
    State& s = *state_;
    if (s.failed || !s.headerRead || s.started || components() == 0)
        return false;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    // Our progressive decoder gives RGB rows only.
    if (reduction > 1 && order == Order::Rgb && progressive() && startProgressive(reduction))
        return true;
    s.info.scale_num = 1;
    s.info.scale_denom = static_cast<unsigned int>(reduction);
    s.info.out_color_space = components() == 1 ? JCS_GRAYSCALE : order == Order::Bgr ? JCS_EXT_BGR : JCS_RGB;
    // The library's loader at its default flags: the fast integer DCT and plain (not fancy)
    // upsampling, so that the pixels are the ones it gives. Both are also the quicker ones.
    s.info.dct_method = JDCT_IFAST;
    s.info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&s.info);
    s.started = true;
    return true;
}

// libjpeg holds all 64 coefficients of every block of a progressive stream until its last
// scan; our decoder holds those the reduced transform needs, for a band of rows at a time,
// and decodes the scans at once. When it refuses the stream, libjpeg decodes it as before.
bool JpegStream::startProgressive(int reduction)
{
    State& s = *state_;
    auto decoder = std::make_unique<ProgressiveJpeg>(s.bytes);
    if (!decoder->decode(reduction) || decoder->components() != components() ||
        decoder->storedAsRgb() != (s.info.jpeg_color_space == JCS_RGB) || decoder->width() != width() ||
        decoder->height() != height())
        return false;
    s.progressive = std::move(decoder);
    s.started = true;
    return true;
}

int JpegStream::outputWidth() const
{
    return state_->progressive ? state_->progressive->outputWidth() : static_cast<int>(state_->info.output_width);
}

int JpegStream::outputHeight() const
{
    return state_->progressive ? state_->progressive->outputHeight() : static_cast<int>(state_->info.output_height);
}

bool JpegStream::readRow(std::uint8_t* row)
{
    State& s = *state_;
    if (s.progressive)
        return !s.failed && s.progressive->readRow(row);
    if (s.failed || !s.started || s.info.output_scanline >= s.info.output_height)
        return false;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&s.info, rows, 1) == 1;
}

bool JpegStream::finish()
{
    State& s = *state_;
    if (s.failed || !s.started)
        return false;
    if (s.progressive) {
        // Every scan was read by the last row.
        if (s.errors.warning.empty())
            s.errors.warning = s.progressive->warning();
        return true;
    }
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

const std::string& JpegStream::error() const { return state_->errors.error; }
const std::string& JpegStream::warning() const { return state_->errors.warning; }

} // namespace morvellan
