// Mean SSIM of two pictures of the same size, on brightness (BT.601 luma), with the usual
// 11x11 Gaussian window (sigma 1.5), K1 = 0.01, K2 = 0.03, L = 255, over the windows that lie
// wholly inside the picture. Prints the value with five decimals.
//
// Build: g++ -O2 -std=c++20 -o ssim bench/ssim.cpp -lfreeimage
// Usage: ssim REFERENCE TEST
#include <FreeImage.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Samples lie row by row, so (x, y) is at index y * w + x; with w = 100, (3, 2) is v[203]. Nothing
// checks the bounds.
struct Plane {
    int w = 0, h = 0;
    std::vector<double> v;
    double& at(int x, int y) { return v[size_t(y) * size_t(w) + size_t(x)]; }
};

bool loadLuma(const char* path, Plane& p)
{
    // The file's content decides the format first; the name's extension is only the fallback.
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path, 0);
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path);
    if (fif == FIF_UNKNOWN)
        return false;
    // The slow, exact JPEG decoding keeps the error of the fast one out of the score.
    FIBITMAP* dib = FreeImage_Load(fif, path, fif == FIF_JPEG ? JPEG_ACCURATE : 0);
    if (!dib)
        return false;
    // The conversion makes a new bitmap, so the loaded one is freed whether or not it succeeded.
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
    FreeImage_Unload(dib);
    if (!rgb)
        return false;
    p.w = int(FreeImage_GetWidth(rgb));
    p.h = int(FreeImage_GetHeight(rgb));
    p.v.assign(size_t(p.w) * size_t(p.h), 0.0);
    for (int y = 0; y < p.h; ++y) {
        // Each row's address is asked for anew because FreeImage pads rows to four bytes. Rows
        // come bottom-up in both pictures, so they still match.
        const BYTE* s = FreeImage_GetScanLine(rgb, y);
        for (int x = 0; x < p.w; ++x, s += 3)
            p.at(x, y) = 0.299 * s[FI_RGBA_RED] + 0.587 * s[FI_RGBA_GREEN] + 0.114 * s[FI_RGBA_BLUE];
    }
    FreeImage_Unload(rgb);
    return true;
}

// Separable Gaussian over the valid region: the result is (w - 10) x (h - 10).
Plane blur(const Plane& in, const std::vector<double>& k)
{
    // With 11 weights r is 5: a 100 x 80 plane becomes 90 x 80, then 90 x 70. Both edges must
    // exceed 2 * r, as a negative size would turn huge in size_t.
    const int r = int(k.size() / 2);
    Plane mid;
    mid.w = in.w - 2 * r;
    mid.h = in.h;
    mid.v.assign(size_t(mid.w) * size_t(mid.h), 0.0);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < mid.w; ++x) {
            double s = 0;
            const double* row = &in.v[size_t(y) * size_t(in.w) + size_t(x)];
            for (size_t i = 0; i < k.size(); ++i)
                s += k[i] * row[i];
            mid.at(x, y) = s;
        }
    Plane out;
    out.w = mid.w;
    out.h = in.h - 2 * r;
    out.v.assign(size_t(out.w) * size_t(out.h), 0.0);
    for (int y = 0; y < out.h; ++y)
        for (size_t i = 0; i < k.size(); ++i) {
            // Whole weighted rows are added up, which relies on out.v starting at zero.
            const double* row = &mid.v[(size_t(y) + i) * size_t(mid.w)];
            double* o = &out.v[size_t(y) * size_t(out.w)];
            for (int x = 0; x < out.w; ++x)
                o[x] += k[i] * row[x];
        }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ssim REFERENCE TEST\n");
        return 2;
    }
    FreeImage_Initialise();
    Plane a, b;
    if (!loadLuma(argv[1], a) || !loadLuma(argv[2], b)) {
        std::fprintf(stderr, "ssim: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    if (a.w != b.w || a.h != b.h) {
        std::fprintf(stderr, "ssim: sizes differ: %dx%d and %dx%d\n", a.w, a.h, b.w, b.h);
        return 1;
    }
    std::vector<double> k(11);
    double sum = 0;
    // The middle weight is exp(0) = 1, the outer ones about 0.0039. Dividing by the sum below
    // keeps flat areas at their value.
    for (int i = 0; i < 11; ++i)
        sum += k[size_t(i)] = std::exp(-double((i - 5) * (i - 5)) / (2 * 1.5 * 1.5));
    for (double& x : k)
        x /= sum;
    // Must precede the blurs: an edge of 11 leaves one window position, 10 leaves none to average.
    if (a.w < 11 || a.h < 11) {
        std::fprintf(stderr, "ssim: pictures smaller than the 11x11 window\n");
        return 1;
    }

    Plane aa = a, bb = b, ab = a;
    for (size_t i = 0; i < a.v.size(); ++i) {
        aa.v[i] = a.v[i] * a.v[i];
        bb.v[i] = b.v[i] * b.v[i];
        ab.v[i] = a.v[i] * b.v[i];
    }
    Plane ma = blur(a, k), mb = blur(b, k), saa = blur(aa, k), sbb = blur(bb, k), sab = blur(ab, k);
    const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    double total = 0;
    for (size_t i = 0; i < ma.v.size(); ++i) {
        double mx = ma.v[i], my = mb.v[i];
        // Variance is the mean of squares less the squared mean: 10 and 20 equally weighted give
        // 250 - 225 = 25.
        double vx = saa.v[i] - mx * mx, vy = sbb.v[i] - my * my, cxy = sab.v[i] - mx * my;
        // c1 and c2 keep the divisor above zero in flat black areas, where the quotient is then 1.
        total += ((2 * mx * my + c1) * (2 * cxy + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
    std::printf("%.5f\n", total / double(ma.v.size()));
    FreeImage_DeInitialise();
    return 0;
}
