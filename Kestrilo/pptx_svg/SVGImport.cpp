#include "pptx_svg/SVGImport.h"

#include "foundation/HugePages.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_svg/SVGElement.h"
#include "pptx_svg/SVGNumbers.h"
#include "pptx_svg/SVGPathData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <unordered_map>

namespace kestrilo::SVGImport {
namespace {

// What the import makes of an element, known from its tag once: the kinds it converts, the
// containers whose content is never drawn (Excluded), nested viewports, everything else.
enum class Kind : uint8_t { Other, Rect, Circle, Ellipse, Line, Polyline, Polygon, Path, Text, Excluded, Svg };

Kind kindOf(std::string_view tag) {
    switch (tag.size()) {
        case 3: return tag == "svg" ? Kind::Svg : Kind::Other;
        case 4:
            if (tag == "rect") return Kind::Rect;
            if (tag == "line") return Kind::Line;
            if (tag == "path") return Kind::Path;
            if (tag == "text") return Kind::Text;
            return tag == "defs" || tag == "mask" ? Kind::Excluded : Kind::Other;
        case 6:
            if (tag == "circle") return Kind::Circle;
            return tag == "symbol" || tag == "marker" ? Kind::Excluded : Kind::Other;
        case 7:
            if (tag == "ellipse") return Kind::Ellipse;
            if (tag == "polygon") return Kind::Polygon;
            return tag == "pattern" ? Kind::Excluded : Kind::Other;
        case 8:
            if (tag == "polyline") return Kind::Polyline;
            return tag == "clipPath" ? Kind::Excluded : Kind::Other;
        default: return Kind::Other;
    }
}

bool converted(Kind kind) { return kind >= Kind::Rect && kind <= Kind::Text; }

std::optional<double> numberOf(const SVGElement& e, std::string_view name) {
    auto v = e.attr(name);
    return v ? SVGStyleResolver::parseLength(*v) : std::nullopt;
}

std::vector<double> listNumbers(std::string_view text) {
    std::vector<double> out;
    for (std::string_view piece : SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(text), " ,"))
        if (auto v = SVGNumbers::decimal(piece)) out.push_back(*v);
    return out;
}

// The inherited values a conversion reads: up the tree from the element, or those the import keeps
// for its open elements (read once per element and property however many descendants ask).
enum class Inherited : uint8_t { Fill, Stroke, StrokeWidth, FontSize, Visibility };
constexpr std::array<std::string_view, 5> kInheritedNames{"fill", "stroke", "stroke-width", "font-size", "visibility"};
// The properties the import asks of an element itself: the inherited ones (same places), display.
constexpr std::array<std::string_view, 6> kOwnNames{"fill", "stroke", "stroke-width", "font-size", "visibility", "display"};
constexpr size_t kDisplay = 5;

class Styles {
public:
    // A view valid until the next call.
    virtual std::optional<std::string_view> inherited(Inherited property) = 0;

protected:
    ~Styles() = default;
};

class TreeStyles final : public Styles {
public:
    explicit TreeStyles(const SVGElement& e) : e_(e) {}
    std::optional<std::string_view> inherited(Inherited property) override {
        held_ = SVGStyleResolver::inheritedValue(e_, kInheritedNames[size_t(property)]);
        return held_;
    }

private:
    const SVGElement& e_;
    std::optional<std::string> held_;
};

// The words the import writes itself.
enum class Word : uint8_t { Rect, Ellipse, Line, Polygon, Text, Left, Transparent };
constexpr std::array<std::string_view, 7> kWords{"rect", "ellipse", "line", "polygon", "text", "left", "transparent"};

// The kinds and colours of one import, one shared text each: a document of many shapes repeats a
// few of them, and records share text until written. A colour as written is read once.
class Texts {
public:
    const OptionalText& of(const std::string& text) {
        auto [at, added] = all_.try_emplace(text);
        if (added) at->second = text;
        return at->second;
    }
    // One of the import's own words, found once.
    const OptionalText& of(Word word) {
        const OptionalText*& at = words_[size_t(word)];
        if (!at) at = &of(std::string(kWords[size_t(word)]));
        return *at;
    }
    const OptionalText& fill(std::optional<std::string_view> written) {
        return paint(written, &SVGStyleResolver::fillColor, lastFill_);
    }
    const OptionalText& stroke(std::optional<std::string_view> written) {
        return paint(written, &SVGStyleResolver::strokeColor, lastStroke_);
    }

private:
    using Colour = std::string (*)(const std::optional<std::string>&);
    // The paint last asked for, as written: neighbouring shapes mostly inherit the same one.
    struct Last {
        const OptionalText* hex = nullptr;
        bool absent = false;
        std::string written;
    };

