/*
 * Builds the XML of one slide as text: each add call appends a finished element to bodyXml,
 * slideXml wraps that body into the slide document, and slideRelsXml lists the pictures the body
 * refers to. Elements keep the order of the calls, which is also their stacking order. A shape
 * first converts its numbers to integer units and is dropped whole if one has no valid value,
 * before it takes an id or a relationship. The id counters are shared by the calls, so ids don't
 * repeat within the slide. beginGroup swaps the body out, and the string it returns must go back
 * through endGroup or cancelGroup.
 */
#include "pptx_svg/PptxSlideBuilder.h"

#include "foundation/NumberText.h"
#include "pptx_svg/XmlText.h"
#include "render_records/LayoutRender.h"
#include "text/UnderlineStyle.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {
namespace {

constexpr double kIntLimit = 4611686018427387904.0;  // 2^62: every later sum stays inside 64 bits

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN, infinity and values of 2^62
// or more in size give no result.
std::optional<int64_t> roundedInt(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    double r = std::round(v);
    // This has to come before the cast, because converting a double outside the range of int64_t
    // is undefined.
    if (std::abs(r) >= kIntLimit) return std::nullopt;
    return int64_t(r);
}

std::string num(int64_t v) { return NumberText::integer(v); }

// A missing color counts as no paint, just like the two keywords, which are matched exactly and in
// lower case.
bool paints(const std::optional<std::string>& color) {
    return color && *color != "none" && *color != "transparent";
}

// Values of one shape, each converted once; a failed conversion marks the whole shape unwritable.
struct Ints {
    double pxScale;
    bool ok = true;
    // Returns 0 for a failed value so that the caller can go on building its text; that text must
    // then be thrown away by checking ok, which never turns true again.
    int64_t take(std::optional<int64_t> v) {
        if (!v) ok = false;
        return v.value_or(0);
    }
    int64_t px(double v) { return take(roundedInt(v * pxScale * double(PptxUnits::emuPerPx))); }
    // A frame is at least 1 unit wide, so a size that rounds to 0 or is negative becomes 1.
    int64_t extent(double v) { return std::max<int64_t>(px(v), 1); }
    // Line widths are given in points but still follow pxScale, so they grow and shrink with the
    // drawing; angles don't.
    int64_t pt(double w) { return take(roundedInt(pxScale * w * double(PptxUnits::emuPerPt))); }
    int64_t rot(double deg) { return take(PptxUnits::rot60000(deg)); }
};

// Has no upper limit, because the callers ask for an alpha only below 1: 0.25 gives 25000. NaN
// fails that test as well and never gets here.
int64_t alphaOf(double opacity) { return int64_t(std::round(std::max(opacity, 0.0) * 100000)); }

// Fractions written in thousandths of a percent: 100000 at 1 or more, else max(v, 0) × 100000.
int64_t fraction100k(double v) {
    // The negated test catches NaN together with large values, so NaN is split off again as 0.
    if (!(v < 1)) return std::isnan(v) ? 0 : 100000;
    return int64_t(std::round(std::max(v, 0.0) * 100000));
}

// Returns one of the listed strings or the fallback, never a view of the input, so the result can
// go into an attribute without escaping and doesn't depend on the input's lifetime.
std::string_view whitelisted(std::string_view value, std::initializer_list<std::string_view> allowed,
                             std::string_view fallback) {
    for (std::string_view a : allowed)
        if (value == a) return a;
    return fallback;
}

std::string_view presetGeometry(std::string_view prst) {
    return whitelisted(prst, {"rect", "ellipse", "roundRect"}, "rect");
}

// An unset or unknown dash gives no result, and the caller then leaves the dash element out.
std::optional<std::string_view> presetDash(const std::optional<std::string>& dash) {
    if (!dash) return std::nullopt;
    for (std::string_view d : {"solid", "dot", "dash", "lgDash", "dashDot", "lgDashDot", "lgDashDotDot", "sysDash",
                               "sysDot", "sysDashDot", "sysDashDotDot"})
        if (*dash == d) return d;
    return std::nullopt;
}

// Treats a missing value, NaN and infinity alike.
double finiteOr(std::optional<double> v, double fallback) { return v && std::isfinite(*v) ? *v : fallback; }

}  // namespace

