/*
 * Rasterises a polygon and gives each covered pixel one fixed colour, with alpha taken from the
 * mask and the opacity. The image size is chosen first from the rectangle and the mask resolution,
 * then the coverage is computed at that size, and last the mask is stretched over the image by
 * nearest-lower sampling. Coverage is all or nothing per pixel; edges are not smoothed.
 */
#include "vector_geometry/LumMaskedPolygonImage.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

std::vector<uint8_t> polygonMask(const std::vector<GeoPoint>& pts, int64_t width, int64_t height, double ox, double oy,
                                 double s) {
    std::vector<uint8_t> mask(size_t(std::max<int64_t>(width, 0) * std::max<int64_t>(height, 0)), 0);
    const size_t n = pts.size();
    if (n < 3) return mask;
    struct Hit {
        double x;
        int winding;
    };
    std::vector<Hit> hits;
    for (int64_t j = 0; j < height; ++j) {
        const double y = oy + (double(j) + 0.5) / s;
        hits.clear();
        for (size_t i = 0; i < n; ++i) {
            const GeoPoint a = pts[i == 0 ? n - 1 : i - 1], b = pts[i];
            // The half-open test counts a vertex shared by two edges once when the outline passes
            // through it. It also skips horizontal edges, so the division below never has a zero
            // divisor.
            if (!((a.y <= y && y < b.y) || (b.y <= y && y < a.y))) continue;
            const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
            // A NaN would break the ordering the sort relies on.
            if (std::isnan(x)) continue;
            hits.push_back({x, a.y < b.y ? 1 : -1});
        }
        if (hits.size() < 2) continue;
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) { return p.x < q.x; });
        int64_t sum = 0;
        for (size_t k = 0; k + 1 < hits.size(); ++k) {
            sum += hits[k].winding;
            if (sum == 0) continue;
            // With s = 1 and ox = 0, crossings at 1.2 and 3.6 give pixels 1 to 3, whose centres
            // 1.5, 2.5 and 3.5 lie between them. Clamping to the row keeps the writes inside the
            // mask.
            const double from = std::max(std::round(s * (hits[k].x - ox)), 0.0);
            const double to = std::min(std::round(s * (hits[k + 1].x - ox)) - 1, double(width - 1));
            if (!(from <= to)) continue;
            for (int64_t i = int64_t(from); i <= int64_t(to); ++i) mask[size_t(j * width + i)] = 1;
        }
    }
    return mask;
}

std::optional<MaskedImage> lumMaskedPolygonImage(const std::vector<GeoPoint>& points, const LumMask& lum,
                                                 const GeoRect& rect, double red, double green, double blue,
                                                 double opacity, bool& failed) {
    failed = false;
    const double width = rect.width, height = rect.height;
    // The negated comparisons also reject NaN sizes.
    if (!(width > 0.01) || !(height > 0.01) || points.size() < 3) {
        failed = true;
        return std::nullopt;
    }
    // A mask without enough samples for its size has nothing to sample: unusable.
    if (lum.w < 1 || lum.h < 1 || uint64_t(lum.samples.size()) / uint64_t(lum.w) < uint64_t(lum.h)) {
        failed = true;
        return std::nullopt;
    }
    const double m = std::max(width, height);
    const double n = double(std::max(lum.w, lum.h));
    // A 512 by 256 mask on a 100 by 50 rectangle gives s = 5.12 and a 512 by 256 image. The floor
    // of 0.5 can push a side past 2048, hence the second clamp.
    const double s = std::max(std::min(2048 / m, n / m), 0.5);
    const double W = std::clamp(std::ceil(s * width), 1.0, 2048.0), H = std::clamp(std::ceil(s * height), 1.0, 2048.0);
    const double sx = W / width, sy = H / height;
    // polygonMask takes a single scale, so both axes must roughly agree. At s = 0.5 a 10000 by 100
    // rectangle becomes 2048 by 50, with scales 0.2048 and 0.5, and is refused.
    if (!(std::fabs(sx - sy) < std::max(sx, sy) / 2)) {
        failed = true;
        return std::nullopt;
    }
    const int64_t iw = int64_t(W), ih = int64_t(H);
    const std::vector<uint8_t> cover = polygonMask(points, iw, ih, rect.x, rect.y, sx);
    const auto byte = [](double c) { return uint8_t(std::clamp(std::round(c * 255), 0.0, 255.0)); };
    const uint8_t R = byte(red), G = byte(green), B = byte(blue);
    const double alphaScale = std::clamp(opacity, 0.0, 1.0);
    MaskedImage image{std::vector<uint8_t>(size_t(iw * ih * 4), 0), iw, ih};
    bool any = false;
    for (int64_t j = 0; j < ih; ++j) {
        for (int64_t i = 0; i < iw; ++i) {
            if (!cover[size_t(j * iw + i)]) continue;
            const int64_t col = std::min(i * lum.w / iw, lum.w - 1);
            const int64_t row = j * lum.h / ih;
            const size_t index = std::min<size_t>(size_t(row * lum.w + col), lum.samples.size() - 1);
            // A sample of 128 at opacity 0.5 gives a of about 0.251 and an alpha byte of 64.
            const double a = alphaScale * lum.samples[index] / 255.0;
            if (!(a > 0.002)) continue;
            uint8_t* px = image.rgba.data() + (j * iw + i) * 4;
            px[0] = R;
            px[1] = G;
            px[2] = B;
            px[3] = uint8_t(std::min(std::round(a * 255), 255.0));
            any = true;
        }
    }
    if (!any) return std::nullopt;
    return image;
}

}  // namespace kestrilo
