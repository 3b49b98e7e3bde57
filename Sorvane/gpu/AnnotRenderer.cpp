/*
 * Turns composed annotation items into GPU buffers and draw items, arranges them in a display
 * list, and draws that list with OpenGL to a window's target or offscreen. updateResidentBuffers
 * makes or reuses the draw items by key and revision; a list is then installed through
 * setDisplayList, or in steps through beginStagedList, stageItems and installStagedList. On the
 * way, glyph runs are merged and a Grouper reorders items so that alike draws lie together without
 * changing what overlaps what. drawFrame then encodes the list directly, or copies, blends or
 * scales a picture kept from an earlier frame when its key allows. The list's generation, the
 * glyph atlas's generation and the texture maps tie these steps together, so a change to one must
 * be seen by the caches that depend on it.
 */
#include "gpu/AnnotRenderer.h"

#include "annotations/AnnotGeometryBuilder.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gpu/AnnotEncoder.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GroupLayers.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/OffscreenTarget.h"
#include "image/ImageAdjust.h"
#include "image/ImageDataUrlBytes.h"
#include "image/RGBADataURL.h"
#include "text/AnnotFontResolver.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <cassert>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

namespace sorvane {
namespace {

using kestrilo::AnnotStore;
using kestrilo::Float2;
using kestrilo::GeomVertexGPU;

constexpr float kPi = 3.1415925f;  // as the geometry writes it
// Glyph buffers are merged as raw bytes, so vertex counts are turned into byte lengths with this
// stride both when a buffer is made and when its CPU copy is read back.
constexpr size_t kGlyphStride = sizeof(AnnotGlyphVertexGPU);

// FNV-1a over the gradient's fields; compared only within one run of the process.
struct SignatureHash {
    uint64_t value = 1469598103934665603ull;
    void byte(uint8_t b) { value = (value ^ b) * 1099511628211ull; }
    void u32(uint32_t v) {
        // Lowest byte first by shifting, so the order does not depend on how the machine stores
        // integers.
        for (int i = 0; i < 4; ++i) byte(uint8_t(v >> (8 * i)));
    }
    // The two zeros compare equal but have different bits; hashed as they are, a gradient whose
    // coordinate turned from 0 to -0 would be baked again for nothing.
    void f32(float f) { u32(std::bit_cast<uint32_t>(f == 0 ? 0.0f : f)); }  // -0 as 0
    void i64(int64_t v) {
        for (int i = 0; i < 8; ++i) byte(uint8_t(uint64_t(v) >> (8 * i)));
    }
};

kestrilo::ColorRGBA colorOf(const kestrilo::TextLayout::RGBA& c) { return {c.r, c.g, c.b, c.a}; }

// P(x, y) of a text's box: rotated about the text origin.
struct BoxPlacer {
    float ox, oy, c, s;
    BoxPlacer(float originX, float originY, float degrees)
        : ox(originX), oy(originY), c(std::cos(degrees * kPi / 180)), s(std::sin(degrees * kPi / 180)) {}
    // With y running downwards a positive angle turns clockwise: for origin (5, 5) and 90 degrees,
    // c is about 0 and s about 1, so P(10, 0) lands at about (5, 15).
    Float2 operator()(float x, float y) const { return {ox + x * c - y * s, oy + x * s + y * c}; }
};

bool isPath(const DrawItem& item) { return std::holds_alternative<DrawPath>(item); }

bool opaqueVertices(const GeomVertexGPU* vertices, size_t count) {
    // Alpha is the top byte of the packed colour. std::all_of holds for an empty range, so the
    // count is tested first; otherwise an empty buffer would pass as opaque.
    return count > 0 && std::all_of(vertices, vertices + count, [](const GeomVertexGPU& v) { return v.packedColor >> 24 == 255; });
}

bool opaqueTexels(const uint8_t* rgba, size_t bytes) {
    // Starts at 3 and steps by 4 to read just the alpha bytes of RGBA texels. One texel at 254 is
    // enough to send the texture to the blended pipeline.
    for (size_t i = 3; i < bytes; i += 4)
        if (rgba[i] != 255) return false;
    return bytes >= 4;
}

// The corners of an unrotated rectangle in order (the first may close it again): the fan that
// stencils it marks exactly the samples its bounding quad covers.
bool isBoundingRectangle(const std::vector<Float2>& pts) {
    // Five points count as four when the last repeats the first, so a closed and an unclosed
    // outline of the same rectangle get the same answer.
    const size_t n = pts.size() == 5 && pts[4] == pts[0] ? 4 : pts.size();
    if (n != 4) return false;
    bool lastVertical = false;
    for (size_t i = 0; i < 4; ++i) {
        const Float2 a = pts[i], b = pts[(i + 1) % 4];
        if (!std::isfinite(a.x) || !std::isfinite(a.y)) return false;
        // A side of zero length is neither vertical nor horizontal, and a slanted one is neither
        // as well, so both are turned down by the next test.
        const bool vertical = a.x == b.x && a.y != b.y, horizontal = a.y == b.y && a.x != b.x;
        // Four sides that alternate and lead back to the start must form a rectangle. (0,0) (4,0)
        // (4,3) (0,3) passes as horizontal, vertical, horizontal, vertical; (0,0) (4,0) (8,0)
        // (8,3) fails at its second side, which is horizontal again.
        if (!(vertical || horizontal) || (i > 0 && vertical == lastVertical)) return false;  // sides alternate
        lastVertical = vertical;
    }
    return true;
}

const DrawGlyphs* glyphsOf(const DrawItem& item) { return std::get_if<DrawGlyphs>(&item); }

// An image's two triangles, texture coordinates with v = 0 at the top.
std::array<DensityVertexGPU, 6> quadOf(const DrawTex& tex) {
    // Corner order is p[0] top left, p[1] top right, p[2] bottom right, p[3] bottom left, split
    // along the diagonal from p[0] to p[2]. encodeDisplayList measures the image's sides from p[0]
    // to p[1] and p[0] to p[3] on the same understanding.
    return {{{{tex.p[0].x, tex.p[0].y}, {0, 0}}, {{tex.p[1].x, tex.p[1].y}, {1, 0}}, {{tex.p[2].x, tex.p[2].y}, {1, 1}},
             {{tex.p[0].x, tex.p[0].y}, {0, 0}}, {{tex.p[2].x, tex.p[2].y}, {1, 1}}, {{tex.p[3].x, tex.p[3].y}, {0, 1}}}};
}

// Grows a box point by point; a non-finite point makes it unknown for good.
struct BoundsBuilder {
    // Stays empty until the first point, so a builder that was given nothing returns nullopt just
    // as one with a bad point does. Callers treat both as a box that is not known.
    std::optional<DrawBounds> box;
    bool unknown = false;
    void add(float x, float y) {
        if (unknown) return;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            unknown = true;
            return;
        }
        // The first point becomes a box of no size. Starting from a zeroed box instead would
        // stretch the result to the origin.
        if (!box) box = DrawBounds{x, y, x, y};
        else box = DrawBounds{std::min(box->x0, x), std::min(box->y0, y), std::max(box->x1, x), std::max(box->y1, y)};
    }
    // Two opposite corners are enough to take in a whole box. A missing one makes the union
    // unknown, since a box that left a part out would let the grouper move draws across it.
    void add(const std::optional<DrawBounds>& other) {
        if (!other) unknown = true;
        else add(other->x0, other->y0), add(other->x1, other->y1);
    }
    template <class Vertex> void addAll(const Vertex* vertices, size_t count) {
        for (size_t i = 0; i < count; ++i) add(vertices[i].position[0], vertices[i].position[1]);
    }
    void addAll(const GeomVertexGPU* vertices, size_t count) {
        for (size_t i = 0; i < count; ++i) add(vertices[i].position.x, vertices[i].position.y);
    }
    std::optional<DrawBounds> result() const { return unknown ? std::nullopt : box; }
};

template <class Vertex> std::optional<DrawBounds> boundsOf(const std::vector<Vertex>& vertices) {
    BoundsBuilder b;
    b.addAll(vertices.data(), vertices.size());
    return b.result();
}

// Glyph vertices hold texture coordinates that are only valid for one generation of the atlas, and
// encodeDisplayList skips a glyph item of another generation as a whole. Merging two generations
// would therefore leave part of the merged item wrong.
bool mergeable(const DrawGlyphs& a, const DrawGlyphs& b) {
    return a.count >= 1 && b.count >= 1 && a.atlasGeneration == b.atlasGeneration;
}

// Only the presence of the variable counts; set to an empty value it still turns the log line on.
bool logIcbMsaa() { return std::getenv("QV_LOG_ICB_MSAA") != nullptr; }

// Slots whose frame the GPU has finished are free again.
void retireFinishedSlots(GL& gl, std::array<IndirectSlot, 3>& all) {
    for (IndirectSlot& slot : all) {
        // encodeFrame marks a slot in flight before it records into it and gives it a fence at the
        // end, so a slot with no fence is still being filled and must be left alone.
        if (!slot.inFlight || !slot.fence) continue;
        const GLsync sync = static_cast<GLsync>(slot.fence);
        // A timeout of zero asks for the state without waiting, so drawing does not stall; a slot
        // the GPU still uses is simply asked about again at the next frame.
        const GLenum state = gl.glClientWaitSync(sync, 0, 0);
        // A failed wait counts as finished too, because a sync that cannot be waited on would
        // otherwise keep its slot out of use for good.
        if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || state == GL_WAIT_FAILED) {
            gl.glDeleteSync(sync);
            slot.fence = nullptr;
            slot.inFlight = false;
        }
    }
}

}  // namespace

// Not anonymous: the renderer's list staged over several calls holds a grouper.
namespace alike_draws {

// Items drawn with the same state: a kind (0 for items that keep their place) and, for glyphs, the
// atlas. A path part stands alone; an opaque stroke drawn directly is drawn as opaque geometry is.
struct DrawState {
    int kind = 0;
    // Left at 0 for everything but glyphs, so glyph items of different atlas generations differ in
    // state and are not put side by side as alike.
    int64_t generation = 0;
    bool operator==(const DrawState&) const = default;
};
// kKeepsPlace has to stay 0: a default DrawState carries that kind, and drawStateOf returns one
// for whatever it cannot classify.
enum DrawKind { kKeepsPlace, kOpaqueGeom, kBlendedGeom, kGlyphs, kOpaqueTex, kBlendedTex, kStencilled };

DrawState drawStateOf(const DrawItem& item, const std::function<bool(const std::string&)>& opaqueTexture) {
    // Without a predicate the textures count as blended, which is the cautious answer, as blending
    // also draws an opaque image correctly.
    auto texKind = [&](const std::string& id) { return opaqueTexture && opaqueTexture(id) ? kOpaqueTex : kBlendedTex; };
    if (const auto* geom = std::get_if<DrawGeom>(&item); geom && geom->bounds) return {geom->opaque ? kOpaqueGeom : kBlendedGeom, 0};
    if (const auto* glyphs = std::get_if<DrawGlyphs>(&item); glyphs && glyphs->bounds) return {kGlyphs, glyphs->atlasGeneration};
    if (const auto* tex = std::get_if<DrawTex>(&item)) return {texKind(tex->id), 0};
    // Only a path of one part has a state of its own. Grouper::add splits longer paths beforehand
    // when their parts have boxes, so what still has several parts here falls through and keeps
    // its place.
    if (const auto* path = std::get_if<DrawPath>(&item); path && path->bounds && path->parts.size() == 1) {
        const PathPart& part = path->parts.front();
        if (!part.direct) return {kStencilled, 0};
        // A direct fill is drawn as its gradient quad with no stencil, so it shares the state of
        // an image of the same opacity.
        if (part.isFill) return {part.gradTexId ? texKind(*part.gradTexId) : kKeepsPlace, 0};
        return {kOpaqueGeom, 0};
    }
    return {};
}

// Gives nullopt for layer opens and closes as well as for items with a bad point. In the grouper
// that turns them into barriers, which is what keeps a layer's contents between its open and its
// close.
std::optional<DrawBounds> boundsOfItem(const DrawItem& item) {
    if (const auto* geom = std::get_if<DrawGeom>(&item)) return geom->bounds;
    if (const auto* glyphs = std::get_if<DrawGlyphs>(&item)) return glyphs->bounds;
    if (const auto* path = std::get_if<DrawPath>(&item)) return path->bounds;
    if (const auto* tex = std::get_if<DrawTex>(&item)) {
        BoundsBuilder b;
        for (const Float2& p : tex->p) b.add(p.x, p.y);
        return b.result();
    }
    return std::nullopt;  // indexed geometry: not known
}

// Apart by more than a layout unit: transforms only scale and move, so no sample can lie in both.
bool apart(const DrawBounds& a, const DrawBounds& b) {
    // With a margin of 1, a box ending at x = 10 and one starting at x = 11 are still taken as
    // touching, while one starting at 11.5 is apart. Comparisons with NaN are false, so such a box
    // is touching too, the answer that keeps the order.
    constexpr float margin = 1;
    return a.x1 + margin < b.x0 || b.x1 + margin < a.x0 || a.y1 + margin < b.y0 || b.y1 + margin < a.y0;
}

// The same draw: the same buffers (held by the list installed, so no other can take their place),
// counts, boxes and states. An item without a buffer to tell it by is never the same.
bool sameDraw(const DrawItem& a, const DrawItem& b) {
    // With the alternatives known to be equal, the std::get calls on b below cannot throw.
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<DrawGeom>(&a)) {
        const DrawGeom& y = std::get<DrawGeom>(b);
        return x->buffer && x->buffer == y.buffer && x->count == y.count && x->opaque == y.opaque && x->bounds == y.bounds &&
               x->instances == y.instances && x->instanceCount == y.instanceCount;
    }
    if (const auto* x = std::get_if<DrawGlyphs>(&a)) {
        const DrawGlyphs& y = std::get<DrawGlyphs>(b);
        return x->buffer && x->buffer == y.buffer && x->count == y.count && x->atlasGeneration == y.atlasGeneration &&
               x->bounds == y.bounds;
    }
    if (const auto* x = std::get_if<DrawTex>(&a)) {
        const DrawTex& y = std::get<DrawTex>(b);
        // Images are told apart by id alone, not by their texels. makeImageTexture raises
        // texturesMade_ for new contents, and resumeGrouper then starts afresh instead of
        // comparing against the old list.
        return x->id == y.id && x->p == y.p;
    }
    if (const auto* x = std::get_if<DrawIndexedGeom>(&a)) {
        const DrawIndexedGeom& y = std::get<DrawIndexedGeom>(b);
        return x->buffer && x->buffer == y.buffer && x->indexBuffer == y.indexBuffer && x->count == y.count;
    }
    if (const auto* x = std::get_if<DrawPath>(&a)) {
        const DrawPath& y = std::get<DrawPath>(b);
        if (x->bounds != y.bounds || x->parts.size() != y.parts.size()) return false;
        for (size_t k = 0; k < x->parts.size(); ++k) {
            const PathPart &p = x->parts[k], &q = y.parts[k];
            // The cover vertices have no buffer of their own to compare by identity, so their
            // bytes are compared after the cheaper tests. The emptiness test keeps memcmp away
            // from the null pointer an empty vector may give.
            if (!p.stencilBuffer || p.stencilBuffer != q.stencilBuffer || p.stencilCount != q.stencilCount ||
                p.isFill != q.isFill || p.gradTexId != q.gradTexId || p.direct != q.direct || p.bounds != q.bounds ||
                p.gradQuad != q.gradQuad || p.coverVerts.size() != q.coverVerts.size() ||
                (!p.coverVerts.empty() &&
                 std::memcmp(p.coverVerts.data(), q.coverVerts.data(), p.coverVerts.size() * sizeof(GeomVertexGPU)) != 0))
                return false;
        }
        return true;
    }
    if (const auto* x = std::get_if<DrawLayerOpen>(&a)) {
        const DrawLayerOpen& y = std::get<DrawLayerOpen>(b);
        return x->opacity == y.opacity && x->bounds == y.bounds;
    }
    return true;  // a layer's close
}

// The items seen so far by the cells of a coarse grid their boxes (grown by the margin) touch, each
// cell's in the order of their levels: a look-up goes down from the highest and stops at the first
// that cannot raise the level found, so it costs what lies near and above, not all the cell has seen.
class CellIndex {
public:
    static constexpr double kCell = 64;          // layout units
    static constexpr int64_t kMaxCells = 1024;   // a box over more is treated as touching everything
    struct Span {
        int64_t x0, y0, x1, y1;
        bool single() const { return x0 == x1 && y0 == y1; }
    };
    using Cell = std::vector<uint32_t>;  // by level, then in the order they came
    static std::optional<Span> spanOf(const DrawBounds& b) {
        // The box is grown by one unit, the same margin apart uses, so two boxes that are not
        // apart are sure to share a cell. A box from x = 0 to 63 and y = 0 to 10 covers columns -1
        // to 1 and rows -1 to 0, six cells.
        const double x0 = std::floor((double(b.x0) - 1) / kCell), y0 = std::floor((double(b.y0) - 1) / kCell);
        const double x1 = std::floor((double(b.x1) + 1) / kCell), y1 = std::floor((double(b.y1) + 1) / kCell);
        // Written as a negated comparison so that a box with NaN or infinite extents fails it too,
        // and is treated like one that covers more than kMaxCells.
        if (!((x1 - x0 + 1) * (y1 - y0 + 1) <= double(kMaxCells))) return std::nullopt;
        return Span{int64_t(x0), int64_t(y0), int64_t(x1), int64_t(y1)};
    }
    // Looks cells up without creating them, so asking about an empty area adds nothing to the map.
    // An item that lies in several cells is visited once for each; the caller weeds out the
    // repeats.
    template <class Visit> void forEachCell(const Span& span, Visit&& visit) const {
        for (int64_t y = span.y0; y <= span.y1; ++y)
            for (int64_t x = span.x0; x <= span.x1; ++x)
                if (auto found = cells_.find(key(x, y)); found != cells_.end()) visit(found->second);
    }
    void add(const Span& span, uint32_t item, const std::vector<int32_t>& levels) {
        // Reads the level from the shared vector, so the item's level must have been pushed there
        // before it is added. The order inside the cells depends on these levels not changing
        // afterwards.
        const int32_t level = levels[item];
        for (int64_t y = span.y0; y <= span.y1; ++y)
            for (int64_t x = span.x0; x <= span.x1; ++x) {
                Cell& cell = cells_[key(x, y)];
                // Most of the time the new item belongs at the end. Otherwise upper_bound puts it
                // after those of the same level, which keeps a cell sorted by level and then by
                // arrival.
                if (cell.empty() || levels[cell.back()] <= level) cell.push_back(item);
                else cell.insert(std::upper_bound(cell.begin(), cell.end(), level,
                                                  [&](int32_t l, uint32_t j) { return l < levels[j]; }),
                                 item);
            }
    }
    // Forgets the items from `from` on in the cells of the spans.
    void dropFrom(const std::vector<Span>& spans, uint32_t from) {
        // Spans overlap, and a large removal would scan the same cells many times over; collecting
        // the keys first lets a cell be filtered once.
        std::unordered_set<uint64_t> touched;
        for (const Span& span : spans)
            for (int64_t y = span.y0; y <= span.y1; ++y)
                for (int64_t x = span.x0; x <= span.x1; ++x) touched.insert(key(x, y));
        for (const uint64_t k : touched)
            if (auto found = cells_.find(k); found != cells_.end())
                std::erase_if(found->second, [&](uint32_t item) { return item >= from; });
    }

private:
    // Packs the low 32 bits of each coordinate. Cells whose keys coincide only offer more
    // candidates, since place still compares the boxes themselves.
    static uint64_t key(int64_t x, int64_t y) { return uint64_t(uint32_t(x)) << 32 | uint32_t(y); }
    std::unordered_map<uint64_t, Cell> cells_;
};

