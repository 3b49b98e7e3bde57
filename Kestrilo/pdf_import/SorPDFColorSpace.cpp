/*
 * Turns a PDF colour-space object into a shared, read-only tree of Resolved nodes and converts
 * colour components through that tree to RGB. resolve handles names and hands arrays to
 * resolveArray; nested spaces go back through resolve one level deeper and end up in `base`. toRGB
 * later follows the same `base` links down to a device, Lab or ICC conversion, evaluating tint
 * functions and palette lookups on the way. The state that outlives a call is the process-wide ICC
 * profile cache, reached through cachedICCProfile, which does the locking.
 */
#include "pdf_import/SorPDFColorSpace.h"

#include "image/ICCProfile.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFFunctions.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <mutex>
#include <string>
#include <string_view>

namespace kestrilo::SorPDFColorSpace {

namespace {

ResolvedPtr make(Resolved::Kind kind) {
    auto r = std::make_shared<Resolved>();
    r->kind = kind;
    return r;
}

// Never null: a count other than 1 or 4, even zero or negative, becomes RGB.
ResolvedPtr deviceFor(int64_t n) {
    if (n == 1) return make(Resolved::Kind::deviceGray);
    if (n == 4) return make(Resolved::Kind::deviceCMYK);
    return make(Resolved::Kind::deviceRGB);
}

// Unlike the other array families this never yields null: a short array or a missing stream
// dictionary gives device RGB, and an unusable profile gives the fallback.
ResolvedPtr resolveIccBased(const PDFDocument2& doc, const PDFObj::Array& a, const PDFObj::Dict& resources, int depth) {
    if (a.size() < 2) return make(Resolved::Kind::deviceRGB);
    const PDFObj stream = doc.resolve(a[1]);
    if (!stream.dictValue()) return make(Resolved::Kind::deviceRGB);
    int64_t n = 3;
    const PDFObj nObj = doc.resolve(stream["N"]);
    if (nObj.isNumber()) n = nObj.intValue().value_or(3);  // a number with no integer value counts as absent
    ResolvedPtr fallback;
    // The fallback is built even when the profile turns out usable, because it is kept as `base`
    // for colours the profile cannot convert. An Alternate that does not resolve gives way to the
    // device space picked by N.
    if (stream.dictValue()->count("Alternate")) fallback = resolve(doc, stream["Alternate"], resources, depth + 1);
    if (!fallback) fallback = deviceFor(n);
    const std::optional<std::vector<uint8_t>> bytes = doc.decodeStream(stream);
    if (!bytes) return fallback;
    std::shared_ptr<const ICCProfile> profile = cachedICCProfile(*bytes);
    // The profile must agree with the declared N, since N tells how many components a colour
    // carries: N = 3 with a four-channel profile takes the fallback.
    if (!profile || profile->componentCount() != n) return fallback;
    auto r = std::make_shared<Resolved>();
    r->kind = Resolved::Kind::icc;
    r->profile = std::move(profile);
    r->base = std::move(fallback);
    return r;
}

// Null means the array is malformed or its family is unknown; callers resolving a base or
// alternate space pass that null upwards.
ResolvedPtr resolveArray(const PDFDocument2& doc, const PDFObj::Array& a, const PDFObj::Dict& resources, int depth) {
    if (a.empty()) return nullptr;
    const PDFObj family = doc.resolve(a[0]);
    if (!family.isName()) return nullptr;
    const std::string& f = family.name();
    if (f == "ICCBased") return resolveIccBased(doc, a, resources, depth);
    // The calibrated families are treated as their device counterparts; the dictionary in a[1] is
    // not read.
    if (f == "CalGray" || f == "DeviceGray") return make(Resolved::Kind::deviceGray);
    if (f == "CalRGB" || f == "DeviceRGB") return make(Resolved::Kind::deviceRGB);
    if (f == "DeviceCMYK") return make(Resolved::Kind::deviceCMYK);
    if (f == "Pattern") return make(Resolved::Kind::pattern);
    if (f == "Lab") {
        auto r = std::make_shared<Resolved>();
        r->kind = Resolved::Kind::lab;
        r->range = {-100, 100, -100, 100};
        if (a.size() > 1) {
            const PDFObj dict = doc.resolve(a[1]);
            const PDFObj::Dict* d = dict.dictValue();
            if (d && (dict.isStream() || !d->empty()) && d->count("Range")) {
                const PDFObj range = doc.resolve(dict["Range"]);
                if (range.isArray()) {
                    // A Range array replaces the defaults, and toRGB fills a missing tail: [-50
                    // 50] limits a to -50..50 and leaves b at -100..100.
                    r->range.clear();
                    for (const PDFObj& e : range.array()) {
                        const PDFObj v = doc.resolve(e);
                        if (v.isNumber()) r->range.push_back(v.number());
                    }
                }
            }
        }
        return r;
    }
    if (f == "Indexed" || f == "I") {
        if (a.size() < 4) return nullptr;
        ResolvedPtr base = resolve(doc, a[1], resources, depth + 1);
        if (!base) return nullptr;
        const PDFObj hival = doc.resolve(a[2]);
        // A hival that is not a number leaves 0, so only index 0 converts; a number without an
        // integer value rejects the whole space.
        int64_t h = 0;
        if (hival.isNumber()) {
            const std::optional<int64_t> v = hival.intValue();
            if (!v) return nullptr;
            h = *v;
        }
        const PDFObj lookup = doc.resolve(a[3]);
        std::vector<uint8_t> bytes;
        if (lookup.isStream()) bytes = doc.decodeStream(lookup).value_or(std::vector<uint8_t>{});
        else if (lookup.isString()) bytes = lookup.stringBytes();
        // A failed stream decode also arrives here as an empty table. The length is not compared
        // with hival: toRGB checks each index against the real size, so a short table still serves
        // its leading entries.
        if (bytes.empty()) return nullptr;
        auto r = std::make_shared<Resolved>();
        r->kind = Resolved::Kind::indexed;
        r->base = std::move(base);
        r->hival = h;
        r->lookup = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
        return r;
    }
    if (f == "Separation" || f == "DeviceN") {
        if (a.size() < 4) return nullptr;
        ResolvedPtr alternate = resolve(doc, a[2], resources, depth + 1);
        if (!alternate) return nullptr;
        int64_t count = 1;
        if (f == "DeviceN") {
            const PDFObj names = doc.resolve(a[1]);
            // Only the number of colorant names matters; it decides in toRGB whether the tint
            // function is used.
            count = names.isArray() ? static_cast<int64_t>(names.array().size()) : 1;
            if (count < 1) count = 1;
        }
        auto r = std::make_shared<Resolved>();
        r->kind = Resolved::Kind::separation;
        r->components = count;
        r->base = std::move(alternate);
        // Kept as found in the array and evaluated for each colour in toRGB, which is why that
        // function needs the document.
        r->tint = a[3];
        return r;
    }
    return nullptr;
}

// NaN fails both comparisons and comes back unchanged.
double clampUnit(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Missing components read as 0. Extra ones stay in the vector, and callers index only the first n.
std::vector<double> padded(std::span<const double> c, size_t n) {
    std::vector<double> out(c.begin(), c.end());
    if (out.size() < n) out.resize(n, 0.0);
    return out;
}

// Keyed by a hash of the whole content and confirmed by comparing the bytes, so two
// different profiles never share an entry. Most recently used first; failed parses are kept too, so
// a broken profile is not parsed again while it stays.
struct IccCache {
    struct Entry {
        size_t hash;
        std::vector<uint8_t> bytes;
        std::shared_ptr<const ICCProfile> profile;
    };
    // find and add do not take this themselves; the caller holds it around each call.
    std::mutex lock;
    std::list<Entry> entries;
    // Sum of the `bytes` sizes in `entries`, to be adjusted with every insertion and removal.
    // Parsed profiles are not counted.
    size_t totalBytes = 0;

    // The profile kept for `bytes`, moved to the front; nothing when absent.
    std::optional<std::shared_ptr<const ICCProfile>> find(size_t hash, const std::vector<uint8_t>& bytes) {
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // The hash is compared first, so the full byte comparison runs only on a likely match.
            if (it->hash != hash || it->bytes != bytes) continue;
            // Relinks the node without copying the profile bytes.
            entries.splice(entries.begin(), entries, it);
            // May be a null pointer, meaning a remembered parse failure; that differs from the
            // nullopt below, which means the content is not cached.
            return entries.front().profile;
        }
        return std::nullopt;
    }
    // Call only after find has missed under the same lock, or the content is stored twice.
    void add(size_t hash, const std::vector<uint8_t>& bytes, std::shared_ptr<const ICCProfile> profile) {
        entries.push_front({hash, bytes, std::move(profile)});
        totalBytes += bytes.size();
        // Drops from the least recently used end. Contents over 8 MiB never get here, so the new
        // front entry always fits: with four 8 MiB profiles kept, a fifth raises the total to 40
        // MiB and the oldest goes.
        while (entries.size() > kMaxCachedICCProfiles || totalBytes > kMaxCachedICCBytes) {
            totalBytes -= entries.back().bytes.size();
            entries.pop_back();
        }
    }
};

// Built on first use; C++ makes that initialisation thread-safe.
IccCache& iccCache() {
    static IccCache cache;
    return cache;
}

}  // namespace

// How many numbers a colour in this space takes. For an indexed space that is the single index;
// toRGB asks the base for its count to get the width of a palette entry.
int64_t Resolved::componentCount() const {
    switch (kind) {
    case Kind::indexed: return 1;
    case Kind::separation: return components;
    case Kind::lab: return 3;
    case Kind::icc: return profile ? profile->componentCount() : 3;
    case Kind::deviceGray: return 1;
    case Kind::deviceRGB: return 3;
    case Kind::deviceCMYK: return 4;
    case Kind::pattern: return 1;
    }
    return 1;
}

ResolvedPtr resolve(const PDFDocument2& doc, const std::optional<PDFObj>& space, const PDFObj::Dict& resources, int depth) {
    if (depth > kMaxDepth || !space) return nullptr;
    const PDFObj obj = doc.resolve(*space);
    if (obj.isName()) {
        const std::string& n = obj.name();
        // Built-in names win over the resources, so a resource entry called DeviceRGB is not
        // consulted.
        if (n == "DeviceGray" || n == "G" || n == "CalGray") return make(Resolved::Kind::deviceGray);
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB") return make(Resolved::Kind::deviceRGB);
        if (n == "DeviceCMYK" || n == "CMYK") return make(Resolved::Kind::deviceCMYK);
        if (n == "Pattern") return make(Resolved::Kind::pattern);
        auto it = resources.find(n);
        if (it == resources.end()) return nullptr;
        // A resource may lead to another name, so this step also counts towards the depth limit.
        return resolve(doc, it->second, resources, depth + 1);
    }
    if (obj.isArray()) return resolveArray(doc, obj.array(), resources, depth);
    return nullptr;
}

std::shared_ptr<const ICCProfile> cachedICCProfile(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > kMaxCachedICCProfileBytes) return ICCProfile::parse(ByteView(bytes));
    const size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    IccCache& cache = iccCache();
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (auto kept = cache.find(hash, bytes)) return *kept;
    }
    // Parsed with the lock released, so a slow profile does not hold up other threads. Two threads
    // may parse the same content; the second lookup makes the later one return the kept profile
    // and discard its own.
    std::shared_ptr<const ICCProfile> profile = ICCProfile::parse(ByteView(bytes));
    std::lock_guard<std::mutex> guard(cache.lock);
    if (auto kept = cache.find(hash, bytes)) return *kept;  // another thread parsed it meanwhile
    cache.add(hash, bytes, profile);
    return profile;
}

