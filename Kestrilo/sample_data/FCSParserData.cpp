// The DATA stage of the FCS reader: layout validation, decoding into columns, and the whole parse.
#include "sample_data/FCSParser.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/HugePages.h"
#include "foundation/NumberText.h"
#include "sample_data/FCSParserDetail.h"
#include "sample_data/SampleDataPerf.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#endif

namespace kestrilo {

double gPerfFcsTextParse = 0;
double gPerfFcsDataRead = 0;
double gPerfFcsTail = 0;

std::mutex& fcsParsePerfLock() {
    static std::mutex lock;
    return lock;
}

void resetFcsParsePerf() {
    std::lock_guard guard(fcsParsePerfLock());
    gPerfFcsTextParse = 0;
    gPerfFcsDataRead = 0;
    gPerfFcsTail = 0;
}

namespace FCSParser {

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

int64_t bitWidth(const HeaderInfo& header, int64_t n) {
    const std::string* value = detail::keyword(header, detail::parameterKey(n, 'B'));
    const int64_t bits = value ? leadingInt(*value) : 0;
    return bits == 0 ? 32 : bits;
}

int64_t valueWidth(const std::string& datatype, int64_t bits) {
    if (datatype == "D") return 8;
    if (datatype == "I") return bits <= 16 ? 2 : 4;
    return 4;
}

std::string widthText(int64_t n, int64_t bits) {
    std::string text = "$P";
    text += NumberText::integer(n);
    text += "B=";
    text += NumberText::integer(bits);
    return text;
}

template <class T>
T load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr bool kHostLittle = std::endian::native == std::endian::little;

#ifdef __SSE2__
__m128i swap32(__m128i v) {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));      // bytes within each half
    return _mm_or_si128(_mm_slli_epi32(v, 16), _mm_srli_epi32(v, 16)); // then the halves
}

// Unsigned 32-bit integers to the nearest float: both halves convert exactly, and their sum is
// rounded once.
__m128 unsignedToFloat(__m128i v) {
    const __m128 high = _mm_cvtepi32_ps(_mm_srli_epi32(v, 16));
    const __m128 low = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)));
    return _mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(65536.0f)), low);
}
#endif

// One value kind of the DATA segment; Swap says the file's byte order is not the machine's. get
// reads one value; where SSE2 is there, four reads four neighbouring values of one event.
struct Float32 {
    static constexpr size_t width = 4;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t) {
        uint32_t bits = load<uint32_t>(p);
        if constexpr (Swap) bits = __builtin_bswap32(bits);
        return std::bit_cast<float>(bits);
    }
#ifdef __SSE2__
    static constexpr bool vector = true;
    template <bool Swap>
    static __m128 four(const uint8_t* p, __m128i) {
        __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Swap) bits = swap32(bits);
        return _mm_castsi128_ps(bits);
    }
#endif
};
struct Float64 {
    static constexpr size_t width = 8;
    static constexpr bool vector = false;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t) {
        uint64_t bits = load<uint64_t>(p);
        if constexpr (Swap) bits = __builtin_bswap64(bits);
        return static_cast<float>(std::bit_cast<double>(bits));
    }
#ifdef __SSE2__
    template <bool Swap>
    static __m128 four(const uint8_t*, __m128i) { return _mm_setzero_ps(); }  // never called
#endif
};
struct UInt32 {
    static constexpr size_t width = 4;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t mask) {
        uint32_t value = load<uint32_t>(p);
        if constexpr (Swap) value = __builtin_bswap32(value);
        return static_cast<float>(value & mask);
    }
#ifdef __SSE2__
    static constexpr bool vector = true;
    template <bool Swap>
    static __m128 four(const uint8_t* p, __m128i mask) {
        __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Swap) value = swap32(value);
        return unsignedToFloat(_mm_and_si128(value, mask));
    }
#endif
};
struct UInt16 {
    static constexpr size_t width = 2;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t mask) {
        uint16_t value = load<uint16_t>(p);
        if constexpr (Swap) value = __builtin_bswap16(value);
        return static_cast<float>(uint32_t(value) & mask);
    }
