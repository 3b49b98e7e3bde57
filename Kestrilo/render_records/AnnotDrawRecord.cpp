/*
 * Turns layout annotations into records that say what to draw. record picks a body by the
 * annotation's type and fills it through small helpers that supply defaults and convert points to
 * pixels. records runs it over a page, in parallel chunks when the page is large, and joins the
 * results in input order. Paths are stored relative to their first point where possible, which
 * lets shareRecentPath give repeated outlines one list; placedCommands puts them back in place.
 */
#include "render_records/AnnotDrawRecord.h"

#include "foundation/Dispatch.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace kestrilo {

namespace AnnotTessellate {

ArrowEnds arrowEnds(const std::optional<std::string>& placement) {
    if (placement && *placement == "start") return {true, false};
    if (placement && *placement == "both") return {true, true};
    return {false, true};
}

}  // namespace AnnotTessellate

// Works on a copy, as the stored list may be shared with other shapes. With commandsAt at (100,
// 50), a stored point (10, 0) comes back as (110, 50).
std::vector<AnnotTessellate::BezierCmd> AnnotStoreShape::placedCommands() const {
    std::vector<AnnotTessellate::BezierCmd> out = commands;
    if (commandsAt == Float2{0, 0}) return out;
    for (AnnotTessellate::BezierCmd& c : out) {
        c.x += commandsAt.x, c.y += commandsAt.y;
        // Control fields of other commands were never made relative, so they must not be moved
        // here.
        if (c.hasC) c.x1 += commandsAt.x, c.y1 += commandsAt.y, c.x2 += commandsAt.x, c.y2 += commandsAt.y;
    }
    return out;
}

// For n = 513 and two or more processors, byCount is 2 and size is 257, giving [0, 257) and [257,
// 513). n = 512 still makes one range, since byCount is 1. A processor count of zero or less
// counts as one.
std::vector<ChunkRange> parallelChunks(size_t n, int64_t processors, size_t maxChunks) {
    if (n == 0) return {};
    const size_t byCount = (n + 511) / 512;
    const size_t workers = std::min<size_t>(size_t(std::max<int64_t>(processors, 1)), byCount);
    if (n <= 511 || workers < 2 || maxChunks < 2) return {{0, n}};
    const size_t k = std::min(workers, maxChunks);
    const size_t size = (n + k - 1) / k;
    std::vector<ChunkRange> out;
    for (size_t i = 0; i < k; ++i) {
        const size_t start = std::min(i * size, n), end = std::min(start + size, n);
        if (start < end) out.push_back({start, end});
    }
    return out;
}

const OptionalText& classicArrowStyle() {
    // Initialized once even if several chunk builders get here together, as the language
    // guarantees for local statics.
    static const OptionalText classic = std::string("classic");
    return classic;
}

