#include "plots/PlotCloudRaster.h"

#include "plots/EventBlocks.h"
#include "plots/HostRenderBackend.h"
#include "plots/MetalDensityCompute.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrilo::PlotCloudRaster {
namespace {

struct Target {
    std::vector<uint8_t>& rgba;
    int64_t width, height;
    double sx, sy;  // target pixels per tile pixel
    const Sources& sources;
};

// The GPU places vertices on a grid of 1/256 pixel before it decides which centres they cover.
double snapped(double v) { return std::round(v * 256.0) / 256.0; }

uint8_t toByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

double unit(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Source over, with the alpha channel kept as the GPU blend keeps it (one, one minus source alpha).
void blend(Target& t, int64_t x, int64_t y, double r, double g, double b, double a) {
    uint8_t* d = t.rgba.data() + (size_t(y) * size_t(t.width) + size_t(x)) * 4;
    const double inv = 1.0 - a;
    d[0] = toByte(r * a + d[0] / 255.0 * inv);
    d[1] = toByte(g * a + d[1] / 255.0 * inv);
    d[2] = toByte(b * a + d[2] / 255.0 * inv);
    d[3] = toByte(a + d[3] / 255.0 * inv);
}

// Pixels whose centres lie in [lo, hi) across, kept inside [0, size).
std::pair<int64_t, int64_t> centresWithin(double lo, double hi, int64_t size) {
    if (!(lo < hi)) return {0, 0};
    const double first = std::ceil(lo - 0.5), end = std::ceil(hi - 0.5);
    return {int64_t(std::clamp(first, 0.0, double(size))), int64_t(std::clamp(end, 0.0, double(size)))};
}

// The same down the target, in (lo, hi]: the GPU's rows count upwards, so a centre on the upper
// edge of our image is the one it leaves out.
std::pair<int64_t, int64_t> rowsWithin(double lo, double hi, int64_t size) {
    if (!(lo < hi)) return {0, 0};
    const double first = std::floor(lo - 0.5) + 1, end = std::floor(hi - 0.5) + 1;
    return {int64_t(std::clamp(first, 0.0, double(size))), int64_t(std::clamp(end, 0.0, double(size)))};
}

void drawDensity(Target& t, const PlotGPUData& data) {
    const GPUTexture& texture = *data.densityTexture;
    const std::span<const uint8_t> texels = t.sources.pixels(texture);
    const int64_t tw = texture.pixelWidth, th = texture.pixelHeight;
    if (texels.empty() || tw < 1 || th < 1) return;
    const PlotAreaGPU& a = data.plotArea;
    const double x0 = snapped(a.x * t.sx), x1 = snapped((a.x + a.w) * t.sx);
    const double y0 = snapped(a.y * t.sy), y1 = snapped((a.y + a.h) * t.sy);
    const auto [i0, i1] = centresWithin(x0, x1, t.width);
    const auto [j0, j1] = rowsWithin(y0, y1, t.height);
    const auto texel = [&](int64_t u, int64_t v, int c) {
        return texels[(size_t(std::clamp<int64_t>(v, 0, th - 1)) * size_t(tw) + size_t(std::clamp<int64_t>(u, 0, tw - 1))) * 4 +
                      size_t(c)] / 255.0;
    };
    for (int64_t j = j0; j < j1; ++j) {
        const double v = (double(j) + 0.5 - y0) / (y1 - y0) * double(th) - 0.5;
        const double fv = v - std::floor(v);
        const int64_t v0 = int64_t(std::floor(v));
        for (int64_t i = i0; i < i1; ++i) {
            const double u = (double(i) + 0.5 - x0) / (x1 - x0) * double(tw) - 0.5;
            const double fu = u - std::floor(u);
            const int64_t u0 = int64_t(std::floor(u));
            double c[4];
            for (int k = 0; k < 4; ++k) {
                const double top = texel(u0, v0, k) * (1 - fu) + texel(u0 + 1, v0, k) * fu;
                const double bottom = texel(u0, v0 + 1, k) * (1 - fu) + texel(u0 + 1, v0 + 1, k) * fu;
                c[k] = top * (1 - fv) + bottom * fv;
            }
            blend(t, i, j, c[0], c[1], c[2], c[3]);
        }
    }
}

// A dot's colour as the blend reads it, worked out once per colour: for a translucent one, what
// blend() leaves for each byte under it, channel by channel.
struct DotColour {
    float raw[4] = {};
    double a = 0;
    uint8_t opaque[4] = {};  // the bytes an opaque dot leaves, whatever lies under it
    uint8_t over[4][256] = {};

    void make(const float now[4]) {
        std::memcpy(raw, now, sizeof raw);
        const double c[4] = {unit(now[0]), unit(now[1]), unit(now[2]), 1.0};
        a = unit(now[3]);
        opaque[0] = toByte(c[0]), opaque[1] = toByte(c[1]), opaque[2] = toByte(c[2]), opaque[3] = 255;
        if (a == 0 || a == 1) return;
        const double inv = 1.0 - a;
        for (int k = 0; k < 4; ++k)
            for (int d = 0; d < 256; ++d) over[k][d] = toByte(c[k] * a + d / 255.0 * inv);
    }
};

// The last few colours met: dots of gates interleave theirs, and a table costs a thousand blends.
class DotColours {
public:
    const DotColour& take(const ColorRGBA& c) {
        const float now[4] = {c.r, c.g, c.b, c.a};
        if (last_ && std::memcmp(now, last_->raw, sizeof now) == 0) return *last_;
        for (int k = 0; k < known_; ++k)
            if (std::memcmp(now, kept_[k].raw, sizeof now) == 0) return *(last_ = &kept_[k]);
        DotColour& slot = kept_[next_];
        next_ = (next_ + 1) % kKept;
        known_ = std::min(known_ + 1, kKept);
        slot.make(now);
        return *(last_ = &slot);
    }

private:
    static constexpr int kKept = 8;
    DotColour kept_[kKept];
    const DotColour* last_ = nullptr;
    int known_ = 0, next_ = 0;
};

// Where the GPU puts a dot of the view's size: in tile pixels scaled to the drawable's width, never
// below one pixel; clipped by its centre, so one just outside leaves no part of it inside.
class DotPlacer {
public:
    DotPlacer(const Target& t, const PlotGPUData& data, float pointSizeCSS) : t_(t) {
        const double scale = data.tileSize.w > 0 ? double(t.width) / data.tileSize.w : 1.0;
        const double css = std::isfinite(pointSizeCSS) ? pointSizeCSS : 1.0;
        half_ = std::max(scale * css, 1.0) / 2;
        const double across = std::clamp(scale * css, 0.0, 1.0);
        if (data.subPixelDotShares) coverage_ = across * across;
    }
    // The most pixels a dot covers across (and down).
    double side() const { return 2 * half_ + 1; }
    // The share of its pixel a dot darkens: 1 unless it is smaller than a pixel on a page.
    double coverage() const { return coverage_; }

    struct Cover {
        int64_t i0, i1, j0, j1;
    };
    std::optional<Cover> cover(Float2 position) const {
        const double x = position.x * t_.sx, y = position.y * t_.sy;
        if (!(x >= 0 && x <= double(t_.width) && y >= 0 && y <= double(t_.height))) return std::nullopt;
        const auto [i0, i1] = centresWithin(snapped(x - half_), snapped(x + half_), t_.width);
        const auto [j0, j1] = rowsWithin(snapped(y - half_), snapped(y + half_), t_.height);
        return Cover{i0, i1, j0, j1};
    }

    // The same cover in whole numbers: a dot's edges on the 1/256 grid are integers k, so a centre
    // test ceil(k/256 - 1/2) is a shift. Placing a million events spent most of its time in the
    // library's round and in the conversions back to doubles. Inlined into the loop over a part's
    // events, not called for each.
    [[gnu::always_inline]] std::optional<Cover> coverByShifts(Float2 position) const {
        const double x = position.x * t_.sx, y = position.y * t_.sy;
        if (!(x >= 0 && x <= double(t_.width) && y >= 0 && y <= double(t_.height))) return std::nullopt;
        if (!(half_ <= kMaxShiftHalf)) [[unlikely]] return cover(position);
        const int64_t left = gridSteps(x - half_), right = gridSteps(x + half_);
        const int64_t top = gridSteps(y - half_), bottom = gridSteps(y + half_);
        if (!(left < right) || !(top < bottom)) return Cover{0, 0, 0, 0};
        const auto within = [](int64_t v, int64_t size) { return std::clamp<int64_t>(v, 0, size); };
        // Across: ceil((k - 128) / 256); down, (lo, hi] as rowsWithin: floor((k - 128) / 256) + 1.
        return Cover{within((left - 128 + 255) >> 8, t_.width), within((right - 128 + 255) >> 8, t_.width),
                     within(((top - 128) >> 8) + 1, t_.height), within(((bottom - 128) >> 8) + 1, t_.height)};
    }

    // Covers of kLanes display positions at once, as coverByShifts() gives them (an empty one, all
    // zeros, where it gives none), for images of at most kMaxLaneSide pixels and dots of at most
    // kMaxLaneHalf: every edge in grid steps then fits an int32. Two events at a time, without a
    // branch per event (which way an edge rounds is a coin toss); the compiler does not vectorise the
    // plain loop (its float round trip). Without SSE2 the events go one by one through coverByShifts().
#if defined(__SSE2__)
    static constexpr int64_t kMaxLaneSide = int64_t{1} << 20;
    static constexpr double kMaxLaneHalf = 64;
    static constexpr size_t kLanes = 16;  // a block's tail is padded to it
    struct Lanes {
        int32_t i0[kLanes], i1[kLanes], j0[kLanes], j1[kLanes];
    };
    bool coversLanes() const { return half_ <= kMaxLaneHalf && t_.width <= kMaxLaneSide && t_.height <= kMaxLaneSide; }
    void coverLanes(PlotAreaGPU area, const double* dx, const double* dy, Lanes& out) const {
        const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), grid = _mm_set1_pd(256.0);
        const __m128d ax = _mm_set1_pd(double(area.x)), aw = _mm_set1_pd(double(area.w));
        const __m128d ay = _mm_set1_pd(double(area.y)), ah = _mm_set1_pd(double(area.h));
        const __m128d sx = _mm_set1_pd(t_.sx), sy = _mm_set1_pd(t_.sy), half = _mm_set1_pd(half_);
        const __m128d w = _mm_set1_pd(double(t_.width)), h = _mm_set1_pd(double(t_.height));
        const __m128d up = _mm_set1_pd(0.5), down = _mm_set1_pd(-0.5);
        const __m128i wi = _mm_set1_epi32(int32_t(t_.width)), hi = _mm_set1_epi32(int32_t(t_.height));
        // The low two 32-bit lanes of two 64-bit masks.
        const auto narrow = [](__m128d mask) { return _mm_shuffle_epi32(_mm_castpd_si128(mask), _MM_SHUFFLE(2, 0, 2, 0)); };
        // round(v * 256), halves away from zero, in the low two lanes.
        const auto steps = [&](__m128d v) {
            const __m128d scaled = _mm_mul_pd(v, grid);
            const __m128i k = _mm_cvttpd_epi32(scaled);
            const __m128d rest = _mm_sub_pd(scaled, _mm_cvtepi32_pd(k));
            // A mask is -1 where it holds: k - (rest >= 1/2) + (rest <= -1/2).
            return _mm_add_epi32(_mm_sub_epi32(k, narrow(_mm_cmpge_pd(rest, up))), narrow(_mm_cmple_pd(rest, down)));
        };
        const auto within = [](__m128i v, __m128i size) {
            v = _mm_and_si128(v, _mm_cmpgt_epi32(v, _mm_setzero_si128()));
            const __m128i over = _mm_cmpgt_epi32(v, size);
            return _mm_or_si128(_mm_and_si128(over, size), _mm_andnot_si128(over, v));
        };
        // Float positions, as the vertices hold them.
        const auto toFloat = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
        for (size_t k = 0; k < kLanes; k += 2) {
            // max first takes a not-a-number to 0, as clampedDisplay().
            const __m128d fx = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(dx + k), zero), one);
            const __m128d fy = _mm_min_pd(_mm_max_pd(_mm_loadu_pd(dy + k), zero), one);
            const __m128d x0 = _mm_mul_pd(toFloat(_mm_add_pd(ax, _mm_mul_pd(fx, aw))), sx);
            const __m128d y0 = _mm_mul_pd(toFloat(_mm_add_pd(ay, _mm_mul_pd(_mm_sub_pd(one, fy), ah))), sy);
            const __m128d inside = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(x0, zero), _mm_cmple_pd(x0, w)),
                                              _mm_and_pd(_mm_cmpge_pd(y0, zero), _mm_cmple_pd(y0, h)));
            const __m128d x = _mm_and_pd(inside, x0), y = _mm_and_pd(inside, y0);
            const __m128i left = steps(_mm_sub_pd(x, half)), right = steps(_mm_add_pd(x, half));
            const __m128i top = steps(_mm_sub_pd(y, half)), bottom = steps(_mm_add_pd(y, half));
            const __m128i drawn = _mm_and_si128(narrow(inside), _mm_and_si128(_mm_cmplt_epi32(left, right), _mm_cmplt_epi32(top, bottom)));
            // Across and down in one register each: lanes 0-1 the first edges, 2-3 the second.
            const __m128i across = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi64(left, right), _mm_set1_epi32(127)), 8);
            const __m128i rows = _mm_add_epi32(_mm_srai_epi32(_mm_sub_epi32(_mm_unpacklo_epi64(top, bottom), _mm_set1_epi32(128)), 8),
                                               _mm_set1_epi32(1));
            const __m128i keep = _mm_unpacklo_epi64(drawn, drawn);
            const __m128i i = _mm_and_si128(keep, within(across, wi)), j = _mm_and_si128(keep, within(rows, hi));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.i0 + k), i);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.i1 + k), _mm_unpackhi_epi64(i, i));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.j0 + k), j);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out.j1 + k), _mm_unpackhi_epi64(j, j));
        }
    }
