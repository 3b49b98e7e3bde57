// The DATA decoder's kernels against a plain reader of one value at a time, on arbitrary bytes and
// layouts: every kind (F, D, I of 16 and 32 bits), both byte orders, any parameter count and range
// masks, and columns it must skip. Each decoded value must carry the plain reader's bits.
//
// Bytes: [kind and order] [parameter count] [start offset] [range exponents, one a parameter] then
// the segment.
#include "sample_data/FCSParser.h"
#include "FuzzCheck.h"

#include <cmath>
#include <cstring>

using namespace kestrilo;

namespace {

uint64_t readUnsigned(const uint8_t* at, size_t width, bool little) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(at[little ? i : width - 1 - i]) << (8 * i);
    return v;
}

float plainValue(const uint8_t* at, const char* kind, int64_t bits, bool little, uint32_t mask) {
    if (kind[0] == 'F') {
        const uint32_t raw = uint32_t(readUnsigned(at, 4, little));
        float f;
        std::memcpy(&f, &raw, sizeof f);
        return f;
    }
    if (kind[0] == 'D') {
        const uint64_t raw = readUnsigned(at, 8, little);
        double d;
        std::memcpy(&d, &raw, sizeof d);
        return float(d);
    }
    return float(uint32_t(readUnsigned(at, bits <= 16 ? 2 : 4, little)) & mask);
}

bool sameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const struct {
        const char* kind;
        int64_t bits, width;
    } kKinds[] = {{"F", 32, 4}, {"D", 64, 8}, {"I", 16, 2}, {"I", 32, 4}, {"I", 8, 2}, {"I", 24, 4}};
    const auto& kind = kKinds[(data[0] & 0x7F) % 6];
    const bool little = data[0] & 0x80;
    const int64_t par = data[1] % 40 + 1;
    const size_t start = data[2] % 8;
    size_t at = 3;
    std::vector<double> pnR;
    for (int64_t p = 0; p < par && at < size; ++p, ++at) {
        const uint8_t e = data[at];
        pnR.push_back(e == 0 ? 0 : e == 1 ? std::nan("") : e >= 200 ? double(e) * 1e7 : std::ldexp(1.0, e % 34) - e % 3);
    }
    const std::vector<uint8_t> bytes(data + at, data + size);
    const int64_t tot = bytes.size() > start ? int64_t((bytes.size() - start) / (size_t(par) * size_t(kind.width))) : 0;
    if (tot < 1) return 0;

    std::vector<std::vector<float>> columns(size_t(par), std::vector<float>(size_t(tot), -7.0f));
    if (par > 2) columns[size_t(par) / 2].resize(size_t(tot) - 1);  // too short: left alone
    const std::vector<std::vector<float>> before = columns;
    FCSParser::decodeData(ByteView(bytes.data(), bytes.size()), int64_t(start), kind.kind, tot, par, columns, little, pnR,
                          kind.bits);
    for (int64_t p = 0; p < par; ++p) {
        if (columns[size_t(p)].size() < size_t(tot)) {
            fuzz::require(columns[size_t(p)] == before[size_t(p)], "a short column is not written");
            continue;
        }
        const uint32_t mask = FCSParser::integerMask(p, pnR);
        for (int64_t e = 0; e < tot; ++e) {
            const uint8_t* value = bytes.data() + start + (size_t(e) * size_t(par) + size_t(p)) * size_t(kind.width);
            fuzz::require(sameBits(columns[size_t(p)][size_t(e)], plainValue(value, kind.kind, kind.bits, little, mask)),
                          "every value as the plain reader reads it");
        }
    }
    return 0;
}