#ifdef __SSE2__
    static constexpr bool vector = true;
    template <bool Swap>
    static __m128 four(const uint8_t* p, __m128i mask) {
        __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if constexpr (Swap) value = _mm_or_si128(_mm_slli_epi16(value, 8), _mm_srli_epi16(value, 8));
        value = _mm_and_si128(_mm_unpacklo_epi16(value, _mm_setzero_si128()), mask);
        return _mm_cvtepi32_ps(value);  // at most 65535: exact as a signed conversion
    }
    // Eight neighbouring values: one load and one byte swap for two groups of four.
    template <bool Swap>
    static void eight(const uint8_t* p, __m128i lowMask, __m128i highMask, __m128& low, __m128& high) {
        __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if constexpr (Swap) value = _mm_or_si128(_mm_slli_epi16(value, 8), _mm_srli_epi16(value, 8));
        low = _mm_cvtepi32_ps(_mm_and_si128(_mm_unpacklo_epi16(value, _mm_setzero_si128()), lowMask));
        high = _mm_cvtepi32_ps(_mm_and_si128(_mm_unpackhi_epi16(value, _mm_setzero_si128()), highMask));
    }
#endif
};

#ifdef __SSE2__
void store4(float* const* out, uint64_t e, bool stream, __m128 r0, __m128 r1, __m128 r2, __m128 r3) {
    if (stream) {
        _mm_stream_ps(out[0] + e, r0);
        _mm_stream_ps(out[1] + e, r1);
        _mm_stream_ps(out[2] + e, r2);
        _mm_stream_ps(out[3] + e, r3);
    } else {
        _mm_storeu_ps(out[0] + e, r0);
        _mm_storeu_ps(out[1] + e, r1);
        _mm_storeu_ps(out[2] + e, r2);
        _mm_storeu_ps(out[3] + e, r3);
    }
}

bool alignedAt(float* const* out, size_t count, uint64_t e) {
    for (size_t i = 0; i < count; ++i)
        if ((reinterpret_cast<uintptr_t>(out[i] + e) & 15) != 0) return false;
    return true;
}
#endif

// Columns p to p + 3 of events [begin, end) of a block, four events at a time: four loads, one
// 4 x 4 transpose, four stores. The columns are written once and not read back soon, so aligned
// columns bypass the cache.
template <class Kind, bool Swap>
uint64_t transposeFour(const uint8_t* rows, uint64_t stride, uint64_t begin, uint64_t end, uint64_t p,
                       float* const* out, const uint32_t* masks) {
#ifdef __SSE2__
    if constexpr (Kind::vector) {
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + p));
        const uint8_t* in = rows + p * Kind::width;
        const bool stream = alignedAt(out, 4, begin);
        uint64_t e = begin;
        for (; e + 4 <= end; e += 4) {
            const uint8_t* at = in + e * stride;
            __m128 r0 = Kind::template four<Swap>(at, mask);
            __m128 r1 = Kind::template four<Swap>(at + stride, mask);
            __m128 r2 = Kind::template four<Swap>(at + 2 * stride, mask);
            __m128 r3 = Kind::template four<Swap>(at + 3 * stride, mask);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            store4(out, e, stream, r0, r1, r2, r3);
        }
        return e;
    }
#endif
    return begin;
}

#ifdef __SSE2__
// 16-bit columns p to p + 7: one load serves eight parameters of an event.
template <bool Swap>
uint64_t transposeEight16(const uint8_t* rows, uint64_t stride, uint64_t begin, uint64_t end, uint64_t p,
                          float* const* out, const uint32_t* masks) {
    const __m128i lowMask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + p));
    const __m128i highMask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + p + 4));
    const uint8_t* in = rows + p * UInt16::width;
    const bool stream = alignedAt(out, 8, begin);
    uint64_t e = begin;
    for (; e + 4 <= end; e += 4) {
        const uint8_t* at = in + e * stride;
        __m128 a0, a1, a2, a3, b0, b1, b2, b3;
        UInt16::eight<Swap>(at, lowMask, highMask, a0, b0);
        UInt16::eight<Swap>(at + stride, lowMask, highMask, a1, b1);
        UInt16::eight<Swap>(at + 2 * stride, lowMask, highMask, a2, b2);
        UInt16::eight<Swap>(at + 3 * stride, lowMask, highMask, a3, b3);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        store4(out, e, stream, a0, a1, a2, a3);
        store4(out + 4, e, stream, b0, b1, b2, b3);
    }
    return e;
}