    const OptionalText& paint(std::optional<std::string_view> written, Colour colour, Last& last) {
        if (last.hex && last.absent == !written && (!written || last.written == *written)) return *last.hex;
        const OptionalText* hex;
        if (!written) {
            hex = &of(colour(std::nullopt));
        } else {
            key_.assign(*written);
            auto [at, added] = paints_.try_emplace(key_);
            if (added) at->second = &of(colour(key_));
            hex = at->second;
        }
        last.hex = hex;
        last.absent = !written;
        last.written.assign(written.value_or(std::string_view()));
        return *hex;
    }

    std::unordered_map<std::string, OptionalText> all_;
    std::array<const OptionalText*, kWords.size()> words_{};  // in all_
    std::unordered_map<std::string, const OptionalText*> paints_;  // colour as written: its hex text in all_
    std::string key_;
    Last lastFill_, lastStroke_;
};

// Working space of path flattening, kept between the paths of one import.
struct PathScratch {
    std::vector<SVGPathData::FineVertex> fine;
    std::vector<SvgPoint> points;
};

// What a conversion reads besides its element and transform.
struct Context {
    Texts& texts;
    Styles& styles;
    PathScratch& scratch;
};

void applyStyle(Annotation& a, bool withFill, Context& ctx) {
    a.color = ctx.texts.stroke(ctx.styles.inherited(Inherited::Stroke));
    a.size = SVGStyleResolver::strokeWidthOf(ctx.styles.inherited(Inherited::StrokeWidth));
    if (withFill) a.fillColor = ctx.texts.fill(ctx.styles.inherited(Inherited::Fill));
}

PolygonPoints mapped(std::span<const SvgPoint> pts, const Affine& t) {
    std::vector<double> coords;
    coords.reserve(2 * pts.size());
    for (const SvgPoint& p : pts) {
        const SvgPoint q = SVGTransform::apply(t, p.x, p.y);
        coords.push_back(q.x);
        coords.push_back(q.y);
    }
    return PolygonPoints::pairs(std::move(coords));
}

double degrees(const Affine& t) { return std::atan2(t.b, t.a) * 180 / std::numbers::pi; }

// A number written so that it reads back exactly.
std::string exact(double v) { return NumberText::shortest(v); }

bool finite(const OptionalNumber& v) { return !v || std::isfinite(*v); }

// An annotation whose geometry holds a value that is not finite cannot be drawn or saved.
bool allFinite(const Annotation& a) {
    for (const auto& v : {a.x, a.y, a.w, a.h, a.x2, a.y2, a.rotation, a.size})
        if (!finite(v)) return false;
    if (a.points)
        for (double v : a.points->coords())
            if (!std::isfinite(v)) return false;
    return true;
}

Affine nestedViewportOf(const SVGElement& e) {
    const Affine P = Affine::translation(numberOf(e, "x").value_or(0), numberOf(e, "y").value_or(0));
    auto viewBox = e.attr("viewBox");
    if (!viewBox) return P;
    const std::vector<double> vb = listNumbers(*viewBox);
    if (vb.size() < 4 || !(vb[2] > 0) || !(vb[3] > 0)) return P;
    const double tw = numberOf(e, "width").value_or(vb[2]), th = numberOf(e, "height").value_or(vb[3]);
    return Affine::concat(Affine::concat(Affine::translation(-vb[0], -vb[1]), Affine::scaling(tw / vb[2], th / vb[3])), P);
}

// The transform a node adds by itself, a nested viewport's included.
Affine ownTransformOf(const SVGElement& node, const SVGElement& root) {
    Affine own = SVGTransform::parse(node.attr("transform"));
    if (kindOf(node.tag) == Kind::Svg && &node != &root) own = Affine::concat(nestedViewportOf(node), own);
    return own;
}

Affine elementTransformOf(const SVGElement& element, const SVGElement& root, const Affine& viewBoxShift) {
    // Outward from the element: its own transform first, each ancestor's after it.
    Affine result;
    const SVGElement* node = &element;
    std::shared_ptr<SVGElement> hold;
    while (true) {
        result = Affine::concat(result, ownTransformOf(*node, root));
        hold = node == &root ? nullptr : node->parent.lock();
        if (!hold) break;
        node = hold.get();
    }
    return Affine::concat(result, viewBoxShift);
}

bool fillRect(const SVGElement& e, const Affine& T, Annotation& a, Context& ctx) {
    const double x = numberOf(e, "x").value_or(0), y = numberOf(e, "y").value_or(0);
    const double width = numberOf(e, "width").value_or(0);
    auto height = numberOf(e, "height");
    if (!height || !(width > 0) || !(*height > 0)) return false;
    auto rxRead = numberOf(e, "rx"), ryRead = numberOf(e, "ry");
    double rx = rxRead ? *rxRead : ryRead.value_or(0), ry = ryRead ? *ryRead : rxRead.value_or(0);
    rx = std::min(std::max(rx, 0.0), width / 2);
    ry = std::min(std::max(ry, 0.0), *height / 2);
    const double h = *height;
    if (rx > 0 || ry > 0) {
        const std::string arc = " A" + exact(rx) + " " + exact(ry) + " 0 0 1 ";
        auto pt = [](double px, double py) { return exact(px) + " " + exact(py); };
        const std::string d = "M" + pt(x + rx, y) + " L" + pt(x + width - rx, y) + arc + pt(x + width, y + ry) + " L" +
                              pt(x + width, y + h - ry) + arc + pt(x + width - rx, y + h) + " L" + pt(x + rx, y + h) +
                              arc + pt(x, y + h - ry) + " L" + pt(x, y + ry) + arc + pt(x + rx, y) + " Z";
        std::vector<SvgPoint>& pts = ctx.scratch.points;
        SVGPathData::flatten(d, ctx.scratch.fine, pts);
        if (pts.size() < 2) return false;
        a.type = ctx.texts.of(Word::Polygon);
        a.points = mapped(pts, T);
        a.closed = true;
    } else if (std::abs(T.b) > 1e-12 || std::abs(T.c) > 1e-12) {
        // Turned or skewed: the box of two mapped corners would be the wrong shape, so the four
        // mapped corners make a closed polygon.
        a.type = ctx.texts.of(Word::Polygon);
        const std::array<SvgPoint, 4> corners{{{x, y}, {x + width, y}, {x + width, y + h}, {x, y + h}}};
        a.points = mapped(corners, T);
        a.closed = true;
    } else {
        const SvgPoint p0 = SVGTransform::apply(T, x, y), p1 = SVGTransform::apply(T, x + width, y + h);
        a.type = ctx.texts.of(Word::Rect);
        a.x = std::min(p0.x, p1.x);
        a.y = std::min(p0.y, p1.y);
        a.w = std::abs(p1.x - p0.x);
        a.h = std::abs(p1.y - p0.y);
    }
    applyStyle(a, true, ctx);
    return true;
}

bool fillEllipse(const SVGElement& e, const Affine& T, std::string_view k1, std::string_view k2, Annotation& a,
                 Context& ctx) {
    const double cx = numberOf(e, "cx").value_or(0), cy = numberOf(e, "cy").value_or(0);
    const double r1 = numberOf(e, k1).value_or(0);
    auto r2 = numberOf(e, k2);
    if (!r2 || !(r1 > 0) || !(*r2 > 0)) return false;
    const SvgPoint c = SVGTransform::apply(T, cx, cy), px = SVGTransform::apply(T, cx + r1, cy),
                   py = SVGTransform::apply(T, cx, cy + *r2);
    const double w = 2 * std::hypot(px.x - c.x, px.y - c.y), h = 2 * std::hypot(py.x - c.x, py.y - c.y);
    if (!(w > 0) || !(h > 0)) return false;
    a.type = ctx.texts.of(Word::Ellipse);
    a.x = c.x - w / 2;
    a.y = c.y - h / 2;
    a.w = w;
    a.h = h;
    a.rotation = degrees(T);
    applyStyle(a, true, ctx);
    return true;
}

bool fillLine(const SVGElement& e, const Affine& T, Annotation& a, Context& ctx) {
    const SvgPoint p1 = SVGTransform::apply(T, numberOf(e, "x1").value_or(0), numberOf(e, "y1").value_or(0));
    const SvgPoint p2 = SVGTransform::apply(T, numberOf(e, "x2").value_or(0), numberOf(e, "y2").value_or(0));
    a.type = ctx.texts.of(Word::Line);
    a.x = p1.x;
    a.y = p1.y;
    a.x2 = p2.x;
    a.y2 = p2.y;
    applyStyle(a, false, ctx);
    return true;
}

bool fillPoly(const SVGElement& e, const Affine& T, bool closed, Annotation& a, Context& ctx) {
    auto text = e.attr("points");
    if (!text) return false;
    const auto pieces = SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(*text), " ,\t\n\r");
    std::vector<SvgPoint> pts;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        auto x = SVGNumbers::decimal(pieces[i]), y = SVGNumbers::decimal(pieces[i + 1]);
        if (x && y && std::isfinite(*x) && std::isfinite(*y)) pts.push_back({*x, *y});
    }
    if (pts.size() < 2) return false;
    a.type = ctx.texts.of(Word::Polygon);
    a.points = mapped(pts, T);
    a.closed = closed;
    applyStyle(a, true, ctx);
    return true;
}