// The levels of groupAlikeDraws given item by item, for a list that comes over several calls. Kept
// with the list it made, it groups the next list on from there: the items that list gives again in
// the same order are known by their buffers and cost a comparison, and only those after the first
// that differs are grouped; the install leaves in place the list's entries before the first that moves.
class Grouper {
public:
    explicit Grouper(std::function<bool(const std::string&)> opaqueTexture) : opaqueTexture_(std::move(opaqueTexture)) {}
    // A path of several parts becomes one item per part, each with its own box, so that a direct
    // part can join others drawn alike; the parts keep their order, as each touches the next.
    void add(DrawItem item) {
        auto* path = std::get_if<DrawPath>(&item);
        // Every part needs a known box for the split. A part without one would become a barrier
        // for the rest of the list, so such a path is left whole.
        const bool separable = path && path->bounds && path->parts.size() > 1 &&
                               std::all_of(path->parts.begin(), path->parts.end(), [](const PathPart& p) { return p.bounds.has_value(); });
        if (!separable) return take(std::move(item));
        for (PathPart& part : path->parts) {
            // Taken out before the part is moved into its new path, where the same box serves as
            // the box of the whole item.
            const std::optional<DrawBounds> box = part.bounds;
            take(DrawPath{{std::move(part)}, box});
        }
    }
    // Groups the next list against `installed`, the list the last finish gave.
    void resumeOver(const std::vector<DrawItem>& installed) {
        assert(installed.size() == installedCount_ && "resumeOver: not the list this grouper made");
        // Only a pointer is kept, so the installed list has to stay alive and unchanged until
        // finish; take compares the coming items with its entries.
        installed_ = &installed;
        matched_ = 0;
        diverged_ = false;
    }
    bool resumed() const { return installed_ != nullptr; }
    // The list in order, level by level, each level's items by state (in the order the states first
    // came), made from installed (empty unless resumed): its entries before the first that moves stay
    // where they are. What installed held and the list no longer does goes to `gone`.
    std::vector<DrawItem> finish(std::vector<DrawItem> installed, std::vector<DrawItem>& gone) {
        // Merges the newly placed items into the installed list while touching as little of its
        // front as it can. Not resumed, there is nothing to build on, and the list is made from
        // the placed items alone.
        if (!installed_) installed.clear();
        assert(installed.size() == (installed_ ? installedCount_ : 0) && "finish: not the list it resumed over");
        // The new list ended while it still matched the old one, so the old items past the match
        // have no counterpart and are forgotten. After a difference, take has already cut them.
        if (!diverged_) cut(matched_);
        const size_t kept = matched_, n = levels_.size(), before = installed.size();
        std::vector<uint32_t> added(n - kept);
        for (size_t i = 0; i < added.size(); ++i) added[i] = uint32_t(kept + i);
        std::stable_sort(added.begin(), added.end(), [&](uint32_t a, uint32_t b) { return keyBefore(a, b); });
        // The first entry that has to change. It starts at the old end and is lowered to the first
        // entry that holds an item no longer in the list.
        size_t from = before;
        for (size_t i = kept; i < std::min(installedCount_, position_.size()); ++i) from = std::min(from, size_t(position_[i]));
        if (!added.empty()) {
            // Entries before from hold only kept items, because the loop above put from at or
            // ahead of the first one gone; their levels and ranks are still valid, which the
            // search needs. With order_ {0, 2, 1, 3, 4} and 3 items kept, from starts at 3, and a
            // new item whose key falls between those of items 2 and 1 lowers it to 2.
            const auto at = std::upper_bound(order_.begin(), order_.begin() + ptrdiff_t(from), added.front(),
                                             [&](uint32_t value, uint32_t entry) { return keyBefore(value, entry); });
            from = size_t(at - order_.begin());
        }
        // Kept items behind the first change are taken out with their numbers, to be merged back
        // in. Those that are gone are handed to the caller, who decides where their buffers are
        // freed.
        std::vector<std::pair<uint32_t, DrawItem>> staying;
        staying.reserve(before - from);
        for (size_t pos = from; pos < before; ++pos) {
            if (order_[pos] < kept) staying.emplace_back(order_[pos], std::move(installed[pos]));
            else gone.push_back(std::move(installed[pos]));
        }
        installed.erase(installed.begin() + ptrdiff_t(from), installed.end());
        order_.resize(from);
        installed.reserve(n);
        order_.reserve(n);
        size_t s = 0, a = 0;
        // Merges two sequences that are both in key order. No tie can arise, as keyBefore ends by
        // comparing item numbers, which differ.
        while (s < staying.size() || a < added.size()) {
            if (a == added.size() || (s < staying.size() && keyBefore(staying[s].first, added[a]))) {
                order_.push_back(staying[s].first);
                installed.push_back(std::move(staying[s++].second));
            } else {
                order_.push_back(added[a]);
                // fresh_ starts with the first item after the kept ones, hence the subtraction:
                // with 3 kept, item 5 is fresh_[2].
                installed.push_back(std::move(fresh_[added[a++] - kept]));
            }
        }
        position_.resize(n);
        for (size_t pos = from; pos < n; ++pos) position_[order_[pos]] = uint32_t(pos);
        // Nothing is added when the list came back the same or only lost its tail. installGrouped
        // tells those two apart by whether anything was handed back as gone.
        moved_ += int64_t(n - from);
        fresh_.clear();
        installedCount_ = n;
        installed_ = nullptr;
        matched_ = n;
        diverged_ = true;  // until resumed
        return installed;
    }
    // Pairs of boxes compared while grouping, and entries the installs put in place: what the work cost.
    int64_t takeCompared() { return std::exchange(compared_, 0); }
    // A running total that is not reset, unlike the comparisons, so a caller takes the difference
    // around a finish.
    int64_t moved() const { return moved_; }

private:
    // Levels first, then the states in the order they came, then the order the items came.
    bool keyBefore(uint32_t a, uint32_t b) const {
        // Depends only on values fixed when an item was placed, so the order among earlier items
        // does not change as later ones come. finish relies on this to leave the front of the list
        // where it is.
        if (levels_[a] != levels_[b]) return levels_[a] < levels_[b];
        if (rankOf_[a] != rankOf_[b]) return rankOf_[a] < rankOf_[b];
        return a < b;
    }
    // Items are matched in the order they come, while the list is stored in grouped order;
    // position_ leads from one to the other.
    void take(DrawItem item) {
        if (!diverged_) {
            if (installed_ && matched_ < installedCount_ && sameDraw(item, (*installed_)[position_[matched_]])) {
                ++matched_;
                return;
            }
            // From the first difference on, items are placed even if they equal an old one,
            // because a level depends on what came before it and the old levels may no longer
            // hold.
            diverged_ = true;
            // Has to come before placing: old items left in the cells would raise the levels of
            // the new ones.
            cut(matched_);
        }
        place(std::move(item));
    }
    // Forgets the items from `from` on, as if they had never come.
    void cut(size_t from) {
        if (from >= levels_.size()) return;
        std::vector<CellIndex::Span> spans;
        // spanned_ is true just for items whose box gave a span when they were placed, so working
        // it out again from the same box gives a value and dereferencing it is allowed.
        for (size_t i = from; i < levels_.size(); ++i)
            if (spanned_[i]) spans.push_back(*CellIndex::spanOf(*boxes_[i]));
        cells_.dropFrom(spans, uint32_t(from));
        states_.resize(from), boxes_.resize(from), levels_.resize(from), rankOf_.resize(from), spanned_.resize(from);
        stamps_.resize(from), topAfter_.resize(from), floorAfter_.resize(from);
        while (!rankedFrom_.empty() && rankedFrom_.back() >= from) ranked_.pop_back(), rankedFrom_.pop_back();
        // top_ and floor_ only ever grow while items are placed and cannot be worked backwards, so
        // they are read from the snapshots taken after each item. With no items left top_ is -1,
        // which puts a first barrier at level 0.
        top_ = from == 0 ? -1 : topAfter_.back();
        floor_ = from == 0 ? 0 : floorAfter_.back();
    }
    // Each item's level is the lowest that puts it after every earlier item it touches, one above
    // those drawn otherwise: drawn level by level, every sample sees the draws that cover it in the
    // given order. An item that keeps its place lies above all before it; one of unknown (or vast)
    // box also below all after it.
    void place(DrawItem item) {
        const size_t i = levels_.size();
        // State and box are read before the item is moved into fresh_.
        const DrawState state = drawStateOf(item, opaqueTexture_);
        const std::optional<DrawBounds> box = boundsOfItem(item);
        fresh_.push_back(std::move(item));
        const std::optional<CellIndex::Span> span = box ? CellIndex::spanOf(*box) : std::nullopt;
        int32_t level = 0;
        if (!span) {
            // A barrier: it goes above everything so far and lifts the floor past itself, so
            // nothing later can sink to or below it. With top_ at 3 it takes level 4 and the floor
            // becomes 5.
            level = top_ + 1;
            floor_ = level + 1;
        } else if (state.kind == kKeepsPlace) {  // after all before it; passed by what lies apart
            level = top_ + 1;
        } else {
            // Thousands of large shapes over one another would make this quadratic: past the budget
            // the item goes after all before it, as one that keeps its place does.
            constexpr size_t kMaxCompares = 4096;
            // The search starts from the floor and only ever raises the level, so an item that
            // touches nothing lands as low as the last barrier allows.
            level = floor_;
            size_t compares = 0;
            // With a single cell there can be no repeats, and the stamps need not be touched.
            const bool once = span->single();
            // A new number marks this look-up. When the counter wraps round to 0, which new items
            // carry to mean not yet compared, the stamps are cleared and counting starts again
            // from 1.
            if (!once && ++stamp_ == 0) std::fill(stamps_.begin(), stamps_.end(), 0), stamp_ = 1;
            cells_.forEachCell(*span, [&](const CellIndex::Cell& cell) {
                for (auto it = cell.rbegin(); it != cell.rend() && compares <= kMaxCompares; ++it) {
                    const uint32_t j = *it;
                    // The cell is walked from its highest level down, and the most an item can do
                    // is to ask for one level above its own. With level 3 already found, an item
                    // at level 2 could ask for 3 at best, and those below it for less.
                    if (levels_[j] + 1 <= level) break;  // nor any below it
                    if (!once) {
                        if (stamps_[j] == stamp_) continue;
                        stamps_[j] = stamp_;
                    }
                    // Returns from this cell only; the loop's own condition keeps the remaining
                    // cells from comparing anything further.
                    if (++compares > kMaxCompares) return;
                    if (apart(*boxes_[j], *box)) continue;
                    // An overlapping item of the same state may share the level, since items of
                    // one level and state are drawn in the order they came. Over an item at level
                    // 2, the new one gets 2 if the states match and 3 if not.
                    level = std::max(level, levels_[j] + (states_[j] == state ? 0 : 1));
                }
            });
            // The count runs one past the budget when the budget is used up, and the extra one was
            // not a real comparison.
            compared_ += int64_t(std::min(compares, kMaxCompares));
            if (compares > kMaxCompares) level = top_ + 1;
        }
        states_.push_back(state), boxes_.push_back(box), levels_.push_back(level), spanned_.push_back(span.has_value());
        stamps_.push_back(0);
        // After the push of the level above, which the cells read. Items without a span are not
        // entered; the floor already accounts for them.
        if (span) cells_.add(*span, uint32_t(i), levels_);
        top_ = std::max(top_, level);
        // Snapshots that let cut go back to the state after any earlier item.
        topAfter_.push_back(top_), floorAfter_.push_back(floor_);
        // A state is ranked when it first appears. A plain search suffices, as there are only a
        // few kinds besides the atlas generations.
        auto known = std::find(ranked_.begin(), ranked_.end(), state);
        rankOf_.push_back(int32_t(known - ranked_.begin()));
        if (known == ranked_.end()) ranked_.push_back(state), rankedFrom_.push_back(i);
    }

    std::function<bool(const std::string&)> opaqueTexture_;
    // By item, in the order they came.
    std::vector<DrawState> states_;
    std::vector<std::optional<DrawBounds>> boxes_;
    // The last two hold top_ and floor_ as they stood once the item at that index was placed.
    std::vector<int32_t> levels_, rankOf_, topAfter_, floorAfter_;
    std::vector<bool> spanned_;      // in the cells
    std::vector<uint32_t> stamps_;   // the look-up that last compared it, so a box over several cells is compared once
    uint32_t stamp_ = 0;
    std::vector<DrawState> ranked_;  // the states in the order they first came
    std::vector<size_t> rankedFrom_; // the item each came with
    CellIndex cells_;
    // floor_ is the lowest level a new item may take, just above the last barrier. top_ is the
    // highest level given out, or -1 with no items.
    int32_t floor_ = 0, top_ = -1;
    std::vector<DrawItem> fresh_;    // the items placed since the last finish, in the order they came
    // The list the last finish gave: the item at each entry, and each item's entry.
    std::vector<uint32_t> order_, position_;
    size_t installedCount_ = 0;
    const std::vector<DrawItem>* installed_ = nullptr;  // while resumed
    size_t matched_ = 0;     // items given again, the same as the list's first so many
    bool diverged_ = true;   // an item differed (or none is resumed): every item from here is grouped
    int64_t compared_ = 0, moved_ = 0;
};

}  // namespace alike_draws

// What builds up between beginStagedList and installStagedList. It owns the grouper taken from the
// renderer, so a staged list that is dropped costs the next list its head start, and that one is
// grouped anew.
struct AnnotRenderer::StagedList {
    explicit StagedList(std::unique_ptr<alike_draws::Grouper> g) : grouper(std::move(g)) {}
    std::vector<DrawItem> held;  // a run of glyphs at the end, which the next items may go on
    size_t ordinal = 0;          // of the glyph pairs merged so far
    std::unique_ptr<alike_draws::Grouper> grouper;
    std::vector<DrawItem> ungrouped;  // the general route keeps the order
    uint64_t textures = 0;            // the images as they stood when it began
    // The glyph atlas's generation at the start. If it differs at install, glyph items staged
    // earlier may point into an atlas that is gone, and the install is refused.
    int64_t atlas = -1;
};

AnnotTransform AnnotTransform::forRegion(float originX, float originY, float width, float height) {
    // Maps the region to clip space with y turned over, as layout runs down and clip space up.
    // Origin (100, 50) and size 200 by 100 give x scale 0.01 and shift -2, so x = 100 goes to -1
    // and x = 300 to 1. Sizes below 1 are raised so that nothing divides by zero.
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    return {2 / w, -2 / h, -1 - 2 * originX / w, 1 + 2 * originY / h};
}

AnnotTransform AnnotTransform::pageToPixels(float scale, float offsetX, float offsetY, float width, float height) {
    // Layout first goes to target pixels as scale * p + offset, then to clip space. With scale 2,
    // offset 10 and width 100 the x scale is 0.04 and the shift -0.8; x = 45 is pixel 100, the
    // right edge, and gives 1.
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    return {2 * scale / w, -2 * scale / h, 2 * offsetX / w - 1, 1 - 2 * offsetY / h};
}

AnnotRenderer::AnnotRenderer() : AnnotRenderer(GLPlotPipelines::shared()) {}

AnnotRenderer::AnnotRenderer(GLPlotPipelines& pipelines) : pipelines_(pipelines) {}

AnnotRenderer::~AnnotRenderer() {
    // Texture names are queued for deletion rather than deleted, as no context need be current
    // when a renderer goes away.
    dropKeptTexture();
    dropKeptFrame();
    // Sync objects belong to the group; a renderer dropped without a context leaks none of its buffers.
    if (GL* gl = GpuDevice::groupContextCurrent() ? GpuDevice::currentGL() : nullptr)
        for (IndirectSlot& slot : indirectSlots_)
            if (slot.fence) gl->glDeleteSync(static_cast<GLsync>(slot.fence));
}

bool AnnotRenderer::hasDevice() const { return pipelines_.device != nullptr; }

// -1 stands for no atlas, a value that glyph caches and staged lists can still compare like any
// other generation.
int64_t AnnotRenderer::atlasGeneration() const {
    return pipelines_.annotGlyphAtlas ? pipelines_.annotGlyphAtlas->generation() : -1;
}

GpuBufferRef AnnotRenderer::makeBuffer(const void* bytes, size_t length, bool keepCopy) {
    // No device or no bytes gives a null reference, and callers leave the item out on that.
    // buffersMade_ counts only the buffers really made.
    if (!hasDevice() || length == 0) return nullptr;
    GpuBufferRef buffer = GpuBufferObject::copyOf({static_cast<const uint8_t*>(bytes), length}, keepCopy);
    if (buffer) ++buffersMade_;
    return buffer;
}