// The same with AVX2: one byte shuffle swaps, and each event's eight values widen, mask and convert
// in one register. The 4 x 4 transposes run in both lanes at once: lane 0 holds columns p to p + 3,
// lane 1 columns p + 4 to p + 7.
template <bool Swap>
__attribute__((target("avx2"))) inline __m256 row16(const uint8_t* at, __m256i mask) {
    __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    if constexpr (Swap) value = _mm_shuffle_epi8(value, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_cvtepu16_epi32(value), mask));  // exact: at most 65535
}

template <bool Stream>
__attribute__((target("avx2"))) inline void store2(float* low, float* high, __m256 v) {
    if constexpr (Stream) {
        _mm_stream_ps(low, _mm256_castps256_ps128(v));
        _mm_stream_ps(high, _mm256_extractf128_ps(v, 1));
    } else {
        _mm_storeu_ps(low, _mm256_castps256_ps128(v));
        _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
    }
}

template <bool Swap, bool Stream>
__attribute__((target("avx2"))) uint64_t eight16Avx2(const uint8_t* in, uint64_t stride, uint64_t begin,
                                                      uint64_t end, float* const* out, __m256i mask) {
    uint64_t e = begin;
    for (; e + 4 <= end; e += 4) {
        const uint8_t* at = in + e * stride;
        const __m256 r0 = row16<Swap>(at, mask), r1 = row16<Swap>(at + stride, mask);
        const __m256 r2 = row16<Swap>(at + 2 * stride, mask), r3 = row16<Swap>(at + 3 * stride, mask);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        store2<Stream>(out[0] + e, out[4] + e, _mm256_shuffle_ps(t0, t2, 0x44));
        store2<Stream>(out[1] + e, out[5] + e, _mm256_shuffle_ps(t0, t2, 0xEE));
        store2<Stream>(out[2] + e, out[6] + e, _mm256_shuffle_ps(t1, t3, 0x44));
        store2<Stream>(out[3] + e, out[7] + e, _mm256_shuffle_ps(t1, t3, 0xEE));
    }
    return e;
}

template <bool Swap>
__attribute__((target("avx2"))) uint64_t transposeEight16Avx2(const uint8_t* rows, uint64_t stride, uint64_t begin,
                                                              uint64_t end, uint64_t p, float* const* out,
                                                              const uint32_t* masks) {
    const __m256i mask = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(masks + p));
    const uint8_t* in = rows + p * UInt16::width;
    return alignedAt(out, 8, begin) ? eight16Avx2<Swap, true>(in, stride, begin, end, out, mask)
                                    : eight16Avx2<Swap, false>(in, stride, begin, end, out, mask);
}

bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Event-major values to parameter-major columns, a block of events at a time so the block stays in
// the first-level cache while each column of it is written in order. Event e is at segment +
// e x stride; columns[p] is the whole column of parameter p, or null when nobody keeps it.
template <class Kind, bool Swap>
void transpose(const uint8_t* segment, uint64_t tot, uint64_t par, float* const* columns, const uint32_t* masks) {
    const uint64_t stride = par * Kind::width;
    const uint64_t block = std::max<uint64_t>(16, (uint64_t(16) << 10) / stride) & ~uint64_t(3);
    const auto scalar = [&](uint64_t q, uint64_t from, uint64_t to) {
        if (!columns[q]) return;
        for (uint64_t e = from; e < to; ++e)
            columns[q][e] = Kind::template get<Swap>(segment + e * stride + q * Kind::width, masks[q]);
    };
    const auto present = [&](uint64_t q, uint64_t n) {
        return std::find(columns + q, columns + q + n, nullptr) == columns + q + n;
    };
    for (uint64_t first = 0; first < tot; first += block) {
        const uint64_t end = std::min(block, tot - first) + first;
        uint64_t p = 0;
#ifdef __SSE2__
        if constexpr (std::is_same_v<Kind, UInt16>) {
            const bool avx2 = hasAvx2();  // checked at run time: the binary must run on any x86-64
            for (; p + 8 <= par && present(p, 8); p += 8) {
                const uint64_t done = avx2 ? transposeEight16Avx2<Swap>(segment, stride, first, end, p, columns + p, masks)
                                           : transposeEight16<Swap>(segment, stride, first, end, p, columns + p, masks);
                for (uint64_t q = p; q < p + 8; ++q) scalar(q, done, end);
            }
        }
#endif
        for (; p + 4 <= par; p += 4) {
            const uint64_t done =
                present(p, 4) ? transposeFour<Kind, Swap>(segment, stride, first, end, p, columns + p, masks) : first;
            for (uint64_t q = p; q < p + 4; ++q) scalar(q, done, end);
        }
        for (; p < par; ++p) scalar(p, first, end);
    }
#ifdef __SSE2__
    _mm_sfence();  // the streamed stores are visible before the columns are handed on
#endif
}

