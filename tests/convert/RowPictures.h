/*
 * Builds small PNG and TIFF files, as strings of bytes, from a description of the wanted kind.
 * PngOf and TiffOf set the header and the optional metadata, then fill the pixels from
 * RowPictureSample, so a test can ask that function for the sample stored at a given place. PNG
 * output is gathered straight into a string, while a TIFF goes through a temporary file that is
 * read back once it is closed.
 */
#pragma once

// PNG and TIFF files of every kind the row decoders meet, made by libpng and libtiff
// themselves, with pixels that vary in every channel so that a wrong channel, order or depth
// shows.

#include "support/Files.h"
#include "support/TempFolder.h"

#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace morvellan::test {

// A sample of channel c at (x, y) at the given depth: a ramp in x and y with a different
// slope per channel.
inline unsigned RowPictureSample(int x, int y, int c, int depth)
{
    // The modulus max + 1 is 1 << depth, so a sample fits its depth and the ramp wraps instead of
    // clipping. Channel 1 at (2, 1) sums 24 + 14 + 29 = 67, which stays 67 at 8 bits and becomes 3
    // at 4 bits.
    const unsigned max = (1u << depth) - 1;
    return static_cast<unsigned>(x * (7 + 5 * c) + y * (3 + 11 * c) + 29 * c) % (max + 1);
}

// The default width is no multiple of 8, so with one sample per pixel a row below 8 bits ends in a
// partly used byte: at depth 1, 61 bits are 7 whole bytes and 5 bits.
struct PngKind {
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool interlaced = false;
    int width = 61;
    int height = 37;
    bool transparency = false; // a tRNS chunk (palette or grey/RGB key)
    double gamma = 0;          // a gAMA chunk when not 0
    unsigned dotsPerMetre = 0; // a pHYs chunk in metres when not 0
    std::string xmp = {};      // an iTXt chunk XML:com.adobe.xmp when not empty
    bool greyPalette = false;  // a palette of the greys 0, 1, 2, ... in order
    std::string comment = {};  // a tEXt chunk Comment when not empty
    bool xmpAfterPixels = false; // the XMP chunk after the pixels
};

inline void AppendPngBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

