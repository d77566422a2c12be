// A glyph's coverage, drawn white on black (a coverage per colour channel), in a foreground over
// a background. A pixel and a line give the very same colours, so a cell blended as its row is
// written matches its kept picture.
#pragma once

#include <QRgb>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace quorlex::terminal {

inline QRgb blendCoverage(QRgb coverage, QRgb foreground, QRgb background) {
    coverage &= 0xFFFFFFu;
    // Most of a glyph is either untouched or fully covered.
    if (coverage == 0) return background;
    if (coverage == 0xFFFFFFu) return foreground;
    auto mix = [](int bg, int fg, int c) { return bg + ((fg - bg) * c + 127) / 255; };
    return qRgb(mix(qRed(background), qRed(foreground), qRed(coverage)),
                mix(qGreen(background), qGreen(foreground), qGreen(coverage)),
                mix(qBlue(background), qBlue(foreground), qBlue(coverage)));
}

// The blend below is in SSE's encoding. On a processor with AVX, registers whose upper halves
// were left dirty (by other code, or as the system restored them) make every such instruction
// wait on those halves, three times slower; clearing them costs a cycle.
inline void clearUpperVectorHalves() {
#if defined(__SSE2__) && !defined(__AVX__) && (defined(__x86_64__) || defined(__i386__))
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) asm volatile("vzeroupper");
#endif
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Eight pixels at a time on a processor with AVX2, in code built for it where the processor has
// it: the same blend, half the instructions.
#define QUORLEX_WIDE_BLEND 1
#endif

// Lines of coverage in one pair of colours, four pixels at a time where the processor offers it.
class CoverageBlender {
  public:
    // Clears the upper vector halves first, for code in SSE's encoding.
    CoverageBlender(QRgb foreground, QRgb background);
    // Inlined into the caller's loop over a cell's lines, so the blend stays in registers.
    [[gnu::always_inline]] inline void line(QRgb* out, const QRgb* coverage, int count) const;
#if defined(QUORLEX_WIDE_BLEND)
    static bool wideAvailable() {
        static const bool avx2 = __builtin_cpu_supports("avx2");
        return avx2;
    }
    // For code built for AVX2, which needs no clearing (and whose registers a clearing would
    // wipe).
    struct ForWideCode {};
    CoverageBlender(QRgb foreground, QRgb background, ForWideCode);
    // The same colours as line(), where wideAvailable(). Inlined into code built for AVX2.
    [[gnu::always_inline, gnu::target("avx2")]] inline void wideLine(QRgb* out,
                                                                     const QRgb* coverage,
                                                                     int count) const;
#endif

  private:
    QRgb foreground_, background_;
#if defined(__SSE2__)
    // Per channel, bg + (d * c + 127) / 255 rounded toward zero, with d = fg - bg, is
    // bg + floor((|d| * c + 127) / 255) where d rises and bg - floor(max(|d| * c - 127, 0) / 255)
    // where it falls: one product and one division in unsigned 16-bit lanes, the sign applied
    // after.
    __m128i bg16_, magnitude_, plus_, minus_, falls_, fg_;
    [[gnu::always_inline]] inline void setUp();
    [[gnu::always_inline]] inline void four(QRgb* out, const QRgb* coverage) const;
#endif
#if defined(QUORLEX_WIDE_BLEND)
    [[gnu::always_inline, gnu::target("avx2")]] inline void eight(QRgb* out,
                                                                  const QRgb* coverage) const;
#endif
};

#if defined(__SSE2__)
inline CoverageBlender::CoverageBlender(QRgb foreground, QRgb background)
    : foreground_(foreground), background_(background) {
    clearUpperVectorHalves();
    setUp();
}

#if defined(QUORLEX_WIDE_BLEND)
inline CoverageBlender::CoverageBlender(QRgb foreground, QRgb background, ForWideCode)
    : foreground_(foreground), background_(background) {
    setUp();
}
#endif

inline void CoverageBlender::setUp() {
    const QRgb foreground = foreground_, background = background_;
    const __m128i zero = _mm_setzero_si128();
    auto wide = [&](QRgb c) {
        return _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c)), zero);
    };
    const __m128i fg16 = wide(foreground);
    bg16_ = wide(background);
    const __m128i rise = _mm_subs_epu16(fg16, bg16_), fall = _mm_subs_epu16(bg16_, fg16);
    magnitude_ = _mm_or_si128(rise, fall);
    falls_ = _mm_cmpgt_epi16(fall, zero);
    const __m128i half = _mm_set1_epi16(127);
    plus_ = _mm_andnot_si128(falls_, half);
    minus_ = _mm_and_si128(falls_, half);
    fg_ = _mm_set1_epi32(static_cast<int>(foreground));
}

