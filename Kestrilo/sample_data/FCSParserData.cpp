// The DATA stage of the FCS reader: layout validation, decoding into columns, and the whole parse.
#include "sample_data/FCSParser.h"

#include "foundation/Clock.h"
#include "foundation/NumberText.h"
#include "sample_data/FCSParserDetail.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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

// One value kind of the DATA segment; Swap says the file's byte order is not the machine's.
struct Float32 {
    static constexpr size_t width = 4;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t) {
        uint32_t bits = load<uint32_t>(p);
        if constexpr (Swap) bits = __builtin_bswap32(bits);
        return std::bit_cast<float>(bits);
    }
};
struct Float64 {
    static constexpr size_t width = 8;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t) {
        uint64_t bits = load<uint64_t>(p);
        if constexpr (Swap) bits = __builtin_bswap64(bits);
        return static_cast<float>(std::bit_cast<double>(bits));
    }
};
struct UInt32 {
    static constexpr size_t width = 4;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t mask) {
        uint32_t value = load<uint32_t>(p);
        if constexpr (Swap) value = __builtin_bswap32(value);
        return static_cast<float>(value & mask);
    }
};
struct UInt16 {
    static constexpr size_t width = 2;
    template <bool Swap>
    static float get(const uint8_t* p, uint32_t mask) {
        uint16_t value = load<uint16_t>(p);
        if constexpr (Swap) value = __builtin_bswap16(value);
        return static_cast<float>(uint32_t(value) & mask);
    }
};

// Event-major values to parameter-major columns, a block of events at a time so the block stays in
// the first-level cache while each column of it is written in order.
template <class Kind, bool Swap>
void transpose(const uint8_t* segment, uint64_t tot, uint64_t par, float* const* columns, const uint32_t* masks) {
    const uint64_t stride = par * Kind::width;
    const uint64_t block = std::max<uint64_t>(16, (uint64_t(16) << 10) / stride);
    for (uint64_t first = 0; first < tot; first += block) {
        const uint64_t count = std::min(block, tot - first);
        const uint8_t* rows = segment + first * stride;
        for (uint64_t p = 0; p < par; ++p) {
            float* out = columns[p];
            if (!out) continue;
            out += first;
            const uint8_t* in = rows + p * Kind::width;
            const uint32_t mask = masks[p];
            for (uint64_t e = 0; e < count; ++e) out[e] = Kind::template get<Swap>(in + e * stride, mask);
        }
    }
}

template <class Kind>
void transposeInOrder(bool little, const uint8_t* segment, uint64_t tot, uint64_t par, float* const* columns,
                      const uint32_t* masks) {
    if (little == kHostLittle)
        transpose<Kind, false>(segment, tot, par, columns, masks);
    else
        transpose<Kind, true>(segment, tot, par, columns, masks);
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
    if (datatype != "F" && datatype != "D" && datatype != "I") return;
    if (start < 0 || tot < 1 || par < 1) return;
    const uint64_t width = uint64_t(valueWidth(datatype, bits));
    const auto values = checkedMul(uint64_t(par), uint64_t(tot));
    const auto size = values ? checkedMul(*values, width) : std::nullopt;
    const auto segment = size ? bytes.slice(uint64_t(start), *size) : std::nullopt;
    if (!segment) return;

    std::vector<float*> targets(size_t(par), nullptr);
    std::vector<uint32_t> masks(size_t(par), kAllBits);
    for (int64_t p = 0; p < par; ++p) {
        if (uint64_t(p) < columns.size() && columns[size_t(p)].size() >= uint64_t(tot)) targets[size_t(p)] = columns[size_t(p)].data();
        if (datatype == "I") masks[size_t(p)] = integerMask(p, pnR);
    }
    const uint8_t* data = segment->data();
    if (datatype == "F")
        transposeInOrder<Float32>(little, data, uint64_t(tot), uint64_t(par), targets.data(), masks.data());
    else if (datatype == "D")
        transposeInOrder<Float64>(little, data, uint64_t(tot), uint64_t(par), targets.data(), masks.data());
    else if (width == 2)
        transposeInOrder<UInt16>(little, data, uint64_t(tot), uint64_t(par), targets.data(), masks.data());
    else
        transposeInOrder<UInt32>(little, data, uint64_t(tot), uint64_t(par), targets.data(), masks.data());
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
    const uint64_t t2 = monotonicNanos();
    if (layout) applyLogScales(header, columns);

    ParsedFCS result;
    result.data.reserve(header.keptOriginalIndices.size());
    for (int64_t p : header.keptOriginalIndices) result.data.push_back(std::move(columns[size_t(p)]));
    const uint64_t t3 = monotonicNanos();
    addToCounters((keywordsDone - t0) + (t1 - validated), (validated - keywordsDone) + (t2 - t1), t3 - t2);

    detail::moveHeaderInto(result, std::move(header));
    return result;
}

}  // namespace FCSParser

}  // namespace kestrilo