void AnnotRenderer::uploadListBuffers(GL& gl, int64_t to) {
    // Uploading is tracked by list generation and by how far it got, so a heavy list can go up
    // part by part. A call with to = 100 followed by one with to = 250 uploads items 100 to 249
    // the second time.
    const bool first = uploadedGeneration_ != listGeneration_;
    if (first) uploadedGeneration_ = listGeneration_, uploadedThrough_ = 0;
    const size_t end = to < 0 ? displayList_.size() : std::min(displayList_.size(), size_t(to));
    // On the first call for a generation this is passed even when the range is empty, because the
    // quad buffer goes up with it.
    if (!first && uploadedThrough_ >= end) return;
    const std::span<const DrawItem> items(displayList_.data() + std::min(uploadedThrough_, end), displayList_.data() + end);
    uploadedThrough_ = std::max(uploadedThrough_, end);
    std::vector<GpuBufferObject*> buffers;
    buffers.reserve(items.size() + 1);
    std::unordered_set<const GpuBufferObject*> forms;  // a form drawn by several items goes in once
    for (const DrawItem& item : items) {
        if (const auto* geom = std::get_if<DrawGeom>(&item)) {
            // Instanced items often share the vertices of one form, so it is listed once per call;
            // their instance buffers are listed one by one.
            if (!geom->instances || forms.insert(geom->buffer.get()).second) buffers.push_back(geom->buffer.get());
            if (geom->instances) buffers.push_back(geom->instances.get());
        } else if (const auto* indexed = std::get_if<DrawIndexedGeom>(&item)) buffers.push_back(indexed->buffer.get());
        else if (const auto* glyphs = std::get_if<DrawGlyphs>(&item)) buffers.push_back(glyphs->buffer.get());
        else if (const auto* path = std::get_if<DrawPath>(&item))
            for (const PathPart& part : path->parts)
                if (!(part.direct && part.isFill) || generalRouteOnly) buffers.push_back(part.stencilBuffer.get());  // else never drawn
    }
    // Holds the quads of the whole list, so it goes with the first part and no later one.
    if (quadBuffer_ && first) buffers.push_back(quadBuffer_.get());
    buffersUploaded_ += int64_t(GpuBufferObject::uploadTogether(gl, buffers));
}

void AnnotRenderer::makeQuadBuffer() {
    // Dropped before anything can return early, so that an old buffer is not used with the new
    // list's positions.
    quadBuffer_.reset();
    // For each list entry, where its quads start in the shared buffer. A path gets one number per
    // part, -1 for a part without a gradient, so part numbers line up: an image followed by a path
    // with a gradient fill and a stroke gives {0} and {6, -1}.
    quadFirst_.assign(displayList_.size(), {});
    if (!hasDevice() || generalRouteOnly) return;  // the reference streams each quad as it draws
    std::vector<DensityVertexGPU> vertices;
    for (size_t i = 0; i < displayList_.size(); ++i) {
        if (const auto* tex = std::get_if<DrawTex>(&displayList_[i])) {
            quadFirst_[i].push_back(int64_t(vertices.size()));
            const std::array<DensityVertexGPU, 6> quad = quadOf(*tex);
            vertices.insert(vertices.end(), quad.begin(), quad.end());
        } else if (const auto* path = std::get_if<DrawPath>(&displayList_[i])) {
            for (const PathPart& part : path->parts) {
                quadFirst_[i].push_back(part.gradQuad.empty() ? -1 : int64_t(vertices.size()));
                vertices.insert(vertices.end(), part.gradQuad.begin(), part.gradQuad.end());
            }
        }
    }
    if (vertices.empty()) return;
    quadBuffer_ = GpuBufferObject::copyOf(
        {reinterpret_cast<const uint8_t*>(vertices.data()), vertices.size() * sizeof(DensityVertexGPU)}, false);
}

// Any miss, whether no buffer, an index out of range or a part without a quad, gives -1, and the
// encoder then passes the vertices along with the draw.
int64_t AnnotRenderer::quadFirst(int64_t item, size_t part) const {
    if (!quadBuffer_ || item < 0 || size_t(item) >= quadFirst_.size() || part >= quadFirst_[size_t(item)].size()) return -1;
    return quadFirst_[size_t(item)][part];
}

// --- The display list -----------------------------------------------------------------------------

void AnnotRenderer::setDisplayList(std::vector<DrawItem> items, const std::set<std::string>& textureIds,
                                   Float2 regionSize, Float2 regionOrigin) {
    // A list set at once replaces one that was being staged; a later installStagedList then finds
    // nothing and returns false.
    staged_.reset();
    itemsGrouped_ += int64_t(items.size());
    // The general route keeps the given order, so it skips the grouper altogether and only merges
    // neighbouring glyph items.
    if (generalRouteOnly) return installList(batchGlyphRuns(items), textureIds, regionSize, regionOrigin);
    std::unique_ptr<alike_draws::Grouper> grouper = resumeGrouper();
    for (DrawItem& item : batchGlyphRuns(items)) grouper->add(std::move(item));
    installGrouped(std::move(grouper), textureIds, regionSize, regionOrigin);
}

std::unique_ptr<alike_draws::Grouper> AnnotRenderer::resumeGrouper() {
    // Kept only while it made the list installed, with the images' opacity as it stood then.
    std::unique_ptr<alike_draws::Grouper> grouper = std::move(grouper_);
    // Opacity decides an image's state. Once an image has been made since the grouping, the
    // recorded states may be out of date and the grouper is dropped.
    if (grouper && groupedTextures_ == texturesMade_) {
        grouper->resumeOver(displayList_);
        return grouper;
    }
    // The predicate is asked as items are placed, so it sees the opacity marks of that moment. It
    // refers to this renderer, which owns the grouper.
    return std::make_unique<alike_draws::Grouper>([this](const std::string& id) { return opaqueTextures_.count(id) > 0; });
}

void AnnotRenderer::installGrouped(std::unique_ptr<alike_draws::Grouper> grouper, const std::set<std::string>& textureIds,
                                   Float2 regionSize, Float2 regionOrigin) {
    // Compared before listInstalled overwrites the region. A region size that setTileRegion
    // replaces does not equal the stored one and so counts as changed.
    const bool resumed = grouper->resumed(), sameRegion = tileOrigin_ == regionOrigin && tileSize_ == regionSize;
    std::vector<DrawItem> installed;
    // A resumed grouper builds on the installed list, so the list is moved into it and comes back
    // as the result.
    if (resumed) installed = std::move(displayList_);
    else if (displayList_.size() >= kestrilo::kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(displayList_));
    const int64_t moved = grouper->moved();
    std::vector<DrawItem> gone;
    displayList_ = grouper->finish(std::move(installed), gone);
    entriesMoved_ += grouper->moved() - moved;
    drawsCompared_ += grouper->takeCompared();
    // Nothing put in place, nothing taken out and the same region: the list is the one already
    // shown. listInstalled then skips the layer bounds, the quads and listChanged, so uploads and
    // kept pictures keyed by the generation stay good.
    const bool unchanged = resumed && grouper->moved() == moved && gone.empty() && sameRegion;
    // Draws the list no longer holds, as many as a heavy page's: their buffers freed on a worker.
    if (gone.size() >= kestrilo::kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(gone));
    // Layers are balanced and bounded as the list installs, so its entries are no longer the items given.
    const bool layered = std::any_of(displayList_.begin(), displayList_.end(), [](const DrawItem& item) {
        return std::holds_alternative<DrawLayerOpen>(item) || std::holds_alternative<DrawLayerClose>(item);
    });
    // boundLayers rewrites a layered list, after which the grouper's record of entries no longer
    // matches it. It is let go, and the next list is grouped from the start.
    if (!layered) grouper_ = std::move(grouper);
    groupedTextures_ = texturesMade_;
    listInstalled(textureIds, regionSize, regionOrigin, !unchanged);
}

void AnnotRenderer::beginStagedList() {
    // The grouper may now point at displayList_, so that list must stay as it is until the staged
    // one is installed or dropped. setDisplayList and clearDisplayList drop the staged list before
    // they touch it.
    staged_ = std::make_unique<StagedList>(resumeGrouper());
    // Together with the atlas generation, the conditions the staged items are made under;
    // installStagedList checks that both still hold.
    staged_->textures = texturesMade_;
    staged_->atlas = atlasGeneration();
}

void AnnotRenderer::stageItems(std::vector<DrawItem> items) {
    // Ignored without a list begun, so items that arrive after another list replaced the staged
    // one do no harm.
    if (!staged_ || items.empty()) return;
    StagedList& st = *staged_;
    itemsGrouped_ += int64_t(items.size());
    const auto group = [&](std::vector<DrawItem>& merged) {
        for (DrawItem& item : merged)
            if (generalRouteOnly) st.ungrouped.push_back(std::move(item));
            else st.grouper->add(std::move(item));
    };
    std::vector<DrawItem> merged;
    if (!hasDevice()) {
        merged = std::move(items);
    } else {
        // The glyph run left open by the last call goes ahead of the new items, so a run split
        // between two calls merges as if it had come in one. Two held glyph items followed by one
        // more and a shape make a run of three.
        std::vector<DrawItem> all = std::move(st.held);
        std::move(items.begin(), items.end(), std::back_inserter(all));
        // Stops short of a glyph run that reaches the end of the items; done is where that run
        // starts, and everything from there on is held for the next call.
        const size_t done = batchGlyphRunsInto(all, st.ordinal, false, merged);
        st.held.assign(std::make_move_iterator(all.begin() + ptrdiff_t(done)), std::make_move_iterator(all.end()));
    }
    group(merged);
}

bool AnnotRenderer::installStagedList(const std::set<std::string>& textureIds, Float2 regionSize, Float2 regionOrigin) {
    std::unique_ptr<StagedList> st = std::move(staged_);
    // On a mismatch the staged work is already moved out and is thrown away with this call, while
    // the installed list is left as it was. The caller learns from false that nothing was
    // installed.
    if (!st || st->textures != texturesMade_ || st->atlas != atlasGeneration()) return false;
    std::vector<DrawItem> merged;
    // No more items will come, so the held run is closed and merged now.
    if (!st->held.empty()) batchGlyphRunsInto(st->held, st->ordinal, true, merged);
    // Pairs past the count of this list belong to a longer one before it; keeping them would hold
    // their buffers.
    if (hasDevice() && residentGlyphPairOrdinals_.size() > st->ordinal) residentGlyphPairOrdinals_.resize(st->ordinal);
    for (DrawItem& item : merged)
        if (generalRouteOnly) st->ungrouped.push_back(std::move(item));
        else st->grouper->add(std::move(item));
    if (generalRouteOnly) installList(std::move(st->ungrouped), textureIds, regionSize, regionOrigin);
    else installGrouped(std::move(st->grouper), textureIds, regionSize, regionOrigin);
    // What staged a heavy page's draws is freed on a worker.
    if (displayList_.size() >= kestrilo::kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(st));
    return true;
}

void AnnotRenderer::installList(std::vector<DrawItem> grouped, const std::set<std::string>& textureIds,
                                Float2 regionSize, Float2 regionOrigin) {
    // This list was not made by the kept grouper, which could no longer compare against it.
    grouper_.reset();
    // The list before, of as many draws as a heavy page: its buffers freed on a worker (the device
    // deletes their GL names on its own thread).
    if (displayList_.size() >= kestrilo::kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(displayList_));
    displayList_ = std::move(grouped);
    listInstalled(textureIds, regionSize, regionOrigin, true);
}

void AnnotRenderer::listInstalled(const std::set<std::string>& textureIds, Float2 regionSize, Float2 regionOrigin,
                                  bool changed) {
    setTileRegion(regionSize, regionOrigin);
    listAwaited = false;
    if (changed) {
        // Comes first, since closing and dropping layer marks shifts entries, and the quad
        // positions made next are by entry.
        boundLayers(displayList_);
        makeQuadBuffer();
        listChanged();
        // Two questions: whether there is a path at all, and whether one of its parts really goes
        // through the stencil. encodeFrame clears the stencil only if both hold, or on the general
        // route, where direct parts are stencilled too.
        displayListNeedsStencil_ = std::any_of(displayList_.begin(), displayList_.end(), isPath);
        displayListStencils_ = std::any_of(displayList_.begin(), displayList_.end(), [](const DrawItem& item) {
            const DrawPath* path = std::get_if<DrawPath>(&item);
            return path && std::any_of(path->parts.begin(), path->parts.end(), [](const PathPart& part) { return !part.direct; });
        });
    }
    // Textures the new list does not name are dropped even when the list itself is unchanged.
    // Image and gradient ids share this map, so callers must pass both kinds.
    if (!(textureIds.empty() && textures_.empty())) {
        for (auto it = textures_.begin(); it != textures_.end();) {
            if (textureIds.count(it->first)) {
                ++it;
                continue;
            }
            // The signature goes with the texture, so a gradient that returns later is baked again
            // rather than taken as present.
            texSig_.erase(it->first);
            opaqueTextures_.erase(it->first);
            it = textures_.erase(it);
        }
    }
    if (needsDisplay) needsDisplay();
}

void AnnotRenderer::setTileRegion(Float2 regionSize, Float2 regionOrigin) {
    tileOrigin_ = regionOrigin;
    // A size that is zero, negative or NaN in either direction becomes 1 by 1, for example (0,
    // 50), so the region can be divided by.
    tileSize_ = regionSize.x > 0 && regionSize.y > 0 ? regionSize : Float2{1, 1};
}

void AnnotRenderer::clearDisplayList(Float2 regionSize, Float2 regionOrigin) {
    staged_.reset();
    grouper_.reset();
    setTileRegion(regionSize, regionOrigin);
    displayList_.clear();
    listAwaited = false;
    // Run on the now empty list to drop the old quad buffer and its positions. The textures are
    // left in place; the next list's install sorts out which are needed.
    makeQuadBuffer();
    displayListNeedsStencil_ = false;
    displayListStencils_ = false;
    listChanged();
    if (needsDisplay) needsDisplay();
}

bool AnnotRenderer::makeImageTexture(const std::string& id, std::string_view dataURL, float opacity, int64_t maxSide) {
    std::vector<uint8_t> pixels;
    int64_t width = 0, height = 0;
    bool premultiplied = false;
    // The prefix is 21 characters long. Such a URL carries raw pixels and skips Qt's image reader;
    // anything else is taken as an encoded image file.
    if (dataURL.substr(0, 21) == "data:image/x-qv-rgba;") {
        std::optional<kestrilo::SorPDFImport::RGBAImage> raw = kestrilo::SorPDFImport::decodeRGBADataURL(dataURL);
        if (!raw || raw->width < 1 || raw->height < 1) return false;
        // Four bytes per pixel, so 2 by 3 must come with exactly 24. The product is computed with
        // an overflow check, as huge declared sizes could wrap round to a small number that
        // matches.
        uint64_t bytes = 0;  // the reader checks this too; a texture is made only from the exact size
        if (__builtin_mul_overflow(uint64_t(raw->width), uint64_t(raw->height) * 4, &bytes) || bytes != raw->bytes.size())
            return false;
        pixels = std::move(raw->bytes);
        width = raw->width, height = raw->height;
    } else {
        if (dataURL.find(',') == std::string_view::npos) return false;
        std::optional<kestrilo::ImageDataUrlBytes::Decoded> file = kestrilo::ImageDataUrlBytes::decode(dataURL);
        if (!file) return false;
        // fromRawData does not copy: file has to outlive data, the QBuffer on it and the reader,
        // which it does by being declared before them in the same block.
        QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(file->bytes.data()), qsizetype(file->bytes.size()));
        QBuffer device(&data);
        device.open(QIODevice::ReadOnly);
        QImageReader reader(&device);
        const QSize declared = reader.size();  // from the header, before any pixels are allocated
        if (declared.width() < 1 || declared.height() < 1 ||
            uint64_t(declared.width()) * uint64_t(declared.height()) > uint64_t(kestrilo::ImageAdjust::kMaxPixels))
            return false;
        // A read that fails gives a null image; converting one gives a null image again, which the
        // next test turns into a false return.
        const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        if (image.isNull() || image.width() < 1 || image.height() < 1) return false;
        width = image.width(), height = image.height();
        pixels.assign(size_t(width) * size_t(height) * 4, 0);
        // Row by row, because a QImage's lines may be further apart in memory than width * 4
        // bytes.
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(width) * 4, image.constScanLine(int(y)), size_t(width) * 4);
        premultiplied = true;
    }
    // NaN counts as fully opaque, and negative values as 0.
    const float factor = (opacity >= 1 || std::isnan(opacity)) ? 1.0f : std::max(opacity, 0.0f);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const uint8_t a = pixels[i + 3];
        // Back to straight alpha: a channel of 64 at alpha 128 becomes 64 / (128 / 255), about
        // 127.5, stored as 127. Alpha 0 is skipped to avoid a division by zero and 255 because
        // nothing would change; the limit of 255 catches rounding.
        if (premultiplied && a != 0 && a != 255)
            for (size_t c = 0; c < 3; ++c) pixels[i + c] = uint8_t(std::min(float(pixels[i + c]) / (float(a) / 255.0f), 255.0f));
        // Opacity is folded into alpha alone, since the colours are straight by now: 0.5 on 255
        // gives 127. The drawn item then needs no opacity of its own.
        if (factor < 1) pixels[i + 3] = uint8_t(factor * float(a));
    }
    if (!hasDevice()) return false;
    const int64_t cap = std::clamp<int64_t>(maxSide, 1, pipelines_.device->maxTextureSize());
    if (std::max(width, height) > cap) {  // a smaller copy: display textures stay within the GPU budget
        // The longer side comes down to the cap and the other follows in proportion: 4000 by 1000
        // with a cap of 1000 becomes 1000 by 250. The lower limit of 1 keeps a 5000 by 1 strip
        // from losing its height.
        const double scale = double(cap) / double(std::max(width, height));
        const int64_t dw = std::max<int64_t>(1, std::llround(double(width) * scale));
        const int64_t dh = std::max<int64_t>(1, std::llround(double(height) * scale));
        pixels = kestrilo::ImageAdjust::bicubicResample(pixels, width, height, dw, dh);
        // The length is the check that resampling worked. A wrong one stops here, and the texture
        // held under this id so far stays.
        if (pixels.size() != size_t(dw) * size_t(dh) * 4) return false;
        width = dw, height = dh;
    }
    if (width > pipelines_.device->maxTextureSize() || height > pipelines_.device->maxTextureSize()) return false;
    textures_[id] = std::make_shared<GpuTextureObject>(pixels, width, height);
    // Judged on the final texels, after opacity and scaling, as this mark sends the image to the
    // pipeline that does not blend.
    if (opaqueTexels(pixels.data(), pixels.size())) opaqueTextures_.insert(id);
    else opaqueTextures_.erase(id);
    // Any gradient signature recorded under the same id no longer describes what the id holds.
    texSig_.erase(id);
    // Makes resumeGrouper start over and installStagedList refuse a list begun earlier, because
    // both relied on the old opacity marks.
    ++texturesMade_;
    listChanged();
    if (needsDisplay) needsDisplay();
    return true;
}

namespace {

// Drops the entries whose key the set lacks, freed on a worker: however few, their buffers may be
// large, and freeing those unmaps pages (the device deletes their GL names on its own thread).
template <class Map> void pruneKeys(Map& map, const std::unordered_set<std::string>& keys) {
    std::vector<typename Map::node_type> gone;
    // The iterator is advanced before its node is unlinked, as unlinking would invalidate it.
    // Nodes are moved out whole, so nothing is copied.
    for (auto it = map.begin(); it != map.end();)
        if (!keys.count(it->first)) gone.push_back(map.extract(it++));
        else ++it;
    if (!gone.empty()) kestrilo::releaseOnWorker(std::move(gone));
}

}  // namespace

