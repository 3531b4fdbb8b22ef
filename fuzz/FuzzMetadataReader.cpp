// Fuzz entry over the in-memory metadata reader: JPEG section scan, TIFF header, EXIF
// directory walk, value texts and the name lookups; then the writer over what was read,
// which searches the EXIF section for its size entries, its GPS directory and its thumbnail
// itself; and the XMP position edit over the raw text. Built with libFuzzer in the
// fuzz build and linked with a replay main in the normal build.

#include "metadata/ExifData.h"
#include "metadata/ExifThumbnail.h"
#include "metadata/GpsRemoval.h"
#include "metadata/ExifValueText.h"
#include "metadata/ExifWriter.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace morvellan;
    const std::span<const std::uint8_t> bytes(data, size);
    const bool tiff = size >= 2 && ((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'));

    TimgData md(255);
    md.ReadMemoryMetadata(tiff ? "input.tif" : "input.jpg", bytes);
    if (md.ExifInfo) {
        const TImageInfo& info = *md.ExifInfo;
        volatile std::size_t sink = info.TagListing.size() + info.CameraMake.size();
        sink = sink + static_cast<std::size_t>(info.TagInteger("ExifImageWidth"));
        sink = sink + info.TagValueText("Make").size();
        sink = sink + static_cast<std::size_t>(info.TagNumber("FocalLength") != 0);
        (void)sink;
    }
    // A copy as the jobs make it, and one with a width above the range of a SHORT entry.
    static constexpr char picture[] = "\xFF\xD8\xFF\xD9";
    for (const std::int32_t width : {640, 70000}) {
        const AssembledJpeg copy = AssembleJpegWithMetadata(md, {width, 480, {picture, 4}}, true);
        volatile std::size_t sink = copy.bytes.size();
        (void)sink;
    }
    // Without the position, with a new thumbnail of either size (in place or appended).
    for (const std::size_t thumbnailSize : {std::size_t{4}, std::size_t{3000}}) {
        const std::string thumbnail = "\xFF\xD8" + std::string(thumbnailSize - 4, 'x') + "\xFF\xD9";
        CopyExtras extras;
        extras.removeGps = true;
        extras.keepPictureJfif = true;
        extras.thumbnail = {thumbnail, 8, 8};
        const AssembledJpeg copy = AssembleJpegWithMetadata(md, {640, 480, {picture, 4}}, true, extras);
        volatile std::size_t sink = copy.bytes.size() + ExifThumbnailOf(md.ExifSection ? md.ExifSection->Data : Bytes{}).size();
        (void)sink;
    }
    for (int i = 0; i < md.SectionCount; ++i)
        (void)FateInCopy(md, md.Sections[static_cast<std::size_t>(i)]);

    // The same object reads again: nothing of the previous file may survive in a way
    // that breaks the next read.
    md.ReadMemoryMetadata(tiff ? "again.jpg" : "again.tif", bytes);

    // The text decoders see value texts from files; feed them raw text as well.
    const std::string text(bytes.begin(), bytes.end());
    GpsPosn(text);
    DecodeGpsTime(text);
    DecodeShutterSpeed(text);
    DecodeUtf16Text(text);
    DecodeFlash(text);
    DecodeComponents(text);
    FractionValue(text);
    DecodeCode(text, text.substr(0, 3));
    (void)RemoveXmpGps(text);
    return 0;
}
