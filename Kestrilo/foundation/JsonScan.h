#pragma once
// Finding the bytes of JSON text that need attention, sixteen at a time where SSE2 is there. For the
// JSON reader and writer only.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrilo::JsonScan {

// The first byte in [p, end) that is '"' or '\\', or also '/' (Slash), or also a control byte or a
// byte from 0x80 up (Unusual); end when there is none.
template <bool Slash, bool Unusual>
inline const char* find(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
        if constexpr (Slash) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, slash));
        // A signed compare: bytes from 0x80 up are negative, so one test finds them and the controls.
        if constexpr (Unusual) hit = _mm_or_si128(hit, _mm_cmplt_epi8(v, space));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto c = static_cast<uint8_t>(*p);
        if (c == '"' || c == '\\' || (Slash && c == '/') || (Unusual && (c < 0x20 || c >= 0x80))) return p;
    }
    return p;
}

}  // namespace kestrilo::JsonScan
