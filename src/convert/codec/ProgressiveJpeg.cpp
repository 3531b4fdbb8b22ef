#include "convert/codec/ProgressiveJpeg.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <pthread.h>
#include <vector>

namespace morvellan {
namespace {

// Natural (row-major) position of each coefficient in the zigzag order of the stream.
constexpr std::array<std::uint8_t, 64> ZigzagToNatural = [] {
    std::array<std::uint8_t, 64> order{};
    int k = 0;
    for (int diagonal = 0; diagonal < 15; ++diagonal) {
        const int low = std::max(0, diagonal - 7);
        const int high = std::min(diagonal, 7);
        for (int i = 0; i <= high - low; ++i) {
            // Even diagonals run up and to the right, odd ones down and to the left.
            const int row = diagonal % 2 == 0 ? high - i : low + i;
            order[static_cast<std::size_t>(k++)] = static_cast<std::uint8_t>(row * 8 + diagonal - row);
        }
    }
    return order;
}();

constexpr int MaxTables = 256;        // Huffman table definitions in one stream
constexpr int MaxScans = 1024;        // scans in one stream
constexpr int MaxBlocksInMcu = 10;    // as libjpeg
constexpr int MaxKept = 16;           // kept coefficients of a block, at most (4 x 4)
constexpr int MaxScanThreads = 16;    // scans decoded at once, each on a thread of its own
constexpr std::size_t ScanThreadStack = 256 * 1024;  // a scan's thread's stack, bytes
constexpr int RingMcuRows = 32;       // MCU rows of coefficients held while the scans run at once

// A Huffman table, canonical: a 9-bit lookahead for the short codes, then per length.
struct Huffman {
    static constexpr int LookBits = 9;
    // Indexed by the next 9 bits: (length << 8) | symbol, 0 when the code is longer.
    std::array<std::uint16_t, 1 << LookBits> fast{};
    std::array<std::int32_t, 17> maxCode{};  // per length, the last code, -1 when none
    std::array<std::int32_t, 17> offset{};   // per length, symbol index = code + offset
    std::array<std::uint8_t, 256> symbols{};
    int count = 0;
    int largestSymbol = 0;
};

// Builds the canonical codes of a table; false when the lengths overflow the code space.
bool BuildHuffman(Huffman& table, const std::uint8_t* counts, const std::uint8_t* symbols, int total)
{
    table.count = total;
    std::memcpy(table.symbols.data(), symbols, static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        table.largestSymbol = std::max<int>(table.largestSymbol, symbols[i]);
    std::int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        table.offset[static_cast<std::size_t>(length)] = k - code;
        for (int i = 0; i < n; ++i, ++k, ++code) {
            // A code of all one bits is not allowed (libjpeg refuses such a table too), and
            // one past them has no room.
            if (code + 1 >= (std::int32_t{1} << length))
                return false;
            if (length <= Huffman::LookBits) {
                const int shift = Huffman::LookBits - length;
                const auto entry = static_cast<std::uint16_t>((length << 8) | symbols[k]);
                for (int fill = 0; fill < (1 << shift); ++fill)
                    table.fast[static_cast<std::size_t>((code << shift) | fill)] = entry;
            }
        }
        table.maxCode[static_cast<std::size_t>(length)] = n > 0 ? code - 1 : -1;
        code <<= 1;
    }
    return true;
}

// The entropy-coded bytes of a scan, read most significant bit first through a 64-bit buffer.
// Stuffed zero bytes are dropped; at a marker or the end, zero bits are supplied instead (as
// libjpeg does), and reading into them is noted: the scan's data ended early.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t begin, std::size_t end) : data_(data), pos_(begin), end_(end) {}

    void need(int bits)
    {
        if (count_ < bits)
            fill();
    }
    // The next n bits, 0 <= n <= 57, after need(n); without a branch on n.
    std::uint64_t take(int n)
    {
        const std::uint64_t value = (buffer_ >> 1) >> (63 - n);
        buffer_ <<= n;
        count_ -= n;
        return value;
    }
    // The next n bits, 0 <= n <= 63; reads ahead itself.
    std::uint64_t takeLong(int n)
    {
        if (n > 32) {
            need(n - 32);
            const std::uint64_t high = take(n - 32);
            need(32);
            return (high << 32) | take(32);
        }
        need(n);
        return take(n);
    }
    int peek9() const { return static_cast<int>(buffer_ >> (64 - Huffman::LookBits)); }
    std::uint64_t buffer() const { return buffer_; }
    bool ranOut() const { return count_ < padded_ || overread_; }

    // At a restart interval's end: the bits left are padding; the next bytes should be the
    // expected restart marker. When they are not, resynchronises as libjpeg does: bytes that
    // are no marker are skipped, an earlier restart marker is passed, one of the next two is
    // left for its own interval (this interval then reads nothing), any other is taken.
    bool restart(int expected)
    {
        buffer_ = 0;
        count_ = 0;
        padded_ = 0;
        overread_ = false;
        atMarker_ = false;
        bool clean = true;
        while (true) {
            const std::size_t start = pos_;
            while (pos_ + 1 < end_ && !(data_[pos_] == 0xFF && data_[pos_ + 1] != 0x00 && data_[pos_ + 1] != 0xFF))
                ++pos_;
            clean = clean && std::all_of(data_ + start, data_ + pos_, [](std::uint8_t b) { return b == 0xFF; });
            if (pos_ + 1 >= end_) {
                pos_ = end_;
                return false;
            }
            const int marker = data_[pos_ + 1];
            if (marker == 0xD0 + expected) {
                pos_ += 2;
                return clean;
            }
            if (marker < 0xC0) {
                pos_ += 2;
                clean = false;
                continue;
            }
            if (marker < 0xD0 || marker > 0xD7)
                return false;
            const int n = marker - 0xD0;
            if (n == ((expected + 1) & 7) || n == ((expected + 2) & 7))
                return false;
            pos_ += 2;
            if (n == ((expected + 7) & 7) || n == ((expected + 6) & 7)) {
                clean = false;
                continue;
            }
            return false;
        }
    }

private:
    void fill()
    {
        if (count_ < padded_) {
            overread_ = true;
            padded_ = count_;
        }
        if (!atMarker_ && end_ - pos_ >= 8) {
            // Eight bytes at once when none of them is 0xFF (no stuffing, no marker): as many
            // whole bytes as the buffer has room for.
            std::uint64_t word;
            std::memcpy(&word, data_ + pos_, 8);
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                word = __builtin_bswap64(word);
                const int bytes = (64 - count_) / 8;
                const int bits = 8 * bytes;
                if (bits < 64)
                    word &= ~((std::uint64_t{1} << (64 - bits)) - 1);
                buffer_ |= word >> count_;
                count_ += bits;
                pos_ += static_cast<std::size_t>(bytes);
                return;
            }
        }
        while (count_ <= 56) {
            if (atMarker_ || pos_ >= end_) {
                padded_ += 8;
                count_ += 8;
                continue;
            }
            std::uint64_t byte = data_[pos_];
            if (byte == 0xFF) {
                if (pos_ + 1 < end_ && data_[pos_ + 1] == 0) {
                    pos_ += 2;
                } else {
                    atMarker_ = true;
                    continue;
                }
            } else {
                ++pos_;
            }
            buffer_ |= byte << (56 - count_);
            count_ += 8;
        }
    }

