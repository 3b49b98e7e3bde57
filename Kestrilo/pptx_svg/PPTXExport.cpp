/*
 * Writes annotations onto a slide, as native shapes where the format has a counterpart and as
 * pictures otherwise. drawAnnotOrFallback is the widest entry: it tries drawAnnot, then an
 * embedded image or an SVG paired with a PNG, then a plain raster, and at last logs the failure.
 * drawAnnot moves a copy by the offset and chooses by type, handing text to drawTextAnnot, which
 * lays it out first to learn the box. The fallbacks start from the unmoved annotation and subtract
 * the offset themselves. Results go into the slide builder, while picture bytes pass through the
 * callbacks, which return the names to refer to.
 */
#include "pptx_svg/PPTXExport.h"

#include "annotations/AnnotTessellate.h"
#include "foundation/Base64.h"
#include "foundation/ByteReader.h"
#include "foundation/Log.h"
#include "image/ImageFormatSniff.h"
#include "pptx_svg/ExportShared.h"
#include "pptx_svg/SVGExport.h"
#include "render_records/LayoutRender.h"
#include "render_records/LineDashStyle.h"
#include "render_records/ShapeText.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "text/UnderlineStyle.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kestrilo::PPTXExport {
namespace {


// The zero defaults matter: commandsBounds returns them for a path without a complete coordinate
// pair.
struct Bounds {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

template <class Points>
Bounds pointsBounds(const Points& pts) {
    // Starts inside out, so the first point sets both corners. An empty list would return the
    // infinities, so callers check for points first.
    Bounds b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const auto& p : pts) {
        b.minX = std::min(b.minX, p[0]);
        b.minY = std::min(b.minY, p[1]);
        b.maxX = std::max(b.maxX, p[0]);
        b.maxY = std::max(b.maxY, p[1]);
    }
    return b;
}

// Control points count as well as end points. A cubic lies within the hull of its four points, so
// the box holds the curve, though it may be larger than the curve itself.
Bounds commandsBounds(const std::vector<BezierCmd2>& cmds) {
    std::vector<std::vector<double>> pts;
    for (const BezierCmd2& c : cmds) {
        if (c.x && c.y) pts.push_back({*c.x, *c.y});
        if (c.x1 && c.y1) pts.push_back({*c.x1, *c.y1});
        if (c.x2 && c.y2) pts.push_back({*c.x2, *c.y2});
    }
    if (pts.empty()) return {};
    return pointsBounds(pts);
}

std::string upperCmd(const OptionalText& cmd) {
    std::string c = cmd.value_or("");
    // Changes ASCII letters alone. Folding the case means a lower-case command is read as its
    // upper-case form, with absolute coordinates.
    for (char& ch : c)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    return c;
}

// A "data:" URL whose header ends ";base64", decoded; none otherwise.
std::optional<std::vector<uint8_t>> base64Payload(std::string_view url) {
    // In "data:image/png;base64,AAAA" the header is "image/png;base64" and the payload is what
    // follows the first comma.
    if (url.substr(0, 5) != "data:") return std::nullopt;
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view header = url.substr(5, comma - 5);
    // The length test comes first because size() − 7 is unsigned and would wrap on a shorter
    // header, making substr throw.
    if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") return std::nullopt;
    return Base64::decode(url.substr(comma + 1));
}

struct Styles {
    double fillAlpha, strokeAlpha, width;
};

// The overall opacity multiplies into both fill and stroke: 0.5 with a fillOpacity of 0.4 gives
// 0.2. A missing width is 2 for polygons and beziers and 1 for other types.
Styles styles(const Annotation& a, const std::string& type) {
    const double opacity = a.opacity.value_or(1);
    return {a.fillOpacity.value_or(1) * opacity, opacity * a.strokeOpacity.value_or(1),
            a.size.value_or(type == "polygon" || type == "bezier" ? 2 : 1)};
}

void drawShapeText(PptxSlideBuilder& slide, const Annotation& shape) {
    if (auto text = ShapeText::asTextAnnotation(shape)) drawTextAnnot(slide, *text);
}

}  // namespace

// The paragraph's own entry wins if it names a mode; an entry with an empty mode falls back to the
// annotation's spacing. In "pt" mode without a positive value the spacing is 1.2 times the size,
// so size 10 gives 12; a multiplier that is missing or not positive becomes 1.
ParaSpacing paragraphLineSpacing(const Annotation& a, size_t i, double size) {
    const AnnotationTextSpacing& spacing = a.spacing();
    if (spacing.paraLineSpacing && i < spacing.paraLineSpacing->size()) {
        const ParaSpacing& entry = (*spacing.paraLineSpacing)[i];
        if (entry.mode && !entry.mode->empty()) return entry;
    }
    ParaSpacing out;
    if (a.lineSpacingMode && *a.lineSpacingMode == "pt") {
        out.mode = "pt";
        out.value = spacing.lineSpacingPt && *spacing.lineSpacingPt > 0 ? *spacing.lineSpacingPt : size > 0 ? size * 1.2 : 19.2;
        return out;
    }
    out.mode = "mult";
    out.value = a.lineSpacing && *a.lineSpacing > 0 ? *a.lineSpacing : 1.0;
    return out;
}

