#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace morvellan {

// The ICC profile of a PNG file's iCCP chunk (before its first IDAT), inflated; empty when the
// bytes are no PNG, hold no such chunk, or its data do not inflate to a profile of at most
// MaxPngColourProfile bytes. The picture library does not hand this profile on, so the copy
// takes it from here. Reads untrusted bytes: every length is checked, the output is capped.
std::string PngColourProfile(std::span<const std::uint8_t> png);

// More than a JPEG file's 255 profile chunks can hold.
inline constexpr std::size_t MaxPngColourProfile = 255 * 65519;

} // namespace morvellan
