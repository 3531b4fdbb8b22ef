/*
 * Holds the rules for a copy's format: its default quality, its name as text and its file
 * extension.
 */
#include "convert/vocabulary/OutputFormat.h"

#include <algorithm>
#include <cctype>

namespace morvellan {

int DefaultQuality(OutputFormat format)
{
    return format == OutputFormat::Avif ? 50 : 75;
}

int OutputChoice::effectiveQuality() const
{
    // 0 and anything else outside 1 to 100 fall back to the default, so an AVIF choice with 0 or
    // 101 gives 50.
    return quality >= 1 && quality <= 100 ? quality : DefaultQuality(format);
}

std::optional<OutputFormat> ParseOutputFormat(std::string_view text)
{
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "jpeg" || lower == "jpg")
        return OutputFormat::Jpeg;
    if (lower == "webp")
        return OutputFormat::Webp;
    if (lower == "avif")
        return OutputFormat::Avif;
    return std::nullopt;
}

std::string_view FormatName(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Webp:
        return "webp";
    case OutputFormat::Avif:
        return "avif";
    case OutputFormat::Jpeg:
        break;
    }
    // Also the answer for a value outside the enumeration.
    return "jpeg";
}

std::string_view FormatExtension(OutputFormat format)
{
    return format == OutputFormat::Jpeg ? std::string_view("jpg") : FormatName(format);
}

} // namespace morvellan
