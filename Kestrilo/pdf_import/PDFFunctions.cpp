/*
 * Evaluates a PDF function at one input and gives its output values, or none when the function
 * cannot be worked out. evaluateFunction resolves the object, clamps the input to Domain and
 * branches on FunctionType; a stitching function picks one piece and calls evaluateFunction again
 * one level deeper. Sampled functions go through sampled, which interpolates between values that
 * readSampleBits cuts from the decoded stream. The array readers resolve the entry and each of its
 * elements, so callers work on plain numbers. Nothing is kept between calls.
 */
#include "pdf_import/PDFFunctions.h"

#include "foundation/Unicode.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFFunction4.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

// Expects x already clamped to d0...d1. Only the first Size entry is used, as there is one input;
// each output is interpolated on its own and then mapped onto its Range pair.
std::optional<std::vector<double>> sampled(const PDFDocument2& doc, const PDFObj& fn, const PDFObj::Dict& dict,
                                           double x, double d0, double d1) {
    const std::optional<std::vector<uint8_t>> data = doc.decodeStream(fn);
    if (!data) return std::nullopt;
    const std::optional<std::vector<int64_t>> size = intArray(dict, "Size", doc);
    if (!size || size->empty() || (*size)[0] < 2) return std::nullopt;
    const int64_t s = (*size)[0];
    int64_t bps = 8;
    if (auto it = dict.find("BitsPerSample"); it != dict.end()) {
        const PDFObj v = doc.resolve(it->second);
        if (v.isNumber()) {
            const std::optional<int64_t> b = v.intValue();
            if (!b || *b < 0 || *b > 64) return std::nullopt;  // no sample is wider than 64 bits
            bps = *b;
        }
    }
    const std::optional<std::vector<double>> range = numberArray(dict, "Range", doc);
    if (!range || range->size() < 2) return std::nullopt;
    // Range sets the number of outputs, two entries each; an odd last entry is dropped, so five
    // entries give two outputs.
    const size_t m = range->size() / 2;
    std::vector<double> encode = numberArray(dict, "Encode", doc).value_or(std::vector<double>{});
    // Without Encode the domain is spread over all samples, from index 0 to s - 1.
    if (encode.empty()) encode = {0, static_cast<double>(s - 1)};  // also when present but empty
    const double e0 = encode[0];
    const double span = encode.size() >= 2 ? encode[1] - encode[0] : static_cast<double>(s - 1);
    const double t = d0 < d1 ? (x - d0) / (d1 - d0) : 0;
    double e = e0 + t * span;
    // Written as a negation so that NaN also becomes 0; the cast to an index below needs a finite
    // value in range.
    if (!(e > 0)) e = 0;
    if (e > static_cast<double>(s - 1)) e = static_cast<double>(s - 1);
    // Between samples the function interpolates: linearly, or along a cubic through the
    // neighbouring samples for Order 3 (a Catmull-Rom curve, straight at the ends).
    bool cubic = false;
    if (auto it = dict.find("Order"); it != dict.end()) cubic = doc.resolve(it->second).intValue() == 3;
    const int64_t i0 = static_cast<int64_t>(std::floor(e));  // e lies in 0...s - 1
    const int64_t i1 = std::min(i0 + 1, s - 1);
    // With s = 5, a domain of 0...1 and x = 0.3, e is 1.2: i0 = 1, i1 = 2 and f = 0.2. On the last
    // sample i1 equals i0 and f is 0.
    const double f = e - static_cast<double>(i0);
    const int b = static_cast<int>(std::min<int64_t>(bps, 63));
    const double maxValue = b == 0 ? 0 : std::ldexp(1.0, b) - 1;
    const auto sampleAt = [&](int64_t index, size_t j) -> std::optional<double> {
        // The m outputs of one sample point lie next to each other. Index 2, output 1 with m = 3
        // is sample 2 * 3 + 1 = 7, which at 8 bits starts at bit 56. Size comes from the file,
        // hence the checked arithmetic.
        const std::optional<uint64_t> base = checkedMul(static_cast<uint64_t>(index), m);
        const std::optional<uint64_t> sample = base ? checkedAdd(*base, j) : std::nullopt;
        const std::optional<uint64_t> bit = sample ? checkedMul(*sample, static_cast<uint64_t>(bps)) : std::nullopt;
        if (!bit) return std::nullopt;
        const uint64_t v = readSampleBits(*data, *bit, static_cast<uint64_t>(bps));
        return maxValue == 0 ? 0 : static_cast<double>(v) / maxValue;
    };
    std::vector<double> out;
    out.reserve(m);
    for (size_t j = 0; j < m; ++j) {
        const std::optional<double> a = sampleAt(i0, j), c = sampleAt(i1, j);
        if (!a || !c) return std::nullopt;
        double normalised = *a + f * (*c - *a);
        if (cubic && f > 0) {
            // At either end the missing neighbour is put on the straight line through a and c, so
            // the curve has no extra bend there.
            const std::optional<double> before = i0 > 0 ? sampleAt(i0 - 1, j) : std::optional<double>(2 * *a - *c);
            const std::optional<double> after = i1 + 1 < s ? sampleAt(i1 + 1, j) : std::optional<double>(2 * *c - *a);
            if (!before || !after) return std::nullopt;
            const double f2 = f * f, f3 = f2 * f;
            normalised = 0.5 * (2 * *a + (*c - *before) * f + (2 * *before - 5 * *a + 4 * *c - *after) * f2 +
                                (3 * *a - *before - 3 * *c + *after) * f3);
            // The cubic can overshoot its samples: 0, 1, 1, 0 at f = 0.5 gives 1.125, which would
            // leave the Range.
            normalised = std::clamp(normalised, 0.0, 1.0);
        }
        out.push_back((*range)[2 * j] + normalised * ((*range)[2 * j + 1] - (*range)[2 * j]));
    }
    return out;
}

}  // namespace

