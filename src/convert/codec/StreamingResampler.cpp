#include "convert/codec/StreamingResampler.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace morvellan {

namespace {

constexpr int WeightOne = 1 << Lanczos3WeightBits;

// One output row of the vertical pass: out[i] = sum of weights[k] * rows[k][i], rounded and
// clamped (the plain loop, for processors without AVX2).
void FilterColumns(std::uint8_t* out, const std::uint8_t* const* rows, const int* weights, std::size_t taps,
                   std::size_t begin, std::size_t count)
{
    for (std::size_t i = begin; i < count; ++i) {
        int sum = WeightOne / 2;
        for (std::size_t k = 0; k < taps; ++k)
            sum += weights[k] * rows[k][i];
        const int value = sum >> Lanczos3WeightBits;
        out[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

// The box filter's vertical pass: the mean of taps rows, as their 16-bit sum times reciprocal
// (about 2^15 / taps), rounded: (sum * reciprocal + 2^14) >> 15, what pmulhrsw computes.
void BoxColumns(std::uint8_t* out, const std::uint8_t* const* rows, std::size_t taps, int reciprocal,
                std::size_t begin, std::size_t count)
{
    for (std::size_t i = begin; i < count; ++i) {
        int sum = 0;
        for (std::size_t k = 0; k < taps; ++k)
            sum += rows[k][i];
        const int value = (sum * reciprocal + (1 << 14)) >> 15;
        out[i] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, 32 bytes at a time: the bytes widened to 16 bits in place (unpack with zero, which
// the closing pack undoes), summed, and scaled with pmulhrsw; exact. Returns how many bytes it
// made (a multiple of 32).
template <std::size_t Taps>
__attribute__((target("avx2"))) std::size_t BoxColumns32Taps(std::uint8_t* out, const std::uint8_t* const* rows,
                                                             std::size_t taps, int reciprocal, std::size_t count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(reciprocal));
    // A fixed count (the common 2 to 6) is unrolled with its row pointers in registers.
    const std::size_t n = Taps == 0 ? taps : Taps;
    std::array<const std::uint8_t*, Taps == 0 ? 1 : Taps> fixed{};
    if constexpr (Taps != 0)
        for (std::size_t k = 0; k < Taps; ++k)
            fixed[k] = rows[k];
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        __m256i low = zero;
        __m256i high = zero;
        for (std::size_t k = 0; k < n; ++k) {
            const std::uint8_t* row = Taps == 0 ? rows[k] : fixed[k];
            const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
            low = _mm256_add_epi16(low, _mm256_unpacklo_epi8(bytes, zero));
            high = _mm256_add_epi16(high, _mm256_unpackhi_epi8(bytes, zero));
        }
        const __m256i mean = _mm256_packus_epi16(_mm256_mulhrs_epi16(low, scale), _mm256_mulhrs_epi16(high, scale));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), mean);
    }
    return i;
}

std::size_t BoxColumns32(std::uint8_t* out, const std::uint8_t* const* rows, std::size_t taps, int reciprocal,
                         std::size_t count)
{
    switch (taps) {
    case 1: return BoxColumns32Taps<1>(out, rows, taps, reciprocal, count);
    case 2: return BoxColumns32Taps<2>(out, rows, taps, reciprocal, count);
    case 3: return BoxColumns32Taps<3>(out, rows, taps, reciprocal, count);
    case 4: return BoxColumns32Taps<4>(out, rows, taps, reciprocal, count);
    case 5: return BoxColumns32Taps<5>(out, rows, taps, reciprocal, count);
    case 6: return BoxColumns32Taps<6>(out, rows, taps, reciprocal, count);
    default: return BoxColumns32Taps<0>(out, rows, taps, reciprocal, count);
    }
}

// The same, 16 bytes and two rows at a time: the bytes of rows k and k + 1 interleaved into
// 16-bit lanes, multiplied by their pair of weights and summed in 32 bits (vpmaddwd); exact.
// weightPairs holds (weights[k], weights[k + 1]) as one int, the last one with a zero
// partner when taps is odd. Returns how many bytes it made (a multiple of 16).
__attribute__((target("avx2"))) std::size_t FilterColumnsPairs(std::uint8_t* out, const std::uint8_t* const* rows,
                                                               const std::int32_t* weightPairs, std::size_t taps,
                                                               std::size_t count)
{
    const __m256i half = _mm256_set1_epi32(WeightOne / 2);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m256i low = half;
        __m256i high = half;
        for (std::size_t k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b =
                k + 1 < taps ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i)) : a;
            const __m256i weights = _mm256_set1_epi32(weightPairs[k / 2]);
            low = _mm256_add_epi32(low, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), weights));
            high = _mm256_add_epi32(high, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), weights));
        }
        low = _mm256_srai_epi32(low, Lanczos3WeightBits);
        high = _mm256_srai_epi32(high, Lanczos3WeightBits);
        // Saturating packs clamp to 0..255; the permute undoes the packs' lane interleave.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    return i;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Two 16-bit weights in one int, as vpmaddwd and pmaddwd take them: the first in the low half.