inline void CoverageBlender::four(QRgb* out, const QRgb* coverage) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    // floor(x / 255) is x * 0x8081 >> 23 for every 16-bit x.
    const __m128i by255 = _mm_set1_epi16(static_cast<short>(0x8081));
    auto two = [&](__m128i c) {
        const __m128i product = _mm_mullo_epi16(magnitude_, c);
        const __m128i rounded = _mm_subs_epu16(_mm_add_epi16(product, plus_), minus_);
        const __m128i step = _mm_srli_epi16(_mm_mulhi_epu16(rounded, by255), 7);
        return _mm_add_epi16(bg16_, _mm_sub_epi16(_mm_xor_si128(step, falls_), falls_));
    };
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage));
    const __m128i mixed = _mm_or_si128(
        _mm_packus_epi16(two(_mm_unpacklo_epi8(c, zero)), two(_mm_unpackhi_epi8(c, zero))),
        _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    // A fully covered pixel is the foreground as it is.
    const __m128i full = _mm_cmpeq_epi32(_mm_and_si128(c, rgb), rgb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(_mm_and_si128(full, fg_), _mm_andnot_si128(full, mixed)));
}

inline void CoverageBlender::line(QRgb* out, const QRgb* coverage, int count) const {
    if (count < 4) {
        for (int i = 0; i < count; ++i) out[i] = blendCoverage(coverage[i], foreground_, background_);
        return;
    }
    int i = 0;
    for (; i + 4 <= count; i += 4) four(out + i, coverage + i);
    // The last few again with the ones before them: the same pixels, written twice.
    if (i < count) four(out + count - 4, coverage + count - 4);
}

#if defined(QUORLEX_WIDE_BLEND)
inline void CoverageBlender::eight(QRgb* out, const QRgb* coverage) const {
    // four() on both halves of each register.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i rgb = _mm256_set1_epi32(0xFFFFFF);
    const __m256i by255 = _mm256_set1_epi16(static_cast<short>(0x8081));
    const __m256i bg16 = _mm256_broadcastsi128_si256(bg16_);
    const __m256i magnitude = _mm256_broadcastsi128_si256(magnitude_);
    const __m256i plus = _mm256_broadcastsi128_si256(plus_);
    const __m256i minus = _mm256_broadcastsi128_si256(minus_);
    const __m256i falls = _mm256_broadcastsi128_si256(falls_);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coverage));
    __m256i halves[2] = {_mm256_unpacklo_epi8(c, zero), _mm256_unpackhi_epi8(c, zero)};
    for (__m256i& h : halves) {
        const __m256i product = _mm256_mullo_epi16(magnitude, h);
        const __m256i rounded = _mm256_subs_epu16(_mm256_add_epi16(product, plus), minus);
        const __m256i step = _mm256_srli_epi16(_mm256_mulhi_epu16(rounded, by255), 7);
        h = _mm256_add_epi16(bg16, _mm256_sub_epi16(_mm256_xor_si256(step, falls), falls));
    }
    const __m256i mixed = _mm256_or_si256(_mm256_packus_epi16(halves[0], halves[1]),
                                          _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i full = _mm256_cmpeq_epi32(_mm256_and_si256(c, rgb), rgb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_blendv_epi8(mixed, _mm256_broadcastsi128_si256(fg_), full));
}

inline void CoverageBlender::wideLine(QRgb* out, const QRgb* coverage, int count) const {
    if (count < 4) {
        for (int i = 0; i < count; ++i)
            out[i] = blendCoverage(coverage[i], foreground_, background_);
        return;
    }
    // The last few again with the ones before them, as line() does.
    if (count < 8) {
        four(out, coverage);
        if (count > 4) four(out + count - 4, coverage + count - 4);
        return;
    }
    int i = 0;
    for (; i + 8 <= count; i += 8) eight(out + i, coverage + i);
    if (i < count) eight(out + count - 8, coverage + count - 8);
}
#endif
#else
inline CoverageBlender::CoverageBlender(QRgb foreground, QRgb background)
    : foreground_(foreground), background_(background) {}

inline void CoverageBlender::line(QRgb* out, const QRgb* coverage, int count) const {
    for (int i = 0; i < count; ++i) out[i] = blendCoverage(coverage[i], foreground_, background_);
}
#endif

}  // namespace quorlex::terminal