#endif

private:
    // With the centre inside an image of at most kMaxSide pixels, v * 256 stays far inside int64.
    static constexpr double kMaxShiftHalf = double(int64_t{1} << 30);

    // round(v * 256), halves away from zero, as snapped() takes it. Without branches: which way a
    // dot's edge rounds is a coin toss.
    static int64_t gridSteps(double v) {
        const double scaled = v * 256.0;
        const int64_t k = int64_t(scaled);  // towards zero; what is left is exact
        const double rest = scaled - double(k);
        return k + int64_t(rest >= 0.5) - int64_t(rest <= -0.5);
    }

    const Target& t_;
    double half_ = 0.5, coverage_ = 1;
};

void drawDots(Target& t, const PlotGPUData& data) {
    const std::span<const uint8_t> bytes = t.sources.bytes(*data.pointBuffer);
    const int64_t n = std::min<int64_t>(data.pointCount, int64_t(bytes.size() / sizeof(PointVertexGPU)));
    const DotPlacer placer(t, data, data.pointSizeCSS);
    auto colours = std::make_unique<DotColours>();
    for (int64_t k = 0; k < n; ++k) {
        PointVertexGPU dot;
        std::memcpy(&dot, bytes.data() + size_t(k) * sizeof dot, sizeof dot);
        const std::optional<DotPlacer::Cover> at = placer.cover(dot.position);
        if (!at) continue;
        ColorRGBA shared = dot.color;
        shared.a *= float(placer.coverage());
        const DotColour& colour = colours->take(shared);
        if (colour.a == 0) continue;  // source over with nothing leaves every byte as it was
        if (colour.a == 1) {
            // Opaque: the blend gives the dot's own bytes whatever lies under it.
            for (int64_t j = at->j0; j < at->j1; ++j) {
                uint8_t* row = t.rgba.data() + size_t(j) * size_t(t.width) * 4;
                for (int64_t i = at->i0; i < at->i1; ++i) std::memcpy(row + size_t(i) * 4, colour.opaque, 4);
            }
            continue;
        }
        for (int64_t j = at->j0; j < at->j1; ++j) {
            uint8_t* row = t.rgba.data() + size_t(j) * size_t(t.width) * 4;
            for (int64_t i = at->i0; i < at->i1; ++i) {
                uint8_t* d = row + size_t(i) * 4;
                d[0] = colour.over[0][d[0]], d[1] = colour.over[1][d[1]], d[2] = colour.over[2][d[2]];
                d[3] = colour.over[3][d[3]];
            }
        }
    }
}