// A weight never leaves 16 bits: each is at most the whole (1 << 14) plus rounding.
std::vector<std::int32_t> WeightPairs(const std::vector<int>& weights)
{
    std::vector<std::int32_t> pairs;
    for (std::size_t k = 0; k < weights.size(); k += 2) {
        const int second = k + 1 < weights.size() ? weights[k + 1] : 0;
        pairs.push_back(static_cast<std::int32_t>(static_cast<std::uint16_t>(weights[k]) |
                                                  static_cast<std::uint32_t>(static_cast<std::uint16_t>(second)) << 16));
    }
    return pairs;
}

// The multiplier that makes the sum of taps bytes their mean (BoxColumns): 2^15 / taps, rounded
// (one tap: just below 2^15, which still gives the byte itself).
std::int16_t BoxReciprocalOf(std::size_t taps)
{
    return static_cast<std::int16_t>(std::min<std::size_t>((32768 + taps / 2) / taps, 32767));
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

using BoxMasks = std::array<std::array<std::array<std::int8_t, 16>, 2>, 9>;


// For BoxPixels3Twice: the masks and multipliers of a pair of pixels with n0 and n1 taps as
// whole 256-bit vectors (low lane n0, high lane n1), one load each instead of two and an insert.
struct BoxPairTables {
    std::array<std::array<std::int8_t, 32>, 81> low{};
    std::array<std::array<std::int8_t, 32>, 81> high{};
    std::array<std::array<std::int16_t, 16>, 81> scale{};
};

// The pixels of BoxPixels3 two at a time, one in each 128-bit lane (pshufb, pmaddubsw, phaddw
// and pmulhrsw all stay in their lane), while both have at most 8 taps; returns how many
// pixels it made.
__attribute__((target("avx2"))) int BoxPixels3Twice(std::uint8_t* out, const std::uint8_t* in, const int* first,
                                                    const int* count, int width, const BoxMasks& masks)
{
    static const BoxPairTables tables = [&] {
        BoxPairTables t;
        for (int n0 = 0; n0 <= 8; ++n0)
            for (int n1 = 0; n1 <= 8; ++n1) {
                const int pair = 9 * n0 + n1;
                std::copy_n(masks[n0][0].begin(), 16, t.low[pair].begin());
                std::copy_n(masks[n1][0].begin(), 16, t.low[pair].begin() + 16);
                std::copy_n(masks[n0][1].begin(), 16, t.high[pair].begin());
                std::copy_n(masks[n1][1].begin(), 16, t.high[pair].begin() + 16);
                std::fill_n(t.scale[pair].begin(), 8, n0 == 0 ? 0 : BoxReciprocalOf(n0));
                std::fill_n(t.scale[pair].begin() + 8, 8, n1 == 0 ? 0 : BoxReciprocalOf(n1));
            }
        return t;
    }();
    const __m256i ones = _mm256_set1_epi8(1);
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        const int n0 = count[x];
        const int n1 = count[x + 1];
        if (n0 > 8 || n1 > 8)
            break;
        const int pair = 9 * n0 + n1;
        const std::uint8_t* p0 = in + 3 * static_cast<std::size_t>(first[x]);
        const std::uint8_t* p1 = in + 3 * static_cast<std::size_t>(first[x + 1]);
        const __m256i bytes = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1)), 1);
        __m256i sum = _mm256_maddubs_epi16(
            _mm256_shuffle_epi8(bytes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.low[pair].data()))),
            ones);
        if (n0 > 4 || n1 > 4) {
            const __m256i high = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 12))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 12)), 1);
            sum = _mm256_add_epi16(
                sum, _mm256_maddubs_epi16(_mm256_shuffle_epi8(high, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                                         tables.high[pair].data()))),
                                          ones));
        }
        sum = _mm256_mulhrs_epi16(_mm256_hadd_epi16(sum, sum),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.scale[pair].data())));
        const __m256i packed = _mm256_packus_epi16(sum, sum);
        const auto rgb0 = static_cast<std::uint32_t>(_mm256_cvtsi256_si32(packed));
        const auto rgb1 = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 4));
        std::memcpy(out + 3 * static_cast<std::size_t>(x), &rgb0, 4);
        std::memcpy(out + 3 * static_cast<std::size_t>(x) + 3, &rgb1, 4);
    }
    return x;
}