bool fillPath(const SVGElement& e, const Affine& T, Annotation& a, Context& ctx) {
    auto d = e.attr("d");
    if (!d) return false;
    std::vector<SvgPoint>& pts = ctx.scratch.points;
    SVGPathData::flatten(*d, ctx.scratch.fine, pts);
    if (pts.size() < 2) return false;
    a.type = ctx.texts.of(Word::Polygon);
    a.points = mapped(pts, T);
    a.closed = SVGPathData::endsClosed(*d);
    applyStyle(a, true, ctx);
    return true;
}

// The text content is the element's own and its descendants' text, joined.
bool fillText(const SVGElement& e, const Affine& T, std::string_view content, Annotation& a, Context& ctx) {
    const std::string_view text = Unicode::trimWhitespacesAndNewlines(content);
    if (text.empty()) return false;
    const SvgPoint anchor = SVGTransform::apply(T, numberOf(e, "x").value_or(0), numberOf(e, "y").value_or(0));
    const double fs = std::max(SVGStyleResolver::fontSizeOf(ctx.styles.inherited(Inherited::FontSize)), 6.0);
    a.type = ctx.texts.of(Word::Text);
    a.text = std::string(text);
    a.x = anchor.x;
    a.y = std::max(anchor.y - 0.85 * fs, 0.0);
    a.w = 2;
    a.autoWidth = true;
    a.textAlign = ctx.texts.of(Word::Left);
    a.size = fs;
    a.color = ctx.texts.fill(ctx.styles.inherited(Inherited::Fill));
    a.fillColor = ctx.texts.of(Word::Transparent);
    a.rotation = degrees(T);
    return true;
}

