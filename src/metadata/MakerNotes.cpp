/*
 * Turns a camera's private maker note into listing lines and tag-list entries, using constant
 * tables of tag names and value codes. A static object registers two functions with the EXIF
 * reader; a call from there makes a TmsInfo, which picks a layout from the camera make and walks
 * the note's directory. During the walk the note stands in for the info object's own data block,
 * so the same read calls serve both. Each value becomes text through a code list or decoder. A
 * per-thread budget limits the total, and a failure ends the walk but keeps what was already
 * gathered.
 */
#include "metadata/MakerNotes.h"

#include "metadata/ByteReader.h"
#include "metadata/ExifValueText.h"
#include "metadata/IptcData.h"
#include "metadata/MakerNoteDecoders.h"
#include "metadata/MakerNoteHook.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace morvellan {

namespace {

using D = MakerNoteDecoder;

// In this and the tables below, the walk treats the first row apart: unless it is a Skip row it
// gets a listing line, but no decoder and no tag entry, so a new row put on top changes what both
// rows do. A Skip row differs from a missing one: a tag without a row is still listed as
// "Unknown", while Skip keeps it out altogether. Codes are decimal "value:text" pairs parted by
// commas, so 2 in tag 0x0003 stands for VGA Normal.
constexpr MakerNoteRow kNikonFirst[] = {
    {0x0002, "FamilyID"},
    {0x0003, "Quality", "1:VGA Basic,2:VGA Normal,3:VGA Fine,4:SXGA Basic,5:SXGA Normal,6:SXGA Fine"},
    {0x0004, "ColorMode", "1:Color,2:Monochrome"},
    {0x0005, "ImageAdjustment", "0:Normal,1:Bright+,2:Bright-,3:Contrast+,4:Contrast-"},
    {0x0006, "ISOSpeed", "0:ISO80,2:ISO160,4:ISO320,5:ISO100"},
    {0x0007, "WhiteBalance",
     "0:Auto,1:Preset,2:Daylight,3:Incandescence,4:Fluorescence,5:Cloudy,6:SpeedLight"},
    {0x0008, "Focus"},
    {0x0009, "Skip"},
    {0x000A, "DigitalZoom"},
    {0x000B, "Converter", "0:Not used,1:Used"},
    {0x0F00, "Skip"},
};

// Shared by two Nikon layouts, the one with a TIFF header of its own and the one that starts
// directly with the directory. Some descriptions repeat, such as "Color Mode" for 0x0003 and
// 0x008D, so only the tag number tells those entries apart.
constexpr MakerNoteRow kNikonSecond[] = {
    {0x0001, "Family ID"},
    {0x0002, "ISO Speed"},
    {0x0003, "Color Mode"},
    {0x0004, "Quality"},
    {0x0005, "White Balance"},
    {0x0006, "Image Sharpening"},
    {0x0007, "Focus Mode"},
    {0x0008, "Flash Setting"},
    {0x0009, "Auto Flash Mode"},
    {0x000A, "Skip"},
    {0x000B, "White Bias Value"},
    {0x000F, "Digital Zoom"},
    {0x0010, "Skip"},
    {0x0011, "Skip"},
    {0x0080, "Image Adjustment"},
    {0x0081, "Image Adjustment"},
    {0x0082, "Adapter"},
    {0x0084, "Lens information", "", D::NikonLens},
    {0x0085, "Manual Focus Distance"},
    {0x0086, "Digital Zoom"},
    {0x0088, "Focus Area"},
    {0x0089, "Mode"},
    {0x008D, "Color Mode", "", D::NikonColorMode},
    {0x008F, "Scene Mode"},
    {0x0092, "Hue Adjustment"},
    {0x0094, "Saturation"},
    {0x0095, "Noise Reduction"},
    {0x0F00, "Skip"},
};

constexpr MakerNoteRow kOlympus[] = {
    {0x0200, "SpecialMode"},
    {0x0201, "JpegQual", "1:SQ,2:HQ,3:SHQ"},
    {0x0202, "Macro", "0:Normal,1:Macro,2:Super Macro"},
    {0x0203, "Skip"},
    {0x0204, "Digital Zoom Ratio"},
    {0x0205, "Skip"},
    {0x0206, "Skip"},
    {0x0207, "Firmware"},
    {0x0208, "Picture Info"},
    {0x0209, "Camera ID"},
    {0x0F00, "Skip"},
    {0x1004, "Flash Mode"},
    {0x1006, "Bracket"},
    {0x100B, "Focus Mode"},
    {0x100C, "Focus Distance"},
    {0x100D, "Zoom"},
    {0x100E, "Macro Focus"},
    {0x100F, "Sharpness"},
    {0x1011, "Color Matrix"},
    {0x1012, "Black Level"},
    {0x1015, "White Balance"},
    {0x1017, "Red Bias"},
    {0x1018, "Blue Bias"},
    {0x101A, "SerialNumber"},
    {0x1023, "Flash Bias"},
    {0x1029, "Contrast"},
    {0x102A, "Sharpness Factor"},
    {0x102B, "Color Control"},
    {0x102C, "Valid Bits"},
    {0x102D, "Coring Filter"},
    {0x102E, "Final Width"},
    {0x102F, "Final Height"},
    {0x1034, "Compression Ratio"},
};

constexpr MakerNoteRow kCasioFirst[] = {
    {0x0001, "RecordingMode", "1:Single Shutter,2:Panorama,3:Night Scene,4:Portrait,5:Landscape"},
    {0x0002, "Quality", "1:Economy,2:Normal,3:Fine"},
    {0x0003, "FocusingMode", "2:Macro,3:Auto Focus,4:Manual Focus,5:Infinity"},
    {0x0004, "FlashMode", "1:Auto,2:On,3:Off,4:Red Eye Reduction"},
    {0x0005, "FlashIntensity", "11:Weak,13:Normal,15:Strong"},
    {0x0006, "ObjectDistance"},
    {0x0007, "WhiteBalance", "1:Auto,2:Tungsten,3:Daylight,4:Fluorescent,5:Shade,129:Manual"},
    {0x0008, "Skip"},
    {0x0009, "Skip"},
    {0x000A, "DigitalZoom", "65536:Off,65537:2x,131072:2x,262144:4x"},
    {0x000B, "Sharpness", "0:Normal,1:Soft,2:Hard"},
    {0x000C, "Contrast", "0:Normal,1:Low,2:High"},
    {0x000D, "Saturation", "0:Normal,1:Low,2:High"},
    {0x000E, "Skip"},
    {0x000F, "Skip"},
    {0x0010, "Skip"},
    {0x0011, "Skip"},
    {0x0012, "Skip"},
    {0x0013, "Skip"},
    {0x0014, "CCDSensitivity", "64:Normal,80:Normal,100:High,125:+1.0,244:+3.0,250:+2.0"},
    {0x0015, "Skip"},
    {0x0016, "Skip"},
    {0x0017, "Skip"},
    {0x0018, "Skip"},
    {0x0019, "Skip"},
    {0x001A, "Skip"},
};

// Rows need not be sorted, since the lookup is a linear search; 0x2013 stands before 0x2012 here.
// Entry names can coincide once blanks are dropped: "WhiteBalance" (0x0019) and "White Balance"
// (0x2012) both become WhiteBalance.
constexpr MakerNoteRow kCasioSecond[] = {
    {0x0002, "Thumbnail Dimensions"},
    {0x0003, "Thumbnail Size"},
    {0x0004, "Thumbnail OffSet"},
    {0x0008, "Quality", "1:Economy,2:Normal,3:Fine"},
    {0x0009, "ImageSize",
     "0:640x480,4:1600x1200,5:2048x1536,20:2288x1712,21:2592x1944,22:2304x1728,36:3008x2008"},
    {0x000D, "FocusMode", "0:Normal,1:Macro"},
    {0x0014, "IsoSensitivity", "3:50,4:64,6:100,9:200"},
    {0x0019, "WhiteBalance", "0:Auto,1:Daylight,2:Shade,3:Tungsten,4:Fluorescent,5:Manual"},
    {0x001D, "Focal Length (.1 mm)"},
    {0x001F, "Saturation", "0:Low,1:Normal,2:High"},
    {0x0020, "Contrast", "0:Low,1:Normal,2:High"},
    {0x0021, "Sharpness", "0:Soft,1:Normal,2:Hard"},
    {0x0E00, "\tPrint Image Matching Info"},
    {0x2000, "Skip"},
    {0x2001, "Skip"},
    {0x2002, "Skip"},
    {0x2003, "Skip"},
    {0x2011, "White Balance Bias"},
    {0x2013, "Skip"},
    {0x2012, "White Balance",
     "0:Manual,1:Daylight,2:Cloudy,3:Shade,4:Flash,6:Fluorescent,9:Tungsten,10:Tungsten,12:Flash"},
    {0x2021, "Skip"},
    {0x2022, "Object Distance (mm)"},
    {0x2023, "Skip"},
    {0x2031, "Skip"},
    {0x2032, "Skip"},
    {0x2033, "Skip"},
    {0x2034, "Flash Distance"},
    {0x3000, "Record Mode", "2:Program AE,3:Shutter Priority,4:Aperture Priority,5:Manual,6:Best Shot"},
    {0x3001, "Self Timer", "0:Off,1:On"},
    {0x3002, "Quality", "1:Economy,2:Normal,3:Fine"},
    {0x3003, "Focus Mode",
     "0:Manual,1:Focus Lock,2:Macro,3:Single-Area Auto Focus,5:Infinity,6:Multi-Area Auto Focus,"
     "8:Super Macro"},
    {0x3005, "Skip"},
    {0x3006, "Time Zone"},
    {0x3007, "Bestshot Mode", "0:Off,1:On"},
    {0x3011, "Skip"},
    {0x3012, "Skip"},
    {0x3013, "Skip"},
    {0x3014, "CCD Sensitivity"},
    {0x3015, "Color Mode", "0:Off,2:Black & White,3:Sepia"},
    {0x3016, "Enhancement", "0:Off,1:Red,3:Green,5:Blue,7:Flesh Tones"},
    {0x3017, "Filter", "0:Off,1:Blue,3:Green,4:Yellow,5:Red,6:Purple,7:Pink"},
    {0x3018, "Skip"},
    {0x3019, "Skip"},
    {0x301A, "Skip"},
    {0x301B, "Skip"},
};

// Codes are compared as decimal numbers, so the value 0x0100 has to be written as 256 here.
constexpr MakerNoteRow kFujifilm[] = {
    {0x0000, "Version"},
    {0x1000, "Quality"},
    {0x1001, "Sharpness", "1:Soft,2:Soft,3:Normal,4:Hard,5:Hard"},
    {0x1002, "WhiteBalance",
     "0:Auto,256:Daylight,512:Cloudy,768:Daylight Fluorescent,769:Day White Fluorescent,"
     "770:White Fluorescent,1024:Incandescent,3840:Custom"},
    {0x1003, "Color", "0:Normal,256:High,512:Low"},
    {0x1004, "Tone", "0:Normal,256:High,512:Low"},
    {0x1010, "FlashMode", "0:Auto,1:On,2:Off,3:Red-eye reduction"},
    {0x1011, "FlashStrength"},
    {0x1020, "Macro", "0:Off,1:On"},
    {0x1021, "Focusmode", "0:Auto,1:Manual"},
    {0x1030, "SlowSync", "0:Off,1:On"},
    {0x1031, "PictureMode",
     "0:Auto,1:Portrait,2:Landscape,4:Sports,5:Night,6:Program AE,256:Aperture priority AE,"
     "512:Shutter priority AE,768:Manual exposure"},
    {0x1032, "Skip"},
    {0x1100, "ContTake/Bracket", "0:Off,1:On"},
    {0x1200, "Skip"},
    {0x1300, "BlurWarning", "0:No blur warning,1:Blur warning"},
    {0x1301, "FocusWarning", "0:Auto Focus good,1:Out of focus"},
    {0x1302, "AEWarning", "0:AE good,1:Over exposure"},
};

// The rows with a decoder have no code list: one such entry holds a whole list of numbers, which
// the decoder splits into a line per known item.
constexpr MakerNoteRow kCanon[] = {
    {0x0000, "Skip"},
    {0x0001, "ExposureInfo1", "", D::CanonCameraSettings},
    {0x0002, "Skip"},
    {0x0003, "Skip"},
    {0x0004, "ExposureInfo2", "", D::CanonShotInfo},
    {0x0006, "ImageType"},
    {0x0007, "FirmwareVersion"},
    {0x0008, "ImageNumber"},
    {0x0009, "OwnerName"},
    {0x000A, "Skip"},
    {0x000B, "Skip"},
    {0x000C, "CameraSerialNumber"},
    {0x000D, "Skip"},
    {0x000E, "Skip"},
    {0x000F, "CustomFunctions", "", D::CanonCustomFunctions},
    {0x0010, "Skip"},
};

// The lower-case "skip" works because the walk compares descriptions in upper case.
constexpr MakerNoteRow kSeiko[] = {
    {0x0200, "Special Mode"},
    {0x0201, "JpegQuality"},
    {0x0202, "Macro"},
    {0x0203, "Skip"},
    {0x0204, "DigiZoom"},
    {0x0209, "CameraID"},
    {0x020A, "Comments"},
    {0x020B, "Width"},
    {0x020C, "Height"},
    {0x020D, "SoftRelease"},
    {0x0300, "??"},
    {0x0F00, "skip"},
};

// Tag 0x0F00 is listed here, unlike in the Olympus and Seiko tables, so its whole value counts
// against the budget.
constexpr MakerNoteRow kSanyo[] = {
    {0x0200, "Special Mode"},
    {0x0201, "JpegQuality"},
    {0x0202, "Macro"},
    {0x0203, "Skip"},
    {0x0204, "DigiZoom"},
    {0x0F00, "DataDump"},
};

// ModelID is the first row and so only reaches the listing; PIMdata is the one Minolta entry that
// gets into the tag list.
constexpr MakerNoteRow kMinolta[] = {
    {0x0000, "ModelID"},
    {0x0E00, "PIMdata"},
};

// One reader of untrusted maker notes may not hold more than this in tags, texts and
// listing lines, summed over every maker note of one EXIF block: a note whose entries all
// point at the same large value (or an EXIF block full of maker notes) cannot fill memory.
constexpr std::size_t kMakerNoteBudget = std::size_t{16} << 20;
// Charged for each directory entry, even a skipped one, so the budget also limits how many entries
// are walked: 16 MB / 64 = 262144 over all notes of one block. A single note has at most 65535
// entries, about 4 MB of this charge.
constexpr std::size_t kEntryCost = 64;

// The pointer only identifies the object whose notes are being counted; it is compared, never
// followed, so it may outlive that object.
struct BudgetState {
    const TImageInfo* info = nullptr;
    std::size_t used = 0;
};
// Per thread, since pictures are read on several threads at once.
thread_local BudgetState tBudget;

// Thrown for a broken directory or a spent budget and caught at the end of TmsInfo::Walk, whose
// message goes into the parent's ErrorText.
class WalkFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Must be called inside Walk's try block, and before the bytes are stored, so that the listing and
// tag list do not grow past the limit. Reaching the limit exactly is allowed. The sum stays above
// it after a throw, so a later note of the same object fails at its first entry once the listing
// has a line.
void Charge(std::size_t bytes)
{
    tBudget.used += bytes;
    if (tBudget.used > kMakerNoteBudget)
        throw WalkFailure("maker note values exceed " + std::to_string(kMakerNoteBudget >> 20) +
                          " MB");
}

// Changes ASCII letters only and does not depend on the locale; other bytes stay as they are.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The size test comes first so that memcmp does not read past a short note. The comparison is
// case-sensitive.
bool StartsWith(const Bytes& bytes, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return bytes.size() >= n && std::memcmp(bytes.data(), prefix, n) == 0;
}

// The character after the first blank of the model name, or its first character.
char ModelLetter(const std::string& model)
{
    // "NIKON D70" gives 'D' and "E990" gives 'E'; an empty name, or one whose first blank is its
    // last character, gives '\0'.
    const std::size_t blank = model.find(' ');
    const std::size_t at = blank == std::string::npos ? 0 : blank + 1;
    return at < model.size() ? model[at] : '\0';
}

// Swaps the maker note in as the data block of info (and Fujifilm's Intel order) for the
// walk, and puts info's own block and byte order back however the walk ends.
class NoteAsData {
public:
    // The copy is made before anything of info changes, so a failing copy leaves it whole.
    NoteAsData(TImageInfo& info, bool intelOrder)
        : info_(info), saved_(info.MakerNote), bigEndian_(info.BigEndian)
    {
        // saved_ came in as a copy of the note; after the swap it holds the original block and
        // info_.Data the note. MakerNote itself keeps its bytes.
        std::swap(info_.Data, saved_);
        if (intelOrder)
            info_.BigEndian = false;
    }
    ~NoteAsData()
    {
        info_.Data = std::move(saved_);
        info_.BigEndian = bigEndian_;
    }
    // A copy would put the block back twice, the second time from a string of bytes already moved
    // away.
    NoteAsData(const NoteAsData&) = delete;
    NoteAsData& operator=(const NoteAsData&) = delete;

private:
    TImageInfo& info_;
    Bytes saved_;
    bool bigEndian_;
};

// For these decoders the entry's plain text is kept as well: it follows the decoded lines in the
// listing and becomes the value of the tag entry.
bool MakesOwnLines(MakerNoteDecoder d)
{
    return d == D::CanonCameraSettings || d == D::CanonShotInfo || d == D::CanonCustomFunctions;
}

// Zero bytes inside the range are kept, so a caller that wants the text to end at the first zero
// has to cut the range beforehand.
std::string Quoted(std::span<const std::uint8_t> bytes)
{
    std::string s;
    s.reserve(bytes.size() + 2);
    s += '"';
    s.append(bytes.begin(), bytes.end());
    s += '"';
    return s;
}

bool DecodeMakerNote(bool tiffMode, TImageInfo& info)
{
    TmsInfo decoder(tiffMode, info);
    return decoder.Decode(info);
}

std::shared_ptr<TIPTCdata> NewIptcData(TimgData& parent)
{
    return std::make_shared<TIPTCdata>(parent);
}

// The constructor runs during static initialisation. The hook keeps its storage in a
// function-local static, made on first use, so it does not matter which .cpp is initialised first.
// The struct is copied, so the local one may go.
const struct Registration {
    Registration()
    {
        MetadataExtensions extensions;
        extensions.DecodeMakerNote = &DecodeMakerNote;
        extensions.NewIptcData = &NewIptcData;
        SetMetadataExtensions(extensions);
    }
} kRegistration;

} // namespace

