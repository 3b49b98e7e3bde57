/*
 * Parses an ICC profile into one of three transforms (a gray curve, three curves with a matrix, or
 * a lookup table) and converts device colours to sRGB with it. Both conversion paths run the input
 * curves first, then linearFromCurved or its table-only twin lutLinear gives linear sRGB, and the
 * sRGB tone curve comes last. toSRGB handles single colours through a per-thread front table and a
 * locked shared cache; toSRGB8 handles byte images in stretches, with lookups built per stretch in
 * place of those caches. The conversions only read the parsed transform, so the shared cache is
 * what the lock guards.
 */
#include "image/ICCProfile.h"

#include "foundation/Dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <cmath>
#include <map>
#include <string_view>

namespace kestrilo {

namespace {

struct TagEntry {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// Packs a four-character signature as the file stores it, first character in the top byte, so it
// compares directly with a value from u32. The view must have four characters; the trailing space
// in "RGB " counts.
uint32_t sig(std::string_view four) {
    return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
           uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

// Absolute reads over the whole profile; an absent value means the bytes are not there.
class ProfileBytes {
public:
    explicit ProfileBytes(ByteView bytes) : bytes_(bytes) {}
    bool holds(uint64_t offset, uint64_t length) const { return bytes_.slice(offset, length).has_value(); }
    std::optional<uint8_t> u8(uint64_t offset) const {
        if (!holds(offset, 1)) return std::nullopt;
        return bytes_[offset];
    }
    std::optional<uint16_t> u16(uint64_t offset) const {
        const auto view = bytes_.slice(offset, 2);
        if (!view) return std::nullopt;
        return ByteReader(*view).u16be();
    }
    std::optional<uint32_t> u32(uint64_t offset) const {
        const auto view = bytes_.slice(offset, 4);
        if (!view) return std::nullopt;
        return ByteReader(*view).u32be();
    }
    std::optional<double> s15Fixed16(uint64_t offset) const {
        const auto raw = u32(offset);
        if (!raw) return std::nullopt;
        return double(int32_t(*raw)) / 65536.0;
    }
    uint64_t size() const { return bytes_.size(); }
    ByteView view() const { return bytes_; }

private:
    ByteView bytes_;
};

using TagDirectory = std::map<uint32_t, TagEntry>;

std::optional<TagEntry> findTag(const TagDirectory& tags, std::string_view name) {
    const auto it = tags.find(sig(name));
    if (it == tags.end()) return std::nullopt;
    return it->second;
}

// Formula curves become 256 samples here, so that evaluate can treat them just like curves stored
// as tables. Values between the samples are interpolated, not computed from the formula.
ICCProfile::Curve sampled(auto&& f) {
    ICCProfile::Curve curve(256);
    for (int i = 0; i < 256; ++i) curve[i] = f(double(i) / 255.0);
    return curve;
}

// Gives nothing for an absent tag, an unfamiliar type or missing bytes. The 12 bytes checked first
// cover the type, the count of a curv and the function number of a para, which is why those reads
// are dereferenced without a test.
std::optional<ICCProfile::Curve> parseCurve(const ProfileBytes& data, std::optional<TagEntry> tag) {
    if (!tag || tag->size < 12 || !data.holds(tag->offset, 12)) return std::nullopt;
    const uint64_t o = tag->offset;
    const uint32_t type = *data.u32(o);
    if (type == sig("curv")) {
        const uint32_t count = *data.u32(o + 8);
        // A curv count of 0 means identity, and 1 means a single gamma in 8.8 fixed point: 0x0233
        // is 563 / 256, about 2.2. From 2 on, the count is the number of 16-bit samples.
        if (count == 0) return sampled([](double x) { return x; });
        if (count == 1) {
            const auto raw = data.u16(o + 12);
            if (!raw) return std::nullopt;
            const double gamma = double(*raw) / 256.0;
            return sampled([gamma](double x) { return std::pow(x, gamma); });
        }
        if (count > 65536 || !data.holds(o + 12, uint64_t(count) * 2)) return std::nullopt;
        ICCProfile::Curve curve(count);
        for (uint32_t i = 0; i < count; ++i) curve[i] = double(*data.u16(o + 12 + 2 * uint64_t(i))) / 65535.0;
        return curve;
    }
    if (type == sig("para")) {
        const uint16_t function = *data.u16(o + 8);
        double p[7];
        // All seven parameters are read whatever the function; those past the end of the profile
        // become 0. The simpler functions have fewer in the file, and the extra values read for
        // them go unused below.
        for (int k = 0; k < 7; ++k) p[k] = data.s15Fixed16(o + 12 + 4 * uint64_t(k)).value_or(0.0);
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        const bool hasD = data.holds(o + 12 + 16, 4);
        switch (function) {
        case 0: return sampled([=](double x) { return std::pow(x, g); });
        case 1: return sampled([=](double x) { return x >= -b / a ? std::pow(a * x + b, g) : 0.0; });
        case 2: return sampled([=](double x) { return x >= -b / a ? std::pow(a * x + b, g) + c : c; });
        case 3:
            return sampled([=](double x) {
                if (hasD && x < d) return c * x;
                return std::pow(a * x + b, g);
            });
        case 4: return sampled([=](double x) { return x >= d ? std::pow(a * x + b, g) + e : c * x + f; });
        default: return sampled([](double x) { return x; });
        }
    }
    return std::nullopt;
}

// Reads `count` tables of `entries` values each from `pos` on, moving `pos` past them.
std::optional<std::vector<ICCProfile::Curve>> readTables(const ProfileBytes& data, uint64_t& pos, int count,
                                                         uint32_t entries, bool wide) {
    const uint64_t bytesPer = wide ? 2 : 1;
    const double divisor = wide ? 65535.0 : 255.0;
    std::vector<ICCProfile::Curve> tables;
    for (int t = 0; t < count; ++t) {
        const auto view = data.view().slice(pos, uint64_t(entries) * bytesPer);
        if (!view) return std::nullopt;
        ByteReader reader(*view);
        ICCProfile::Curve curve(entries);
        for (uint32_t i = 0; i < entries; ++i) curve[i] = double(wide ? reader.u16be() : reader.u8()) / divisor;
        tables.push_back(std::move(curve));
        pos += uint64_t(entries) * bytesPer;
    }
    return tables;
}

// Reads an 8-bit (mft1) or 16-bit (mft2) table in file order: input tables, grid, output tables.
// pos is carried from one to the next, so the three reads cannot be reordered. Nothing comes back
// if a part is missing or a count is out of range; parse then tries the next source.
std::optional<ICCProfile::LUT> parseLUT(const ProfileBytes& data, std::optional<TagEntry> tag, bool pcsIsLab,
                                        bool majorAtLeast4) {
    if (!tag || !data.holds(tag->offset, 52) || tag->size < 48) return std::nullopt;
    const uint64_t o = tag->offset;
    const uint32_t type = *data.u32(o);
    const int inputs = *data.u8(o + 8), outputs = *data.u8(o + 9), grid = *data.u8(o + 10);
    if (inputs < 1 || inputs > 8 || outputs < 1 || outputs > 4 || grid < 2) return std::nullopt;
    uint32_t inEntries = 256, outEntries = 256;
    uint64_t pos = o + 48;
    bool wide = false;
    if (type == sig("mft2")) {
        wide = true;
        inEntries = *data.u16(o + 48);
        outEntries = *data.u16(o + 50);
        if (inEntries < 2 || inEntries > 4096 || outEntries < 2 || outEntries > 4096) return std::nullopt;
        pos = o + 52;
    } else if (type != sig("mft1")) {
        return std::nullopt;
    }
    ICCProfile::LUT lut;
    lut.inputChannels = inputs;
    lut.outputChannels = outputs;
    auto inputTables = readTables(data, pos, inputs, inEntries, wide);
    if (!inputTables) return std::nullopt;
    lut.inputTables = std::move(*inputTables);

    // Multiplied step by step so the count stops at the limit instead of overflowing.
    constexpr uint64_t kGridLimit = 8'000'000;
    // The grid holds outputs * grid^inputs values: 3 outputs, 4 inputs and 17 points give 3 *
    // 83521 = 250563. Each product stays below 8,000,000 * 255, far inside 64 bits.
    uint64_t values = uint64_t(outputs);
    for (int k = 0; k < inputs; ++k) {
        values *= uint64_t(grid);
        if (values >= kGridLimit) return std::nullopt;
    }
    const uint64_t bytesPer = wide ? 2 : 1;
    const auto gridView = data.view().slice(pos, values * bytesPer);
    if (!gridView) return std::nullopt;
    ByteReader reader(*gridView);
    lut.clut.resize(values);
    const double divisor = wide ? 65535.0 : 255.0;
    for (uint64_t i = 0; i < values; ++i) lut.clut[i] = double(wide ? reader.u16be() : reader.u8()) / divisor;
    pos += values * bytesPer;

    auto outputTables = readTables(data, pos, outputs, outEntries, wide);
    if (!outputTables) return std::nullopt;
    lut.outputTables = std::move(*outputTables);
    lut.gridPoints.assign(inputs, grid);
    lut.pcsIsLab = pcsIsLab;
    lut.legacyLab16 = pcsIsLab && wide && !majorAtLeast4;
    return lut;
}

std::optional<ICCProfile::XYZ> parseColorant(const ProfileBytes& data, std::optional<TagEntry> tag) {
    if (!tag || tag->size < 20 || !data.holds(tag->offset, 20)) return std::nullopt;
    return ICCProfile::XYZ{*data.s15Fixed16(tag->offset + 8), *data.s15Fixed16(tag->offset + 12),
                           *data.s15Fixed16(tag->offset + 16)};
}

// Not-a-number becomes 1, the same choice toSRGB makes when it builds its key, so the key and the
// conversion agree on it.
double clamp01(double v) {
    v = std::isnan(v) ? 1.0 : std::min(v, 1.0);
    return v < 0 ? 0.0 : v;
}

double encodeSRGB(double v) {
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// Linear sRGB, each channel limited to 0...1: what is left before the sRGB tone curve.
struct LinearRGB {
    double r = 0, g = 0, b = 0;
};

// The matrix takes XYZ relative to the D50 white of the profile connection space and includes the
// change to sRGB's own D65 white. Colours outside sRGB are cut off channel by channel.
LinearRGB xyzToLinearSRGB(double x, double y, double z) {
    const double r = 3.1338561 * x - 1.6168667 * y - 0.4906146 * z;
    const double g = -0.9787684 * x + 1.9161415 * y + 0.033454 * z;
    const double b = 0.0719453 * x - 0.2289914 * y + 1.4052427 * z;
    return {clamp01(r), clamp01(g), clamp01(b)};
}

// inverse picks the cube, or the straight part near black. For l = 100 and a = b = 0, fx, fy and
// fz are all 1, giving the D50 white 0.9642, 1, 0.8249, which is sRGB white to within rounding.
LinearRGB labToLinearSRGB(double l, double a, double b) {
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const auto inverse = [](double t) {
        const double t3 = t * t * t;
        return t3 > 0.008856 ? t3 : (t - 16.0 / 116.0) / 7.787;
    };
    return xyzToLinearSRGB(inverse(fx) * 0.9642, inverse(fy), inverse(fz) * 0.8249);
}

ICCProfile::RGB encoded(LinearRGB v) { return {encodeSRGB(v.r), encodeSRGB(v.g), encodeSRGB(v.b)}; }

// A colour in 0...1 as a byte: round(x * 255), halves away from zero, within 0...255.
uint8_t toByte(double x) { return uint8_t(std::clamp(std::round(x * 255), 0.0, 255.0)); }

// The byte of an encoded linear value, found among the 255 points where it steps up instead of with a
// power per channel. threshold[k - 1] is the least linear value in 0...1 whose byte is k or more, found
// by bisection over the bit patterns (ordered as the values for non-negative doubles). The curve is
// steep enough that no bucket of 1/65536 holds two steps, so a bucket's first byte and one comparison
// with the next step give the byte.
struct ByteSteps {
    std::array<double, 256> threshold{};  // [255]: above every value, so the comparison never steps past 255
    std::array<uint8_t, 65537> bucketStart{};
    static constexpr double kBuckets = 65536;

    // The step from byte 0 to 1 is at about 0.000152, inside bucket 9. Buckets 0 to 9 therefore
    // start at byte 0, with the comparison deciding in bucket 9, while bucket 10 starts at 1. An
    // input of 1.0 uses the extra last bucket, 65536.
    uint8_t byteOf(double linear) const {  // linear in 0...1
        const uint8_t start = bucketStart[size_t(linear * kBuckets)];
        return uint8_t(start + (linear >= threshold[start] ? 1 : 0));
    }
};

const ByteSteps& byteSteps() {
    static const ByteSteps steps = [] {
        ByteSteps s;
        const auto direct = [](double v) { return toByte(encodeSRGB(v)); };
        const uint64_t one = std::bit_cast<uint64_t>(1.0);
        for (int k = 1; k <= 255; ++k) {
            uint64_t lo = 0, hi = one;  // direct(1.0) is 255, so hi always qualifies; find the least
            while (lo < hi) {
                const uint64_t mid = lo + (hi - lo) / 2;
                if (direct(std::bit_cast<double>(mid)) >= k) hi = mid;
                else lo = mid + 1;
            }
            s.threshold[k - 1] = std::bit_cast<double>(lo);
        }
        s.threshold[255] = 2.0;
        for (size_t b = 0; b < s.bucketStart.size(); ++b) {
            const double v = double(b) / ByteSteps::kBuckets;
            // Counts the steps at or below the bucket's lower edge, which is the byte at that
            // edge. Leaving out the 256th threshold keeps the count within 255.
            s.bucketStart[b] = uint8_t(std::upper_bound(s.threshold.begin(), s.threshold.begin() + 255, v) -
                                       s.threshold.begin());
        }
        return s;
    }();
    return steps;
}

// One thread's recent results of every profile, read and written without a lock. Only results the
// profile's shared cache holds go in, so a hit returns exactly what the shared cache would.
struct FrontEntry {
    uint64_t serial = 0;  // 0: empty
    uint64_t key = 0;
    ICCProfile::RGB rgb;
};
constexpr int kFrontBits = 12;

// The top 12 bits of the product choose one of 4096 slots, so two colours may share a slot and the
// newer one replaces the older. The returned reference belongs to the calling thread's own table
// and stays valid until that thread ends.
FrontEntry& frontSlot(uint64_t key) {
    thread_local std::unique_ptr<FrontEntry[]> front(new FrontEntry[size_t(1) << kFrontBits]);
    return front[(key * 0x9E3779B97F4A7C15ull) >> (64 - kFrontBits)];
}

// Starts at 1 because serial 0 marks an empty front entry. Each profile takes a fresh number, so
// entries left by a destroyed profile cannot match a new one, even at the same address.
std::atomic<uint64_t> nextSerial{1};

}  // namespace

ICCProfile::RGB ICCProfile::xyzD50ToSRGB(double x, double y, double z) { return encoded(xyzToLinearSRGB(x, y, z)); }

// Linear interpolation between equally spaced samples. With three samples, x = 0.75 gives p = 1.5,
// cell 1 and f = 0.5, the mean of the last two. At x = 1 the cell stays n - 2 and f becomes 1, so
// curve[i + 1] is still inside. Fewer than two samples mean identity.
double ICCProfile::evaluate(const Curve& curve, double x) {
    const size_t n = curve.size();
    if (n < 2) return x;
    const double p = x * double(n - 1);
    // The integer part, limited to 0...n-2 (a non-number input lands on the first cell).
    double whole = std::trunc(p);
    if (!(whole >= 0)) whole = 0;
    if (whole > double(n - 2)) whole = double(n - 2);
    const size_t i = size_t(whole);
    const double f = p - whole;
    return (1 - f) * curve[i] + f * curve[i + 1];
}

// The header is 128 bytes and the tag count follows it, so the 132 bytes required first make the
// header reads below certain to succeed. A null result stands for each kind of failure; no partly
// filled profile is returned.
std::shared_ptr<const ICCProfile> ICCProfile::parse(ByteView bytes) {
    const ProfileBytes data(bytes);
    if (data.size() < 132) return nullptr;
    const uint32_t declaredSize = *data.u32(0);
    if (declaredSize < 128 || declaredSize > data.size()) return nullptr;

    const uint32_t space = *data.u32(16);
    DataSpace dataSpace;
    int components;
    if (space == sig("GRAY")) {
        dataSpace = DataSpace::gray, components = 1;
    } else if (space == sig("RGB ")) {
        dataSpace = DataSpace::rgb, components = 3;
    } else if (space == sig("CMYK")) {
        dataSpace = DataSpace::cmyk, components = 4;
    } else {
        return nullptr;
    }
    const uint32_t pcs = *data.u32(20);
    if (pcs != sig("Lab ") && pcs != sig("XYZ ")) return nullptr;
    const bool pcsIsLab = pcs == sig("Lab ");
    // The top byte of the version word is the major version, and the mask asks whether it is 4 or
    // more: 0x04200000 passes, 0x02400000 does not.
    const bool majorAtLeast4 = (*data.u32(8) & 0xFC000000u) != 0;

    const uint32_t tagCount = *data.u32(128);
    if (tagCount < 1 || tagCount > 4095 || !data.holds(0, 132 + 12 * uint64_t(tagCount))) return nullptr;
    TagDirectory tags;
    for (uint32_t i = 0; i < tagCount; ++i) {
        const uint64_t entry = 132 + 12 * uint64_t(i);
        const TagEntry tag{*data.u32(entry + 4), *data.u32(entry + 8)};
        if (tag.offset + tag.size > data.size()) continue;  // 64-bit: two 32-bit fields cannot wrap
        // When a signature occurs twice, the later usable entry wins. One that reaches past the
        // data was skipped above, so its tag counts as absent and does not fail the whole profile.
        tags[*data.u32(entry)] = tag;
    }

    // A lookup table takes precedence over curves and matrix, A2B0 before A2B1. One whose input
    // count differs from the colour space is passed over, because inputCurve and the conversions
    // index it by component.
    for (const char* name : {"A2B0", "A2B1"}) {
        auto lut = parseLUT(data, findTag(tags, name), pcsIsLab, majorAtLeast4);
        if (lut && lut->inputChannels == components)
            return std::make_shared<const ICCProfile>(dataSpace, components, Transform(std::move(*lut)));
    }

    switch (dataSpace) {
    case DataSpace::gray: {
        auto curve = parseCurve(data, findTag(tags, "kTRC"));
        if (!curve) return nullptr;
        return std::make_shared<const ICCProfile>(dataSpace, components, Transform(GrayTRC{std::move(*curve)}));
    }
    case DataSpace::rgb: {
        const auto r = parseColorant(data, findTag(tags, "rXYZ"));
        const auto g = parseColorant(data, findTag(tags, "gXYZ"));
        const auto b = parseColorant(data, findTag(tags, "bXYZ"));
        if (!r || !g || !b) return nullptr;
        // Two samples, 0 and 1, are the identity under evaluate. The colorants are required, but a
        // channel whose curve is missing or unreadable is taken as linear.
        const Curve linear{0.0, 1.0};
        MatrixTRC m{*r, *g, *b, parseCurve(data, findTag(tags, "rTRC")).value_or(linear),
                    parseCurve(data, findTag(tags, "gTRC")).value_or(linear),
                    parseCurve(data, findTag(tags, "bTRC")).value_or(linear)};
        return std::make_shared<const ICCProfile>(dataSpace, components, Transform(std::move(m)));
    }
    default:
        return nullptr;  // CMYK needs a lookup table
    }
}

ICCProfile::ICCProfile(DataSpace space, int components, Transform transform)
    : serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)), dataSpace_(space),
      componentCount_(components), transform_(std::move(transform)) {}

// Gray has a single curve whatever the component. For a table the index is valid because parse
// accepts only those with one input table per component.
const ICCProfile::Curve& ICCProfile::inputCurve(int component) const {
    if (const auto* gray = std::get_if<GrayTRC>(&transform_)) return gray->curve;
    if (const auto* m = std::get_if<MatrixTRC>(&transform_))
        return component == 0 ? m->rTRC : component == 1 ? m->gTRC : m->bTRC;
    return std::get<LUT>(transform_).inputTables[component];
}

namespace {

// The grid cell of one input value and the position inside it.
void lutCell(double curved, int g, int& base, double& frac) {
    const double p = curved * double(g - 1);
    double whole = std::trunc(p);
    if (!(whole >= 0)) whole = 0;
    if (whole > double(g - 2)) whole = double(g - 2);
    base = int(whole);
    frac = p - whole;
}

LinearRGB lutOutput(const ICCProfile::LUT& lut, const double* sum) {
    double o[3];
    for (int j = 0; j < 3; ++j) o[j] = ICCProfile::evaluate(lut.outputTables[j], clamp01(sum[j]));
    if (!lut.pcsIsLab) {
        // Table XYZ stores 1.0 as 32768 of 65535, so a full-scale output stands for nearly 2.
        constexpr double kXYZScale = 65535.0 / 32768.0;
        return xyzToLinearSRGB(o[0] * kXYZScale, o[1] * kXYZScale, o[2] * kXYZScale);
    }
    // In the legacy 16-bit form 65280, not 65535, stands for L = 100. The factor corrects that:
    // 65280 / 65535 * s * 100 is 100, and 32768 gives 0 for a and b.
    const double s = lut.legacyLab16 ? 65535.0 / 65280.0 : 1.0;
    return labToLinearSRGB(o[0] * s * 100, o[1] * s * 255 - 128, o[2] * s * 255 - 128);
}

std::optional<LinearRGB> linearFromCurved(const ICCProfile::Transform& transform, const double* curved) {
    if (std::holds_alternative<ICCProfile::GrayTRC>(transform)) {
        const double v = clamp01(curved[0]);
        return LinearRGB{v, v, v};
    }
    if (const auto* m = std::get_if<ICCProfile::MatrixTRC>(&transform)) {
        const double r = curved[0], g = curved[1], b = curved[2];
        return xyzToLinearSRGB(r * m->rXYZ.x + g * m->gXYZ.x + b * m->bXYZ.x,
                               r * m->rXYZ.y + g * m->gXYZ.y + b * m->bXYZ.y,
                               r * m->rXYZ.z + g * m->gXYZ.z + b * m->bXYZ.z);
    }
    const ICCProfile::LUT& lut = std::get<ICCProfile::LUT>(transform);
    if (lut.outputChannels < 3) return std::nullopt;
    const int n = lut.inputChannels, outputs = lut.outputChannels;
    const int g = lut.gridPoints[0];
    int base[8];
    double frac[8];
    for (int k = 0; k < n; ++k) lutCell(curved[k], g, base[k], frac[k]);
    double sum[4] = {0, 0, 0, 0};
    // Each bit of corner says whether that input takes the upper grid point; the weights of all
    // 2^n corners add up to 1.
    for (uint32_t corner = 0; corner < (1u << n); ++corner) {
        double weight = 1;
        uint64_t index = 0;
        bool skipped = false;
        for (int k = 0; k < n; ++k) {
            const bool up = (corner >> k) & 1;
            weight *= up ? frac[k] : 1 - frac[k];
            if (weight == 0) {
                skipped = true;
                break;
            }
            // The first input varies slowest: with g = 17, grid points 1, 2, 3 give (1 * 17 + 2) *
            // 17 + 3 = 326, and the entry starts at 326 * outputs.
            index = index * uint64_t(g) + uint64_t(base[k]) + (up ? 1 : 0);
        }
        if (skipped || (index + 1) * uint64_t(outputs) > lut.clut.size()) continue;
        for (int j = 0; j < outputs; ++j) sum[j] += weight * lut.clut[index * outputs + j];
    }
    return lutOutput(lut, sum);
}

// The table's interpolation for N inputs from cells found beforehand: the same products and sums in the
// same order as above. Corners of weight 0 add +0 there as here (weights and entries are never
// negative), and a parsed table holds every corner, so nothing needs skipping.
template <int N>
LinearRGB lutLinear(const ICCProfile::LUT& lut, const int* base, const double* frac) {
    const int outputs = lut.outputChannels;
    const uint64_t g = uint64_t(lut.gridPoints[0]);
    const double* clut = lut.clut.data();
    double sum[4] = {0, 0, 0, 0};
    for (uint32_t corner = 0; corner < (1u << N); ++corner) {
        double weight = 1;
        uint64_t index = 0;
        for (int k = 0; k < N; ++k) {
            const bool up = (corner >> k) & 1;
            weight *= up ? frac[k] : 1 - frac[k];
            index = index * g + uint64_t(base[k]) + (up ? 1 : 0);
        }
        const double* entry = clut + index * uint64_t(outputs);
        for (int j = 0; j < outputs; ++j) sum[j] += weight * entry[j];
    }
    return lutOutput(lut, sum);
}

}  // namespace

std::optional<ICCProfile::RGB> ICCProfile::convertCurved(const double* curved) const {
    const auto linear = linearFromCurved(transform_, curved);
    if (!linear) return std::nullopt;
    return encoded(*linear);
}

std::optional<ICCProfile::RGB> ICCProfile::convert(std::span<const double> c) const {
    double curved[8];
    for (int k = 0; k < componentCount_; ++k) curved[k] = evaluate(inputCurve(k), clamp01(c[k]));
    return convertCurved(curved);
}

// Looks in the thread's front slot, then in the shared cache, and only then converts. Colours that
// round to the same key share one cached result, although the conversion itself works from the
// exact components. Too few components give nothing; extra ones are ignored.
std::optional<ICCProfile::RGB> ICCProfile::toSRGB(std::span<const double> components) const {
    if (components.size() < size_t(componentCount_)) return std::nullopt;
    uint64_t key = 0;
    for (int k = 0; k < componentCount_; ++k) {
        const double c = components[k];
        // Each component is rounded to 12 bits, so four fill 48 bits of the key: 0.5 becomes 2048.
        // Out-of-range values land on the same ends where clamp01 puts them.
        const uint64_t q = (c >= 1 || std::isnan(c)) ? 4095 : uint64_t((c < 0 ? 0.0 : c) * 4095 + 0.5);
        key = key * 4096 + q;
    }
    FrontEntry& slot = frontSlot(key);
    if (slot.serial == serial_ && slot.key == key) return slot.rgb;
    {
        std::lock_guard lock(cacheLock_);
        if (const auto it = cache_.find(key); it != cache_.end()) {
            slot = {serial_, key, it->second};
            return it->second;
        }
    }
    const auto result = convert(components);  // unlocked: two threads may convert one key, the later store wins
    if (!result) return std::nullopt;
    bool stored = false;
    {
        std::lock_guard lock(cacheLock_);
        // A full cache takes no more colours and drops none. A result that was not stored stays
        // out of the front slot too, so it is computed again next time.
        if (cache_.size() < kCacheLimit) {
            cache_[key] = *result;
            stored = true;
        }
    }
    if (stored) slot = {serial_, key, *result};
    return result;
}

// Relies on the checks in toSRGB8: at most four components, and a table with at least three
// outputs. That is why the optional results are dereferenced without a test.
void ICCProfile::toSRGB8Rows(const uint8_t* samples, uint8_t* rgb, size_t pixels) const {
    const int n = componentCount_;
    // The input curves at each of the 256 levels: the values the conversion of sample / 255 starts from.
    double levels[4][256];
    for (int k = 0; k < n; ++k)
        for (int v = 0; v < 256; ++v) levels[k][v] = evaluate(inputCurve(k), clamp01(v / 255.0));

    if (n == 1) {
        uint8_t gray[256][3];
        for (int v = 0; v < 256; ++v) {
            const auto c = convertCurved(&levels[0][v]);
            gray[v][0] = toByte(c->r), gray[v][1] = toByte(c->g), gray[v][2] = toByte(c->b);
        }
        for (size_t i = 0; i < pixels; ++i) std::memcpy(rgb + 3 * i, gray[samples[i]], 3);
        return;
    }

    const ByteSteps& steps = byteSteps();
    // A table's cells at each level, found once.
    const LUT* lut = std::get_if<LUT>(&transform_);
    int cellBase[4][256];
    double cellFrac[4][256];
    if (lut)
        for (int k = 0; k < n; ++k)
            for (int v = 0; v < 256; ++v) lutCell(levels[k][v], lut->gridPoints[0], cellBase[k][v], cellFrac[k][v]);
    // Recent colours of this stretch: packed samples beside their three bytes (bit 24 marks a filled slot).
    constexpr int kBits = 12;
    struct Recent {
        uint32_t colour = 0;
        uint32_t bytes = 0;
    };
    std::vector<Recent> recent(size_t(1) << kBits);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = samples + size_t(n) * i;
        uint32_t colour = 0;
        for (int k = 0; k < n; ++k) colour = colour << 8 | s[k];
        // The hash picks one of 4096 slots and a clash simply overwrites. The mark is needed
        // because colour 0 is a real input that an empty slot would otherwise seem to hold.
        Recent& slot = recent[(colour * 0x9E3779B1u) >> (32 - kBits)];
        if (!(slot.bytes & 0x1000000u) || slot.colour != colour) {
            LinearRGB v;
            if (lut && (n == 3 || n == 4)) {
                int base[4];
                double frac[4];
                for (int k = 0; k < n; ++k) base[k] = cellBase[k][s[k]], frac[k] = cellFrac[k][s[k]];
                v = n == 3 ? lutLinear<3>(*lut, base, frac) : lutLinear<4>(*lut, base, frac);
            } else {
                double curved[4];
                for (int k = 0; k < n; ++k) curved[k] = levels[k][s[k]];
                v = *linearFromCurved(transform_, curved);
            }
            slot.colour = colour;
            slot.bytes = 0x1000000u | uint32_t(steps.byteOf(v.r)) << 16 | uint32_t(steps.byteOf(v.g)) << 8 |
                         steps.byteOf(v.b);
        }
        uint8_t* out = rgb + 3 * i;
        out[0] = uint8_t(slot.bytes >> 16), out[1] = uint8_t(slot.bytes >> 8), out[2] = uint8_t(slot.bytes);
    }
}

bool ICCProfile::toSRGB8(std::span<const uint8_t> samples, std::span<uint8_t> rgb) const {
    const size_t n = size_t(componentCount_);
    if (n < 1 || n > 4 || samples.size() % n != 0 || rgb.size() / 3 != samples.size() / n || rgb.size() % 3 != 0)
        return false;
    if (const auto* lut = std::get_if<LUT>(&transform_); lut && lut->outputChannels < 3) return false;
    const size_t pixels = samples.size() / n;
    constexpr size_t kStretch = size_t(1) << 16;
    if (pixels <= kStretch) {
        toSRGB8Rows(samples.data(), rgb.data(), pixels);
        return true;
    }
    // Rounds up: 150000 pixels make 3 stretches, the last of 18928. Each writes its own part of
    // rgb and has its own table of recent colours, so no stretch writes what another uses.
    const int64_t stretches = int64_t((pixels + kStretch - 1) / kStretch);
    concurrentPerform(stretches, [&](int64_t i) {
        const size_t first = size_t(i) * kStretch;
        toSRGB8Rows(samples.data() + first * n, rgb.data() + first * 3, std::min(kStretch, pixels - first));
    });
    return true;
}

// Counts the shared cache only, not the per-thread front tables. The lock is needed because toSRGB
// may be inserting on another thread.
size_t ICCProfile::cachedColourCount() const {
    std::lock_guard lock(cacheLock_);
    return cache_.size();
}

}  // namespace kestrilo