namespace LayoutRender {
namespace {

using AnnotTessellate::ShapeKind;

constexpr float kRecordPi = 3.1415925f;
// 72 points and 96 pixels to the inch: 3 points are 4 pixels.
constexpr double kRecordPtToPx = 4.0 / 3.0;

// Points with fewer than two coordinates are skipped, so positions in the result can differ from
// those in the annotation.
std::vector<Float2> polygonPoints(const Annotation& a) {
    std::vector<Float2> out;
    if (!a.points) return out;
    out.reserve(a.points->size());
    for (const auto& p : *a.points)
        if (p.size() >= 2) out.push_back({float(p[0]), float(p[1])});
    return out;
}

std::vector<AnnotTessellate::BezierCmd> commandsOf(const Annotation& a) {
    std::vector<AnnotTessellate::BezierCmd> out;
    if (!a.commands) return out;
    out.reserve(a.commands->size());
    for (const BezierCmd2& c : *a.commands) out.push_back(bezierCmd(c));
    return out;
}

// A shape's path from its first point, which is where it stands (a path not begun by a move, or
// far out where single precision cannot hold its shape apart from its place, stays as it is).
void setPathFromFirstPoint(const Annotation& a, AnnotStoreShape& s) {
    // Just below 65536 neighbouring floats are 1/256 apart, and the gap doubles from there on.
    constexpr double kLimit = 1 << 16;
    const std::vector<BezierCmd2>* in = a.commands ? &*a.commands : nullptr;
    const BezierCmd2* first = in && !in->empty() ? &in->front() : nullptr;
    // bezierCmd decides, so a lower-case move or a first command without a name counts as a move
    // too.
    if (!first || bezierCmd(*first).op != 'M') {
        s.commands = commandsOf(a);
        return;
    }
    // Kept in double so that the subtraction comes before the rounding. From 1000.1 to 1010.1
    // gives 10 in single precision, as the same step does elsewhere; rounding first could leave
    // equal markers with slightly different lists.
    const double x0 = first->x.value_or(0), y0 = first->y.value_or(0);
    // Written as a negated comparison so that NaN also takes this way out. commandsAt then stays
    // (0, 0), and placedCommands returns the path unchanged.
    if (!(std::fabs(x0) < kLimit) || !(std::fabs(y0) < kLimit)) {
        s.commands = commandsOf(a);
        return;
    }
    std::vector<AnnotTessellate::BezierCmd> out;
    out.reserve(in->size());
    for (const BezierCmd2& c : *in) {
        AnnotTessellate::BezierCmd b = bezierCmd(c);
        // A missing coordinate counts as 0 before the shift and so becomes -x0 or -y0; adding
        // commandsAt brings it back to about 0.
        b.x = float(c.x.value_or(0) - x0), b.y = float(c.y.value_or(0) - y0);
        if (b.hasC) {  // only a curve's control points are points (see placedCommands)
            b.x1 = float(c.x1.value_or(0) - x0), b.y1 = float(c.y1.value_or(0) - y0);
            b.x2 = float(c.x2.value_or(0) - x0), b.y2 = float(c.y2.value_or(0) - y0);
        }
        out.push_back(b);
    }
    s.commands = std::move(out);
    s.commandsAt = {float(x0), float(y0)};
}

RGBAf transparent() { return {0, 0, 0, 0}; }

// The gradient test must come before fillColor is read, because hasFill is also true for a
// gradient with no colour beside it. The two opacities multiply: 0.5 and 0.5 give 0.25.
RGBAf fillOf(const Annotation& a) {
    if (!hasFill(a)) return transparent();
    const bool gradientWithStops = a.fillGradient && a.fillGradient->stops && !a.fillGradient->stops->empty();
    if (gradientWithStops) return transparent();
    return TextLayout::cssColor(*a.fillColor, a.opacity.value_or(1) * a.fillOpacity.value_or(1));
}

AnnotStoreShape baseShape(const Annotation& a, ShapeKind kind, const RGBAf& stroke) {
    AnnotStoreShape s;
    s.kind = kind;
    s.stroke = stroke;
    s.strokeW = strokeWidthPx(a);
    s.lineDash = a.lineDash;
    return s;
}

// The rotation is worked into the end points, about their midpoint, and rotationDeg stays 0 so
// that nothing turns the line twice. A line from (0, 0) to (10, 0) turned by 90 degrees runs from
// about (5, -5) to (5, 5).
AnnotStoreShape lineShape(const Annotation& a, ShapeKind kind, const RGBAf& stroke) {
    AnnotStoreShape s = baseShape(a, kind, stroke);
    float x = float(a.x.value_or(0)), y = float(a.y.value_or(0));
    float x2 = float(a.x2.value_or(0)), y2 = float(a.y2.value_or(0));
    const float rot = float(a.rotation.value_or(0));
    if (a.rotation && rot != 0) {
        const float th = rot * kRecordPi / 180.0f;
        const float c = std::cos(th), sn = std::sin(th);
        const float mx = (x + x2) / 2, my = (y + y2) / 2;
        auto turn = [&](float& px, float& py) {
            // Both differences are taken before px is overwritten, since py needs the old px.
            const float dx = px - mx, dy = py - my;
            px = mx + dx * c - dy * sn;
            py = my + dx * sn + dy * c;
        };
        turn(x, y);
        turn(x2, y2);
    }
    s.x = x, s.y = y, s.x2 = x2, s.y2 = y2;
    if (kind == ShapeKind::arrow) {
        const AnnotTessellate::ArrowEnds ends = AnnotTessellate::arrowEnds(a.arrowHead);
        s.arrowHeadStart = ends.start;
        s.arrowHeadEnd = ends.end;
        // Without a style of its own the arrow keeps the shared "classic" default.
        if (a.arrowStyle) s.arrowStyle = a.arrowStyle;
        s.arrowScale = arrowScale(a.arrowSize.value_or("medium"));
        // baseShape copied the dash; an arrow's record carries none.
        s.lineDash.reset();
    }
    return s;
}

}  // namespace

// A name not in the table gives 1, which is not the medium scale; known lets the caller tell that
// case apart. An arrow with no size at all is passed as "medium" by lineShape and gets 1.22.
float arrowScale(const std::string& sizeName, bool* known) {
    static const std::unordered_map<std::string, float> table = {{"small", 0.9f}, {"medium", 1.22f}, {"large", 1.55f}};
    const auto it = table.find(sizeName);
    if (known) *known = it != table.end();
    return it == table.end() ? 1.0f : it->second;
}

// Names are compared exactly, case included. Text, image and pdf give no value just as an unknown
// type does, so an empty result does not mean that record will refuse the annotation.
std::optional<ShapeKind> shapeKind(const std::optional<std::string>& type) {
    if (!type) return std::nullopt;
    const std::string& t = *type;
    if (t == "rect") return ShapeKind::rect;
    if (t == "ellipse") return ShapeKind::ellipse;
    if (t == "line") return ShapeKind::line;
    if (t == "arrow") return ShapeKind::arrow;
    if (t == "polygon") return ShapeKind::polygon;
    if (t == "bezier") return ShapeKind::bezier;
    return std::nullopt;
}

// Only the first letter of the name counts, raised to upper case: "c" becomes C and sets hasC. A
// missing or empty name is a move, and missing coordinates are 0.
AnnotTessellate::BezierCmd bezierCmd(const BezierCmd2& c) {
    AnnotTessellate::BezierCmd out;
    char op = 'M';
    if (c.cmd && !c.cmd->empty()) {
        op = (*c.cmd)[0];
        if (op >= 'a' && op <= 'z') op = char(op - 'a' + 'A');
    }
    out.op = op;
    out.x = float(c.x.value_or(0));
    out.y = float(c.y.value_or(0));
    out.x1 = float(c.x1.value_or(0));
    out.y1 = float(c.y1.value_or(0));
    out.x2 = float(c.x2.value_or(0));
    out.y2 = float(c.y2.value_or(0));
    out.hasC = op == 'C';
    return out;
}

float strokeWidthPx(const Annotation& a) {
    if (a.size) return float(*a.size * kRecordPtToPx);
    const bool heavy = a.type && (*a.type == "polygon" || *a.type == "bezier");
    return float((heavy ? 2.0 : 1.0) * kRecordPtToPx);
}

bool hasFill(const Annotation& a) {
    if (a.fillGradient && a.fillGradient->stops && !a.fillGradient->stops->empty()) return true;
    return a.fillColor && !a.fillColor->empty() && *a.fillColor != "none" && *a.fillColor != "transparent";
}

std::optional<AnnotStoreGlossInput> glossInput(const Annotation& a) {
    if (!a.gloss) return std::nullopt;
    const Gloss& g = *a.gloss;
    // The default of 4 is already in pixels and is not converted.
    const float width = g.sizePt ? float(*g.sizePt * kRecordPtToPx) : 4.0f;
    // Negated so that NaN is turned away along with zero and negative widths.
    if (!(width > 0)) return std::nullopt;
    AnnotStoreGlossInput in;
    in.widthPx = width;
    in.feather = g.opacity ? float(std::clamp(*g.opacity / 100.0, 0.0, 1.0)) : 0.0f;
    // clamp lets NaN through, since its comparisons with NaN are false. Otherwise feather is the
    // opacity percentage as a fraction: 50 gives 0.5.
    if (std::isnan(in.feather)) in.feather = 0;
    in.color = TextLayout::cssColor(g.color.value_or("#fff"), std::clamp(a.opacity.value_or(1), 0.0, 1.0));
    return in;
}

// Gives no record when the type or id is missing or the type is none of those handled below, so a
// page can yield fewer records than it has annotations.
std::optional<AnnotStoreRecord> record(const Annotation& a) {
    if (!a.type || !a.id) return std::nullopt;
    const std::string& type = *a.type;
    const RGBAf stroke =
        TextLayout::cssColor(a.color.value_or("#000"), a.strokeOpacity.value_or(1) * a.opacity.value_or(1));
    AnnotStoreRecord r;
    r.id = *a.id;
    r.gloss = glossInput(a);

    const std::optional<ShapeKind> kind = shapeKind(a.type);
    const bool areaKind = kind && *kind != ShapeKind::line && *kind != ShapeKind::arrow;
    if (areaKind && a.fillGradient && a.fillGradient->stops && !a.fillGradient->stops->empty()) {
        // Without a payload control falls through to the plain shape below, where fillOf returns
        // transparent and leaves the stroke.
        if (std::optional<GradPayload> payload = gradientPayload(a)) {
            AnnotGradientBody g;
            g.kind = *kind;
            g.x = float(a.x.value_or(0)), g.y = float(a.y.value_or(0));
            g.w = float(a.w.value_or(0)), g.h = float(a.h.value_or(0));
            g.points = polygonPoints(a);
            // These commands keep their page coordinates, because a gradient body has no
            // commandsAt to hold an offset.
            g.commands = commandsOf(a);
            g.closed = a.closed.value_or(false);
            g.rotationDeg = float(a.rotation.value_or(0));
            g.stroke = stroke;
            g.strokeW = strokeWidthPx(a);
            g.grad = *payload;
            r.body = std::move(g);
            r.shapeText = ShapeText::placementInput(a);
            return r;
        }
    }
    if (type == "line" || type == "arrow") {
        r.body = lineShape(a, type == "line" ? ShapeKind::line : ShapeKind::arrow, stroke);
        return r;
    }
    if (type == "rect" || type == "ellipse" || type == "polygon" || type == "bezier") {
        // kind has a value here, as shapeKind knows each of these four names.
        AnnotStoreShape s = baseShape(a, *kind, stroke);
        s.fill = fillOf(a);
        s.rotationDeg = float(a.rotation.value_or(0));
        if (type == "rect" || type == "ellipse") {
            s.x = float(a.x.value_or(0)), s.y = float(a.y.value_or(0));
            s.w = float(a.w.value_or(0)), s.h = float(a.h.value_or(0));
        } else if (type == "polygon") {
            s.points = polygonPoints(a);
            s.closed = a.closed.value_or(false);
        } else {
            setPathFromFirstPoint(a, s);
            s.closed = a.closed.value_or(false);
        }
        r.body = std::move(s);
        r.shapeText = ShapeText::placementInput(a);
        return r;
    }
    if (type == "text") {
        AnnotTextBody t;
        t.model = textModel(a);
        t.x = float(a.x.value_or(0)), t.y = float(a.y.value_or(0));
        t.rotationDeg = float(a.rotation.value_or(0));
        t.flipH = a.flipH.value_or(false), t.flipV = a.flipV.value_or(false);
        r.body = std::move(t);
        r.gloss.reset();  // the model carries its own glow
        return r;
    }
    if (type == "image" || type == "pdf") {
        AnnotImageBody im;
        im.x = float(a.x.value_or(0)), im.y = float(a.y.value_or(0));
        im.w = float(a.w.value_or(0)), im.h = float(a.h.value_or(0));
        im.rotationDeg = float(a.rotation.value_or(0));
        im.flipH = a.flipH.value_or(false), im.flipV = a.flipV.value_or(false);
        // Only the placement is recorded, and images and pdfs give the same body, so the record
        // does not tell which of the two it came from.
        r.body = im;
        return r;
    }
    return std::nullopt;
}

namespace {

// A path equal to one of the last few taken is that one: a plot's markers come one after another,
// and their list, made for each, is let go at once instead of after the whole page.
void shareRecentPath(AnnotStoreRecord& r, std::vector<SharedList<AnnotTessellate::BezierCmd>>& recent) {
    AnnotStoreShape* shape = std::get_if<AnnotStoreShape>(&r.body);
    // An empty list holds no storage, so there is nothing to share.
    if (!shape || shape->commands.empty()) return;
    for (size_t k = 0; k < recent.size(); ++k)
        if (recent[k] == shape->commands) {
            // Comes before the rotation, which moves other lists into place k. Assigning the kept
            // list releases the one just built.
            shape->commands = recent[k];
            // Brings the match to the front: with k = 2, a b c d becomes c a b d. The last place
            // thus holds the list unused for longest, which is the one dropped when a fifth path
            // arrives.
            std::rotate(recent.begin(), recent.begin() + ptrdiff_t(k), recent.begin() + ptrdiff_t(k) + 1);
            return;
        }
    constexpr size_t kRecent = 4;
    if (recent.size() == kRecent) recent.pop_back();
    recent.insert(recent.begin(), shape->commands);
}

}  // namespace

std::vector<AnnotStoreRecord> records(std::span<const Annotation> annotations, int64_t processors) {
    const std::vector<ChunkRange> chunks = parallelChunks(annotations.size(), processors, 8);
    auto build = [&](ChunkRange range) {
        std::vector<AnnotStoreRecord> out;
        out.reserve(range.end - range.start);
        // Belongs to one chunk, so it needs no lock; equal paths in different chunks keep separate
        // lists.
        std::vector<SharedList<AnnotTessellate::BezierCmd>> recent;
        for (size_t i = range.start; i < range.end; ++i)
            if (std::optional<AnnotStoreRecord> r = record(annotations[i])) {
                shareRecentPath(*r, recent);
                out.push_back(std::move(*r));
            }
        return out;
    };
    if (chunks.size() < 2) return chunks.empty() ? std::vector<AnnotStoreRecord>{} : build(chunks[0]);
    std::mutex lock;
    std::vector<std::pair<size_t, std::vector<AnnotStoreRecord>>> parts;
    // The code after this call reads parts without the lock, so it depends on the call returning
    // only once each chunk is done.
    concurrentPerform(int64_t(chunks.size()), [&](int64_t i) {
        std::vector<AnnotStoreRecord> built = build(chunks[size_t(i)]);
        // Taken after the chunk is built, so that threads wait for each other only while handing
        // over results.
        std::lock_guard<std::mutex> guard(lock);
        parts.emplace_back(chunks[size_t(i)].start, std::move(built));
    });
    // Parts arrive in the order they finish. Their start indices are distinct, so sorting by them
    // restores the input order.
    std::sort(parts.begin(), parts.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<AnnotStoreRecord> out;
    out.reserve(annotations.size());
    for (auto& part : parts)
        for (AnnotStoreRecord& r : part.second) out.push_back(std::move(r));
    return out;
}

std::vector<AnnotStoreRecord> records(std::span<const Annotation> annotations) {
    return records(annotations, activeProcessorCount());
}

}  // namespace LayoutRender
}  // namespace kestrilo