// A part of the events is worth a task of the pool from this many on, and only with at least a
// quarter as many events as its grid has cells: each part clears and sums a grid of its own.
constexpr size_t kMinEventsPerPart = size_t{1} << 16;
// Dots up to this many pixels across set their rows' bits in a bitmap of the image; larger ones
// cost fewer steps as the four corners of the grid below.
constexpr double kMaxBitmapDotSide = 16;
// Beyond this many pixels a grid costs more memory than it saves time: dots are written one by one.
constexpr size_t kMaxGridCells = size_t{1} << 24;

constexpr uint8_t kBlack[4] = {0, 0, 0, 255};

// Opaque black dots placed straight from the events. Every dot leaves the same bytes, so only which
// pixels some dot covers matters: each dot adds its square's four corners to a grid (+1 at its top
// left and bottom right, -1 at the other two), and a pixel is covered where the sum of the grid above
// and left of it is positive. Four additions a dot, whatever its size, and parts of the events on the
// pool each fill a grid of their own. Dots a few pixels across set their rows' bits in a bitmap
// of their part instead (an eighth of the image's bytes); a very large image takes each dot's pixels.
void drawEventDots(Target& t, const PlotGPUData& data, const EventDots& dots) {
    namespace mdc = MetalDensityCompute;
    const std::span<const float> xs = *dots.x, ys = *dots.y;
    const size_t n = std::min(xs.size(), ys.size());
    if (n == 0) return;
    const DotPlacer placer(t, data, dots.pointSizeCSS);
    const PlotAreaGPU area = data.plotArea;
    const size_t across = size_t(t.width) + 1, cells = across * (size_t(t.height) + 1);
#if defined(__SSE2__)
    const bool lanes = placer.coversLanes();
#endif
    const auto place = [&](size_t begin, size_t end, const auto& cover) {
        mdc::detail::forDisplayBlocks(xs, ys, dots.xTrans, dots.yTrans, begin, end,
                                      [&](const double* dx, const double* dy, size_t count) {
#if defined(__SSE2__)
            if (lanes) {
                constexpr size_t kLanes = DotPlacer::kLanes;
                DotPlacer::Lanes c;
                for (size_t at = 0; at < count; at += kLanes) {
                    const size_t m = std::min(kLanes, count - at);
                    if (m == kLanes) {
                        placer.coverLanes(area, dx + at, dy + at, c);
                    } else {
                        double tx[kLanes] = {}, ty[kLanes] = {};
                        std::copy_n(dx + at, m, tx), std::copy_n(dy + at, m, ty);
                        placer.coverLanes(area, tx, ty, c);
                    }
                    for (size_t k = 0; k < m; ++k)
                        if (c.i0[k] < c.i1[k] && c.j0[k] < c.j1[k]) cover(DotPlacer::Cover{c.i0[k], c.i1[k], c.j0[k], c.j1[k]});
                }
                return;
            }
#endif
            for (size_t k = 0; k < count; ++k)
                if (const std::optional<DotPlacer::Cover> at =
                        placer.coverByShifts(mdc::areaPoint(area, mdc::clampedDisplay(dx[k]), mdc::clampedDisplay(dy[k]))))
                    if (at->i0 < at->i1 && at->j0 < at->j1) cover(*at);
        });
    };
    if (placer.coverage() < 1) {
        // Each of a pixel's dots blends its share of black over it, one after another as the GPU
        // blends them, so a zoomed-out cloud keeps the shade the page gives it.
        const double share = placer.coverage();
        place(0, n, [&](const DotPlacer::Cover& at) {
            for (int64_t j = at.j0; j < at.j1; ++j)
                for (int64_t i = at.i0; i < at.i1; ++i) blend(t, i, j, 0, 0, 0, share);
        });
        return;
    }
    if (cells > kMaxGridCells) {
        place(0, n, [&](const DotPlacer::Cover& at) {
            for (int64_t j = at.j0; j < at.j1; ++j) {
                uint8_t* row = t.rgba.data() + size_t(j) * size_t(t.width) * 4;
                for (int64_t i = at.i0; i < at.i1; ++i) std::memcpy(row + size_t(i) * 4, kBlack, 4);
            }
        });
        return;
    }
    if (placer.side() <= kMaxBitmapDotSide) {
        // One bit a pixel: a part's bitmap is an eighth of the image's bytes and stays in the cache,
        // where a grid of counts would be four times them. The parts are joined by OR.
        const size_t words = (size_t(t.width) + 63) / 64, rows = size_t(t.height);
        const size_t parts = mdc::detail::partCount(n, kMinEventsPerPart);
        std::vector<std::vector<uint64_t>> bits(parts);
        mdc::detail::forEachPart(parts, [&](size_t p) {
            std::vector<uint64_t>& map = bits[p];
            map.assign(words * rows, 0);
            const mdc::detail::PartRange range = mdc::detail::partRange(n, parts, p);
            place(range.begin, range.end, [&](const DotPlacer::Cover& at) {
                const size_t w0 = size_t(at.i0) >> 6, w1 = size_t(at.i1 - 1) >> 6;
                const uint64_t first = ~uint64_t{0} << (at.i0 & 63), last = ~uint64_t{0} >> (63 - ((at.i1 - 1) & 63));
                for (int64_t j = at.j0; j < at.j1; ++j) {
                    uint64_t* row = map.data() + size_t(j) * words;
                    if (w0 == w1) {
                        row[w0] |= first & last;
                        continue;
                    }
                    row[w0] |= first;
                    for (size_t w = w0 + 1; w < w1; ++w) row[w] = ~uint64_t{0};
                    row[w1] |= last;
                }
            });
        });
        for (size_t j = 0; j < rows; ++j) {
            uint8_t* row = t.rgba.data() + j * size_t(t.width) * 4;
            for (size_t w = 0; w < words; ++w) {
                uint64_t word = 0;
                for (const std::vector<uint64_t>& map : bits) word |= map[j * words + w];
                for (; word != 0; word &= word - 1)
                    std::memcpy(row + (w * 64 + size_t(std::countr_zero(word))) * 4, kBlack, 4);
            }
        }
        return;
    }
    const size_t parts = mdc::detail::partCount(n, std::max(kMinEventsPerPart, cells / 4));
    std::vector<std::vector<int32_t>> corners(parts);
    mdc::detail::forEachPart(parts, [&](size_t p) {
        std::vector<int32_t>& grid = corners[p];
        grid.assign(cells, 0);
        const mdc::detail::PartRange range = mdc::detail::partRange(n, parts, p);
        place(range.begin, range.end, [&](const DotPlacer::Cover& at) {
            const size_t top = size_t(at.j0) * across, bottom = size_t(at.j1) * across;
            ++grid[top + size_t(at.i0)], --grid[top + size_t(at.i1)];
            --grid[bottom + size_t(at.i0)], ++grid[bottom + size_t(at.i1)];
        });
    });
    // No part holds more than 2^30 events (partCount), so its grid never overflows; the sums are kept wide.
    std::vector<int64_t> column(across, 0);
    for (int64_t j = 0; j < t.height; ++j) {
        const size_t at = size_t(j) * across;
        uint8_t* row = t.rgba.data() + size_t(j) * size_t(t.width) * 4;
        int64_t covered = 0;
        for (int64_t i = 0; i < t.width; ++i) {
            for (const std::vector<int32_t>& grid : corners) column[size_t(i)] += grid[at + size_t(i)];
            covered += column[size_t(i)];
            if (covered > 0) std::memcpy(row + size_t(i) * 4, kBlack, 4);
        }
    }
}