// In layout pixels, how far above the layout's first line the file's first line starts: there a line is
// as tall as its spacing (single is 1.2 times the size) with the face's descent below the baseline.
double firstLineRise(const Annotation& a, const TextLayout::Model& model, const TextLayout::Result& laid, double basePt) {
    // Without lines or a base size there is no pitch to compare, and the box stays where the
    // layout has it.
    if (laid.lineTops.empty() || !(basePt > 0)) return 0;
    const ParaSpacing spacing = paragraphLineSpacing(a, 0, model.sizePt);
    const double value = spacing.value.value_or(1.0);
    // Both forms end in layout pixels, at 4/3 to the point. Single spacing at a base size of 12
    // gives 12 × 1.2 × 4/3 = 19.2.
    const double pitch = spacing.mode && *spacing.mode == "pt" ? value * (4.0 / 3.0) : value * 1.2 * basePt * (4.0 / 3.0);
    // What is left of the box below the last baseline. With bh = 20, a top inset of 2, one line at
    // 0 and an ascent of 14 the descent is 4, so the pitch of 19.2 above gives a rise of 1.2.
    const double descent = laid.bh - laid.topInset - laid.lineTops.back() - laid.ascent;
    const double rise = pitch - descent - laid.ascent;
    return std::isfinite(rise) ? rise : 0;
}

// The installed family a run of its own face is drawn in, named as the slide should name it;
// empty for a run in its box's face.
std::string runFamily(const std::optional<std::string>& fontName) {
    if (!fontName) return {};
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    // The generic family steers the lookup for a name that may not be installed. The monospaced
    // test comes first, so a name that passes both tests is treated as monospaced.
    const int64_t generic = TextLayout::monoFontName(*fontName)    ? 2
                            : TextLayout::serifFontName(*fontName) ? AnnotFontResolver::kSerifFamily
                                                                   : 0;
    const int64_t family = fonts.familyForName(*fontName, generic);
    if (std::string named = fonts.namedFamily(family); !named.empty()) return named;
    // Reached when the family has no name of its own. The serif id is mapped to entry 3 of the
    // table by hand, family 2 keeps entry 2, and other ids take entry 0.
    return AnnotFontResolver::kFamilies[family == 2 ? 2 : family == AnnotFontResolver::kSerifFamily ? 3 : 0];
}

