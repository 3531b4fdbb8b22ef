// Mean colour difference (CIEDE2000) of two pictures of the same size, both read as sRGB (a
// picture's own embedded profile is not looked at: the copies compared here have none), in
// liblcms2's Lab (D50). Prints the mean and the 99th percentile with three decimals.
// With --profile NAME FILE it writes an ICC profile instead (adobe-rgb or display-p3, built by
// lcms2 from the colour space's primaries and curve), to tag test sources with.
//
// Build: g++ -O2 -std=c++20 -o colour_difference bench/colour_difference.cpp -lfreeimage -llcms2
// Usage: colour_difference REFERENCE TEST
//        colour_difference --profile adobe-rgb|display-p3 FILE
#include <FreeImage.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool LoadRgb(const char* path, int& width, int& height, std::vector<unsigned char>& rgb)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN)
        format = FreeImage_GetFIFFromFilename(path);
    FIBITMAP* dib = format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, path, format == FIF_JPEG ? JPEG_ACCURATE : 0);
    if (dib == nullptr)
        return false;
    FIBITMAP* colour = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (colour == nullptr)
        return false;
    width = static_cast<int>(FreeImage_GetWidth(colour));
    height = static_cast<int>(FreeImage_GetHeight(colour));
    rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const BYTE* in = FreeImage_GetScanLine(colour, height - 1 - y);
        unsigned char* out = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
        }
    }
    FreeImage_Unload(colour);
    return true;
}

int WriteProfile(const char* name, const char* path)
{
    const cmsCIExyY d65{0.3127, 0.3290, 1.0};
    cmsHPROFILE profile = nullptr;
    if (std::strcmp(name, "adobe-rgb") == 0) {
        const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        profile = cmsCreateRGBProfile(&d65, &primaries, curves);
        cmsFreeToneCurve(gamma);
    } else if (std::strcmp(name, "display-p3") == 0) {
        // The sRGB curve: IEC 61966-2-1 as lcms2's parametric type 4.
        const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        const double parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        profile = cmsCreateRGBProfile(&d65, &primaries, curves);
        cmsFreeToneCurve(curve);
    }
    if (profile == nullptr) {
        std::fprintf(stderr, "colour_difference: unknown profile %s\n", name);
        return 2;
    }
    const bool saved = cmsSaveProfileToFile(profile, path);
    cmsCloseProfile(profile);
    return saved ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--profile") == 0)
        return WriteProfile(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "Usage: colour_difference REFERENCE TEST | --profile adobe-rgb|display-p3 FILE\n");
        return 2;
    }
    int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    std::vector<unsigned char> a, b;
    if (!LoadRgb(argv[1], w1, h1, a) || !LoadRgb(argv[2], w2, h2, b) || w1 != w2 || h1 != h2) {
        std::fprintf(stderr, "colour_difference: cannot read both pictures at one size\n");
        return 1;
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const size_t pixels = static_cast<size_t>(w1) * h1;
    std::vector<cmsCIELab> la(pixels), lb(pixels);
    cmsDoTransform(toLab, a.data(), la.data(), static_cast<cmsUInt32Number>(pixels));
    cmsDoTransform(toLab, b.data(), lb.data(), static_cast<cmsUInt32Number>(pixels));
    std::vector<double> differences(pixels);
    double total = 0;
    for (size_t i = 0; i < pixels; ++i)
        total += differences[i] = cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
    std::sort(differences.begin(), differences.end());
    std::printf("%.3f %.3f\n", total / static_cast<double>(pixels), differences[pixels * 99 / 100]);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return 0;
}
