#include "convert/StreamingResampler.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvellan {

namespace {

constexpr int WeightOne = 1 << Lanczos3WeightBits;

// The hot loops, built once more for AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define MORVELLAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVELLAN_VECTOR_CLONES
#endif

// One output row of the vertical pass: out[i] = sum of weights[k] * rows[k][i], rounded and
// clamped, in blocks that keep their sums in registers.
MORVELLAN_VECTOR_CLONES
void FilterColumns(std::uint8_t* out, const std::uint8_t* const* rows, const int* weights, std::size_t taps,
                   std::size_t count)
{
    constexpr std::size_t Block = 64;
    std::size_t i = 0;
    for (; i + Block <= count; i += Block) {
        int sums[Block] = {};
        for (std::size_t k = 0; k < taps; ++k) {
            const std::uint8_t* in = rows[k] + i;
            const int weight = weights[k];
            for (std::size_t j = 0; j < Block; ++j)
                sums[j] += weight * in[j];
        }
        for (std::size_t j = 0; j < Block; ++j) {
            const int value = (sums[j] + WeightOne / 2) >> Lanczos3WeightBits;
            out[i + j] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    for (; i < count; ++i) {
        int sum = 0;
        for (std::size_t k = 0; k < taps; ++k)
            sum += weights[k] * rows[k][i];
        const int value = (sum + WeightOne / 2) >> Lanczos3WeightBits;
        out[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

// The horizontal pass over 3-byte pixels, two taps at a time: the bytes of pixels k and k + 1
// are spread to 16-bit lanes as R R G G B B, multiplied by the pair of weights and summed in
// 32 bits (pmaddwd), exactly as the integer sums of the plain loop. Taps come in pairs (an
// odd count padded with a zero weight); each pair reads 8 bytes, so the row has bytes to spare.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) void FilterPixels3Pairs(std::uint8_t* out, const std::uint8_t* in,
                                                         const int* first, const int* pairs, const int* offset,
                                                         const std::int32_t* weightPairs, int width)
{
    const __m128i spread = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i half = _mm_setr_epi32(WeightOne / 2, WeightOne / 2, WeightOne / 2, 0);
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + 3 * static_cast<std::size_t>(first[x]);
        const std::int32_t* w = weightPairs + offset[x];
        __m128i sum = half;
        for (int k = 0; k < pairs[x]; ++k, p += 6) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            const __m128i lanes = _mm_shuffle_epi8(bytes, spread);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(lanes, _mm_set1_epi32(w[k])));
        }
        sum = _mm_srai_epi32(sum, Lanczos3WeightBits);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(sum, sum), sum);
        const std::uint32_t rgb = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        out[3 * x] = static_cast<std::uint8_t>(rgb);
        out[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
        out[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
    }
}

bool HasPairFilter()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#else
bool HasPairFilter() { return false; }
#endif

std::uint8_t Clamped(int sum)
{
    const int value = (sum + WeightOne / 2) >> Lanczos3WeightBits;
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

StreamingResampler::StreamingResampler(int inWidth, int inHeight, int outWidth, int outHeight, int channels,
                                       RowSink sink)
    : inWidth_(std::max(inWidth, 1)), inHeight_(std::max(inHeight, 1)), outWidth_(std::max(outWidth, 1)),
      outHeight_(std::max(outHeight, 1)), channels_(std::max(channels, 1)), sink_(std::move(sink))
{
    // ResampleLanczos3 counts rows from the bottom (the library's order); its taps are turned
    // over here so that the sums, and so the bytes, are the same.
    const std::vector<Lanczos3Taps> rows = Lanczos3Weights(inHeight_, outHeight_);
    vertical_.resize(static_cast<std::size_t>(outHeight_));
    for (int y = 0; y < outHeight_; ++y) {
        const Lanczos3Taps& t = rows[static_cast<std::size_t>(outHeight_ - 1 - y)];
        Window& w = vertical_[static_cast<std::size_t>(y)];
        w.first = inHeight_ - t.first - static_cast<int>(t.weights.size());
        w.weights.assign(t.weights.rbegin(), t.weights.rend());
        ringRows_ = std::max(ringRows_, w.weights.size());
    }
    for (const Lanczos3Taps& t : Lanczos3Weights(inWidth_, outWidth_)) {
        first_.push_back(t.first);
        count_.push_back(static_cast<int>(t.weights.size()));
        offset_.push_back(static_cast<int>(weights_.size()));
        weights_.insert(weights_.end(), t.weights.begin(), t.weights.end());
        // The same taps in pairs of 16-bit weights (an odd one out with a zero weight). A
        // weight never leaves 16 bits: each is at most the whole (1 << 14) plus rounding.
        pairs_.push_back(static_cast<int>((t.weights.size() + 1) / 2));
        pairOffset_.push_back(static_cast<int>(weightPairs_.size()));
        for (std::size_t k = 0; k < t.weights.size(); k += 2) {
            const int second = k + 1 < t.weights.size() ? t.weights[k + 1] : 0;
            weightPairs_.push_back(static_cast<std::int32_t>(static_cast<std::uint16_t>(t.weights[k]) |
                                                             static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
        }
    }
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    ring_.resize(ringRows_ * inBytes);
    rows_.resize(ringRows_);
    middle_.resize(inBytes + 8); // bytes to spare for the horizontal pass's vectors
    out_.resize(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(channels_));
}

void StreamingResampler::push(const std::uint8_t* row)
{
    if (rowsIn_ >= inHeight_)
        return;
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    std::memcpy(ring_.data() + static_cast<std::size_t>(rowsIn_) % ringRows_ * inBytes, row, inBytes);
    ++rowsIn_;
    emitReadyRows();
}

void StreamingResampler::emitReadyRows()
{
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    while (rowsOut_ < outHeight_) {
        const Window& w = vertical_[static_cast<std::size_t>(rowsOut_)];
        if (w.first + static_cast<int>(w.weights.size()) > rowsIn_)
            return; // its last row has not come yet
        for (std::size_t k = 0; k < w.weights.size(); ++k) {
            const std::size_t source = static_cast<std::size_t>(w.first) + k;
            rows_[k] = ring_.data() + source % ringRows_ * inBytes;
        }
        FilterColumns(middle_.data(), rows_.data(), w.weights.data(), w.weights.size(), inBytes);
        filterHorizontally(middle_.data(), out_.data());
        ++rowsOut_;
        sink_(out_.data());
    }
}

void StreamingResampler::filterHorizontally(const std::uint8_t* in, std::uint8_t* out) const
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (channels_ == 3 && HasPairFilter()) {
        FilterPixels3Pairs(out, in, first_.data(), pairs_.data(), pairOffset_.data(), weightPairs_.data(), outWidth_);
        return;
    }
#endif
    const auto channels = static_cast<std::size_t>(channels_);
    for (int x = 0; x < outWidth_; ++x)
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint8_t* p = in + channels * static_cast<std::size_t>(first_[x]) + c;
            const int* w = weights_.data() + offset_[x];
            int sum = 0;
            for (int k = 0; k < count_[x]; ++k, p += channels)
                sum += w[k] * *p;
            out[channels * static_cast<std::size_t>(x) + c] = Clamped(sum);
        }
}

} // namespace morvellan