// The box filter's horizontal pass over 3-byte pixels of up to 8 taps, one output pixel at a
// time: the taps' bytes gathered by channel (pshufb; pixels 0-3 from one load, 4-7 from a
// second one 12 bytes on), summed in 16 bits (pmaddubsw by ones, then phaddw gives R G B),
// and scaled as BoxColumns scales (pmulhrsw); exact. The two loads read up to 28 bytes from
// the first tap, so the row has bytes to spare; the store writes a fourth byte, which the next
// pixel overwrites (out has one to spare). Wider pixels are left to the caller (false).
__attribute__((target("ssse3"))) bool BoxPixels3(std::uint8_t* out, const std::uint8_t* in, const int* first,
                                                 const int* count, const std::int16_t* reciprocal, int width)
{
    // masks[n][0]: for the first min(n, 4) pixels, channel c of pixel k to byte 4 c + k;
    // masks[n][1]: the same for pixels 4 .. n - 1, counted from the second load.
    static const auto masks = [] {
        BoxMasks m{};
        for (int n = 0; n <= 8; ++n)
            for (int half = 0; half < 2; ++half) {
                m[n][half].fill(-1);
                for (int k = 4 * half; k < std::min(n, 4 * half + 4); ++k)
                    for (int c = 0; c < 3; ++c)
                        m[n][half][4 * c + k - 4 * half] = static_cast<std::int8_t>(3 * (k - 4 * half) + c);
            }
        return m;
    }();
    const __m128i ones = _mm_set1_epi8(1);
    int x = 0;
    if (HasAvx2())
        x = BoxPixels3Twice(out, in, first, count, width, masks);
    for (; x < width; ++x) {
        const int n = count[x];
        if (n > 8)
            return false;
        const std::uint8_t* p = in + 3 * static_cast<std::size_t>(first[x]);
        const __m128i low = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[n][0].data())));
        __m128i sum = _mm_maddubs_epi16(low, ones);
        if (n > 4) {
            const __m128i high =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks[n][1].data())));
            sum = _mm_add_epi16(sum, _mm_maddubs_epi16(high, ones));
        }
        sum = _mm_hadd_epi16(sum, sum);
        sum = _mm_mulhrs_epi16(sum, _mm_set1_epi16(reciprocal[n]));
        const auto rgb = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
        std::memcpy(out + 3 * static_cast<std::size_t>(x), &rgb, 4);
    }
    return true;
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
                                       RowSink sink, Filter filter)
    : inWidth_(std::max(inWidth, 1)), inHeight_(std::max(inHeight, 1)), outWidth_(std::max(outWidth, 1)),
      outHeight_(std::max(outHeight, 1)), channels_(std::max(channels, 1)), sink_(std::move(sink))
{
    // ResampleLanczos3 counts rows from the bottom (the library's order); its taps are turned
    // over here so that the sums, and so the bytes, are the same.
    const auto weights = filter == Filter::Box ? BoxWeights : Lanczos3Weights;
    const std::vector<Lanczos3Taps> rows = weights(inHeight_, outHeight_);
    vertical_.resize(static_cast<std::size_t>(outHeight_));
    for (int y = 0; y < outHeight_; ++y) {
        const Lanczos3Taps& t = rows[static_cast<std::size_t>(outHeight_ - 1 - y)];
        Window& w = vertical_[static_cast<std::size_t>(y)];
        w.first = inHeight_ - t.first - static_cast<int>(t.weights.size());
        w.weights.assign(t.weights.rbegin(), t.weights.rend());
        w.pairs = WeightPairs(w.weights);
        // The box's taps all weigh the same: their mean is a sum and one multiplication.
        // Sums stay within 16 bits and the multiplier within pmulhrsw's up to 128 taps.
        if (filter == Filter::Box && !w.weights.empty() && w.weights.size() <= MaxBoxTaps)
            w.boxReciprocal = BoxReciprocalOf(w.weights.size());
        ringRows_ = std::max(ringRows_, w.weights.size());
    }
    const std::vector<Lanczos3Taps> columns = weights(inWidth_, outWidth_);
    // The box's columns by their mean too, when every one has few enough taps.
    boxColumns_ = filter == Filter::Box && std::all_of(columns.begin(), columns.end(), [](const Lanczos3Taps& t) {
        return !t.weights.empty() && t.weights.size() <= MaxBoxTaps;
    });
    if (boxColumns_)
        for (std::size_t n = 0; n <= MaxBoxTaps; ++n)
            boxReciprocals_.push_back(n == 0 ? 0 : BoxReciprocalOf(n));
    for (const Lanczos3Taps& t : columns) {
        first_.push_back(t.first);
        count_.push_back(static_cast<int>(t.weights.size()));
        offset_.push_back(static_cast<int>(weights_.size()));
        weights_.insert(weights_.end(), t.weights.begin(), t.weights.end());
        pairs_.push_back(static_cast<int>((t.weights.size() + 1) / 2));
        pairOffset_.push_back(static_cast<int>(weightPairs_.size()));
        const std::vector<std::int32_t> pairs = WeightPairs(t.weights);
        weightPairs_.insert(weightPairs_.end(), pairs.begin(), pairs.end());
    }
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    ring_.resize(ringRows_ * inBytes);
    rows_.resize(ringRows_);
    middle_.resize(inBytes + 32); // bytes to spare for the horizontal pass's vectors
    out_.resize(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(channels_) + 1);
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
    while (rowsOut_ < outHeight_ && !stopped_) {
        const Window& w = vertical_[static_cast<std::size_t>(rowsOut_)];
        if (w.first + static_cast<int>(w.weights.size()) > rowsIn_)
            return; // its last row has not come yet
        for (std::size_t k = 0; k < w.weights.size(); ++k) {
            const std::size_t source = static_cast<std::size_t>(w.first) + k;
            rows_[k] = ring_.data() + source % ringRows_ * inBytes;
        }
        emitRow(w);
    }
}