namespace PptxUnits {
std::optional<int64_t> emu(double px) { return roundedInt(px * double(emuPerPx)); }
std::optional<int64_t> emuPt(double pt) { return roundedInt(pt * double(emuPerPt)); }
// Angles are counted in 60000ths of a degree and folded into one turn: 450 degrees is 27000000 and
// becomes 5400000.
std::optional<int64_t> rot60000(double degrees) {
    auto v = roundedInt(degrees * 60000);
    if (!v) return std::nullopt;
    int64_t r = *v % 21600000;
    // The C++ remainder keeps the sign of its left side, so -90 degrees is still -5400000 here and
    // becomes 16200000.
    if (r < 0) r += 21600000;
    return r;
}
}  // namespace PptxUnits

std::string PptxXml::threeNamespaces() {
    // Starts with a space so that it can follow an element name directly.
    return std::string(" xmlns:a=\"") + std::string(nsA) + "\" xmlns:r=\"" + std::string(nsR) + "\" xmlns:p=\"" +
           std::string(nsP) + "\"";
}

// --- Fragments -----------------------------------------------------------------------------------

std::string PptxSlideBuilder::hexColor(const std::optional<std::string>& color) {
    // Accepts three or six hex digits with or without '#', and anything else, a color name
    // included, becomes black. The result holds only hex digits, so callers insert it unescaped.
    if (!color) return "000000";
    std::string_view rest = *color;
    if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if ((rest.size() != 3 && rest.size() != 6) || !std::all_of(rest.begin(), rest.end(), isHex)) return "000000";
    std::string out;
    for (char c : rest) {
        char u = c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c;
        out += u;
        // The short form repeats each digit: "#1af" gives "11AAFF".
        if (rest.size() == 3) out += u;
    }
    return out;
}

// Writes an explicit noFill when there is nothing to paint, and an alpha element only below full
// opacity, so 0.5 adds the value 50000.
std::string PptxSlideBuilder::solidFillXml(const std::optional<std::string>& color, std::optional<double> opacity) {
    if (!paints(color)) return "<a:noFill/>";
    if (opacity && *opacity < 1)
        return "<a:solidFill><a:srgbClr val=\"" + hexColor(color) + "\"><a:alpha val=\"" + num(alphaOf(*opacity)) +
               "\"/></a:srgbClr></a:solidFill>";
    return "<a:solidFill><a:srgbClr val=\"" + hexColor(color) + "\"/></a:solidFill>";
}

std::string PptxSlideBuilder::gradientStopXml(double position, const std::string& color, double opacity) {
    std::string out = "<a:gs pos=\"" + num(fraction100k(position)) + "\"><a:srgbClr val=\"" + hexColor(color) + "\">";
    if (opacity < 1) out += "<a:alpha val=\"" + num(alphaOf(opacity)) + "\"/>";
    return out + "</a:srgbClr></a:gs>";
}