    const std::uint8_t* data_;
    std::size_t pos_;
    std::size_t end_;
    std::uint64_t buffer_ = 0;
    int count_ = 0;
    int padded_ = 0;
    bool overread_ = false;
    bool atMarker_ = false;
};

// A zeroed array from calloc: a large one comes as fresh pages, which are zero already, so
// nothing is written to it before the scans do (a vector would write every byte first).
template <typename T>
class ZeroedArray {
public:
    bool allocate(std::size_t count)
    {
        data_.reset(static_cast<T*>(std::calloc(count, sizeof(T))));
        size_ = data_ ? count : 0;
        return data_ != nullptr || count == 0;
    }
    T* data() const { return data_.get(); }
    T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T[], Free> data_;
    std::size_t size_ = 0;
};

// The inverse DCT of one block from its K x K kept coefficients to S x S samples, into out
// with the given row stride. basis[u * S + n] is coefficient u's weight at sample n. Sizes
// known at compile time, so that the loops unroll: rows of 4 and 8 samples four at a time in
// vector registers; rows of 2 as a sample and its mirror (sample S-1-n has the weight times
// (-1)^u), from the even and the odd coefficients.
// Four floats or ints in one register (the compilers' vector extension, SSE2 on x86-64).
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = std::int32_t __attribute__((vector_size(16)));

template <int K, int S>
void InverseDct(const std::int16_t* __restrict coef, const float* __restrict dequant, const float* __restrict basis,
                std::uint8_t* __restrict out, std::size_t stride)
{
    if constexpr (S % 4 == 0) {
        // Rows of four samples at a time.
        constexpr int L = S / 4;
        Floats4 weights[K][L];
        std::memcpy(weights, basis, sizeof weights);
        Floats4 across[K][L] = {};
        for (int v = 0; v < K; ++v)
            for (int u = 0; u < K; ++u) {
                const float value = static_cast<float>(coef[v * K + u]) * dequant[v * K + u];
                for (int l = 0; l < L; ++l)
                    across[v][l] += weights[u][l] * value;
            }
        const Floats4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const Floats4 top = {255.0f, 255.0f, 255.0f, 255.0f};
        for (int m = 0; m < S; ++m, out += stride)
            for (int l = 0; l < L; ++l) {
                Floats4 sum = {128.5f, 128.5f, 128.5f, 128.5f};
                for (int v = 0; v < K; ++v)
                    sum += across[v][l] * basis[v * S + m];
                sum = sum < zero ? zero : sum;
                sum = sum > top ? top : sum;
                const Ints4 samples = __builtin_convertvector(sum, Ints4);
                for (int j = 0; j < 4; ++j)
                    out[4 * l + j] = static_cast<std::uint8_t>(samples[j]);
            }
    } else if constexpr (S == 1) {
        const float value = static_cast<float>(coef[0]) * dequant[0] * basis[0] * basis[0] + 128.5f;
        out[0] = static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(value, 0.0f), 255.0f)));
    } else {
        constexpr int Half = S / 2;
        float across[K][S];  // rows first (along u), then columns (along v)
        for (int v = 0; v < K; ++v) {
            float even[Half] = {};
            float odd[Half] = {};
            for (int u = 0; u < K; ++u) {
                const float value = static_cast<float>(coef[v * K + u]) * dequant[v * K + u];
                float* sum = u % 2 == 0 ? even : odd;
                for (int n = 0; n < Half; ++n)
                    sum[n] += basis[u * S + n] * value;
            }
            for (int n = 0; n < Half; ++n) {
                across[v][n] = even[n] + odd[n];
                across[v][S - 1 - n] = even[n] - odd[n];
            }
        }
        for (int m = 0; m < Half; ++m) {
            float even[S];
            float odd[S] = {};
            for (int n = 0; n < S; ++n)
                even[n] = 128.5f;
            for (int v = 0; v < K; ++v) {
                const float weight = basis[v * S + m];
                float* sum = v % 2 == 0 ? even : odd;
                for (int n = 0; n < S; ++n)
                    sum[n] += weight * across[v][n];
            }
            std::uint8_t* top = out + static_cast<std::size_t>(m) * stride;
            std::uint8_t* bottom = out + static_cast<std::size_t>(S - 1 - m) * stride;
            for (int n = 0; n < S; ++n) {
                top[n] = static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(even[n] + odd[n], 0.0f), 255.0f)));
                bottom[n] = static_cast<std::uint8_t>(static_cast<int>(std::min(std::max(even[n] - odd[n], 0.0f), 255.0f)));
            }
        }
    }
}

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int quantTable = 0;
    int blocksWide = 0;  // the component's own grid, which single-component scans cover
    int blocksHigh = 0;
    int allocWide = 0;   // padded to whole MCUs, which interleaved scans cover
    int allocHigh = 0;
    int heldRows = 0;    // block rows of coefficients held: all, or a ring of whole MCU rows
    bool quantLatched = false;
    std::array<std::uint16_t, 64> quant{};  // natural order
    ZeroedArray<std::int16_t> coef;         // K * K per block, natural order
    ZeroedArray<std::uint64_t> nonzero;     // per block, bit z: coefficient z (zigzag) nonzero
    std::uint64_t kept = 0;                 // zigzag positions kept
    std::uint64_t keptUpTo = 0;             // zigzag positions up to the last kept one
    std::uint64_t needed = 0;               // zigzag positions whose history must be decoded
    int k = 8;                              // kept coefficients per block edge
    int size = 8;                           // output samples per block edge
    std::array<std::uint8_t, 64> place{};   // zigzag index -> K x K slot; K * K (a spare) when dropped
    std::array<float, 32> basis{};          // inverse DCT from K coefficients to size samples: [u * size + n]
    // Output band: v * size rows of allocWide * size samples.
    std::vector<std::uint8_t> band;
    std::vector<int> column;                // output x -> sample column

    std::size_t blockAt(int row, int col) const
    {
        return static_cast<std::size_t>(row % heldRows) * static_cast<std::size_t>(allocWide) + static_cast<std::size_t>(col);
    }
};

struct Scan {
    int count = 0;
    std::array<int, 4> component{};
    std::array<int, 4> dcTable{};
    int acTable = -1;
    int ss = 0;
    int se = 0;
    int ah = 0;
    int al = 0;
    int restartInterval = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool decode = true;
    // The decoded scans before this one that share a component with it, DC scans with DC scans
    // and AC scans with AC scans (the two touch different coefficients): a block row of this
    // one is decoded once they are past it.
    std::vector<int> follows;
};

constexpr std::uint64_t EveryByte = 0x0101'0101'0101'0101u;

// The set bits of each byte of a word, in that byte, counted in parallel. (The build targets
// processors without a count instruction, and the library's count is a call, dearer than this.)
std::uint64_t BitsPerByte(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555'5555'5555'5555u;
    x = (x & 0x3333'3333'3333'3333u) + ((x >> 2) & 0x3333'3333'3333'3333u);
    return (x + (x >> 4)) & 0x0F0F'0F0F'0F0F'0F0Fu;
}