// The keys are those updateResidentBuffers stores under, with the prefix and colon where one was
// given. A key without its prefix would match nothing, and the entry would be dropped.
void AnnotRenderer::pruneResidentGeometry(const std::unordered_set<std::string>& keys) {
    pruneKeys(residentGeometryBuffers_, keys);
}

void AnnotRenderer::pruneResidentDrawItems(const std::unordered_set<std::string>& keys) {
    pruneKeys(residentDrawItems_, keys);
}

void AnnotRenderer::pruneResidentGlyphBuffers(const std::unordered_set<std::string>& keys) {
    pruneKeys(residentGlyphBuffers_, keys);
}

void AnnotRenderer::dropResidentKeys(const std::vector<std::string>& keys) {
    struct Gone {
        std::vector<decltype(residentGeometryBuffers_)::node_type> geometry;
        std::vector<decltype(residentDrawItems_)::node_type> items;
        std::vector<decltype(residentGlyphBuffers_)::node_type> glyphs;
    } gone;
    // A key may sit in several of the maps, as a text on its own does, or in none; extract then
    // gives an empty node. What is found is collected in one struct and released in one go.
    for (const std::string& key : keys) {
        if (auto node = residentGeometryBuffers_.extract(key)) gone.geometry.push_back(std::move(node));
        if (auto node = residentDrawItems_.extract(key)) gone.items.push_back(std::move(node));
        if (auto node = residentGlyphBuffers_.extract(key)) gone.glyphs.push_back(std::move(node));
    }
    kestrilo::releaseOnWorker(std::move(gone));
}

void AnnotRenderer::keepOnlyResidentKeys(const std::vector<std::string>& keys) {
    // Empties the maps first and moves the kept nodes back, so the work here follows the number of
    // keys kept, not the number of entries dropped. The rest is freed on a worker.
    auto geometry = std::exchange(residentGeometryBuffers_, {});
    auto items = std::exchange(residentDrawItems_, {});
    auto glyphs = std::exchange(residentGlyphBuffers_, {});
    for (const std::string& key : keys) {
        if (auto node = geometry.extract(key)) residentGeometryBuffers_.insert(std::move(node));
        if (auto node = items.extract(key)) residentDrawItems_.insert(std::move(node));
        if (auto node = glyphs.extract(key)) residentGlyphBuffers_.insert(std::move(node));
    }
    kestrilo::releaseOnWorker(std::make_tuple(std::move(geometry), std::move(items), std::move(glyphs)));
}

// --- Resident buffers -----------------------------------------------------------------------------

std::vector<DrawItem> AnnotRenderer::updateResidentBuffers(std::span<const AnnotStore::ResidentComposedItem> items,
                                                           const AnnotStore& store, std::set<std::string>& textureIds,
                                                           std::set<std::string>& geometryBufferKeys,
                                                           std::set<std::string>& itemBufferKeys,
                                                           std::set<std::string>& glyphBufferKeys,
                                                           const std::string& keyPrefix, float dpr) {
    std::vector<DrawItem> out;
    for (const AnnotStore::ResidentComposedItem& resident : items) {
        if (const auto* geom = std::get_if<AnnotStore::ResidentGeom>(&resident)) {
            // The prefix lets the same store keys live side by side for different uses: prefix p
            // and key g3 are held as p:g3.
            const std::string key = keyPrefix.empty() ? geom->key : keyPrefix + ":" + geom->key;
            // Reported before the cache is looked at, so that the caller's set covers every
            // geometry key in use, even one that turns out to have nothing to draw.
            geometryBufferKeys.insert(key);
            auto found = residentGeometryBuffers_.find(key);
            if (found == residentGeometryBuffers_.end() || found->second.revision != geom->revision) {
                std::vector<DrawItem> made = geometryItems(store.residentGeometryPieces(geom->ids));
                // Nothing to draw: an entry of an older revision must go, or its outdated shapes
                // would be found again.
                if (made.empty()) {
                    residentGeometryBuffers_.erase(key);
                    continue;
                }
                found = residentGeometryBuffers_.insert_or_assign(key, ResidentGeometryBuffer{geom->revision, std::move(made)}).first;
            }
            // Copies the draw items but not their vertices; the buffers are shared with the cache.
            out.insert(out.end(), found->second.items.begin(), found->second.items.end());
            continue;
        }
        const auto& entry = std::get<AnnotStore::ResidentItem>(resident);
        const std::string key = keyPrefix.empty() ? entry.key : keyPrefix + ":" + entry.key;
        itemBufferKeys.insert(key);
        const auto* loneText =
            entry.values.size() == 1 ? std::get_if<AnnotStore::TextItem>(&entry.values.front()) : nullptr;
        // A lone text is cached in two pieces, box and underlines here and glyphs in a map of
        // their own. A new display scale or an atlas reset then remakes the glyphs only. Other
        // items hold everything in one entry.
        auto found = residentDrawItems_.find(key);
        bool current = found != residentDrawItems_.end() && found->second.revision == entry.revision;
        if (!loneText) {
            // Its glyphs (a shape's text, a text on a box) are drawn again after an atlas reset.
            if (current)
                current = std::none_of(found->second.items.begin(), found->second.items.end(), [&](const DrawItem& item) {
                    const DrawGlyphs* glyphs = glyphsOf(item);
                    return glyphs && glyphs->atlasGeneration != atlasGeneration();
                });
            if (!current) {
                ResidentDrawItems built;
                built.revision = entry.revision;
                built.items = buildResidentItem(entry.values, built.textureIds, dpr);
                found = residentDrawItems_.insert_or_assign(key, std::move(built)).first;
            }
            // Taken from the cache entry, so textures of an item that was not rebuilt are still
            // reported. Left out, the next install would drop them as unused.
            textureIds.insert(found->second.textureIds.begin(), found->second.textureIds.end());
            out.insert(out.end(), found->second.items.begin(), found->second.items.end());
            continue;
        }
        if (!current) {
            ResidentDrawItems built;
            built.revision = entry.revision;
            // The false leaves the glyphs out; they follow below from their own cache.
            built.items = textItems(*loneText, dpr, false);
            found = residentDrawItems_.insert_or_assign(key, std::move(built)).first;
        }
        out.insert(out.end(), found->second.items.begin(), found->second.items.end());

        glyphBufferKeys.insert(key);
        // Covers what the glyph vertices are built from apart from scale and atlas: layout, place,
        // rotation, flips and the surface origin that upright glyphs snap to.
        const uint64_t signature = kestrilo::TextLayout::glyphBufferContentSignature(
            loneText->layout, loneText->ox, loneText->oy, loneText->rotDeg, surfaceOrigin.x, surfaceOrigin.y,
            loneText->flipH, loneText->flipV);
        // The scale is compared by its bits, an exact test with no tolerance: the slightest change
        // of scale alters the rasterised size and the snapping.
        const GlyphCacheKey wanted{atlasGeneration(), std::bit_cast<uint32_t>(dpr), signature};
        auto glyphs = residentGlyphBuffers_.find(key);
        // The entry may hold no item, for a text without visible glyphs. That result is remembered
        // too, so such a text is not built again each time.
        if (glyphs != residentGlyphBuffers_.end() && glyphs->second.cacheKey == wanted) {
            if (glyphs->second.item) out.push_back(*glyphs->second.item);
            continue;
        }
        const kestrilo::TextLayout::Result& layout = loneText->layout;
        std::optional<DrawItem> item =
            glyphRunVertices(glyphRuns(*loneText), loneText->flipH, loneText->flipV, glossOf(layout), dpr,
                             loneText->rotDeg * kPi / 180, loneText->ox, loneText->oy, float(layout.w), float(layout.bh),
                             surfaceOrigin.x, surfaceOrigin.y);
        // The generation is read anew, because building the glyphs may have reset the atlas; the
        // value in wanted could already be old, and the entry would then miss at the next call.
        residentGlyphBuffers_[key] = {{atlasGeneration(), wanted.dprBits, signature}, item};
        if (item) out.push_back(*item);
    }
    return out;
}

// Run positions in the layout are relative to the text's origin and are made absolute here. The y
// that goes in is the baseline the glyph quads hang from.
std::vector<AnnotRenderer::GlyphRunV> AnnotRenderer::glyphRuns(const AnnotStore::TextItem& text) const {
    std::vector<GlyphRunV> runs;
    for (const kestrilo::TextLayout::Run& run : text.layout.runsLocal)
        runs.push_back({run.text, text.ox + float(run.lx), text.oy + float(run.ly), float(run.px), run.fam, run.bold,
                        run.italic, colorOf(run.color), run.embeddedFontId});
    return runs;
}

std::optional<AnnotRenderer::GlossArg> AnnotRenderer::glossOf(const kestrilo::TextLayout::Result& layout) const {
    if (!layout.gloss) return std::nullopt;
    return GlossArg{colorOf(layout.gloss->color), float(layout.gloss->w), float(layout.gloss->feather)};
}

// The order of the result is the order of drawing: the box, then the underlines, then the glyphs
// on top.
std::vector<DrawItem> AnnotRenderer::textItems(const AnnotStore::TextItem& text, float dpr, bool withGlyphs) {
    std::vector<DrawItem> out = boxFillVertices(text.layout, text.ox, text.oy, text.rotDeg);
    for (DrawItem& underline : underlineVertices(text.layout, text.ox, text.oy, text.rotDeg)) out.push_back(std::move(underline));
    if (!withGlyphs) return out;
    if (std::optional<DrawItem> glyphs =
            glyphRunVertices(glyphRuns(text), text.flipH, text.flipV, glossOf(text.layout), dpr, text.rotDeg * kPi / 180,
                             text.ox, text.oy, float(text.layout.w), float(text.layout.bh), surfaceOrigin.x, surfaceOrigin.y))
        out.push_back(std::move(*glyphs));
    return out;
}

std::vector<DrawItem> AnnotRenderer::geometryItems(const std::vector<AnnotStore::GeomPiece>& pieces) {
    std::vector<DrawItem> out;
    for (const AnnotStore::GeomPiece& piece : pieces) {
        if (const auto* vertices = std::get_if<std::vector<GeomVertexGPU>>(&piece)) {
            if (vertices->empty()) continue;
            if (GpuBufferRef buffer = makeBuffer(vertices->data(), vertices->size() * sizeof(GeomVertexGPU)))
                out.push_back(DrawGeom{buffer, int64_t(vertices->size()), opaqueVertices(vertices->data(), vertices->size()),
                                       boundsOf(*vertices)});
            continue;
        }
        const AnnotStore::GeomInstances& run = std::get<AnnotStore::GeomInstances>(piece);
        if (!run.form || run.form->empty() || run.instances.empty()) continue;
        // The table is keyed by the form's address but owns neither form nor buffer; both are held
        // weakly.
        FormBuffer& held = formBuffers_[run.form.get()];
        // An address can be given to a new form after the old one is freed. The buffer is reused
        // only if the form recorded with it is still alive and is this very one.
        GpuBufferRef form = held.form.lock() == run.form ? held.buffer.lock() : nullptr;
        if (!form) {
            form = makeBuffer(run.form->data(), run.form->size() * sizeof(GeomVertexGPU));
            if (!form) continue;
            held = {run.form, form, boundsOf(*run.form)};
        }
        GpuBufferRef instances = makeBuffer(run.instances.data(), run.instances.size() * sizeof(GeomVertexGPU));
        if (!instances) continue;
        // The form's box moved by each instance: exactly the placed vertices' box, as the sums are the same.
        std::optional<DrawBounds> bounds;
        // A form spanning x = 0 to 10 and placed at x = 100 covers 100 to 110. If the form's own
        // box is unknown the drawn item's stays unknown too, and the grouper makes it a barrier.
        if (held.bounds) {
            BoundsBuilder box;
            for (const GeomVertexGPU& at : run.instances) {
                box.add(held.bounds->x0 + at.position.x, held.bounds->y0 + at.position.y);
                box.add(held.bounds->x1 + at.position.x, held.bounds->y1 + at.position.y);
            }
            bounds = box.result();
        }
        // Opacity is judged from the instances' colours rather than the form's, so the run may use
        // the pipeline without blending only if all of its instances are opaque.
        DrawGeom drawn{form, int64_t(run.form->size()), opaqueVertices(run.instances.data(), run.instances.size()), bounds};
        drawn.instances = std::move(instances);
        drawn.instanceCount = int64_t(run.instances.size());
        out.push_back(std::move(drawn));
    }
    // Entries of forms no list draws any more go once the table has doubled since the last sweep.
    if (formBuffers_.size() > 2 * formBuffersAtSweep_ + 64) {
        // An entry whose buffer has expired is of no use even if its form lives on. Because the
        // limit is twice the count after the last sweep plus 64, sweeps stay rare: first past 64
        // entries, or past 264 after one that left 100.
        std::erase_if(formBuffers_, [](const auto& entry) { return entry.second.buffer.expired(); });
        formBuffersAtSweep_ = formBuffers_.size();
    }
    return out;
}

std::vector<DrawItem> AnnotRenderer::buildResidentItem(const std::vector<AnnotStore::ComposedItem>& items,
                                                       std::set<std::string>& textureIds, float dpr) {
    std::vector<DrawItem> out;
    for (const AnnotStore::ComposedItem& item : items) {
        if (const auto* geom = std::get_if<AnnotStore::GeomItem>(&item)) {
            if (GpuBufferRef buffer = geom->vertices.empty() ? nullptr
                                                             : makeBuffer(geom->vertices.data(),
                                                                          geom->vertices.size() * sizeof(GeomVertexGPU)))
                out.push_back(DrawGeom{buffer, int64_t(geom->vertices.size()),
                                       opaqueVertices(geom->vertices.data(), geom->vertices.size()), boundsOf(geom->vertices)});
        } else if (const auto* tex = std::get_if<AnnotStore::TexItem>(&item)) {
            // Four corners are needed for the two triangles; with fewer the image is left out and
            // its id is not reported.
            if (tex->quad.size() < 4) continue;
            textureIds.insert(tex->id);
            out.push_back(DrawTex{tex->id, {tex->quad[0], tex->quad[1], tex->quad[2], tex->quad[3]}});
        } else if (const auto* text = std::get_if<AnnotStore::TextItem>(&item)) {
            for (DrawItem& drawn : textItems(*text, dpr, true)) out.push_back(std::move(drawn));
        } else {
            appendPathItem(std::get<AnnotStore::PathItem>(item), textureIds, out);
        }
    }
    return out;
}

void AnnotRenderer::appendPathItem(const AnnotStore::PathItem& path, std::set<std::string>& textureIds,
                                   std::vector<DrawItem>& out) {
    if (!hasDevice() || path.pts.empty()) return;
    // The fill is asked for in plain white since its colour comes from the gradient quad; the fill
    // vertices only mark the stencil.
    const kestrilo::AnnotGeometryBuilder::AnnotPath geometry = kestrilo::AnnotGeometryBuilder::polygonPath(
        path.pts, path.closed, {1, 1, 1, 1}, {path.stroke.r, path.stroke.g, path.stroke.b, path.stroke.a}, path.strokeW);
    DrawPath drawn;
    if (geometry.hasFill && !geometry.fillStencil.empty()) {
        if (GpuBufferRef stencil = makeBuffer(geometry.fillStencil.data(), geometry.fillStencil.size() * sizeof(GeomVertexGPU))) {
            PathPart part;
            // Does two things: it bakes or reuses the texture under this path's gradient id, and
            // returns the quad that shows it. The id is reported just after, so the install does
            // not drop the texture.
            part.gradQuad = gradientTexture(path);
            textureIds.insert("grad:" + path.id);
            part.stencilBuffer = stencil;
            part.stencilCount = int64_t(geometry.fillStencil.size());
            part.isFill = true;
            part.gradTexId = "grad:" + path.id;
            // For an upright rectangle the gradient quad covers exactly the shape, and the stencil
            // can be skipped. The stencil vertices are kept all the same, as the general route
            // draws with them.
            part.direct = isBoundingRectangle(path.pts);
            drawn.parts.push_back(std::move(part));
        }
    }
    if (geometry.hasStroke && !geometry.strokeStencil.empty()) {
        if (GpuBufferRef stencil =
                makeBuffer(geometry.strokeStencil.data(), geometry.strokeStencil.size() * sizeof(GeomVertexGPU))) {
            PathPart part;
            part.stencilBuffer = stencil;
            part.stencilCount = int64_t(geometry.strokeStencil.size());
            // Kept on the CPU rather than in a buffer; the encoder passes these few vertices along
            // with the cover draw.
            part.coverVerts = geometry.strokeCover;
            // Overlapping triangles of an opaque stroke write the same colour again, which the
            // stencil is there to prevent only for a see-through one.
            part.direct = opaqueVertices(geometry.strokeStencil.data(), geometry.strokeStencil.size());
            drawn.parts.push_back(std::move(part));
        }
    }
    if (drawn.parts.empty()) return;
    BoundsBuilder bounds;
    for (PathPart& part : drawn.parts) {
        BoundsBuilder own;
        // Measured from the builder's vertices, which are still at hand. Stencil, cover and quad
        // all count, since the box has to hold whatever a part may touch; the grouper relies on
        // that.
        own.addAll(part.isFill ? geometry.fillStencil.data() : geometry.strokeStencil.data(), size_t(part.stencilCount));
        own.addAll(part.coverVerts.data(), part.coverVerts.size());
        own.addAll(part.gradQuad.data(), part.gradQuad.size());
        part.bounds = own.result();
        bounds.add(part.bounds);
    }
    // Spans fill and stroke, and is unknown if either is. It serves while the path stays whole;
    // once the grouper splits it, the parts use their own.
    drawn.bounds = bounds.result();
    out.push_back(std::move(drawn));
}

