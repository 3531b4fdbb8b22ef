// The bare floor for the resize benchmark: every JPEG under a folder is loaded by FreeImage with a
// requested size in the load flags, box-scaled to fit the limit and saved at quality 75, on one
// thread per core, and nothing else (no EXIF, no file times, no temporary files, no messages).
// The program's own job is measured against this.
//
// Build: g++ -O2 -std=c++20 -o floor bench/floor.cpp -lfreeimage -ljpeg -pthread
// Usage: floor [options] SOURCE_DIR OUTPUT_DIR
//   --size N        longest edge of the outputs (default 1920)
//   --request N     long edge asked of the JPEG loader (default 2 * size; 0 = full decode)
//   --accurate      JPEG_ACCURATE (slow integer DCT, fancy upsampling) instead of the fast default
//   --threads N     worker threads (default: one per core)
//   --quality N     JPEG quality (default 75)
//   --malloc MODE   keep: glibc keeps freed picture memory (no mmap, no trim, one arena);
//                   default: glibc as it is
//   --filter NAME   box (default), bilinear, bspline, bicubic, catmullrom, lanczos3 (FreeImage_Rescale),
//                   own-lanczos3, own-catmullrom: a separable resampler with 14-bit integer weights
//                   (to see what the scaling step costs outside FreeImage)
//   --idct-scale    decode with libjpeg itself at the smallest M/8 scale (M = 1..8) that keeps the long
//                   edge at or above --request, instead of FreeImage's 1/2, 1/4, 1/8; then scale as above
//   --progressive   write progressive JPEGs
//   --job-scale     the floor of what the job must do and nothing more: libjpeg decodes at the reduction
//                   the job chooses (1/2 or 1/4 while the long edge stays at or above the target's, 1/8
//                   only where it stays at least twice above it; fast integer DCT, plain upsampling as
//                   the job's decoder), each row of the copy is picked from the decoded rows as they come
//                   (nearest neighbour: no filter cost) and libjpeg encodes it row by row at --quality
//                   (4:2:0), so no whole picture is ever held; --request, --filter, --idct-scale are unused
//   --times         print the time spent in load, scale and save (summed over threads)
#include <FreeImage.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
    int size = 1920;
    int request = -1;
    bool accurate = false;
    int threads = 0;
    int quality = 75;
    bool keepMemory = false;
    bool progressive = false;
    bool times = false;
    FREE_IMAGE_FILTER filter = FILTER_BOX;
    bool idctScale = false;
    bool jobScale = false;
    int ownKernel = 0; // 3: Lanczos 3, 2: Catmull-Rom
    fs::path source;
    fs::path output;
};

using Clock = std::chrono::steady_clock;

std::atomic<long long> loadNs{0}, scaleNs{0}, saveNs{0};
std::atomic<int> failures{0};

long long since(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t).count();
}

bool isJpeg(const fs::path& p)
{
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e == ".jpg" || e == ".jpeg";
}

// Long edge to `limit`, the other edge by integer arithmetic, product first, truncated.
void fitSize(unsigned w, unsigned h, unsigned limit, unsigned& nw, unsigned& nh)
{
    if (w >= h) {
        nw = limit;
        nh = unsigned((unsigned long long)h * limit / w);
    } else {
        nh = limit;
        nw = unsigned((unsigned long long)w * limit / h);
    }
    nw = std::max(nw, 1u);
    nh = std::max(nh, 1u);
}

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Decodes at scale M/8 straight into a 24-bit FreeImage bitmap (bottom-up, BGR); the picture's own
// size goes to w and h. Returns null for what it does not handle (the caller falls back to FreeImage).
FIBITMAP* loadIdctScaled(const fs::path& src, int request, unsigned& w, unsigned& h)
{
    std::FILE* f = std::fopen(src.c_str(), "rb");
    if (!f)
        return nullptr;
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    FIBITMAP* volatile dib = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        if (dib)
            FreeImage_Unload(dib);
        return nullptr;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.num_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(f);
        return nullptr;
    }
    w = cinfo.image_width;
    h = cinfo.image_height;
    const unsigned long longEdge = std::max(w, h);
    unsigned m = 8;
    if (request > 0)
        for (unsigned k = 1; k <= 8; ++k)
            if (longEdge * k / 8 >= unsigned(request)) {
                m = k;
                break;
            }
    cinfo.scale_num = m;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    dib = FreeImage_Allocate(int(cinfo.output_width), int(cinfo.output_height), 24);
    if (!dib)
        jpegErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = FreeImage_GetScanLine(dib, int(cinfo.output_height - cinfo.output_scanline - 1));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(f);
    return dib;
}

