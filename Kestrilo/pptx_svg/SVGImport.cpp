/*
 * Reads an SVG document into annotation records. parseAnnotations builds the element tree and
 * hands it to an Importer, whose run first indexes ids and style rules and then walks the tree;
 * the walk looks both up, so the index must come first. A Frame passed by value carries style,
 * transform, viewport and clip count down the tree. Shapes become subpaths in user space, which
 * are mapped to import coordinates, painted, tested against the clips and appended to out_. use,
 * markers and patterns re-enter the same walk at a greater depth and are charged to shared
 * budgets. clips_ is a stack shared by the whole walk, so whoever pushes on it must restore it.
 */
#include "pptx_svg/SVGImport.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"
#include "image/ImageAdjust.h"
#include "image/ImagePixelSize.h"
#include "pptx_svg/SVGColor.h"
#include "pptx_svg/SVGElement.h"
#include "pptx_svg/SVGNumbers.h"
#include "pptx_svg/SVGPathData.h"
#include "render_records/LineDashStyle.h"
#include "text/AnnotFontResolver.h"
#include "text/RichTextCodec.h"
#include "text/TextLayout.h"
#include "text/TextMetricsProvider.h"
#include "vector_geometry/PathFillRegions.h"
#include "vector_geometry/PolygonClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <span>
#include <unordered_map>

namespace kestrilo::SVGImport {
namespace {

constexpr double kPtPerPx = 0.75;     // user units are CSS pixels; widths and sizes are stored in points
constexpr int kMaxUseDepth = 16;      // use inside used content, and markers inside markers
constexpr size_t kMaxVisits = size_t(1) << 21;  // elements drawn, those of use and markers included
constexpr size_t kMaxUsedVisits = size_t(1) << 18;  // of those, elements drawn again through use and markers
// What content drawn again through use and markers may bring: outline points, and for text and
// pictures a point per character or per 16 bytes of data. One element may hold a long path, so
// counting elements alone would let a small file bring billions of points.
constexpr uint64_t kMaxUsedPoints = uint64_t(1) << 22;
// The loops run while hop <= 8, so the element itself and up to eight it refers to are read. The
// same limit ends a chain that points back to itself, and patterns use it too.
constexpr int kMaxHrefHops = 8;       // gradients inheriting from gradients

using Subpath = SVGPathData::Subpath;
using Segment = SVGPathData::Segment;

// ---------------------------------------------------------------------------------------------
// Numbers and lengths

std::vector<double> listNumbers(std::string_view text) {
    // Pieces that are no number are left out and not read as 0, so "10, x, 20" gives two numbers
    // and the later ones move up. Callers check the count they need.
    std::vector<double> out;
    for (std::string_view piece : SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(text), " ,\t\n\r"))
        if (auto v = SVGNumbers::decimal(piece)) out.push_back(*v);
    return out;
}

// What a percentage of a length is taken of.
enum class Axis : uint8_t { X, Y, Diagonal };

// The starting values apply when a document gives neither a size nor a viewBox. Percentages along
// neither axis, such as a circle's radius or a stroke width, use the diagonal measure: for 300 by
// 400 that is sqrt((90000 + 160000) / 2), about 353.6.
struct Viewport {
    double w = 300, h = 150;
    double of(Axis axis) const {
        if (axis == Axis::X) return w;
        if (axis == Axis::Y) return h;
        return std::sqrt((w * w + h * h) / 2);
    }
};

// A CSS length in user units (CSS pixels): px and no unit as they are, the absolute units at 96 px
// to the inch, em and ex of the font size, % of the viewport along the axis.
std::optional<double> lengthIn(std::string_view text, Axis axis, const Viewport& vp, double fontSize) {
    // 12pt gives 16, 1in and 2.54cm both give 96, and 2em at a font size of 10 gives 20. An
    // unknown unit gives nothing, so the caller's own default applies.
    const auto length = SVGNumbers::length(text);
    if (!length) return std::nullopt;
    const double v = length->value;
    const std::string unit = Unicode::lowercased(length->unit);
    double out;
    if (unit.empty() || unit == "px") out = v;
    else if (unit == "pt") out = v * 4 / 3;
    else if (unit == "pc") out = v * 16;
    else if (unit == "in") out = v * 96;
    else if (unit == "cm") out = v * 96 / 2.54;
    else if (unit == "mm") out = v * 96 / 25.4;
    else if (unit == "q") out = v * 96 / 101.6;
    else if (unit == "em") out = v * fontSize;
    else if (unit == "ex") out = v * fontSize / 2;
    else if (unit == "%") out = v / 100 * vp.of(axis);
    else return std::nullopt;
    // An overflow to infinity counts as unreadable too, which keeps infinite lengths out of the
    // geometry.
    return std::isfinite(out) ? std::optional<double>(out) : std::nullopt;
}

// The square root of the area factor, one number for an uneven scale: scaling by 2 and 8 gives 4.
// Stroke widths and font sizes are multiplied by it. The absolute value lets a mirrored transform
// give a positive scale.
double scaleOf(const Affine& t) { return std::sqrt(std::abs(t.a * t.d - t.b * t.c)); }
// The angle at which the x axis comes to lie. It does not show a mirror; image() reads that from
// the determinant.
double degrees(const Affine& t) { return std::atan2(t.b, t.a) * 180 / std::numbers::pi; }

// Gives nothing for a transform that squashes the plane to a line or a point. The test is written
// as a negated comparison so that a NaN determinant fails it as well.
std::optional<Affine> inverse(const Affine& t) {
    const double det = t.a * t.d - t.b * t.c;
    if (!(std::abs(det) > 1e-300) || !std::isfinite(det)) return std::nullopt;
    const double a = t.d / det, b = -t.b / det, c = -t.c / det, d = t.a / det;
    return Affine{a, b, c, d, -(a * t.tx + c * t.ty), -(b * t.tx + d * t.ty)};
}

// The mapping of a viewBox onto a viewport rectangle under a preserveAspectRatio value.
Affine viewBoxMapping(const std::array<double, 4>& vb, double x, double y, double w, double h,
                      std::optional<std::string_view> par) {
    // The viewBox's width and height are divisors here, so they must be above 0. viewBoxOf and
    // image() both check that before they call.
    double sx = w / vb[2], sy = h / vb[3];
    std::string_view align = "xMidYMid";
    bool slice = false;
    if (par) {
        const auto words = SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(*par), " \t\n\r");
        // The words are read in their fixed order: an optional "defer", the alignment, then
        // "slice". Anything else in the third place leaves the default, which fits the whole box
        // in.
        size_t i = 0;
        if (i < words.size() && words[i] == "defer") ++i;
        if (i < words.size()) align = words[i++];
        if (i < words.size() && words[i] == "slice") slice = true;
    }
    double tx = x - vb[0] * sx, ty = y - vb[1] * sy;
    if (align != "none") {
        // The smaller scale shows the whole box, the larger one covers the whole viewport. For a
        // box of 100 by 50 in a viewport of 200 by 200 the scales are 2 and 4. Fitting takes 2,
        // leaves 100 free in height, and the middle alignment moves the content down by 50.
        const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
        sx = sy = s;
        const double freeX = w - vb[2] * s, freeY = h - vb[3] * s;
        // An alignment word that names neither the low nor the high end counts as the middle. With
        // "slice" the free space is negative, and the same fractions then choose which part sticks
        // out.
        const double fx = align.starts_with("xMin") ? 0 : align.starts_with("xMax") ? 1 : 0.5;
        const double fy = align.ends_with("YMin") ? 0 : align.ends_with("YMax") ? 1 : 0.5;
        tx = x + fx * freeX - vb[0] * s;
        ty = y + fy * freeY - vb[1] * s;
    }
    return Affine{sx, 0, 0, sy, tx, ty};
}

std::optional<std::array<double, 4>> viewBoxOf(const SVGElement& e) {
    auto text = e.attr("viewBox");
    if (!text) return std::nullopt;
    const std::vector<double> vb = listNumbers(*text);
    // A width or height of 0 or below is treated as no viewBox at all, which protects the
    // divisions in viewBoxMapping. Numbers after the fourth are ignored.
    if (vb.size() < 4 || !(vb[2] > 0) || !(vb[3] > 0)) return std::nullopt;
    return std::array<double, 4>{vb[0], vb[1], vb[2], vb[3]};
}

// "#id", "url(#id)" or "url('#id')" (a fallback after it aside): the id; nothing for other forms,
// references to other files among them (never fetched).
std::optional<std::string_view> localReference(std::string_view text) {
    text = Unicode::trimWhitespacesAndNewlines(text);
    if (text.starts_with("url(")) {
        const size_t close = text.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        text = Unicode::trimWhitespacesAndNewlines(text.substr(4, close - 4));
        // Quotes go only when both ends carry the same one. A lone "#" is refused further down,
        // because it names no id.
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
            text = text.substr(1, text.size() - 2);
    }
    if (text.size() < 2 || text.front() != '#') return std::nullopt;
    return text.substr(1);
}

// "url(#g) red" gives "red", which paintOf uses when the reference leads to nothing it can paint.
std::string_view afterReference(std::string_view text) {
    const size_t close = text.find(')');
    return close == std::string_view::npos ? std::string_view() : Unicode::trimWhitespacesAndNewlines(text.substr(close + 1));
}

// The plain attribute wins over the prefixed one when an element has both.
std::optional<std::string_view> hrefOf(const SVGElement& e) {
    if (auto v = e.attr("href")) return v;
    return e.attr("xlink:href");
}

// ---------------------------------------------------------------------------------------------
// Style sheets: rules of type, class, id and universal selectors, compound and joined by
// descendant and child combinators. A selector with anything else (attributes, pseudo-classes) is
// left out with its rule; at-rules are skipped whole.

struct Compound {
    std::string tag;  // empty: any
    std::string id;
    std::vector<std::string> classes;
};

struct Selector {
    std::vector<Compound> parts;  // the subject last
    // joins[k] stands between parts[k] and parts[k + 1], so there is one join fewer than parts. "a
    // > b c" gives the parts a, b, c and the joins '>' and ' '.
    std::vector<char> joins;      // between parts: ' ' descendant, '>' child
    int specificity = 0;
};

struct Declaration {
    std::string name, value;
};

// One selector with its declarations. A comma list in the sheet becomes several rules, because
// each selector has a specificity of its own.
struct Rule {
    Selector selector;
    size_t order = 0;
    std::vector<Declaration> declarations;
};

template <class Each>
void forEachDeclaration(std::string_view text, Each each) {
    SVGNumbers::forEachPiece(text, ";", [&](std::string_view declaration) {
        // The first colon divides name from value, so a value may hold more of them. The views
        // passed to `each` point into `text`; a receiver that keeps them must copy.
        const size_t colon = declaration.find(':');
        if (colon == std::string_view::npos || colon == 0) return;
        std::string_view name = Unicode::trimWhitespacesAndNewlines(declaration.substr(0, colon));
        std::string_view value = Unicode::trimWhitespacesAndNewlines(declaration.substr(colon + 1));
        // The mark is cut off so that the value can be read. It gives the declaration no higher
        // rank.
        if (value.ends_with("!important")) value = Unicode::trimWhitespacesAndNewlines(value.substr(0, value.size() - 10));
        if (!name.empty() && !value.empty()) each(name, value);
    });
}

bool nameChar(char c) {
    // Bytes from 0x80 up belong to UTF-8 sequences. Counting them as name characters keeps a name
    // outside ASCII in one piece.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           uint8_t(c) >= 0x80;
}

std::optional<Selector> parseSelector(std::string_view text) {
    Selector s;
    size_t i = 0;
    char pendingJoin = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // White space before the first compound joins nothing, and white space after a '>'
            // must not turn it into a descendant join, hence both conditions.
            if (!s.parts.empty() && pendingJoin == 0) pendingJoin = ' ';
            ++i;
            continue;
        }
        if (c == '>') {
            if (s.parts.empty()) return std::nullopt;
            pendingJoin = '>';
            ++i;
            continue;
        }
        Compound part;
        bool any = false;
        // Gathers one compound without gaps, such as "rect.a.b#c", and stops at the first
        // character that can't belong to it: a space, a '>' or something not supported.
        while (i < text.size()) {
            const char d = text[i];
            if (d == '*') {
                any = true;
                ++i;
            } else if (d == '.' || d == '#') {
                size_t j = i + 1;
                while (j < text.size() && nameChar(text[j])) ++j;
                // A '.' or '#' with no name after it spoils the whole selector.
                if (j == i + 1) return std::nullopt;
                std::string name(text.substr(i + 1, j - i - 1));
                if (d == '.') part.classes.push_back(std::move(name));
                else part.id = std::move(name);
                any = true;
                i = j;
            } else if (nameChar(d)) {
                size_t j = i;
                while (j < text.size() && (nameChar(text[j]) || text[j] == '|')) ++j;
                std::string_view tag = text.substr(i, j - i);
                // The namespace prefix is dropped, so "svg|rect" matches by "rect" alone.
                if (const size_t bar = tag.find('|'); bar != std::string_view::npos) tag = tag.substr(bar + 1);
                part.tag = std::string(tag);
                any = true;
                i = j;
            } else {
                break;
            }
        }
        // In "a:hover" the "a" is taken first. The outer loop then stands on ':' and reads
        // nothing, so the selector is refused and not applied too widely as a plain "a".
        if (!any) return std::nullopt;  // attribute selectors, pseudo-classes and the like
        if (!s.parts.empty()) s.joins.push_back(pendingJoin ? pendingJoin : ' ');
        pendingJoin = 0;
        // An id weighs 10000, a class 100 and a tag 1, summed over the compounds: "g.a #b" comes
        // to 101 + 10000 = 10101. The universal selector adds nothing.
        s.specificity += (part.id.empty() ? 0 : 10000) + int(part.classes.size()) * 100 + (part.tag.empty() ? 0 : 1);
        s.parts.push_back(std::move(part));
    }
    if (s.parts.empty() || pendingJoin) return std::nullopt;
    return s;
}

// `order` belongs to the caller and runs on through all style elements, so rules of a later sheet
// get higher numbers.
std::vector<Rule> parseStyleSheet(std::string_view css, size_t& order) {
    std::string text;
    text.reserve(css.size());
    // Comments go before any brace is looked for, since a brace inside one would upset the count
    // of blocks. A comment that never closes swallows the rest of the sheet.
    for (size_t i = 0; i < css.size(); ++i) {  // comments out
        if (css[i] == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            const size_t end = css.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 1;
            continue;
        }
        text += css[i];
    }
    std::vector<Rule> rules;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('{', i);
        if (open == std::string::npos) break;
        const std::string_view prelude = Unicode::trimWhitespacesAndNewlines(std::string_view(text).substr(i, open - i));
        // The block's end, nested blocks (of at-rules) included.
        size_t depth = 1, close = open + 1;
        // Leaves `close` one past the block's closing brace. For "a{b:c}" open is 1 and close is
        // 6, so the body has 6 - 1 - 2 = 3 characters, "b:c".
        for (; close < text.size() && depth > 0; ++close) {
            if (text[close] == '{') ++depth;
            if (text[close] == '}') --depth;
        }
        // When the sheet ends right after the opening brace the length would wrap below zero to a
        // huge number. The comparison catches that and takes an empty body.
        const std::string_view body = std::string_view(text).substr(open + 1, close - open - 2 < text.size() ? close - open - 2 : 0);
        i = close;
        if (prelude.starts_with("@")) continue;
        std::vector<Declaration> declarations;
        forEachDeclaration(body, [&](std::string_view name, std::string_view value) {
            declarations.push_back({std::string(name), std::string(value)});
        });
        if (declarations.empty()) continue;
        // A selector that can't be read drops out alone; the others of the same comma list keep
        // their declarations.
        SVGNumbers::forEachPiece(prelude, ",", [&](std::string_view one) {
            if (auto selector = parseSelector(one)) rules.push_back(Rule{std::move(*selector), order++, declarations});
        });
    }
    return rules;
}

bool hasClass(const SVGElement& e, std::string_view name) {
    auto classes = e.attr("class");
    if (!classes) return false;
    // The class attribute is a list parted by white space, and whole words are compared: "bar" is
    // not found in "barchart".
    bool found = false;
    SVGNumbers::forEachPiece(*classes, " \t\n\r", [&](std::string_view c) { found = found || c == name; });
    return found;
}