// Cleans the stops before they are expanded: positions are held within 0 to 1, a missing color is
// black and a missing midpoint is 0.5. A written stop has no place for a midpoint, so mid is used
// up by the expansion and only position, color and opacity reach the XML.
std::string PptxSlideBuilder::gradFillXml(const Gradient& gradient) {
    std::vector<LayoutRender::StopInput> stops;
    if (gradient.stops)
        for (const GradientStop& s : *gradient.stops)
            stops.push_back({std::clamp(finiteOr(s.pos, 0), 0.0, 1.0), s.color.value_or("#000000"),
                             finiteOr(s.opacity, 1), finiteOr(s.mid, 0.5)});
    std::string out = "<a:gradFill flip=\"none\" rotWithShape=\"1\"><a:gsLst>";
    for (const auto& s : LayoutRender::expandGradientMidpoints(std::move(stops)))
        out += gradientStopXml(s.position, s.color, s.opacity);
    out += "</a:gsLst>";
    if (gradient.type && *gradient.type == "radial") {
        // A path gradient starts at one point: the focus, where it lies off the centre.
        const double cx = finiteOr(gradient.fx, finiteOr(gradient.cx, 0.5)), cy = finiteOr(gradient.fy, finiteOr(gradient.cy, 0.5));
        // The inner rectangle reaches this far from the focus on each side and is written as
        // insets from the shape's edges. With the default radius r is 0.375, so a focus at 0.5
        // gives insets of 12500. At fx 0.2 the left inset would be -0.175 and is written as 0, the
        // right one is 42500.
        const double r = std::max(finiteOr(gradient.radius, 0.75), 0.0) * 0.5;
        out += "<a:path path=\"circle\"><a:fillToRect l=\"" + num(fraction100k(cx - r)) + "\" t=\"" +
               num(fraction100k(cy - r)) + "\" r=\"" + num(fraction100k(1 - cx - r)) + "\" b=\"" +
               num(fraction100k(1 - cy - r)) + "\"/></a:path>";
    } else {
        // Both a missing angle and one too large to convert end up as 90 degrees, which is
        // 5400000.
        out += "<a:lin ang=\"" + num(PptxUnits::rot60000(finiteOr(gradient.angle, 90)).value_or(5400000)) +
               "\" scaled=\"1\"/>";
    }
    return out + "</a:gradFill>";
}

std::string PptxSlideBuilder::glowXml(const std::optional<Gloss>& gloss) {
    // A glow needs a color and a size above zero; the negated comparison also turns NaN away.
    if (!gloss || !gloss->color || !gloss->sizePt || !(*gloss->sizePt > 0)) return "";
    auto rad = PptxUnits::emuPt(*gloss->sizePt);
    if (!rad) return "";
    int64_t alpha = 100000;
    // Opacity is a percentage here, not a fraction as for fills, hence the factor 1000: 40 gives
    // 40000.
    if (gloss->opacity && *gloss->opacity < 100) alpha = int64_t(std::round(std::max(*gloss->opacity, 0.0) * 1000));
    std::string color = "<a:srgbClr val=\"" + hexColor(gloss->color) + "\"";
    // The color tag was left open until now, because it closes itself when opaque and needs a
    // child otherwise.
    color += alpha > 99999 ? "/>" : "><a:alpha val=\"" + num(alpha) + "\"/></a:srgbClr>";
    return "<a:effectLst><a:glow rad=\"" + num(*rad) + "\">" + color + "</a:glow></a:effectLst>";
}

// An empty result leaves the line spacing element out of the paragraph.
std::string PptxSlideBuilder::lineSpacingXml(const std::optional<ParaSpacing>& spacing) const {
    if (!spacing || !spacing->mode || !spacing->value || !(*spacing->value > 0)) return "";
    if (*spacing->mode == "pt") {
        // A spacing in points is an absolute length, so it follows pxScale and is written in
        // hundredths of a point. The other mode is a multiple of the line height and needs no
        // scaling: 1.2 gives 120000.
        auto v = roundedInt(pxScale * *spacing->value * 100);
        return v ? "<a:lnSpc><a:spcPts val=\"" + num(*v) + "\"/></a:lnSpc>" : "";
    }
    auto v = roundedInt(*spacing->value * 100000);
    return v ? "<a:lnSpc><a:spcPct val=\"" + num(*v) + "\"/></a:lnSpc>" : "";
}

// --- Shapes --------------------------------------------------------------------------------------

std::string PptxSlideBuilder::xfrmXml(double x, double y, double w, double h, double rotationDeg, bool& ok) const {
    // The called method starts with the rot attribute and also closes the element, so only the
    // opening belongs here.
    return "<a:xfrm" + pictureFrameXml(x, y, w, h, rotationDeg, ok);
}

