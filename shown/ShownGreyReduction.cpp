// The grey area reduction, eight rows of view pixels at a time. Down the
// columns each picture row is read eight pixels to a register; across the
// row, a view pixel's taps are picture columns, so the column sums of the
// eight view rows are turned (an 8 x 8 transpose) to lie picture column by
// picture column: then each tap is one load for all eight rows, and the
// step across a row runs eight view pixels in a register as the step down
// does. The sums are the scalar reduce<1>'s, halved once to fit the signed
// 16 bits that _mm_madd_epi16 takes two taps of at a time.
#include "shown/ShownPicture.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>

#if defined(__SSE2__)

namespace {

constexpr int block = 8; // view rows at a time, and pixels to a register

// Rows to columns: a[r] lane c becomes a[c] lane r.
inline void transpose8(__m128i a[block])
{
    const __m128i b0 = _mm_unpacklo_epi16(a[0], a[1]), b1 = _mm_unpackhi_epi16(a[0], a[1]);
    const __m128i b2 = _mm_unpacklo_epi16(a[2], a[3]), b3 = _mm_unpackhi_epi16(a[2], a[3]);
    const __m128i b4 = _mm_unpacklo_epi16(a[4], a[5]), b5 = _mm_unpackhi_epi16(a[4], a[5]);
    const __m128i b6 = _mm_unpacklo_epi16(a[6], a[7]), b7 = _mm_unpackhi_epi16(a[6], a[7]);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
    a[0] = _mm_unpacklo_epi64(c0, c4);
    a[1] = _mm_unpackhi_epi64(c0, c4);
    a[2] = _mm_unpacklo_epi64(c1, c5);
    a[3] = _mm_unpackhi_epi64(c1, c5);
    a[4] = _mm_unpacklo_epi64(c2, c6);
    a[5] = _mm_unpackhi_epi64(c2, c6);
    a[6] = _mm_unpacklo_epi64(c3, c7);
    a[7] = _mm_unpackhi_epi64(c3, c7);
}

// The starts of blocks of `length` over [begin, end), at least that long: a
// side not a multiple of it ends on a block that overlaps the one before,
// which only makes the same pixels twice.
template <int length, typename Each>
void inBlocks(int begin, int end, Each each)
{
    for (int at = begin; at < end; at += length)
        each(std::min(at, end - length));
}

// One view row's weighted sums down the columns [begin, end) of its Taps
// picture rows, halved, sixteen pixels at a time: the sum of 8-bit pixels
// weighing 256 in all fits 16 bits unsigned, and halved, signed. Taps is a
// template argument so that the taps' pointers and weights stay in
// registers.
template <int Taps>
void downColumns(const std::uint8_t *const *rowsFrom, const std::uint16_t *weights, int begin, int end,
                 std::int16_t *out)
{
    const std::uint8_t *from[Taps];
    __m128i weight[Taps];
    for (int k = 0; k < Taps; ++k) {
        from[k] = rowsFrom[k];
        weight[k] = _mm_set1_epi16(std::int16_t(weights[k]));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    inBlocks<2 * block>(begin, end, [&](int x) {
        __m128i low = zero, high = zero;
        for (int k = 0; k < Taps; ++k) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k] + x));
            low = _mm_add_epi16(low, _mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), weight[k]));
            high = _mm_add_epi16(high, _mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), weight[k]));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_srli_epi16(_mm_add_epi16(low, one), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x + block), _mm_srli_epi16(_mm_add_epi16(high, one), 1));
    });
}

using DownColumns = void (*)(const std::uint8_t *const *, const std::uint16_t *, int, int, std::int16_t *);

constexpr DownColumns downColumnsSse2[] = {nullptr,         downColumns<1>, downColumns<2>, downColumns<3>, downColumns<4>,
                                           downColumns<5>, downColumns<6>, downColumns<7>, downColumns<8>};

#if defined(__GNUC__) && defined(__x86_64__)
// The same as downColumns with AVX2, sixteen pixels to a register, where
// the processor has it: this step reads every picture pixel about
// 1 / zoom + 1 times and is the reduction's largest.
template <int Taps>
__attribute__((target("avx2"))) void downColumnsAvx2(const std::uint8_t *const *rowsFrom,
                                                     const std::uint16_t *weights, int begin, int end,
                                                     std::int16_t *out)
{
    const std::uint8_t *from[Taps];
    __m256i weight[Taps];
    for (int k = 0; k < Taps; ++k) {
        from[k] = rowsFrom[k];
        weight[k] = _mm256_set1_epi16(std::int16_t(weights[k]));
    }
    const __m256i one = _mm256_set1_epi16(1);
    for (int at = begin; at < end; at += 2 * block) {
        const int x = std::min(at, end - 2 * block);
        __m256i sum = _mm256_setzero_si256();
        for (int k = 0; k < Taps; ++k) {
            const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from[k] + x)));
            sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(p, weight[k]));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + x), _mm256_srli_epi16(_mm256_add_epi16(sum, one), 1));
    }
}

