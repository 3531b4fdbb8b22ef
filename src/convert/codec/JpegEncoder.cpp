/*
 * Compresses rows of pixels into a JPEG held in memory and converts densities between JFIF units
 * and dots per metre. The calls go start, an optional writeIccProfile, one writeRow per image row,
 * then finish, which copies the stream out. They share one heap-held state, whose libjpeg struct
 * points back into it for its error handler and its destination. A fatal libjpeg error jumps back
 * into the method that was running, which marks the state failed, and later calls then return
 * false.
 */
#include "convert/codec/JpegEncoder.h"

#include "convert/codec/LibjpegErrors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

namespace morvellan {

namespace {

// The encoded stream in a buffer of our own that grows as it fills. libjpeg's memory
// destination keeps its newest buffer to itself until the stream is finished, so an encoder
// given up half-way could neither free it nor tell which of its buffers was already freed.
struct GrowingDestination {
    // Must stay the first member: Of casts libjpeg's pointer to this manager back to the whole
    // struct.
    jpeg_destination_mgr manager{};
    unsigned char* buffer = nullptr; // malloc'ed; freed by the encoder
    std::size_t capacity = 0;
    std::size_t size = 0;            // after the stream is finished

    static GrowingDestination& Of(j_compress_ptr info) { return *reinterpret_cast<GrowingDestination*>(info->dest); }

    static void Init(j_compress_ptr info)
    {
        GrowingDestination& d = Of(info);
        // A buffer that already exists is reused from its beginning.
        if (d.buffer == nullptr) {
            d.capacity = 64 * 1024;
            d.buffer = static_cast<unsigned char*>(std::malloc(d.capacity));
            if (d.buffer == nullptr)
                ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
        }
        d.manager.next_output_byte = d.buffer;
        d.manager.free_in_buffer = d.capacity;
    }
    static boolean Grow(j_compress_ptr info)
    {
        GrowingDestination& d = Of(info);
        // libjpeg calls this when the buffer is full, so the whole old capacity counts as written:
        // 65536 bytes grow to 131072, and writing goes on at offset 65536 with 65536 free.
        const std::size_t used = d.capacity;
        auto* grown = static_cast<unsigned char*>(std::realloc(d.buffer, 2 * d.capacity));
        if (grown == nullptr)
            ERREXIT1(info, JERR_OUT_OF_MEMORY, 1); // the old buffer stays ours, freed with the encoder
        d.buffer = grown;
        d.capacity *= 2;
        d.manager.next_output_byte = d.buffer + used;
        d.manager.free_in_buffer = d.capacity - used;
        return TRUE;
    }
    static void Term(j_compress_ptr info)
    {
        GrowingDestination& d = Of(info);
        // What libjpeg left free at the end of the last buffer is not part of the stream.
        d.size = d.capacity - d.manager.free_in_buffer;
    }
};

} // namespace

struct JpegEncoder::State {
    jpeg_compress_struct info{};
    LibjpegErrors errors;
    GrowingDestination destination;
    int width = 0;
    int height = 0;
    int components = 0;
    JpegDensity density;
    int quality = 75;
    Order order = Order::Rgb;
    // Tells the destructor whether there is a libjpeg object to destroy.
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
    // The handler must be in place first, since creating the compressor can already report an
    // error.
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
    // libjpeg does not own this buffer, so destroying the compressor leaves it; free accepts null
    // when start never ran.
    std::free(state_->destination.buffer);
}

bool JpegEncoder::start()
{
    State& s = *state_;
    // A refusal here does not set failed.
    if (s.failed || s.started || s.width < 1 || s.height < 1 || (s.components != 1 && s.components != 3))
        return false;
    // Each method sets its own jump target, because a jump into a function that has already
    // returned is undefined.
    if (setjmp(s.errors.jump)) {
        s.failed = true;
        return false;
    }
    s.destination.manager.init_destination = GrowingDestination::Init;
    s.destination.manager.empty_output_buffer = GrowingDestination::Grow;
    s.destination.manager.term_destination = GrowingDestination::Term;
    s.info.dest = &s.destination.manager;
    s.info.image_width = static_cast<JDIMENSION>(s.width);
    s.info.image_height = static_cast<JDIMENSION>(s.height);
    // Component count and colour space must precede jpeg_set_defaults, which derives the stream's
    // colour space from them; density, quality and sampling must follow it, or it would reset
    // them.
    s.info.input_components = s.components;
    s.info.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.order == Order::Bgr ? JCS_EXT_BGR : JCS_RGB;
    jpeg_set_defaults(&s.info); // 4:2:0 for colour, JFIF header, baseline, standard tables
    s.info.density_unit = static_cast<UINT8>(s.density.unit);
    s.info.X_density = static_cast<UINT16>(s.density.x);
    s.info.Y_density = static_cast<UINT16>(s.density.y);
    jpeg_set_quality(&s.info, s.quality, TRUE);
    // Quality 90 still halves the colour resolution; 91 does not.
    if (s.quality > 90 && s.components == 3) {
        // At high qualities halved colour resolution would be the largest loss left: 4:4:4.
        for (int c = 0; c < 3; ++c)
            s.info.comp_info[c].h_samp_factor = s.info.comp_info[c].v_samp_factor = 1;
    }
    // Calls Init and writes the first headers; TRUE makes the stream carry all its tables.
    jpeg_start_compress(&s.info, TRUE);
    s.started = true;
    return true;
}

bool JpegEncoder::writeIccProfile(std::span<const std::uint8_t> profile)
{
    State& s = *state_;
    if (s.failed || !s.started)
        return false;
    // No profile counts as success; libjpeg would raise a fatal error for zero length.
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
    // The cast only satisfies libjpeg's signature; the compressor reads the row without changing
    // it.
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
    // Flushes the last data and calls Term, so size is valid only afterwards. Too few rows written
    // is a fatal error here, and bytes then stays untouched.
    jpeg_finish_compress(&s.info);
    bytes.assign(reinterpret_cast<const char*>(s.destination.buffer), s.destination.size);
    return true;
}

const std::string& JpegEncoder::error() const { return state_->errors.error; }

DotsPerMetre LibraryLoadResolution(JpegDensity source)
{
    // Units other than 1 (per inch) and 2 (per centimetre) keep the default of 2835. 72 per inch
    // gives 2834.6, rounded to 2835.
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
    // The result is in dots per inch whatever the source's unit: 28 per centimetre becomes 2800
    // per metre, then 71.12, saved as 71.
    const DotsPerMetre dots = LibraryLoadResolution(source);
    return LibrarySaveDensity(dots.x, dots.y);
}

// Adding 0.5 before the truncating cast rounds to nearest: 2835 gives 72.509, so 72.
JpegDensity LibrarySaveDensity(unsigned dotsPerMetreX, unsigned dotsPerMetreY)
{
    // The saver writes dots per inch.
    return {1, static_cast<std::uint16_t>(0.5 + 0.0254 * dotsPerMetreX),
            static_cast<std::uint16_t>(0.5 + 0.0254 * dotsPerMetreY)};
}

} // namespace morvellan