// The set bits of a word: the bytes' counts summed into the top byte.
int CountBits(std::uint64_t x) { return static_cast<int>((BitsPerByte(x) * EveryByte) >> 56); }

// For each value of a byte, where its set bits are, lowest first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> BitsOfByte = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int bit = 0, n = 0; bit < 8; ++bit)
            if ((b >> bit) & 1)
                table[static_cast<std::size_t>(b)][static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(bit);
    return table;
}();

// Where the (n+1)-th lowest set bit of x is (none when x has n set bits or fewer), without a
// loop: the set bits counted per byte, summed up the bytes at once, the byte found by comparing
// all sums with n at once, and the bit in it from a table. 0 <= n < 128.
int SelectBit(std::uint64_t x, int n, int none)
{
    constexpr std::uint64_t Highs = 0x8080'8080'8080'8080u;
    const std::uint64_t upTo = BitsPerByte(x) * EveryByte;  // byte i: the set bits of bytes 0 to i
    if (static_cast<int>(upTo >> 56) <= n)
        return none;
    // Bytes whose sum is n or less have their high bit set here (sums and n are under 128).
    const std::uint64_t notPast = ((static_cast<std::uint64_t>(n) * EveryByte | Highs) - upTo) & Highs;
    const int byte = std::countr_zero(~notPast & Highs) >> 3;
    const int before = static_cast<int>(((upTo << 8) >> (8 * byte)) & 0xFF);
    return 8 * byte + BitsOfByte[static_cast<std::size_t>((x >> (8 * byte)) & 0xFF)][static_cast<std::size_t>(n - before)];
}

std::uint16_t Read16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

} // namespace

struct ProgressiveJpeg::State {
    std::span<const std::uint8_t> bytes;
    std::string error;
    std::string warning;
    bool decodeCalled = false;
    bool ready = false;

    int width = 0;
    int height = 0;
    int reduction = 1;
    int k = 8;  // kept coefficients per block edge of the largest components
    bool frameSeen = false;
    bool jfif = false;
    int adobeTransform = -1;
    bool rgb = false;
    int hMax = 1;
    int vMax = 1;
    int mcusWide = 0;
    int mcusHigh = 0;
    std::vector<Component> components;
    std::array<std::array<std::uint16_t, 64>, 4> quant{};
    std::array<bool, 4> quantDefined{};
    std::vector<Huffman> tables;
    std::array<std::array<int, 4>, 2> currentTable{{{-1, -1, -1, -1}, {-1, -1, -1, -1}}};
    int restartInterval = 0;
    std::vector<Scan> scans;

    int outputWidth = 0;
    int outputHeight = 0;
    int nextRow = 0;
    int bandRow = -1;

    bool refuse(std::string reason)
    {
        if (error.empty())
            error = std::move(reason);
        return false;
    }
    void warn(const char* text)
    {
        if (warning.empty())
            warning = text;
    }

    // The scans are decoded on threads of their own, each one an MCU row behind the scans it
    // follows (a wavefront: every scan of a component reads what the earlier ones left in the
    // same blocks), and readRow() a band behind all of them. A thread takes the next scan in
    // stream order, so whatever a scan waits for is running already. The coefficients are then
    // held for a ring of MCU rows only: readRow() clears a row it is done with for reuse, and a
    // scan waits for its row's place in the ring to be free.
    int threadCount = MaxScanThreads;
    int heldMcuRows = 0;                             // all, or the ring's
    std::vector<int> decoded;                        // the scans to decode, in stream order
    std::unique_ptr<std::atomic<int>[]> progress;    // per scan: MCU rows done
    std::atomic<int> released{0};                    // MCU rows readRow() is done with
    std::vector<const char*> scanWarning;            // per scan: its first warning
    std::atomic<int> nextScan{0};
    std::atomic<bool> stopping{false};
    std::vector<pthread_t> threads;

    ~State() { stopScans(); }
    bool startScans();
    void runScans();
    bool waitForScans(const std::vector<int>& scansToWaitFor, int mcuRow);
    bool waitForRing(int mcuRow);
    void release(int mcuRow);
    void joinScans();
    void finishScans();
    void stopScans();

    bool parse(std::int64_t maxPixels);
    bool parseFrame(const std::uint8_t* p, std::size_t n, std::int64_t maxPixels);
    bool parseTables(const std::uint8_t* p, std::size_t n);
    bool parseQuant(const std::uint8_t* p, std::size_t n);
    bool parseScan(const std::uint8_t* p, std::size_t n, std::size_t dataBegin);
    void planScans();
    bool allocate();
    void runScan(int index);
    void produceBand(int mcuRow);

    static int decodeSymbol(BitReader& bits, const Huffman& table, const char*& warning)
    {
        const int entry = table.fast[static_cast<std::size_t>(bits.peek9())];
        if (entry != 0) {
            bits.take(entry >> 8);
            return entry & 0xFF;
        }
        const std::uint64_t buffer = bits.buffer();
        for (int length = Huffman::LookBits + 1; length <= 16; ++length) {
            const auto code = static_cast<std::int32_t>(buffer >> (64 - length));
            if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
                const std::int32_t index = code + table.offset[static_cast<std::size_t>(length)];
                if (index < 0 || index >= table.count)
                    break;
                bits.take(length);
                return table.symbols[static_cast<std::size_t>(index)];
            }
        }
        if (warning == nullptr)
            warning = "corrupt data: a bad Huffman code";
        bits.take(16);
        bits.need(1);
        bits.take(1);  // libjpeg has read 17 bits when it gives up
        return 0;
    }
};

namespace {

// A value of size bits as the stream codes it: the lower half of the range stands for the
// negative values. Without a branch (the sign is as likely one way as the other).
int Extend(int value, int size)
{
    const int half = (1 << size) >> 1;
    return value - (((value - half) >> 31) & ((1 << size) - 1));
}

// A marker that ends a scan's data. Restart markers lie inside it, and so, as libjpeg reads
// them, do bytes that are no marker at all (0xFF and a value below 0xC0): corrupt data that a
// restart goes past.
bool IsMarkerAfterEntropyData(std::uint8_t second)
{
    return second >= 0xC0 && second != 0xFF && (second < 0xD0 || second > 0xD7);
}

} // namespace

