#pragma once

// Text rules for EXIF values, shared by the EXIF walk and the maker-note decoder.
// Texts are 8-bit strings: bytes from the file as they are, table texts in Windows-1252.

#include <optional>
#include <string>
#include <vector>

namespace morvellan {

// Code list "0:Auto,1:Manual": the name for key (trimmed of blanks and control
// characters), or empty when the key is not listed.
std::string DecodeCode(const std::string& codes, const std::string& key);

// The items of a value text whose items are separated by ", ".
std::vector<std::string> SplitItems(const std::string& text);

// The first 50 characters, each below 32 replaced by ".".
std::string Printable(const std::string& text);

// "num/den" or "whole num/den" as a number; 0 for anything else or a zero denominator.
double FractionValue(const std::string& text);

// A printf pattern holding one floating-point conversion ("%5.2f mm", "F%0.1f"), applied
// to value with the decimal separator of the user's locale.
std::string FormatFloat(const std::string& pattern, double value);

// The decimal separator for FormatFloat; by default the C library's current locale's.
// The program sets the one of the user's locale settings at start-up.
void SetDecimalSeparator(char separator);
void ResetDecimalSeparator();

// The special decoders of the tag tables. Each answers nothing when it fails.
std::optional<std::string> DecodeComponents(const std::string& text);
std::optional<std::string> DecodeShutterSpeed(const std::string& text);
std::optional<std::string> DecodeFlash(const std::string& text);
std::optional<std::string> DecodeUserComment(const std::string& text);
std::optional<std::string> DecodeUtf16Text(const std::string& text);
std::optional<std::string> GpsPosn(const std::string& text);
std::optional<std::string> DecodeGpsTime(const std::string& text);

} // namespace morvellan