std::vector<DensityVertexGPU> AnnotRenderer::gradientTexture(const AnnotStore::PathItem& path) {
    // Reads the first point unchecked. appendPathItem has already returned for a path without
    // points.
    float minX = path.pts[0].x, maxX = minX, minY = path.pts[0].y, maxY = minY;
    for (const Float2& p : path.pts) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // At least one unit each way, so a flat or single-point path does not divide by zero when its
    // gradient is baked.
    const float w = std::max(maxX - minX, 1.0f), h = std::max(maxY - minY, 1.0f);
    // Non-finite boxes give the smallest texture rather than an undefined conversion.
    auto side = [](float v) { return std::isfinite(v) ? std::clamp<int64_t>(std::llround(std::min(v, 1e6f)), 4, 512) : 4; };
    // One texel per layout unit within 4 to 512: a width of 3.2 gives 4, 100.4 gives 100 and 700
    // gives 512, stretched over the quad when drawn.
    const int64_t texW = side(w), texH = side(h);
    const kestrilo::GradPayload& g = path.grad;
    SignatureHash hash;
    hash.byte(g.radial ? 1 : 0);
    for (float f : {g.ax, g.ay, g.bx, g.by, g.cx, g.cy, g.fx, g.fy, g.radius, g.aspect, g.alpha}) hash.f32(f);
    // The length goes in ahead of the bytes, so that a change in the ramp's size changes what is
    // hashed even before its contents do.
    hash.i64(int64_t(g.ramp.size()));
    for (uint8_t b : g.ramp) hash.byte(b);
    hash.f32(minX), hash.f32(minY);
    hash.u32(std::bit_cast<uint32_t>(w)), hash.u32(std::bit_cast<uint32_t>(h));
    hash.i64(texW), hash.i64(texH);
    const std::string id = "grad:" + path.id;
    auto sig = texSig_.find(id);
    // The signature alone is not enough. The texture must still be held, as an install may have
    // dropped it, and without a device a signature is recorded with no texture to go with it.
    if (!(sig != texSig_.end() && sig->second == hash.value && textures_.count(id))) {
        kestrilo::AnnotGeometryBuilder::GradientInput input{g.radial, g.ax, g.ay, g.bx, g.by, g.cx,
                                                           g.cy,     g.fx, g.fy, g.radius, g.aspect, g.alpha};
        const std::vector<uint8_t> ramp(g.ramp.begin(), g.ramp.end());
        const std::vector<uint8_t> texels =
            kestrilo::AnnotGeometryBuilder::bakeGradient(input, ramp, minX, minY, w, h, texW, texH);
        // With too few texels the bake is not used and an existing texture stays; reading on would
        // run past the end of the data.
        if (hasDevice() && texels.size() >= size_t(texW * texH * 4)) {
            textures_[id] = std::make_shared<GpuTextureObject>(
                std::span<const uint8_t>(texels.data(), size_t(texW * texH * 4)), texW, texH);
            if (opaqueTexels(texels.data(), size_t(texW * texH * 4))) opaqueTextures_.insert(id);
            else opaqueTextures_.erase(id);
            texSig_.erase(id);
            // The list that is installed may show this id, so pictures kept of it have to be given
            // up although its items are the same.
            listChanged();
            if (needsDisplay) needsDisplay();
        }
        texSig_[id] = hash.value;
    }
    // Uses the true corners rather than w and h, which may have been raised to 1, so the quad does
    // not reach beyond the path's points.
    return {{{minX, minY}, {0, 0}}, {{maxX, minY}, {1, 0}}, {{maxX, maxY}, {1, 1}},
            {{minX, minY}, {0, 0}}, {{maxX, maxY}, {1, 1}}, {{minX, maxY}, {0, 1}}};
}

std::vector<DrawItem> AnnotRenderer::boxFillVertices(const kestrilo::TextLayout::Result& layout, float originX,
                                                     float originY, float rotationDegrees) {
    if (!layout.boxFill || !hasDevice()) return {};
    const BoxPlacer P(originX, originY, rotationDegrees);
    const float w = float(layout.w), bh = float(layout.bh);
    const kestrilo::ColorRGBA color = colorOf(*layout.boxFill);
    // Corners go through P one at a time, so a rotated box is made of rotated vertices and no
    // transform has to travel with the draw.
    const GeomVertexGPU v[6] = {{P(0, 0), color}, {P(w, 0), color}, {P(w, bh), color},
                                {P(0, 0), color}, {P(w, bh), color}, {P(0, bh), color}};
    GpuBufferRef buffer = makeBuffer(v, sizeof v);
    if (!buffer) return {};
    BoundsBuilder bounds;
    bounds.addAll(v, 6);
    return {DrawGeom{buffer, 6, opaqueVertices(v, 6), bounds.result()}};
}

std::vector<DrawItem> AnnotRenderer::underlineVertices(const kestrilo::TextLayout::Result& layout, float originX,
                                                       float originY, float rotationDegrees) {
    if (!hasDevice()) return {};
    const BoxPlacer P(originX, originY, rotationDegrees);
    std::vector<GeomVertexGPU> vertices;
    for (const kestrilo::TextLayout::Run& run : layout.runsLocal) {
        const kestrilo::ColorRGBA color = colorOf(run.color);
        for (const kestrilo::TextLayout::UnderlineRect& r :
             kestrilo::TextLayout::underlineRects(run, kestrilo::AnnotFontResolver::shared())) {
            const float x = float(r.x), y = float(r.y), x1 = float(r.x + r.w), y1 = float(r.y + r.h);
            // A is top left, C top right, B bottom right and D bottom left in the unrotated text.
            // The underlines of all runs end up in one buffer and one draw, each in its run's
            // colour.
            const Float2 A = P(x, y), C = P(x1, y), B = P(x1, y1), D = P(x, y1);
            for (Float2 p : {A, C, B, A, B, D}) vertices.emplace_back(p, color);
        }
    }
    if (vertices.empty()) return {};
    GpuBufferRef buffer = makeBuffer(vertices.data(), vertices.size() * sizeof(GeomVertexGPU));
    if (!buffer) return {};
    return {DrawGeom{buffer, int64_t(vertices.size()), opaqueVertices(vertices.data(), vertices.size()), boundsOf(vertices)}};
}

std::optional<DrawItem> AnnotRenderer::glyphRunVertices(const std::vector<GlyphRunV>& runs, bool flipH, bool flipV,
                                                        const std::optional<GlossArg>& gloss, float dpr, float rotation,
                                                        float originX, float originY, float boxWidth, float boxHeight,
                                                        float surfaceOriginX, float surfaceOriginY) {
    AnnotGlyphAtlas* atlas = pipelines_.annotGlyphAtlas.get();
    // The test is written as a negation so that a NaN scale fails it. The scale is divided by
    // further down, so it must be finite and above zero.
    if (!hasDevice() || !atlas || !(dpr > 0) || !std::isfinite(dpr)) return std::nullopt;
    kestrilo::AnnotFontResolver& fonts = kestrilo::AnnotFontResolver::shared();
    int gw = 0, fe = 0;
    if (gloss) {
        const float width = std::isfinite(gloss->width) ? gloss->width : 0;
        // The halo's width in whole device pixels, from 1 to 160: scale 2 and width 3 give 6. The
        // inner clamp keeps the rounding within range for huge widths.
        gw = int(std::clamp<int64_t>(std::llround(std::clamp(dpr * width, -1e6f, 1e6f)), 1, 160));
        const float feather = gloss->feather < 0 || std::isnan(gloss->feather) ? 0.0f : std::min(gloss->feather, 1.0f);
        // Feather as a whole percentage, so it can be part of the atlas key: 0.5 becomes 50.
        fe = int(100 * feather);
    }
    // Taken back from the percentage, not from the input, so that halos which share a key are
    // drawn with the very same feather.
    const float feather = float(fe) / 100;
    const float cr = std::cos(rotation), sr = std::sin(rotation);
    std::vector<AnnotGlyphVertexGPU> halos, glyphs;
    // One quad: flipped, snapped when upright, rotated about the origin; TL, TR, BR, TL, BR, BL.
    auto emitQuad = [&](std::vector<AnnotGlyphVertexGPU>& into, const AnnotGlyphAtlas::GMet& m, float pen, float baseline,
                    float k, const kestrilo::ColorRGBA& color) {
        // Blank glyphs such as a space have no quad; their advance still moves the pen in the loop
        // below.
        if (!(m.w > 0 && m.h > 0)) return;
        float x0 = pen + k * m.bearingX, y0 = baseline - k * m.top;
        const float width = k * m.w, height = k * m.h;
        // Mirrors the quad within the text's box. For origin 10, width 100 and a 5-wide glyph at
        // 20, the new x is 120 - 20 - 5 = 95: its right edge is now 10 from the box's right, as
        // its left was from the left.
        if (flipH) x0 = (2 * originX + boxWidth) - x0 - width;
        if (flipV) y0 = (2 * originY + boxHeight) - y0 - height;
        // Whole device pixels keep upright text sharp; at scale 2 and surface origin 0, x = 3.3 is
        // pixel 6.6, rounds to 7 and becomes 3.5. Rotated text would gain nothing, and snapping
        // would make its letters jump about.
        if (rotation == 0) {
            x0 = surfaceOriginX + float(std::llround(std::clamp(dpr * (x0 - surfaceOriginX), -4e15f, 4e15f))) / dpr;
            y0 = surfaceOriginY + float(std::llround(std::clamp(dpr * (y0 - surfaceOriginY), -4e15f, 4e15f))) / dpr;
        }
        float uL = m.u0, uR = m.u1, vT = m.v0, vB = m.v1;
        // Moving the quad mirrors only its place. Swapping the texture edges mirrors the letter
        // itself.
        if (flipH) std::swap(uL, uR);
        if (flipV) std::swap(vT, vB);
        Float2 corners[4] = {{x0, y0}, {x0 + width, y0}, {x0 + width, y0 + height}, {x0, y0 + height}};
        if (rotation != 0)
            for (Float2& p : corners) {
                // After the flip, about the text's origin and not the glyph's, so the run turns as
                // one.
                const float dx = p.x - originX, dy = p.y - originY;
                p = {originX + dx * cr - dy * sr, originY + dx * sr + dy * cr};
            }
        const float uv[4][2] = {{uL, vT}, {uR, vT}, {uR, vB}, {uL, vB}};
        for (int c : {0, 1, 2, 0, 2, 3})
            into.push_back({{corners[c].x, corners[c].y}, {uv[c][0], uv[c][1]}, {color.r, color.g, color.b, color.a}});
    };
    int64_t built = -1;
    // An atlas reset halfway leaves the glyphs emitted before it with coordinates into the old
    // contents. The whole build then starts over, at most three times, and counts only if the
    // generation was the same from start to end.
    for (int attempt = 0; attempt < 3 && built < 0; ++attempt) {
        const int64_t generation = atlas->generation();
        halos.clear(), glyphs.clear();
        for (const GlyphRunV& run : runs) {
            if (run.text.empty()) continue;
            // Glyphs are drawn at the size they are shown, to a step of a sixteenth of a pixel: a
            // 7.3-pixel text drawn from 7-pixel glyphs, or small text from larger ones scaled down,
            // would lose the ink a page rasteriser gives it.
            constexpr int64_t steps = AnnotGlyphAtlas::kPxSteps;
            const int64_t rounded = std::llround(std::clamp(dpr * run.px * float(steps), -1e7f, 1e7f));
            // The size in steps, held between 1 and 256 pixels. A 7.3-unit text at scale 2 is 14.6
            // pixels, or 233.6 sixteenths, and gets key 234, that is 14.625 pixels.
            const int64_t key = std::clamp<int64_t>(rounded, steps, 256 * steps);
            // False when the size was out of range and had to be clamped. Such glyphs come from
            // the nearest allowed size and are scaled when drawn.
            const bool ownSize = rounded == key;
            const double pxA = double(key) / steps;
            // Turns atlas pixels into layout units. At its own size a glyph takes exactly one
            // texel per device pixel, so nothing is resampled.
            const float k = ownSize ? 1 / dpr : run.px / float(pxA);
            // Advances use the true ratio instead: 7.3 / 14.625 is about 0.4991 where k is 0.5.
            // With k the rounding of the size would add up along the run and the text would drift
            // from its layout.
            const float a = run.px / float(pxA);
            float pen = run.x;
            // Upright glyphs drawn at their own size take the pen's place within its pixel into the
            // atlas and stand on whole pixels from there.
            const bool phased = rotation == 0 && ownSize;
            std::optional<std::string_view> embedded;
            if (run.embeddedFontId) embedded = *run.embeddedFontId;
            for (size_t pos = 0; pos < run.text.size();) {
                const char32_t scalar = kestrilo::Unicode::nextScalar(run.text, pos);
                const kestrilo::ResolvedGlyph resolved =
                    fonts.resolve(embedded, run.fam, run.bold, run.italic, scalar, pxA);
                float drawnPen = pen;
                uint16_t phase = 0;
                if (phased) {
                    // The pen's place in fractions of a device pixel. With 4 phases a pen at pixel
                    // 5.3 gives 21, so whole pixel 5 and phase 1.
                    const int64_t quarters = std::llround(std::clamp(
                        dpr * (pen - surfaceOriginX) * AnnotGlyphAtlas::kPhases, -4e15f, 4e15f));
                    // Rounds down for negative places too, where plain division would round
                    // towards zero and leave a negative phase. At pixel -0.3 the count is -1,
                    // whole becomes -1 and the phase 3.
                    const int64_t whole = quarters >= 0 ? quarters / AnnotGlyphAtlas::kPhases
                                                        : -((-quarters + AnnotGlyphAtlas::kPhases - 1) / AnnotGlyphAtlas::kPhases);
                    phase = uint16_t(quarters - whole * AnnotGlyphAtlas::kPhases);
                    drawnPen = surfaceOriginX + float(whole) / dpr;
                }
                const AnnotGlyphAtlas::GKey glyphKey{resolved.fontId, resolved.glyph, uint16_t(key), phase};
                std::optional<AnnotGlyphAtlas::GMet> metrics;
                if (auto hit = atlas->map.find(glyphKey); hit != atlas->map.end()) metrics = hit->second;
                // The font is looked up only on a miss; with the metrics found it is not needed.
                const kestrilo::FontRef font = metrics ? kestrilo::FontRef{} : fonts.ctFont(resolved.fontId, pxA);
                if (!metrics) metrics = atlas->rasterize(font, resolved.glyph, pxA, glyphKey);
                // A rasterisation that gives nothing is tried once more in an emptied atlas. The
                // quads emitted so far then refer to old contents, which the generation test after
                // the runs notices.
                if (!metrics) {
                    atlas->reset();
                    metrics = atlas->rasterize(font, resolved.glyph, pxA, glyphKey);
                }
                if (!metrics) continue;
                // A control character keeps its room but shows nothing: no built-in face draws it
                // (an embedded face that maps the code still does).
                if (kestrilo::Unicode::isControl(scalar) && resolved.glyph == 0) {
                    // The room goes through the same advance scale as a visible glyph, so the text
                    // after it stands where the layout expects it.
                    pen += a * metrics->advance;
                    continue;
                }
                // Takes drawnPen, the whole pixel, because the phase is already part of the
                // glyph's picture. The pen itself is left exact so the rounding does not build up.
                emitQuad(glyphs, *metrics, drawnPen, run.y, k, run.color);
                if (gloss) {
                    // Has no phase, so one halo serves all phases of a glyph. That is why the halo
                    // is placed at the exact pen and left to emitQuad to snap.
                    const AnnotGlyphAtlas::GKeyG glossKey{resolved.fontId, resolved.glyph, uint16_t(key), uint16_t(gw),
                                                          uint16_t(fe)};
                    std::optional<AnnotGlyphAtlas::GMet> halo;
                    if (auto hit = atlas->glossMap.find(glossKey); hit != atlas->glossMap.end()) halo = hit->second;
                    const kestrilo::FontRef glossFont = fonts.ctFont(resolved.fontId, pxA);
                    if (!halo) halo = atlas->rasterizeGloss(glossFont, resolved.glyph, pxA, gw, glossKey, feather);
                    if (!halo) {
                        atlas->reset();
                        halo = atlas->rasterizeGloss(glossFont, resolved.glyph, pxA, gw, glossKey, feather);
                    }
                    if (halo) emitQuad(halos, *halo, pen, run.y, k, gloss->color);
                }
                pen += a * metrics->advance;
            }
        }
        if (atlas->generation() == generation) built = generation;
    }
    // No attempt got through with the atlas unchanged, for instance when the text's glyphs do not
    // fit in it together. The text has no glyph item then.
    if (built < 0) return std::nullopt;
    halos.insert(halos.end(), glyphs.begin(), glyphs.end());  // halos under every glyph
    if (halos.empty()) return std::nullopt;
    // Keeps a copy on the CPU side, without which makeGlyphBatchBuffer could not join this run
    // with its neighbours.
    GpuBufferRef buffer = makeBuffer(halos.data(), halos.size() * kGlyphStride, true);
    if (!buffer) return std::nullopt;
    return DrawGlyphs{buffer, int64_t(halos.size()), built, boundsOf(halos)};
}

// --- Glyph run batching ---------------------------------------------------------------------------

std::optional<AnnotRenderer::GlyphBatchBuffer> AnnotRenderer::makeGlyphBatchBuffer(
    const std::vector<std::pair<GpuBufferRef, int64_t>>& entries) {
    int64_t total = 0;
    for (const auto& [buffer, count] : entries) total += count;
    if (total < 1 || !hasDevice()) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(total) * kGlyphStride);
    GlyphBatchBuffer batch;
    for (const auto& [buffer, count] : entries) {
        const size_t length = size_t(count) * kGlyphStride;
        // A single source without enough bytes gives up the whole batch, and the callers then draw
        // the items one by one.
        const std::span<const uint8_t> source = buffer ? buffer->cpuBytes() : std::span<const uint8_t>();
        if (source.size() < length) return std::nullopt;  // no CPU copy, or shorter than it claims
        bytes.insert(bytes.end(), source.begin(), source.begin() + ptrdiff_t(length));
        // The batch holds on to its sources, so a cache hit can be confirmed by comparing the
        // buffers themselves.
        batch.sources.push_back(buffer);
    }
    batch.buffer = makeBuffer(bytes.data(), bytes.size(), true);
    if (!batch.buffer) return std::nullopt;
    batch.count = total;
    return batch;
}

std::vector<DrawItem> AnnotRenderer::batchGlyphRuns(const std::vector<DrawItem>& items) {
    // With fewer than two items there is nothing to join, and without a device no buffer to join
    // into.
    if (!hasDevice() || items.size() < 2) return items;
    std::vector<DrawItem> out;
    size_t ordinal = 0;
    batchGlyphRunsInto(items, ordinal, true, out);
    if (residentGlyphPairOrdinals_.size() > ordinal) residentGlyphPairOrdinals_.resize(ordinal);
    return out;
}