bool ProgressiveJpeg::State::parse(std::int64_t maxPixels)
{
    const std::uint8_t* d = bytes.data();
    const std::size_t size = bytes.size();
    if (size < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return refuse("not a JPEG stream");
    std::size_t pos = 2;
    while (true) {
        // The next marker; bytes before it are skipped, as libjpeg does, with a warning.
        const std::size_t start = pos;
        while (pos + 1 < size && !(d[pos] == 0xFF && d[pos + 1] != 0xFF && d[pos + 1] != 0x00))
            ++pos;
        if (pos + 1 >= size) {
            if (scans.empty())
                return refuse("the stream ends before its first scan");
            warn("the stream ends before its end marker");
            break;
        }
        if (std::any_of(d + start, d + pos, [](std::uint8_t b) { return b != 0xFF; }))
            warn("corrupt data: bytes before a marker");
        const std::uint8_t marker = d[pos + 1];
        pos += 2;
        if (marker == 0xD9)
            break;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;  // no length
        if (pos + 2 > size)
            return refuse("the stream ends inside a marker");
        const std::size_t length = Read16(d + pos);
        if (length < 2 || pos + length > size)
            return refuse("a marker segment runs past the end of the stream");
        const std::uint8_t* body = d + pos + 2;
        const std::size_t n = length - 2;
        const std::size_t next = pos + length;
        switch (marker) {
        case 0xC2:
            if (!parseFrame(body, n, maxPixels))
                return false;
            break;
        case 0xC4:
            if (!parseTables(body, n))
                return false;
            break;
        case 0xCC:
            return refuse("arithmetic coding");
        case 0xDA: {
            if (!parseScan(body, n, next))
                return false;
            // The entropy-coded data runs to the next marker that is not a restart marker.
            std::size_t end = next;
            while (true) {
                const void* found = end < size ? std::memchr(d + end, 0xFF, size - end) : nullptr;
                if (found == nullptr) {
                    end = size;
                    break;
                }
                end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - d);
                if (end + 1 < size && IsMarkerAfterEntropyData(d[end + 1]))
                    break;
                ++end;
            }
            scans.back().end = end;
            pos = end;
            continue;
        }
        case 0xDB:
            if (!parseQuant(body, n))
                return false;
            break;
        case 0xDD:
            if (n != 2)
                return refuse("a bad restart interval marker");
            restartInterval = Read16(body);
            break;
        case 0xFE:
            break;
        default:
            if (marker >= 0xE0 && marker <= 0xEF) {
                if (marker == 0xE0 && n >= 5 && std::memcmp(body, "JFIF\0", 5) == 0)
                    jfif = true;
                if (marker == 0xEE && n >= 12 && std::memcmp(body, "Adobe", 5) == 0)
                    adobeTransform = body[11];
                break;
            }
            if (marker >= 0xF0 && marker <= 0xFD)
                break;
            if (marker >= 0xC0 && marker <= 0xCF)
                return refuse("not a progressive 8-bit Huffman-coded frame");
            return refuse("an unexpected marker");
        }
        pos = next;
    }
    if (scans.empty())
        return refuse("no scan");
    return true;
}

bool ProgressiveJpeg::State::parseFrame(const std::uint8_t* p, std::size_t n, std::int64_t maxPixels)
{
    if (frameSeen)
        return refuse("a second frame");
    frameSeen = true;
    if (n < 6)
        return refuse("a short frame header");
    if (p[0] != 8)
        return refuse("not 8 bits a sample");
    height = Read16(p + 1);
    width = Read16(p + 3);
    const int count = p[5];
    if (height == 0 || width == 0)
        return refuse("no size in the frame header");
    if (std::int64_t{width} * height > maxPixels)
        return refuse("a picture over the size limit");
    if (count != 1 && count != 3)
        return refuse("neither 1 nor 3 components");
    if (n != 6 + 3 * static_cast<std::size_t>(count))
        return refuse("a bad frame header length");
    components.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Component& c = components[static_cast<std::size_t>(i)];
        const std::uint8_t* q = p + 6 + 3 * i;
        c.id = q[0];
        c.h = q[1] >> 4;
        c.v = q[1] & 15;
        c.quantTable = q[2];
        if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2)
            return refuse("sampling factors other than 1 and 2");
        if (c.quantTable > 3)
            return refuse("a bad quantisation table number");
        for (int j = 0; j < i; ++j)
            if (components[static_cast<std::size_t>(j)].id == c.id)
                return refuse("two components with one id");
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    mcusWide = (width + 8 * hMax - 1) / (8 * hMax);
    mcusHigh = (height + 8 * vMax - 1) / (8 * vMax);
    for (Component& c : components) {
        // A lone component is coded block by block whatever its factors (as libjpeg has it).
        const int cw = (width * c.h + hMax - 1) / hMax;
        const int ch = (height * c.v + vMax - 1) / vMax;
        c.blocksWide = (cw + 7) / 8;
        c.blocksHigh = (ch + 7) / 8;
        c.allocWide = mcusWide * c.h;
        c.allocHigh = mcusHigh * c.v;
    }
    return true;
}

bool ProgressiveJpeg::State::parseTables(const std::uint8_t* p, std::size_t n)
{
    std::size_t at = 0;
    while (at < n) {
        if (n - at < 17)
            return refuse("a short Huffman table");
        const int kind = p[at] >> 4;
        const int id = p[at] & 15;
        if (kind > 1 || id > 3)
            return refuse("a bad Huffman table number");
        int total = 0;
        for (int i = 0; i < 16; ++i)
            total += p[at + 1 + static_cast<std::size_t>(i)];
        if (total > 256 || n - at - 17 < static_cast<std::size_t>(total))
            return refuse("a bad Huffman table");
        if (static_cast<int>(tables.size()) >= MaxTables)
            return refuse("too many Huffman tables");
        Huffman table;
        if (!BuildHuffman(table, p + at + 1, p + at + 17, total))
            return refuse("a bad Huffman table");
        tables.push_back(table);
        currentTable[static_cast<std::size_t>(kind)][static_cast<std::size_t>(id)] = static_cast<int>(tables.size()) - 1;
        at += 17 + static_cast<std::size_t>(total);
    }
    return true;
}

bool ProgressiveJpeg::State::parseQuant(const std::uint8_t* p, std::size_t n)
{
    std::size_t at = 0;
    while (at < n) {
        const int precision = p[at] >> 4;
        const int id = p[at] & 15;
        if (precision > 1 || id > 3)
            return refuse("a bad quantisation table");
        const std::size_t length = precision == 0 ? 64 : 128;
        if (n - at - 1 < length)
            return refuse("a short quantisation table");
        auto& table = quant[static_cast<std::size_t>(id)];
        for (std::size_t z = 0; z < 64; ++z)
            table[ZigzagToNatural[z]] = precision == 0 ? p[at + 1 + z] : Read16(p + at + 1 + 2 * z);
        quantDefined[static_cast<std::size_t>(id)] = true;
        at += 1 + length;
    }
    return true;
}