// The spans point at constants that live as long as the program. A value outside the enumeration
// gives an empty span, with which every tag counts as unknown.
std::span<const MakerNoteRow> MakerNoteRows(MakerNoteTable table)
{
    switch (table) {
    case MakerNoteTable::NikonFirst: return kNikonFirst;
    case MakerNoteTable::NikonSecond: return kNikonSecond;
    case MakerNoteTable::Olympus: return kOlympus;
    case MakerNoteTable::CasioFirst: return kCasioFirst;
    case MakerNoteTable::CasioSecond: return kCasioSecond;
    case MakerNoteTable::Fujifilm: return kFujifilm;
    case MakerNoteTable::Canon: return kCanon;
    case MakerNoteTable::Seiko: return kSeiko;
    case MakerNoteTable::Sanyo: return kSanyo;
    case MakerNoteTable::Minolta: return kMinolta;
    }
    return {};
}

// The result can be null, so the walk tests for None before it calls through it.
TTagDecoder MakerNoteDecoderFunction(MakerNoteDecoder decoder)
{
    switch (decoder) {
    case D::None: return nullptr;
    case D::NikonColorMode: return &DecodeNikonColorMode;
    case D::NikonLens: return &DecodeNikonLens;
    case D::CanonCameraSettings: return &DecodeCanonCameraSettings;
    case D::CanonShotInfo: return &DecodeCanonShotInfo;
    case D::CanonCustomFunctions: return &DecodeCanonCustomFunctions;
    }
    return nullptr;
}

