#include "app/batch/BatchCommands.h"

#include "metadata/ExifData.h"
#include "platform/Cp1252.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace morvellan {

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch info FILE...\n"
                 "\n"
                 "Shows, for every file, the metadata that a resized copy would carry over:\n"
                 "the outcome of the read, the JPEG sections before the picture data (the\n"
                 "EXIF, IPTC, comment and JFIF sections are the ones carried over), camera\n"
                 "make and model, the date, the image size recorded in the EXIF directories,\n"
                 "the list of EXIF tags with their values and the decoded maker note.\n"
                 "\n"
                 "Files: .jpg .jpeg .jpe (JPEG) and .tif .tiff .nef (TIFF family).\n"
                 "Exit status: 0 when every file was found, 1 when one was missing, 2 on a\n"
                 "usage error.\n");
}

// Texts from the file and the tag tables are Windows-1252; the terminal wants UTF-8.
std::string Show(const std::string& text)
{
    return Cp1252ToUtf8(text);
}

const char* MarkerName(int marker)
{
    switch (marker) {
    case 0xC0: return "SOF0";
    case 0xC1: return "SOF1";
    case 0xC2: return "SOF2";
    case 0xC4: return "DHT";
    case 0xD9: return "EOI";
    case 0xDA: return "SOS";
    case 0xDB: return "DQT";
    case 0xDD: return "DRI";
    case 0xFE: return "COM";
    default: break;
    }
    static const char* const apps[] = {"APP0", "APP1", "APP2", "APP3", "APP4", "APP5",
                                       "APP6", "APP7", "APP8", "APP9", "APP10", "APP11",
                                       "APP12", "APP13", "APP14", "APP15"};
    if (marker >= 0xE0 && marker <= 0xEF)
        return apps[marker - 0xE0];
    return "?";
}

// A listing's lines begin with CR LF; print one indented line per tag.
void PrintListing(const std::string& listing)
{
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find("\r\n", start);
        if (end == std::string::npos)
            end = listing.size();
        if (end > start)
            std::printf("  %s\n", Show(listing.substr(start, end - start)).c_str());
        start = end + 2;
    }
}

void PrintFile(TimgData& md, const std::string& path, bool readResult)
{
    std::printf("== %s\n", path.c_str());
    std::printf("ErrorText: %s\n", md.ErrorText.c_str());
    std::printf("Read: %s  HasExif: %s  HasMetadata: %s\n", readResult ? "true" : "false",
                md.HasExif() ? "true" : "false", md.HasMetadata() ? "true" : "false");

    const TImageInfo* info = md.ExifInfo.get();
    if (info && info->TiffMode) {
        std::printf("TIFF file: first directory read from a block of %zu bytes\n",
                    md.ExifSection ? md.ExifSection->Data.size() : std::size_t{0});
    } else {
        std::printf("Sections: %d\n", md.SectionCount);
        for (int i = 0; i < md.SectionCount; ++i) {
            const tSection& s = md.Sections[static_cast<std::size_t>(i)];
            std::string role;
            if (&s == md.ExifSection)
                role = "  kept as EXIF";
            else if (&s == md.IptcSection)
                role = "  kept as IPTC";
            else if (&s == md.CommentSection)
                role = "  kept as comment";
            else if (&s == md.App0Section)
                role = "  kept as JFIF header";
            std::printf("  %2d  0x%02X %-5s length %d%s\n", i + 1, s.Marker, MarkerName(s.Marker),
                        s.Length, role.c_str());
        }
    }
    if (!info)
        return;
    std::printf("Byte order: %s\n", info->BigEndian ? "Motorola (MM)" : "Intel (II)");
    std::printf("Make: %s\n", Show(info->CameraMake).c_str());
    std::printf("Model: %s\n", Show(info->CameraModel).c_str());
    std::printf("Date: %s\n", Show(info->DateTimeText).c_str());
    std::printf("Width: %d\n", info->Width);
    std::printf("Height: %d\n", info->Height);
    std::printf("Tags: %zu\n", info->Tags.size());
    PrintListing(info->TagListing);
    if (!info->MakerNote.empty()) {
        std::printf("Maker note: %zu bytes, decoded: %s\n", info->MakerNote.size(),
                    info->MakerNoteDecoded ? "true" : "false");
        PrintListing(info->MakerNoteListing);
    }
}

} // namespace

int RunInfoCommand(int argc, char* argv[])
{
    if (argc < 1) {
        printUsage(stderr);
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printUsage(stdout);
            return 0;
        }
    }
    int status = 0;
    TimgData md(255);
    for (int i = 0; i < argc; ++i) {
        const std::string path = argv[i];
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            std::printf("== %s\nnot found\n\n", path.c_str());
            status = 1;
            continue;
        }
        const bool result = md.ReadFileMetadata(path);
        PrintFile(md, path, result);
        std::printf("\n");
    }
    return status;
}

} // namespace morvellan