// Every kind but text, which needs its content.
bool fillShape(const SVGElement& e, Kind kind, const Affine& T, Annotation& a, Context& ctx) {
    switch (kind) {
        case Kind::Rect: return fillRect(e, T, a, ctx);
        case Kind::Circle: return fillEllipse(e, T, "r", "r", a, ctx);
        case Kind::Ellipse: return fillEllipse(e, T, "rx", "ry", a, ctx);
        case Kind::Line: return fillLine(e, T, a, ctx);
        case Kind::Polyline: return fillPoly(e, T, false, a, ctx);
        case Kind::Polygon: return fillPoly(e, T, true, a, ctx);
        case Kind::Path: return fillPath(e, T, a, ctx);
        default: return false;
    }
}

bool fillElement(const SVGElement& e, const Affine& T, Annotation& a, Context& ctx) {
    const Kind kind = kindOf(e.tag);
    if (kind == Kind::Text) return fillText(e, T, e.textContent(), a, ctx);
    return fillShape(e, kind, T, a, ctx);
}

// The import over the document's elements as they open: shapes are filled when they open, text when
// it closes (its content is known then) into the place it took when it opened, so the records
// follow the document. Own transforms are read once per open element.
class Importer final : public SVGDOMParser::Visitor {
public:
    explicit Importer(std::vector<Annotation>& out) : out_(out) {}

