#include "app/batch/BatchArguments.h"
#include "app/batch/BatchCommands.h"

#include "convert/codec/MetadataCarryOver.h"
#include "convert/codec/PngColourProfile.h"
#include "convert/jobs/VaveDov.h"
#include "metadata/CarriedSegments.h"
#include "metadata/ExifData.h"
#include "metadata/ExifWriter.h"
#include "platform/Cp1252.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace morvellan {

namespace {

// The extensions whose metadata the jobs carry, as " .jpg .jpeg".
std::string MetadataExtensionList()
{
    std::string list;
    for (std::string_view extension : MetadataExtensions)
        list.append(" ").append(extension);
    return list;
}

void printUsage(std::FILE* out)
{
    std::fprintf(out,
                 "Usage: morvellan-batch info FILE...\n"
                 "\n"
                 "Shows, for every file, the metadata that a resized copy would carry over:\n"
                 "the outcome of the read, what the copy gets of the source's sections, the\n"
                 "JPEG sections before the picture data with what each becomes in the copy,\n"
                 "camera make and model, the date, the image size recorded in the EXIF\n"
                 "directories, the list of EXIF tags with their values and the decoded maker\n"
                 "note; for JPEG files also the ICC colour profile (its size and description)\n"
                 "and the XMP packet (its size), and whether they go into the copy; and what\n"
                 "a WebP or AVIF copy (--format) would carry.\n"
                 "\n"
                 "Files: JPEG and TIFF-family files are read (of PNG files the ICC profile).\n"
                 "Resized copies carry the metadata of%s sources that have an EXIF section,\n"
                 "and the EXIF block of HEIF and AVIF sources (read by the picture worker;\n"
                 "not shown here). A FILE that is not found is reported as failed.\n"
                 "\n"
                 "Options:\n"
                 "  -h, --help   show this help\n"
                 "\n"
                 "%s",
                 MetadataExtensionList().c_str(), ExitStatusHelp);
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

// What a section becomes in the copy, by the writer's own rule.
const char* FateText(SectionFate fate)
{
    switch (fate) {
    case SectionFate::Exif: return "kept as EXIF, with the new size";
    case SectionFate::JfifHeader: return "kept as JFIF header";
    case SectionFate::Iptc: return "kept as IPTC";
    case SectionFate::Comment: return "kept as comment";
    case SectionFate::ColourProfile: return "kept as ICC profile";
    case SectionFate::Xmp: return "kept as XMP";
    case SectionFate::Dropped: return "dropped";
    case SectionFate::Replaced: return "the new picture's own";
    }
    return "";
}

// Whether the jobs write a copy of this file with its sections; else why not.
bool CopyTakesSections(const TimgData& md, const std::string& path, std::string& why)
{
    const std::string extension = LowerExtension(path);
    const std::string name = extension.empty() ? "files without an extension" : extension + " files";
    if (!IsPictureExtension(extension))
        why = "none: the jobs do not list " + name;
    else if (IsHeifExtension(extension))
        why = "the EXIF block of the HEIF file (read by the picture worker, not shown here), with the new size and Orientation 1";
    else if (!CarriesMetadata(extension))
        why = "as the picture library writes it: the jobs carry the metadata of" + MetadataExtensionList() + " sources only";
    else if (!MetadataCarryOver::WritesSourceSections(md))
        why = "as the picture library writes it: the source has no EXIF, JFIF, IPTC or comment section";
    else
        return true;
    return false;
}

// The colour profile and XMP of a JPEG file, and what the copy gets of them: every copy
// carries the profile, copies of sources whose metadata is carried the XMP.
void PrintCarriedSegments(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const CarriedSegments carried =
        FindCarriedSegments({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const std::string extension = LowerExtension(path);
    const bool listed = IsPictureExtension(extension);
    std::string profile = ColourProfileOf(carried.colourProfile);
    std::string where = std::to_string(carried.colourProfile.size()) + " JPEG section" +
                        (carried.colourProfile.size() == 1 ? "" : "s");
    if (profile.empty()) {
        profile = PngColourProfile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        where = "the PNG iCCP chunk";
    }
    if (!profile.empty()) {
        const auto description = ColourProfileDescription(profile);
        std::printf("ICC profile: %zu bytes in %s, description: %s; %s\n", profile.size(), where.c_str(),
                    description ? ("\"" + *description + "\"").c_str() : "none readable",
                    listed ? "goes into the copy" : "no copy is made");
    }
    if (!carried.xmp.empty()) {
        const std::string fate = !listed                    ? "no copy is made"
                                 : CarriesMetadata(extension) ? "goes into the copy (without its GPS properties with --no-gps)"
                                                              : "stays out of the copy (the jobs carry the metadata of" +
                                                                    MetadataExtensionList() + " sources only)";
        std::printf("XMP: %zu bytes in %zu section%s; %s\n", carried.xmpBytes(), carried.xmp.size(),
                    carried.xmp.size() == 1 ? "" : "s", fate.c_str());
    }
}

// What a WebP and an AVIF copy of the file would carry: the EXIF block, XMP packet and colour
// profile a JPEG copy gets, in the container's own places.
void PrintOtherFormats(const std::string& path)
{
    const std::string extension = LowerExtension(path);
    if (!IsPictureExtension(extension))
        return;
    if (IsHeifExtension(extension)) {
        std::printf("WebP and AVIF copies: the EXIF block of the HEIF file with the new size and Orientation 1, "
                    "and its colour profile\n");
        return;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MetadataCarryOver metadata;
    if (CarriesMetadata(extension))
        metadata.read(path, bytes);
    metadata.readColourProfile(bytes);
    if (!metadata.hasColourProfile())
        metadata.setColourProfile(PngColourProfile({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    // The size of the copy does not change what goes in, only the values of the size fields.
    const ContainerMetadata carried = metadata.forContainer(1920, 1080);
    const auto part = [](const std::string& what, const std::string& bytes) {
        return bytes.empty() ? "no " + what : what + " (" + std::to_string(bytes.size()) + " bytes)";
    };
    const std::string exif = part("EXIF", carried.exif) + (carried.exif.empty() ? "" : " with the new size");
    const std::string xmp = part("XMP", carried.xmp);
    const std::string icc = part("ICC profile", carried.iccProfile);
    std::printf("WebP copy: %s, %s, %s as RIFF chunks (EXIF, XMP, ICCP)\n", exif.c_str(), xmp.c_str(), icc.c_str());
    std::printf("AVIF copy: %s, %s, %s as libheif writes them (Exif and XMP items, colour box)\n", exif.c_str(),
                xmp.c_str(), icc.c_str());
    std::printf("With --strip: %s only; with --srgb: %s\n", carried.iccProfile.empty() ? "nothing" : "the ICC profile",
                carried.iccProfile.empty() ? "the pixels as they are (no profile to convert from)"
                                           : "no ICC profile (the pixels converted to sRGB)");
}

void PrintFile(TimgData& md, const std::string& path, bool readResult)
{
    std::printf("== %s\n", path.c_str());
    std::printf("ErrorText: %s\n", md.ErrorText.c_str());
    std::printf("Read: %s  HasExif: %s  HasMetadata: %s\n", readResult ? "true" : "false",
                md.HasExif() ? "true" : "false", md.HasMetadata() ? "true" : "false");

    std::string why;
    const bool sectionsCarried = CopyTakesSections(md, path, why);
    std::printf("Copy: %s\n", sectionsCarried ? "the source's sections as marked, then the new picture" : why.c_str());

    const TImageInfo* info = md.ExifInfo.get();
    if (info && info->TiffMode) {
        std::printf("TIFF file: first directory read from a block of %zu bytes\n",
                    md.ExifSection ? md.ExifSection->Data.size() : std::size_t{0});
    } else {
        std::printf("Sections: %d\n", md.SectionCount);
        for (int i = 0; i < md.SectionCount; ++i) {
            const tSection& s = md.Sections[static_cast<std::size_t>(i)];
            std::printf("  %2d  0x%02X %-5s length ", i + 1, s.Marker, MarkerName(s.Marker));
            if (sectionsCarried)
                std::printf("%-5d  %s\n", s.Length, FateText(FateInCopy(md, s)));
            else
                std::printf("%d\n", s.Length);
        }
    }
    PrintCarriedSegments(path);
    PrintOtherFormats(path);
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
    std::vector<std::string> files;
    for (ArgumentReader arguments(argc, argv); arguments.next();) {
        if (arguments.isOperand()) {
            files.push_back(arguments.name());
        } else if (arguments.name() == "-h" || arguments.name() == "--help") {
            printUsage(stdout);
            return ExitDone;
        } else {
            return UsageError("info", "unknown option '" + arguments.name() + "'");
        }
    }
    if (files.empty())
        return UsageError("info", "give at least one FILE");
    int status = ExitDone;
    TimgData md(255);
    for (const std::string& path : files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            std::printf("== %s\nnot found\n\n", path.c_str());
            status = ExitFilesFailed;
            continue;
        }
        const bool result = md.ReadFileMetadata(path);
        PrintFile(md, path, result);
        std::printf("\n");
    }
    return status;
}

} // namespace morvellan