std::string PptxSlideBuilder::outlineXml(const std::optional<std::string>& strokeColor,
                                         std::optional<double> strokeWidthPt, double strokeOpacityFraction,
                                         const std::optional<Gradient>& strokeGradient, bool& ok) const {
    // No visible line is stated outright as a zero width with noFill.
    static const std::string kEmpty = "<a:ln w=\"0\"><a:noFill/></a:ln>";
    const bool wide = strokeWidthPt && *strokeWidthPt > 0;
    // A gradient takes precedence over the color, so a stroke with a gradient is drawn even if its
    // color is "none". The width must be positive in both cases.
    if (!wide || (!strokeGradient && !paints(strokeColor))) return kEmpty;
    Ints v{pxScale};
    std::string out = "<a:ln w=\"" + num(v.pt(*strokeWidthPt)) + "\">";
    // Only ever lowers ok, so an earlier failure of the same shape isn't lost.
    ok = ok && v.ok;
    out += strokeGradient ? gradFillXml(*strokeGradient) : solidFillXml(strokeColor, strokeOpacityFraction);
    return out + "</a:ln>";
}

std::string PptxSlideBuilder::fillXml(const std::optional<std::string>& fillColor,
                                      std::optional<double> fillOpacityFraction,
                                      const std::optional<Gradient>& fillGradient) const {
    // With a gradient the separate opacity has no effect; each stop brings its own.
    return fillGradient ? gradFillXml(*fillGradient) : solidFillXml(fillColor, fillOpacityFraction);
}

void PptxSlideBuilder::addRectOrEllipse(std::string_view prst, double x, double y, double w, double h,
                                        double rotationDeg, const std::optional<std::string>& fillColor,
                                        double fillOpacityFraction, const std::optional<std::string>& strokeColor,
                                        std::optional<double> strokeWidthPt, double strokeOpacityFraction,
                                        const std::optional<Gradient>& fillGradient,
                                        const std::optional<Gradient>& strokeGradient,
                                        const std::optional<Gloss>& gloss) {
    bool ok = true;
    const std::string xfrm = xfrmXml(x, y, w, h, rotationDeg, ok);
    const std::string ln = outlineXml(strokeColor, strokeWidthPt, strokeOpacityFraction, strokeGradient, ok);
    // The builder is still unchanged at this point, so a dropped shape leaves no trace and uses no
    // id.
    if (!ok) return;
    const std::string id = num(nextShapeId++);
    XmlText::appendPieces(bodyXml, "<p:sp><p:nvSpPr><p:cNvPr id=\"", id, "\" name=\"Shape ", id,
                          "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>\n<p:spPr>", xfrm, "<a:prstGeom prst=\"",
                          presetGeometry(prst), "\"><a:avLst/></a:prstGeom>",
                          fillXml(fillColor, fillOpacityFraction, fillGradient), ln, glowXml(gloss),
                          "</p:spPr>\n<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>");
}

