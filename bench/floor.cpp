// The bare floor for the resize benchmark: every JPEG under a folder is loaded by FreeImage with a
// requested size in the load flags, box-scaled to fit the limit and saved at quality 75, on one
// thread per core, and nothing else (no EXIF, no file times, no temporary files, no messages).
// The program's own job is measured against this.
//
// Build: g++ -O2 -std=c++20 -o floor bench/floor.cpp -lfreeimage -pthread
// Usage: floor [options] SOURCE_DIR OUTPUT_DIR
//   --size N        longest edge of the outputs (default 1920)
//   --request N     long edge asked of the JPEG loader (default 2 * size; 0 = full decode)
//   --accurate      JPEG_ACCURATE (slow integer DCT, fancy upsampling) instead of the fast default
//   --threads N     worker threads (default: one per core)
//   --quality N     JPEG quality (default 75)
//   --malloc MODE   keep: glibc keeps freed picture memory (no mmap, no trim, one arena);
//                   default: glibc as it is
//   --filter NAME   box (default), bilinear, bspline, bicubic, catmullrom, lanczos3
//   --progressive   write progressive JPEGs
//   --times         print the time spent in load, scale and save (summed over threads)
#include <FreeImage.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

void resizeOne(const Options& o, const fs::path& src, const fs::path& dst)
{
    int flags = o.accurate ? JPEG_ACCURATE : JPEG_DEFAULT;
    if (o.request > 0)
        flags |= std::min(o.request, 0xFFFF) << 16;

    auto t0 = Clock::now();
    FIBITMAP* dib = FreeImage_Load(FIF_JPEG, src.c_str(), flags);
    loadNs += since(t0);
    if (!dib) {
        std::fprintf(stderr, "floor: cannot load %s\n", src.c_str());
        ++failures;
        return;
    }

    // The outputs' size comes from the picture's own size, not from the reduced one the loader gave.
    unsigned w = FreeImage_GetWidth(dib), h = FreeImage_GetHeight(dib);
    FITAG* tag = nullptr;
    if (FreeImage_GetMetadata(FIMD_COMMENTS, dib, "OriginalJPEGWidth", &tag) && tag)
        w = unsigned(std::atoi(static_cast<const char*>(FreeImage_GetTagValue(tag))));
    if (FreeImage_GetMetadata(FIMD_COMMENTS, dib, "OriginalJPEGHeight", &tag) && tag)
        h = unsigned(std::atoi(static_cast<const char*>(FreeImage_GetTagValue(tag))));
    unsigned nw = 0, nh = 0;
    fitSize(w, h, unsigned(o.size), nw, nh);

    t0 = Clock::now();
    FIBITMAP* out = dib;
    if (nw != FreeImage_GetWidth(dib) || nh != FreeImage_GetHeight(dib)) {
        out = FreeImage_Rescale(dib, int(nw), int(nh), o.filter);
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
                         "             [--malloc keep|default] [--filter NAME] [--progressive] [--times] SOURCE_DIR OUTPUT_DIR\n");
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
        else if (a == "--filter" && (v = value())) {
            static const std::pair<const char*, FREE_IMAGE_FILTER> filters[] = {
                {"box", FILTER_BOX}, {"bilinear", FILTER_BILINEAR}, {"bspline", FILTER_BSPLINE},
                {"bicubic", FILTER_BICUBIC}, {"catmullrom", FILTER_CATMULLROM}, {"lanczos3", FILTER_LANCZOS3}};
            bool known = false;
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
