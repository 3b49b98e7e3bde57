#pragma once
// PDF colour spaces: resolution of a colour-space object into a small value, and conversion of
// components in it to RGB. Nesting is bounded (eight levels), so a space that names itself ends.
#include "pdf_import/PDFImportRecords.h"
#include "pdf_import/PDFObj.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kestrilo {

class ICCProfile;
class PDFDocument2;

namespace SorPDFColorSpace {

struct Resolved {
    enum class Kind : uint8_t { indexed, separation, lab, icc, deviceGray, deviceRGB, deviceCMYK, pattern };
    Kind kind = Kind::deviceRGB;
    std::shared_ptr<const Resolved> base;                  // indexed: base; separation: alternate; icc: fallback
    std::shared_ptr<const std::vector<uint8_t>> lookup;    // indexed
    int64_t hival = 0;                                     // indexed
    int64_t components = 1;                                // separation
    std::optional<PDFObj> tint;                            // separation
    std::vector<double> range;                             // lab
    std::shared_ptr<const ICCProfile> profile;             // icc

    int64_t componentCount() const;
};

using ResolvedPtr = std::shared_ptr<const Resolved>;

inline constexpr int kMaxDepth = 7;

ResolvedPtr resolve(const PDFDocument2& doc, const std::optional<PDFObj>& space, const PDFObj::Dict& resources,
                    int depth = 0);
std::optional<RGBAColor> toRGB(const PDFDocument2& doc, const Resolved& space, std::span<const double> components);
// Profiles from ICCBased streams, parsed once per distinct content and kept process-wide in a small
// cache that drops the least recently used; real documents carry a handful of profiles of at most a
// few megabytes, and larger ones are parsed each time instead of kept.
inline constexpr size_t kMaxCachedICCProfiles = 32;
inline constexpr size_t kMaxCachedICCProfileBytes = size_t(8) << 20;
inline constexpr size_t kMaxCachedICCBytes = size_t(32) << 20;
std::shared_ptr<const ICCProfile> cachedICCProfile(const std::vector<uint8_t>& bytes);
RGBAColor labToRGB(double l, double a, double b);
// The plain device conversion, without black generation: each of R, G, B is (1 - C)(1 - K) and so on.
RGBAColor cmykToRGB(double c, double m, double y, double k);

}  // namespace SorPDFColorSpace

}  // namespace kestrilo