bool ProgressiveJpeg::State::parseScan(const std::uint8_t* p, std::size_t n, std::size_t dataBegin)
{
    if (!frameSeen)
        return refuse("a scan before the frame header");
    if (static_cast<int>(scans.size()) >= MaxScans)
        return refuse("too many scans");
    if (n < 1)
        return refuse("a short scan header");
    Scan scan;
    scan.count = p[0];
    if (scan.count < 1 || scan.count > static_cast<int>(components.size()) || n != 4 + 2 * static_cast<std::size_t>(scan.count))
        return refuse("a bad scan header");
    int blocksInMcu = 0;
    for (int i = 0; i < scan.count; ++i) {
        const int id = p[1 + 2 * i];
        const int selectors = p[2 + 2 * i];
        int index = -1;
        for (std::size_t c = 0; c < components.size(); ++c)
            if (components[c].id == id)
                index = static_cast<int>(c);
        if (index < 0)
            return refuse("a scan of an unknown component");
        for (int j = 0; j < i; ++j)
            if (scan.component[static_cast<std::size_t>(j)] == index)
                return refuse("a scan of one component twice");
        if ((selectors >> 4) > 3 || (selectors & 15) > 3)
            return refuse("a bad Huffman table number");
        scan.component[static_cast<std::size_t>(i)] = index;
        scan.dcTable[static_cast<std::size_t>(i)] = currentTable[0][static_cast<std::size_t>(selectors >> 4)];
        scan.acTable = currentTable[1][static_cast<std::size_t>(selectors & 15)];
        Component& c = components[static_cast<std::size_t>(index)];
        blocksInMcu += c.h * c.v;
        if (!c.quantLatched) {
            // libjpeg takes a component's table when the component first appears in a scan.
            if (!quantDefined[static_cast<std::size_t>(c.quantTable)])
                return refuse("a missing quantisation table");
            c.quant = quant[static_cast<std::size_t>(c.quantTable)];
            c.quantLatched = true;
        }
    }
    const std::uint8_t* q = p + 1 + 2 * scan.count;
    scan.ss = q[0];
    scan.se = q[1];
    scan.ah = q[2] >> 4;
    scan.al = q[2] & 15;
    if (scan.ss == 0) {
        if (scan.se != 0)
            return refuse("bad spectral selection");
    } else if (scan.se < scan.ss || scan.se > 63 || scan.count != 1) {
        return refuse("bad spectral selection");
    }
    if ((scan.ah != 0 && scan.ah != scan.al + 1) || scan.al > 13)
        return refuse("bad successive approximation");
    if (scan.count > 1 && blocksInMcu > MaxBlocksInMcu)
        return refuse("too many blocks in an MCU");
    if (scan.ss == 0 && scan.ah == 0) {
        for (int i = 0; i < scan.count; ++i) {
            const int t = scan.dcTable[static_cast<std::size_t>(i)];
            if (t < 0)
                return refuse("a missing Huffman table");
            if (tables[static_cast<std::size_t>(t)].largestSymbol > 15)
                return refuse("a bad Huffman table");
        }
    }
    if (scan.ss > 0 && scan.acTable < 0)
        return refuse("a missing Huffman table");
    scan.restartInterval = restartInterval;
    scan.begin = dataBegin;
    scans.push_back(scan);
    return true;
}

// Which scans to decode: every scan touching a kept coefficient, and every scan a decoded
// refinement scan depends on (a refinement needs to know which of its band's coefficients
// are already nonzero). At 1/8 only the DC scans remain. Then which decoded scans each one
// follows.
void ProgressiveJpeg::State::planScans()
{
    for (Component& c : components)
        c.needed = c.kept;
    for (auto scan = scans.rbegin(); scan != scans.rend(); ++scan) {
        if (scan->ss == 0)
            continue;  // DC scans are always decoded
        Component& c = components[static_cast<std::size_t>(scan->component[0])];
        const std::uint64_t band = (scan->se == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (scan->se + 1)) - 1) &
                                   ~((std::uint64_t{1} << scan->ss) - 1);
        scan->decode = (band & c.needed) != 0;
        if (scan->decode && scan->ah > 0)
            c.needed |= band;
    }
    for (std::size_t i = 0; i < scans.size(); ++i) {
        Scan& scan = scans[i];
        if (!scan.decode)
            continue;
        for (const int earlier : decoded) {
            const Scan& other = scans[static_cast<std::size_t>(earlier)];
            if ((other.ss == 0) != (scan.ss == 0))
                continue;
            bool shared = false;
            for (int a = 0; a < scan.count; ++a)
                for (int b = 0; b < other.count; ++b)
                    shared = shared || scan.component[static_cast<std::size_t>(a)] == other.component[static_cast<std::size_t>(b)];
            if (shared)
                scan.follows.push_back(earlier);
        }
        decoded.push_back(static_cast<int>(i));
    }
}

bool ProgressiveJpeg::State::allocate()
{
    // A ring when every scan has a thread of its own (each then runs when the others wait);
    // otherwise some scans are done before the first row is read.
    heldMcuRows = threadCount >= static_cast<int>(decoded.size()) && threadCount > 0 ? std::min(mcusHigh, RingMcuRows) : mcusHigh;
    for (std::size_t i = 0; i < components.size(); ++i) {
        Component& c = components[i];
        c.heldRows = heldMcuRows * c.v;
        const auto blocks = static_cast<std::size_t>(c.allocWide) * static_cast<std::size_t>(c.heldRows);
        if (!c.coef.allocate(blocks * static_cast<std::size_t>(c.k * c.k)))
            return refuse("not enough memory");
        bool refined = false;
        for (const Scan& scan : scans)
            refined = refined || (scan.decode && scan.ss > 0 && scan.ah > 0 && scan.component[0] == static_cast<int>(i));
        if (refined && !c.nonzero.allocate(blocks))
            return refuse("not enough memory");
    }
    return true;
}

