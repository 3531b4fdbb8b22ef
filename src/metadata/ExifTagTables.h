#pragma once

// The built-in tag tables of the EXIF walk: 251 TIFF/EXIF rows (the last one "Unknown",
// tag 0, the result of a failed lookup) and 31 GPS rows.

#include "metadata/TagEntry.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morvellan {

// One row as written in the program; empty texts are "none".
struct TagRow {
    std::uint16_t Tag;
    const char* Name;
    const char* Description = "";
    const char* ValueCodes = "";
    const char* FormatString = "";
    TTagDecoder Decoder = nullptr;
};

inline constexpr int MainTagRowCount = 251;
inline constexpr int GpsTagRowCount = 31;

std::span<const TagRow> MainTagRows();
std::span<const TagRow> GpsTagRows();

// The rows as TTagEntry, with display names made from the names (once per run).
const std::vector<TTagEntry>& MainTagTable();
const std::vector<TTagEntry>& GpsTagTable();

// A TTagEntry of a row, without a display name made.
TTagEntry EntryFromRow(const TagRow& row);

// "ExifImageWidth" -> "Exif Image Width": a blank before every capital letter that does
// not follow a capital letter.
std::string DisplayName(const std::string& name);

// The index of the first of the main table's rows 1 to 250 whose name equals name without
// regard to case; -1 when there is none.
int TableRowByName(const std::string& name);

} // namespace morvellan
