// The grey area reduction in SIMD registers, a view row at a time: down the
// columns sixteen picture pixels to a register, each view row's picture rows
// and weights kept in registers; across, each view pixel's taps (at most
// eight) one load and one multiply-add against its weights padded to eight.
// The sums down are the scalar reduce<1>'s, halved once to fit the signed 16
// bits that _mm_madd_epi16 takes.
#include "shown/ShownPicture.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>

#if defined(__SSE2__)

namespace {

constexpr int block = 8; // 16-bit lanes to an SSE2 register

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

// Eight grey levels (16 bits each, 0 to 255) as RGB32 pixels.
inline void storeGrey(__m128i grey16, std::uint32_t *out)
{
    const __m128i grey = _mm_packus_epi16(grey16, grey16);
    const __m128i blueGreen = _mm_unpacklo_epi8(grey, grey);
    const __m128i redAlpha = _mm_unpacklo_epi8(grey, _mm_set1_epi8(char(0xff)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(blueGreen, redAlpha));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4), _mm_unpackhi_epi16(blueGreen, redAlpha));
}

// The sums of four vectors' lanes, in a vector.
inline __m128i laneSums(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// One row of view pixels across from its sums down the columns: view pixel
// i is sums[first[i] ...] times eights[8 i ...], eight view pixels at a time
// written as RGB32.
void across(const std::int16_t *sums, const int *first, const std::int16_t *eights, int size, std::uint32_t *out)
{
    const __m128i half = _mm_set1_epi32(1 << 14); // of the halved sums' weightOne squared
    inBlocks<block>(0, size, [&](int i0) {
        __m128i m[block];
        for (int c = 0; c < block; ++c)
            m[c] = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + first[i0 + c])),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(eights + size_t(i0 + c) * block)));
        const __m128i low = _mm_srli_epi32(_mm_add_epi32(laneSums(m[0], m[1], m[2], m[3]), half), 15);
        const __m128i high = _mm_srli_epi32(_mm_add_epi32(laneSums(m[4], m[5], m[6], m[7]), half), 15);
        storeGrey(_mm_packs_epi32(low, high), out + i0);
    });
}

using Across = void (*)(const std::int16_t *, const int *, const std::int16_t *, int, std::uint32_t *);

// The steps down and across for this processor.
struct Kernels
{
    const DownColumns *down; // by the count of taps
    Across across;
};

#if defined(__GNUC__) && defined(__x86_64__)
// With AVX2 where the processor has it, twice the pixels to a register.
// The same as downColumns: this step reads every picture pixel about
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

// The same as across with AVX2, two view pixels to a multiply-add: lanes
// of the sums come out as view pixels 0 2 4 6 | 1 3 5 7.
__attribute__((target("avx2"))) void acrossAvx2(const std::int16_t *sums, const int *first,
                                                const std::int16_t *eights, int size, std::uint32_t *out)
{
    const __m256i half = _mm256_set1_epi32(1 << 14);
    for (int at = 0; at < size; at += block) {
        const int i0 = std::min(at, size - block);
        __m256i m[4];
        for (int c = 0; c < 4; ++c) {
            const int i = i0 + 2 * c;
            const __m256i taps = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + first[i]))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(sums + first[i + 1])), 1);
            m[c] = _mm256_madd_epi16(taps, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(eights + size_t(i) * block)));
        }
        const __m256i ab = _mm256_add_epi32(_mm256_unpacklo_epi32(m[0], m[1]), _mm256_unpackhi_epi32(m[0], m[1]));
        const __m256i cd = _mm256_add_epi32(_mm256_unpacklo_epi32(m[2], m[3]), _mm256_unpackhi_epi32(m[2], m[3]));
        const __m256i sum = _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
        const __m256i grey = _mm256_srli_epi32(_mm256_add_epi32(sum, half), 15);
        const __m256i packed = _mm256_packs_epi32(grey, grey);
        storeGrey(_mm_unpacklo_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1)), out + i0);
    }
}

Kernels kernelsOfThisProcessor()
{
    if (__builtin_cpu_supports("avx2"))
        return {downColumnsAvx2Of, acrossAvx2};
    return {downColumnsSse2, across};
}
#else
Kernels kernelsOfThisProcessor()
{
    return {downColumnsSse2, across};
}
#endif

} // namespace

bool ShownPictureMaker::reduceGrey(const cv::Mat &picture, QImage &out)
{
    const int width = picture.cols;
    if (width < 2 * block || columns.size < block || columns.count > block)
        return false;
    // The picture columns the part's view pixels take, and past the end
    // room for the eight loaded from a view pixel's first, which weigh 0.
    const int columnsTo = std::max(columns.first.back() + columns.count, 2 * block);
    const int columnsFrom = std::min(columns.first.front(), columnsTo - 2 * block);
    rowSums.resize(size_t(width) + block);
    std::int16_t *down = reinterpret_cast<std::int16_t *>(rowSums.data());
    static const Kernels kernels = kernelsOfThisProcessor();
    for (int y = 0; y < rows.size; ++y) {
        const std::uint16_t *w = &rows.weights[size_t(y) * size_t(rows.count)];
        const std::uint8_t *from[block];
        std::uint16_t weights[block];
        int taps = 0;
        for (int k = 0; k < rows.count; ++k) {
            if (w[k] == 0)
                continue;
            from[taps] = picture.ptr<std::uint8_t>(rows.first[size_t(y)] + k);
            weights[taps++] = w[k];
        }
        kernels.down[taps](from, weights, columnsFrom, columnsTo, down);
        kernels.across(down, columns.first.data(), columns.eights.data(), columns.size,
               reinterpret_cast<std::uint32_t *>(out.scanLine(y)));
    }
    return true;
}

#else

bool ShownPictureMaker::reduceGrey(const cv::Mat &, QImage &)
{
    return false;
}

#endif
