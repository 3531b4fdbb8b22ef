/*
 * Finds a path's extension in lower case and looks such extensions up in the fixed lists.
 */
#include "convert/vocabulary/PictureExtensions.h"

namespace morvellan {

std::string LowerExtension(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "/a.b/file" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    // The dot is kept, so "/x/A.JPG" gives ".jpg".
    std::string extension = path.substr(dot);
    // Lowers ASCII letters only, whatever the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return extension;
}

bool IsPictureExtension(const std::string& lowerExtension)
{
    for (std::string_view extension : PictureExtensions)
        if (extension == lowerExtension)
            return true;
    return false;
}

bool CarriesMetadata(const std::string& lowerExtension)
{
    for (std::string_view extension : MetadataExtensions)
        if (extension == lowerExtension)
            return true;
    // HEIF extensions count too, without needing an entry in MetadataExtensions.
    return IsHeifExtension(lowerExtension);
}

bool IsHeifExtension(const std::string& lowerExtension)
{
    for (std::string_view extension : HeifExtensions)
        if (extension == lowerExtension)
            return true;
    return false;
}

} // namespace morvellan