// Empty fields of the compound demand nothing, so "*" fits any element. An element without an id
// fails a selector that asks for one, because an absent value differs from any text.
bool matchesCompound(const SVGElement& e, const Compound& c) {
    if (!c.tag.empty() && c.tag != e.tag) return false;
    if (!c.id.empty() && e.attr("id") != std::optional<std::string_view>(c.id)) return false;
    for (const std::string& name : c.classes)
        if (!hasClass(e, name)) return false;
    return true;
}

// Whether the selector picks the element; every element tested spends one unit of work.
bool matches(const SVGElement& e, const Selector& s, uint64_t& work) {
    ++work;
    // Goes from right to left: the subject is tested first and most elements fail there, before
    // any ancestor is visited.
    if (!matchesCompound(e, s.parts.back())) return false;
    std::shared_ptr<SVGElement> node = e.parent.lock();
    for (size_t k = s.parts.size() - 1; k-- > 0;) {
        const char join = s.joins[k];
        // A child join looks at the direct parent and nothing else. A descendant join, below,
        // climbs until an ancestor fits or the root is passed. Each step up adds to `work`.
        if (join == '>') {
            ++work;
            if (!node || !matchesCompound(*node, s.parts[k])) return false;
            node = node->parent.lock();
            continue;
        }
        while (node && (++work, !matchesCompound(*node, s.parts[k]))) node = node->parent.lock();
        if (!node) return false;
        node = node->parent.lock();
    }
    return true;
}

// Style sheets stop applying past this much matching work: many rules over a deep, large document
// would otherwise cost rules times elements times depth.
constexpr uint64_t kMaxSelectorWork = uint64_t(1) << 25;

// ---------------------------------------------------------------------------------------------
// Computed style

enum class Prop : uint8_t {
    Fill, Stroke, StrokeWidth, FillOpacity, StrokeOpacity, Opacity, Color, FontSize, FontFamily, FontWeight,
    FontStyle, Font, TextAnchor, Visibility, Display, DashArray, FillRule, ClipPath, MarkerStart, MarkerMid,
    MarkerEnd, Marker, StopColor, StopOpacity, BaselineShift, TextDecoration, Count
};
// Kept in the order of Prop. propOf turns the index found here straight into the enumerator, so a
// name out of place would be read as another property.
constexpr std::array<std::string_view, size_t(Prop::Count)> kPropNames{
    "fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "opacity", "color", "font-size",
    "font-family", "font-weight", "font-style", "font", "text-anchor", "visibility", "display", "stroke-dasharray",
    "fill-rule", "clip-path", "marker-start", "marker-mid", "marker-end", "marker", "stop-color", "stop-opacity",
    "baseline-shift", "text-decoration"};

// Names outside the table give nothing, and the declarations that carry them are ignored.
std::optional<Prop> propOf(std::string_view name) {
    for (size_t i = 0; i < kPropNames.size(); ++i)
        if (kPropNames[i] == name) return Prop(i);
    return std::nullopt;
}

// What an element declares, presentation attributes under the style sheet under its style attribute.
struct Declared {
    // No value means not declared, which computed() reads as inherit from the parent. The text
    // stays as written, since lengths need a font size and a viewport that are not known at this
    // stage.
    std::array<std::optional<std::string>, size_t(Prop::Count)> values;
    const std::optional<std::string>& operator[](Prop p) const { return values[size_t(p)]; }
};

// The values that pass from parent to child, with the defaults of a document's root. Colours stay
// as text until paintOf reads them, because "currentColor" must be read against the final colour.
// Properties that do not pass down, such as display and clip-path, are read from Declared instead.
struct Style {
    std::string fill = "black", stroke = "none", color = "black";
    double fillOpacity = 1, strokeOpacity = 1;
    double groupOpacity = 1;     // the product of the opacities of the element and its ancestors
    double strokeWidth = 1;      // user units
    double fontSize = 12;        // user units
    std::string fontFamily;
    bool bold = false, italic = false, underline = false;
    std::string textAnchor = "start";
    bool hidden = false;
    std::string dashArray = "none";
    bool evenOdd = false;
    std::string markerStart = "none", markerMid = "none", markerEnd = "none";
};

bool isBoldWeight(std::string_view v) {
    if (v == "bold" || v == "bolder") return true;
    // Numeric weights count as bold from 600 up, so 500 is drawn regular.
    if (auto n = SVGNumbers::decimal(v)) return *n >= 600;
    return false;
}

// Serves gradient stop offsets as well as opacities: "50%" and "0.5" both give 0.5, and 3 gives 1.
// Unreadable text gives nothing, and the caller picks what that means.
std::optional<double> opacityValue(std::string_view v) {
    auto length = SVGNumbers::length(v);
    if (!length) return std::nullopt;
    const double x = length->unit == "%" ? length->value / 100 : length->value;
    return std::clamp(x, 0.0, 1.0);
}

// ---------------------------------------------------------------------------------------------
// Geometry in import coordinates

SvgPoint map(const Affine& t, SvgPoint p) { return SVGTransform::apply(t, p.x, p.y); }

// Moving the control points is enough, because an affine map of a Bézier curve is the curve of its
// mapped points. Straight segments leave c1 and c2 alone, as nothing reads them there.
std::vector<Subpath> mapped(const std::vector<Subpath>& paths, const Affine& t) {
    std::vector<Subpath> out = paths;
    for (Subpath& s : out) {
        s.start = map(t, s.start);
        for (Segment& g : s.segments) {
            g.end = map(t, g.end);
            if (g.curve) g.c1 = map(t, g.c1), g.c2 = map(t, g.c2);
        }
    }
    return out;
}

bool hasCurve(const std::vector<Subpath>& paths) {
    for (const Subpath& s : paths)
        for (const Segment& g : s.segments)
            if (g.curve) return true;
    return false;
}

SvgPoint cubicAt(SvgPoint p0, SvgPoint c1, SvgPoint c2, SvgPoint p3, double t) {
    const double u = 1 - t;
    return {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
            u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
}

// Steps enough that no chord strays more than a twentieth of a unit from its curve: a cut curve
// still looks round under a close zoom. Uniform steps of a cubic stray at most 3/4 of its largest
// second difference over n squared.
int curveSteps(SvgPoint p0, SvgPoint c1, SvgPoint c2, SvgPoint p3) {
    constexpr double kTolerance = 0.05;
    // With a largest second difference of 10 the count is sqrt(0.75·10 / 0.05), about 12.2, so 13
    // steps. From a difference of about 1092 on the cap of 128 steps holds, and the tolerance is
    // no longer promised.
    const double d = std::max(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                              std::hypot(c1.x - 2 * c2.x + p3.x, c1.y - 2 * c2.y + p3.y));
    const double n = std::ceil(std::sqrt(0.75 * d / kTolerance));
    // A non-finite count must not reach the cast to int, which would be undefined, so it falls
    // back to the minimum.
    return std::isfinite(n) ? int(std::clamp(n, 4.0, 128.0)) : 4;
}

// Fine steps for what is drawn or cuts what is drawn; coarse ones (16 a curve) where only which ring
// holds which is asked.
std::vector<GeoPoint> flattened(const Subpath& s, bool fine = true) {
    // Gives the start, then the end of each step. The loop starts at 1 because the point at 0 is
    // already there. A closed subpath gets no extra closing point; those who read it as a polygon
    // join last to first themselves.
    std::vector<GeoPoint> out{{s.start.x, s.start.y}};
    SvgPoint cur = s.start;
    for (const Segment& g : s.segments) {
        if (g.curve) {
            const int steps = fine ? curveSteps(cur, g.c1, g.c2, g.end) : 16;
            for (int k = 1; k <= steps; ++k) {
                const SvgPoint p = cubicAt(cur, g.c1, g.c2, g.end, double(k) / steps);
                out.push_back({p.x, p.y});
            }
        } else
            out.push_back({g.end.x, g.end.y});
        cur = g.end;
    }
    return out;
}

struct Box {
    // Starts inside out, so the first point added sets all four sides.
    double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
    void add(SvgPoint p) {
        l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
    }
    // Written as a negation so that a NaN side also counts as empty. One point, or a level line,
    // is not empty: its width or height is just 0, and callers that need an area test for that
    // themselves.
    bool empty() const { return !(r >= l && b >= t); }
    bool finite() const { return std::isfinite(l) && std::isfinite(t) && std::isfinite(r) && std::isfinite(b); }
};

// Control points are included, so the box holds the curve but can be larger than it. A curve from
// 0,0 to 10,0 with controls at height 10 reaches 7.5, while its box reaches 10.
Box boxOf(const std::vector<Subpath>& paths) {
    Box box;
    for (const Subpath& s : paths) {
        box.add(s.start);
        for (const Segment& g : s.segments) {
            box.add(g.end);
            if (g.curve) box.add(g.c1), box.add(g.c2);
        }
    }
    return box;
}

Subpath polyline(std::span<const SvgPoint> pts, bool closed) {
    // No points give a subpath at the origin without segments, so there is no read past the end.
    Subpath s{pts.empty() ? SvgPoint{} : pts[0], {}, closed};
    for (size_t i = 1; i < pts.size(); ++i) s.segments.push_back(Segment{false, {}, {}, pts[i]});
    return s;
}

// An ellipse of four quarter curves, from the end of the x radius, clockwise on the page.
Subpath ellipseOutline(double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;
    Subpath s{{cx + rx, cy}, {}, true};
    s.segments = {Segment{true, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}},
                  Segment{true, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}},
                  Segment{true, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}},
                  Segment{true, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}}};
    return s;
}

std::vector<Subpath> roundedRectOutline(double x, double y, double w, double h, double rx, double ry) {
    // Builds path text and has the path reader turn it into subpaths, so these arcs become curves
    // in the same way as those of a path element. The radii must not exceed half the sides, or the
    // straight runs would go backwards; outlineOf limits them first.
    const std::string d = "M" + NumberText::shortest(x + rx) + " " + NumberText::shortest(y) + " H" +
                          NumberText::shortest(x + w - rx) + " A" + NumberText::shortest(rx) + " " +
                          NumberText::shortest(ry) + " 0 0 1 " + NumberText::shortest(x + w) + " " +
                          NumberText::shortest(y + ry) + " V" + NumberText::shortest(y + h - ry) + " A" +
                          NumberText::shortest(rx) + " " + NumberText::shortest(ry) + " 0 0 1 " +
                          NumberText::shortest(x + w - rx) + " " + NumberText::shortest(y + h) + " H" +
                          NumberText::shortest(x + rx) + " A" + NumberText::shortest(rx) + " " +
                          NumberText::shortest(ry) + " 0 0 1 " + NumberText::shortest(x) + " " +
                          NumberText::shortest(y + h - ry) + " V" + NumberText::shortest(y + ry) + " A" +
                          NumberText::shortest(rx) + " " + NumberText::shortest(ry) + " 0 0 1 " +
                          NumberText::shortest(x + rx) + " " + NumberText::shortest(y) + " Z";
    return SVGPathData::subpaths(d);
}

// A filled outline of several rings as rings whose winding gives the fill under either rule: outer
// rings one way, holes the other. None when it is one ring, or too costly to decide.
std::optional<std::vector<Subpath>> windingRings(const std::vector<Subpath>& paths, bool evenOdd) {
    // Works on a copy in the region builder's own form. The caller goes on with its original paths
    // whenever nothing comes back.
    if (paths.size() < 2) return std::nullopt;
    std::vector<PathFillRegions::Ring> rings;
    for (const Subpath& s : paths) {
        PathFillRegions::Ring ring;
        ring.start = {s.start.x, s.start.y};
        for (const Segment& g : s.segments)
            ring.commands.push_back(g.curve ? PathFillRegions::Cmd::curve({g.c1.x, g.c1.y}, {g.c2.x, g.c2.y}, {g.end.x, g.end.y})
                                            : PathFillRegions::Cmd::line({g.end.x, g.end.y}));
        std::vector<GeoPoint> flat;
        // The flattened form is there to tell which ring holds which, while the commands keep the
        // true curves for drawing. Repeated points and a closing point equal to the first are
        // dropped.
        for (GeoPoint p : flattened(s, false))
            if (flat.empty() || !(flat.back() == p)) flat.push_back(p);
        if (flat.size() > 1 && flat.front() == flat.back()) flat.pop_back();
        ring.flattened = std::move(flat);
        // A ring of one command or fewer than three different neighbouring points encloses nothing
        // and is left out.
        if (ring.commands.size() >= 2 && ring.flattened.size() >= 3) rings.push_back(std::move(ring));
    }
    if (rings.size() < 2) return std::nullopt;
    const std::vector<PathFillRegions::Region> regions = PathFillRegions::buildRegions(rings, evenOdd);
    if (regions.empty()) return std::nullopt;
    std::vector<Subpath> out;
    auto add = [&](const PathFillRegions::Ring& ring) {
        // Rings come back closed whatever they were before. shape() therefore draws open strokes
        // apart from such a fill.
        Subpath s{{ring.start.x, ring.start.y}, {}, true};
        for (const PathFillRegions::Cmd& c : ring.commands)
            s.segments.push_back(c.kind == PathFillRegions::Cmd::Kind::curve
                                     ? Segment{true, {c.c1.x, c.c1.y}, {c.c2.x, c.c2.y}, {c.end.x, c.end.y}}
                                     : Segment{false, {}, {}, {c.end.x, c.end.y}});
        out.push_back(std::move(s));
    };
    for (const PathFillRegions::Region& region : regions) {
        // Outer rings and their holes are turned opposite ways. The holes then stay open under the
        // winding rule, even where the source asked for even-odd.
        add(PathFillRegions::oriented(region.outer, true));
        for (const PathFillRegions::Ring& hole : region.holes) add(PathFillRegions::oriented(hole, false));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Clipping: each clip a set of polygons in import coordinates; a shape inside all of them stays as
// it is, one outside any is dropped, one across a convex clip is cut (its curves become lines).

struct Clip {
    std::vector<std::vector<GeoPoint>> polygons;
    std::vector<bool> convex;  // per polygon
    // Spans all the polygons. An empty one, written as {0, 0, -1, -1}, makes clipVerdict drop
    // whatever stands under the clip.
    Box box;
};

// Clips of more points than this are not applied: every shape under one is tested against them.
constexpr size_t kMaxClipPoints = 4096;
// A pattern fill of more tiles than this over its shape paints nothing.
constexpr double kMaxPatternTiles = 4096;

bool convex(const std::vector<GeoPoint>& p) {
    if (p.size() < 3) return false;
    int sign = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        // Takes each corner with its two neighbours, the index wrapping round, and looks at which
        // way it turns.
        const GeoPoint a = p[i], b = p[(i + 1) % p.size()], c = p[(i + 2) % p.size()];
        const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
        // Straight runs and repeated points make no turn and say nothing about the direction, so
        // they are passed over. An outline with no turn at all ends with sign 0 and is not convex.
        if (std::abs(cross) < 1e-12) continue;
        const int s = cross > 0 ? 1 : -1;
        if (sign && s != sign) return false;
        sign = s;
    }
    return sign != 0;
}

bool inside(const std::vector<GeoPoint>& polygon, GeoPoint p) { return PathFillRegions::crossingContains(polygon, p); }

// The parts of a polyline inside a convex polygon.
std::vector<std::vector<SvgPoint>> clipPolyline(const std::vector<GeoPoint>& line, const std::vector<GeoPoint>& clip) {
    double orientation = 0;
    for (size_t i = 0; i < clip.size(); ++i) {
        const GeoPoint a = clip[i], b = clip[(i + 1) % clip.size()];
        // The sign of the doubled area tells which way round the polygon runs. `side` then makes
        // the normals below point inward for either direction.
        orientation += a.x * b.y - b.x * a.y;
    }
    const double side = orientation > 0 ? 1 : -1;
    std::vector<std::vector<SvgPoint>> out;
    std::vector<SvgPoint> current;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const GeoPoint p = line[i], q = line[i + 1];
        // Keeps the stretch t0...t1 of the segment that lies inside the edges seen so far; each
        // edge raises t0 or lowers t1. From (-5, 5) to (15, 5) against a square of 0...10 they end
        // at 0.25 and 0.75, which gives the piece from (0, 5) to (10, 5).
        double t0 = 0, t1 = 1;
        bool visible = true;
        for (size_t k = 0; k < clip.size() && visible; ++k) {
            const GeoPoint a = clip[k], b = clip[(k + 1) % clip.size()];
            const double nx = -(b.y - a.y) * side, ny = (b.x - a.x) * side;  // inward normal
            const double num = nx * (p.x - a.x) + ny * (p.y - a.y), den = nx * (q.x - p.x) + ny * (q.y - p.y);
            // A segment parallel to the edge has no crossing to compute. It lies wholly on one
            // side, and the sign of `num` tells which.
            if (std::abs(den) < 1e-15) {
                if (num < 0) visible = false;
            } else {
                const double t = -num / den;
                if (den > 0) t0 = std::max(t0, t);
                else t1 = std::min(t1, t);
                if (t0 > t1) visible = false;
            }
        }
        // A segment outside ends the piece being built. Pieces of a single point are dropped, as
        // they would draw nothing.
        if (!visible) {
            if (current.size() >= 2) out.push_back(std::move(current));
            current.clear();
            continue;
        }
        const SvgPoint s{p.x + t0 * (q.x - p.x), p.y + t0 * (q.y - p.y)}, e{p.x + t1 * (q.x - p.x), p.y + t1 * (q.y - p.y)};
        // If this segment's visible part does not begin where the last one ended, the line left
        // the clip in between, and a new piece starts.
        if (current.empty() || std::hypot(current.back().x - s.x, current.back().y - s.y) > 1e-9) {
            if (current.size() >= 2) out.push_back(std::move(current));
            current = {s};
        }
        current.push_back(e);
        // The line leaves the clip within this segment, so the piece is finished here and the next
        // visible part starts afresh.
        if (t1 < 1) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (current.size() >= 2) out.push_back(std::move(current));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Paints

struct Paint {
    // None is the state to start from, so a paint that can't be worked out paints nothing. A
    // gradient carries its first stop's colour in `hex` too, for records such as text that keep
    // one plain colour.
    enum class Kind : uint8_t { None, Colour, Gradient } kind = Kind::None;
    std::string hex;          // Colour; for a gradient its first stop's colour
    double alpha = 1;         // of an rgba() colour
    std::optional<Gradient> gradient;
};

struct ColourRGB {
    double r = 0, g = 0, b = 0;
};

ColourRGB rgbOf(std::string_view hex) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    // Expects exactly "#rrggbb"; any other length gives black. The bit 0x20 folds the letters'
    // case, so "#FF8000" and "#ff8000" both give 1, about 0.5 and 0.
    if (hex.size() != 7) return {};
    auto channel = [&](size_t i) { return (digit(hex[i]) * 16 + digit(hex[i + 1])) / 255.0; };
    return {channel(1), channel(3), channel(5)};
}

std::string hexOf(ColourRGB c) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    for (double v : {c.r, c.g, c.b}) {
        // Clamped before rounding, so a channel fits in two digits: 0.5 becomes 127.5, rounds to
        // 128 and is written "80".
        const int n = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        out += kDigits[n / 16];
        out += kDigits[n % 16];
    }
    return out;
}

