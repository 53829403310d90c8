#include "engine/render/SurfaceBlend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define POMLARO_BLEND_AVX2 1
#endif

namespace engine {

namespace {

// x / 255 for x up to 255 * 255, without a division.
inline uint32_t Div255(uint32_t x) {
    return (x + 1 + (x >> 8)) >> 8;
}

// One pixel: each channel scaled by what the colour leaves of it, then the
// colour premultiplied by its alpha added. `add` holds the premultiplied
// channels in the pixel's places; `keep` masks the bytes the format stores.
inline uint32_t BlendPixel(uint32_t pixel, uint32_t inva, uint32_t add, uint32_t keep) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t channel = (pixel >> shift) & 0xFF;
        out |= (Div255(channel * inva) + ((add >> shift) & 0xFF)) << shift;
    }
    return out & keep;
}

#if defined(POMLARO_BLEND_AVX2)
// Sixteen channels of eight pixels' halves: scaled, rounded down, added to.
__attribute__((target("avx2"))) inline __m256i Blend16(__m256i v, __m256i scale, __m256i adds) {
    const __m256i t = _mm256_mullo_epi16(v, scale);
    const __m256i q = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(1)), _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(q, adds);
}

// Eight pixels at a time; returns how many pixels it blended. Unpacking
// and packing work within each 128-bit half, so the halves keep their order.
__attribute__((target("avx2"))) int BlendRowAvx2(uint32_t* row, int width, uint32_t inva,
                                                 uint32_t add, uint32_t keep) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(inva));
    const __m256i adds = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(add)), zero);
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(keep));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i* at = reinterpret_cast<__m256i*>(row + x);
        const __m256i pixels = _mm256_loadu_si256(at);
        const __m256i lo = Blend16(_mm256_unpacklo_epi8(pixels, zero), scale, adds);
        const __m256i hi = Blend16(_mm256_unpackhi_epi8(pixels, zero), scale, adds);
        _mm256_storeu_si256(at, _mm256_and_si256(_mm256_packus_epi16(lo, hi), mask));
    }
    return x;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void BlendRow(uint32_t* row, int width, uint32_t inva, uint32_t add, uint32_t keep) {
    int x = 0;
#if defined(POMLARO_BLEND_AVX2)
    if (HasAvx2())
        x = BlendRowAvx2(row, width, inva, add, keep);
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(static_cast<short>(inva));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i adds = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(add)), zero);
    const __m128i mask = _mm_set1_epi32(static_cast<int>(keep));
    const auto blend8 = [&](__m128i v) {
        // v * inva fits 16 bits (255 * 255); so does the rounding step.
        const __m128i t = _mm_mullo_epi16(v, scale);
        const __m128i q =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, one), _mm_srli_epi16(t, 8)), 8);
        return _mm_add_epi16(q, adds);
    };
    for (; x + 4 <= width; x += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(row + x);
        const __m128i pixels = _mm_loadu_si128(at);
        const __m128i lo = blend8(_mm_unpacklo_epi8(pixels, zero));
        const __m128i hi = blend8(_mm_unpackhi_epi8(pixels, zero));
        _mm_storeu_si128(at, _mm_and_si128(_mm_packus_epi16(lo, hi), mask));
    }
#endif
    for (; x < width; ++x)
        row[x] = BlendPixel(row[x], inva, add, keep);
}

}  // namespace

bool BlendFillRect(SDL_Surface* surface, const SDL_Rect& rect, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a) {
    uint32_t keep = 0;
    switch (surface->format->format) {
        case SDL_PIXELFORMAT_RGB888:  // the alpha byte is written as 0
            keep = 0x00FFFFFF;
            break;
        case SDL_PIXELFORMAT_ARGB8888:
            keep = 0xFFFFFFFF;
            break;
        default:
            return false;
    }
    if (rect.w <= 0 || rect.h <= 0)
        return true;
    // The colour is premultiplied by its alpha; the alpha channel blends as
    // the others do, its own value added.
    const uint32_t inva = 255u - a;
    const uint32_t add = (uint32_t(a) << 24) | (Div255(uint32_t(r) * a) << 16) |
                         (Div255(uint32_t(g) * a) << 8) | Div255(uint32_t(b) * a);
    const bool lock = SDL_MUSTLOCK(surface);
    if (lock && SDL_LockSurface(surface) != 0)
        return false;
    auto* base = static_cast<uint8_t*>(surface->pixels);
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
        auto* row =
            reinterpret_cast<uint32_t*>(base + static_cast<ptrdiff_t>(y) * surface->pitch) + rect.x;
        BlendRow(row, rect.w, inva, add, keep);
    }
    if (lock)
        SDL_UnlockSurface(surface);
    return true;
}

}  // namespace engine