void ProgressiveJpeg::State::runScan(int index)
{
    const Scan& scan = scans[static_cast<std::size_t>(index)];
    const char*& warning = scanWarning[static_cast<std::size_t>(index)];
    auto warn = [&warning](const char* text) {
        if (warning == nullptr)
            warning = text;
    };
    BitReader bits(bytes.data(), scan.begin, scan.end);
    const bool single = scan.count == 1;
    Component& first = components[static_cast<std::size_t>(scan.component[0])];
    const Huffman* ac = scan.ss > 0 ? &tables[static_cast<std::size_t>(scan.acTable)] : nullptr;
    std::array<const Huffman*, 4> dc{};
    if (scan.ss == 0 && scan.ah == 0)
        for (int i = 0; i < scan.count; ++i)
            dc[static_cast<std::size_t>(i)] = &tables[static_cast<std::size_t>(scan.dcTable[static_cast<std::size_t>(i)])];
    std::array<int, 4> dcPred{};  // per component of the scan
    int eobRun = 0;
    int toRestart = scan.restartInterval;
    int nextRestart = 0;
    bool skipping = false;
    const int p1 = 1 << scan.al;
    // The coefficients up to the scan's last one.
    const std::uint64_t bandTo = scan.se == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (scan.se + 1)) - 1;

    auto dcFirst = [&](int i, Component& c, std::size_t block, const Huffman& table) {
        bits.need(32);
        const int s = decodeSymbol(bits, table, warning);
        const int diff = Extend(static_cast<int>(bits.take(s)), s);
        int& pred = dcPred[static_cast<std::size_t>(i)];
        pred = static_cast<int>(static_cast<std::uint32_t>(pred) + static_cast<std::uint32_t>(diff));
        c.coef[block * static_cast<std::size_t>(c.k * c.k)] = static_cast<std::int16_t>(static_cast<std::uint32_t>(pred) << scan.al);
    };
    auto dcRefine = [&](Component& c, std::size_t block) {
        bits.need(1);
        c.coef[block * static_cast<std::size_t>(c.k * c.k)] |= static_cast<std::int16_t>(static_cast<int>(bits.take(1)) * p1);
    };
    // An AC scan works on a copy of the block's kept AC coefficients with a spare place after
    // them, where the dropped ones go: the decoding does not branch on where a coefficient goes.
    // The DC coefficient (place 0) is neither read nor written: a DC scan may be at this block.
    // (A copy of known size is a few moves; 4 x 4 is the usual case.)
    std::array<std::int16_t, MaxKept + 1> local{};
    auto copyAc = [](const Component& c, std::int16_t* to, const std::int16_t* from) {
        if (c.k == 4)
            std::memcpy(to + 1, from + 1, (MaxKept - 1) * sizeof(std::int16_t));
        else
            std::memcpy(to + 1, from + 1, static_cast<std::size_t>(c.k * c.k - 1) * sizeof(std::int16_t));
    };
    auto load = [&](const Component& c, const std::int16_t* coef) { copyAc(c, local.data(), coef); };
    auto store = [&](const Component& c, std::int16_t* coef) { copyAc(c, coef, local.data()); };
    auto acFirst = [&](Component& c, std::size_t block) {
        if (eobRun > 0) {
            --eobRun;
            return;
        }
        std::int16_t* coef = c.coef.data() + block * static_cast<std::size_t>(c.k * c.k);
        load(c, coef);
        std::uint64_t mask = 0;
        for (int z = scan.ss; z <= scan.se; ++z) {
            bits.need(32);
            const int rs = decodeSymbol(bits, *ac, warning);
            const int r = rs >> 4;
            const int s = rs & 15;
            if (s != 0) {
                z += r;
                const int value = Extend(static_cast<int>(bits.take(s)), s);
                if (z > scan.se) {
                    warn("corrupt data: a coefficient past the band");
                    break;
                }
                local[c.place[static_cast<std::size_t>(z)]] = static_cast<std::int16_t>(value * p1);
                mask |= std::uint64_t{1} << z;
            } else if (r == 15) {
                z += 15;
            } else {
                eobRun = (1 << r) - 1 + static_cast<int>(bits.take(r));
                break;
            }
        }
        store(c, coef);
        if (!c.nonzero.empty())
            c.nonzero[block] |= mask;
    };
    // A refinement scan gives one correction bit for each coefficient already nonzero that it
    // passes, between its symbols. They are gathered for the whole block (positions, and their
    // bits in order, the first highest) and applied at its end, to the kept coefficients; the
    // block's new coefficients are all at other positions.
    auto acRefine = [&](Component& c, std::size_t block) {
        std::int16_t* coef = c.coef.data() + block * static_cast<std::size_t>(c.k * c.k);
        load(c, coef);
        std::uint64_t mask = c.nonzero[block];
        std::uint64_t corrected = 0;
        std::uint64_t corrections = 0;
        int correctionCount = 0;
        auto gather = [&](std::uint64_t positions) {
            const int n = CountBits(positions);
            corrections = (corrections << n) | bits.takeLong(n);
            corrected |= positions;
            correctionCount += n;
        };
        int z = scan.ss;
        if (eobRun == 0) {
            for (; z <= scan.se; ++z) {
                bits.need(32);
                const int rs = decodeSymbol(bits, *ac, warning);
                const int r = rs >> 4;
                const int s = rs & 15;
                if (s == 0 && r != 15) {
                    eobRun = (1 << r) + static_cast<int>(bits.take(r));
                    break;
                }
                if (s > 1)
                    warn("corrupt data: a bad refinement value");
                // A new coefficient: its sign bit; +-1 at this scan's bit.
                const int value = s != 0 ? (2 * static_cast<int>(bits.take(1)) - 1) * p1 : 0;
                // Past r coefficients that are still zero, correcting the nonzero ones on the way:
                // the run ends at the (r+1)-th zero from z on, or past the band.
                const std::uint64_t from = bandTo & ~((std::uint64_t{1} << z) - 1);
                const std::uint64_t zeros = ~mask & from;
                const int end = SelectBit(zeros, r, scan.se + 1);
                gather(mask & from & (end >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << end) - 1));
                z = end;
                if (value != 0 && z <= scan.se) {
                    local[c.place[static_cast<std::size_t>(z)]] = static_cast<std::int16_t>(value);
                    mask |= std::uint64_t{1} << z;
                }
            }
        }
        if (eobRun > 0) {
            // Only the nonzero coefficients left in the band have a correction bit.
            if (z <= scan.se)
                gather(mask & bandTo & ~((std::uint64_t{1} << z) - 1));
            --eobRun;
        }
        c.nonzero[block] = mask;
        if (correctionCount > 0) {
            // The bits in order of position: walked up to the last kept position, each applied
            // where it is 1 and the coefficient does not have this scan's bit yet (a coefficient
            // moves away from zero).
            std::uint64_t pending = corrections << (64 - correctionCount);
            for (std::uint64_t walk = corrected & c.keptUpTo; walk != 0; walk &= walk - 1, pending <<= 1) {
                std::int16_t& target = local[c.place[static_cast<std::size_t>(std::countr_zero(walk))]];
                const int now = target;
                const int apply = static_cast<int>(pending >> 63) & static_cast<int>((now & p1) == 0);
                target = static_cast<std::int16_t>(now + apply * ((now >> 31) | 1) * p1);
            }
        }
        store(c, coef);
    };
    auto decodeBlock = [&](int i, Component& c, std::size_t block) {
        if (scan.ss == 0) {
            if (scan.ah == 0)
                dcFirst(i, c, block, *dc[static_cast<std::size_t>(i)]);
            else
                dcRefine(c, block);
        } else if (scan.ah == 0) {
            acFirst(c, block);
        } else {
            acRefine(c, block);
        }
    };

    // A single component's blocks one by one over its own grid, or the MCUs of all.
    const int wide = single ? first.blocksWide : mcusWide;
    const int high = single ? first.blocksHigh : mcusHigh;
    const int rowsPerMcuRow = single ? first.v : 1;
    std::atomic<int>& done = progress[static_cast<std::size_t>(index)];
    for (int my = 0; my < high; ++my) {
        if (my % rowsPerMcuRow == 0) {
            if (my > 0) {
                done.store(my / rowsPerMcuRow, std::memory_order_release);
                done.notify_all();
            }
            if (!waitForScans(scan.follows, my / rowsPerMcuRow) || !waitForRing(my / rowsPerMcuRow))
                break;
        }
        for (int mx = 0; mx < wide; ++mx) {
            if (scan.restartInterval > 0) {
                if (toRestart == 0) {
                    if (!bits.restart(nextRestart))
                        warn("corrupt data: a missing restart marker");
                    nextRestart = (nextRestart + 1) & 7;
                    toRestart = scan.restartInterval;
                    eobRun = 0;
                    skipping = false;
                    dcPred = {};
                }
                --toRestart;
            }
            if (skipping)
                continue;
            if (bits.ranOut()) {
                // As libjpeg: the rest of the interval keeps the coefficients it has.
                warn("corrupt data: a scan ends early");
                skipping = true;
                continue;
            }
            if (single) {
                decodeBlock(0, first, first.blockAt(my, mx));
                continue;
            }
            for (int i = 0; i < scan.count; ++i) {
                Component& c = components[static_cast<std::size_t>(scan.component[static_cast<std::size_t>(i)])];
                for (int y = 0; y < c.v; ++y)
                    for (int x = 0; x < c.h; ++x)
                        decodeBlock(i, c, c.blockAt(my * c.v + y, mx * c.h + x));
            }
        }
    }
    if (bits.ranOut())
        warn("corrupt data: a scan ends early");
    // Every row, also those past the component's own grid, and those of a scan stopped early.
    done.store(mcusHigh, std::memory_order_release);
    done.notify_all();
}

