#include "pptx_svg/SVGImport.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_svg/SVGElement.h"
#include "pptx_svg/SVGNumbers.h"
#include "pptx_svg/SVGPathData.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace kestrilo::SVGImport {
namespace {

const std::set<std::string, std::less<>> kConverted{"rect", "circle", "ellipse", "line",
                                                    "polyline", "polygon", "path", "text"};
const std::set<std::string, std::less<>> kExcluded{"defs", "clipPath", "mask", "pattern", "symbol", "marker"};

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

void applyStyle(Annotation& a, const SVGElement& e, bool withFill) {
    a.color = SVGStyleResolver::stroke(e);
    a.size = SVGStyleResolver::strokeWidth(e);
    if (withFill) a.fillColor = SVGStyleResolver::fill(e);
}

std::vector<std::vector<double>> mapped(const std::vector<SvgPoint>& pts, const Affine& t) {
    std::vector<std::vector<double>> out;
    out.reserve(pts.size());
    for (const SvgPoint& p : pts) {
        const SvgPoint q = SVGTransform::apply(t, p.x, p.y);
        out.push_back({q.x, q.y});
    }
    return out;
}

double degrees(const Affine& t) { return std::atan2(t.b, t.a) * 180 / std::numbers::pi; }

// A number written so that it reads back exactly.
std::string exact(double v) { return NumberText::shortest(v); }

bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// An annotation whose geometry holds a value that is not finite cannot be drawn or saved.
bool allFinite(const Annotation& a) {
    for (const auto& v : {a.x, a.y, a.w, a.h, a.x2, a.y2, a.rotation, a.size})
        if (!finite(v)) return false;
    if (a.points)
        for (const auto& p : *a.points)
            for (double v : p)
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

// The transform a node adds by itself (a nested viewport's included), read once per node: the
// children of a group would otherwise each parse the group's transform again.
using OwnTransforms = std::unordered_map<const SVGElement*, Affine>;

Affine ownTransformOf(const SVGElement& node, const SVGElement& root) {
    Affine own = SVGTransform::parse(node.attr("transform"));
    if (node.tag == "svg" && &node != &root) own = Affine::concat(nestedViewportOf(node), own);
    return own;
}

Affine elementTransformOf(const SVGElement& element, const SVGElement& root, const Affine& viewBoxShift,
                          OwnTransforms* known = nullptr) {
    // Outward from the element: its own transform first, each ancestor's after it.
    Affine result;
    const SVGElement* node = &element;
    std::shared_ptr<SVGElement> hold;
    while (true) {
        if (known) {
            auto [at, added] = known->try_emplace(node);
            if (added) at->second = ownTransformOf(*node, root);
            result = Affine::concat(result, at->second);
        } else {
            result = Affine::concat(result, ownTransformOf(*node, root));
        }
        hold = node == &root ? nullptr : node->parent.lock();
        if (!hold) break;
        node = hold.get();
    }
    return Affine::concat(result, viewBoxShift);
}

bool fillRect(const SVGElement& e, const Affine& T, Annotation& a) {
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
        const auto pts = SVGPathData::flatten(d);
        if (pts.size() < 2) return false;
        a.type = "polygon";
        a.points = mapped(pts, T);
        a.closed = true;
    } else if (std::abs(T.b) > 1e-12 || std::abs(T.c) > 1e-12) {
        // Turned or skewed: the box of two mapped corners would be the wrong shape, so the four
        // mapped corners make a closed polygon.
        a.type = "polygon";
        a.points = mapped({{x, y}, {x + width, y}, {x + width, y + h}, {x, y + h}}, T);
        a.closed = true;
    } else {
        const SvgPoint p0 = SVGTransform::apply(T, x, y), p1 = SVGTransform::apply(T, x + width, y + h);
        a.type = "rect";
        a.x = std::min(p0.x, p1.x);
        a.y = std::min(p0.y, p1.y);
        a.w = std::abs(p1.x - p0.x);
        a.h = std::abs(p1.y - p0.y);
    }
    applyStyle(a, e, true);
    return true;
}

bool fillEllipse(const SVGElement& e, const Affine& T, std::string_view k1,
                                         std::string_view k2, Annotation& a) {
    const double cx = numberOf(e, "cx").value_or(0), cy = numberOf(e, "cy").value_or(0);
    const double r1 = numberOf(e, k1).value_or(0);
    auto r2 = numberOf(e, k2);
    if (!r2 || !(r1 > 0) || !(*r2 > 0)) return false;
    const SvgPoint c = SVGTransform::apply(T, cx, cy), px = SVGTransform::apply(T, cx + r1, cy),
                   py = SVGTransform::apply(T, cx, cy + *r2);
    const double w = 2 * std::hypot(px.x - c.x, px.y - c.y), h = 2 * std::hypot(py.x - c.x, py.y - c.y);
    if (!(w > 0) || !(h > 0)) return false;
    a.type = "ellipse";
    a.x = c.x - w / 2;
    a.y = c.y - h / 2;
    a.w = w;
    a.h = h;
    a.rotation = degrees(T);
    applyStyle(a, e, true);
    return true;
}

bool fillLine(const SVGElement& e, const Affine& T, Annotation& a) {
    const SvgPoint p1 = SVGTransform::apply(T, numberOf(e, "x1").value_or(0), numberOf(e, "y1").value_or(0));
    const SvgPoint p2 = SVGTransform::apply(T, numberOf(e, "x2").value_or(0), numberOf(e, "y2").value_or(0));
    a.type.emplace("line");
    a.x = p1.x;
    a.y = p1.y;
    a.x2 = p2.x;
    a.y2 = p2.y;
    applyStyle(a, e, false);
    return true;
}

bool fillPoly(const SVGElement& e, const Affine& T, bool closed, Annotation& a) {
    auto text = e.attr("points");
    if (!text) return false;
    const auto pieces = SVGNumbers::split(Unicode::trimWhitespacesAndNewlines(*text), " ,\t\n\r");
    std::vector<SvgPoint> pts;
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        auto x = SVGNumbers::decimal(pieces[i]), y = SVGNumbers::decimal(pieces[i + 1]);
        if (x && y && std::isfinite(*x) && std::isfinite(*y)) pts.push_back({*x, *y});
    }
    if (pts.size() < 2) return false;
    a.type = "polygon";
    a.points = mapped(pts, T);
    a.closed = closed;
    applyStyle(a, e, true);
    return true;
}

