// Shape frames, fill colours, gradients, lines and the line style reference of a shape's style.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/NumberText.h"
#include "pdf_import/PDFPaint.h"
#include "pptx_import/PptxXml.h"
#include "render_records/LineDashStyle.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

// Converts a shape's property elements to points, degrees, hex colours and opacities from 0 to 1.
// Solid fills, gradient stops and style lines get their colour from firstChildColor, and a line is
// read as a fill holder by handing its ln element to resolveFillColor. Two pieces of importer
// state matter: a group fill takes the back of groupFillStack, and style line widths come from
// themeLineWidths, so both must be set up before shapes are read. Absent input yields an empty
// optional or a default struct.
std::optional<ShapeFrame> SorPPTXImport::readShapeFrame(XmlElement properties) {
    const XmlElement xfrm = firstChildElement(properties, "xfrm");
    const XmlElement off = firstChildElement(xfrm, "off");
    const XmlElement ext = firstChildElement(xfrm, "ext");
    if (!off || !ext) return std::nullopt;
    const auto x = numberAttribute(off, "x"), y = numberAttribute(off, "y");
    const auto cx = numberAttribute(ext, "cx"), cy = numberAttribute(ext, "cy");
    if (!x || !y || !cx || !cy) return std::nullopt;
    ShapeFrame frame;
    // There are 12700 EMU to a point, so 914400 becomes 72.
    frame.x = *x / 12700.0;
    frame.y = *y / 12700.0;
    frame.width = *cx / 12700.0;
    frame.height = *cy / 12700.0;
    // Angles are in 60000ths of a degree: 5400000 is 90.
    frame.rotation = numberAttribute(xfrm, "rot").value_or(0) / 60000.0;
    frame.flipH = isTrue(attributeValue(xfrm, "flipH"));
    frame.flipV = isTrue(attributeValue(xfrm, "flipV"));
    return frame;
}

// The first kind of fill found decides, with noFill ahead of the rest. A set noFill flag means the
// file asks for no paint; an empty colour without the flag means that no usable colour was found.
FillProps SorPPTXImport::resolveFillColor(XmlElement properties) const {
    FillProps out;
    if (!properties) return out;
    if (firstChildElement(properties, "noFill")) {
        out.noFill = true;
        return out;
    }
    if (const XmlElement solid = firstChildElement(properties, "solidFill")) {
        // A solid fill whose colour does not resolve still ends the search, with an empty colour.
        const ColorAndAlpha color = firstChildColor(solid);
        out.color = color.color;
        out.alpha = color.alpha;
        return out;
    }
    if (const XmlElement gradient = firstChildElement(properties, "gradFill")) {
        // A gradient is reduced here to its first stop in document order; readGradientFill gives
        // the whole gradient. One without stops falls through to the group fill.
        if (const XmlElement stop = firstDescendantElement(gradient, "gs")) {
            const ColorAndAlpha color = firstChildColor(stop);
            out.color = color.color;
            out.alpha = color.alpha;
            return out;
        }
    }
    if (firstChildElement(properties, "grpFill")) {
        // The stack holds colours only, so the opacity keeps its default.
        if (!groupFillStack.empty()) out.color = groupFillStack.back();
        return out;
    }
    return out;
}

double SorPPTXImport::fractionAttribute(std::string_view name, XmlElement element) {
    if (auto value = numberAttribute(element, name)) return *value / 100000.0;
    return 0.5;
}

