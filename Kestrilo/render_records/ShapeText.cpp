/*
 * Lays out the text inside a filled shape, converts it to and from editor runs, and tests points
 * against a turned text box. A shape's fields become a text model, the model joins the inset box
 * in a Placement, and once the text has been measured, originY and resolve turn the Placement into
 * a position. Drawing goes through model and placementInput, which give nothing for a shape
 * without visible text; the editor goes through editingModel and placementInputForEditing, which
 * accept an empty one. Both share the same box and centre, so edited and drawn text line up.
 */
#include "render_records/ShapeText.h"

#include "foundation/Unicode.h"
#include "render_records/LayoutRender.h"
#include "text/RichTextCodec.h"
#include "text/UnderlineStyle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo {

namespace ShapeText {

namespace {

// Turns a point about (cx, cy), clockwise on the page for positive degrees as y runs downwards.
// Zero degrees returns the input exactly, without rounding.
Point turn(double x, double y, double cx, double cy, double degrees) {
    if (degrees == 0) return {x, y};
    const double a = degrees * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    return {cx + c * (x - cx) - s * (y - cy), cy + s * (x - cx) + c * (y - cy)};
}

bool blank(const std::optional<std::string>& text) {
    return !text || Unicode::trimWhitespacesAndNewlines(*text).empty();
}

std::optional<std::string> normalizedUnderline(const Annotation& a) {
    if (!a.underline) return std::nullopt;
    return UnderlineStyle::normalized(std::string_view(*a.underline));
}

// The box shrunk by the inset on every side, at least 1 wide and high, centred.
Rect insetBox(const Rect& b) {
    const double w = std::max(b.w - 2 * inset, 1.0), h = std::max(b.h - 2 * inset, 1.0);
    return {b.x + (b.w - w) / 2, b.y + (b.h - h) / 2, w, h};
}

TextLayout::Model buildModel(const Annotation& a) {
    TextLayout::Model m;
    m.text = a.text.value_or("");
    m.html = a.html;
    m.sizePt = a.textSize.value_or(defaultSizePt);
    m.color = a.textColor.value_or(defaultColor);
    m.bold = a.bold.value_or(false);
    m.italic = a.italic.value_or(false);
    m.mono = a.mono.value_or(false);
    // The fixed-pitch setting wins: a serif font name has no effect on this flag while mono is
    // set.
    m.serif = !m.mono && a.fontName && TextLayout::serifFontName(*a.fontName);
    if (a.fontName) m.fontName = std::string(*a.fontName);
    m.underline = normalizedUnderline(a);
    m.script = a.script;
    m.align = hAlign(a);
    m.autoWidth = false;
    m.noWrap = false;
    // Lines wrap at the inner width, so resizing the shape or changing the inset reflows its text.
    m.w = insetBox(shapeBounds(a).box).w;
    m.opacity = a.opacity.value_or(1);
    m.lineSpacingMode = a.lineSpacingMode;
    m.lineSpacingPt = a.spacing().lineSpacingPt;
    m.lineSpacing = a.lineSpacing;
    return m;
}

Placement buildPlacement(const Annotation& a, TextLayout::Model m) {
    const ShapeBox sb = shapeBounds(a);
    const Rect inner = insetBox(sb.box);
    return {std::move(m), inner.x, inner.y, inner.w, inner.h, vAlign(a), sb.centerX, sb.centerY, a.rotation.value_or(0)};
}

}  // namespace

bool supports(const std::optional<std::string>& kind) {
    return kind && (*kind == "rect" || *kind == "ellipse" || *kind == "polygon" || *kind == "bezier");
}

// Markup that is not empty counts as text even when the plain text is blank. model applies the
// same test, and the two must stay in step.
bool hasText(const Annotation& a) {
    return supports(a.type) && ((a.html && !a.html->empty()) || !blank(a.text));
}

bool isEmpty(const std::vector<TextLayout::FlatRun>& runs) {
    return Unicode::trimWhitespacesAndNewlines(RichTextCodec::plainText(runs)).empty();
}

std::string vAlign(const Annotation& a) {
    // An absent or unknown value falls through to the default, so callers can compare the result
    // with "top" and "bottom" and treat the rest as the middle.
    if (a.vAlign == "top" || a.vAlign == "bottom") return *a.vAlign;
    return "middle";
}

std::string hAlign(const Annotation& a) {
    if (a.textAlign == "left" || a.textAlign == "right") return *a.textAlign;
    return "center";
}

BaseStyle baseStyle(const Annotation& a) {
    return {a.textColor.value_or(defaultColor), a.bold.value_or(false), a.italic.value_or(false),
            a.textSize.value_or(defaultSizePt), a.script};
}

// Prefers the geometry the selection handles use, whose centre is the rotation point and need not
// be the middle of the box. The plain x, y, w, h serve when there is no such geometry.
ShapeBox shapeBounds(const Annotation& a) {
    if (const std::optional<LayoutRender::HandleGeom> g = LayoutRender::handleLocalGeom(a)) {
        const LayoutRender::LocalBounds& b = g->bbox;
        // The edges are floats; widening them before the subtraction keeps the size from being
        // rounded to single precision.
        return {{b.l, b.t, double(b.r) - b.l, double(b.b) - b.t}, g->cx, g->cy};
    }
    const Rect box{a.x.value_or(0), a.y.value_or(0), a.w.value_or(0), a.h.value_or(0)};
    return {box, box.x + box.w / 2, box.y + box.h / 2};
}

Rect innerRect(const Annotation& a) { return insetBox(shapeBounds(a).box); }

std::optional<TextLayout::Model> model(const Annotation& a) {
    if (!supports(a.type)) return std::nullopt;
    if ((!a.html || a.html->empty()) && blank(a.text)) return std::nullopt;
    return buildModel(a);
}

// Skips the tests in model so that an empty shape can be opened for typing, and shows the text
// fully opaque whatever the shape's opacity.
TextLayout::Model editingModel(const Annotation& a) {
    TextLayout::Model m = buildModel(a);
    m.opacity = 1;
    return m;
}

std::optional<Placement> placementInput(const Annotation& a) {
    std::optional<TextLayout::Model> m = model(a);
    if (!m) return std::nullopt;
    return buildPlacement(a, std::move(*m));
}

Placement placementInputForEditing(const Annotation& a) {
    return buildPlacement(a, editingModel(a));
}

// The top of the unrotated layout, whose first topInset pixels lie above the visible text. With
// innerY 100, innerH 60, textHeight 30 and topInset 4, top gives 96, bottom 130 and middle 113,
// where the visible 26 pixels run from 117 to 143 about the centre 130. Text too tall for the box
// overflows upwards at the bottom setting and evenly on both sides in the middle.
double originY(const Placement& p, double textHeight, double topInset) {
    if (p.vAlign == "top") return p.innerY - topInset;
    if (p.vAlign == "bottom") return p.innerY + p.innerH - textHeight;
    return p.innerY + (p.innerH - std::max(textHeight - topInset, 0.0)) * 0.5 - topInset;
}

// Turns the top left corner about the shape's centre and passes the angle on. Text drawn from that
// corner at that angle lands where turning the whole block about the centre would put it.
TurnedPoint resolve(const Placement& p, double textHeight, double topInset) {
    const Point o = turn(p.innerX, originY(p, textHeight, topInset), p.centerX, p.centerY, p.rotationDeg);
    return {o.x, o.y, p.rotationDeg};
}

// The position before rotation; placement gives the turned one.
Point origin(const Annotation& a, double textHeight, double topInset) {
    const Placement p = placementInputForEditing(a);
    return {p.innerX, originY(p, textHeight, topInset)};
}

TurnedPoint placement(const Annotation& a, double textHeight, double topInset) {
    // About the centre the drawn text turns about: a polygon's own x, y, w, h may be absent or stale.
    return resolve(placementInputForEditing(a), textHeight, topInset);
}

// The unrotated rectangle of the visible text: adding topInset back undoes the shift in originY.
// The floor of 2 keeps some height when the layout measures none.
Rect editorRect(const Annotation& a, const TextLayout::Result& layout) {
    const Placement p = placementInputForEditing(a);
    return {p.innerX, originY(p, layout.bh, layout.topInset) + layout.topInset, p.innerW,
            std::max(layout.bh - layout.topInset, 2.0)};
}

// The corner of editorRect turned about the same centre as the drawn text, so the editor opens
// over it.
Point editorOriginRotated(const Annotation& a, const TextLayout::Result& layout) {
    const Rect r = editorRect(a, layout);
    if (!a.rotation || *a.rotation == 0) return {r.x, r.y};
    const ShapeBox sb = shapeBounds(a);
    return turn(r.x, r.y, sb.centerX, sb.centerY, *a.rotation);
}

// Runs for the editor to start from. The layout's own runs come first, as they carry mixed styles;
// the plain split below also serves text of spaces alone, for which model gives nothing.
std::vector<TextLayout::FlatRun> seedRuns(const Annotation& a) {
    if (const std::optional<TextLayout::Model> m = model(a)) {
        if (std::optional<std::vector<TextLayout::FlatRun>> runs = TextLayout::flatRuns(*m)) return *runs;
    }
    if (!a.text || a.text->empty()) return {};
    const BaseStyle base = baseStyle(a);
    const std::optional<std::string> underline = normalizedUnderline(a);
    const std::string text = TextLayout::normalizeLineBreaks(*a.text);
    std::vector<TextLayout::FlatRun> runs;
    size_t start = 0;
    for (bool first = true;; first = false) {
        const size_t lf = text.find('\n', start);
        const std::string line = text.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        // A line break is a run of its own and carries no script. "a", an empty line and "b" give
        // the runs "a", break, break, "b".
        if (!first) runs.push_back({"\n", base.color, base.bold, base.italic, underline, base.sizePt, std::nullopt});
        if (!line.empty()) runs.push_back({line, base.color, base.bold, base.italic, underline, base.sizePt, base.script});
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return runs;
}

// Writes edited runs back. One style throughout is stored in the plain fields, anything mixed as
// markup; the plain text is stored either way.
void apply(Annotation& a, const std::vector<TextLayout::FlatRun>& runs) {
    a.text = RichTextCodec::plainText(runs);
    if (const std::optional<TextLayout::RunStyle> style = RichTextCodec::uniformStyle(runs)) {
        // Old markup must go, since buildModel would still pass it on beside the new fields.
        a.html = std::nullopt;
        a.textColor = style->color;
        a.bold = style->bold;
        a.italic = style->italic;
        a.underline = style->underline;
        a.textSize = style->sizePt;
        a.script = style->script;
        return;
    }
    a.html = RichTextCodec::runsToHtml(runs);
    // The markup reader replaces a size all runs share by the model's, so the shape must carry it.
    if (const std::optional<double> size = RichTextCodec::uniformSizePt(runs)) a.textSize = *size;
}

// The style fields stay, so text typed later takes them up again.
void clearText(Annotation& a) {
    a.text = std::nullopt;
    a.html = std::nullopt;
}

// Builds a free-standing text box that matches the shape's text. Vertical alignment has no field
// of its own here: it is already worked into x and y.
std::optional<Annotation> asTextAnnotation(const Annotation& a) {
    const std::optional<Placement> p = placementInput(a);
    if (!p) return std::nullopt;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(p->model);
    // If nothing is laid out, both measures are 0 and middle alignment starts at the middle of the
    // inner box.
    const double bh = laid ? laid->bh : 0, topInset = laid ? laid->topInset : 0;
    const Point o = turn(p->innerX, originY(*p, bh, topInset), p->centerX, p->centerY, p->rotationDeg);

    Annotation t;
    t.id = a.id.value_or("") + "__shapetext";
    t.type = "text";
    t.z = a.z;
    t.opacity = a.opacity;
    t.rotation = a.rotation.value_or(0);
    // The shape keeps its text style in textColor and textSize, the text box in color and size.
    t.color = a.textColor.value_or(defaultColor);
    t.size = a.textSize.value_or(defaultSizePt);
    t.x = o.x;
    t.y = o.y;
    // The width is fixed to the inner box and automatic width is turned off below, so lines wrap
    // as in the shape.
    t.w = p->innerW;
    t.text = a.text;
    t.html = a.html;
    t.bold = a.bold;
    t.italic = a.italic;
    t.underline = a.underline;
    t.mono = a.mono;
    t.fontName = a.fontName;
    t.script = a.script;
    t.lineSpacing = a.lineSpacing;
    t.lineSpacingMode = a.lineSpacingMode;
    if (a.spacing().lineSpacingPt) t.editSpacing().lineSpacingPt = a.spacing().lineSpacingPt;
    t.textAlign = hAlign(a);
    t.autoWidth = false;
    t.noWrap = false;
    return t;
}

}  // namespace ShapeText

namespace TextBoxHit {

// The inverse of a turn about the origin, giving coordinates along the box's own axes. At 90
// degrees a point 10 below the origin becomes (10, 0).
LocalPoint localPoint(double px, double py, double originX, double originY, double rotationDeg) {
    const double dx = px - originX, dy = py - originY;
    const double a = rotationDeg * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    return {dx * c + dy * s, dy * c - dx * s};
}

bool isCore(double lx, double ly, double w, double bh, double margin) {
    // A box too small to have anything left inside its margins counts as core throughout, and then
    // the point itself is not looked at.
    if (2 * margin >= w || 2 * margin >= bh) return true;
    return margin <= lx && lx <= w - margin && margin <= ly && ly <= bh - margin;
}

bool isOnEdgeBand(double lx, double ly, double w, double h, double band) {
    // The band takes at most a quarter of each side, so half of a small box stays free: width 20
    // with band 8 gives 5, leaving 5 to 15. Points outside the box also count as on the band.
    const double bx = std::max(0.0, std::min(band, w * 0.25));
    const double by = std::max(0.0, std::min(band, h * 0.25));
    return lx < bx || lx > w - bx || ly < by || ly > h - by;
}

}  // namespace TextBoxHit
}  // namespace kestrilo
