#pragma once

// The tag record that the tag tables, the EXIF walk and the maker-note decoders share: a row
// of a table, or a decoded item of a directory.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvellan {

using Bytes = std::vector<std::uint8_t>;

// A special value decoder: text in, text out; nothing when it fails (the text then stays).
using TTagDecoder = std::optional<std::string> (*)(const std::string& text);

// A tag: a row of a tag table, or a decoded item of the tag list.
struct TTagEntry {
    std::int32_t TableId = 0;     // 0 for EXIF/TIFF/GPS rows, 1 for maker-note tags
    std::uint16_t Format = 0;     // TIFF data format of the item
    std::uint16_t IptcRecord = 0;
    std::uint16_t Tag = 0;        // 0: the row stands for no tag
    std::string Name;             // without blanks
    std::string Description;      // display name
    std::string ValueCodes;       // "number:text,number:text" or empty
    std::string Value;            // value text
    Bytes RawValue;               // raw bytes of the item
    std::int64_t RawPos = 0;      // 1-based position of the raw bytes (as the entry says)
    std::string FormatString;     // printf pattern for the value text, or empty
    std::int32_t Size = 0;        // number of raw bytes held
    TTagDecoder Decoder = nullptr;
};

} // namespace morvellan