bool fillPath(const SVGElement& e, const Affine& T, Annotation& a) {
    auto d = e.attr("d");
    if (!d) return false;
    const auto pts = SVGPathData::flatten(*d);
    if (pts.size() < 2) return false;
    a.type = "polygon";
    a.points = mapped(pts, T);
    a.closed = SVGPathData::endsClosed(*d);
    applyStyle(a, e, true);
    return true;
}

bool fillText(const SVGElement& e, const Affine& T, Annotation& a) {
    const std::string content = e.textContent();
    const std::string_view text = Unicode::trimWhitespacesAndNewlines(content);
    if (text.empty()) return false;
    const SvgPoint anchor = SVGTransform::apply(T, numberOf(e, "x").value_or(0), numberOf(e, "y").value_or(0));
    const double fs = std::max(SVGStyleResolver::fontSize(e), 6.0);
    a.type = "text";
    a.text = std::string(text);
    a.x = anchor.x;
    a.y = std::max(anchor.y - 0.85 * fs, 0.0);
    a.w = 2;
    a.autoWidth = true;
    a.textAlign = "left";
    a.size = fs;
    a.color = SVGStyleResolver::fill(e);
    a.fillColor = "transparent";
    a.rotation = degrees(T);
    return true;
}

bool fillElement(const SVGElement& e, const Affine& T, Annotation& a) {
    const std::string& tag = e.tag;
    if (tag == "rect") return fillRect(e, T, a);
    if (tag == "circle") return fillEllipse(e, T, "r", "r", a);
    if (tag == "ellipse") return fillEllipse(e, T, "rx", "ry", a);
    if (tag == "line") return fillLine(e, T, a);
    if (tag == "polyline") return fillPoly(e, T, false, a);
    if (tag == "polygon") return fillPoly(e, T, true, a);
    if (tag == "path") return fillPath(e, T, a);
    if (tag == "text") return fillText(e, T, a);
    return false;
}

}  // namespace

// Each converter fills a fresh record; the import fills the records in place in its result.
#define KESTRILO_SVG_CONVERTER(call)              \
    std::optional<Annotation> result(std::in_place); \
    if (!(call)) return std::nullopt;             \
    return result;

std::optional<Annotation> convertRect(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillRect(e, T, *result)) }
std::optional<Annotation> convertEllipse(const SVGElement& e, const Affine& T, std::string_view k1, std::string_view k2) {
    KESTRILO_SVG_CONVERTER(fillEllipse(e, T, k1, k2, *result))
}
std::optional<Annotation> convertLine(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillLine(e, T, *result)) }
std::optional<Annotation> convertPoly(const SVGElement& e, const Affine& T, bool closed) {
    KESTRILO_SVG_CONVERTER(fillPoly(e, T, closed, *result))
}
std::optional<Annotation> convertPath(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillPath(e, T, *result)) }
std::optional<Annotation> convertText(const SVGElement& e, const Affine& T) { KESTRILO_SVG_CONVERTER(fillText(e, T, *result)) }
std::optional<Annotation> convertElement(const SVGElement& e, const Affine& T) {
    KESTRILO_SVG_CONVERTER(fillElement(e, T, *result))
}
#undef KESTRILO_SVG_CONVERTER

Affine nestedViewport(const SVGElement& e) { return nestedViewportOf(e); }
Affine elementTransform(const SVGElement& element, const SVGElement& root, const Affine& viewBoxShift) {
    return elementTransformOf(element, root, viewBoxShift);
}

std::vector<Annotation> parseAnnotations(std::string_view bytes) {
    std::vector<Annotation> out;
    const std::shared_ptr<SVGElement> root = SVGDOMParser::parse(bytes);
    if (!root) return out;
    Affine shift;
    if (auto viewBox = root->attr("viewBox")) {
        const std::vector<double> vb = listNumbers(*viewBox);
        if (vb.size() >= 2) shift = Affine::translation(-vb[0], -vb[1]);
    }
    const auto elements = SVGDOMParser::collectElements(root, kConverted);
    // Records are filled in place: no growth moves them again.
    out.reserve(elements.size());
    OwnTransforms known;
    for (const auto& element : elements) {
        if (SVGDOMParser::isExcluded(*element, kExcluded) || SVGStyleResolver::isHidden(*element)) continue;
        Annotation& a = out.emplace_back();
        if (!fillElement(*element, elementTransformOf(*element, *root, shift, &known), a) || !allFinite(a)) out.pop_back();
    }
    return out;
}

}  // namespace kestrilo::SVGImport
