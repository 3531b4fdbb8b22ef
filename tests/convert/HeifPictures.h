#pragma once

// HEIC and AVIF test pictures made with libheif's own encoders (x265, aom), with an EXIF
// block, an ICC profile and the rotation and mirroring boxes that cameras write.

#include <libheif/heif.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace morvellan::test {

// Colours of the four quadrants of a test picture as it is stored: clearly apart, so that
// a turned or mirrored copy shows where each went.
struct Rgb {
    int r = 0, g = 0, b = 0;
};
inline constexpr Rgb StoredTopLeft{220, 30, 30};     // red
inline constexpr Rgb StoredTopRight{30, 200, 30};    // green
inline constexpr Rgb StoredBottomLeft{30, 30, 220};  // blue
inline constexpr Rgb StoredBottomRight{240, 240, 240}; // white

struct HeifPicture {
    heif_compression_format format = heif_compression_HEVC;
    int width = 64;  // as stored, before the orientation boxes turn it
    int height = 48;
    std::string exif; // given to libheif as is (a TIFF block, with or without "Exif\0\0")
    std::string icc;  // an ICC profile ('prof'), or none
    heif_orientation orientation = heif_orientation_normal;
};

// The file's bytes; throws when libheif cannot make it.
inline std::string EncodeHeif(const HeifPicture& picture)
{
    const auto check = [](heif_error error) {
        if (error.code != heif_error_Ok)
            throw std::runtime_error(std::string("libheif: ") + error.message);
    };
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    std::string bytes;
    try {
        check(heif_image_create(picture.width, picture.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                &image));
        check(heif_image_add_plane(image, heif_channel_interleaved, picture.width, picture.height, 8));
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const bool left = x < picture.width / 2;
                const bool top = y < picture.height / 2;
                const Rgb c = top ? (left ? StoredTopLeft : StoredTopRight)
                                  : (left ? StoredBottomLeft : StoredBottomRight);
                std::uint8_t* p = plane + y * stride + 3 * x;
                p[0] = static_cast<std::uint8_t>(c.r);
                p[1] = static_cast<std::uint8_t>(c.g);
                p[2] = static_cast<std::uint8_t>(c.b);
            }
        if (!picture.icc.empty())
            check(heif_image_set_raw_color_profile(image, "prof", picture.icc.data(), picture.icc.size()));
        check(heif_context_get_encoder_for_format(context, picture.format, &encoder));
        check(heif_encoder_set_lossy_quality(encoder, 90));
        options->image_orientation = picture.orientation;
        heif_image_handle* handle = nullptr;
        check(heif_context_encode_image(context, image, encoder, options, &handle));
        if (!picture.exif.empty())
            check(heif_context_add_exif_metadata(context, handle, picture.exif.data(),
                                                 static_cast<int>(picture.exif.size())));
        heif_image_handle_release(handle);
        heif_writer writer{};
        writer.writer_api_version = 1;
        writer.write = [](heif_context*, const void* data, size_t size, void* target) {
            static_cast<std::string*>(target)->append(static_cast<const char*>(data), size);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        };
        check(heif_context_write(context, &writer, &bytes));
    } catch (...) {
        heif_encoding_options_free(options);
        if (encoder)
            heif_encoder_release(encoder);
        heif_image_release(image);
        heif_context_free(context);
        throw;
    }
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return bytes;
}

} // namespace morvellan::test