struct Stop {
    double t = 0;
    ColourRGB colour;
    double opacity = 1;
};

// The colour of stops at t, padded beyond the ends.
Stop stopAt(const std::vector<Stop>& stops, double t) {
    // Needs at least one stop, with places that do not fall. stopsOf sees to the order, and
    // gradientOf leaves before this when there are none.
    if (t <= stops.front().t) return {t, stops.front().colour, stops.front().opacity};
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].t) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            // The share of the way from a to b. Between black at 0 and white at 1, t = 0.25 gives
            // a quarter grey, and the opacity moves by the same share.
            const double f = b.t > a.t ? (t - a.t) / (b.t - a.t) : 1;
            return {t,
                    {a.colour.r + f * (b.colour.r - a.colour.r), a.colour.g + f * (b.colour.g - a.colour.g),
                     a.colour.b + f * (b.colour.b - a.colour.b)},
                    a.opacity + f * (b.opacity - a.opacity)};
        }
    }
    return {t, stops.back().colour, stops.back().opacity};
}

// Stops at their places s = (t - t0) / (t1 - t0) on the annotation's own gradient line, cut to 0...1.
std::vector<GradientStop> placedStops(const std::vector<Stop>& stops, double t0, double t1) {
    std::vector<GradientStop> out;
    auto push = [&](double s, const Stop& stop) {
        GradientStop g;
        g.pos = std::clamp(s, 0.0, 1.0);
        g.color = hexOf(stop.colour);
        // The opacity is written only below 1; a full one is left out of the record.
        if (stop.opacity < 1) g.opacity = std::clamp(stop.opacity, 0.0, 1.0);
        out.push_back(std::move(g));
    };
    const double span = t1 - t0;
    // A span of no length shows one colour throughout. gradientOf calls with equal ends on purpose
    // for a shape that lies beyond the gradient's circle.
    if (!(std::abs(span) > 1e-12) || !std::isfinite(span)) {
        push(0, stopAt(stops, t0));
        push(1, stopAt(stops, t0));
        return out;
    }
    push(0, stopAt(stops, t0));
    std::vector<std::pair<double, const Stop*>> inner;
    for (const Stop& stop : stops) {
        // With stops at 0 and 1, t0 = -0.5 and t1 = 1.5, the stops land at 0.25 and 0.75. The ends
        // at 0 and 1 repeat the outer colours, which is the padding of the source gradient.
        const double s = (stop.t - t0) / span;
        if (s > 1e-9 && s < 1 - 1e-9) inner.emplace_back(s, &stop);  // those at the ends are the ends
    }
    // If the line runs against t, the stops come out from high to low places; turning them round
    // keeps the places rising.
    if (span < 0) std::reverse(inner.begin(), inner.end());
    for (const auto& [s, stop] : inner) push(s, *stop);
    push(1, stopAt(stops, t1));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The import

struct Frame {
    // Copied for each element on the way down, so what an element changes reaches its content but
    // not its siblings.
    Style style;
    Affine ctm;       // user space to import coordinates
    Viewport viewport;
    // How many entries of clips_, from the bottom, apply to what is drawn with this frame.
    size_t clips = 0;  // clips in force
    int useDepth = 0;
};

// A stretch of text of one look. `rise` is positive upwards, against the page's y axis, so a
// superscript has a positive one.
struct TextRun {
    std::string text;
    double fontSize = 12;  // user units
    bool bold = false, italic = false, underline = false;
    std::string colour;
    double opacity = 1;
    double rise = 0;  // baseline above the chunk's, user units
    std::string family;
};

struct TextChunk {
    // The runs of a chunk follow one another from this point; none has a place of its own.
    SvgPoint anchor;  // user units of the text element
    std::string anchorMode = "start";
    std::vector<TextRun> runs;
};

// Serves one import: run() moves the records out at its end. The element maps hold plain pointers
// into the tree, which root_ keeps alive for the importer's life. `layers` may be null, and group
// opacity is then multiplied into the members.
class Importer {
public:
    Importer(const std::shared_ptr<SVGElement>& root, std::map<std::string, double>* layers)
        : root_(root), layers_(layers) {}

    std::vector<Annotation> run() {
        // Must run before the walk: references are looked up in ids_ and styles in rules_, and
        // both are filled here.
        index(*root_);
        // Capped at 131072, so a document of very many elements does not claim a huge block before
        // anything is drawn.
        out_.reserve(std::min(elements_, size_t(1) << 17));
        const SVGElement& root = *root_;
        Frame frame;
        Viewport vp;
        const auto vb = viewBoxOf(root);
        const double fs = 12;
        const double w = root.attr("width") ? lengthIn(*root.attr("width"), Axis::X, {}, fs).value_or(0) : 0;
        const double h = root.attr("height") ? lengthIn(*root.attr("height"), Axis::Y, {}, fs).value_or(0) : 0;
        // A percentage on the root has no surrounding viewport to refer to, so it is treated like
        // a missing size.
        const bool relativeW = root.attr("width") && root.attr("width")->find('%') != std::string_view::npos;
        const bool relativeH = root.attr("height") && root.attr("height")->find('%') != std::string_view::npos;
        if (vb) {
            double W = w > 0 && !relativeW ? w : vb->at(2), H = h > 0 && !relativeH ? h : vb->at(3);
            // One missing side follows the other by the viewBox's proportion. For a box of 200 by
            // 100 with a width of 400 and no height, W is 400 and H is 100·400/200 = 200. With
            // both missing the box's own size stands, and the scale is 1.
            if (!(w > 0) || relativeW) W = h > 0 && !relativeH ? vb->at(2) * H / vb->at(3) : vb->at(2);
            if (!(h > 0) || relativeH) H = w > 0 && !relativeW ? vb->at(3) * W / vb->at(2) : vb->at(3);
            frame.ctm = viewBoxMapping(*vb, 0, 0, W, H, root.attr("preserveAspectRatio"));
            vp = {vb->at(2), vb->at(3)};
        } else {
            // Without a viewBox the transform stays as it is and user units are import units. The
            // size matters for percentages alone.
            vp = {w > 0 && !relativeW ? w : 300, h > 0 && !relativeH ? h : 150};
        }
        frame.viewport = vp;
        // The root flag spares the outermost element the treatment of a nested svg, whose placing
        // would otherwise come on top of the mapping made above.
        visitElement(root, frame, true);
        if (usedPoints_ > kMaxUsedPoints)
            RepairLog::add("SVGImport", "content drawn again through use left out past " +
                                            NumberText::integer(int64_t(kMaxUsedPoints)) + " points");
        return std::move(out_);
    }

private:
    void index(const SVGElement& root) {
        // Goes by a stack of its own and not by recursion. Children are pushed last first, so they
        // come off in document order, on which both the first-id rule and the order of style rules
        // depend.
        std::vector<const SVGElement*> stack{&root};
        while (!stack.empty()) {
            const SVGElement* e = stack.back();
            stack.pop_back();
            ++elements_;
            // try_emplace leaves an existing entry alone: of two elements with the same id the
            // first in the document is found.
            if (auto id = e->attr("id")) ids_.try_emplace(std::string(*id), e);
            if (e->tag == "style") {
                const std::string css = e->textContent();
                for (Rule& r : parseStyleSheet(css, ruleOrder_)) rules_.push_back(std::move(r));
            }
            for (auto it = e->parts.rbegin(); it != e->parts.rend(); ++it)
                if (const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&*it)) stack.push_back(child->get());
        }
        // declared() applies the rules from front to back and lets later ones overwrite. Sorting
        // by specificity puts the strongest last, and the stable sort keeps document order among
        // equals, so the later of those wins.
        std::stable_sort(rules_.begin(), rules_.end(), [](const Rule& a, const Rule& b) {
            return a.selector.specificity < b.selector.specificity;
        });
    }

    // Null when there is no such id; callers test for it before use.
    const SVGElement* byId(std::string_view id) const {
        auto it = ids_.find(std::string(id));
        return it == ids_.end() ? nullptr : it->second;
    }

    Declared declared(const SVGElement& e) const {
        Declared d;
        // Presentation attributes come first, so rules and then the style attribute can overwrite
        // them. "font" as an attribute is left out; as a declaration in CSS it is expanded.
        for (const auto& [name, value] : e.attributes)
            if (auto p = propOf(name); p && *p != Prop::Font && !value.empty()) d.values[size_t(*p)] = std::string(value);
        auto set = [&](std::string_view name, std::string_view value) {
            if (auto p = propOf(name)) {
                if (*p == Prop::Font) expandFont(d, value);
                else d.values[size_t(*p)] = std::string(value);
            } else if (name == "marker") {
                for (Prop m : {Prop::MarkerStart, Prop::MarkerMid, Prop::MarkerEnd}) d.values[size_t(m)] = std::string(value);
            }
        };
        // Once the matching budget is spent no more rules are tested, but attributes and the style
        // attribute still count. The count lasts over the whole import and not per element.
        for (const Rule& rule : rules_)
            if (selectorWork_ < kMaxSelectorWork && matches(e, rule.selector, selectorWork_))
                for (const Declaration& decl : rule.declarations) set(decl.name, decl.value);
        if (auto style = e.attr("style")) forEachDeclaration(*style, set);
        // The shorthand fills in just those marker places that no declaration named by itself.
        if (d[Prop::Marker])
            for (Prop m : {Prop::MarkerStart, Prop::MarkerMid, Prop::MarkerEnd})
                if (!d[m]) d.values[size_t(m)] = d[Prop::Marker];
        return d;
    }

    // The font shorthand: style and weight words, the size (a line height after "/" aside), then
    // the family list.
    static void expandFont(Declared& d, std::string_view value) {
        // For "italic bold 12px/14px Arial, serif" the words give the style, the weight, the size
        // 12px and the family "Arial, serif". A three-digit number is taken as a weight and so
        // never as a size.
        const auto words = SVGNumbers::split(value, " \t\n\r");
        for (size_t i = 0; i < words.size(); ++i) {
            std::string_view w = words[i];
            if (w == "italic" || w == "oblique") d.values[size_t(Prop::FontStyle)] = "italic";
            else if (w == "bold" || w == "bolder" || (SVGNumbers::decimal(w) && w.size() == 3))
                d.values[size_t(Prop::FontWeight)] = std::string(w);
            else if (w == "normal" || w == "small-caps") continue;
            else if (SVGNumbers::length(w.substr(0, w.find('/')))) {
                d.values[size_t(Prop::FontSize)] = std::string(w.substr(0, w.find('/')));
                size_t at = value.find(w) + w.size();
                d.values[size_t(Prop::FontFamily)] = std::string(Unicode::trimWhitespacesAndNewlines(value.substr(at)));
                // The size ends the reading, since all that follows it is the family list. A
                // shorthand without a size leaves the family unset.
                return;
            }
        }
    }

    Style computed(const Declared& d, const Style& parent, const Viewport& vp) const {
        // Starts as a copy of the parent, so whatever is not declared is inherited. "inherit" is
        // treated as not declared.
        Style s = parent;
        auto given = [&](Prop p) -> std::optional<std::string_view> {
            const auto& v = d[p];
            if (!v || *v == "inherit") return std::nullopt;
            return std::string_view(*v);
        };
        if (auto v = given(Prop::Color)) s.color = *v;
        if (auto v = given(Prop::Fill)) s.fill = *v;
        if (auto v = given(Prop::Stroke)) s.stroke = *v;
        if (auto v = given(Prop::FillOpacity)) s.fillOpacity = opacityValue(*v).value_or(s.fillOpacity);
        if (auto v = given(Prop::StrokeOpacity)) s.strokeOpacity = opacityValue(*v).value_or(s.strokeOpacity);
        // Opacity multiplies down the tree and does not replace: 0.5 inside 0.5 gives 0.25. An
        // unreadable value counts as 1.
        if (auto v = given(Prop::Opacity)) s.groupOpacity = parent.groupOpacity * opacityValue(*v).value_or(1);
        // The font size is settled before the stroke width below, because a stroke in em refers to
        // this element's own size. An em or a percentage in the font size itself refers to the
        // parent's.
        if (auto v = given(Prop::FontSize)) {
            const std::string_view word = *v;
            static const std::map<std::string_view, double> kKeywords{
                {"xx-small", 9}, {"x-small", 10}, {"small", 13}, {"medium", 16}, {"large", 18}, {"x-large", 24}, {"xx-large", 32}};
            if (auto k = kKeywords.find(word); k != kKeywords.end()) s.fontSize = k->second;
            else if (word == "larger") s.fontSize = parent.fontSize * 1.2;
            else if (word == "smaller") s.fontSize = parent.fontSize / 1.2;
            else if (word.find('%') != std::string_view::npos) {
                if (auto l = SVGNumbers::length(word)) s.fontSize = parent.fontSize * l->value / 100;
            } else if (auto l = lengthIn(word, Axis::Y, vp, parent.fontSize); l && *l > 0) {
                s.fontSize = *l;
            }
        }
        // A width of 0 is taken, and the stroke then paints nothing; a negative one is ignored.
        if (auto v = given(Prop::StrokeWidth))
            if (auto l = lengthIn(*v, Axis::Diagonal, vp, s.fontSize); l && *l >= 0) s.strokeWidth = *l;
        if (auto v = given(Prop::FontFamily)) s.fontFamily = *v;
        if (auto v = given(Prop::FontWeight)) s.bold = isBoldWeight(*v);
        if (auto v = given(Prop::FontStyle)) s.italic = *v == "italic" || *v == "oblique";
        if (auto v = given(Prop::TextAnchor)) s.textAnchor = *v;
        if (auto v = given(Prop::Visibility)) s.hidden = *v == "hidden" || *v == "collapse";
        if (auto v = given(Prop::DashArray)) s.dashArray = *v;
        if (auto v = given(Prop::FillRule)) s.evenOdd = *v == "evenodd";
        if (auto v = given(Prop::MarkerStart)) s.markerStart = *v;
        if (auto v = given(Prop::MarkerMid)) s.markerMid = *v;
        if (auto v = given(Prop::MarkerEnd)) s.markerEnd = *v;
        if (auto v = given(Prop::TextDecoration)) s.underline = v->find("underline") != std::string_view::npos;
        return s;
    }

    // The style an element has where it stands in the document (for the content of markers, clip
    // paths and gradients, which inherit from their own ancestors).
    const Style& styleInPlace(const SVGElement& e) const {
        // Markers ask for the same element at every vertex, so each style is kept. The map's
        // entries do not move when it grows, so a reference handed out earlier stays good.
        auto [at, added] = placedStyles_.try_emplace(&e);
        if (added) at->second = styleInPlaceOf(e);
        return at->second;
    }

    Style styleInPlaceOf(const SVGElement& e) const {
        // Gathers the element and its ancestors up to the root, then computes from the root down,
        // since each style builds on its parent's.
        std::vector<const SVGElement*> chain;
        std::shared_ptr<SVGElement> hold;
        for (const SVGElement* node = &e; node;) {
            chain.push_back(node);
            // The parent is a weak link; `hold` keeps it locked while the loop reads it.
            hold = node->parent.lock();
            node = hold.get();
        }
        Style s;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) s = computed(declared(**it), s, {});
        return s;
    }

    // --- the walk -------------------------------------------------------------------------------

    static bool neverDrawn(std::string_view tag) {
        // Elements passed over where they stand in the document. The content of a symbol, marker
        // or pattern is drawn when something refers to it, by visiting its children directly.
        static const std::set<std::string_view> kTags{"defs", "clipPath", "mask", "pattern", "symbol", "marker", "style",
                                                      "script", "title", "desc", "metadata", "linearGradient",
                                                      "radialGradient", "filter", "foreignObject", "namedview"};
        return kTags.contains(tag);
    }

    void visitChildren(const SVGElement& e, const Frame& frame) {
        for (const SVGElement::Part& part : e.parts)
            if (const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part)) {
                visitElement(**child, frame, false);
                // Leaves after the first child element, whether or not it draws anything; text
                // parts do not count as children here.
                if (e.tag == "switch") return;  // the first child stands for the others
            }
    }

    void visitElement(const SVGElement& e, const Frame& parent, bool isRoot) {
        // The counters are raised before the test, so once a limit is passed every further call
        // returns at once and the walk runs out quickly.
        if (++visits_ > kMaxVisits) return;
        if (parent.useDepth > 0 && (++usedVisits_ > kMaxUsedVisits || usedPoints_ > kMaxUsedPoints)) return;
        if (!isRoot && neverDrawn(e.tag)) return;
        const Declared d = declared(e);
        // display "none" drops the whole subtree. visibility works otherwise: it goes down through
        // the style and is tested where something is drawn, so a child may turn visible again
        // inside a hidden group.
        if (d[Prop::Display] == std::optional<std::string>("none")) return;
        Frame frame = parent;
        frame.style = computed(d, parent.style, parent.viewport);
        const Affine own = SVGTransform::parse(e.attr("transform"));
        // concat takes the inner transform first: a point goes through the element's own
        // transform, then through the parent's.
        frame.ctm = Affine::concat(own, parent.ctm);
        // A nested svg opens a new viewport at x, y. Those lengths are read against the outer
        // viewport, so this must come before frame.viewport changes.
        if (e.tag == "svg" && !isRoot) {
            const double x = len(e, "x", Axis::X, frame).value_or(0), y = len(e, "y", Axis::Y, frame).value_or(0);
            const double w = len(e, "width", Axis::X, frame).value_or(parent.viewport.w);
            const double h = len(e, "height", Axis::Y, frame).value_or(parent.viewport.h);
            if (auto vb = viewBoxOf(e)) {
                frame.ctm = Affine::concat(viewBoxMapping(*vb, x, y, w, h, e.attr("preserveAspectRatio")), frame.ctm);
                frame.viewport = {vb->at(2), vb->at(3)};
            } else {
                frame.ctm = Affine::concat(Affine::translation(x, y), frame.ctm);
                frame.viewport = {w, h};
            }
        }
        // Clips pushed for this element hold for its content and are taken off at the end. Nothing
        // between here and that resize returns early, which keeps the stack level.
        const size_t clipsBefore = clips_.size();
        // After the transforms are settled, because a clip path lives in the user space of the
        // element it clips.
        if (const auto& clip = d[Prop::ClipPath]) pushClip(*clip, frame, e);
        frame.clips = clips_.size();
        const std::string_view tag = e.tag;
        if (tag == "use") {
            visitUse(e, frame);
        } else if (tag == "rect" || tag == "circle" || tag == "ellipse" || tag == "line" || tag == "polyline" ||
                   tag == "polygon" || tag == "path") {
            if (!frame.style.hidden) shape(e, frame);
        } else if (tag == "text") {
            // Text is read even when hidden, since a tspan inside may be visible; readText tests
            // that for each piece.
            text(e, frame);
        } else if (tag == "image") {
            if (!frame.style.hidden) image(e, frame);
        } else if (const std::optional<double> layer = layerOpacity(e, d, isRoot)) {
            // Drawn as one layer: the members at the opacity the group found, the group's own
            // opacity on the layer.
            frame.style.groupOpacity = parent.style.groupOpacity;
            const size_t first = out_.size();
            visitChildren(e, frame);
            // `first` was taken before the children were visited, so the records from there to the
            // end are the ones this group drew.
            tagLayer(first, *layer);
        } else {
            visitChildren(e, frame);
        }
        clips_.resize(clipsBefore);
    }

    // A container of two or more elements with an opacity below 1, where the caller takes layers.
    std::optional<double> layerOpacity(const SVGElement& e, const Declared& d, bool isRoot) const {
        // The number of layers is capped at 4096. Past that, or without a map to put them in,
        // groups fall back to multiplying their opacity into the members.
        if (!layers_ || isRoot || layers_->size() >= 4096 || (e.tag != "g" && e.tag != "a")) return std::nullopt;
        const auto& given = d[Prop::Opacity];
        if (!given || *given == "inherit") return std::nullopt;
        const double opacity = std::clamp(opacityValue(*given).value_or(1), 0.0, 1.0);
        if (!(opacity < 0.999)) return std::nullopt;
        // With a single element inside, an opacity on the group or on the element looks the same,
        // so no layer is spent on it.
        return drawnElements(e, 2, 0) >= 2 ? std::optional<double>(opacity) : std::nullopt;
    }

    // The elements a container draws, through the groups inside it (Inkscape nests one in another),
    // counted up to `limit`.
    static size_t drawnElements(const SVGElement& e, size_t limit, int depth) {
        size_t n = 0;
        for (const SVGElement::Part& part : e.parts) {
            const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part);
            if (!child || !*child) continue;
            const std::string_view tag = (*child)->tag;
            // The nested call gets what is left of the limit, so counting stops once enough is
            // found. Groups more than 16 levels down add nothing.
            if (tag == "g" || tag == "a") n += depth < 16 ? drawnElements(**child, limit - n, depth + 1) : 0;
            else if (tag != "defs" && tag != "title" && tag != "desc" && tag != "metadata") ++n;
            if (n >= limit) return n;
        }
        return n;
    }

    void tagLayer(size_t first, double opacity) {
        // A group that drew nothing makes no layer, so the map holds no id without members.
        if (out_.size() <= first) return;
        const std::string id = "svglayer" + NumberText::integer(int64_t(layers_->size()) + 1);
        layers_->emplace(id, opacity);
        // As grouping does: a member's group so far becomes the next level of its stack.
        for (size_t i = first; i < out_.size(); ++i) {
            Annotation& a = out_[i];
            // Inner groups are finished, and so tagged, before the outer one. A record in both
            // ends with groupId "svglayer2" and a stack that ends in "svglayer1".
            if (a.groupId) {
                std::vector<std::string> stack = a.groupStack ? *a.groupStack : std::vector<std::string>();
                stack.push_back(*a.groupId);
                a.groupStack = std::move(stack);
            }
            a.groupId = id;
        }
    }

    void visitUse(const SVGElement& e, const Frame& frame) {
        auto href = hrefOf(e);
        auto id = href ? localReference(*href) : std::nullopt;
        const SVGElement* target = id ? byId(*id) : nullptr;
        // An element that uses itself is refused here at once; longer circles run until the depth
        // cap.
        if (!target || frame.useDepth >= kMaxUseDepth || target == &e) return;
        // A use inside its own target would repeat without end: the depth cap stops it.
        Frame inner = frame;
        // From depth 1 on, elements and points are charged to the budgets for repeated content.
        inner.useDepth += 1;
        const double x = len(e, "x", Axis::X, frame).value_or(0), y = len(e, "y", Axis::Y, frame).value_or(0);
        // The offset lies inside the use's own transform, which is already part of frame.ctm.
        inner.ctm = Affine::concat(Affine::translation(x, y), frame.ctm);
        if (target->tag == "symbol" || target->tag == "svg") {
            // The use's own width or height wins over the one on the target, and the surrounding
            // viewport is the last resort.
            auto ownOrTarget = [&](std::string_view name, Axis axis, double fallback) {
                if (auto v = len(e, name, axis, frame)) return *v;
                return len(*target, name, axis, frame).value_or(fallback);
            };
            const double w = ownOrTarget("width", Axis::X, frame.viewport.w);
            const double h = ownOrTarget("height", Axis::Y, frame.viewport.h);
            const Declared d = declared(*target);
            if (d[Prop::Display] == std::optional<std::string>("none")) return;
            inner.style = computed(d, frame.style, frame.viewport);
            inner.ctm = Affine::concat(SVGTransform::parse(target->attr("transform")), inner.ctm);
            if (auto vb = viewBoxOf(*target)) {
                inner.ctm = Affine::concat(viewBoxMapping(*vb, 0, 0, w, h, target->attr("preserveAspectRatio")), inner.ctm);
                inner.viewport = {vb->at(2), vb->at(3)};
            } else {
                inner.viewport = {w, h};
            }
            // Goes straight to the children: visitElement would refuse a symbol, and would place
            // an svg a second time by its own x and y. The target's style, transform and viewBox
            // have been applied above.
            visitChildren(*target, inner);
            return;
        }
        if (neverDrawn(target->tag)) return;
        visitElement(*target, inner, false);
    }

    std::optional<double> len(const SVGElement& e, std::string_view name, Axis axis, const Frame& frame) const {
        // Missing and unreadable both come back empty, so that each caller can apply the default
        // of its own attribute.
        auto v = e.attr(name);
        return v ? lengthIn(*v, axis, frame.viewport, frame.style.fontSize) : std::nullopt;
    }

    // --- clips ------------------------------------------------------------------------------------

    // The bounds of an element's shapes in its own user space (before its transform), for clips in
    // units of them; groups as the union of their children's.
    Box userBoundsOf(const SVGElement& e, const Frame& f, int depth) {
        Box out;
        // Shapes give their outline's box. Of the rest only groups go on; text, pictures and use
        // add nothing to the bounds.
        if (auto outline = outlineOf(e, f)) return boxOf(*outline);
        if (e.tag != "g" && e.tag != "a" && e.tag != "switch") return out;
        if (depth > kMaxUseDepth) return out;
        for (const SVGElement::Part& part : e.parts) {
            const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part);
            // This walk spends from the same budget of visits as the drawing, since a box may be
            // asked for at every clipped group.
            if (!child || ++visits_ > kMaxVisits) continue;
            const Box inner = userBoundsOf(**child, f, depth + 1);
            if (inner.empty()) continue;
            const Affine t = SVGTransform::parse((*child)->attr("transform"));
            // All four corners are mapped, because a turned child's box is no longer upright. The
            // result holds the child but may be larger than its tight bounds.
            for (const SvgPoint& q : {SvgPoint{inner.l, inner.t}, SvgPoint{inner.r, inner.t}, SvgPoint{inner.r, inner.b},
                                      SvgPoint{inner.l, inner.b}})
                out.add(map(t, q));
        }
        return out;
    }

    void pushClip(std::string_view value, const Frame& frame, const SVGElement& clipped) {
        auto id = localReference(value);
        const SVGElement* clip = id ? byId(*id) : nullptr;
        // A reference that leads nowhere, or to something other than a clipPath, applies no clip
        // and the element is drawn whole.
        if (!clip || clip->tag != "clipPath") return;
        Affine units;
        if (clip->attr("clipPathUnits") == std::optional<std::string_view>("objectBoundingBox")) {
            const Box b = userBoundsOf(clipped, frame, 0);
            // Without bounds there is no clip region: the element is clipped away, as it draws nothing.
            if (b.empty() || !(b.r - b.l > 0) || !(b.b - b.t > 0)) {
                Clip none;
                none.box = Box{0, 0, -1, -1};
                clips_.push_back(std::move(none));
                return;
            }
            // Takes the unit square onto the element's box, so that 0.5 in the clip falls on the
            // box's middle.
            units = Affine{b.r - b.l, 0, 0, b.b - b.t, b.l, b.t};
        }
        Clip c;
        // From the inside out: the clip's own transform, then the box units, then the clipped
        // element's user space.
        const Affine base = Affine::concat(Affine::concat(SVGTransform::parse(clip->attr("transform")), units), frame.ctm);
        Frame f = frame;
        f.ctm = base;
        f.style = styleInPlace(*clip);
        collectClipShapes(*clip, f, c, 0);
        // Counted over all polygons together. A clip over the limit returns before it is pushed,
        // so the element is drawn as if it had none.
        size_t points = 0;
        for (const auto& poly : c.polygons) points += poly.size();
        if (points > kMaxClipPoints) return;
        if (c.polygons.empty()) c.box = Box{0, 0, -1, -1};  // clips everything away
        // Filled in step with `polygons`: clipVerdict uses the same index for both.
        for (const auto& poly : c.polygons) c.convex.push_back(convex(poly));
        clips_.push_back(std::move(c));
    }

    void collectClipShapes(const SVGElement& parent, const Frame& frame, Clip& c, int depth) {
        for (const SVGElement::Part& part : parent.parts) {
            const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part);
            if (!child) continue;
            const SVGElement& e = **child;
            if (++visits_ > kMaxVisits) return;
            Frame f = frame;
            f.ctm = Affine::concat(SVGTransform::parse(e.attr("transform")), frame.ctm);
            if (e.tag == "use" && depth < kMaxUseDepth) {
                auto href = hrefOf(e);
                auto id = href ? localReference(*href) : std::nullopt;
                const SVGElement* target = id ? byId(*id) : nullptr;
                if (!target) continue;
                // The offset goes inside the transform of the use, and the target's own transform
                // inside that, as visitUse does for drawn content.
                f.ctm = Affine::concat(Affine::translation(len(e, "x", Axis::X, f).value_or(0), len(e, "y", Axis::Y, f).value_or(0)), f.ctm);
                Frame g = f;
                g.ctm = Affine::concat(SVGTransform::parse(target->attr("transform")), f.ctm);
                // A group is opened up only when a use leads to it; standing directly in the clip
                // path it has no outline and adds nothing.
                if (target->tag == "g") collectClipShapes(*target, g, c, depth + 1);
                else addClipShape(*target, g, c);
                continue;
            }
            addClipShape(e, f, c);
        }
    }

    void addClipShape(const SVGElement& e, const Frame& f, Clip& c) {
        auto outline = outlineOf(e, f);
        if (!outline) return;
        // Flattened after the mapping, so the step count suits the size in import coordinates.
        for (const Subpath& s : mapped(*outline, f.ctm)) {
            std::vector<GeoPoint> poly = flattened(s);
            // Fewer than three points enclose nothing. They are left out before the box grows, so
            // the box speaks for kept polygons alone.
            if (poly.size() < 3) continue;
            for (const GeoPoint& p : poly) c.box.add({p.x, p.y});
            c.polygons.push_back(std::move(poly));
        }
    }

    // The clips' verdict on an outline of this box: 0 draw as it is, -1 drop, 1 cut.
    int clipVerdict(const Box& box, size_t clips, const Clip** cutBy) const {
        *cutBy = nullptr;
        for (size_t k = 0; k < clips; ++k) {
            const Clip& c = clips_[k];
            // One clip that the box misses is enough to drop the shape, whatever the others say.
            if (c.box.empty() || box.r < c.box.l || box.l > c.box.r || box.b < c.box.t || box.t > c.box.b) return -1;
            bool contained = false;
            for (size_t p = 0; p < c.polygons.size(); ++p) {
                const auto& poly = c.polygons[p];
                // Corners inside prove the whole box inside only for a convex polygon; a concave
                // one could have a notch between them.
                if (!c.convex[p]) continue;
                if (inside(poly, {box.l, box.t}) && inside(poly, {box.r, box.t}) && inside(poly, {box.r, box.b}) &&
                    inside(poly, {box.l, box.b})) {
                    contained = true;
                    break;
                }
            }
            if (contained) continue;
            // Cutting is possible against a clip of one convex polygon. A concave clip, or one of
            // several polygons, lets a shape that it only partly covers through uncut.
            if (c.polygons.size() == 1 && c.convex[0]) {
                if (*cutBy) return 0;  // cut by two: left as it is
                *cutBy = &c;
            }
        }
        return *cutBy ? 1 : 0;
    }

    // --- shapes -----------------------------------------------------------------------------------

    // The outline of a shape element in its user space; none when its geometry is unusable.
    std::optional<std::vector<Subpath>> outlineOf(const SVGElement& e, const Frame& f) const {
        const std::string_view tag = e.tag;
        if (tag == "rect") {
            const double x = len(e, "x", Axis::X, f).value_or(0), y = len(e, "y", Axis::Y, f).value_or(0);
            const double w = len(e, "width", Axis::X, f).value_or(0), h = len(e, "height", Axis::Y, f).value_or(0);
            // A missing width or height reads as 0 and so draws nothing.
            if (!(w > 0) || !(h > 0)) return std::nullopt;
            auto rxRead = len(e, "rx", Axis::X, f), ryRead = len(e, "ry", Axis::Y, f);
            // A radius given for one axis serves for both, and each is then held to half its side.
            // A rectangle of 100 by 40 with rx 30 gets rx 30 and ry 20.
            double rx = rxRead ? *rxRead : ryRead.value_or(0), ry = ryRead ? *ryRead : rxRead.value_or(0);
            rx = std::min(std::max(rx, 0.0), w / 2);
            ry = std::min(std::max(ry, 0.0), h / 2);
            // Both radii must be above 0 for round corners; otherwise four straight sides do,
            // which shape() can keep as a plain rectangle.
            if (rx > 0 && ry > 0) return roundedRectOutline(x, y, w, h, rx, ry);
            const std::array<SvgPoint, 4> corners{{{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}};
            return std::vector<Subpath>{polyline(corners, true)};
        }
        if (tag == "circle" || tag == "ellipse") {
            const double cx = len(e, "cx", Axis::X, f).value_or(0), cy = len(e, "cy", Axis::Y, f).value_or(0);
            double rx, ry;
            if (tag == "circle") {
                // A percentage in a circle's radius refers to the viewport's diagonal measure,
                // since it belongs to neither axis.
                rx = ry = len(e, "r", Axis::Diagonal, f).value_or(0);
            } else {
                auto a = len(e, "rx", Axis::X, f), b = len(e, "ry", Axis::Y, f);
                rx = a ? *a : b.value_or(0);
                ry = b ? *b : a.value_or(0);
            }
            if (!(rx > 0) || !(ry > 0)) return std::nullopt;
            return std::vector<Subpath>{ellipseOutline(cx, cy, rx, ry)};
        }
        if (tag == "line") {
            const std::array<SvgPoint, 2> ends{{{len(e, "x1", Axis::X, f).value_or(0), len(e, "y1", Axis::Y, f).value_or(0)},
                                                {len(e, "x2", Axis::X, f).value_or(0), len(e, "y2", Axis::Y, f).value_or(0)}}};
            // A line keeps one segment even when both ends coincide. shape() reads segments[0] of
            // a line without a test and relies on this.
            return std::vector<Subpath>{polyline(ends, false)};
        }
        if (tag == "polyline" || tag == "polygon") {
            auto text = e.attr("points");
            if (!text) return std::nullopt;
            const auto pieces = SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(*text), " ,\t\n\r");
            std::vector<SvgPoint> pts;
            // Takes the pieces in pairs. An odd one at the end is dropped, and a pair with an
            // unreadable member is passed over without shifting the rest.
            for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
                auto x = SVGNumbers::decimal(pieces[i]), y = SVGNumbers::decimal(pieces[i + 1]);
                if (x && y && std::isfinite(*x) && std::isfinite(*y)) pts.push_back({*x, *y});
            }
            if (pts.size() < 2) return std::nullopt;
            return std::vector<Subpath>{polyline(pts, tag == "polygon")};
        }
        if (tag == "path") {
            auto d = e.attr("d");
            if (!d) return std::nullopt;
            std::vector<Subpath> paths = SVGPathData::subpaths(*d);
            // A move with no drawing after it leaves a subpath without segments. These go, so each
            // path kept has something to stroke.
            std::erase_if(paths, [](const Subpath& s) { return s.segments.empty(); });
            if (paths.empty()) return std::nullopt;
            return paths;
        }
        // No outline for any other tag. userBoundsOf and addClipShape tell shapes from other
        // elements by this.
        return std::nullopt;
    }

    Paint paintOf(std::string_view value, const Style& style, const Box& userBox, const Affine& ctm, const Box& box,
                  const Viewport& vp) const {
        Paint p;
        value = Unicode::trimWhitespacesAndNewlines(value);
        if (value == "none" || value.empty()) return p;
        // If the reference is missing, is no gradient, or gives a gradient that can't be drawn,
        // the text after it is used instead. Without such text nothing is painted.
        if (value.starts_with("url(")) {
            auto id = localReference(value);
            const SVGElement* ref = id ? byId(*id) : nullptr;
            if (ref && (ref->tag == "linearGradient" || ref->tag == "radialGradient")) {
                if (auto g = gradientOf(*ref, userBox, ctm, box, vp)) {
                    p.kind = Paint::Kind::Gradient;
                    p.hex = g->stops && !g->stops->empty() ? g->stops->front().color.value_or("#000000") : "#000000";
                    p.gradient = std::move(g);
                    return p;
                }
            }
            const std::string_view fallback = afterReference(value);
            if (fallback.empty() || fallback == "none") return p;  // an unknown reference paints nothing
            value = fallback;
        }
        // Resolved after the fallback, so that "url(#x) currentColor" works too.
        if (value == "currentColor" || value == "currentcolor") value = style.color;
        // Neighbouring shapes mostly give the same few colours: each read once.
        auto it = colours_.find(value);
        if (it == colours_.end())
            it = colours_.emplace(std::string(value), std::pair(SVGColor::toHex(value), SVGColor::alpha(value).value_or(1))).first;
        // A transparent colour becomes no paint at all, so applyPaints can leave out a shape that
        // would show nothing.
        if (it->second.first == "transparent") return p;
        p.kind = Paint::Kind::Colour;
        p.hex = it->second.first;
        p.alpha = it->second.second;
        return p;
    }

    // Attributes of a gradient and of those it inherits from through href, the nearest first.
    std::optional<std::string_view> gradientAttr(const SVGElement& g, std::string_view name) const {
        // The nearest element that carries the attribute wins; its value may come from further up
        // the chain while others come from the gradient itself. Patterns look theirs up in the
        // same way.
        const SVGElement* e = &g;
        for (int hop = 0; e && hop <= kMaxHrefHops; ++hop) {
            if (auto v = e->attr(name)) return v;
            auto href = hrefOf(*e);
            auto id = href ? localReference(*href) : std::nullopt;
            e = id ? byId(*id) : nullptr;
        }
        return std::nullopt;
    }

    std::vector<Stop> stopsOf(const SVGElement& g) const {
        const SVGElement* e = &g;
        for (int hop = 0; e && hop <= kMaxHrefHops; ++hop) {
            // Stops are not merged along the chain: the first element that has any gives all of
            // them.
            std::vector<Stop> stops;
            for (const auto& child : e->children()) {
                if (child->tag != "stop") continue;
                const Declared d = declared(*child);
                Stop s;
                if (auto offset = child->attr("offset"))
                    if (auto o = opacityValue(*offset)) s.t = *o;
                // A place may not fall behind the one before: 0.6 followed by 0.4 becomes 0.6
                // twice, a hard edge. stopAt counts on this order.
                if (!stops.empty()) s.t = std::max(s.t, stops.back().t);
                std::string_view colour = d[Prop::StopColor] ? std::string_view(*d[Prop::StopColor]) : "black";
                if (colour == "currentColor") colour = styleInPlace(*child).color;
                const std::string hex = SVGColor::toHex(colour);
                s.colour = rgbOf(hex == "transparent" ? "#000000" : hex);
                // Three factors: the stop's own opacity, the alpha in its colour, and 0 for
                // "transparent", which is kept as black that doesn't show.
                s.opacity = (d[Prop::StopOpacity] ? opacityValue(*d[Prop::StopOpacity]).value_or(1) : 1) *
                            SVGColor::alpha(colour).value_or(1) * (hex == "transparent" ? 0 : 1);
                stops.push_back(s);
            }
            if (!stops.empty()) return stops;
            auto href = hrefOf(*e);
            auto id = href ? localReference(*href) : std::nullopt;
            e = id ? byId(*id) : nullptr;
        }
        return {};
    }

    std::optional<Gradient> gradientOf(const SVGElement& g, const Box& userBox, const Affine& ctm, const Box& box,
                                       const Viewport& vp) const {
        const std::vector<Stop> stops = stopsOf(g);
        if (stops.empty()) return std::nullopt;
        // Box units are the default, so anything but the exact word for user space counts as box
        // units, a missing attribute included.
        const bool objectBox = gradientAttr(g, "gradientUnits") != std::optional<std::string_view>("userSpaceOnUse");
        Affine units;
        if (objectBox) {
            // Box units need a box with an area. On a level or upright line there is no gradient,
            // and paintOf goes on to the fallback.
            if (userBox.empty() || !(userBox.r - userBox.l > 0) || !(userBox.b - userBox.t > 0)) return std::nullopt;
            units = Affine{userBox.r - userBox.l, 0, 0, userBox.b - userBox.t, userBox.l, userBox.t};
        }
        // Takes gradient space to import coordinates: the gradient's transform, then the units,
        // then the element's.
        const Affine M = Affine::concat(Affine::concat(SVGTransform::parse(gradientAttr(g, "gradientTransform")), units), ctm);
        auto coord = [&](std::string_view name, Axis axis, double fallback) {
            auto v = gradientAttr(g, name);
            if (!v) return fallback;
            auto l = SVGNumbers::length(*v);
            if (!l) return fallback;
            if (l->unit == "%") return objectBox ? l->value / 100 : l->value / 100 * vp.of(axis);
            return objectBox ? l->value : lengthIn(*v, axis, vp, 12).value_or(fallback);
        };
        // A floor under the sizes, because they are divisors further down and a straight line has
        // a box without width or height.
        const double bw = std::max(box.r - box.l, 1e-6), bh = std::max(box.b - box.t, 1e-6);
        Gradient out;
        if (g.tag == "linearGradient") {
            const SvgPoint a{coord("x1", Axis::X, 0), coord("y1", Axis::Y, 0)};
            const SvgPoint b{coord("x2", Axis::X, objectBox ? 1 : vp.w), coord("y2", Axis::Y, 0)};
            // t rises along the gradient of t in import space: the inverse transpose of M over b - a.
            const auto inv = inverse(M);
            if (!inv) return std::nullopt;
            const double len2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
            if (!(len2 > 0)) return std::nullopt;
            // Chosen so that t = (p - a)·g is 0 at a and 1 at b.
            const double gx = (b.x - a.x) / len2, gy = (b.y - a.y) / len2;
            const double nx = inv->a * gx + inv->b * gy, ny = inv->c * gx + inv->d * gy;  // ∇t in import space
            const double rate = std::hypot(nx, ny);
            if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
            const double ux = nx / rate, uy = ny / rate;
            // Half the reach of the box along the gradient's direction, which is the line the
            // record's stops are placed on. For 100 by 50 at 45 degrees it is (70.7 + 35.4) / 2,
            // about 53.
            const double half = std::max((bw * std::abs(ux) + bh * std::abs(uy)) / 2, 1e-9);
            const SvgPoint m{(box.l + box.r) / 2, (box.t + box.b) / 2};
            const SvgPoint ga = map(M, a);
            // The value of t at the box's middle. The stops then run from tm - rate·half to tm +
            // rate·half. With a gradient from x = 0 to 50 on a box from 0 to 100, tm is 1, t runs
            // from 0 to 2, and the stop at 1 lands in the middle.
            const double tm = nx * (m.x - ga.x) + ny * (m.y - ga.y);
            out.type = "linear";
            out.angle = std::atan2(uy, ux) * 180 / std::numbers::pi;
            out.stops = placedStops(stops, tm - rate * half, tm + rate * half);
            return out;
        }
        const double r = coord("r", Axis::Diagonal, 0.5 * (objectBox ? 1 : vp.of(Axis::Diagonal)));
        const SvgPoint c{coord("cx", Axis::X, objectBox ? 0.5 : vp.w / 2), coord("cy", Axis::Y, objectBox ? 0.5 : vp.h / 2)};
        // Without a focus of its own the gradient spreads from its centre.
        const SvgPoint fpt{coord("fx", Axis::X, c.x), coord("fy", Axis::Y, c.y)};
        if (!(r > 0)) return std::nullopt;
        const SvgPoint cc = map(M, c), fc = map(M, fpt);
        // The circle's image is an ellipse; the record's ellipse has its axes along x and y, so it
        // takes the image's reach along each (a turned, stretched gradient keeps its extent).
        const double rx = r * std::hypot(M.a, M.c), ry = r * std::hypot(M.b, M.d);
        if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return std::nullopt;
        // A difference up to 1% is treated as round. With rx 20 and ry 10 the aspect is 0.5, and a
        // focus 3 below the centre is stored 6 below it, since the squash halves that distance
        // again.
        const double aspect = std::abs(ry / rx - 1) > 0.01 ? ry / rx : 1;
        out.type = "radial";
        out.cx = (cc.x - box.l) / bw;
        out.cy = (cc.y - box.t) / bh;
        out.fx = (fc.x - box.l) / bw;
        // The ellipse is drawn as a circle squashed about its centre, focus included.
        out.fy = (cc.y + (fc.y - cc.y) / aspect - box.t) / bh;
        // Measured in halves of the box's longer side: on a box of 100 by 50, an rx of 50 gives 1.
        out.radius = rx / (0.5 * std::max(bw, bh));
        if (aspect != 1) out.aspect = aspect;
        out.stops = placedStops(stops, 0, 1);
        // A shape wholly beyond the end circle shows the last stop alone, wherever the centre is (the
        // record's centre stays within the shape's box).
        const auto toGradient = inverse(Affine::concat(SVGTransform::parse(gradientAttr(g, "gradientTransform")), units));
        // Works backwards into the gradient's own space, where the end circle is a true circle,
        // and measures the centre's distance to the shape's box there. It is done only while the
        // focus lies within the circle.
        if (toGradient && std::hypot(fpt.x - c.x, fpt.y - c.y) <= r) {
            std::vector<GeoPoint> corners;
            for (SvgPoint p : {SvgPoint{userBox.l, userBox.t}, SvgPoint{userBox.r, userBox.t}, SvgPoint{userBox.r, userBox.b},
                               SvgPoint{userBox.l, userBox.b}}) {
                const SvgPoint q = map(*toGradient, p);
                corners.push_back({q.x, q.y});
            }
            // 0 when the centre lies in the box; otherwise the loop finds the nearest point on its
            // four sides, by projecting the centre onto each and holding the result to the side's
            // ends.
            double nearest = inside(corners, {c.x, c.y}) ? 0 : INFINITY;
            for (size_t i = 0; i < corners.size(); ++i) {
                const GeoPoint a = corners[i], b = corners[(i + 1) % corners.size()];
                const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
                const double t = len2 > 0 ? std::clamp(((c.x - a.x) * dx + (c.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
                nearest = std::min(nearest, std::hypot(a.x + t * dx - c.x, a.y + t * dy - c.y));
            }
            // Replaces the stops set above by one flat colour, the last stop's.
            if (nearest >= r) out.stops = placedStops(stops, stops.back().t, stops.back().t);
        }
        return out;
    }

    // Fills the style fields of a drawn outline; false when it paints nothing.
    bool applyPaints(Annotation& a, const Frame& f, const Box& userBox, const Box& box, bool withFill) {
        const Style& s = f.style;
        const Paint stroke = paintOf(s.stroke, s, userBox, f.ctm, box, f.viewport);
        // The record has no transform, so the width takes the transform's mean scale with it.
        const double widthPx = s.strokeWidth * scaleOf(f.ctm);
        const bool stroked = stroke.kind != Paint::Kind::None && widthPx > 0;
        Paint fill;
        if (withFill) fill = paintOf(s.fill, s, userBox, f.ctm, box, f.viewport);
        // Nothing in `a` has been set at this point. shape() still draws the markers, which don't
        // depend on the element's own paints.
        if (!stroked && fill.kind == Paint::Kind::None) return false;
        // An absent stroke is written out as "transparent" and not left empty. shape() compares
        // with this very word to learn whether there is a stroke, and does the same for the fill.
        a.color = shared(stroked ? std::string_view(stroke.hex) : "transparent");
        // A gradient carries the shape's opacity in its stops: the record's opacities apply to its
        // plain colours only where a gradient paints.
        auto faded = [](Gradient g, double opacity) {
            if (g.stops)
                for (GradientStop& stop : *g.stops) stop.opacity = std::clamp(stop.opacity.value_or(1) * opacity, 0.0, 1.0);
            return g;
        };
        // A width of 4 px is stored as 3 pt. Without a stroke the size is an explicit 0, because a
        // missing size would be drawn at a default width.
        a.size = stroked ? widthPx * kPtPerPx : 0.0;
        // Three factors: the stroke's own opacity, that of all groups above, and the alpha in the
        // colour. A gradient takes the product into its stops, a plain colour into strokeOpacity.
        const double strokeOpacity = s.strokeOpacity * s.groupOpacity * stroke.alpha;
        if (stroked && stroke.gradient) a.strokeGradient = strokeOpacity < 1 ? faded(*stroke.gradient, strokeOpacity) : *stroke.gradient;
        else if (stroked && strokeOpacity < 1) a.strokeOpacity = strokeOpacity;
        if (withFill) {
            a.fillColor = shared(fill.kind == Paint::Kind::None ? std::string_view("transparent") : fill.hex);
            const double fillOpacity = s.fillOpacity * s.groupOpacity * fill.alpha;
            if (fill.gradient) a.fillGradient = fillOpacity < 1 ? faded(*fill.gradient, fillOpacity) : *fill.gradient;
            else if (fill.kind != Paint::Kind::None && fillOpacity < 1) a.fillOpacity = fillOpacity;
        }
        if (stroked && s.dashArray != "none") {
            std::vector<double> dashes;
            for (double v : listNumbers(s.dashArray)) dashes.push_back(v * scaleOf(f.ctm));
            if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
            const bool any = std::any_of(dashes.begin(), dashes.end(), [](double v) { return v > 0; });
            // One negative or non-finite length, or nothing but zeros, leaves the line solid. So
            // does a pattern for which classify finds no key.
            if (any && std::all_of(dashes.begin(), dashes.end(), [](double v) { return v >= 0 && std::isfinite(v); }))
                if (auto key = LineDashStyle::classify(dashes, widthPx)) a.lineDash = *key;
        }
        return true;
    }

    // Missing values pass; those present must be finite. A large transform on large coordinates
    // can overflow, and such a record must not get out.
    static bool finiteRecord(const Annotation& a) {
        for (const auto& v : {a.x, a.y, a.w, a.h, a.x2, a.y2, a.rotation, a.size})
            if (v && !std::isfinite(*v)) return false;
        if (a.points)
            for (double v : a.points->coords())
                if (!std::isfinite(v)) return false;
        if (a.commands)
            for (const BezierCmd2& c : *a.commands)
                for (const auto& v : {c.x, c.y, c.x1, c.y1, c.x2, c.y2})
                    if (v && !std::isfinite(*v)) return false;
        return true;
    }

    // The kinds, colours and words of one import, one stored text each: a document of many shapes
    // repeats a few of them, and records share text until one is written.
    OptionalText shared(std::string_view text) {
        // key_ is a member, so that a lookup of known text can reuse its storage. The map keeps
        // its own copy.
        key_.assign(text);
        auto [at, added] = texts_.try_emplace(key_);
        if (added) at->second = key_;
        return at->second;
    }

    void emit(Annotation a) {
        // The one door into out_: a record with a non-finite number is dropped here without a
        // word, so callers need not check.
        if (finiteRecord(a)) out_.push_back(std::move(a));
    }

    Annotation outlineAnnotation(const std::vector<Subpath>& paths) {
        Annotation a;
        // A single straight outline becomes a polygon. Several subpaths, or a curve anywhere, need
        // the command form. `paths` must not be empty, since back() is read below.
        if (paths.size() == 1 && !hasCurve(paths)) {
            std::vector<double> coords{paths[0].start.x, paths[0].start.y};
            for (const Segment& g : paths[0].segments) coords.insert(coords.end(), {g.end.x, g.end.y});
            a.type = shared("polygon");
            a.points = PolygonPoints::pairs(std::move(coords));
            a.closed = paths[0].closed;
            return a;
        }
        std::vector<BezierCmd2> cmds;
        auto point = [](const char* cmd, SvgPoint p) {
            BezierCmd2 c;
            c.cmd = cmd;
            c.x = p.x;
            c.y = p.y;
            return c;
        };
        for (size_t k = 0; k < paths.size(); ++k) {
            const Subpath& s = paths[k];
            cmds.push_back(point("M", s.start));
            SvgPoint cur = s.start;
            for (const Segment& g : s.segments) {
                if (g.curve) {
                    BezierCmd2 c = point("C", g.end);
                    c.x1 = g.c1.x, c.y1 = g.c1.y, c.x2 = g.c2.x, c.y2 = g.c2.y;
                    cmds.push_back(c);
                } else {
                    cmds.push_back(point("L", g.end));
                }
                cur = g.end;
            }
            // Only the last subpath gets the record's closing: the others close with a line.
            if (s.closed && k + 1 < paths.size() && (cur.x != s.start.x || cur.y != s.start.y)) cmds.push_back(point("L", s.start));
        }
        a.type = shared("bezier");
        a.commands = std::move(cmds);
        // The record has one closing flag, and it speaks for the last subpath.
        a.closed = paths.back().closed;
        return a;
    }

    // A pattern fill is drawn as the tiles it paints over the shape, clipped to it; the shape's
    // stroke follows.
    const SVGElement* patternFill(std::string_view value) const {
        // Null for a plain colour, for a gradient and for a broken reference; those are left to
        // paintOf.
        value = Unicode::trimWhitespacesAndNewlines(value);
        if (!value.starts_with("url(")) return nullptr;
        auto id = localReference(value);
        const SVGElement* ref = id ? byId(*id) : nullptr;
        return ref && ref->tag == "pattern" ? ref : nullptr;
    }

    void paintPattern(const SVGElement& pattern, const std::vector<Subpath>& outline, const Box& userBox, const Frame& f) {
        // A pattern whose content is filled with the same pattern would go on without end; the
        // depth stops it.
        if (f.useDepth >= kMaxUseDepth) return;
        // Attributes and content may come from the patterns it refers to.
        const SVGElement* content = &pattern;
        // The content comes from the first pattern in the chain that has children, while
        // attributes are looked up from `pattern` itself, the nearest first.
        for (int hop = 0; content && content->children().empty() && hop <= kMaxHrefHops; ++hop) {
            auto href = hrefOf(*content);
            auto id = href ? localReference(*href) : std::nullopt;
            content = id ? byId(*id) : nullptr;
        }
        if (!content || content->tag != "pattern") return;
        // The two defaults differ: the tile is measured in the shape's box unless told otherwise,
        // the content in user space unless told otherwise.
        const bool boxUnits = gradientAttr(pattern, "patternUnits") != std::optional<std::string_view>("userSpaceOnUse");
        const bool boxContent = gradientAttr(pattern, "patternContentUnits") == std::optional<std::string_view>("objectBoundingBox");
        const double bw = userBox.r - userBox.l, bh = userBox.b - userBox.t;
        if ((boxUnits || boxContent) && !(bw > 0 && bh > 0)) return;
        auto coord = [&](std::string_view name, Axis axis) {
            auto v = gradientAttr(pattern, name);
            if (!v) return 0.0;
            if (boxUnits) {
                auto l = SVGNumbers::length(*v);
                if (!l) return 0.0;
                const double unit = l->unit == "%" ? l->value / 100 : l->value;
                // In box units both "25%" and "0.25" of a box 200 wide give 50.
                return axis == Axis::X ? unit * bw : unit * bh;
            }
            return lengthIn(*v, axis, f.viewport, f.style.fontSize).value_or(0);
        };
        const double x = coord("x", Axis::X) + (boxUnits ? userBox.l : 0), y = coord("y", Axis::Y) + (boxUnits ? userBox.t : 0);
        const double w = coord("width", Axis::X), h = coord("height", Axis::Y);
        if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
        const Affine placed = SVGTransform::parse(gradientAttr(pattern, "patternTransform"));
        const auto back = inverse(placed);
        if (!back) return;
        // The tiles that meet the shape's bounds, in the pattern's own space.
        Box reach;
        for (const SvgPoint& q : {SvgPoint{userBox.l, userBox.t}, SvgPoint{userBox.r, userBox.t}, SvgPoint{userBox.r, userBox.b},
                                  SvgPoint{userBox.l, userBox.b}})
            reach.add(map(*back, q));
        // Whole tiles that cover the reach: from 10 to 95 with tiles 20 wide and x = 0, the
        // columns run from 0 up to but not including 5.
        const double i0 = std::floor((reach.l - x) / w), i1 = std::ceil((reach.r - x) / w);
        const double j0 = std::floor((reach.t - y) / h), j1 = std::ceil((reach.b - y) / h);
        // Counted before anything is drawn. The finite test comes first because a difference of
        // infinities compares false with the limit.
        if (!std::isfinite(i0) || !std::isfinite(i1) || !std::isfinite(j0) || !std::isfinite(j1) ||
            (i1 - i0) * (j1 - j0) > kMaxPatternTiles) {
            return;
        }
        // The shape's outline becomes a clip of its own, under which the tiles are drawn.
        Clip c;
        for (const Subpath& sub : mapped(outline, f.ctm)) {
            std::vector<GeoPoint> poly = flattened(sub);
            if (poly.size() < 3) continue;
            for (const GeoPoint& p : poly) c.box.add({p.x, p.y});
            c.polygons.push_back(std::move(poly));
        }
        if (c.polygons.empty()) return;
        for (const auto& poly : c.polygons) c.convex.push_back(convex(poly));
        // The clips in force that hold the whole shape leave its tiles to its own outline alone (a
        // tile cut by two clips would be drawn uncut). A shape drawn up to a clip's edge, as a bar
        // on its axis, is held by it.
        const Clip* cutBy = nullptr;
        const double slack = 0.01;
        Box inner = c.box;
        // Shrinks the box a little, so that a shape touching a clip's edge is not taken as cut by
        // it. A shape thinner than twice the slack would turn inside out and keeps its true box.
        inner.l += slack, inner.t += slack, inner.r -= slack, inner.b -= slack;
        if (inner.empty()) inner = c.box;
        const int verdict = clipVerdict(inner, f.clips, &cutBy);
        if (verdict < 0) return;
        std::vector<Clip> held;
        // With the outer clips set aside, the pattern's clip is alone on the stack and tiles can
        // be cut against it. Everything from here to the restoring below must run through without
        // a return.
        if (verdict == 0) held = std::exchange(clips_, {});
        const size_t before = clips_.size();
        clips_.push_back(std::move(c));
        Frame tile = f;
        tile.style = styleInPlace(*content);
        // The shape's fill opacity and that of its groups fade the tiles, on top of what the
        // content has where it stands.
        tile.style.groupOpacity *= f.style.groupOpacity * f.style.fillOpacity;
        tile.clips = clips_.size();
        // Every tile draws the content again, as a use does: it charges what it brings.
        tile.useDepth = f.useDepth + 1;
        const Affine contentUnits = boxContent ? Affine{bw, 0, 0, bh, 0, 0} : Affine{};
        for (double j = j0; j < j1; ++j)
            for (double i = i0; i < i1; ++i) {
                // From the inside out: content units, the tile's place, the pattern's transform,
                // the shape's user space.
                tile.ctm = Affine::concat(Affine::concat(contentUnits, Affine::translation(x + i * w, y + j * h)),
                                          Affine::concat(placed, f.ctm));
                visitChildren(*content, tile);
                if (visits_ > kMaxVisits || usedPoints_ > kMaxUsedPoints) {
                    // Ends both loops at once: the break leaves the row, and j at its end stops
                    // the next one.
                    j = j1;
                    break;
                }
            }
        clips_.resize(before);
        // First the pattern's clip comes off, then the clips set aside return, so the stack is as
        // the caller left it.
        if (verdict == 0) clips_ = std::move(held);
    }

    // Charges what an element drawn again brings; false once that passes the budget.
    bool bring(const Frame& f, uint64_t points) {
        // What is drawn where it stands in the document costs nothing here; this budget is for
        // repeats.
        if (f.useDepth == 0) return true;
        usedPoints_ += points;
        return usedPoints_ <= kMaxUsedPoints;
    }

    void shape(const SVGElement& e, const Frame& f) {
        auto outline = outlineOf(e, f);
        if (!outline) return;
        uint64_t points = 0;
        // Each subpath counts its start and one for every segment.
        for (const Subpath& path : *outline) points += 1 + path.segments.size();
        if (!bring(f, points)) return;
        const std::string_view tag = e.tag;
        const Box userBox = boxOf(*outline);
        if (e.tag != "line") {
            // The tiles are drawn first, then the same element once more with no fill, which adds
            // stroke and markers on top. As "none" is no pattern, this goes one level deep and no
            // further.
            if (const SVGElement* pattern = patternFill(f.style.fill)) {
                paintPattern(*pattern, *outline, userBox, f);
                Frame rest = f;
                rest.style.fill = "none";
                shape(e, rest);
                return;
            }
        }
        std::vector<Subpath> paths = mapped(*outline, f.ctm);
        const Box box = boxOf(paths);
        // Coordinates that overflowed can't be clipped or placed, so the shape ends here.
        if (!box.finite()) return;
        const bool withFill = tag != "line";
        Annotation style;
        if (!applyPaints(style, f, userBox, box, withFill)) {
            markers(paths, f);
            return;
        }
        const bool filled = withFill && style.fillColor != std::optional<std::string>("transparent");
        const bool stroked = style.color != std::optional<std::string>("transparent");

        const Clip* cutBy = nullptr;
        const int verdict = clipVerdict(box, f.clips, &cutBy);
        // A shape outside a clip loses its markers too, while one that is cut keeps them.
        if (verdict < 0) return;
        if (verdict > 0) {
            cut(paths, style, *cutBy, filled, stroked);
            markers(paths, f);
            return;
        }

        const Affine& T = f.ctm;
        // No turn and no skew. Negative scales pass, so a mirrored rectangle still counts.
        const bool axisAligned = std::abs(T.b) < 1e-12 && std::abs(T.c) < 1e-12;
        // A turn with an even scale and no mirror: the only other transforms under which a
        // rectangle can be stored as a rectangle with an angle. Any remaining case is drawn by its
        // corners.
        const bool conformal = std::abs(T.a - T.d) < 1e-9 * std::max(1.0, std::abs(T.a)) &&
                               std::abs(T.b + T.c) < 1e-9 * std::max(1.0, std::abs(T.b));
        // The two axes stay at right angles, though each may have its own scale. An ellipse then
        // keeps its axes and can be stored with an angle; under a skew it becomes a curve outline.
        const bool orthogonal = std::abs(T.a * T.c + T.b * T.d) < 1e-9 * std::max(1.0, T.a * T.a + T.b * T.b);
        Annotation a;
        // A rectangle with round corners has curves in its outline and goes on as a path.
        if (tag == "rect" && outline->size() == 1 && !hasCurve(*outline) && (axisAligned || conformal)) {
            const double w = (userBox.r - userBox.l) * scaleOf(T), h = (userBox.b - userBox.t) * scaleOf(T);
            const SvgPoint c = map(T, {(userBox.l + userBox.r) / 2, (userBox.t + userBox.b) / 2});
            a.type = shared("rect");
            if (axisAligned) {
                a.x = box.l, a.y = box.t, a.w = box.r - box.l, a.h = box.b - box.t;
            } else {
                // The record keeps the unturned rectangle about the mapped centre and the angle
                // apart. A 40 by 20 rectangle under a scale of 2 and a quarter turn is stored as
                // 80 by 40 with rotation 90.
                a.x = c.x - w / 2, a.y = c.y - h / 2, a.w = w, a.h = h;
                a.rotation = degrees(T);
            }
        } else if ((tag == "circle" || tag == "ellipse") && orthogonal) {
            const SvgPoint c = map(T, {(userBox.l + userBox.r) / 2, (userBox.t + userBox.b) / 2});
            // Each half axis is measured by mapping its end, so an uneven scale gives each its own
            // length.
            const SvgPoint px = map(T, {userBox.r, (userBox.t + userBox.b) / 2});
            const SvgPoint py = map(T, {(userBox.l + userBox.r) / 2, userBox.b});
            const double w = 2 * std::hypot(px.x - c.x, px.y - c.y), h = 2 * std::hypot(py.x - c.x, py.y - c.y);
            if (!(w > 0) || !(h > 0)) return;
            a.type = shared("ellipse");
            a.x = c.x - w / 2, a.y = c.y - h / 2, a.w = w, a.h = h;
            a.rotation = degrees(T);
        } else if (tag == "line") {
            a.type = shared("line");
            a.x = paths[0].start.x, a.y = paths[0].start.y;
            a.x2 = paths[0].segments[0].end.x, a.y2 = paths[0].segments[0].end.y;
        } else {
            std::vector<Subpath> drawn = paths;
            bool anyOpen = false;
            for (const Subpath& s : paths) anyOpen = anyOpen || !s.closed;
            // Only a fill of several rings needs its direction put right. An outline that is just
            // stroked keeps its paths as they came.
            if (filled && paths.size() > 1) {
                if (auto rings = windingRings(paths, f.style.evenOdd)) {
                    if (stroked && anyOpen) {
                        // The fill's rings would close the open strokes: fill and outline apart.
                        Annotation fillOnly = outlineAnnotation(*rings);
                        copyStyle(fillOnly, style);
                        // The two records start from the same style, and each has the other's
                        // paints removed, so no paint is drawn twice.
                        fillOnly.color = shared("transparent");
                        fillOnly.size = 0.0;
                        fillOnly.strokeOpacity.reset();
                        fillOnly.strokeGradient.reset();
                        fillOnly.lineDash.reset();
                        emit(std::move(fillOnly));
                        Annotation strokeOnly = outlineAnnotation(paths);
                        copyStyle(strokeOnly, style);
                        strokeOnly.fillColor = shared("transparent");
                        strokeOnly.fillOpacity.reset();
                        strokeOnly.fillGradient.reset();
                        emit(std::move(strokeOnly));
                        markers(paths, f);
                        return;
                    }
                    // With all rings closed already, or no stroke to draw, one record carries both
                    // fill and outline.
                    drawn = std::move(*rings);
                }
            }
            a = outlineAnnotation(drawn);
        }
        // A turned record's gradients are drawn in its own frame, then turned with it: worked out
        // there, from the shape's user space with the turn taken back out.
        if (a.rotation && *a.rotation != 0 && (style.fillGradient || style.strokeGradient)) {
            // The turn is taken back about the shape's centre, the point the record turns about.
            // The paints are then worked out against the unturned box, the one the record itself
            // describes.
            const SvgPoint c{*a.x + *a.w / 2, *a.y + *a.h / 2};
            Frame own = f;
            own.ctm = Affine::concat(Affine::concat(Affine::concat(f.ctm, Affine::translation(-c.x, -c.y)),
                                                    Affine::rotation(-*a.rotation * std::numbers::pi / 180)),
                                     Affine::translation(c.x, c.y));
            Annotation restyled;
            if (applyPaints(restyled, own, userBox, Box{*a.x, *a.y, *a.x + *a.w, *a.y + *a.h}, withFill)) style = restyled;
        }
        copyStyle(a, style);
        emit(std::move(a));
        // After the shape, so the markers lie on top of it.
        markers(paths, f);
    }

    // Moves the paint fields and leaves geometry alone. A style field newly set in applyPaints
    // must be added here too, or it is lost on the way to the record.
    static void copyStyle(Annotation& a, const Annotation& style) {
        a.color = style.color;
        a.size = style.size;
        a.fillColor = style.fillColor;
        a.fillOpacity = style.fillOpacity;
        a.strokeOpacity = style.strokeOpacity;
        a.fillGradient = style.fillGradient;
        a.strokeGradient = style.strokeGradient;
        a.lineDash = style.lineDash;
    }

    // An outline across a convex clip: filled rings cut to polygons, open strokes to the polylines
    // inside.
    void cut(const std::vector<Subpath>& paths, const Annotation& style, const Clip& clip, bool filled, bool stroked) {
        // clipVerdict names a clip to cut by only when it has exactly one polygon and that is
        // convex, as both cutting routines need.
        const std::vector<GeoPoint>& poly = clip.polygons[0];
        for (const Subpath& s : paths) {
            const std::vector<GeoPoint> flat = flattened(s);
            if (filled || s.closed) {
                std::vector<GeoPoint> ring = flat;
                const std::vector<GeoPoint> piece = PolygonClip::sutherlandHodgman(ring, poly);
                // Nothing with an area is left inside the clip.
                if (piece.size() < 3) continue;
                std::vector<SvgPoint> pts;
                for (GeoPoint p : piece) pts.push_back({p.x, p.y});
                Annotation a = outlineAnnotation({polyline(pts, true)});
                copyStyle(a, style);
                if (!s.closed) {  // the cut closes it: only its fill is drawn
                    a.color = shared("transparent");
                    a.size = 0.0;
                }
                emit(std::move(a));
                // The open line itself is cut apart from its fill and drawn without one, so the
                // edge that closes the fill gets no stroke.
                if (!s.closed && stroked) {
                    for (const auto& part : clipPolyline(flat, poly)) {
                        Annotation line = outlineAnnotation({polyline(part, false)});
                        copyStyle(line, style);
                        line.fillColor = shared("transparent");
                        line.fillGradient.reset();
                        line.fillOpacity.reset();
                        emit(std::move(line));
                    }
                }
                continue;
            }
            // An open outline without a fill: just the pieces of the line inside the clip.
            for (const auto& part : clipPolyline(flat, poly)) {
                Annotation line = outlineAnnotation({polyline(part, false)});
                copyStyle(line, style);
                emit(std::move(line));
            }
        }
    }

    // --- markers ----------------------------------------------------------------------------------

    void markers(const std::vector<Subpath>& paths, const Frame& f) {
        const Style& s = f.style;
        // Most shapes have no markers and leave here, before any tangent is worked out.
        if (s.markerStart == "none" && s.markerMid == "none" && s.markerEnd == "none") return;
        if (f.useDepth >= kMaxUseDepth) return;
        struct Vertex {
            SvgPoint p;
            double in, out;  // tangent angles, radians, in import coordinates
        };
        std::vector<Vertex> vertices;
        for (const Subpath& sp : paths) {
            SvgPoint cur = sp.start;
            // NaN marks a direction not known yet. Each segment fills in the leaving angle of the
            // vertex before it and the arriving angle of its own end.
            std::vector<Vertex> local{{sp.start, NAN, NAN}};
            for (const Segment& g : sp.segments) {
                const SvgPoint from = g.curve && (g.c1.x != cur.x || g.c1.y != cur.y) ? g.c1 : cur;
                // Where the second control point sits on the end point it shows no direction, so
                // the direction is taken from the segment's start.
                const SvgPoint to = g.curve && (g.c2.x != g.end.x || g.c2.y != g.end.y) ? g.c2 : cur;
                local.back().out = std::atan2((g.curve ? from.y - cur.y : g.end.y - cur.y), (g.curve ? from.x - cur.x : g.end.x - cur.x));
                const double in = g.curve ? std::atan2(g.end.y - to.y, g.end.x - to.x) : std::atan2(g.end.y - cur.y, g.end.x - cur.x);
                local.push_back({g.end, in, NAN});
                cur = g.end;
            }
            // The first vertex of a subpath has no segment arriving and the last none leaving;
            // each borrows the angle it has.
            if (std::isnan(local.front().in)) local.front().in = local.front().out;
            if (std::isnan(local.back().out)) local.back().out = local.back().in;
            // The vertices of all subpaths form one list. The start marker therefore stands at the
            // very first, the end marker at the very last, and the ends in between get the middle
            // one.
            vertices.insert(vertices.end(), local.begin(), local.end());
        }
        if (vertices.empty()) return;
        const double widthUser = s.strokeWidth;
        for (size_t i = 0; i < vertices.size(); ++i) {
            const std::string& which = i == 0 ? s.markerStart : i + 1 == vertices.size() ? s.markerEnd : s.markerMid;
            if (which == "none") continue;
            auto id = localReference(which);
            const SVGElement* m = id ? byId(*id) : nullptr;
            if (!m || m->tag != "marker") continue;
            const Vertex& v = vertices[i];
            double angle = 0;
            const auto orient = m->attr("orient");
            if (orient == std::optional<std::string_view>("auto") || orient == std::optional<std::string_view>("auto-start-reverse")) {
                double in = v.in, out = v.out;
                if (i == 0) in = out;
                if (i + 1 == vertices.size()) out = in;
                // Averages directions and not angles: between 350 and 10 degrees the plain mean
                // would be 180, while the sum of the unit vectors points to 0.
                angle = std::atan2(std::sin(in) + std::sin(out), std::cos(in) + std::cos(out));
                // Turns the first marker half round, so that one arrow head can point outwards at
                // both ends of a line.
                if (i == 0 && orient == std::optional<std::string_view>("auto-start-reverse")) angle += std::numbers::pi;
            } else if (orient) {
                angle = SVGNumbers::length(*orient).value_or(SVGNumbers::Length{0, {}}).value * std::numbers::pi / 180;
            }
            // Built afresh and not copied from f: a marker takes its style from its own place in
            // the document, not from the shape that carries it. Clips and depth do carry over.
            Frame mf;
            mf.viewport = f.viewport;
            mf.useDepth = f.useDepth + 1;
            mf.clips = f.clips;
            mf.style = styleInPlace(*m);
            // By default a marker grows with the stroke: at a width of 2, one unit in the marker
            // is two user units.
            const double scale = m->attr("markerUnits") == std::optional<std::string_view>("userSpaceOnUse") ? 1 : widthUser;
            const double mw = len(*m, "markerWidth", Axis::X, mf).value_or(3), mh = len(*m, "markerHeight", Axis::Y, mf).value_or(3);
            const double refX = len(*m, "refX", Axis::X, mf).value_or(0), refY = len(*m, "refY", Axis::Y, mf).value_or(0);
            Affine inner;
            if (auto vb = viewBoxOf(*m)) {
                inner = viewBoxMapping(*vb, 0, 0, mw, mh, m->attr("preserveAspectRatio"));
                // The reference point goes through the viewBox mapping first, then is moved to the
                // origin, so that it falls on the vertex and the turn goes about it.
                const SvgPoint ref = map(inner, {refX, refY});
                inner = Affine::concat(inner, Affine::translation(-ref.x, -ref.y));
                mf.viewport = {vb->at(2), vb->at(3)};
            } else {
                inner = Affine::translation(-refX, -refY);
            }
            // Marker space: its content, then the stroke width's scale, then the vertex's turn and
            // place in import coordinates (the element's own scale carried by the width).
            const double userScale = scaleOf(f.ctm);
            mf.ctm = Affine::concat(Affine::concat(Affine::concat(inner, Affine::scaling(scale * userScale, scale * userScale)),
                                                   Affine::rotation(angle)),
                                    Affine::translation(v.p.x, v.p.y));
            // Visits the marker's children directly, as visitElement passes over the marker
            // element itself.
            visitChildren(*m, mf);
        }
    }

    // --- images -----------------------------------------------------------------------------------

    void image(const SVGElement& e, const Frame& f) {
        auto href = hrefOf(e);
        if (!href) return;
        // Writers break long Base64 into lines; the URL is kept without them.
        std::string url;
        url.reserve(href->size());
        for (char ch : *href)
            if (ch != ' ' && ch != '\n' && ch != '\r' && ch != '\t') url += ch;
        if (!url.starts_with("data:image/")) {  // files and addresses are never opened
            RepairLog::add("SVGImport", "a picture linked to a file or address left out: only pictures held in the file are read");
            return;
        }
        // Charged before the picture is looked at, by the length of its data, so a large picture
        // repeated through use soon reaches the budget.
        if (!bring(f, 1 + url.size() / 16)) return;
        const auto pixels = ImagePixelSize::of(url);
        if (!pixels || !(pixels->first > 0) || !(pixels->second > 0)) {
            RepairLog::add("SVGImport", "a picture left out: its data is no picture that can be read");
            return;
        }
        // Multiplied as doubles, so that two large sides can't overflow on the way to the
        // comparison.
        if (double(pixels->first) * double(pixels->second) > double(ImageAdjust::kMaxPixels)) {
            RepairLog::add("SVGImport", "a picture of " + NumberText::integer(int64_t(pixels->first)) + " x " +
                                            NumberText::integer(int64_t(pixels->second)) + " pixels left out: more than the " +
                                            NumberText::integer(ImageAdjust::kMaxPixels) + " an imported picture may have");
            return;
        }
        const double x = len(e, "x", Axis::X, f).value_or(0), y = len(e, "y", Axis::Y, f).value_or(0);
        // A missing width or height takes the picture's own size in pixels.
        const double w = len(e, "width", Axis::X, f).value_or(double(pixels->first));
        const double h = len(e, "height", Axis::Y, f).value_or(double(pixels->second));
        if (!(w > 0) || !(h > 0)) return;
        // Treats the picture as a viewBox of its pixels. A picture of 200 by 100 in a square of
        // 100 is scaled by 0.5 and lies from 0, 25 to 100, 75.
        const Affine place = viewBoxMapping({0, 0, double(pixels->first), double(pixels->second)}, x, y, w, h,
                                            e.attr("preserveAspectRatio"));
        const SvgPoint p0 = map(place, {0, 0}), p1 = map(place, {double(pixels->first), double(pixels->second)});
        const Affine& T = f.ctm;
        const SvgPoint c = map(T, {(p0.x + p1.x) / 2, (p0.y + p1.y) / 2});
        // How far the transform stretches each axis, measured apart, so an uneven scale is kept.
        const double sx = std::hypot(T.a, T.b), sy = std::hypot(T.c, T.d);
        const double iw = (p1.x - p0.x) * sx, ih = (p1.y - p0.y) * sy;
        // The unturned box about the mapped centre, with the turn stored beside it.
        Box box{c.x - iw / 2, c.y - ih / 2, c.x + iw / 2, c.y + ih / 2};
        const Clip* cutBy = nullptr;
        // A picture wholly outside a clip is dropped; one partly covered is drawn whole, as the
        // cutting verdict is not acted on.
        if (clipVerdict(box, f.clips, &cutBy) < 0) return;
        Annotation a;
        a.type = shared("image");
        a.dataUrl = SharedText(std::move(url));
        a.x = box.l, a.y = box.t, a.w = iw, a.h = ih;
        a.editImage().imgPxW = double(pixels->first);
        a.editImage().imgPxH = double(pixels->second);
        const double det = T.a * T.d - T.b * T.c;
        const double turn = degrees(T);
        if (std::abs(turn) > 1e-9) a.rotation = turn;
        if (det < 0) a.flipV = true;  // a mirror: its turn is in the rotation
        const double opacity = f.style.groupOpacity;
        if (opacity < 1) a.opacity = opacity;
        emit(std::move(a));
    }

    // --- text -------------------------------------------------------------------------------------

    // Reads a text element into chunks: a new chunk where a child sets x or y, runs within one
    // where style or baseline change.
    void text(const SVGElement& e, const Frame& f) {
        // Reads everything first and draws after, because where a chunk ends and which of its runs
        // is the base are known only when all its pieces are in.
        std::vector<TextChunk> chunks;
        SvgPoint pen{firstNumber(e, "x", Axis::X, f), firstNumber(e, "y", Axis::Y, f)};
        pen.x += firstNumber(e, "dx", Axis::X, f);
        pen.y += firstNumber(e, "dy", Axis::Y, f);
        chunks.push_back(TextChunk{pen, f.style.textAnchor, {}});
        double baseY = pen.y;
        // Starts as if a space had just been read, so white space at the beginning of the text is
        // dropped.
        bool lastSpace = true;
        readText(e, f, chunks, pen, baseY, 0.0, lastSpace, 0);
        // Counts bytes of the collapsed text, not of the source, and charges them before any
        // record is made.
        uint64_t characters = 0;
        for (const TextChunk& chunk : chunks)
            for (const TextRun& run : chunk.runs) characters += run.text.size();
        if (!bring(f, 1 + characters)) return;
        for (TextChunk& chunk : chunks) {
            // White space at the end must go, or it would count in the width and push centred and
            // right-set text aside. It may reach over several runs, so the loop goes on into the
            // run before.
            while (!chunk.runs.empty() && chunk.runs.back().text.ends_with(' ')) {
                chunk.runs.back().text.pop_back();
                if (chunk.runs.back().text.empty()) chunk.runs.pop_back();
            }
            std::erase_if(chunk.runs, [](const TextRun& r) { return r.text.empty(); });
            if (!chunk.runs.empty()) textAnnotation(chunk, f);
        }
    }

    double firstNumber(const SVGElement& e, std::string_view name, Axis axis, const Frame& f) const {
        auto v = e.attr(name);
        if (!v) return 0;
        const auto pieces = SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(*v), " ,\t\n\r");
        if (pieces.empty()) return 0;
        // A list such as "10 20 30" gives a place per character; only the first is used.
        return lengthIn(pieces[0], axis, f.viewport, f.style.fontSize).value_or(0);
    }

    // The advance of runs in the user units of their sizes.
    static double runsWidth(const std::vector<TextRun>& runs) {
        // Measured with the same fonts as the records, in user units, so it can be compared with x
        // values read from the document.
        double w = 0;
        for (const TextRun& r : runs)
            w += AnnotFontResolver::shared().measure(r.text, familyOf(r.family), r.bold, r.italic, r.fontSize);
        return w;
    }

    void readText(const SVGElement& e, const Frame& f, std::vector<TextChunk>& chunks, SvgPoint& pen, double& baseY,
                  double rise, bool& lastSpace, int depth) {
        for (const SVGElement::Part& part : e.parts) {
            if (const auto* piece = std::get_if<std::string>(&part)) {
                // Skips this text but not the children, which may turn visible again.
                if (f.style.hidden) continue;
                std::string collapsed;
                for (char c : *piece) {
                    // Line breaks vanish, tabs become spaces, and a row of spaces becomes one.
                    // lastSpace is carried from piece to piece, so a space at the end of one tspan
                    // and one at the start of the next make a single space.
                    if (c == '\n' || c == '\r') continue;
                    const bool space = c == ' ' || c == '\t';
                    if (space && lastSpace) continue;
                    collapsed += space ? ' ' : c;
                    lastSpace = space;
                }
                if (collapsed.empty()) continue;
                // Puts in the gap that a placed piece left open, unless the text brings its own
                // space, and clears the flag so it counts once.
                if (spaceNext_ && collapsed.front() != ' ') collapsed.insert(collapsed.begin(), ' ');
                spaceNext_ = false;
                TextChunk& chunk = chunks.back();
                const Style& s = f.style;
                const Paint fill = paintOf(s.fill, s, {}, f.ctm, {}, f.viewport);
                // A run has one plain colour. Of a gradient that is the first stop's, held in hex.
                const std::string colour = fill.kind == Paint::Kind::None ? "transparent" : fill.hex;
                const double opacity = s.fillOpacity * s.groupOpacity * fill.alpha;
                if (!chunk.runs.empty()) {
                    TextRun& last = chunk.runs.back();
                    if (last.fontSize == s.fontSize && last.bold == s.bold && last.italic == s.italic &&
                        last.colour == colour && last.rise == rise && last.underline == s.underline) {
                        // Text that goes on in the same look joins the last run, so tspans that
                        // change nothing leave no mark on the record.
                        last.text += collapsed;
                        continue;
                    }
                }
                chunk.runs.push_back(TextRun{collapsed, s.fontSize, s.bold, s.italic, s.underline, colour, opacity, rise,
                                             s.fontFamily});
                continue;
            }
            const SVGElement& child = *std::get<std::shared_ptr<SVGElement>>(part);
            if (depth > 32 || ++visits_ > kMaxVisits) return;
            // Other elements inside text are passed over with their content.
            if (child.tag != "tspan" && child.tag != "a" && child.tag != "textPath") continue;
            const Declared d = declared(child);
            if (d[Prop::Display] == std::optional<std::string>("none")) continue;
            Frame cf = f;
            cf.style = computed(d, f.style, f.viewport);
            const bool newX = child.attr("x").has_value(), newY = child.attr("y").has_value();
            double childRise = rise;
            if (newX || newY) {
                SvgPoint to = pen;
                // A missing coordinate keeps the pen's. A new y alone goes on from the pen's x,
                // which is the place last set and not the end of the text drawn.
                if (newX) to.x = firstNumber(child, "x", Axis::X, cf);
                if (newY) to.y = firstNumber(child, "y", Axis::Y, cf);
                to.x += firstNumber(child, "dx", Axis::X, cf);
                to.y += firstNumber(child, "dy", Axis::Y, cf);
                TextChunk& chunk = chunks.back();
                // Placed glyph by glyph on the line (as mathematics is written): still the line's
                // text, raised or lowered where its baseline is. The white space written between
                // the pieces is not drawn where the next piece is placed by its own position; a
                // space stands only for a gap, and a raised or lowered piece (an exponent) set
                // against its base has none, whatever the difference of the faces' widths.
                std::vector<TextRun> trimmed = chunk.runs;
                while (!trimmed.empty() && trimmed.back().text.ends_with(' ')) {
                    trimmed.back().text.pop_back();
                    if (trimmed.back().text.empty()) trimmed.pop_back();
                }
                // Where the line should have ended by the measured widths; the piece's x is judged
                // against it.
                const double end = chunk.anchor.x + runsWidth(trimmed);
                const double em = chunk.runs.empty() ? 0 : chunk.runs.front().fontSize;
                // With an em of 16 the piece stays on the line when its baseline is less than 12.8
                // away and it starts between 8 before the end and 16 after it. Lines set from the
                // middle or the end are not joined, since their start is not at the anchor.
                if (!trimmed.empty() && chunk.anchorMode == "start" && std::abs(to.y - baseY) < 0.8 * em &&
                    to.x >= end - 0.5 * em && to.x <= end + em) {
                    const bool shifted = std::abs(to.y - baseY) > 0.05 * em;
                    chunk.runs = std::move(trimmed);
                    // For a piece on the baseline a gap over 0.2 em counts as a space, 3.2 at a
                    // size of 16. A raised or lowered one needs 0.5 em.
                    spaceNext_ = to.x > end + (shifted ? 0.5 : 0.2) * em;
                    lastSpace = false;
                    pen = to;
                    childRise = baseY - to.y;
                } else {
                    pen = to;
                    // A new line with its own anchor: its baseline becomes the one later pieces
                    // are measured against, and leading white space is dropped again.
                    baseY = pen.y;
                    chunks.push_back(TextChunk{pen, cf.style.textAnchor, {}});
                    childRise = 0;
                    lastSpace = true;
                }
            } else {
                const double dy = firstNumber(child, "dy", Axis::Y, cf);
                if (dy != 0) {
                    pen.y += dy;
                    // Down by about a line: the next line of a paragraph; a smaller shift raises or
                    // lowers the run on its line.
                    if (std::abs(pen.y - baseY) >= 0.8 * cf.style.fontSize && chunks.back().runs.size() > 0) {
                        baseY = pen.y;
                        chunks.push_back(TextChunk{{chunks.back().anchor.x, pen.y}, chunks.back().anchorMode, {}});
                        childRise = 0;
                        lastSpace = true;
                    }
                }
                // The page's y grows downwards and the rise upwards, hence the order of the
                // difference. The pen keeps the shift, so later siblings stand on the moved
                // baseline until a dy takes it back.
                childRise = baseY - pen.y;
            }
            // Comes on top of the rise found so far and refers to the parent's font size: "super"
            // at 10 raises by 4, "sub" lowers by 2.5.
            if (auto shift = d[Prop::BaselineShift]) {
                if (*shift == "super") childRise += 0.4 * f.style.fontSize;
                else if (*shift == "sub") childRise -= 0.25 * f.style.fontSize;
                else if (shift->find('%') != std::string::npos) {
                    if (auto l = SVGNumbers::length(*shift)) childRise += l->value / 100 * f.style.fontSize;
                } else if (auto l = lengthIn(*shift, Axis::Y, f.viewport, f.style.fontSize)) {
                    childRise += *l;
                }
            }
            readText(child, cf, chunks, pen, baseY, childRise, lastSpace, depth + 1);
        }
    }

    // Looks for the words anywhere in the list, so a generic name at its end counts as much as the
    // first.
    static bool monoFamily(std::string_view family) {
        const std::string lower = Unicode::lowercased(family);
        return lower.find("mono") != std::string::npos || lower.find("courier") != std::string::npos ||
               lower.find("consol") != std::string::npos || lower.find("menlo") != std::string::npos;
    }

    // The resolver's family for a font-family list: its first name, or the generic name it ends on.
    // An installed family named first is drawn as itself.
    static int64_t familyOf(std::string_view family) {
        const std::string first = firstFamily(family);
        const int64_t generic = monoFamily(family)                ? 2
                                : TextLayout::serifFontName(first) ? AnnotFontResolver::kSerifFamily
                                                                   : 0;
        // The list as a whole and its first name disagree on being monospaced, as in "Foo,
        // monospace". The generic family is then taken, because the first name alone would lose
        // the fixed widths.
        if ((generic == 2) != monoFamily(first)) return generic;
        return AnnotFontResolver::shared().familyForName(first, generic);
    }

    static std::string firstFamily(std::string_view family) {
        // Takes the name before the first comma, without the quotes around it.
        std::string_view first = family.substr(0, family.find(','));
        first = Unicode::trimWhitespacesAndNewlines(first);
        if (first.size() >= 2 && (first.front() == '\'' || first.front() == '"')) first = first.substr(1, first.size() - 2);
        return std::string(first);
    }

    void textAnnotation(TextChunk& chunk, const Frame& f) {
        const double scale = scaleOf(f.ctm);
        // The chunk's base: the run on its baseline with the most characters.
        const TextRun* base = &chunk.runs.front();
        // A run on the baseline displaces a raised one at once, whatever their lengths; among runs
        // on the baseline the longest wins. The record takes its size, colour and font from this
        // run, and the others are written as differences from it.
        for (const TextRun& r : chunk.runs)
            if (r.rise == 0 && (base->rise != 0 || r.text.size() > base->text.size())) base = &r;
        const bool mono = monoFamily(base->family);
        AnnotFontResolver& fonts = AnnotFontResolver::shared();
        const int64_t family = familyOf(base->family);
        std::string plain, html;
        bool styled = false;
        double widthPx = 0;
        for (const TextRun& r : chunk.runs) {
            plain += r.text;
            // Raised or lowered and also more than 5% smaller: that makes a superscript or
            // subscript. A shifted run of full size is not marked as one.
            const bool script = r.rise != 0 && r.fontSize < base->fontSize * 0.95;
            const double px = r.fontSize * scale;
            widthPx += fonts.measure(r.text, family, r.bold, r.italic, script ? px : px);
            const bool same = r.fontSize == base->fontSize && r.bold == base->bold && r.italic == base->italic &&
                              r.colour == base->colour && r.underline == base->underline && !script;
            if (same) {
                // Escaped even without a style, because the text goes into markup where "<" and
                // "&" have a meaning.
                html += RichTextCodec::escapeText(r.text);
                continue;
            }
            styled = true;
            std::string style;
            // The size of a script is left out, since the sup or sub tag carries it.
            if (!script && r.fontSize != base->fontSize)
                style += "font-size:" + NumberText::fixed(r.fontSize * scale * kPtPerPx, 2) + "pt;";
            if (r.colour != base->colour && r.colour != "transparent") style += "color:" + r.colour + ";";
            if (r.bold != base->bold) style += r.bold ? "font-weight:bold;" : "font-weight:normal;";
            if (r.italic != base->italic) style += r.italic ? "font-style:italic;" : "font-style:normal;";
            if (r.underline != base->underline) style += r.underline ? "text-decoration:underline;" : "text-decoration:none;";
            std::string piece = RichTextCodec::escapeText(r.text);
            if (!style.empty()) piece = "<span style=\"" + style + "\">" + piece + "</span>";
            if (script) piece = (r.rise > 0 ? "<sup>" : "<sub>") + piece + (r.rise > 0 ? "</sup>" : "</sub>");
            html += piece;
        }
        // A chunk of white space alone makes no record.
        if (Unicode::trimWhitespacesAndNewlines(plain).empty()) return;
        const double px = base->fontSize * scale;
        if (!(px > 0)) return;
        const double turn = degrees(f.ctm) * std::numbers::pi / 180;
        const SvgPoint anchor = map(f.ctm, chunk.anchor);
        // How far the box's start lies before the anchor: half the width for centred text, all of
        // it for text that ends there.
        double along = 0;
        if (chunk.anchorMode == "middle") along = widthPx / 2;
        else if (chunk.anchorMode == "end") along = widthPx;
        const AscentDescent ad = fonts.ascentDescent(family, base->bold, base->italic, px);
        const double ascent = ad.ascent > 0 ? ad.ascent : 0.78 * px, descent = ad.descent > 0 ? ad.descent : 0.22 * px;
        // The distance from the box's top to the baseline. With a size of 20, an ascent of 15 and
        // a descent of 4, half of the spare 1 goes above the text: 0.5 + 15 = 15.5. Text taller
        // than its size gets no spare room.
        const double top = std::max((px - std::max(ascent + descent, 2.0)) * 0.5, 0.0) + ascent;
        // The box turns about its top-left corner: that corner sits back along the baseline and up.
        const double c = std::cos(turn), s = std::sin(turn);
        Annotation a;
        a.type = shared("text");
        a.text = plain;
        // The markup is kept only when some run differs from the base; plain text is enough
        // otherwise.
        if (styled) a.html = SharedText(html);
        // Without a turn this is the anchor moved left by `along` and up by `top`. With one, both
        // distances are laid along the turned baseline and at right angles to it.
        a.x = anchor.x - along * c + top * s;
        a.y = anchor.y - along * s - top * c;
        a.w = 2;
        a.autoWidth = true;
        a.textAlign = shared("left");
        a.size = px * kPtPerPx;
        a.color = shared(base->colour);
        a.fillColor = shared("transparent");
        a.rotation = degrees(f.ctm);
        if (base->bold) a.bold = true;
        if (base->italic) a.italic = true;
        if (base->underline) a.underline = "single";
        if (mono) a.mono = true;
        if (!base->family.empty()) a.fontName = shared(firstFamily(base->family));
        if (base->opacity < 1) a.opacity = base->opacity;
        // The clip test uses the unturned box with a height of one font size. Text is dropped when
        // this lies outside a clip, and is otherwise drawn whole.
        const Box box{*a.x, *a.y, *a.x + widthPx, *a.y + px};
        const Clip* cutBy = nullptr;
        if (clipVerdict(box, f.clips, &cutBy) < 0) return;
        emit(std::move(a));
    }

    // Owns the tree for as long as the importer lives; ids_ and placedStyles_ hold plain pointers
    // to its elements.
    std::shared_ptr<SVGElement> root_;
    std::unordered_map<std::string, const SVGElement*> ids_;
    std::vector<Rule> rules_;
    size_t ruleOrder_ = 0;
    // A stack in the order of nesting. Frames refer to it by count, so entries below a frame's
    // count must stay in place while that frame is in use.
    std::vector<Clip> clips_;
    std::unordered_map<std::string, OptionalText> texts_;
    std::string key_;
    mutable std::map<std::string, std::pair<std::string, double>, std::less<>> colours_;  // as written: hex, alpha
    // Styles of markers, clip paths and stops where they stand, each worked out once.
    mutable std::unordered_map<const SVGElement*, Style> placedStyles_;
    // Also counts the elements seen while working out bounds, gathering clip shapes and reading
    // text, so all of these share one limit.
    size_t visits_ = 0;
    // Mutable because declared() is const and yet has to record the matching work it spends.
    mutable uint64_t selectorWork_ = 0;
    size_t elements_ = 0;
    size_t usedVisits_ = 0;
    uint64_t usedPoints_ = 0;
    // Set when a placed piece is joined to its line, and cleared by the next text that is read.
    bool spaceNext_ = false;  // a gap on the line before the next text read
    std::vector<Annotation> out_;
    std::map<std::string, double>* layers_ = nullptr;
};

}  // namespace

// An empty result can mean an empty drawing or a document that could not be parsed; `failure`
// tells them apart, as it is written only in the second case. A null `failure` is allowed. With a
// null `groupOpacity` no layers are made, and group opacity goes into the members.
std::vector<Annotation> parseAnnotations(std::string_view bytes, std::optional<ReadFailure>* failure,
                                         std::map<std::string, double>* groupOpacity) {
    std::optional<XmlError> error;
    const std::shared_ptr<SVGElement> root = SVGDOMParser::parse(bytes, &error);
    if (!root) {
        if (failure) *failure = ReadFailure{std::move(error)};
        return {};
    }
    return Importer(root, groupOpacity).run();
}

}  // namespace kestrilo::SVGImport