TTagEntry MakerNoteEntry(const MakerNoteRow& row)
{
    TTagEntry e;
    e.Tag = row.Tag;
    e.Description = row.Description;
    // Drops blanks and control characters: "\tPrint Image Matching Info" becomes
    // PrintImageMatchingInfo, while Description keeps the tab. The cast stops bytes above 127 from
    // counting as negative and being dropped too.
    for (const char c : e.Description)
        if (static_cast<unsigned char>(c) > 32)
            e.Name += c;
    e.ValueCodes = row.ValueCodes;
    e.Decoder = MakerNoteDecoderFunction(row.Decoder);
    return e;
}

std::optional<MakerNoteLayout> ChooseMakerNoteLayout(const TImageInfo& info, bool tiffMode)
{
    // Five letters cover the longer spellings of a make: "NIKON CORPORATION" and "Nikon" both give
    // NIKON. An empty make matches nothing below.
    const std::string make = Upper(info.CameraMake.substr(0, 5));
    // Offsets that count from the TIFF header of the EXIF block: TIFF offset k stands at
    // block position 9 + k, and the note's first byte at block position MakerNotePos.
    const std::int64_t fromExifHeader = 10 - info.MakerNotePos;
    using T = MakerNoteTable;
    // The version is compared as text, which works for four-digit versions: "0220" is above
    // "0210". The model letter is consulted only when there is no version, and then only in TIFF
    // mode.
    if (make == "NIKON") {
        const bool newer = info.ExifVersionText > "0210" ||
                           (info.ExifVersionText.empty() && ModelLetter(info.CameraModel) == 'D' &&
                            tiffMode);
        // The inner header at byte 10 puts its offset k at byte 10 + k, which is position 11 + k
        // counted from 1. The directory follows the 8 header bytes, at byte 18.
        if (newer) // "Nikon\0", version, then a TIFF header of its own at byte 10
            return MakerNoteLayout{T::NikonSecond, 18, 11, 0};
        if (StartsWith(info.MakerNote, "Nikon"))
            return MakerNoteLayout{T::NikonFirst, 8, fromExifHeader, 0};
        return MakerNoteLayout{T::NikonSecond, 0, fromExifHeader, 0};
    }
    // The fallback base 9 reaches the same byte of the EXIF block that the value base means, for
    // values stored outside the note. With MakerNotePos 500 and offset 600, the note position is
    // 600 + 10 - 500 = 110, and block position 600 + 9 = 609 equals 500 + 110 - 1.
    if (make == "OLYMP")
        return MakerNoteLayout{T::Olympus, 8, fromExifHeader, 9};
    if (make == "CASIO") {
        if (StartsWith(info.MakerNote, "QVC"))
            return MakerNoteLayout{T::CasioSecond, 6, fromExifHeader, 0};
        return MakerNoteLayout{T::CasioFirst, 0, fromExifHeader, 0};
    }
    if (make == "FUJIF") // "FUJIFILM", then offsets from the note's own start, Intel order
        return MakerNoteLayout{T::Fujifilm, 12, 1, 0, true};
    if (make == "CANON")
        return MakerNoteLayout{T::Canon, 0, fromExifHeader, 0};
    if (make == "SEIKO")
        return MakerNoteLayout{T::Seiko, 8, fromExifHeader, 0};
    if (make == "SANYO")
        return MakerNoteLayout{T::Sanyo, 8, fromExifHeader, 0};
    if (make == "MINOL")
        return MakerNoteLayout{T::Minolta, 0, fromExifHeader, 0};
    return std::nullopt;
}