struct Point {
    double x, y;
};

double edge(Point q0, Point q1, double px, double py) { return (q1.x - q0.x) * (py - q0.y) - (q1.y - q0.y) * (px - q0.x); }

// A centre exactly on an edge belongs to one of the two triangles that share it, so translucent
// polygons cut into triangles blend each pixel once: left and (our rows counting down) bottom
// edges own theirs, as the GPU's top-left rule does with its rows counting up.
bool ownsEdge(Point q0, Point q1) { return q1.y < q0.y || (q1.y == q0.y && q1.x < q0.x); }

struct Vertex {
    Point at;
    ColorRGBA colour;
};

// Colours are interpolated across the triangle as the GPU does with its vertex colours.
void fillTriangle(Target& t, Vertex a, Vertex b, Vertex c) {
    double area = edge(a.at, b.at, c.at.x, c.at.y);
    if (!std::isfinite(area) || area == 0) return;
    if (area < 0) {
        std::swap(b, c);
        area = -area;
    }
    const auto [i0, i1] = centresWithin(std::min({a.at.x, b.at.x, c.at.x}), std::max({a.at.x, b.at.x, c.at.x}) + 1, t.width);
    const auto [j0, j1] = centresWithin(std::min({a.at.y, b.at.y, c.at.y}), std::max({a.at.y, b.at.y, c.at.y}) + 1, t.height);
    const bool ownAB = ownsEdge(a.at, b.at), ownBC = ownsEdge(b.at, c.at), ownCA = ownsEdge(c.at, a.at);
    const auto inside = [](double e, bool owns) { return e > 0 || (e == 0 && owns); };
    for (int64_t j = j0; j < j1; ++j) {
        const double py = double(j) + 0.5;
        for (int64_t i = i0; i < i1; ++i) {
            const double px = double(i) + 0.5;
            const double ea = edge(b.at, c.at, px, py), eb = edge(c.at, a.at, px, py), ec = edge(a.at, b.at, px, py);
            if (!inside(ec, ownAB) || !inside(ea, ownBC) || !inside(eb, ownCA)) continue;
            const double wa = ea / area, wb = eb / area, wc = ec / area;
            const auto mix = [&](float ColorRGBA::*channel) {
                return unit(wa * a.colour.*channel + wb * b.colour.*channel + wc * c.colour.*channel);
            };
            blend(t, i, j, mix(&ColorRGBA::r), mix(&ColorRGBA::g), mix(&ColorRGBA::b), mix(&ColorRGBA::a));
        }
    }
}