bool ProgressiveJpeg::State::waitForScans(const std::vector<int>& scansToWaitFor, int mcuRow)
{
    for (const int other : scansToWaitFor) {
        std::atomic<int>& done = progress[static_cast<std::size_t>(other)];
        for (int rows = done.load(std::memory_order_acquire); rows <= mcuRow; rows = done.load(std::memory_order_acquire))
            done.wait(rows, std::memory_order_acquire);
    }
    return !stopping.load(std::memory_order_relaxed);
}

// Until the row that held mcuRow's place in the ring is read and cleared.
bool ProgressiveJpeg::State::waitForRing(int mcuRow)
{
    const int needed = mcuRow - heldMcuRows + 1;
    for (int rows = released.load(std::memory_order_acquire); rows < needed; rows = released.load(std::memory_order_acquire))
        released.wait(rows, std::memory_order_acquire);
    return !stopping.load(std::memory_order_relaxed);
}

// readRow() is done with an MCU row: its place in the ring is cleared for the row that comes
// next there (a scan may leave coefficients untouched, which must then be zero).
void ProgressiveJpeg::State::release(int mcuRow)
{
    if (heldMcuRows >= mcusHigh)
        return;
    for (Component& c : components) {
        const std::size_t first = c.blockAt(mcuRow * c.v, 0);
        const std::size_t blocks = static_cast<std::size_t>(c.v) * static_cast<std::size_t>(c.allocWide);
        const auto kk = static_cast<std::size_t>(c.k * c.k);
        std::memset(c.coef.data() + first * kk, 0, blocks * kk * sizeof(std::int16_t));
        if (!c.nonzero.empty())
            std::memset(c.nonzero.data() + first, 0, blocks * sizeof(std::uint64_t));
    }
    released.store(mcuRow + 1, std::memory_order_release);
    released.notify_all();
}

void ProgressiveJpeg::State::runScans()
{
    for (int next = nextScan.fetch_add(1); next < static_cast<int>(decoded.size()); next = nextScan.fetch_add(1))
        runScan(decoded[static_cast<std::size_t>(next)]);
}