// Path points are relative to the shape's top left corner and share the pixel unit of w and h.
// Each one is converted separately, and a single bad point drops the whole shape.
void PptxSlideBuilder::addCustGeom(double x, double y, double w, double h, double rotationDeg, bool closed,
                                   const std::vector<PathCmd>& path, const std::optional<std::string>& fillColor,
                                   std::optional<double> fillOpacityFraction,
                                   const std::optional<std::string>& strokeColor, std::optional<double> strokeWidthPt,
                                   double strokeOpacityFraction, const std::optional<Gradient>& fillGradient,
                                   const std::optional<Gradient>& strokeGradient, const std::optional<Gloss>& gloss) {
    bool ok = true;
    const std::string xfrm = xfrmXml(x, y, w, h, rotationDeg, ok);
    const std::string ln = outlineXml(strokeColor, strokeWidthPt, strokeOpacityFraction, strokeGradient, ok);
    Ints v{pxScale};
    std::string commands;
    auto pt = [&](double px, double py) {
        XmlText::appendPieces(commands, "<a:pt x=\"", num(v.px(px)), "\" y=\"", num(v.px(py)), "\"/>");
    };
    for (const PathCmd& c : path) {
        switch (c.op) {
            case PathCmd::Op::moveTo:
                commands += "<a:moveTo>";
                pt(c.x, c.y);
                commands += "</a:moveTo>";
                break;
            case PathCmd::Op::lineTo:
                commands += "<a:lnTo>";
                pt(c.x, c.y);
                commands += "</a:lnTo>";
                break;
            case PathCmd::Op::cubicTo:
                // The format expects the two control points first and the end point last.
                commands += "<a:cubicBezTo>";
                pt(c.c1x, c.c1y);
                pt(c.c2x, c.c2y);
                pt(c.x, c.y);
                commands += "</a:cubicBezTo>";
                break;
        }
    }
    // The path's coordinate space gets the same size, with the same minimum of 1, as the frame
    // written by xfrmXml. If the two differed, the path would be stretched to fit the frame.
    const int64_t cx = v.extent(w), cy = v.extent(h);
    // Two flags are needed: ok covers frame and outline, v.ok the path points and the extents.
    if (!ok || !v.ok) return;
    const std::string id = num(nextShapeId++);
    XmlText::appendPieces(
        bodyXml, "<p:sp><p:nvSpPr><p:cNvPr id=\"", id, "\" name=\"Freeform ", id,
        "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>\n<p:spPr>", xfrm,
        "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
        "<a:pathLst><a:path w=\"",
        num(cx), "\" h=\"", num(cy), "\">", commands, closed ? "<a:close/>" : "", "</a:path></a:pathLst></a:custGeom>",
        fillXml(fillColor, fillOpacityFraction, fillGradient), ln, glowXml(gloss),
        "</p:spPr>\n<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>");
}

void PptxSlideBuilder::addLineOrArrow(double x1, double y1, double x2, double y2,
                                      const std::optional<std::string>& strokeColor,
                                      std::optional<double> strokeWidthPt, double strokeOpacityFraction,
                                      bool beginArrow, bool endArrow, std::string_view arrowType,
                                      std::string_view arrowSize, const std::optional<std::string>& dash,
                                      const std::optional<Gradient>& strokeGradient,
                                      const std::optional<Gloss>& gloss) {
    Ints v{pxScale};
    const double w = std::max(std::abs(x2 - x1), 0.01), h = std::max(std::abs(y2 - y1), 0.01);
    std::string xfrm = "<a:xfrm";
    // The line preset runs from the top left to the bottom right of its box, so other directions
    // are made by mirroring. From (30, 10) to (10, 40) the box starts at (10, 10), measures 20 by
    // 30 and gets flipH only.
    if (x1 > x2) xfrm += " flipH=\"1\"";
    if (y1 > y2) xfrm += " flipV=\"1\"";
    xfrm += "><a:off x=\"" + num(v.px(std::min(x1, x2))) + "\" y=\"" + num(v.px(std::min(y1, y2))) +
            "\"/><a:ext cx=\"" + num(v.extent(w)) + "\" cy=\"" + num(v.extent(h)) + "\"/></a:xfrm>";
    std::string ln = "<a:ln w=\"0\"><a:noFill/></a:ln>";
    const bool wide = strokeWidthPt && *strokeWidthPt > 0;
    // Without a visible stroke the connector is still written, with the empty outline from above.
    if (wide && (strokeGradient || paints(strokeColor))) {
        ln = "<a:ln w=\"" + num(v.pt(*strokeWidthPt)) + "\">";
        ln += strokeGradient ? gradFillXml(*strokeGradient) : solidFillXml(strokeColor, strokeOpacityFraction);
        // The order of fill, dash, head end and tail end is fixed by the format's schema.
        if (auto d = presetDash(dash)) ln += "<a:prstDash val=\"" + std::string(*d) + "\"/>";
        const std::string type(whitelisted(arrowType, {"none", "triangle", "stealth", "diamond", "oval", "arrow"},
                                           "triangle"));
        const std::string size(whitelisted(arrowSize, {"sm", "med", "lg"}, "med"));
        // One size keyword sets both the width and the length of the arrowhead.
        const std::string attrs = " type=\"" + type + "\" w=\"" + size + "\" len=\"" + size + "\"/>";
        // The head end is the start of the line at (x1, y1), the tail end its finish.
        if (beginArrow) ln += "<a:headEnd" + attrs;
        if (endArrow) ln += "<a:tailEnd" + attrs;
        ln += "</a:ln>";
    }
    if (!v.ok) return;
    const std::string id = num(nextShapeId++);
    XmlText::appendPieces(bodyXml, "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"", id, "\" name=\"Line ", id,
                          "\"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>\n<p:spPr>", xfrm,
                          "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom>", ln, glowXml(gloss), "</p:spPr></p:cxnSp>");
}