size_t AnnotRenderer::batchGlyphRunsInto(const std::vector<DrawItem>& items, size_t& ordinal, bool atEnd,
                                         std::vector<DrawItem>& out) {
    // Both caches are emptied outright once past their limit. Merged buffers that a display list
    // still uses live on through the list's own references.
    if (residentGlyphPairBatchBuffers_.size() > 8192) residentGlyphPairBatchBuffers_.clear();
    if (residentGlyphBatchBuffers_.size() > 1024) residentGlyphBatchBuffers_.clear();
    // The keys name buffers by serial number and count; this confirms that a hit was built from
    // these very buffers, in this order.
    auto sameSources = [](const GlyphBatchBuffer& batch, const std::vector<const DrawGlyphs*>& run) {
        if (batch.sources.size() != run.size()) return false;
        for (size_t i = 0; i < run.size(); ++i)
            if (batch.sources[i] != run[i]->buffer) return false;
        return true;
    };
    auto entryOf = [](const DrawGlyphs& g) { return GlyphBatchEntry{g.buffer ? g.buffer->serial() : 0, g.count}; };
    // One item of unknown box makes the merged box unknown, so the merged draw then keeps its
    // place as that item would have.
    auto unionOf = [&](size_t begin, size_t end) {  // of glyph items merged into one
        BoundsBuilder b;
        for (size_t k = begin; k < end; ++k) b.add(glyphsOf(items[k])->bounds);
        return b.result();
    };
    size_t i = 0;
    while (i < items.size()) {
        const DrawGlyphs* first = glyphsOf(items[i]);
        if (!first || first->count < 1) {
            out.push_back(items[i++]);
            continue;
        }
        // Later items are compared with the first of the run only. That is enough, since what has
        // to match is the atlas generation.
        size_t end = i + 1;
        while (end < items.size() && glyphsOf(items[end]) && mergeable(*first, *glyphsOf(items[end]))) ++end;
        // Returning from here leaves the run untouched. Merging half of it now would give
        // different buffers from those of a list given at once.
        if (end == items.size() && !atEnd) break;  // the run may go on in the items that follow
        const int64_t generation = first->atlasGeneration;
        // Runs of two take their own path: a table by the pair's position in the list is tried
        // first, which answers without hashing when the list is much like the last one.
        if (end - i == 2) {
            const DrawGlyphs* second = glyphsOf(items[i + 1]);
            if (ordinal < residentGlyphPairOrdinals_.size()) {
                const GlyphPairOrdinalEntry& entry = residentGlyphPairOrdinals_[ordinal];
                // Buffers, counts and generation all have to match; the position is only a guess
                // at which batch to look at.
                if (entry.firstBuffer == first->buffer && entry.secondBuffer == second->buffer &&
                    entry.firstCount == first->count && entry.secondCount == second->count &&
                    entry.atlasGeneration == generation) {
                    out.push_back(DrawGlyphs{entry.batch.buffer, entry.batch.count, generation, unionOf(i, i + 2)});
                    i += 2, ++ordinal;
                    continue;
                }
            }
            const GlyphPairBatchKey key{generation, entryOf(*first), entryOf(*second)};
            std::optional<GlyphBatchBuffer> batch;
            if (auto hit = residentGlyphPairBatchBuffers_.find(key);
                hit != residentGlyphPairBatchBuffers_.end() && sameSources(hit->second, {first, second}))
                batch = hit->second;
            if (!batch) {
                batch = makeGlyphBatchBuffer({{first->buffer, first->count}, {second->buffer, second->count}});
                // The pair stays as two items but still counts as a pair, so the numbering of
                // those after it goes on.
                if (!batch) {
                    out.push_back(items[i]), out.push_back(items[i + 1]);
                    i += 2, ++ordinal;
                    continue;
                }
                residentGlyphPairBatchBuffers_[key] = *batch;
            }
            GlyphPairOrdinalEntry entry{first->buffer, first->count, second->buffer, second->count, generation, *batch};
            if (ordinal < residentGlyphPairOrdinals_.size()) residentGlyphPairOrdinals_[ordinal] = std::move(entry);
            else residentGlyphPairOrdinals_.push_back(std::move(entry));
            out.push_back(DrawGlyphs{batch->buffer, batch->count, generation, unionOf(i, i + 2)});
            i += 2, ++ordinal;
            continue;
        }
        if (end - i == 1) {
            out.push_back(items[i++]);
            continue;
        }
        std::vector<const DrawGlyphs*> run;
        // Holds every item of the run in order, so the same glyphs split or ordered otherwise make
        // a different batch.
        GlyphBatchKey key{generation, {}};
        std::vector<std::pair<GpuBufferRef, int64_t>> entries;
        for (size_t k = i; k < end; ++k) {
            run.push_back(glyphsOf(items[k]));
            key.second.push_back(entryOf(*run.back()));
            entries.emplace_back(run.back()->buffer, run.back()->count);
        }
        std::optional<GlyphBatchBuffer> batch;
        if (auto hit = residentGlyphBatchBuffers_.find(key);
            hit != residentGlyphBatchBuffers_.end() && sameSources(hit->second, run))
            batch = hit->second;
        if (!batch) {
            batch = makeGlyphBatchBuffer(entries);
            if (batch) residentGlyphBatchBuffers_[key] = *batch;
        }
        // If the batch could not be made, the run goes out as the separate items it came as, which
        // look the same and only cost more draws.
        if (batch) out.push_back(DrawGlyphs{batch->buffer, batch->count, generation, unionOf(i, end)});
        else out.insert(out.end(), items.begin() + ptrdiff_t(i), items.begin() + ptrdiff_t(end));
        i = end;
    }
    // The number of items dealt with: the full count when atEnd is set, otherwise perhaps the
    // start of a run that stageItems holds back.
    return i;
}


std::vector<DrawItem> AnnotRenderer::groupAlikeDraws(std::vector<DrawItem> items,
                                                     const std::function<bool(const std::string&)>& opaqueTexture) {
    // A grouper for one use, with no installed list to resume over, so each item is placed and
    // nothing can be gone.
    alike_draws::Grouper grouper(opaqueTexture);
    for (DrawItem& item : items) grouper.add(std::move(item));
    std::vector<DrawItem> none;
    return grouper.finish({}, none);
}

void AnnotRenderer::boundLayers(std::vector<DrawItem>& items) {
    const auto isLayerMark = [](const DrawItem& item) {
        return std::holds_alternative<DrawLayerOpen>(item) || std::holds_alternative<DrawLayerClose>(item);
    };
    // Lists without layers, the common case, are left as they are, which also lets installGrouped
    // go on using its grouper for them.
    if (std::none_of(items.begin(), items.end(), isLayerMark)) return;
    std::vector<DrawItem> out;
    out.reserve(items.size() + 1);
    struct Opened {
        size_t at;
        BoundsBuilder box;
    };
    // The layers open at this point, innermost last. They refer to their open mark by index, since
    // a pointer into out would not survive its growth.
    std::vector<Opened> open;
    const auto closeInnermost = [&] {
        Opened layer = std::move(open.back());
        open.pop_back();
        // The box is known only once the layer closes, so it is written back into the open mark
        // already passed.
        std::get<DrawLayerOpen>(out[layer.at]).bounds = layer.box.result();
        // What the inner layer holds lies in the outer one too.
        if (!open.empty()) open.back().box.add(layer.box.result());
        out.push_back(DrawLayerClose{});
    };
    for (DrawItem& item : items) {
        if (std::holds_alternative<DrawLayerOpen>(item)) {
            open.push_back({out.size(), {}});
            out.push_back(std::move(item));
        } else if (std::holds_alternative<DrawLayerClose>(item)) {
            // A close with nothing open is dropped, and layers left open are closed at the end.
            // From open, shape, close, close the last goes; open, shape gains a close. The encoder
            // counts on this balance when it skips a group.
            if (!open.empty()) closeInnermost();
        } else {
            // Goes to the innermost layer only and reaches the outer ones when that closes.
            // Geometry without a known box makes the layer's box unknown.
            if (!open.empty()) open.back().box.add(alike_draws::boundsOfItem(item));
            out.push_back(std::move(item));
        }
    }
    while (!open.empty()) closeInnermost();
    items = std::move(out);
}

// --- Encoding -------------------------------------------------------------------------------------

void AnnotRenderer::encodeDisplayList(AnnotEncoder& encoder, IndirectSlot* slot, AnnotTransform transform, bool fromTile,
                                      bool multisampled, int64_t from, int64_t to, const PartLayer& partLayer) {
    GLPlotPipelines& p = pipelines_;
    if (!p.stencilNoOp) return;
    auto pick = [&](const PipelineSlot& single, const PipelineSlot& msaa) -> const RenderPipeline* {
        // Falls back to the single-sample pipeline if the multisampled one is missing, and to null
        // if neither exists; the draws below test for null and skip.
        if (multisampled && msaa) return &*msaa;
        return single ? &*single : nullptr;
    };
    const RenderPipeline* geomPipeline = pick(p.annotGeomPipeline, p.annotGeomPipelineMSAA);
    const RenderPipeline* stencilPipeline = pick(p.annotGeomStencilPipeline, p.annotGeomStencilPipelineMSAA);
    const RenderPipeline* texPipeline = pick(p.annotDensityPipeline, p.annotDensityPipelineMSAA);
    const RenderPipeline* glyphPipeline = pick(p.annotGlyphPipeline, p.annotGlyphPipelineMSAA);
    const RenderPipeline* unifiedPipeline = pick(p.annotUnifiedPipeline, p.annotUnifiedPipelineMSAA);
    // Null on the general route, so opaque shapes go through the blended pipelines like the rest
    // and serve as the reference for the faster ways.
    const RenderPipeline* opaqueGeomPipeline =
        generalRouteOnly ? nullptr : pick(p.annotGeomOpaquePipeline, p.annotGeomOpaquePipelineMSAA);
    const RenderPipeline* instancedPipeline = pick(p.annotInstancedPipeline, p.annotInstancedPipelineMSAA);
    const RenderPipeline* opaqueInstancedPipeline =
        generalRouteOnly ? nullptr : pick(p.annotInstancedOpaquePipeline, p.annotInstancedOpaquePipelineMSAA);
    const RenderPipeline* opaqueTexPipeline =
        generalRouteOnly ? nullptr : pick(p.annotDensityOpaquePipeline, p.annotDensityOpaquePipelineMSAA);
    auto texPipelineFor = [&](const std::string& id) {
        return opaqueTexPipeline && opaqueTextures_.count(id) ? opaqueTexPipeline : texPipeline;
    };
    if (fromTile) transform = AnnotTransform::forRegion(tileOrigin_.x, tileOrigin_.y, tileSize_.x, tileSize_.y);
    encoder.setTransform(transform);
    encoder.setCullModeNone();
    if (slot && !slot->resources.empty()) encoder.useResources(slot->resources);

    AnnotGlyphAtlas* atlas = p.annotGlyphAtlas.get();
    // The unified pipeline draws both shapes and glyphs, which saves switching between them. It is
    // worth using only if the list has glyphs of the current atlas.
    const bool unified =
        unifiedPipeline && atlas && std::any_of(displayList_.begin(), displayList_.end(), [&](const DrawItem& item) {
            const DrawGlyphs* g = glyphsOf(item);
            return g && g->count > 0 && g->atlasGeneration == atlas->generation();
        });
    // Remembers what the encoder was last told, so repeated settings are left out. Anything that
    // changes the state behind these variables must reset them, or a needed setting would be
    // skipped.
    const RenderPipeline* currentPipeline = nullptr;
    std::optional<StencilState> currentStencil;
    bool atlasBound = false;
    auto setPipeline = [&](const RenderPipeline* pipeline) {
        if (pipeline == currentPipeline) return;
        encoder.setPipeline(*pipeline);
        currentPipeline = pipeline;
    };
    auto setStencil = [&](StencilState state) {
        if (currentStencil == state) return;
        encoder.setStencilState(state);
        currentStencil = state;
    };
    auto bindAtlas = [&] {
        encoder.setAtlasTexture(*atlas);
        encoder.setSampler(*p.glyphSampler);
    };
    if (unified && p.glyphSampler) {
        bindAtlas();
        atlasBound = true;
    }

    bool runPending = false;
    // lastDirect is the last entry dealt with outside the recorded commands. A pending run starts
    // right after it.
    int64_t runStart = 0, lastDirect = -1;
    auto flush = [&](int64_t end) {
        // Recorded commands carry pipelines and buffers but no stencil or culling, so both are put
        // in order first. Afterwards the last pipeline is unknown, hence the reset to null, while
        // the stencil state is still the one set here.
        setStencil(StencilState::noOp);
        encoder.setCullModeNone();
        encoder.executeCommands(*slot, runStart, end);
        currentPipeline = nullptr;
        currentStencil = StencilState::noOp;
        runPending = false;
    };
    const int64_t count = to < 0 ? int64_t(displayList_.size()) : std::min(to, int64_t(displayList_.size()));
    if (from > 0) slot = nullptr;  // its runs are recorded from the list's start
    const auto depthStep = [](const DrawItem& item) {
        return std::holds_alternative<DrawLayerOpen>(item) ? 1 : std::holds_alternative<DrawLayerClose>(item) ? -1 : 0;
    };
    int64_t first = std::max<int64_t>(from, 0);
    // Deals with a part that begins inside a group layer which the part before it opened and
    // suspended.
    KeptGroupLayer* kept = partLayer.kept;
    if (kept && partLayer.resumes >= 0) {
        // The state says how the open went: drawn in a layer or straight to the target. In any
        // other state the group shows nothing, and this part skips forward, starting at depth 1
        // because it is already inside.
        if (kept->state == KeptGroupLayer::State::layer || kept->state == KeptGroupLayer::State::direct) {
            encoder.resumeGroupLayer(*kept);
        } else {
            // Nothing of the group shows: on past its close.
            for (int64_t depth = 1; depth > 0 && first < count; ++first) depth += depthStep(displayList_[size_t(first)]);
        }
    }
    for (int64_t index = first; index < count; ++index) {
        const DrawItem& item = displayList_[size_t(index)];
        if (slot) {
            const bool recorded = index < int64_t(slot->signatures.size()) && slot->signatures[size_t(index)].has_value();
            if (recorded) {
                if (!runPending) {
                    runPending = true;
                    // Recorded entries are gathered and executed together. With 0 to 5 recorded, a
                    // glyph item at 6 and 7 to 10 recorded, the glyph item first flushes 0 up to
                    // 6, and the next run starts at 7.
                    runStart = lastDirect + 1;
                }
                continue;
            }
            // The pending run must be executed before this entry is drawn, or the later draw would
            // end up beneath earlier ones.
            if (runPending && index > runStart) flush(index);
        }
        lastDirect = index;
        if (const auto* layer = std::get_if<DrawLayerOpen>(&item)) {
            // The group a part ends inside keeps its layer for the parts after.
            const bool keptHere = kept && index == partLayer.ends;
            // An opacity of zero, or NaN, shows nothing. A layer may also refuse to begin, and
            // both cases skip to the matching close.
            bool shows = layer->opacity > 0;
            if (shows) shows = keptHere ? encoder.beginKeptGroupLayer(layer->bounds, layer->opacity, *kept)
                                        : encoder.beginGroupLayer(layer->bounds, layer->opacity);
            else if (keptHere) kept->state = KeptGroupLayer::State::nothing;
            if (!shows) {
                // Nothing of the group shows: on past its close.
                for (int64_t depth = 1; depth > 0 && index + 1 < count;) depth += depthStep(displayList_[size_t(++index)]);
                // Places the skipped entries behind the next run, which would otherwise start
                // inside the hidden group and draw it.
                lastDirect = index;
                continue;
            }
            // Opening a layer changes the target and may change any other state, so everything is
            // set again for the first draw in it.
            currentPipeline = nullptr;
            currentStencil.reset();
            atlasBound = false;
        } else if (std::holds_alternative<DrawLayerClose>(item)) {
            encoder.endGroupLayer();
            currentPipeline = nullptr;
            currentStencil.reset();
            atlasBound = false;
        } else if (const auto* geom = std::get_if<DrawGeom>(&item); geom && geom->instances) {
            const RenderPipeline* pipeline = geom->opaque && opaqueInstancedPipeline ? opaqueInstancedPipeline : instancedPipeline;
            if (geom->count < 1 || geom->instanceCount < 1 || !pipeline || !geom->buffer) continue;
            setPipeline(pipeline);
            setStencil(StencilState::noOp);
            encoder.drawInstancedTriangles(*geom->buffer, *geom->instances, geom->count, geom->instanceCount);
        } else if (const auto* geom = std::get_if<DrawGeom>(&item)) {
            const RenderPipeline* pipeline =
                geom->opaque && opaqueGeomPipeline ? opaqueGeomPipeline : unified ? unifiedPipeline : geomPipeline;
            if (geom->count < 1 || !pipeline || !geom->buffer) continue;
            setPipeline(pipeline);
            setStencil(StencilState::noOp);
            encoder.setVertexBuffer(*geom->buffer, VertexLayout::geom);
            // Passed to the unified pipeline, the last argument tells shapes, with 0, from glyphs,
            // with 1.
            encoder.drawTriangles(geom->count, pipeline == unifiedPipeline, 0);
        } else if (const auto* indexed = std::get_if<DrawIndexedGeom>(&item)) {
            const RenderPipeline* pipeline = unified ? unifiedPipeline : geomPipeline;
            if (indexed->count < 1 || !pipeline || !indexed->buffer || !indexed->indexBuffer) continue;
            setPipeline(pipeline);
            setStencil(StencilState::noOp);
            encoder.setVertexBuffer(*indexed->buffer, VertexLayout::geom);
            encoder.drawIndexedTriangles(*indexed->indexBuffer, indexed->count, unified);
        } else if (const auto* tex = std::get_if<DrawTex>(&item)) {
            auto found = textures_.find(tex->id);
            if (found == textures_.end() || !texPipeline || !p.glyphSampler) continue;
            GpuTextureObject& texture = *found->second;
            auto length = [](Float2 a, Float2 b) { return std::hypot(b.x - a.x, b.y - a.y); };
            // Texels are compared with the quad's sides in layout units, so the choice does not
            // flip with zoom. A 10-pixel image on a side of 40 units is magnified and gets the
            // nearest sampler, which keeps its pixels crisp.
            const bool magnified = float(texture.width()) < length(tex->p[0], tex->p[1]) ||
                                   float(texture.height()) < length(tex->p[0], tex->p[3]);
            const uint32_t sampler = p.nearestSampler && magnified ? *p.nearestSampler : *p.glyphSampler;
            setPipeline(texPipelineFor(tex->id));
            setStencil(StencilState::noOp);
            // Prefers the shared quad buffer, which was uploaded with the list; without a place in
            // it the six vertices travel with the draw.
            if (const int64_t first = quadFirst(index, 0); first >= 0) {
                encoder.setVertexBufferFrom(*quadBuffer_, VertexLayout::texQuad, first);
            } else {
                const std::array<DensityVertexGPU, 6> quad = quadOf(*tex);
                encoder.setVertexBytes(quad.data(), sizeof quad, VertexLayout::texQuad);
            }
            encoder.setTexture(texture);
            encoder.setSampler(sampler);
            encoder.drawTriangles(6, false, 0);
            // The image's texture has taken the place of the atlas, so the next glyphs have to
            // bind it again.
            atlasBound = false;
        } else if (const auto* path = std::get_if<DrawPath>(&item)) {
            if (!stencilPipeline || !geomPipeline || !p.stencilFillWrite || !p.stencilStrokeWrite || !p.stencilCover ||
                path->parts.empty())
                continue;
            for (size_t partIndex = 0; partIndex < path->parts.size(); ++partIndex) {
                const PathPart& part = path->parts[partIndex];
                if (part.stencilCount < 1 || !part.stencilBuffer) continue;
                auto gradient = part.gradTexId ? textures_.find(*part.gradTexId) : textures_.end();
                // A gradient may have no texture, for example when it could not be baked. The quad
                // alone is then not enough to draw anything.
                const bool gradientReady =
                    gradient != textures_.end() && !part.gradQuad.empty() && texPipeline && p.glyphSampler;
                // Used in two ways: without stencil for rectangles, and in the cover state to
                // paint just the samples marked before.
                auto drawGradient = [&](StencilState state) {
                    setPipeline(texPipelineFor(*part.gradTexId));
                    setStencil(state);
                    if (state != StencilState::noOp) encoder.setStencilReference(0);
                    if (const int64_t first = quadFirst(index, partIndex); first >= 0)
                        encoder.setVertexBufferFrom(*quadBuffer_, VertexLayout::texQuad, first);
                    else
                        encoder.setVertexBytes(part.gradQuad.data(), part.gradQuad.size() * sizeof(DensityVertexGPU),
                                               VertexLayout::texQuad);
                    encoder.setTexture(*gradient->second);
                    encoder.setSampler(*p.glyphSampler);
                    encoder.drawTriangles(int64_t(part.gradQuad.size()), false, 0);
                    atlasBound = false;
                };
                if (part.direct && part.isFill && !generalRouteOnly) {
                    if (gradientReady) drawGradient(StencilState::noOp);  // else, as the stencilled route, nothing shows
                    continue;
                }
                // Draws the stroke's own triangles in colour. They may overlap, which shows
                // nothing as long as they are opaque; a see-through stroke goes through the
                // stencil below.
                if (part.direct && !part.isFill && opaqueGeomPipeline) {
                    setPipeline(opaqueGeomPipeline);
                    setStencil(StencilState::noOp);
                    encoder.setVertexBuffer(*part.stencilBuffer, VertexLayout::geom);
                    encoder.drawTriangles(part.stencilCount, false, 0);
                    continue;
                }
                // Two passes: the part's triangles first mark the stencil, then a cover quad
                // paints where it is marked. A sample under several triangles is thus coloured
                // once.
                setPipeline(stencilPipeline);
                setStencil(part.isFill ? StencilState::fillWrite : StencilState::strokeWrite);
                encoder.setStencilReference(0);
                encoder.setVertexBuffer(*part.stencilBuffer, VertexLayout::geom);
                encoder.drawTriangles(part.stencilCount, false, 0);
                // A fill takes its colour from the gradient and a stroke from its cover vertices.
                // A fill without a ready gradient has neither, so its marks stay unpainted.
                if (gradientReady) {
                    drawGradient(StencilState::cover);
                } else if (!part.coverVerts.empty()) {
                    setPipeline(unified ? unifiedPipeline : geomPipeline);
                    setStencil(StencilState::cover);
                    encoder.setStencilReference(0);
                    encoder.setVertexBytes(part.coverVerts.data(), part.coverVerts.size() * sizeof(GeomVertexGPU),
                                           VertexLayout::geom);
                    encoder.drawTriangles(int64_t(part.coverVerts.size()), unified, 0);
                }
            }
        } else {
            const DrawGlyphs& glyphs = std::get<DrawGlyphs>(item);
            // Glyphs built for another generation of the atlas would show whatever now lies at
            // their coordinates. They are left out until updateResidentBuffers makes them again.
            if (glyphs.count < 1 || !glyphs.buffer || !atlas || atlas->generation() != glyphs.atlasGeneration) continue;
            const RenderPipeline* pipeline = unified ? unifiedPipeline : glyphPipeline;
            if (!pipeline || !p.glyphSampler) continue;
            setPipeline(pipeline);
            setStencil(StencilState::noOp);
            encoder.setVertexBuffer(*glyphs.buffer, VertexLayout::annotGlyph);
            if (unified) {
                if (!atlasBound) {
                    bindAtlas();
                    atlasBound = true;
                }
                encoder.drawTriangles(glyphs.count, true, 1);
            } else {
                // Outside the unified route the binding is not tracked, so it is simply made for
                // each glyph draw.
                bindAtlas();
                encoder.drawTriangles(glyphs.count, false, 0);
            }
        }
    }
    // Recorded entries at the end of the list have no direct draw after them to trigger the flush.
    if (slot && runPending && count > runStart) flush(count);
    // A part that ends inside a top-level group leaves its layer for the next part.
    if (kept && partLayer.ends >= 0) encoder.suspendGroupLayer();
}

