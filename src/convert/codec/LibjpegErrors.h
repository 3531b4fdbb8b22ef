#pragma once

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace morvellan {

// libjpeg's error handling for our decoder and encoder: a fatal error makes libjpeg jump back
// (longjmp) to the setjmp of the call that met it, with the library's words in error; warnings
// (corrupt data it goes past) are kept, the first of them that tells of damage (see
// IsJpegDamage), and never printed: a worker's output is not for them. The owner calls
// setjmp(jump) before each libjpeg call that may fail.
struct LibjpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    std::string error;
    std::string warning;

    // The error manager for a libjpeg object's err field, set up to report here.
    jpeg_error_mgr* install();
};

// A JPEG decoder's warning that tells of damaged picture data (a stream cut short, corrupt
// data skipped): not one about a header's version, a colour transform code or a colour
// profile's sections, which leave the pixels whole.
bool IsJpegDamage(const std::string& warning);

} // namespace morvellan