// --- Text boxes ----------------------------------------------------------------------------------

void PptxSlideBuilder::addTextBox(double x, double y, double w, double h, double rotationDeg, std::string_view align,
                                  bool mono, const std::optional<std::string>& defaultColor,
                                  const std::vector<std::vector<TextRun>>& lines,
                                  const std::vector<std::optional<ParaSpacing>>& lineSpacings,
                                  const std::optional<Gloss>& gloss, bool serif, const std::string& family,
                                  bool kern) {
    // Collects failures from the frame here and from the font sizes of the runs below.
    bool ok = true;
    const std::string xfrm = xfrmXml(x, y, w, h, rotationDeg, ok);
    const std::string algn = align == "center" ? "ctr" : align == "right" ? "r" : "l";
    std::string face;
    // A named family wins over mono, and mono over serif. The name is free text and therefore goes
    // through attribute escaping.
    XmlText::appendAttribute(face, !family.empty() ? std::string_view(family)
                                   : mono          ? "Courier New"
                                   : serif         ? "Times New Roman"
                                                   : "Arial");
    const std::string glow = glowXml(gloss);
    std::string paragraphs;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        // Each line becomes a paragraph of its own. The spacing list may be shorter than the
        // lines, and the remaining paragraphs then get no spacing element.
        XmlText::appendPieces(paragraphs, "<a:p><a:pPr algn=\"", algn, "\">",
                              i < lineSpacings.size() ? lineSpacingXml(lineSpacings[i]) : std::string(), "</a:pPr>");
        for (const TextRun& run : line) {
            // Empty runs are dropped unless they are the only one in their line, where the run
            // still carries the font size that gives a blank line its height.
            if (run.text.empty() && line.size() != 1) continue;
            // Font sizes are written in hundredths of a point, so 6 points at scale 1 give 600.
            auto sz = roundedInt(run.sizePt * pxScale * 100);
            if (!sz) ok = false;
            XmlText::appendPieces(paragraphs, "<a:r><a:rPr lang=\"ja-JP\" sz=\"", num(sz.value_or(0)), "\" b=\"",
                                  run.bold ? "1" : "0", "\" i=\"", run.italic ? "1" : "0", "\"");
            if (auto style = UnderlineStyle::normalized(run.underline ? std::optional<std::string_view>(*run.underline)
                                                                       : std::nullopt))
                XmlText::appendPieces(paragraphs, " u=\"", UnderlineStyle::pptxValue(*style), "\"");
            // Baseline shifts are thousandths of a percent of the font size: 30 % up for "sup", 25
            // % down for "sub".
            if (run.script && *run.script == "sup") paragraphs += " baseline=\"30000\"";
            else if (run.script && *run.script == "sub") paragraphs += " baseline=\"-25000\"";
            // A run with no kern is kerned at every size, so text drawn unkerned asks for kerning only from
            // the largest size the format allows.
            paragraphs += kern ? " kern=\"0\"" : " kern=\"400000\"";
            std::string runFace;
            if (!run.family.empty()) XmlText::appendAttribute(runFace, run.family);
            // A reference to one of two strings that both outlive the run's output, so nothing is
            // copied.
            const std::string& typeface = run.family.empty() ? face : runFace;
            // The run's own color comes first, then the default of the box, and hexColor supplies
            // black if both are missing.
            XmlText::appendPieces(paragraphs, " dirty=\"0\"><a:solidFill><a:srgbClr val=\"",
                                  hexColor(run.color ? run.color : defaultColor), "\"/></a:solidFill>", glow,
                                  "<a:latin typeface=\"", typeface, "\"/><a:ea typeface=\"", PptxUnits::eaTypeface,
                                  "\"/><a:cs typeface=\"", typeface, "\"/></a:rPr><a:t>");
            XmlText::appendText(paragraphs, run.text);
            paragraphs += "</a:t></a:r>";
        }
        paragraphs += "</a:p>";
    }
    // A text body needs at least one paragraph, even when there is no text.
    if (lines.empty()) paragraphs = "<a:p><a:pPr algn=\"" + algn + "\"/></a:p>";
    if (!ok) return;
    const std::string id = num(nextShapeId++);
    // With wrapping off and zero insets the text starts at the edges of the box and breaks only
    // between the given lines, so a box measured by the caller fits without extra margins.
    XmlText::appendPieces(
        bodyXml, "<p:sp><p:nvSpPr><p:cNvPr id=\"", id, "\" name=\"TextBox ", id,
        "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr>\n<p:spPr>", xfrm,
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln><a:noFill/></a:ln></p:spPr>\n"
        "<p:txBody><a:bodyPr wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\">"
        "<a:noAutofit/></a:bodyPr><a:lstStyle/>",
        paragraphs, "</p:txBody></p:sp>");
}