// Reads bits from the highest of each byte down: from byte 10110100, offset 2 and count 3 give
// 110, that is 6. Reading stops at the end of the data or when the bit position wraps round, so an
// offset past the end gives 0.
uint64_t readSampleBits(const std::vector<uint8_t>& data, uint64_t bitOffset, uint64_t count) {
    uint64_t v = 0;
    for (uint64_t k = 0; k < count; ++k) {
        const uint64_t bit = bitOffset + k;
        if (bit < bitOffset || bit / 8 >= data.size()) break;
        v = v << 1 | ((data[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return v;
}

// None means the entry is missing or no array; an empty array gives an empty vector, so callers
// still check the size.
std::optional<std::vector<double>> numberArray(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc) {
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    const PDFObj value = doc.resolve(it->second);
    if (!value.isArray()) return std::nullopt;
    std::vector<double> out;
    out.reserve(value.array().size());
    for (const PDFObj& e : value.array()) {
        const PDFObj v = doc.resolve(e);
        // A non-number becomes 0 instead of being skipped, which keeps later entries in their
        // positions and pairs intact.
        out.push_back(v.isNumber() ? v.number() : 0.0);
    }
    return out;
}

std::optional<std::vector<int64_t>> intArray(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc) {
    const std::optional<std::vector<double>> numbers = numberArray(dict, key, doc);
    if (!numbers) return std::nullopt;
    std::vector<int64_t> out;
    out.reserve(numbers->size());
    for (double d : *numbers) out.push_back(checkedInt64(d).value_or(0));
    return out;
}

std::optional<std::array<double, 6>> matrixValue(const PDFObj::Dict& dict, std::string_view key, const PDFDocument2& doc) {
    const std::optional<std::vector<double>> n = numberArray(dict, key, doc);
    if (!n || n->size() != 6) return std::nullopt;
    return std::array<double, 6>{(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
}

std::optional<std::vector<double>> evaluateFunction(const PDFDocument2& doc, const PDFObj& function, double x, int depth) {
    // The outermost call has depth 0, so kMaxFunctionDepth nested stitching levels are still
    // evaluated below it.
    if (depth > kMaxFunctionDepth) return std::nullopt;
    const PDFObj fn = doc.resolve(function);
    const PDFObj::Dict* dict = fn.dictValue();
    if (!dict || dict->empty()) return std::nullopt;
    const PDFObj type = doc.resolve(fn["FunctionType"]);
    if (!type.isNumber()) return std::nullopt;
    const std::optional<int64_t> kind = type.intValue();
    if (!kind) return std::nullopt;
    double d0 = 0, d1 = 1;
    if (const auto domain = numberArray(*dict, "Domain", doc); domain && domain->size() >= 2) {
        d0 = (*domain)[0];
        d1 = (*domain)[1];
    }
    // Comparisons are ordered so that a NaN input ends up as d0.
    double xc = d0 < x ? x : d0;
    if (d1 < xc) xc = d1;
    switch (*kind) {
    case 0: return sampled(doc, fn, *dict, xc, d0, d1);
    case 2: {
        const std::vector<double> c0 = numberArray(*dict, "C0", doc).value_or(std::vector<double>{0});
        const std::vector<double> c1 = numberArray(*dict, "C1", doc).value_or(std::vector<double>{1});
        const PDFObj nObj = doc.resolve(fn["N"]);
        const double n = nObj.isNumber() ? nObj.number() : 1;
        double t = d0 < d1 ? (xc - d0) / (d1 - d0) : 0;
        t = std::pow(t, n);
        const size_t count = std::max(c0.size(), c1.size());
        std::vector<double> out(count);
        for (size_t i = 0; i < count; ++i) {
            // The shorter of C0 and C1 is filled up with 0. For C0 [0], C1 [1 0.5], N 2 and t =
            // 0.5 before the power, the outputs are 0.25 and 0.125.
            const double a = i < c0.size() ? c0[i] : 0, b = i < c1.size() ? c1[i] : 0;
            out[i] = a + t * (b - a);
        }
        return out;
    }
    case 3: {
        const PDFObj functions = doc.resolve(fn["Functions"]);
        if (!functions.isArray() || functions.array().empty()) return std::nullopt;
        const size_t k = functions.array().size();
        const std::vector<double> bounds = numberArray(*dict, "Bounds", doc).value_or(std::vector<double>{});
        const std::vector<double> encode = numberArray(*dict, "Encode", doc).value_or(std::vector<double>{});
        size_t j = 0;
        double lo = d0, hi = d1;
        if (!bounds.empty()) {
            // Counts the bounds at or below xc, so an input exactly on a bound belongs to the
            // piece after it. The cap at k - 1 keeps surplus bounds from pointing past the last
            // function.
            size_t i = 0;
            while (i < bounds.size() && !(bounds[i] > xc)) ++i;
            j = std::min(i, k - 1);
            lo = j > 0 ? bounds[j - 1] : d0;
            hi = j < bounds.size() ? bounds[j] : d1;
        }
        const double e0 = 2 * j < encode.size() ? encode[2 * j] : 0;
        const double e1 = 2 * j + 1 < encode.size() ? encode[2 * j + 1] : 1;
        // Domain 0...1, Bounds [0.5], Encode [0 1 1 0] and xc = 0.75 choose piece 1 with lo 0.5,
        // hi 1 and u 0.5; its input is 1 + 0.5 * (0 - 1) = 0.5. A piece of no width uses its first
        // Encode value.
        const double u = lo < hi ? (xc - lo) / (hi - lo) : 0;
        const PDFObj& sub = functions.array()[j];
        if (sub.isArray()) return std::nullopt;
        return evaluateFunction(doc, sub, e0 + u * (e1 - e0), depth + 1);
    }
    case 4: {
        const std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(fn);
        if (!bytes || bytes->empty()) return std::nullopt;
        const std::optional<std::vector<double>> range = numberArray(*dict, "Range", doc);
        if (!range || range->size() < 2) return std::nullopt;
        // The calculator program does not state its number of outputs, so Range is required and
        // supplies it; the loop below indexes that many results.
        const int64_t m = static_cast<int64_t>(range->size() / 2);
        const std::string text(bytes->begin(), bytes->end());
        const std::string program = Unicode::isValidUtf8(text) ? text : Unicode::decodeUtf8Lossy(text);
        const double input[] = {xc};
        std::optional<std::vector<double>> out = PDFFunction4::run(program, input, m);
        if (!out) return std::nullopt;
        for (int64_t i = 0; i < m; ++i) {
            const double a = (*range)[2 * i], b = (*range)[2 * i + 1];
            // The ends of a Range pair are sorted first, so a reversed pair still bounds the
            // value.
            const double low = std::min(a, b), high = std::max(a, b);
            double& v = (*out)[i];
            if (v < low) v = low;
            if (v > high) v = high;
        }
        return out;
    }
    default: return std::nullopt;
    }
}

std::optional<std::vector<double>> evaluateFunctions(const PDFDocument2& doc, const PDFObj& functions, double x) {
    const PDFObj list = doc.resolve(functions);
    if (!list.isArray()) return evaluateFunction(doc, list, x);
    std::vector<double> out;
    for (const PDFObj& f : list.array()) {
        // A function that fails adds nothing, so the result may hold fewer values than the array
        // has functions.
        if (std::optional<std::vector<double>> r = evaluateFunction(doc, f, x)) out.insert(out.end(), r->begin(), r->end());
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace kestrilo