void drawPolygons(Target& t, const PlotGPUData& data) {
    const std::span<const uint8_t> bytes = t.sources.bytes(*data.polyGeomBuffer);
    const int64_t n = std::min<int64_t>(data.polyGeomVertexCount, int64_t(bytes.size() / sizeof(GeomVertexGPU)));
    for (int64_t k = 0; k + 2 < n; k += 3) {
        GeomVertexGPU v[3];
        std::memcpy(v, bytes.data() + size_t(k) * sizeof(GeomVertexGPU), sizeof v);
        const auto at = [&](const GeomVertexGPU& g) {
            return Vertex{Point{snapped(g.position.x * t.sx), snapped(g.position.y * t.sy)}, g.color()};
        };
        fillTriangle(t, at(v[0]), at(v[1]), at(v[2]));
    }
}

}  // namespace

Sources hostSources() { return {&HostRenderBackend::bytes, &HostRenderBackend::pixels}; }

namespace {

std::optional<std::vector<uint8_t>> rasterizeWith(const PlotGPUData& data, int64_t width, int64_t height,
                                                  const Sources& sources, const EventDots* dots) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return std::nullopt;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, data.opaqueBg ? 255 : 0);
    const double tileW = data.tileSize.w > 0 ? data.tileSize.w : double(width);
    const double tileH = data.tileSize.h > 0 ? data.tileSize.h : double(height);
    Target target{rgba, width, height, double(width) / tileW, double(height) / tileH, sources};
    if (dots) drawEventDots(target, data, *dots);
    else if (data.densityTexture) drawDensity(target, data);
    else if (data.pointBuffer && data.pointCount >= 1) drawDots(target, data);
    if (data.polyGeomBuffer && data.polyGeomVertexCount >= 1) drawPolygons(target, data);
    return rgba;
}

}  // namespace

std::optional<std::vector<uint8_t>> rasterize(const PlotGPUData& data, int64_t width, int64_t height,
                                              const Sources& sources) {
    return rasterizeWith(data, width, height, sources, nullptr);
}

std::optional<std::vector<uint8_t>> rasterize(const PlotGPUData& data, const EventDots& dots, int64_t width,
                                              int64_t height, const Sources& sources) {
    return rasterizeWith(data, width, height, sources, &dots);
}

}  // namespace kestrilo::PlotCloudRaster
