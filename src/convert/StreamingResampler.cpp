#include "convert/StreamingResampler.h"

#include <algorithm>
#include <cstring>

namespace morvellan {

namespace {

constexpr int WeightOne = 1 << Lanczos3WeightBits;

// The hot loops, built once more for AVX2 where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__)
#define MORVELLAN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MORVELLAN_VECTOR_CLONES
#endif

MORVELLAN_VECTOR_CLONES
void AddWeighted(int* sums, const std::uint8_t* in, int weight, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        sums[i] += weight * in[i];
}

MORVELLAN_VECTOR_CLONES
void StoreBytes(std::uint8_t* out, const int* sums, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int value = (sums[i] + WeightOne / 2) >> Lanczos3WeightBits;
        out[i] = static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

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
    }
    const std::size_t inBytes = static_cast<std::size_t>(inWidth_) * static_cast<std::size_t>(channels_);
    ring_.resize(ringRows_ * inBytes);
    sums_.resize(inBytes);
    middle_.resize(inBytes);
    out_.resize(static_cast<std::size_t>(outWidth_) * static_cast<std::size_t>(channels_));
}

void StreamingResampler::push(const std::uint8_t* row)
{
    if (rowsIn_ >= inHeight_)
        return;
    const std::size_t inBytes = middle_.size();
    std::memcpy(ring_.data() + static_cast<std::size_t>(rowsIn_) % ringRows_ * inBytes, row, inBytes);
    ++rowsIn_;
    emitReadyRows();
}

void StreamingResampler::emitReadyRows()
{
    const std::size_t inBytes = middle_.size();
    while (rowsOut_ < outHeight_) {
        const Window& w = vertical_[static_cast<std::size_t>(rowsOut_)];
        if (w.first + static_cast<int>(w.weights.size()) > rowsIn_)
            return; // its last row has not come yet
        std::fill(sums_.begin(), sums_.end(), 0);
        for (std::size_t k = 0; k < w.weights.size(); ++k) {
            const std::size_t source = static_cast<std::size_t>(w.first) + k;
            AddWeighted(sums_.data(), ring_.data() + source % ringRows_ * inBytes, w.weights[k], inBytes);
        }
        StoreBytes(middle_.data(), sums_.data(), inBytes);
        filterHorizontally(middle_.data(), out_.data());
        ++rowsOut_;
        sink_(out_.data());
    }
}

void StreamingResampler::filterHorizontally(const std::uint8_t* in, std::uint8_t* out) const
{
    if (channels_ == 3) {
        for (int x = 0; x < outWidth_; ++x) {
            const std::uint8_t* p = in + 3 * static_cast<std::size_t>(first_[x]);
            const int* w = weights_.data() + offset_[x];
            int s0 = 0, s1 = 0, s2 = 0;
            for (int k = 0; k < count_[x]; ++k, p += 3) {
                s0 += w[k] * p[0];
                s1 += w[k] * p[1];
                s2 += w[k] * p[2];
            }
            out[3 * x] = Clamped(s0);
            out[3 * x + 1] = Clamped(s1);
            out[3 * x + 2] = Clamped(s2);
        }
        return;
    }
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