void StreamingResampler::resampleHeld(std::span<const std::uint8_t* const> rows)
{
    if (rowsIn_ != 0 || rows.size() < static_cast<std::size_t>(inHeight_))
        return;
    rowsIn_ = inHeight_;
    while (rowsOut_ < outHeight_ && !stopped_) {
        const Window& w = vertical_[static_cast<std::size_t>(rowsOut_)];
        for (std::size_t k = 0; k < w.weights.size(); ++k)
            rows_[k] = rows[static_cast<std::size_t>(w.first) + k];
        emitRow(w);
    }
}

// One output row from the source rows in rows_: the vertical pass, then the horizontal one.
void StreamingResampler::emitRow(const Window& w)
{
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    std::size_t done = 0;
    if (w.boxReciprocal > 0) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2())
            done = BoxColumns32(middle_.data(), rows_.data(), w.weights.size(), w.boxReciprocal, inBytes);
#endif
        BoxColumns(middle_.data(), rows_.data(), w.weights.size(), w.boxReciprocal, done, inBytes);
    } else {
#if defined(__x86_64__) && defined(__GNUC__)
        if (HasAvx2())
            done = FilterColumnsPairs(middle_.data(), rows_.data(), w.pairs.data(), w.weights.size(), inBytes);
#endif
        FilterColumns(middle_.data(), rows_.data(), w.weights.data(), w.weights.size(), done, inBytes);
    }
    filterHorizontally(middle_.data(), out_.data());
    ++rowsOut_;
    sink_(out_.data());
}

void StreamingResampler::filterHorizontally(const std::uint8_t* in, std::uint8_t* out) const
{
    if (boxColumns_) {
#if defined(__x86_64__) && defined(__GNUC__)
        if (channels_ == 3 && HasPairFilter() &&
            BoxPixels3(out, in, first_.data(), count_.data(), boxReciprocals_.data(), outWidth_))
            return;
#endif
        const auto channels = static_cast<std::size_t>(channels_);
        for (int x = 0; x < outWidth_; ++x) {
            const int reciprocal = boxReciprocals_[static_cast<std::size_t>(count_[x])];
            for (std::size_t c = 0; c < channels; ++c) {
                const std::uint8_t* p = in + channels * static_cast<std::size_t>(first_[x]) + c;
                int sum = 0;
                for (int k = 0; k < count_[x]; ++k, p += channels)
                    sum += *p;
                const int value = (sum * reciprocal + (1 << 14)) >> 15;
                out[channels * static_cast<std::size_t>(x) + c] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            }
        }
        return;
    }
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
