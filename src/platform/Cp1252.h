#pragma once

#include <string>

namespace morvellan {

// Windows-1252 <-> UTF-8. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) map to U+0081, U+008D, U+008F, U+0090, U+009D and back.
std::string Cp1252ToUtf8(const std::string& bytes);
// A character that Windows-1252 cannot hold becomes "?"; invalid UTF-8 bytes too.
std::string Utf8ToCp1252(const std::string& text);

// What becomes of a character that Windows-1252 cannot hold (or an invalid UTF-8 byte).
enum class Unmappable { Question, Drop };
// As above, with the choice: Parts 2.2 (language files) and 3.2 (file names) drop it.
std::string Utf8ToCp1252(const std::string& text, Unmappable unmappable);

} // namespace morvellan