TmsInfo::TmsInfo(bool tiffMode, TImageInfo& info) : TiffMode(tiffMode), Info(&info) {}

// False means the make has no layout, and info is left untouched. True does not mean the whole
// note was read: Walk catches its own failures and reports them through the parent.
bool TmsInfo::Decode(TImageInfo& info)
{
    Info = &info;
    const auto layout = ChooseMakerNoteLayout(info, TiffMode);
    if (!layout)
        return false;
    MakerText = info.CameraMake;
    Walk(*layout);
    return true;
}

void TmsInfo::Walk(const MakerNoteLayout& layout)
{
    TImageInfo& info = *Info;
    // A new object (or one whose notes have left no line yet) starts a new budget.
    if (tBudget.info != &info || info.MakerNoteListing.empty())
        tBudget = BudgetState{&info, 0};

    // A named constant lets the reference below bind to either block without a copy. The fallback
    // block comes from the parent because info.Data holds the note during the walk.
    static const Bytes kNoBytes;
    const Bytes& exifBlock = info.Parent ? info.Parent->Data : kNoBytes;
    const std::span<const MakerNoteRow> rows = MakerNoteRows(layout.Table);
    // With any other build code the directory is still checked and charged, but nothing is
    // rendered, listed or added.
    const bool full = info.BuildCode == 255;

    try {
        // Has to come before the readers and the GetU16 calls, which take the data and byte order
        // as they find them. Leaving the try block, normally or by an exception, undoes it.
        const NoteAsData swap(info, layout.IntelOrder);
        const ByteReader note(info.Data, info.BigEndian);
        const ByteReader exif(exifBlock, info.BigEndian);

        const auto count = info.GetU16(layout.Start + 1);
        if (!count)
            throw WalkFailure("no maker note directory at byte " + std::to_string(layout.Start));
        for (std::int64_t i = 0; i < *count; ++i) {
            Charge(kEntryCost);
            // Positions count from 1: with Start 8 the count stands at 9, entry 0 at 11 and entry
            // 1 at 23. Each entry holds a 2-byte tag, a 2-byte format, a 4-byte item count and a
            // 4-byte value field.
            const std::int64_t e = layout.Start + 1 + 2 + 12 * i;
            const auto tag = info.GetU16(e);
            const auto format = info.GetU16(e + 2);
            const auto itemCount = info.GetU32(e + 4);
            if (!tag || !format || !itemCount)
                throw WalkFailure("maker note entry " + std::to_string(i) +
                                  " runs past the end of the maker note");
            // Going through uint32_t keeps an item count with its top bit set positive, and the
            // 64-bit product has room for it. Three 2-byte items make 6 bytes, too many for the
            // value field, which then holds an offset instead.
            const std::int64_t size = std::int64_t{BytesPerFormat(*format)} *
                                      std::int64_t{static_cast<std::uint32_t>(*itemCount)};
            std::int64_t offset = 0;
            std::int64_t valuePos = e + 8;
            if (size > 4) {
                const auto field = info.GetU32(e + 8);
                if (!field)
                    throw WalkFailure("maker note entry " + std::to_string(i) +
                                      " runs past the end of the maker note");
                offset = *field;
                valuePos = layout.ValueBase + offset;
            }
            // A value outside the note is looked for in the EXIF block, cut to that block.
            const std::span<const std::uint8_t> raw =
                note.has(valuePos, size) ? note.bytes(valuePos, size)
                                         : exif.bytes(offset + layout.FallbackBase, size);

            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const MakerNoteRow& r) { return r.Tag == *tag; });
            const bool known = row != rows.end();
            const bool firstRow = row == rows.begin();
            const std::string name = known ? row->Description : "Unknown";
            // Tested before any text is made, so a skipped entry costs only its fixed charge.
            if (Upper(name) == "SKIP")
                continue;
            if (!full)
                continue;

            std::string text;
            if (*format == FmtAscii) {
                // Without a zero byte the search ends at raw.end() and the whole value is taken.
                const auto zero = std::find(raw.begin(), raw.end(), std::uint8_t{0});
                text = Quoted(std::span<const std::uint8_t>(raw.begin(), zero));
            } else if (*format == FmtUndefined) {
                text = Quoted(raw);
            } else {
                text = info.RenderValue(raw, *format, "", known ? row->ValueCodes : "");
            }

            // The first row's code list has already been applied above; only its decoder is left
            // out.
            const MakerNoteDecoder decoder = known && !firstRow ? row->Decoder : D::None;
            std::string decoded;
            if (decoder != D::None) {
                auto result = MakerNoteDecoderFunction(decoder)(text);
                // A decoder that gives nothing, such as the lens decoder with fewer than four
                // fractions, falls back to the plain text.
                decoded = result ? std::move(*result) : Printable(text);
            } else {
                decoded = Printable(text);
            }

            const bool ownLines = MakesOwnLines(decoder);
            // Each line brings its own leading line break, so it can be appended as it is, and the
            // decoded Canon lines need none added.
            const std::string line = ownLines ? decoded + "\r\n" + name + " = " + text
                                              : "\r\n" + name + " = " + decoded;
            Charge(line.size());
            info.MakerNoteListing += line;

            if (known && !firstRow) {
                // Stands outside the inner try on purpose of effect: a spent budget must end the
                // walk, not just lose this entry. It also has to precede the moves below, which
                // empty the strings it measures.
                Charge(raw.size() + (ownLines ? text.size() : decoded.size()));
                try {
                    TTagEntry entry = MakerNoteEntry(*row);
                    entry.Value = ownLines ? std::move(text) : std::move(decoded);
                    entry.RawValue.assign(raw.begin(), raw.end());
                    entry.Format = *format;
                    entry.TableId = 1;
                    info.AddTag(entry);
                } catch (...) {
                    // the entry is lost; the walk goes on
                }
            }
        }
    } catch (const std::exception& failure) {
        // The swap is already undone here, since unwinding destroys it before the handler runs.
        // Without a parent the failure leaves no message.
        if (info.Parent)
            info.Parent->ErrorText = std::string("Error Detected = ") + failure.what();
    } catch (...) {
        if (info.Parent)
            info.Parent->ErrorText = "Error Detected = unknown failure";
    }
}

} // namespace morvellan