// The reduction the job decodes a JPEG at for a copy whose long edge is target: the largest of 2,
// 4, 8 that keeps the decoded long edge at or above the target's, but 8 only where the decoded
// long edge stays at least twice the target's (the 1/8 decode keeps only each block's mean and
// needs the margin for the final filter); 1 when even 1/2 would go below the target.
unsigned jobReduction(unsigned longEdge, unsigned target)
{
    if (target == 0 || 2ull * target > longEdge)
        return 1;
    if (longEdge >= 16ull * target)
        return 8;
    if (longEdge >= 4ull * target)
        return 4;
    return 2;
}

// Decode at the job's reduction, nearest-neighbour pick, encode: both libjpeg, row by row.
bool jobFloorOne(const Options& o, const fs::path& src, const fs::path& dst)
{
    std::FILE* in = std::fopen(src.c_str(), "rb");
    if (!in)
        return false;
    std::FILE* volatile out = nullptr;
    // Declared before the jumps, so that a longjmp out of the library leaves them to their destructors.
    std::vector<unsigned> column;
    std::vector<JSAMPLE> row, picked;
    jpeg_decompress_struct d{};
    jpeg_compress_struct c{};
    JpegError derr{}, cerr{};
    d.err = jpeg_std_error(&derr.pub);
    derr.pub.error_exit = jpegErrorExit;
    c.err = jpeg_std_error(&cerr.pub);
    cerr.pub.error_exit = jpegErrorExit;
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    bool ok = false;
    if (setjmp(derr.jump) == 0 && setjmp(cerr.jump) == 0) {
        jpeg_stdio_src(&d, in);
        jpeg_read_header(&d, TRUE);
        unsigned nw = 0, nh = 0;
        fitSize(d.image_width, d.image_height, unsigned(o.size), nw, nh);
        d.scale_num = 1;
        d.scale_denom = jobReduction(std::max(d.image_width, d.image_height), std::max(nw, nh));
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        const bool grey = d.num_components == 1;
        d.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_start_decompress(&d);
        const unsigned dw = d.output_width, dh = d.output_height, ch = unsigned(d.output_components);
        std::error_code ec;
        fs::create_directories(dst.parent_path(), ec);
        out = std::fopen(dst.c_str(), "wb");
        if (!out)
            jpegErrorExit(reinterpret_cast<j_common_ptr>(&c));
        jpeg_stdio_dest(&c, out);
        c.image_width = nw;
        c.image_height = nh;
        c.input_components = int(ch);
        c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, o.quality, TRUE);
        if (o.progressive)
            jpeg_simple_progression(&c);
        jpeg_start_compress(&c, TRUE);
        column.resize(nw);
        for (unsigned x = 0; x < nw; ++x)
            column[x] = std::min(dw - 1, unsigned((2ull * x + 1) * dw / (2ull * nw)));
        row.resize(size_t(dw) * ch);
        picked.resize(size_t(nw) * ch);
        JSAMPROW rowp = row.data(), pickedp = picked.data();
        for (unsigned y = 0; y < nh; ++y) {
            const unsigned want = std::min(dh - 1, unsigned((2ull * y + 1) * dh / (2ull * nh)));
            while (d.output_scanline <= want)
                jpeg_read_scanlines(&d, &rowp, 1);
            for (unsigned x = 0; x < nw; ++x)
                std::memcpy(&picked[size_t(x) * ch], &row[size_t(column[x]) * ch], ch);
            jpeg_write_scanlines(&c, &pickedp, 1);
        }
        while (d.output_scanline < dh) // the rest of the stream is decoded all the same, as the job does
            jpeg_read_scanlines(&d, &rowp, 1);
        jpeg_finish_compress(&c);
        jpeg_finish_decompress(&d);
        ok = true;
    }
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::fclose(in);
    if (out && std::fclose(out) != 0)
        ok = false;
    return ok;
}

double kernelAt(int kind, double x)
{
    x = std::fabs(x);
    if (kind == 3) {
        if (x >= 3)
            return 0;
        if (x < 1e-9)
            return 1;
        const double px = M_PI * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    }
    if (x < 1)
        return 1.5 * x * x * x - 2.5 * x * x + 1;
    if (x < 2)
        return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    return 0;
}

struct Taps {
    int start = 0;
    std::vector<int> w; // sum 1 << 14
};