bool AnnotRenderer::prepareIndirectCommands(IndirectSlot& slot, bool multisampled, AnnotTransform transform) {
    GLPlotPipelines& p = pipelines_;
    const int64_t length = int64_t(displayList_.size());
    // Returning false here tells encodeFrame to draw without recorded commands. The slot is then
    // free again.
    if (!hasDevice() || !p.supportsIndirectDraw || (multisampled && !p.annotGeomPipelineMSAA) || length == 0) return false;
    auto plain = [](const DrawItem& item) {
        const auto* geom = std::get_if<DrawGeom>(&item);
        return (geom && !geom->instances) || std::holds_alternative<DrawIndexedGeom>(item);
    };
    // Only runs of at least four plain geometry items are recorded, as shorter ones would not
    // repay the switch. In 3 shapes, a glyph item and 5 shapes, just the last 5 are marked.
    std::vector<bool> eligible(size_t(length), false);
    bool anyRun = false;
    for (int64_t i = 0; i < length;) {
        if (!plain(displayList_[size_t(i)])) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < length && plain(displayList_[size_t(end)])) ++end;
        if (end - i >= 4) {
            anyRun = true;
            std::fill(eligible.begin() + i, eligible.begin() + end, true);
        }
        i = end;
    }
    if (!anyRun) return false;
    // The recorded commands name pipelines, and those differ between multisampled and
    // single-sample targets, so the buffer is rebuilt on a change.
    if (slot.commandBuffer && slot.lastMSAA != multisampled) slot.commandBuffer.reset();
    if (!slot.commandBuffer || length > slot.capacity) {
        // Capacity starts at 256 and doubles until the list fits: 700 entries need 1024. Growing
        // in steps keeps a slowly growing list from rebuilding the slot each time.
        int64_t capacity = std::max<int64_t>(slot.capacity, 256);
        while (capacity < length) capacity *= 2;
        slot.commandBuffer.emplace(size_t(capacity));
        slot.capacity = capacity;
        // Cleared along with the new buffer. An old signature would claim a command is recorded
        // when its place is still empty.
        slot.signatures.assign(size_t(capacity), std::nullopt);
        ++slot.commandBuffersMade;
    }
    slot.lastMSAA = multisampled;
    if (!slot.vertexTransformBuffer) slot.vertexTransformBuffer.emplace();
    *slot.vertexTransformBuffer = transform;
    const auto settled = [](const PipelineSlot& slot) { return slot ? std::optional(*slot) : std::nullopt; };
    const std::optional<RenderPipeline> pipeline =
        settled(multisampled && p.annotGeomPipelineMSAA ? p.annotGeomPipelineMSAA : p.annotGeomPipeline);
    const std::optional<RenderPipeline> opaquePipeline =
        generalRouteOnly ? std::nullopt
                         : settled(multisampled && p.annotGeomPipelineMSAA ? p.annotGeomOpaquePipelineMSAA
                                                                           : p.annotGeomOpaquePipeline);
    std::vector<GpuBufferRef> resources;
    // Several entries may use one buffer; the serial number lets it into the resource list once.
    std::set<uint64_t> listed;
    auto list = [&](const GpuBufferRef& buffer) {
        if (buffer && listed.insert(buffer->serial()).second) resources.push_back(buffer);
    };
    int64_t active = 0;
    std::vector<IndirectSlot::Command>& commands = *slot.commandBuffer;
    // Runs over the whole capacity, not just the list, so entries left from a longer list before
    // are cleared as well.
    for (int64_t i = 0; i < slot.capacity; ++i) {
        std::optional<IndirectSignature> wanted;
        GpuBufferRef vertices, indices;
        int64_t n = 0;
        if (i < length && eligible[size_t(i)] && pipeline) {
            if (const auto* geom = std::get_if<DrawGeom>(&displayList_[size_t(i)]);
                geom && geom->count > 0 && geom->buffer && !geom->instances) {
                vertices = geom->buffer, n = geom->count;
                // A signature is what a command is compared by. An entry is written again only if
                // the kind, the opacity, a buffer or the count has changed, so a steady list costs
                // comparisons alone.
                wanted = IndirectSignature{false, geom->opaque && opaquePipeline, vertices->serial(), 0, n};
            } else if (const auto* indexed = std::get_if<DrawIndexedGeom>(&displayList_[size_t(i)]);
                       indexed && indexed->count > 0 && indexed->buffer && indexed->indexBuffer) {
                vertices = indexed->buffer, indices = indexed->indexBuffer, n = indexed->count;
                wanted = IndirectSignature{true, false, vertices->serial(), indices->serial(), n};
            }
        }
        // Entries past the list are emptied too, so a stale command never names a dropped buffer.
        if (wanted != slot.signatures[size_t(i)]) {
            commands[size_t(i)] = {};
            if (wanted) {
                commands[size_t(i)] = {wanted->opaque ? opaquePipeline : pipeline, vertices, indices, n};
                ++slot.commandsEncoded;
            }
            slot.signatures[size_t(i)] = wanted;
        }
        if (wanted) {
            ++active;
            list(vertices);
            list(indices);
        }
    }
    slot.resources = std::move(resources);
    slot.activeCommandCount = active;
    // With no active command the slot has nothing to offer and is given back.
    return active > 0;
}

void AnnotRenderer::encodeFrame(GL& gl, ContextObjects& objects, AnnotTransform transform, bool multisampled,
                                int64_t from, int64_t to, const PartLayer& partLayer) {
    // Rectangles and opaque strokes leave the stencil alone: a list of only those need not clear it.
    if (displayListNeedsStencil_ && (displayListStencils_ || generalRouteOnly)) {
        gl.glStencilMask(0xFF);
        gl.glClearStencil(0);
        gl.glClear(GL_STENCIL_BUFFER_BIT);
    }
    // Recorded commands are laid out for the complete list, so a frame that draws only a part goes
    // without them.
    const bool whole = from <= 0 && (to < 0 || to >= int64_t(displayList_.size()));
    IndirectSlot* slot = nullptr;
    // Takes the first slot the GPU is not using. If they are all in flight the frame draws
    // directly rather than wait for one.
    for (IndirectSlot& candidate : indirectSlots_)
        if (whole && !candidate.inFlight) {
            slot = &candidate;
            slot->inFlight = true;
            break;
        }
    // The slot has to be released here. It would get no fence, and retireFinishedSlots leaves a
    // slot without one alone, so it would stay taken.
    if (slot && !prepareIndirectCommands(*slot, multisampled, transform)) {
        slot->inFlight = false;
        slot = nullptr;
    }
    if (logIcbMsaa() && multisampled && !displayList_.empty())
        kestrilo::Log::write("SELFCHECK icb-msaa displayList=" + kestrilo::NumberText::integer(int64_t(displayList_.size())) +
                             " engaged=" + (slot ? "YES" : "no"));
    lastEncoderCounts = {};
    {
        // The encoder's scope ends before the fence is made, so the fence comes after everything
        // the encoder issues, its destructor included.
        GLAnnotEncoder encoder(gl, objects, &lastEncoderCounts);
        encoder.joinDraws = !generalRouteOnly;
        encodeDisplayList(encoder, slot, transform, false, multisampled, from, to, partLayer);
    }
    const int64_t size = int64_t(displayList_.size());
    // Counts only the range drawn: with 250 items, from = 100 and to = -1 add 150. The outer limit
    // keeps an empty range from counting below zero.
    frameItemsEncoded_ += std::max<int64_t>(std::min(to < 0 ? size : to, size) - std::max<int64_t>(from, 0), 0);
    // Signals when the GPU has passed this frame; until then the slot's command memory must not be
    // rewritten.
    if (slot) slot->fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    lastFrameUsedIndirect = slot != nullptr;
    lastFrameIndirectCount = slot ? slot->activeCommandCount : 0;
}

namespace {

// The multisampled colour and stencil a kept layer is drawn in before it is resolved into the
// renderer's texture: one for all renderers, as only one layer is drawn at a time. Renderbuffers are
// shared by the group; framebuffers are not, so each draw attaches them to framebuffers of its own.
LayerScratch& layerScratch() {
    // Held by a pointer that is not deleted, so no GL call is made from a destructor when the
    // process ends and no context may be left.
    static LayerScratch* scratch = new LayerScratch;  // its renderbuffers are the group's, not a context's
    return *scratch;
}

// A one-sample RGBA8 texture of w × h in name, made anew (the old one to the deferred deletions) when
// it is of another size.
void ensureColourTexture(GL& gl, uint32_t& name, int& width, int& height, int w, int h) {
    if (name && width == w && height == h) return;
    if (name) GpuDevice::deferDeletion(GpuDevice::NameKind::texture, name);
    gl.glGenTextures(1, &name);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // Storage made this way cannot be resized, which is why a change of size takes a new texture.
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    width = w, height = h;
}

// A framebuffer made and bound for reading texture (of kind) as its colour.
GLuint readFramebufferOf(GL& gl, GLenum kind, GLuint texture) {
    // The caller owns the returned framebuffer and must delete it, and must also put its own
    // binding back, as this one stays bound for reading.
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kind, texture, 0);
    return framebuffer;
}

// The colour of framebuffer source, its samples resolved, into texture; the caller rebinds its own.
bool resolveInto(GL& gl, GLuint source, GLuint texture, int w, int h) {
    GLuint resolved = 0;
    gl.glGenFramebuffers(1, &resolved);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
        // Source and target rectangles are equal: a multisampled source cannot be stretched by a
        // blit. The samples are averaged into the one-sample texture as it copies.
        gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Deleting a bound framebuffer resets that binding to the default one, so a caller has to bind
    // its own target again after this.
    gl.glDeleteFramebuffers(1, &resolved);
    return complete;
}

}  // namespace

std::optional<AnnotRenderer::KeptLayerKey> AnnotRenderer::keptLayerKey(GL& gl, AnnotTransform transform,
                                                                       bool multisampled,
                                                                       std::optional<uint64_t> beneath) const {
    // Short lists are quick enough to draw outright. No key means that drawFrame keeps nothing and
    // copies nothing.
    if (int64_t(displayList_.size()) < kKeptLayerMinItems || !pipelines_.densityPipeline || !pipelines_.nearestSampler)
        return std::nullopt;
    GLint viewport[4] = {0, 0, 0, 0}, samples = 0;
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    gl.glGetIntegerv(GL_SAMPLES, &samples);
    // The kept pictures are drawn and copied from corner (0, 0), so a viewport that starts
    // elsewhere is not handled by them.
    if (viewport[0] != 0 || viewport[1] != 0 || viewport[2] < 1 || viewport[3] < 1) return std::nullopt;
    // Everything the picture depends on: list, atlas, transform, size, samples and what lies
    // beneath. If any differs the kept picture is not reused as it is. A target without
    // multisampling reports 0 samples, which is stored as 1.
    return KeptLayerKey{listGeneration_, atlasGeneration(), transform, viewport[2], viewport[3], std::max(1, samples),
                        multisampled, beneath};
}

void AnnotRenderer::dropKeptTexture() {
    if (keptTexture_) GpuDevice::deferDeletion(GpuDevice::NameKind::texture, keptTexture_);
    keptTexture_ = 0;
    keptWidth_ = keptHeight_ = 0;
    keptKey_.reset();
}

// Also drops the frame in progress, as it is only of use on the way to a kept one.
void AnnotRenderer::dropKeptFrame() {
    if (keptFrame_) GpuDevice::deferDeletion(GpuDevice::NameKind::texture, keptFrame_);
    keptFrame_ = 0;
    keptFrameWidth_ = keptFrameHeight_ = 0;
    keptFrameKey_.reset();
    keptFrameTransform_.reset();
    dropPartFrame();
}

void AnnotRenderer::dropPartFrame() {
    if (partFrame_) GpuDevice::deferDeletion(GpuDevice::NameKind::texture, partFrame_);
    partFrame_ = 0;
    partFrameWidth_ = partFrameHeight_ = partFrameSamples_ = 0;
}

bool AnnotRenderer::drawKeptLayer(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    // Cleared before drawing starts, so a failure halfway does not leave a key that vouches for a
    // half-drawn texture.
    keptKey_.reset();
    ensureColourTexture(gl, keptTexture_, keptWidth_, keptHeight_, key.width, key.height);
    if (!drawResolved(gl, objects, key, keptTexture_)) return false;
    // Of the blended layer and the copied frame just one is held at a time, as both are as large
    // as the window. finishKeptFrame drops the layer in the same way.
    dropKeptFrame();
    keptKey_ = key;
    ++keptLayerDraws_;
    return true;
}

bool AnnotRenderer::beginKeptFrame(GL& gl, const KeptLayerKey& key) {
    keptFrameKey_.reset();
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    // The frame in progress has the target's sample count, because a multisampled blit needs equal
    // counts. It is resolved to one sample at the end.
    const GLenum kind = key.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    if (!partFrame_ || partFrameWidth_ != key.width || partFrameHeight_ != key.height || partFrameSamples_ != key.samples) {
        dropPartFrame();
        gl.glGenTextures(1, &partFrame_);
        gl.glBindTexture(kind, partFrame_);
        if (key.samples > 1) gl.glTexStorage2DMultisample(kind, key.samples, GL_RGBA8, key.width, key.height, GL_TRUE);
        else gl.glTexStorage2D(kind, 1, GL_RGBA8, key.width, key.height);
        gl.glBindTexture(kind, 0);
        partFrameWidth_ = key.width, partFrameHeight_ = key.height, partFrameSamples_ = key.samples;
    }
    // Framebuffers are not shared between contexts, so none is kept; a temporary one is made
    // around the texture for each use.
    GLuint layer = 0;
    gl.glGenFramebuffers(1, &layer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, layer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kind, partFrame_, 0);
    bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // What the caller drew so far; a target of another format or sample count refuses the copy.
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, layer);
        gl.glBlitFramebuffer(0, 0, key.width, key.height, 0, 0, key.width, key.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // A refused copy shows only as a GL error. This works because drawFrame clears earlier
        // errors before it starts.
        complete = gl.glGetError() == GL_NO_ERROR;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gl.glDeleteFramebuffers(1, &layer);
    return complete;
}