// --- Pictures, groups, documents -----------------------------------------------------------------

std::string PptxSlideBuilder::addImageRelationship(std::string_view mediaFileName) {
    // Every call makes a new relationship, even for a file used before. The returned id has to go
    // into a picture's blip, and the target path is relative to the slide's folder.
    std::string rid = "rId" + num(nextRelNum++);
    imageRelTargets.emplace_back(rid, "../media/" + std::string(mediaFileName));
    return rid;
}

namespace {

// The flips and the rest both continue the open xfrm tag: flips are attributes, and the rest
// begins with the rot attribute and closes the element.
std::string pictureXml(const std::string& id, const std::string& blip, const std::string& flips,
                       const std::string& rest) {
    std::string out;
    XmlText::appendPieces(out, "<p:pic><p:nvPicPr><p:cNvPr id=\"", id, "\" name=\"Picture ", id,
                          "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>\n<p:blipFill>", blip,
                          "<a:stretch><a:fillRect/></a:stretch></p:blipFill>\n<p:spPr><a:xfrm", flips, rest,
                          "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>");
    return out;
}

}  // namespace

// Returns the tail of an xfrm element, not a whole one, so that a picture can put its flip
// attributes in front and xfrmXml can reuse the same conversions.
std::string PptxSlideBuilder::pictureFrameXml(double x, double y, double w, double h, double rotationDeg,
                                              bool& ok) const {
    Ints v{pxScale};
    std::string out;
    XmlText::appendPieces(out, " rot=\"", num(v.rot(rotationDeg)), "\"><a:off x=\"", num(v.px(x)), "\" y=\"",
                          num(v.px(y)), "\"/><a:ext cx=\"", num(v.extent(w)), "\" cy=\"", num(v.extent(h)),
                          "\"/></a:xfrm>");
    ok = ok && v.ok;
    return out;
}

void PptxSlideBuilder::addImage(double x, double y, double w, double h, double rotationDeg,
                                std::string_view mediaFileName, bool flipH, bool flipV,
                                std::optional<double> opacityFraction) {
    bool ok = true;
    const std::string rest = pictureFrameXml(x, y, w, h, rotationDeg, ok);
    // Leaves before the relationship is added, otherwise the slide would list a file that no
    // picture uses.
    if (!ok) return;
    const std::string id = num(nextShapeId++);
    const std::string rid = addImageRelationship(mediaFileName);
    std::string blip = "<a:blip r:embed=\"" + rid + "\"/>";
    // An opaque picture needs no alpha element; a missing opacity counts as opaque.
    if (opacityFraction && *opacityFraction < 1)
        blip = "<a:blip r:embed=\"" + rid + "\"><a:alphaModFix amt=\"" + num(alphaOf(*opacityFraction)) +
               "\"/></a:blip>";
    std::string flips;
    if (flipH) flips += " flipH=\"1\"";
    if (flipV) flips += " flipV=\"1\"";
    bodyXml += pictureXml(id, blip, flips, rest);
}