template <class Kind>
void transposeInOrder(bool little, const uint8_t* segment, uint64_t tot, uint64_t par, float* const* columns,
                      const uint32_t* masks) {
    if (little == kHostLittle)
        transpose<Kind, false>(segment, tot, par, columns, masks);
    else
        transpose<Kind, true>(segment, tot, par, columns, masks);
}

// events rows of the DATA segment at rows into targets[p][0, events) (null: not kept).
void decodeRows(const uint8_t* rows, uint64_t events, uint64_t par, const std::string& datatype, uint64_t width,
                bool little, float* const* targets, const uint32_t* masks) {
    if (datatype == "F")
        transposeInOrder<Float32>(little, rows, events, par, targets, masks);
    else if (datatype == "D")
        transposeInOrder<Float64>(little, rows, events, par, targets, masks);
    else if (width == 2)
        transposeInOrder<UInt16>(little, rows, events, par, targets, masks);
    else
        transposeInOrder<UInt32>(little, rows, events, par, targets, masks);
}

std::vector<uint32_t> masksOf(const std::string& datatype, int64_t par, const std::vector<double>& pnR) {
    std::vector<uint32_t> masks(size_t(par), kAllBits);
    if (datatype == "I")
        for (int64_t p = 0; p < par; ++p) masks[size_t(p)] = integerMask(p, pnR);
    return masks;
}

void addToCounters(uint64_t textNanos, uint64_t dataNanos, uint64_t tailNanos) {
    std::lock_guard guard(fcsParsePerfLock());
    gPerfFcsTextParse += double(textNanos) / 1e9;
    gPerfFcsDataRead += double(dataNanos) / 1e9;
    gPerfFcsTail += double(tailNanos) / 1e9;
}

// v becomes zero x 10^(decades / r x v) for each logarithmic parameter that is kept.
void applyLogScales(const HeaderInfo& header, std::vector<std::vector<float>>& columns) {
    for (const auto& [p, scale] : header.logScale) {
        if (p < 0 || uint64_t(p) >= columns.size() || columns[size_t(p)].empty()) continue;
        const auto range = header.logChannelRange.find(p);
        if (range == header.logChannelRange.end() || !(range->second > 0)) continue;
        const double perValue = scale.first / range->second;
        const double zero = scale.second;
        for (float& v : columns[size_t(p)]) v = static_cast<float>(zero * std::pow(10.0, perValue * double(v)));
    }
}

// When each stage of a parse ended, for the perf counters.
struct StageTimes {
    uint64_t start, keywords, validated, channels, decoded;
};

// The kept columns in file order (logarithmic ones scaled when decoded) with the header's fields.
ParsedFCS assemble(HeaderInfo&& header, std::vector<std::vector<float>>& columns, bool decoded, StageTimes t) {
    if (decoded) applyLogScales(header, columns);
    ParsedFCS result;
    result.data.reserve(header.keptOriginalIndices.size());
    for (int64_t p : header.keptOriginalIndices) result.data.push_back(std::move(columns[size_t(p)]));
    const uint64_t done = monotonicNanos();
    addToCounters((t.keywords - t.start) + (t.channels - t.validated), (t.validated - t.keywords) + (t.decoded - t.channels),
                  done - t.decoded);
    detail::moveHeaderInto(result, std::move(header));
    return result;
}

}  // namespace

