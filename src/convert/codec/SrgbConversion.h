#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace morvellan {

// The conversion of 8-bit RGB pixels from a source's ICC profile to sRGB (liblcms2, relative
// colorimetric intent). Not valid for a profile that cannot be read or is not an RGB one:
// such a picture is left as it is.
class SrgbConversion {
public:
    // bgr: the pixels' bytes are in blue, green, red order (as the bitmap library keeps them).
    SrgbConversion(std::string_view iccProfile, bool bgr);
    ~SrgbConversion();
    SrgbConversion(const SrgbConversion&) = delete;
    SrgbConversion& operator=(const SrgbConversion&) = delete;

    bool valid() const { return transform_ != nullptr; }
    // pixels 3-byte pixels from in to out (which may be the same buffer).
    void convert(const std::uint8_t* in, std::uint8_t* out, int pixels) const;

    // Loads liblcms2's tables while files can still be opened (a worker's sandbox).
    static void WarmUp();

private:
    void* transform_ = nullptr;
};

} // namespace morvellan