void PptxSlideBuilder::addSvgImage(double x, double y, double w, double h, double rotationDeg,
                                   std::string_view pngMediaFileName, std::string_view svgMediaFileName) {
    bool ok = true;
    const std::string rest = pictureFrameXml(x, y, w, h, rotationDeg, ok);
    if (!ok) return;
    const std::string id = num(nextShapeId++);
    // The PNG is the regular image and the SVG sits in an extension, so a program that doesn't
    // know the extension still shows the PNG.
    const std::string png = addImageRelationship(pngMediaFileName);
    const std::string svg = addImageRelationship(svgMediaFileName);
    const std::string blip = "<a:blip r:embed=\"" + png +
                             "\"><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip "
                             "xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" r:embed=\"" +
                             svg + "\"/></a:ext></a:extLst></a:blip>";
    bodyXml += pictureXml(id, blip, "", rest);
}

// Hands the body written so far to the caller and leaves an empty one to collect the members. Each
// level's string is held by the caller, so groups can be nested if they are ended innermost first.
std::string PptxSlideBuilder::beginGroup() { return std::exchange(bodyXml, std::string()); }

void PptxSlideBuilder::endGroup(std::string resuming, Box b) {
    Ints v{pxScale};
    // The box is converted before the body is swapped, because cancelGroup needs the members to be
    // still in bodyXml.
    const std::string x = num(v.px(b.l)), y = num(v.px(b.t));
    const std::string cx = num(v.extent(b.r - b.l)), cy = num(v.extent(b.b - b.t));
    if (!v.ok) return cancelGroup(std::move(resuming));
    std::string members = std::exchange(bodyXml, std::move(resuming));
    const std::string id = num(nextShapeId++);
    // The child offset and extent repeat the group's own, so members keep their slide coordinates
    // and aren't moved or scaled.
    XmlText::appendPieces(bodyXml, "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"", id, "\" name=\"Group ", id,
                          "\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"", x, "\" y=\"", y,
                          "\"/><a:ext cx=\"", cx, "\" cy=\"", cy, "\"/><a:chOff x=\"", x, "\" y=\"", y,
                          "\"/><a:chExt cx=\"", cx, "\" cy=\"", cy, "\"/></a:xfrm></p:grpSpPr>", members, "</p:grpSp>");
}

// Puts the earlier body back in front, so the members stay on the slide ungrouped and in their
// order.
void PptxSlideBuilder::cancelGroup(std::string resuming) { bodyXml = std::move(resuming) + bodyXml; }

// Changes nothing in the builder. Groups must be closed first, as an open one keeps the earlier
// body outside bodyXml.
std::string PptxSlideBuilder::slideXml() const {
    std::string out;
    XmlText::appendPieces(out, PptxXml::declaration, "<p:sld", PptxXml::threeNamespaces(),
                          "><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFFFFF\"/></a:solidFill><a:effectLst/></p:bgPr>"
                          "</p:bg><p:spTree>",
                          PptxXml::emptyGroupHeader, bodyXml,
                          "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>");
    return out;
}

std::string PptxSlideBuilder::slideRelsXml() const {
    std::string out = std::string(PptxXml::declaration) + "<Relationships xmlns=\"" + std::string(PptxXml::nsRels) +
                      "\"><Relationship Id=\"rIdLayout\" Type=\"" + std::string(PptxXml::relType) +
                      "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>";
    // These ids are the ones the blips embed, so this part and the slide XML must come from the
    // same builder state. The layout's id has no number and can't collide with them.
    for (const auto& [rid, target] : imageRelTargets)
        out += "<Relationship Id=\"" + rid + "\" Type=\"" + std::string(PptxXml::relType) + "image\" Target=\"" +
               XmlText::attribute(target) + "\"/>";
    return out + "</Relationships>";
}

}  // namespace kestrilo