// Lays the text out to find its box, moves the origin to suit the slide's line placement and
// rotation, then passes on the paragraphs with one spacing each. Returns true in every case, so
// text does not reach the picture fallbacks.
bool drawTextAnnot(PptxSlideBuilder& slide, const Annotation& a) {
    const TextLayout::Model model = LayoutRender::textModel(a);
    double basePt = 0;
    // layoutAtBase fills basePt, which firstLineRise needs, so the layout has to come first.
    const TextLayout::Result laid = TextLayout::layoutAtBase(model, AnnotFontResolver::shared(), basePt);
    const double w = laid.w, bh = laid.bh, t = laid.topInset;
    const double W = std::max(w * 1.02, 0.01), H = std::max((bh - t) * 1.02, 0.01);
    const double r = a.rotation.value_or(0), th = r * std::numbers::pi / 180;
    // The box rises along the text's own up direction.
    const double rise = firstLineRise(a, model, laid, basePt);
    // The box is grown away from the edges its text is set against (the top, and the side of its
    // alignment), so the text starts where the page draws it.
    const std::string align = a.textAlign.value_or("left");
    // For a text width of 100 the box is 102 wide: centred text starts 1 further left,
    // right-aligned text 2, and left-aligned text stays.
    const double grown = align == "center" ? (W - w) / 2 : align == "right" ? W - w : 0;
    double X = a.x.value_or(0) + rise * std::sin(th) - grown;
    double Y = a.y.value_or(0) - rise * std::cos(th) + t;
    // The annotation turns about its top left corner, a slide shape about its centre. The centre
    // is found by turning the half box about the corner, then the half size is taken off again.
    // With W = 100 and H = 20 at 90 degrees, the corner moves by −60 in x and +40 in y.
    if (std::abs(th) >= 1e-6) {
        const double c = std::cos(th), s = std::sin(th);
        X = X + (W / 2 * c - H / 2 * s) - W / 2;
        Y = Y + (W / 2 * s + H / 2 * c) - H / 2;
    }
    const std::string defaultColor = a.color.value_or("#000000");
    std::vector<std::vector<PptxSlideBuilder::TextRun>> lines;
    if (auto runs = TextLayout::flatRuns(model)) {
        lines.emplace_back();
        for (const TextLayout::FlatRun& run : *runs) {
            // A run holding just a line feed opens the next paragraph, so two in a row leave an
            // empty paragraph between them.
            if (run.text == "\n") {
                lines.emplace_back();
                continue;
            }
            // An empty run colour is passed as none, not as an empty string.
            lines.back().push_back({run.text, run.color.empty() ? std::nullopt : std::optional(run.color), run.bold,
                                    run.italic, run.underline, run.sizePt, run.script, runFamily(run.fontName)});
        }
    } else {
        // Plain text keeps its line breaks as paragraphs: a line feed inside one run is no break on a slide.
        const auto underline =
            UnderlineStyle::normalized(a.underline ? std::optional<std::string_view>(*a.underline) : std::nullopt);
        for (const std::string& line : TextLayout::splitLines(TextLayout::normalizeLineBreaks(a.text.value_or(""))))
            lines.push_back({{line, defaultColor, a.bold.value_or(false), a.italic.value_or(false), underline,
                              model.sizePt, a.script}});
        // Keeps at least one paragraph in the box, with the annotation's style, even when the
        // split gives no lines.
        if (lines.empty()) lines.push_back({{"", defaultColor, a.bold.value_or(false), a.italic.value_or(false),
                                             underline, model.sizePt, a.script}});
    }
    std::vector<std::optional<ParaSpacing>> spacings;
    // Indices follow the paragraphs as split here, so entry i of the annotation's spacing list
    // belongs to line i, blank lines included.
    for (size_t i = 0; i < lines.size(); ++i) spacings.emplace_back(paragraphLineSpacing(a, i, model.sizePt));
    slide.addTextBox(X, Y, W, H, r, align, a.mono.value_or(false), defaultColor, lines, spacings,
                     a.gloss, model.serif,
                     AnnotFontResolver::shared().namedFamily(TextLayout::familyOf(model, AnnotFontResolver::shared())),
                     model.kern);
    return true;
}

// False means the type has no native form and the caller should try a picture. An empty polygon or
// bezier returns true: there is nothing to draw, and a raster would add nothing.
bool drawAnnot(PptxSlideBuilder& slide, const Annotation& original, double offsetX, double offsetY) {
    if (!original.type) return false;
    const Annotation a = ExportShared::shifted(original, offsetX, offsetY, false);
    const std::string& type = *a.type;
    const Styles st = styles(a, type);
    const double rot = a.rotation.value_or(0);
    if (type == "rect" || type == "ellipse") {
        slide.addRectOrEllipse(type, a.x.value_or(0), a.y.value_or(0), a.w.value_or(0), a.h.value_or(0), rot,
                               a.fillColor, st.fillAlpha, a.color, st.width, st.strokeAlpha, a.fillGradient,
                               a.strokeGradient, a.gloss);
        drawShapeText(slide, a);
        return true;
    }
    if (type == "line" || type == "arrow") {
        const bool arrow = type == "arrow";
        // A line has no heads, whatever its arrowHead says. In the call below an arrow in turn
        // passes no dash, so lineDash takes effect on lines alone.
        const auto ends = arrow ? AnnotTessellate::arrowEnds(a.arrowHead) : AnnotTessellate::ArrowEnds{false, false};
        const std::string size = a.arrowSize == "small" ? "sm" : a.arrowSize == "large" ? "lg" : "med";
        slide.addLineOrArrow(a.x.value_or(0), a.y.value_or(0), a.x2.value_or(0), a.y2.value_or(0), a.color, st.width,
                             st.strokeAlpha, ends.start, ends.end, a.arrowStyle == "slim" ? "stealth" : "triangle",
                             size, arrow ? std::nullopt : LineDashStyle::ooxmlPresetName(a.lineDash),
                             a.strokeGradient, a.gloss);
        return true;
    }
    if (type == "text") return drawTextAnnot(slide, a);
    if (type == "polygon" || type == "bezier") {
        std::vector<PptxSlideBuilder::PathCmd> path;
        Bounds b;
        if (type == "polygon") {
            // Tested after the shift, which drops points of fewer than two numbers. The list may
            // have become empty there, and the points that remain can be indexed at 0 and 1.
            if (!a.points || a.points->empty()) return true;
            const PolygonPoints& pts = *a.points;
            b = pointsBounds(pts);
            for (size_t i = 0; i < pts.size(); ++i) {
                // Path coordinates are relative to the shape's box: points (10, 20) and (30, 50)
                // give a box at (10, 20) of 20 by 30, and a path from (0, 0) to (20, 30).
                const double x = pts[i][0] - b.minX, y = pts[i][1] - b.minY;
                path.push_back(i == 0 ? PptxSlideBuilder::PathCmd::moveTo(x, y) : PptxSlideBuilder::PathCmd::lineTo(x, y));
            }
        } else {
            if (!a.commands || a.commands->empty()) return true;
            b = commandsBounds(*a.commands);
            for (const BezierCmd2& c : *a.commands) {
                const std::string op = upperCmd(c.cmd);
                // A command lacking one of its coordinates is skipped, as are letters other than
                // M, L and C. Closing the path is decided by the closed flag passed below.
                if ((op == "M" || op == "L") && c.x && c.y) {
                    const double x = *c.x - b.minX, y = *c.y - b.minY;
                    path.push_back(op == "M" ? PptxSlideBuilder::PathCmd::moveTo(x, y)
                                             : PptxSlideBuilder::PathCmd::lineTo(x, y));
                } else if (op == "C" && c.x && c.y && c.x1 && c.y1 && c.x2 && c.y2) {
                    path.push_back(PptxSlideBuilder::PathCmd::cubicTo(*c.x1 - b.minX, *c.y1 - b.minY, *c.x2 - b.minX,
                                                                      *c.y2 - b.minY, *c.x - b.minX, *c.y - b.minY));
                }
            }
        }
        // The floor of 0.01 keeps a flat outline, such as a horizontal run of points, from having
        // a box without height.
        slide.addCustGeom(b.minX, b.minY, std::max(b.maxX - b.minX, 0.01), std::max(b.maxY - b.minY, 0.01), rot,
                          a.closed.value_or(false), path, a.fillColor, st.fillAlpha, a.color.value_or("#000000"),
                          st.width, st.strokeAlpha, a.fillGradient, a.strokeGradient, a.gloss);
        drawShapeText(slide, a);
        return true;
    }
    return false;
}