std::vector<Taps> makeTaps(int kind, int in, int out)
{
    const double scale = double(in) / out, stretch = std::max(1.0, scale), support = kind * stretch;
    std::vector<Taps> taps(static_cast<size_t>(out));
    for (int i = 0; i < out; ++i) {
        const double center = (i + 0.5) * scale;
        const int lo = std::max(0, int(std::floor(center - support))), hi = std::min(in - 1, int(std::ceil(center + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = lo; j <= hi; ++j)
            sum += w.emplace_back(kernelAt(kind, (j + 0.5 - center) / stretch));
        Taps& t = taps[size_t(i)];
        t.start = lo;
        int isum = 0, big = 0;
        for (size_t k = 0; k < w.size(); ++k) {
            t.w.push_back(int(std::lround(w[k] / sum * 16384)));
            isum += t.w.back();
            if (std::abs(t.w.back()) > std::abs(t.w[size_t(big)]))
                big = int(k);
        }
        t.w[size_t(big)] += 16384 - isum;
    }
    return taps;
}

inline BYTE clampByte(int v)
{
    v = (v + 8192) >> 14;
    return BYTE(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Separable resampling of a 24-bit bitmap: columns first (a plain multiply-add over whole rows, which
// the compiler vectorises), then rows on the already shorter picture.
__attribute__((target_clones("avx2", "default"))) FIBITMAP* ownRescale(FIBITMAP* src, int kind, unsigned nw,
                                                                         unsigned nh)
{
    const int iw = int(FreeImage_GetWidth(src)), ih = int(FreeImage_GetHeight(src));
    FIBITMAP* mid = FreeImage_Allocate(iw, int(nh), 24);
    FIBITMAP* out = FreeImage_Allocate(int(nw), int(nh), 24);
    if (!mid || !out) {
        FreeImage_Unload(mid);
        FreeImage_Unload(out);
        return nullptr;
    }
    const auto vy = makeTaps(kind, ih, int(nh));
    std::vector<int> acc(size_t(iw) * 3);
    for (unsigned y = 0; y < nh; ++y) {
        const Taps& t = vy[y];
        std::fill(acc.begin(), acc.end(), 0);
        for (size_t k = 0; k < t.w.size(); ++k) {
            const BYTE* s = FreeImage_GetScanLine(src, t.start + int(k));
            const int w = t.w[k];
            int* a = acc.data();
            for (size_t i = 0, n = acc.size(); i < n; ++i)
                a[i] += w * s[i];
        }
        BYTE* d = FreeImage_GetScanLine(mid, int(y));
        for (size_t i = 0; i < acc.size(); ++i)
            d[i] = clampByte(acc[i]);
    }
    const auto hx = makeTaps(kind, iw, int(nw));
    for (unsigned y = 0; y < nh; ++y) {
        const BYTE* s = FreeImage_GetScanLine(mid, int(y));
        BYTE* d = FreeImage_GetScanLine(out, int(y));
        for (unsigned x = 0; x < nw; ++x) {
            const Taps& t = hx[x];
            const BYTE* p = s + 3 * t.start;
            int b = 0, g = 0, r = 0;
            for (int w : t.w) {
                b += w * p[0];
                g += w * p[1];
                r += w * p[2];
                p += 3;
            }
            d[3 * x] = clampByte(b);
            d[3 * x + 1] = clampByte(g);
            d[3 * x + 2] = clampByte(r);
        }
    }
    FreeImage_Unload(mid);
    return out;
}

void resizeOne(const Options& o, const fs::path& src, const fs::path& dst)
{
    if (o.jobScale) {
        const auto t0 = Clock::now();
        if (!jobFloorOne(o, src, dst)) {
            std::fprintf(stderr, "floor: cannot convert %s\n", src.c_str());
            ++failures;
        }
        saveNs += since(t0);
        return;
    }
    int flags = o.accurate ? JPEG_ACCURATE : JPEG_DEFAULT;
    if (o.request > 0)
        flags |= std::min(o.request, 0xFFFF) << 16;

    auto t0 = Clock::now();
    unsigned w = 0, h = 0;
    FIBITMAP* dib = o.idctScale ? loadIdctScaled(src, o.request, w, h) : nullptr;
    if (!dib) {
        dib = FreeImage_Load(FIF_JPEG, src.c_str(), flags);
        if (dib) {
            // The outputs' size comes from the picture's own size, not from the reduced one the loader gave.
            w = FreeImage_GetWidth(dib);
            h = FreeImage_GetHeight(dib);
            FITAG* tag = nullptr;
            if (FreeImage_GetMetadata(FIMD_COMMENTS, dib, "OriginalJPEGWidth", &tag) && tag)
                w = unsigned(std::atoi(static_cast<const char*>(FreeImage_GetTagValue(tag))));
            if (FreeImage_GetMetadata(FIMD_COMMENTS, dib, "OriginalJPEGHeight", &tag) && tag)
                h = unsigned(std::atoi(static_cast<const char*>(FreeImage_GetTagValue(tag))));
        }
    }
    loadNs += since(t0);
    if (!dib) {
        std::fprintf(stderr, "floor: cannot load %s\n", src.c_str());
        ++failures;
        return;
    }
    unsigned nw = 0, nh = 0;
    fitSize(w, h, unsigned(o.size), nw, nh);

    t0 = Clock::now();
    FIBITMAP* out = dib;
    if (nw != FreeImage_GetWidth(dib) || nh != FreeImage_GetHeight(dib)) {
        out = o.ownKernel && FreeImage_GetBPP(dib) == 24 ? ownRescale(dib, o.ownKernel, nw, nh)
                                                         : FreeImage_Rescale(dib, int(nw), int(nh), o.filter);
        FreeImage_Unload(dib);
    }
    scaleNs += since(t0);
    if (!out) {
        std::fprintf(stderr, "floor: cannot scale %s\n", src.c_str());
        ++failures;
        return;
    }

    t0 = Clock::now();
    std::error_code ec;
    fs::create_directories(dst.parent_path(), ec);
    int saveFlags = o.quality | (o.progressive ? JPEG_PROGRESSIVE : 0);
    if (!FreeImage_Save(FIF_JPEG, out, dst.c_str(), saveFlags)) {
        std::fprintf(stderr, "floor: cannot save %s\n", dst.c_str());
        ++failures;
    }
    saveNs += since(t0);
    FreeImage_Unload(out);
}

int usage()
{
    std::fprintf(stderr, "usage: floor [--size N] [--request N] [--accurate] [--threads N] [--quality N]\n"
                         "             [--malloc keep|default] [--filter NAME] [--idct-scale] [--job-scale] [--progressive]\n"
                         "             [--times]\n"
                         "             SOURCE_DIR OUTPUT_DIR\n");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    Options o;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--size" && (v = value())) o.size = std::atoi(v);
        else if (a == "--request" && (v = value())) o.request = std::atoi(v);
        else if (a == "--accurate") o.accurate = true;
        else if (a == "--threads" && (v = value())) o.threads = std::atoi(v);
        else if (a == "--quality" && (v = value())) o.quality = std::atoi(v);
        else if (a == "--malloc" && (v = value())) o.keepMemory = std::strcmp(v, "keep") == 0;
        else if (a == "--progressive") o.progressive = true;
        else if (a == "--idct-scale") o.idctScale = true;
        else if (a == "--job-scale") o.jobScale = true;
        else if (a == "--filter" && (v = value())) {
            static const std::pair<const char*, FREE_IMAGE_FILTER> filters[] = {
                {"box", FILTER_BOX}, {"bilinear", FILTER_BILINEAR}, {"bspline", FILTER_BSPLINE},
                {"bicubic", FILTER_BICUBIC}, {"catmullrom", FILTER_CATMULLROM}, {"lanczos3", FILTER_LANCZOS3}};
            bool known = false;
            if (std::strcmp(v, "own-lanczos3") == 0 || std::strcmp(v, "own-catmullrom") == 0) {
                o.ownKernel = v[4] == 'l' ? 3 : 2;
                continue;
            }
            for (const auto& [name, f] : filters)
                if (std::strcmp(v, name) == 0) {
                    o.filter = f;
                    known = true;
                }
            if (!known)
                return usage();
        }
        else if (a == "--times") o.times = true;
        else if (a.rfind("--", 0) == 0) return usage();
        else rest.push_back(a);
    }
    if (rest.size() != 2 || o.size < 1 || o.quality < 1 || o.quality > 100)
        return usage();
    o.source = rest[0];
    o.output = rest[1];
    if (o.request < 0)
        o.request = 2 * o.size;
    if (o.threads <= 0)
        o.threads = int(std::max(1u, std::thread::hardware_concurrency()));

    if (o.keepMemory) {
        // Big pictures would otherwise be mmapped, unmapped on free and faulted in again by the next one.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_ARENA_MAX, 1);
    }

    FreeImage_Initialise();
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(o.source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && isJpeg(it->path()))
            files.push_back(it->path());
    if (ec) {
        std::fprintf(stderr, "floor: cannot list %s: %s\n", o.source.c_str(), ec.message().c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());

    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < files.size();)
            resizeOne(o, files[i], o.output / fs::relative(files[i], o.source));
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < o.threads; ++t)
        pool.emplace_back(work);
    for (auto& t : pool)
        t.join();
    FreeImage_DeInitialise();

    if (o.times)
        std::fprintf(stderr, "floor: %zu files, thread-seconds: load %.3f, scale %.3f, save %.3f\n", files.size(),
                     loadNs / 1e9, scaleNs / 1e9, saveNs / 1e9);
    return failures ? 1 : 0;
}