    bool open(const SVGElement& e, size_t depth) override {
        if (levels_.size() <= depth) levels_.resize(depth + 1);
        Level& level = levels_[depth];
        const Kind kind = kindOf(e.tag);
        level = Level{&e, std::nullopt, (depth > 0 && levels_[depth - 1].excluded) || kind == Kind::Excluded, kNoSlot};
        if (depth == 0) shift_ = SVGImport::viewBoxShift(e);
        if (level.excluded || !converted(kind)) return false;
        if (SVGStyleResolver::hiddenBy(ownValueAt(level, kDisplay), inheritedAt(depth, Inherited::Visibility)))
            return false;
        if (kind == Kind::Text) {
            level.slot = out_.size();
            out_.emplace_back();
            return true;
        }
        Annotation& a = out_.emplace_back();
        LevelStyles styles(*this, depth);
        Context ctx{texts_, styles, scratch_};
        if (!fillShape(e, kind, transformAt(depth), a, ctx) || !allFinite(a)) out_.pop_back();
        return false;
    }

    void close(const SVGElement& e, size_t depth, std::string_view content) override {
        const size_t slot = levels_[depth].slot;
        if (slot == kNoSlot) return;
        Annotation& a = out_[slot];
        LevelStyles styles(*this, depth);
        Context ctx{texts_, styles, scratch_};
        if (!fillText(e, transformAt(depth), content, a, ctx) || !allFinite(a)) {
            a = Annotation();
            empty_.push_back(slot);
        }
    }

    // Drops the places of text that gave nothing, keeping the order.
    void finish() {
        if (empty_.empty()) return;
        std::sort(empty_.begin(), empty_.end());  // text inside text closes first
        size_t next = 0, kept = 0;
        for (size_t i = 0; i < out_.size(); ++i) {
            if (next < empty_.size() && empty_[next] == i) {
                ++next;
                continue;
            }
            if (kept != i) out_[kept] = std::move(out_[i]);
            ++kept;
        }
        out_.resize(kept);
    }

private:
    static constexpr size_t kNoSlot = size_t(-1);
    struct Level {
        const SVGElement* node = nullptr;
        std::optional<Affine> own;
        bool excluded = false;
        size_t slot = kNoSlot;
        // Inherited values read so far, as views into the attributes of this element or an
        // ancestor (all open while this one is).
        std::array<std::optional<std::string_view>, kInheritedNames.size()> inherited{};
        uint8_t known = 0;  // one bit per value read
        // The element's style attribute and its attributes of kOwnNames, found in one pass when first
        // asked for: each element is asked for several.
        bool ownRead = false;
        std::optional<std::string_view> style{};
        std::array<std::optional<std::string_view>, kOwnNames.size()> ownAttributes{};
    };

    // As SVGStyleResolver::ownValue for kOwnNames[index].
    static std::optional<std::string_view> ownValueAt(Level& level, size_t index) {
        if (!level.ownRead) readOwn(level);
        if (auto v = SVGStyleResolver::declaredValue(level.style, kOwnNames[index])) return v;
        return level.ownAttributes[index];
    }

    // As attr: the first attribute of a name, none when its value is empty.
    static void readOwn(Level& level) {
        constexpr size_t kStyle = kOwnNames.size();
        std::array<bool, kOwnNames.size() + 1> seen{};
        for (const auto& [name, value] : level.node->attributes) {
            size_t slot = 0;
            while (slot < kOwnNames.size() && kOwnNames[slot] != name) ++slot;
            if (slot == kOwnNames.size() && name != "style") continue;
            if (seen[slot]) continue;
            seen[slot] = true;
            const auto given = value.empty() ? std::nullopt : std::optional<std::string_view>(value);
            if (slot == kStyle) level.style = given;
            else level.ownAttributes[slot] = given;
        }
        level.ownRead = true;
    }

    class LevelStyles final : public Styles {
    public:
        LevelStyles(Importer& importer, size_t depth) : importer_(importer), depth_(depth) {}
        std::optional<std::string_view> inherited(Inherited property) override {
            return importer_.inheritedAt(depth_, property);
        }

    private:
        Importer& importer_;
        size_t depth_;
    };