std::optional<DataLayout> validateDataLayout(const HeaderInfo& header, int64_t fileLength) {
    if (header.tot < 1) return std::nullopt;
    const std::string& datatype = header.datatype;
    if (datatype != "F" && datatype != "D" && datatype != "I") throw FCSError::unsupportedDatatype(datatype);
    const std::string* modeValue = detail::keyword(header, "$MODE");
    const std::string mode = detail::upperCased(modeValue ? std::string_view(*modeValue) : std::string_view("L"));
    if (mode != "L") throw FCSError::unsupportedMode(mode);
    const int64_t bits = bitWidth(header, 1);
    if (datatype == "I") {
        if (bits != 16 && bits != 32) throw FCSError::unsupportedIntegerBitWidth(widthText(1, bits));
        for (int64_t n = 2; n <= header.par; ++n) {
            const int64_t other = bitWidth(header, n);
            if (other != bits) throw FCSError::unsupportedIntegerBitWidth(widthText(1, bits) + " " + widthText(n, other));
        }
    }
    const int64_t width = valueWidth(datatype, bits);
    // Every value is two bytes or more: without the keyword its byte order would only be a guess, and a
    // wrong guess gives every column with its bytes swapped and no word said.
    if (!detail::keyword(header, "$BYTEORD")) throw FCSError::unsupportedByteOrder("");
    // Any other order would read every value with its bytes shuffled.
    const auto order = detail::byteOrder(header.byteord);
    if (!order || (order->count != width && order->count != 4)) throw FCSError::unsupportedByteOrder(header.byteord);
    int64_t size = 0;
    if (__builtin_mul_overflow(header.par, header.tot, &size) || __builtin_mul_overflow(size, width, &size))
        throw FCSError::badEventCount(header.tot);
    int64_t end = 0;
    if (__builtin_add_overflow(header.datStart, size, &end)) end = std::numeric_limits<int64_t>::max();
    if (header.datStart < 1 || end > fileLength) throw FCSError::dataOutOfBounds(end, fileLength);
    return DataLayout{bits, width};
}

uint32_t integerMask(int64_t p, const std::vector<double>& pnR) {
    const bool inside = p >= 0 && uint64_t(p) < pnR.size();
    const double x = inside ? pnR[size_t(p)] : 262144.0;
    if (!(x > 0) || !std::isfinite(x)) return kAllBits;
    const double b = std::ceil(std::log2(x));
    if (b < 1 || b > 31) return kAllBits;
    return (uint32_t(1) << int(b)) - 1;
}

void decodeData(ByteView bytes, int64_t start, const std::string& datatype, int64_t tot, int64_t par,
                std::vector<std::vector<float>>& columns, bool little, const std::vector<double>& pnR,
                int64_t bits) {
    if (par < 1 || uint64_t(par) > bytes.size()) return;   // no segment of par values fits: nothing to size
    std::vector<float*> targets(size_t(par), nullptr);
    for (int64_t p = 0; p < par; ++p)
        if (uint64_t(p) < columns.size() && columns[size_t(p)].size() >= uint64_t(std::max<int64_t>(tot, 0)))
            targets[size_t(p)] = columns[size_t(p)].data();
    decodeData(bytes, start, datatype, tot, par, targets.data(), little, pnR, bits);
}

void decodeData(ByteView bytes, int64_t start, const std::string& datatype, int64_t tot, int64_t par,
                float* const* columns, bool little, const std::vector<double>& pnR, int64_t bits) {
    if (datatype != "F" && datatype != "D" && datatype != "I") return;
    if (start < 0 || tot < 1 || par < 1) return;
    const uint64_t width = uint64_t(valueWidth(datatype, bits));
    const auto values = checkedMul(uint64_t(par), uint64_t(tot));
    const auto size = values ? checkedMul(*values, width) : std::nullopt;
    const auto segment = size ? bytes.slice(uint64_t(start), *size) : std::nullopt;
    if (!segment) return;
    const std::vector<uint32_t> masks = masksOf(datatype, par, pnR);
    decodeRows(segment->data(), uint64_t(tot), uint64_t(par), datatype, width, little, columns, masks.data());
}

ParsedFCS parse(ByteView bytes, const NameSet& forceKeep) {
    const uint64_t t0 = monotonicNanos();
    HeaderInfo header = detail::readHeaderAndKeywords(bytes);
    const uint64_t keywordsDone = monotonicNanos();
    // Validated before the channel list is built: the same failures in the same order (building
    // channels cannot fail), and nothing sized by a refused file's counts is made.
    const auto layout = validateDataLayout(header, int64_t(bytes.size()));
    const uint64_t validated = monotonicNanos();
    detail::buildChannels(header, forceKeep);
    const uint64_t t1 = monotonicNanos();

    // Only kept parameters get a column: the others would be dropped unread.
    std::vector<std::vector<float>> columns(size_t(header.par));
    if (layout) {
        for (int64_t p : header.keptOriginalIndices) columns[size_t(p)].resize(size_t(header.tot));
        decodeData(bytes, header.datStart, header.datatype, header.tot, header.par, columns, header.little,
                   header.pnR, layout->bits);
    }
    return assemble(std::move(header), columns, layout.has_value(), {t0, keywordsDone, validated, t1, monotonicNanos()});
}