bool ProgressiveJpeg::State::startScans()
{
    progress = std::make_unique<std::atomic<int>[]>(scans.size());
    scanWarning.assign(scans.size(), nullptr);
    if (threadCount == 0) {
        runScans();
        return true;
    }
    // Threads with small stacks: a scan needs a few kB, and the default of several MB each
    // would count against a worker's cap on its address space.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return refuse("no threads for the scans");
    pthread_attr_setstacksize(&attributes, ScanThreadStack);
    const int wanted = std::min(threadCount, static_cast<int>(decoded.size()));
    threads.reserve(static_cast<std::size_t>(wanted));
    for (int i = 0; i < wanted; ++i) {
        pthread_t thread;
        auto run = [](void* state) -> void* {
            static_cast<State*>(state)->runScans();
            return nullptr;
        };
        if (pthread_create(&thread, &attributes, run, this) != 0)
            break;
        threads.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    if (static_cast<int>(threads.size()) < wanted && heldMcuRows < mcusHigh) {
        // With the coefficients in a ring, every scan needs its thread; libjpeg can decode
        // the stream instead.
        stopScans();
        return refuse("no threads for the scans");
    }
    if (threads.empty())
        runScans();
    return true;
}

void ProgressiveJpeg::State::joinScans()
{
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
    threads.clear();
}

// After the last row: every scan is done; the first warning of the stream's order stands.
void ProgressiveJpeg::State::finishScans()
{
    joinScans();
    for (const int index : decoded)
        if (const char* text = scanWarning[static_cast<std::size_t>(index)])
            warn(text);
}

// The reader gave up early (or is gone): the scans stop at their next MCU row.
void ProgressiveJpeg::State::stopScans()
{
    stopping.store(true, std::memory_order_relaxed);
    released.store(mcusHigh, std::memory_order_release);
    released.notify_all();
    joinScans();
}

// The K-point inverse DCT of each block of one MCU row, dequantised, into each component's band.
void ProgressiveJpeg::State::produceBand(int mcuRow)
{
    for (Component& c : components) {
        const int k = c.k;
        const int kk = k * k;
        const int size = c.size;
        const auto& basis = c.basis;
        const std::size_t bandWidth = static_cast<std::size_t>(c.allocWide) * static_cast<std::size_t>(size);
        std::array<float, 16> dequant{};
        for (int y = 0; y < k; ++y)
            for (int x = 0; x < k; ++x)
                dequant[static_cast<std::size_t>(y * k + x)] = c.quant[static_cast<std::size_t>(y * 8 + x)];
        auto transform = k == 1 ? &InverseDct<1, 1>
                         : k == 2 ? &InverseDct<2, 2>
                         : size == 4 ? &InverseDct<4, 4>
                                     : &InverseDct<4, 8>;
        for (int by = 0; by < c.v; ++by) {
            const std::int16_t* coef = c.coef.data() + c.blockAt(mcuRow * c.v + by, 0) * static_cast<std::size_t>(kk);
            std::uint8_t* out = c.band.data() + static_cast<std::size_t>(by * size) * bandWidth;
            for (int bx = 0; bx < c.allocWide; ++bx, coef += kk, out += size)
                transform(coef, dequant.data(), basis.data(), out, bandWidth);
        }
    }
    bandRow = mcuRow;
}

ProgressiveJpeg::ProgressiveJpeg(std::span<const std::uint8_t> bytes) : state_(std::make_unique<State>())
{
    state_->bytes = bytes;
}

ProgressiveJpeg::~ProgressiveJpeg() = default;

void ProgressiveJpeg::setScanThreads(int threads) { state_->threadCount = std::clamp(threads, 0, MaxScanThreads); }

bool ProgressiveJpeg::decode(int reduction, std::int64_t maxPixels)
{
    State& s = *state_;
    if (s.decodeCalled)
        return s.refuse("decoded twice");
    s.decodeCalled = true;
    if (reduction != 2 && reduction != 4 && reduction != 8)
        return s.refuse("a scale this does not decode");
    s.reduction = reduction;
    s.k = 8 / reduction;
    if (!s.parse(maxPixels))
        return false;
    for (Component& c : s.components) {
        // Chroma subsampled in both directions is transformed to twice the size instead of
        // being repeated, as libjpeg does (its transform then takes all 64 coefficients at 1/2;
        // ours keeps 4 x 4 of them there, which hold nearly all of a chroma block's detail).
        c.size = s.k;
        if (s.hMax == 2 * c.h && s.vMax == 2 * c.v)
            c.size *= 2;
        c.k = std::min(c.size, 4);
        for (int z = 0; z < 64; ++z) {
            const int natural = ZigzagToNatural[static_cast<std::size_t>(z)];
            const int row = natural / 8;
            const int col = natural % 8;
            const bool kept = row < c.k && col < c.k;
            c.place[static_cast<std::size_t>(z)] = static_cast<std::uint8_t>(kept ? row * c.k + col : c.k * c.k);
            if (kept) {
                c.kept |= std::uint64_t{1} << z;
                c.keptUpTo = (std::uint64_t{1} << z << 1) - 1;
            }
        }
        const int span = 8 / c.size;  // samples of the full transform that one output sample stands for
        for (int n = 0; n < c.size; ++n)
            for (int u = 0; u < c.k; ++u) {
                // The 8-point transform's normalisation, at the centres of size points, each the
                // mean of the samples it stands for (as libjpeg's reduced transforms are): a
                // cosine averaged over span samples is the one at their centre times
                // sin(span * w / 2) / (span * sin(w / 2)), w = u * pi / 8 a sample.
                const double w = u * std::numbers::pi / 8;
                const double mean = u == 0 ? 1.0 : std::sin(span * w / 2) / (span * std::sin(w / 2));
                const double scale = u == 0 ? 0.5 / std::numbers::sqrt2 : 0.5;
                c.basis[static_cast<std::size_t>(u * c.size + n)] =
                    static_cast<float>(scale * mean * std::cos((2 * n + 1) * u * std::numbers::pi / (2 * c.size)));
            }
    }
    if (s.components.size() == 3) {
        // As libjpeg: JFIF means YCbCr; otherwise an Adobe header says; components named
        // R, G, B without either are left to the library.
        if (s.jfif || s.adobeTransform == 1)
            s.rgb = false;
        else if (s.adobeTransform == 0)
            s.rgb = true;
        else if (s.adobeTransform > 1)
            return s.refuse("an unknown Adobe colour transform");
        else if (s.components[0].id == 'R' && s.components[1].id == 'G' && s.components[2].id == 'B')
            return s.refuse("components named R, G, B");
    }
    for (const Component& c : s.components)
        if (!c.quantLatched)
            return s.refuse("a component without a scan");
    s.planScans();
    if (!s.allocate())
        return false;
    s.outputWidth = (s.width + reduction - 1) / reduction;
    s.outputHeight = (s.height + reduction - 1) / reduction;
    try {
        for (Component& c : s.components) {
            c.band.assign(static_cast<std::size_t>(c.v * c.size) * static_cast<std::size_t>(c.allocWide * c.size), 0);
            c.column.resize(static_cast<std::size_t>(s.outputWidth));
            for (int x = 0; x < s.outputWidth; ++x)
                c.column[static_cast<std::size_t>(x)] = x * c.h * c.size / (s.hMax * s.k);
        }
    } catch (const std::bad_alloc&) {
        return s.refuse("not enough memory");
    }
    if (!s.startScans())
        return false;
    s.ready = true;
    return true;
}

int ProgressiveJpeg::width() const { return state_->width; }
int ProgressiveJpeg::height() const { return state_->height; }
int ProgressiveJpeg::components() const { return static_cast<int>(state_->components.size()); }
bool ProgressiveJpeg::storedAsRgb() const { return state_->rgb; }
int ProgressiveJpeg::outputWidth() const { return state_->outputWidth; }
int ProgressiveJpeg::outputHeight() const { return state_->outputHeight; }

std::size_t ProgressiveJpeg::coefficientBytes() const
{
    std::size_t total = 0;
    for (const Component& c : state_->components)
        total += c.coef.size() * sizeof(std::int16_t) + c.nonzero.size() * sizeof(std::uint64_t);
    return total;
}

bool ProgressiveJpeg::readRow(std::uint8_t* row)
{
    State& s = *state_;
    if (!s.ready || s.nextRow >= s.outputHeight)
        return false;
    const int y = s.nextRow++;
    const int rowsPerBand = s.vMax * s.k;
    const int mcuRow = y / rowsPerBand;
    if (mcuRow != s.bandRow) {
        if (!s.waitForScans(s.decoded, mcuRow))
            return false;
        s.produceBand(mcuRow);
        s.release(mcuRow);
    }
    if (s.nextRow == s.outputHeight)
        s.finishScans();
    const int inBand = y - mcuRow * rowsPerBand;
    auto line = [&](const Component& c) {
        const std::size_t bandWidth = static_cast<std::size_t>(c.allocWide) * static_cast<std::size_t>(c.size);
        return c.band.data() + static_cast<std::size_t>(inBand * c.v * c.size / (s.vMax * s.k)) * bandWidth;
    };
    const int width = s.outputWidth;
    if (s.components.size() == 1) {
        const Component& c = s.components[0];
        const std::uint8_t* in = line(c);
        for (int x = 0; x < width; ++x)
            row[x] = in[c.column[static_cast<std::size_t>(x)]];
        return true;
    }
    const Component& c0 = s.components[0];
    const Component& c1 = s.components[1];
    const Component& c2 = s.components[2];
    const std::uint8_t* in0 = line(c0);
    const std::uint8_t* in1 = line(c1);
    const std::uint8_t* in2 = line(c2);
    if (s.rgb) {
        for (int x = 0; x < width; ++x, row += 3) {
            row[0] = in0[c0.column[static_cast<std::size_t>(x)]];
            row[1] = in1[c1.column[static_cast<std::size_t>(x)]];
            row[2] = in2[c2.column[static_cast<std::size_t>(x)]];
        }
        return true;
    }
    // libjpeg's fixed-point YCbCr to RGB (16 fraction bits, rounded).
    static const struct Tables {
        std::array<int, 256> crR{}, cbB{}, crG{}, cbG{};
        Tables()
        {
            constexpr auto fix = [](double v) { return static_cast<int>(v * 65536.0 + 0.5); };
            for (int i = 0; i < 256; ++i) {
                const int x = i - 128;
                crR[static_cast<std::size_t>(i)] = (fix(1.40200) * x + 32768) >> 16;
                cbB[static_cast<std::size_t>(i)] = (fix(1.77200) * x + 32768) >> 16;
                crG[static_cast<std::size_t>(i)] = -fix(0.71414) * x;
                cbG[static_cast<std::size_t>(i)] = -fix(0.34414) * x + 32768;
            }
        }
    } tables;
    auto clamp = [](int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    if (c0.size * c0.h == s.k * s.hMax && c1.size * c1.h == s.k * s.hMax && c2.size * c2.h == s.k * s.hMax) {
        // One sample of each component a pixel (4:4:4, or chroma transformed to full size).
        for (int x = 0; x < width; ++x, row += 3) {
            const int luma = in0[x];
            row[0] = clamp(luma + tables.crR[in2[x]]);
            row[1] = clamp(luma + ((tables.cbG[in1[x]] + tables.crG[in2[x]]) >> 16));
            row[2] = clamp(luma + tables.cbB[in1[x]]);
        }
        return true;
    }
    for (int x = 0; x < width; ++x, row += 3) {
        const int luma = in0[c0.column[static_cast<std::size_t>(x)]];
        const std::size_t cb = in1[c1.column[static_cast<std::size_t>(x)]];
        const std::size_t cr = in2[c2.column[static_cast<std::size_t>(x)]];
        row[0] = clamp(luma + tables.crR[cr]);
        row[1] = clamp(luma + ((tables.cbG[cb] + tables.crG[cr]) >> 16));
        row[2] = clamp(luma + tables.cbB[cb]);
    }
    return true;
}

const std::string& ProgressiveJpeg::error() const { return state_->error; }
const std::string& ProgressiveJpeg::warning() const { return state_->warning; }

} // namespace morvellan