inline std::string PngOf(const PngKind& kind)
{
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // libpng keeps the address of bytes, so the string has to stay in place until the last write.
    png_set_write_fn(png, &bytes, AppendPngBytes, nullptr);
    png_set_IHDR(png, info, kind.width, kind.height, kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << kind.depth;
        for (int i = 0; i < entries; ++i) {
            if (kind.greyPalette)
                palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(i), static_cast<png_byte>(i)});
            else
                palette.push_back({static_cast<png_byte>(i * 37 % 256), static_cast<png_byte>(255 - i * 11 % 256),
                                   static_cast<png_byte>(i * 73 % 256)});
            // Alphas rise in steps of 29 and wrap: entry 0 is fully transparent, entry 1 has 29
            // and entry 9 has 261 % 256 = 5.
            alphas.push_back(static_cast<png_byte>(i * 29 % 256));
        }
        png_set_PLTE(png, info, palette.data(), entries);
        if (kind.transparency)
            png_set_tRNS(png, info, alphas.data(), entries, nullptr);
    } else if (kind.transparency) {
        // Without a palette, tRNS names one colour that counts as transparent. An 8-bit grey
        // picture of the default size has it at (35, 4), where 245 + 12 = 257 wraps to 1.
        png_color_16 key{};
        key.gray = key.red = key.green = key.blue = 1;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (kind.gamma != 0)
        png_set_gAMA(png, info, kind.gamma);
    if (kind.dotsPerMetre != 0)
        png_set_pHYs(png, info, kind.dotsPerMetre, kind.dotsPerMetre, PNG_RESOLUTION_METER);
    png_text text{};
    if (!kind.xmp.empty()) {
        // This value selects an iTXt chunk, whose length goes in itxt_length; the tEXt comment
        // below uses text_length instead.
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(kind.xmp.c_str());
        text.itxt_length = kind.xmp.size();
        if (!kind.xmpAfterPixels)
            png_set_text(png, info, &text, 1);
    }
    png_text comment{};
    if (!kind.comment.empty()) {
        comment.compression = PNG_TEXT_COMPRESSION_NONE;
        comment.key = const_cast<char*>("Comment");
        comment.text = const_cast<char*>(kind.comment.c_str());
        comment.text_length = kind.comment.size();
        png_set_text(png, info, &comment, 1);
    }
    png_write_info(png, info);
    // The loop stores the low byte first, while PNG wants the high byte first. Sample 0x0143 lies
    // in the row as 43 01, and the swap makes it 01 43 in the file.
    if (kind.depth == 16)
        png_set_swap(png); // the rows below are in the machine's order
    const int channels = png_get_channels(png, info);
    const int sampleBytes = kind.depth == 16 ? 2 : 1;
    // The whole picture is built before writing, since an interlaced one is written in several
    // passes over the rows.
    std::vector<std::vector<png_byte>> rows(kind.height);
    for (int y = 0; y < kind.height; ++y) {
        std::vector<png_byte>& row = rows[y];
        // The zeros matter below 8 bits, where samples are joined into a shared byte with OR.
        row.assign(png_get_rowbytes(png, info) + 8, 0);
        for (int x = 0; x < kind.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned sample = RowPictureSample(x, y, c, kind.depth);
                if (kind.depth < 8) {
                    // PNG packs small samples from the high bit down. At depth 2 with one channel,
                    // x = 5 starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
                    const int bit = (x * channels + c) * kind.depth;
                    row[bit / 8] |= static_cast<png_byte>(sample << (8 - kind.depth - bit % 8));
                } else if (kind.depth == 16) {
                    const std::size_t at = 2 * static_cast<std::size_t>(x * channels + c);
                    row[at] = static_cast<png_byte>(sample & 0xFF);
                    row[at + 1] = static_cast<png_byte>(sample >> 8);
                } else {
                    row[static_cast<std::size_t>(x * channels + c) * sampleBytes] = static_cast<png_byte>(sample);
                }
            }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    if (!kind.xmp.empty() && kind.xmpAfterPixels)
        png_set_text(png, info, &text, 1); // written by png_write_end
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The default size fills neither strips nor tiles evenly: strips of 8 rows leave a last one of 5,
// and tiles of 16 leave 13 columns and 5 rows at the edges.
struct TiffKind {
    int samples = 3; // 1 grey, 3 RGB, 4 RGB and alpha
    int compression = COMPRESSION_NONE;
    bool tiled = false;
    int width = 61;
    int height = 37;
    int rowsPerStrip = 8;
    float resolution = 0; // per inch when not 0
    std::string xmp = {};
    bool iptc = false; // a RichTIFFIPTC block
    bool bigEndian = false; // "MM" byte order
    int predictor = 1;      // 2: horizontal differencing (LZW and deflate)
};

inline std::string TiffOf(const TiffKind& kind)
{
    const TempFolder folder;
    const std::string path = folder / "picture.tif";
    // In libtiff's mode string, b and l choose big-endian and little-endian order; b does not mean
    // binary here.
    TIFF* tiff = TIFFOpen(path.c_str(), kind.bigEndian ? "wb" : "wl");
    if (tiff == nullptr)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kind.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kind.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kind.samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, kind.compression);
    // The predictor tag belongs to the LZW and deflate codecs, so it can be set only after the
    // compression, and the default of 1 leaves it unset.
    if (kind.predictor != 1)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, kind.predictor);
    if (kind.samples == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (kind.resolution > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, kind.resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, kind.resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // TIFFSetField takes variable arguments, which are not converted for it, so the count is cast
    // to the 32-bit type it reads.
    if (!kind.xmp.empty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(kind.xmp.size()), kind.xmp.data());
    if (kind.iptc) {
        // ApplicationRecordVersion 2 and a caption, in whole 4-byte units.
        const unsigned char record[] = {0x1C, 2, 0, 0, 2, 0, 2, 0x1C, 2, 0x78, 0, 5, 'h', 'e', 'l', 'l', 'o', 0, 0, 0};
        // The count for this tag is in 32-bit words, not bytes: the 20 bytes of the record make 5.
        std::uint32_t words[sizeof record / 4];
        std::memcpy(words, record, sizeof record);
        TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(sizeof record / 4), words);
    }
    const auto pixels = [&](int x, int y, std::uint8_t* out) {
        for (int c = 0; c < kind.samples; ++c)
            out[c] = static_cast<std::uint8_t>(RowPictureSample(x, y, c, 8));
    };
    if (kind.tiled) {
        const int tile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, tile);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(tile * tile * kind.samples));
        for (int ty = 0; ty < kind.height; ty += tile)
            for (int tx = 0; tx < kind.width; tx += tile) {
                // Edge tiles are written whole, so without this their unused part would carry
                // pixels of the tile before.
                std::fill(buffer.begin(), buffer.end(), 0);
                for (int y = 0; y < tile && ty + y < kind.height; ++y)
                    for (int x = 0; x < tile && tx + x < kind.width; ++x)
                        pixels(tx + x, ty + y, &buffer[static_cast<std::size_t>((y * tile + x) * kind.samples)]);
                TIFFWriteTile(tiff, buffer.data(), tx, ty, 0, 0);
            }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kind.rowsPerStrip);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kind.width * kind.samples));
        // Rows go in from top to bottom because a compressed strip cannot be written out of order.
        for (int y = 0; y < kind.height; ++y) {
            for (int x = 0; x < kind.width; ++x)
                pixels(x, y, &row[static_cast<std::size_t>(x * kind.samples)]);
            TIFFWriteScanline(tiff, row.data(), y, 0);
        }
    }
    // Closing writes what is still buffered and the directory, so the file is complete only after
    // it.
    TIFFClose(tiff);
    return ReadFile(path);
}

} // namespace morvellan::test