bool AnnotRenderer::drawIntoKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key, int64_t from, int64_t to,
                                      const PartLayer& partLayer) {
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    LayerScratch& scratch = layerScratch();  // only its stencil: the colour is the renderer's own
    if (!partFrame_ || !scratch.ensure(gl, key.width, key.height, key.samples, false)) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        return false;
    }
    GLuint layer = 0;
    gl.glGenFramebuffers(1, &layer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, layer);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                              key.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, partFrame_, 0);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, scratch.stencilAttachment, GL_RENDERBUFFER, scratch.stencil);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        // Viewport and framebuffer are set for the frame and put back below. The key's size was
        // read from the caller's viewport, so restoring it needs no further query.
        gl.glViewport(0, 0, key.width, key.height);
        // The stencil is the scratch's, which other layers use between two parts: cleared for each.
        if (from > 0 && displayListNeedsStencil_) {
            gl.glStencilMask(0xFF);
            gl.glClearStencil(0);
            gl.glClear(GL_STENCIL_BUFFER_BIT);
        }
        encodeFrame(gl, objects, key.transform, key.multisampled, from, to, partLayer);
        // The stencil's contents are of no use after this part; saying so spares the driver from
        // storing them.
        gl.glInvalidateFramebuffer(GL_FRAMEBUFFER, 1, &scratch.stencilAttachment);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gl.glViewport(0, 0, key.width, key.height);
    gl.glDeleteFramebuffers(1, &layer);
    return complete;
}

bool AnnotRenderer::drawResolved(GL& gl, ContextObjects& objects, const KeptLayerKey& key, uint32_t texture) {
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    LayerScratch& scratch = layerScratch();
    if (!scratch.ensure(gl, key.width, key.height, key.samples)) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
        return false;
    }
    GLuint layer = 0;
    gl.glGenFramebuffers(1, &layer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, layer);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scratch.colour);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, scratch.stencilAttachment, GL_RENDERBUFFER, scratch.stencil);
    bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        gl.glViewport(0, 0, key.width, key.height);
        // Clearing obeys the colour mask, so a mask left by someone else would leave channels
        // uncleared.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl.glClearColor(0, 0, 0, 0);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        // Drawn over transparent black, so the layer holds the annotations alone and can be
        // blended over any background. The kept frame differs: it begins with what the caller had
        // drawn and is copied whole.
        encodeFrame(gl, objects, key.transform, key.multisampled);
        complete = resolveInto(gl, layer, texture, key.width, key.height);
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, scratch.stencilAttachment};
        gl.glBindFramebuffer(GL_FRAMEBUFFER, layer);
        // Both attachments belong to the shared scratch and have done their work once resolved.
        gl.glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, attachments);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gl.glViewport(0, 0, key.width, key.height);
    gl.glDeleteFramebuffers(1, &layer);
    return complete;
}

bool AnnotRenderer::finishKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    const GLuint built = readFramebufferOf(gl, key.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D, partFrame_);
    ensureColourTexture(gl, keptFrame_, keptFrameWidth_, keptFrameHeight_, key.width, key.height);
    // The resolve is tried only if the source can be read. beginKeptFrame has already cleared the
    // frame's key, so a failure leaves none that claims it is good.
    const bool resolved = gl.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
                          resolveInto(gl, built, keptFrame_, key.width, key.height);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gl.glDeleteFramebuffers(1, &built);
    // Let go now, not at the next frame's drain: a settled page may draw no further frame.
    gl.glDeleteTextures(1, &partFrame_);
    // The name is already deleted; zeroing it keeps dropPartFrame from queueing it a second time,
    // when it might belong to a new texture. That call then only resets the sizes.
    partFrame_ = 0;
    dropPartFrame();
    if (!resolved) {
        keptFrameTransform_.reset();  // what the frame held is overwritten
        return false;
    }
    // A software driver resolves by sampling the source and holds the last texture a draw sampled
    // until another draw samples one; a settled page only copies, so the deleted frame (four times the
    // window's pixels) would stay. An empty draw sampling the kept frame lets it go now.
    const DensityVertexGPU none[6] = {};
    // The quad's six corners coincide, so it covers no sample and changes no pixel.
    applyStencilState(gl, StencilState::noOp);
    drawPremultipliedQuad(gl, objects, *pipelines_.densityPipeline, keptFrame_, *pipelines_.nearestSampler, none, 1, 1);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    dropKeptTexture();
    keptFrameKey_ = key;
    keptFrameTransform_ = key.transform;
    ++keptLayerDraws_;
    return true;
}

bool AnnotRenderer::drawKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    // A frame in parts uses the same texture and would be overwritten, so its progress is given
    // up.
    partialKey_.reset();
    return beginKeptFrame(gl, key) && drawIntoKeptFrame(gl, objects, key, 0, -1) && finishKeptFrame(gl, objects, key);
}

const std::vector<int64_t>& AnnotRenderer::listParts() {
    // Worked out once for a list and budget, then reused by each frame that draws a part.
    if (listPartsGeneration_ == listGeneration_ && listPartsBudget_ == frameVertexBudget) return listParts_;
    listPartsGeneration_ = listGeneration_;
    listPartsBudget_ = frameVertexBudget;
    listParts_.clear();
    // Runs alongside the parts: the entry at k is the layer that part k starts inside, and the one
    // at k + 1 the layer it ends inside, or -1 for none. The first part starts outside.
    listPartsInside_.assign(1, -1);
    int64_t cost = 0, depth = 0, topOpen = -1;
    for (size_t i = 0; i < displayList_.size(); ++i) {
        const DrawItem& item = displayList_[i];
        if (std::holds_alternative<DrawLayerOpen>(item)) {
            if (depth++ == 0) topOpen = int64_t(i);
        } else if (std::holds_alternative<DrawLayerClose>(item)) depth = std::max<int64_t>(depth - 1, 0);
        else if (const auto* geom = std::get_if<DrawGeom>(&item)) cost += geom->count * std::max<int64_t>(geom->instanceCount, 1);
        else if (const auto* indexed = std::get_if<DrawIndexedGeom>(&item)) cost += indexed->count;
        else if (const auto* glyphs = std::get_if<DrawGlyphs>(&item)) cost += glyphs->count;
        else if (const auto* path = std::get_if<DrawPath>(&item))
            for (const PathPart& part : path->parts) cost += part.stencilCount + int64_t(part.coverVerts.size());
        else cost += 6;
        // A part ends outside every group layer, or inside a top-level one: that group's layer is kept
        // until its last part is in (a nested one would need a kept layer for each depth).
        if (frameVertexBudget > 0 && depth <= 1 && cost >= frameVertexBudget && i + 1 < displayList_.size()) {
            // A part closes with the item that reaches the budget, so it may overshoot: with a
            // budget of 1000 and items of 400 vertices, it ends after the third. At a depth of two
            // or more the cut waits until the nested layer has closed.
            listParts_.push_back(int64_t(i + 1));
            listPartsInside_.push_back(depth == 1 ? topOpen : -1);
            cost = 0;
        }
    }
    // The last part reaches to the end whatever it costs, so there is at least one, even for an
    // empty list or without a budget.
    listParts_.push_back(int64_t(displayList_.size()));
    return listParts_;
}

bool AnnotRenderer::drawKeptFramePart(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    const std::vector<int64_t>& parts = listParts();
    // A new key, be it another list, transform or size, makes the parts drawn so far worthless,
    // and the frame starts again with the first.
    if (partialKey_ != key) {
        partialKey_.reset();
        if (!beginKeptFrame(gl, key)) return false;
        partialKey_ = key;
        partialNext_ = 0;
    }
    // The parts are stored by their ends, so one starts where the one before ended.
    const int64_t from = partialNext_ == 0 ? 0 : parts[partialNext_ - 1];
    // Only this part's buffers: a heavy list's first frame after an edit uploads no more than it draws.
    uploadListBuffers(gl, parts[partialNext_]);
    // Names the layer this part resumes and the one it must leave open for the next. The last part
    // leaves none, whatever the list holds.
    PartLayer partLayer{&keptGroup_, listPartsInside_[partialNext_],
                        partialNext_ + 1 < parts.size() ? listPartsInside_[partialNext_ + 1] : -1};
    if (!drawIntoKeptFrame(gl, objects, key, from, parts[partialNext_], partLayer)) {
        partialKey_.reset();
        return false;
    }
    ++partialFramesDrawn_;
    // True with partialKey_ still set means there are parts to come. drawFrame reads that to know
    // the frame is not whole yet.
    if (++partialNext_ < parts.size()) return true;
    partialKey_.reset();
    return finishKeptFrame(gl, objects, key);
}

bool AnnotRenderer::copyKeptFrame(GL& gl, const KeptLayerKey& key) {
    GLint framebuffer = 0;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    // While parts are left the frame is still at the target's samples; once whole, at one.
    const bool inParts = partialKey_.has_value();
    GLuint layer = readFramebufferOf(gl, inParts && key.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D,
                                     inParts ? partFrame_ : keptFrame_);
    bool copied = gl.glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (copied) {
        gl.glBlitFramebuffer(0, 0, key.width, key.height, 0, 0, key.width, key.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // As at the start of a kept frame, a target that refuses the copy is noticed by the error
        // alone, and the caller then draws in another way.
        copied = gl.glGetError() == GL_NO_ERROR;
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    gl.glDeleteFramebuffers(1, &layer);
    return copied;
}

void AnnotRenderer::blendKeptLayer(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    const RenderPipeline& pipeline = *pipelines_.densityPipeline;
    // The quad is in target pixels and has the layer's exact size, so each texel falls on one
    // pixel and the nearest sampler changes nothing.
    const float w = float(key.width), h = float(key.height);
    // Rendered textures hold their top row last: v runs upwards.
    const DensityVertexGPU quad[6] = {{{0, 0}, {0, 1}}, {{w, 0}, {1, 1}}, {{0, h}, {0, 0}},
                                      {{0, h}, {0, 0}}, {{w, 0}, {1, 1}}, {{w, h}, {1, 0}}};
    applyStencilState(gl, StencilState::noOp);
    gl.glDisable(GL_CULL_FACE);
    drawPremultipliedQuad(gl, objects, pipeline, keptTexture_, *pipelines_.nearestSampler, quad, w, h);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
}

bool AnnotRenderer::drawScaledKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key) {
    // Of any size: a zoom that shows or hides the scroll bars resizes the target.
    if (!keptFrame_ || !keptFrameTransform_ || !pipelines_.densitySampler) return false;
    const AnnotTransform& was = *keptFrameTransform_;
    const AnnotTransform& now = key.transform;
    // The old scale is divided by below.
    if (was.sx == 0 || was.sy == 0) return false;
    const float w = float(key.width), h = float(key.height);
    // An edge of the frame (in clip units of the transform it was drawn at) where it lies now, in
    // pixels of the target now.
    const auto pixelX = [&](float clip) { return ((clip - was.tx) / was.sx * now.sx + now.tx + 1) * 0.5f * w; };
    // Goes back from clip space to layout with the old transform and forward with the new one,
    // then to pixels with y turned over. In x, zooming from scale 1 to 2 without shift on a
    // 100-pixel target moves the edges from 0 and 100 to -50 and 150.
    const auto pixelY = [&](float clip) { return (1 - ((clip - was.ty) / was.sy * now.sy + now.ty)) * 0.5f * h; };
    const float x0 = pixelX(-1), x1 = pixelX(1), y0 = pixelY(1), y1 = pixelY(-1);
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return false;
    // Rendered textures hold their top row last: v runs upwards.
    const DensityVertexGPU quad[6] = {{{x0, y0}, {0, 1}}, {{x1, y0}, {1, 1}}, {{x0, y1}, {0, 0}},
                                      {{x0, y1}, {0, 0}}, {{x1, y0}, {1, 1}}, {{x1, y1}, {1, 0}}};
    applyStencilState(gl, StencilState::noOp);
    gl.glDisable(GL_CULL_FACE);
    drawPremultipliedQuad(gl, objects, *pipelines_.densityPipeline, keptFrame_, *pipelines_.densitySampler, quad, w, h);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    return true;
}

bool AnnotRenderer::drawFrame(GL& gl, AnnotTransform transform, bool multisampled, std::optional<uint64_t> beneath) {
    // Picks the cheapest way to show the list: a kept picture that still fits, the next part of a
    // heavy list, or the list drawn directly. It needs a current context whose framebuffer and
    // viewport the caller has set.
    if (!pipelines_.commandQueue) return false;
    ContextObjects* objects = ContextObjects::current(gl);
    if (!objects) return false;
    GpuDevice::drainDeletions(gl);
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {}  // earlier work's errors are not this frame's
    // Before any slot is chosen, so that one whose frame has finished can serve this one.
    retireFinishedSlots(gl, indirectSlots_);
    const std::optional<KeptLayerKey> key = keptLayerKey(gl, transform, multisampled, beneath);
    // A picture is kept only from the second frame with the same key. While the view moves the key
    // changes each time, and drawing into a kept picture as well would be wasted.
    const bool repeated = key && key == lastFrameKey_;
    lastFrameKey_ = key;
    // These flags describe this frame alone, so they are cleared before the ways out below.
    lastFrameCopiedKeptLayer = false;
    lastFrameWasPartial = false;
    lastFrameScaledKeptFrame = false;
    const auto flushed = [&] {
        gl.glFlush();
        const GLenum error = gl.glGetError();
        if (error != GL_NO_ERROR)
            kestrilo::Log::write("[Sorvane] annot command buffer failed: GL error " +
                                 kestrilo::NumberText::integer(int64_t(error)));
        return error == GL_NO_ERROR;
    };
    // The way in parts needs a known state beneath, as the kept frame includes it, a target that
    // has not refused the copy for this key, and a list that the budget cuts into more than one
    // part.
    if (key && key->beneath && key != copyFailedKey_ && keptFrameKey_ != key && frameVertexBudget > 0 &&
        listParts().size() > 1) {
        // A heavy list whose new one is on its way: the last whole frame, moved and scaled as the
        // transform changed, instead of the list that is about to go.
        if (listAwaited && drawScaledKeptFrame(gl, *objects, *key)) {
            lastFrameScaledKeptFrame = lastFrameFromKeptLayer = true;
            lastEncoderCounts = {};
            return flushed();
        }
        // Else its next part into the kept frame, and the last whole frame shown until the parts are
        // in (the frame as far as it got when there is none).
        if (drawKeptFramePart(gl, *objects, *key)) {
            // After the last part partialKey_ is empty, so the finished frame is copied. Until
            // then the scaled old frame is preferred, as it is complete while the new one is not.
            lastFrameScaledKeptFrame = partialKey_.has_value() && drawScaledKeptFrame(gl, *objects, *key);
            lastFrameCopiedKeptLayer = !lastFrameScaledKeptFrame && copyKeptFrame(gl, *key);
            if (lastFrameScaledKeptFrame || lastFrameCopiedKeptLayer) {
                lastFrameFromKeptLayer = true;
                lastFrameWasPartial = partialKey_.has_value();
                return flushed();
            }
        }
        partialKey_.reset();
        // Remembered for this key so that the failing way is not tried again at each frame; a new
        // key gets another chance.
        copyFailedKey_ = key;  // this target draws the list whole
        dropKeptFrame();
    }
    // Uploads whatever the parts have not, so it costs little if the buffers are already there.
    uploadListBuffers(gl);
    if (repeated && key->beneath && key != copyFailedKey_) {
        // Builds the frame the first time and then only copies it. For a steady view the first
        // frame is drawn directly, the second builds and copies, and the third just copies.
        lastFrameCopiedKeptLayer = (keptFrameKey_ == key || drawKeptFrame(gl, *objects, *key)) && copyKeptFrame(gl, *key);
        if (!lastFrameCopiedKeptLayer) {
            copyFailedKey_ = key;  // this target blends instead
            dropKeptFrame();
        }
    }
    // If copying is out of the question, the annotations alone are kept as a transparent layer and
    // blended over what the caller drew, which needs no knowledge of what lies beneath.
    lastFrameFromKeptLayer =
        lastFrameCopiedKeptLayer || (repeated && (keptKey_ == key || drawKeptLayer(gl, *objects, *key)));
    if (!lastFrameCopiedKeptLayer) {
        if (lastFrameFromKeptLayer) blendKeptLayer(gl, *objects, *key);
        else encodeFrame(gl, *objects, transform, multisampled);
    }
    // Buffers and textures first uploaded here are shared: other contexts see them only after a flush.
    return flushed();
}

std::optional<std::vector<uint8_t>> AnnotRenderer::renderOffscreenPixels(int width, int height) {
    return renderOffscreenPixels(width, height, false, 0);
}

std::optional<std::vector<uint8_t>> AnnotRenderer::renderOffscreenPixels(int width, int height, bool transparent, int samples) {
    // Works in the device's own context for the length of this call, so the caller need not have
    // one current. A size below 1, a missing device or a failed target gives nullopt.
    if (width < 1 || height < 1 || !hasDevice() || !pipelines_.commandQueue) return std::nullopt;
    DeviceContextScope scope(*pipelines_.device);
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    GpuDevice::drainDeletions(gl);
    ContextObjects* objects = ContextObjects::current(gl);
    // With samples at 0 the device's usual count is taken.
    std::optional<OffscreenTarget> target =
        OffscreenTarget::make(gl, width, height, samples > 0 ? samples : pipelines_.device->msaaSampleCount());
    if (!objects || !target) return std::nullopt;
    target->bind();
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0xFF);
    // Transparent for a picture to be laid over something else, otherwise on white.
    if (transparent) gl.glClearColor(0, 0, 0, 0);
    else gl.glClearColor(1, 1, 1, 1);
    gl.glClearStencil(0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    uploadListBuffers(gl);
    lastEncoderCounts = {};
    {
        GLAnnotEncoder encoder(gl, *objects, &lastEncoderCounts);
        encoder.joinDraws = !generalRouteOnly;
        // Uses the installed list and its region, not a view's transform, and no slot: recorded
        // commands are left to the frames on screen.
        encodeDisplayList(encoder, nullptr, AnnotTransform::forRegion(tileOrigin_.x, tileOrigin_.y, tileSize_.x, tileSize_.y),
                          false, true);
    }
    return target->readBGRA();
}

}  // namespace sorvane