constexpr DownColumns downColumnsAvx2Of[] = {nullptr,
                                             downColumnsAvx2<1>,
                                             downColumnsAvx2<2>,
                                             downColumnsAvx2<3>,
                                             downColumnsAvx2<4>,
                                             downColumnsAvx2<5>,
                                             downColumnsAvx2<6>,
                                             downColumnsAvx2<7>,
                                             downColumnsAvx2<8>};

const DownColumns *downColumnsOfThisProcessor()
{
    return __builtin_cpu_supports("avx2") ? downColumnsAvx2Of : downColumnsSse2;
}
#else
const DownColumns *downColumnsOfThisProcessor()
{
    return downColumnsSse2;
}
#endif

// One block of view rows across, from the column sums lying picture column by picture column: view
// pixel i's taps two at a time, the eight rows in a register, eight view
// pixels at a time turned back to rows and written as RGB32 to the first
// `rows` of `to`. Pairs is a template argument so that its loop unrolls.
template <int Pairs>
void across(const std::int16_t *sums, const int *first, const std::uint32_t *pairs, int size,
            std::uint32_t *const *to, int rows)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << 14); // of the halved sums' weightOne squared
    const __m128i opaque = _mm_set1_epi8(char(0xff));
    inBlocks<block>(0, size, [&](int i0) {
        __m128i g[block];
        for (int c = 0; c < block; ++c) {
            const std::int16_t *s = sums + size_t(first[i0 + c]) * block;
            const std::uint32_t *w = pairs + size_t(i0 + c) * Pairs;
            __m128i low = zero, high = zero;
            for (int j = 0; j < Pairs; ++j) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * j * block));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + (2 * j + 1) * block));
                const __m128i wj = _mm_set1_epi32(int(w[j]));
                low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), wj));
                high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), wj));
            }
            low = _mm_srli_epi32(_mm_add_epi32(low, half), 15);
            high = _mm_srli_epi32(_mm_add_epi32(high, half), 15);
            g[c] = _mm_packs_epi32(low, high);
        }
        transpose8(g); // back to rows of eight view pixels
        for (int r = 0; r < rows; ++r) {
            const __m128i grey = _mm_packus_epi16(g[r], g[r]);
            const __m128i blueGreen = _mm_unpacklo_epi8(grey, grey);
            const __m128i redAlpha = _mm_unpacklo_epi8(grey, opaque);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to[r] + i0), _mm_unpacklo_epi16(blueGreen, redAlpha));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to[r] + i0 + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
        }
    });
}

using Across = void (*)(const std::int16_t *, const int *, const std::uint32_t *, int, std::uint32_t *const *, int);

constexpr Across acrossOf[] = {nullptr, across<1>, across<2>, across<3>, across<4>};

} // namespace

bool ShownPictureMaker::reduceGrey(const cv::Mat &picture, QImage &out)
{
    const int width = picture.cols;
    if (width < 2 * block || columns.size < block)
        return false;
    // One more picture column for a last pair's missing tap, which weighs 0.
    columnSums.resize(size_t(width + 1) * block);
    std::int16_t *sums = columnSums.data();
    const int pairCount = (columns.count + 1) / 2;
    // The picture columns the part's view pixels take.
    const int columnsTo = std::max(columns.first.back() + columns.count, 2 * block);
    const int columnsFrom = std::min(columns.first.front(), columnsTo - 2 * block);
    rowSums.resize(size_t(width) * block);
    std::int16_t *down = reinterpret_cast<std::int16_t *>(rowSums.data());
    static const DownColumns *const downColumnsOf = downColumnsOfThisProcessor();
    for (int y0 = 0; y0 < rows.size; y0 += block) {
        // Down the columns, a view row at a time; the rows past the last view
        // row repeat it and are not written.
        std::uint32_t *to[block];
        for (int r = 0; r < block; ++r) {
            const int y = std::min(y0 + r, rows.size - 1);
            const std::uint16_t *w = &rows.weights[size_t(y) * size_t(rows.count)];
            const std::uint8_t *from[8];
            std::uint16_t weights[8];
            int taps = 0;
            for (int k = 0; k < rows.count; ++k) {
                if (w[k] == 0)
                    continue;
                from[taps] = picture.ptr<std::uint8_t>(rows.first[size_t(y)] + k);
                weights[taps++] = w[k];
            }
            downColumnsOf[taps](from, weights, columnsFrom, columnsTo, down + size_t(r) * size_t(width));
            to[r] = reinterpret_cast<std::uint32_t *>(out.scanLine(y));
        }
        // Turned to lie picture column by picture column.
        inBlocks<block>(columnsFrom, columnsTo, [&](int x) {
            __m128i v[block];
            for (int r = 0; r < block; ++r)
                v[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(down + size_t(r) * size_t(width) + x));
            transpose8(v);
            for (int c = 0; c < block; ++c)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + size_t(x + c) * block), v[c]);
        });

        acrossOf[pairCount](sums, columns.first.data(), columns.pairs.data(), columns.size, to,
                            std::min(block, rows.size - y0));
    }
    return true;
}

#else

bool ShownPictureMaker::reduceGrey(const cv::Mat &, QImage &)
{
    return false;
}

#endif