namespace {

// Columns of tot values for the kept parameters (empty for the others), allocated side by side on
// the pool so the kernel's page faults spread over the cores, on huge pages where it grants them.
std::vector<std::vector<float>> keptColumns(const HeaderInfo& header) {
    std::vector<std::vector<float>> columns(size_t(header.par));
    const std::vector<int64_t>& kept = header.keptOriginalIndices;
    concurrentPerform(int64_t(kept.size()), [&](int64_t k) {
        columns[size_t(kept[size_t(k)])] = hugePageVector<float>(size_t(header.tot));
    });
    return columns;
}

// The DATA segment read in pieces of whole events into a buffer per worker (reused, so its pages
// stay warm) and decoded from there into the columns; pieces start on multiples of 16 events, so
// workers never share a cache line of a column.
void readAndDecode(const FileHandle& file, const HeaderInfo& header, const DataLayout& layout,
                   std::vector<std::vector<float>>& columns) {
    constexpr uint64_t kPieceBytes = uint64_t{1} << 21;
    const uint64_t par = uint64_t(header.par), tot = uint64_t(header.tot);
    const uint64_t stride = par * uint64_t(layout.width);   // validated: par x tot x width fits the file
    const uint64_t pieceEvents = std::max<uint64_t>(16, (kPieceBytes / stride) & ~uint64_t(15));
    const uint64_t pieces = (tot + pieceEvents - 1) / pieceEvents;
    const uint64_t start = uint64_t(header.datStart);
    file.adviseSequential(start, stride * tot);
    std::vector<float*> targets(size_t(par), nullptr);
    for (uint64_t p = 0; p < par; ++p)
        if (!columns[size_t(p)].empty()) targets[size_t(p)] = columns[size_t(p)].data();
    const std::vector<uint32_t> masks = masksOf(header.datatype, header.par, header.pnR);
    const int64_t workers = std::min<int64_t>(int64_t(pieces), activeProcessorCount());
    std::atomic<uint64_t> next{0};
    concurrentPerform(workers, [&](int64_t) {
        std::vector<uint8_t> buffer;
        std::vector<float*> at(static_cast<size_t>(par));
        for (uint64_t piece = next++; piece < pieces; piece = next++) {
            const uint64_t first = piece * pieceEvents, events = std::min(pieceEvents, tot - first);
            buffer.resize(size_t(events * stride));
            if (file.readAt(start + first * stride, buffer) != buffer.size())
                throw FileError("read", file.path(), EIO, "the file ended inside its DATA segment");
            for (uint64_t p = 0; p < par; ++p) at[size_t(p)] = targets[size_t(p)] ? targets[size_t(p)] + first : nullptr;
            decodeRows(buffer.data(), events, par, header.datatype, uint64_t(layout.width), header.little, at.data(),
                       masks.data());
        }
    });
}

}  // namespace

ParsedFCS parseFile(const std::filesystem::path& path, const NameSet& forceKeep) {
    const uint64_t t0 = monotonicNanos();
    FileHandle file = FileHandle::openForReading(path);
    const uint64_t size = file.seekToEnd();
    // The bytes parse() would read the HEADER and TEXT from: up to the last TEXT byte the HEADER names.
    std::vector<uint8_t> head(size_t(std::min<uint64_t>(size, uint64_t(kHeaderBytes))));
    head.resize(file.readAt(0, head));
    if (const auto range = textRange(ByteView(head)); range && uint64_t(range->second) >= head.size() &&
                                                      uint64_t(range->second) < size) {
        head.resize(size_t(range->second) + 1);
        head.resize(file.readAt(0, head));
    }
    HeaderInfo header = detail::readHeaderAndKeywords(ByteView(head));
    const uint64_t keywordsDone = monotonicNanos();
    const int64_t fileLength = size > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                   : int64_t(size);
    const auto layout = validateDataLayout(header, fileLength);
    const uint64_t validated = monotonicNanos();
    detail::buildChannels(header, forceKeep);
    const uint64_t t1 = monotonicNanos();

    std::vector<std::vector<float>> columns(size_t(header.par));
    if (layout) {
        columns = keptColumns(header);
        readAndDecode(file, header, *layout, columns);
    }
    closeQuietly(file);
    return assemble(std::move(header), columns, layout.has_value(), {t0, keywordsDone, validated, t1, monotonicNanos()});
}

}  // namespace FCSParser

}  // namespace kestrilo
