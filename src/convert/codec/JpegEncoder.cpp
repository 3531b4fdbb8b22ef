#include "convert/codec/JpegEncoder.h"

#include "convert/codec/LibjpegErrors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace morvellan {

struct JpegEncoder::State {
    jpeg_compress_struct info{};
    LibjpegErrors errors;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    int width = 0;
    int height = 0;
    int components = 0;
    JpegDensity density;
    int quality = 75;
    Order order = Order::Rgb;
    bool created = false;
    bool started = false;
    bool failed = false;
};

JpegEncoder::JpegEncoder(int width, int height, int components, JpegDensity density, int quality, Order order)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.order = order;
    s.width = width;
    s.height = height;
    s.components = components;
    s.density = density;
    s.quality = quality;
    s.info.err = s.errors.install();
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return;
    }
    jpeg_create_compress(&s.info);
    s.created = true;
}

JpegEncoder::~JpegEncoder()
{
    if (state_->created)
        jpeg_destroy_compress(&state_->info);
    std::free(state_->buffer);
}

bool JpegEncoder::start()
{
    State& s = *state_;
    if (s.failed || s.started || s.width < 1 || s.height < 1 || (s.components != 1 && s.components != 3))
        return false;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    jpeg_mem_dest(&s.info, &s.buffer, &s.size);
    s.info.image_width = static_cast<JDIMENSION>(s.width);
    s.info.image_height = static_cast<JDIMENSION>(s.height);
    s.info.input_components = s.components;
    s.info.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.order == Order::Bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&s.info); // 4:2:0 for colour, JFIF header, baseline, standard tables
    s.info.density_unit = static_cast<UINT8>(s.density.unit);
    s.info.X_density = static_cast<UINT16>(s.density.x);
    s.info.Y_density = static_cast<UINT16>(s.density.y);
    jpeg_set_quality(&s.info, s.quality, TRUE);
    if (s.quality > 90 && s.components == 3) {
        // At high qualities halved colour resolution would be the largest loss left: 4:4:4.
        for (int c = 0; c < 3; ++c)
            s.info.comp_info[c].h_samp_factor = s.info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&s.info, TRUE);
    s.started = true;
    return true;
}

bool JpegEncoder::writeIccProfile(std::span<const std::uint8_t> profile)
{
    State& s = *state_;
    if (s.failed || !s.started)
        return false;
    if (profile.empty())
        return true;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    jpeg_write_icc_profile(&s.info, profile.data(), static_cast<unsigned int>(profile.size()));
    return true;
}

bool JpegEncoder::writeRow(const std::uint8_t* row)
{
    State& s = *state_;
    if (s.failed || !s.started)
        return false;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    return jpeg_write_scanlines(&s.info, rows, 1) == 1;
}

bool JpegEncoder::finish(std::string& bytes)
{
    State& s = *state_;
    if (s.failed || !s.started)
        return false;
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    jpeg_finish_compress(&s.info);
    bytes.assign(reinterpret_cast<const char*>(s.buffer), s.size);
    return true;
}

const std::string& JpegEncoder::error() const { return state_->errors.error; }

DotsPerMetre LibraryLoadResolution(JpegDensity source)
{
    DotsPerMetre dots;
    if (source.unit == 1) {
        dots.x = static_cast<unsigned>(source.x / 0.0254 + 0.5);
        dots.y = static_cast<unsigned>(source.y / 0.0254 + 0.5);
    } else if (source.unit == 2) {
        dots.x = static_cast<unsigned>(source.x * 100);
        dots.y = static_cast<unsigned>(source.y * 100);
    }
    return dots;
}

JpegDensity LibraryRoundTripDensity(JpegDensity source)
{
    const DotsPerMetre dots = LibraryLoadResolution(source);
    return LibrarySaveDensity(dots.x, dots.y);
}

JpegDensity LibrarySaveDensity(unsigned dotsPerMetreX, unsigned dotsPerMetreY)
{
    // The saver writes dots per inch.
    return {1, static_cast<std::uint16_t>(0.5 + 0.0254 * dotsPerMetreX),
            static_cast<std::uint16_t>(0.5 + 0.0254 * dotsPerMetreY)};
}

} // namespace morvellan