    // As SVGStyleResolver::inheritedValue: the nearest of the element and its ancestors that gives
    // the property, each level read once.
    std::optional<std::string_view> inheritedAt(size_t depth, Inherited property) {
        const size_t index = size_t(property);
        const auto bit = uint8_t(1u << index);
        size_t from = depth;  // the nearest level whose value is known, or the root
        while (!(levels_[from].known & bit) && from > 0) --from;
        std::optional<std::string_view> value;
        if (levels_[from].known & bit) {
            value = levels_[from].inherited[index];
        } else {
            value = ownValueAt(levels_[from], index);
            levels_[from].inherited[index] = value;
            levels_[from].known |= bit;
        }
        for (size_t d = from + 1; d <= depth; ++d) {
            Level& level = levels_[d];
            if (auto own = ownValueAt(level, index)) value = own;
            level.inherited[index] = value;
            level.known |= bit;
        }
        return value;
    }

    // As elementTransform: the element's own transform first, then each ancestor's, the shift last.
    Affine transformAt(size_t depth) {
        Affine result;
        for (size_t d = depth + 1; d-- > 0;) {
            Level& level = levels_[d];
            if (!level.own) level.own = ownTransformOf(*level.node, *levels_[0].node);
            result = Affine::concat(result, *level.own);
        }
        return Affine::concat(result, shift_);
    }

    std::vector<Annotation>& out_;
    std::vector<Level> levels_;
    std::vector<size_t> empty_;  // places of text that gave nothing
    Affine shift_;
    Texts texts_;
    PathScratch scratch_;
};

// Elements the bytes may open: a bound on the records, reserved at once so that none moves.
// Reserved memory that no record takes is never touched.
size_t elementStarts(std::string_view bytes) {
    constexpr size_t kMostReserved = size_t(1) << 17;
    size_t count = 0;
    for (size_t i = bytes.find('<'); i != std::string_view::npos && count < kMostReserved; i = bytes.find('<', i + 1))
        if (i + 1 < bytes.size() && bytes[i + 1] != '/' && bytes[i + 1] != '!' && bytes[i + 1] != '?') ++count;
    return count;
}

}  // namespace

// Each converter fills a fresh record; the import fills the records in place in its result.
#define KESTRILO_SVG_CONVERTER(call)                 \
    std::optional<Annotation> result(std::in_place); \
    Texts texts;                                     \
    TreeStyles styles(e);                            \
    PathScratch scratch;                             \
    Context ctx{texts, styles, scratch};             \
    if (!(call)) return std::nullopt;                \
    return result;

std::optional<Annotation> convertRect(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillRect(e, T, *result, ctx)) }
std::optional<Annotation> convertEllipse(const SVGElement& e, const Affine& T, std::string_view k1, std::string_view k2) {
    KESTRILO_SVG_CONVERTER(fillEllipse(e, T, k1, k2, *result, ctx))
}
std::optional<Annotation> convertLine(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillLine(e, T, *result, ctx)) }
std::optional<Annotation> convertPoly(const SVGElement& e, const Affine& T, bool closed) {
    KESTRILO_SVG_CONVERTER(fillPoly(e, T, closed, *result, ctx))
}
std::optional<Annotation> convertPath(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillPath(e, T, *result, ctx)) }
std::optional<Annotation> convertText(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillText(e, T, e.textContent(), *result, ctx)) }
std::optional<Annotation> convertElement(const SVGElement& e, const Affine& T) {
    KESTRILO_SVG_CONVERTER(fillElement(e, T, *result, ctx))
}
#undef KESTRILO_SVG_CONVERTER

Affine nestedViewport(const SVGElement& e) { return nestedViewportOf(e); }
Affine viewBoxShift(const SVGElement& root) {
    if (auto viewBox = root.attr("viewBox")) {
        const std::vector<double> vb = listNumbers(*viewBox);
        if (vb.size() >= 2) return Affine::translation(-vb[0], -vb[1]);
    }
    return {};
}
Affine elementTransform(const SVGElement& element, const SVGElement& root, const Affine& viewBoxShift) {
    return elementTransformOf(element, root, viewBoxShift);
}

std::vector<Annotation> parseAnnotations(std::string_view bytes) {
    std::vector<Annotation> out;
    out.reserve(elementStarts(bytes));
    // A large document's records are tens of megabytes touched once: fresh small pages would cost
    // more than filling them.
    adviseHugePages(out.data(), out.capacity() * sizeof(Annotation));
    Importer importer(out);
    if (!SVGDOMParser::walk(bytes, importer)) return {};
    importer.finish();
    return out;
}

}  // namespace kestrilo::SVGImport