// For example, C = 0.2 and K = 0.5 give R = 0.8 * 0.5 = 0.4.
RGBAColor cmykToRGB(double c, double m, double y, double k) {
    return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k), 1};
}

RGBAColor labToRGB(double l, double a, double b) {
    const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Inverse of the CIE Lab curve: a cube above 6/29 and a straight line below, meeting at that
    // point. L = 100 with a = b = 0 gives f = 1 on all axes, thus the D50 white 0.9642, 1, 0.8249;
    // L = 0 gives f = 4/29 and thus zero.
    const auto g = [](double f) { return f > 6.0 / 29 ? f * f * f : (f - 4.0 / 29) * 108.0 / 841; };
    const ICCProfile::RGB rgb = ICCProfile::xyzD50ToSRGB(0.9642 * g(fx), g(fy), 0.8249 * g(fz));
    return {rgb.r, rgb.g, rgb.b, 1};
}

// Nothing is returned where no colour can be given, as for a pattern or a palette index out of
// bounds. Too few components are tolerated, with a default for each kind.
std::optional<RGBAColor> toRGB(const PDFDocument2& doc, const Resolved& space, std::span<const double> c) {
    switch (space.kind) {
    case Resolved::Kind::deviceGray:
        if (c.empty()) return RGBAColor{0, 0, 0, 1};
        return RGBAColor{c[0], c[0], c[0], 1};
    case Resolved::Kind::deviceRGB: {
        const std::vector<double> p = padded(c, 3);
        return RGBAColor{p[0], p[1], p[2], 1};
    }
    case Resolved::Kind::deviceCMYK: {
        const std::vector<double> p = padded(c, 4);
        return cmykToRGB(p[0], p[1], p[2], p[3]);
    }
    case Resolved::Kind::pattern: return std::nullopt;
    case Resolved::Kind::lab: {
        const std::vector<double> p = padded(c, 3);
        const double defaults[4] = {-100, 100, -100, 100};
        double r[4];
        for (int k = 0; k < 4; ++k) r[k] = k < static_cast<int>(space.range.size()) ? space.range[k] : defaults[k];
        // std::clamp requires its low bound not to exceed the high one, so a reversed Range is put
        // in order first: [50 -50] still turns a = 80 into 50.
        const double a = std::clamp(p[1], std::min(r[0], r[1]), std::max(r[0], r[1]));
        const double b = std::clamp(p[2], std::min(r[2], r[3]), std::max(r[2], r[3]));
        return labToRGB(p[0], a, b);
    }
    case Resolved::Kind::icc: {
        std::vector<double> clamped(c.begin(), c.end());
        for (double& v : clamped) v = clampUnit(v);
        if (space.profile && static_cast<int64_t>(clamped.size()) >= space.profile->componentCount()) {
            if (const auto rgb = space.profile->toSRGB(clamped)) return RGBAColor{rgb->r, rgb->g, rgb->b, 1};
        }
        if (!space.base) return std::nullopt;
        // The fallback gets the original components, not the clamped ones, because an alternate
        // such as Lab takes values outside 0..1.
        return toRGB(doc, *space.base, c);
    }
    case Resolved::Kind::separation: {
        // No components means full tint. The array is declared here so that it outlives the span
        // pointing to it.
        const double full[] = {1.0};
        const std::span<const double> tints = c.empty() ? std::span<const double>(full) : c;
        // The tint function is used for a single colorant only. Several colorants, or a function
        // that yields nothing, become a grey set by the strongest tint: 0.2 and 0.7 give 0.3.
        if (space.components == 1 && space.tint && space.base) {
            const std::optional<std::vector<double>> out = evaluateFunctions(doc, *space.tint, clampUnit(tints[0]));
            if (out && !out->empty()) return toRGB(doc, *space.base, *out);
        }
        double m = 0;
        for (double t : tints) m = std::max(m, clampUnit(t));
        return RGBAColor{1 - m, 1 - m, 1 - m, 1};
    }
    case Resolved::Kind::indexed: {
        if (!space.base || !space.lookup) return std::nullopt;
        const int64_t n = space.base->componentCount();
        // Rounds to the nearest entry, halves away from zero, so 2.5 selects 3 and -0.4 selects 0.
        const std::optional<int64_t> i = c.empty() ? std::optional<int64_t>(0) : checkedInt64(std::round(c[0]));
        if (n < 1 || !i || *i < 0) return std::nullopt;
        // A hival of zero or less admits index 0 alone.
        if (space.hival < 1 ? *i != 0 : *i > space.hival) return std::nullopt;
        // hival comes from the document and may be huge, so the offsets use checked arithmetic; a
        // wrapped product could pass the size test. With an RGB base, index 2 covers bytes 6 to 8
        // and needs a table of at least 9.
        const std::optional<uint64_t> start = checkedMul(static_cast<uint64_t>(*i), static_cast<uint64_t>(n));
        const std::optional<uint64_t> end = start ? checkedAdd(*start, static_cast<uint64_t>(n)) : std::nullopt;
        if (!end || *end > space.lookup->size()) return std::nullopt;
        std::vector<double> comps(static_cast<size_t>(n));
        for (int64_t k = 0; k < n; ++k) comps[k] = (*space.lookup)[*start + k] / 255.0;
        return toRGB(doc, *space.base, comps);
    }
    }
    return std::nullopt;
}

}  // namespace kestrilo::SorPDFColorSpace