// Each callback is tested before use, so a caller may leave some unset and lose just the routes
// that need them. A route that fails part way falls through to the next.
void drawAnnotOrFallback(PptxSlideBuilder& slide, const Annotation& a, double offsetX, double offsetY,
                         const Callbacks& cb) {
    if (drawAnnot(slide, a, offsetX, offsetY)) return;
    const double rot = a.rotation.value_or(0);
    if (a.type == "image") {
        if (a.dataUrl && cb.addImageBytes)
            if (auto bytes = base64Payload(a.dataUrl->str()))
                if (auto kind = ImageFormatSniff::kind(ByteView(*bytes))) {
                    const std::string name = cb.addImageBytes(*bytes, *kind);
                    const std::optional<double> opacity =
                        a.opacity && *a.opacity < 1 ? a.opacity : OptionalNumber();
                    slide.addImage(a.x.value_or(0) - offsetX, a.y.value_or(0) - offsetY, a.w.value_or(0),
                                   a.h.value_or(0), rot, name, a.flipH.value_or(false), a.flipV.value_or(false),
                                   opacity);
                    return;
                }
    } else if (cb.rasterizeAtBounds && cb.addPng && cb.addSvg) {
        // The markup is made with the rotation still set, so the picture is placed with a rotation
        // of 0. Both files are added once the raster has succeeded, so a failure here leaves no
        // unused one behind.
        if (auto markup = SVGExport::singleAnnotMarkup(a))
            if (auto png = cb.rasterizeAtBounds(markup->x, markup->y, markup->w, markup->h)) {
                const std::string pngName = cb.addPng(*png);
                const std::string svgName = cb.addSvg(std::vector<uint8_t>(markup->svg.begin(), markup->svg.end()));
                slide.addSvgImage(markup->x - offsetX, markup->y - offsetY, markup->w, markup->h, 0, pngName, svgName);
                return;
            }
    }
    // The raster is made upright and the slide turns it by rot. Leaving the rotation in would
    // apply it twice.
    Annotation unrotated = a;
    unrotated.rotation.reset();
    if (cb.rasterizeAnnot && cb.addPng)
        if (auto raster = cb.rasterizeAnnot(unrotated)) {
            const std::string name = cb.addPng(raster->png);
            slide.addImage(raster->x - offsetX, raster->y - offsetY, raster->w, raster->h, rot, name, false, false,
                           std::nullopt);
            return;
        }
    // Every road failed: the slide goes without it, but the log says so.
    Log::write("[export] PPTX: annotation " + a.id.value_or("?") + " of type " + a.type.value_or("?") +
               " could not be written");
}

}  // namespace kestrilo::PPTXExport