// Empty without a stop list or with fewer than two stops, because one colour makes no gradient.
// The box size matters only to the radial form.
std::optional<AnnotationDict> SorPPTXImport::readGradientFill(XmlElement properties, double boxWidth,
                                                              double boxHeight) const {
    const XmlElement gradient = firstChildElement(properties, "gradFill");
    const XmlElement list = firstChildElement(gradient, "gsLst");
    if (!list) return std::nullopt;
    JSONValue::Array stops;
    for (const XmlElement& gs : childElements(list, "gs")) {
        const ColorAndAlpha color = firstChildColor(gs);
        AnnotationDict stop;
        stop["pos"] = std::clamp(numberAttribute(gs, "pos").value_or(0) / 100000.0, 0.0, 1.0);
        // An unresolved stop becomes opaque black instead of being dropped, so the remaining stops
        // keep their places.
        stop["color"] = color.color.value_or("#000000");
        stop["opacity"] = color.color ? color.alpha : 1.0;
        stop["mid"] = 0.5;
        stops.emplace_back(std::move(stop));
    }
    if (stops.size() < 2) return std::nullopt;
    sortGradientStopsByPos(stops);

    AnnotationDict out;
    if (const XmlElement lin = firstChildElement(gradient, "lin")) {
        out["type"] = "linear";
        out["angle"] = numberAttribute(lin, "ang").value_or(0) / 60000.0;
    } else if (const XmlElement path = firstChildElement(gradient, "path")) {
        const XmlElement rect = firstChildElement(path, "fillToRect");
        const double l = fractionAttribute("l", rect), t = fractionAttribute("t", rect);
        const double r = fractionAttribute("r", rect), b = fractionAttribute("b", rect);
        // l and r are insets from opposite sides, so the centre is the mean of l and 1 - r: l 0.2
        // and r 0.6 give (0.2 + 0.4) / 2 = 0.3.
        const double cx = std::clamp((l + 1 - r) / 2, 0.0, 1.0);
        const double cy = std::clamp((t + 1 - b) / 2, 0.0, 1.0);
        // The circle reaches the box's farthest corner; the radius counts in halves of the longer side.
        const double bw = boxWidth > 0 && std::isfinite(boxWidth) ? boxWidth : 1;
        const double bh = boxHeight > 0 && std::isfinite(boxHeight) ? boxHeight : 1;
        // The larger distance on each axis leads to the farthest corner. For a centred gradient in
        // a 200 by 100 box that is hypot(100, 50), about 111.8, and the radius is 2 * 111.8 / 200,
        // about 1.118.
        const double corner = std::hypot(std::max(cx, 1 - cx) * bw, std::max(cy, 1 - cy) * bh);
        const double radius = std::max(2 * corner / std::max(bw, bh), 0.5);
        out["type"] = "radial";
        out["cx"] = cx;
        out["cy"] = cy;
        out["fx"] = cx;
        out["fy"] = cy;
        out["radius"] = radius;
        out["aspect"] = 1.0;
    } else {
        out["type"] = "linear";
        out["angle"] = 90.0;
    }
    out["stops"] = std::move(stops);
    return out;
}

// A default LineProps stands for no line. It is returned for a missing ln, for noFill and for a
// line whose colour does not resolve, even if a width or dash was read.
LineProps SorPPTXImport::readLineProperties(XmlElement properties) const {
    const XmlElement line = firstChildElement(properties, "ln");
    if (!line || firstChildElement(line, "noFill")) return {};
    LineProps out;
    const std::optional<double> w = numberAttribute(line, "w");
    // A missing width counts as 0.75 pt, and thin lines are raised to 0.2 pt.
    out.width = w ? std::max(*w / 12700.0, 0.2) : 0.75;
    std::optional<std::string> dashName;
    if (auto val = attributeValue(firstChildElement(line, "prstDash"), "val")) dashName = std::string(*val);
    out.dash = LineDashStyle::fromOoxmlPresetName(dashName);
    // A custom dash: dash and space lengths in thousandths of a percent of the width, read as the
    // nearest of our styles.
    if (const XmlElement custom = firstChildElement(line, "custDash"); custom && !out.dash) {
        std::vector<double> dashes;
        for (const XmlElement& stop : childElements(custom, "ds")) {
            // Stops at 64 numbers, which is 32 dash and space pairs, however long the list is.
            if (dashes.size() >= 64) break;
            const double d = numberAttribute(stop, "d").value_or(0) / 100000.0;
            const double sp = numberAttribute(stop, "sp").value_or(0) / 100000.0;
            // The negated comparisons also reject NaN, which a plain test for d < 0 would let
            // through.
            if (!(d >= 0) || !(sp >= 0) || !std::isfinite(d + sp)) continue;
            dashes.push_back(d);
            dashes.push_back(sp);
        }
        // The lengths are already multiples of the line width (300000 became 3), so the width
        // passed is 1.
        out.dash = LineDashStyle::classify(dashes, 1.0);
    }
    const FillProps fill = resolveFillColor(line);
    if (!fill.color) return {};
    out.color = *fill.color;
    out.alpha = fill.alpha;
    return out;
}

// idx counts from 1, so idx 2 takes themeLineWidths[1]. A missing idx reads as 0 and, like a
// colour that does not resolve, means no style line.
std::optional<StyleLine> SorPPTXImport::styleLineReference(XmlElement shape) const {
    const XmlElement reference = firstChildElement(firstChildElement(shape, "style"), "lnRef");
    if (!reference) return std::nullopt;
    const std::optional<int64_t> idx = NumberText::parseInt64(attributeValue(reference, "idx").value_or("0"));
    if (!idx || *idx < 1) return std::nullopt;
    const ColorAndAlpha color = firstChildColor(reference);
    if (!color.color) return std::nullopt;
    StyleLine out;
    out.color = *color.color;
    out.alpha = color.alpha;
    // An index past the theme's list falls back to 1 pt.
    out.width = uint64_t(*idx) <= themeLineWidths.size() ? themeLineWidths[size_t(*idx - 1)] : 1.0;
    out.width = std::max(out.width, 0.2);
    return out;
}

}  // namespace kestrilo
