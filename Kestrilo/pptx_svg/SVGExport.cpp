/*
 * Draws annotations as SVG paths, pictures and text runs on an SvgCtx. drawAnnot is the main way
 * in: it shifts the record where needed, reads its type once into Kind, then draws gloss rings,
 * fill, outline and the shape's own text in that order, so later parts lie over earlier ones. The
 * append helpers only add commands to the context's pending path, and the painting calls F, S and
 * fillKeepingPath then paint it, so a path must be complete and its paint set before one of them
 * runs. Boxes are worked out late, because only gradients and text need them. singleAnnotMarkup
 * wraps drawAnnot in a context of its own with a margin around the drawing.
 */
#include "pptx_svg/SVGExport.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotTessellate.h"
#include "foundation/Base64.h"
#include "image/PNGWriter.h"
#include "image/RGBADataURL.h"
#include "pptx_svg/ExportShared.h"
#include "render_records/LayoutRender.h"
#include "render_records/LineDashStyle.h"
#include "render_records/ShapeText.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrilo::SVGExport {
namespace {

// NaN counts as fully opaque, because std::clamp would hand it straight back into the document.
// 1.4 gives 1 and -0.2 gives 0.
double clamp01(double v) { return std::isnan(v) ? 1 : std::clamp(v, 0.0, 1.0); }

// The two words are compared exactly, case included; any other text present counts as a paint.
bool paints(const OptionalText& c) { return c && *c != "none" && *c != "transparent"; }

// A gradient without stops counts as none. drawAnnot relies on this twice: to decide whether a
// shape is filled, and to skip working out a box for a paint that has no gradient.
bool hasStops(const SharedOptional<Gradient>& g) { return g && g->stops && !g->stops->empty(); }

// The overall opacity folded into every paint.
double overall(const Annotation& a) { return clamp01(a.opacity.value_or(1)); }


// Any angle other than 0 takes the turned branch, 360 included, so those shapes go through the
// copying helpers below.
bool rotated(const Annotation& a) { return a.rotation && *a.rotation != 0; }

// The type, read once: the drawing below branches on it many times a shape.
enum class Kind { None, Other, Rect, Ellipse, Polygon, Bezier, Line, Arrow, Text, Image, Pdf };

// Words are matched with their case. A missing type and an unknown one get different kinds, yet
// drawAnnot leaves early on both.
Kind kindOf(const OptionalText& type) {
    if (!type) return Kind::None;
    const std::string_view t = *type;
    if (t == "rect") return Kind::Rect;
    if (t == "ellipse") return Kind::Ellipse;
    if (t == "polygon") return Kind::Polygon;
    if (t == "bezier") return Kind::Bezier;
    if (t == "line") return Kind::Line;
    if (t == "arrow") return Kind::Arrow;
    if (t == "text") return Kind::Text;
    if (t == "image") return Kind::Image;
    if (t == "pdf") return Kind::Pdf;
    return Kind::Other;
}

// A command's letter upper-cased; 0 for anything but a single letter.
char upperCmd(const OptionalText& cmd) {
    if (!cmd || cmd->size() != 1) return 0;
    const char c = (*cmd)[0];
    // Lower-case letters are folded, not read as relative: a stored "l" with x 10 draws a line to
    // x 10, not 10 further on.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The annotation's own points (or commands) where it is not rotated, else the turned copy kept in
// `turned`: the common case copies nothing.
const PolygonPoints& polygonPoints(const Annotation& a, PolygonPoints& turned) {
    // A static empty list, so that the reference returned for a record without points still refers
    // to something after the call.
    static const PolygonPoints kNone;
    // The assignment returns the caller's own `turned`, so that variable must live as long as the
    // returned reference is used.
    if (rotated(a)) return turned = PolygonPoints(rotatedPolygonPoints(a));
    return a.points ? *a.points : kNone;
}

const std::vector<BezierCmd2>& bezierCommands(const Annotation& a, std::vector<BezierCmd2>& turned) {
    static const std::vector<BezierCmd2> kNone;
    if (rotated(a)) return turned = rotatedBezierCommands(a);
    return a.commands ? *a.commands : kNone;
}

// `Path` is the context itself or a writer into its path: both take the same commands.
template <class Path>
void appendEllipse(Path& ctx, const Annotation& a, bool absRadii) {
    // x and y are read without a check, so they must be set by the time a shape gets here. Missing
    // w or h reads as 0.
    const double x = *a.x, y = *a.y, w = a.w.value_or(0), h = a.h.value_or(0);
    // The centre below uses the signed size either way; absRadii changes only the radii. With w =
    // -20 the centre lies 10 left of x, and rx is -10 for the body path or 10 for the gloss rings.
    const double rx = absRadii ? std::abs(w) / 2 : w / 2, ry = absRadii ? std::abs(h) / 2 : h / 2;
    const double th = a.rotation.value_or(0) * std::numbers::pi / 180;
    const double cx = x + w / 2, cy = y + h / 2, c = std::cos(th), s = std::sin(th);
    // Four quarter arcs through the ends of the axes, in the direction the angle grows. (Half arcs
    // between rounded ends of one axis would leave their centres to the rounding.)
    const double ends[4][2] = {{c * rx, s * rx}, {-s * ry, c * ry}, {-c * rx, -s * rx}, {s * ry, -c * ry}};
    // One negative radius mirrors the walk through the four ends, so the arcs must bend the other
    // way. With rx -10 and ry 5 the walk goes from the left end to the bottom one, and sweep is
    // false.
    const bool sweep = (rx < 0) == (ry < 0);
    const double degrees = a.rotation.value_or(0);
    ctx.M(cx + ends[0][0], cy + ends[0][1]);
    // The modulo brings the fourth arc back to ends[0], the very numbers of the opening move, so
    // the outline meets itself without a rounding gap.
    for (int k = 1; k <= 4; ++k)
        ctx.A(std::abs(rx), std::abs(ry), degrees, false, sweep, cx + ends[k % 4][0], cy + ends[k % 4][1]);
    ctx.h();
}

template <class Path>
void appendPoints(Path& ctx, const PolygonPoints& pts, bool closed) {
    bool first = true;
    for (const auto& p : pts) {
        // An entry with fewer than two numbers is passed over, and the first usable one becomes
        // the move. That is why `first` is a flag and not the loop's index.
        if (p.size() < 2) continue;
        if (first) ctx.M(p[0], p[1]);
        else ctx.L(p[0], p[1]);
        first = false;
    }
    if (closed) ctx.h();
}

// Written through one writer: a shape's commands reach the path in one piece.
void appendBodyPath(SvgCtx& context, const Annotation& a, Kind type) {
    SvgTextWriter ctx(context.d);
    if (type == Kind::Rect) {
        if (!rotated(a)) {  // as rectS writes it
            const double x = *a.x, y = *a.y, w = a.w.value_or(0), h = a.h.value_or(0);
            ctx.M(x, y);
            ctx.L(x + w, y);
            ctx.L(x + w, y + h);
            ctx.L(x, y + h);
            return ctx.h();
        }
        // The turned rectangle goes in as four plain corners, so the path needs no transform of
        // its own.
        auto c = rotatedRectCorners(a);
        ctx.M(c[0].x, c[0].y);
        for (int i = 1; i < 4; ++i) ctx.L(c[i].x, c[i].y);
        return ctx.h();
    }
    if (type == Kind::Ellipse) return appendEllipse(ctx, a, false);
    PolygonPoints turnedPoints;
    if (type == Kind::Polygon) return appendPoints(ctx, polygonPoints(a, turnedPoints), a.closed.value_or(false));
    std::vector<BezierCmd2> turnedCommands;
    // Whatever is not a rectangle, ellipse or polygon is read as commands here. A missing
    // coordinate counts as 0, while appendOutlinePath leaves such a command out.
    for (const BezierCmd2& c : bezierCommands(a, turnedCommands)) {
        const char op = upperCmd(c.cmd);
        if (op == 'M') ctx.M(c.x.value_or(0), c.y.value_or(0));
        else if (op == 'L') ctx.L(c.x.value_or(0), c.y.value_or(0));
        else if (op == 'C')
            ctx.C(c.x1.value_or(0), c.y1.value_or(0), c.x2.value_or(0), c.y2.value_or(0), c.x.value_or(0), c.y.value_or(0));
    }
    if (a.closed.value_or(false)) ctx.h();
}

// The points a dashed outline follows, and whether they close.
std::vector<LineDashStyle::Point> dashPoints(const Annotation& a, Kind type) {
    std::vector<LineDashStyle::Point> out;
    auto push = [&](double x, double y) { out.push_back({x, y}); };
    if (type == Kind::Rect) {
        auto corners = rotated(a) ? rotatedRectCorners(a)
                                  : std::array<PointPair, 4>{PointPair{*a.x, *a.y}, {*a.x + a.w.value_or(0), *a.y},
                                                             {*a.x + a.w.value_or(0), *a.y + a.h.value_or(0)},
                                                             {*a.x, *a.y + a.h.value_or(0)}};
        for (const auto& p : corners) push(p.x, p.y);
    } else if (type == Kind::Ellipse) {
        const double w = a.w.value_or(0), h = a.h.value_or(0);
        for (const auto& p : ellipsePoints({*a.x + w / 2, *a.y + h / 2}, w / 2, h / 2, a.rotation.value_or(0), 48))
            push(p.x, p.y);
    } else if (type == Kind::Polygon) {
        PolygonPoints turned;
        for (const auto& p : polygonPointPairs(polygonPoints(a, turned))) push(p.x, p.y);
    } else {
        // Curves are flattened to points first, because dashes are cut as straight pieces between
        // points.
        std::vector<BezierCmd2> turned;
        auto flat = AnnotHitModel::flattenCommands(tessellationCommands(bezierCommands(a, turned)));
        for (const auto& p : flattenedPointPairs(flat)) push(p.x, p.y);
    }
    return out;
}

// Each way of returning false comes before anything is added to the path. The caller can therefore
// append the solid outline to the same context instead, with no half-written dashes in it.
bool appendDashedPolyline(SvgCtx& ctx, const Annotation& a, const std::vector<LineDashStyle::Point>& pts,
                          bool closed, double widthPx) {
    if (pts.size() < 2) return false;
    auto pattern = LineDashStyle::pattern(a.lineDash, widthPx);
    if (!pattern) return false;
    auto pieces = LineDashStyle::dashSegments(pts, closed, *pattern);
    if (pieces.empty()) return false;
    for (const auto& piece : pieces) {
        ctx.M(piece.start.x, piece.start.y);
        ctx.L(piece.end.x, piece.end.y);
    }
    return true;
}

// The path that the gloss rings stroke. It returns false when there is nothing to follow: a
// polygon without points, a curve without commands, or a kind such as text or image. drawGlow
// stops at the first false.
bool appendOutlinePath(SvgCtx& ctx, const Annotation& a, Kind type) {
    if (type == Kind::Rect) {
        if (!rotated(a)) {
            ctx.rectS(*a.x, *a.y, a.w.value_or(0), a.h.value_or(0));
            return true;
        }
        appendBodyPath(ctx, a, type);
        return true;
    }
    if (type == Kind::Ellipse) {
        appendEllipse(ctx, a, true);
        return true;
    }
    if (type == Kind::Line || type == Kind::Arrow) {
        ctx.M(*a.x, *a.y);
        ctx.L(a.x2.value_or(0), a.y2.value_or(0));
        return true;
    }
    if (type == Kind::Polygon) {
        PolygonPoints turned;
        const PolygonPoints& pts = polygonPoints(a, turned);
        if (pts.empty()) return false;
        appendPoints(ctx, pts, a.closed.value_or(false));
        return true;
    }
    if (type == Kind::Bezier) {
        std::vector<BezierCmd2> turned;
        const auto& cmds = bezierCommands(a, turned);
        if (cmds.empty()) return false;
        for (const BezierCmd2& c : cmds) {
            const char op = upperCmd(c.cmd);
            if ((op == 'M' || op == 'L') && c.x && c.y) {
                if (op == 'M') ctx.M(*c.x, *c.y);
                else ctx.L(*c.x, *c.y);
            } else if (op == 'C' && c.x && c.y && c.x1 && c.y1 && c.x2 && c.y2) {
                ctx.C(*c.x1, *c.y1, *c.x2, *c.y2, *c.x, *c.y);
            }
        }
        if (a.closed.value_or(false)) ctx.h();
        return true;
    }
    return false;
}

// Strokes the outline six times from the widest ring to the narrowest, so the narrow ones lie over
// the wide ones. The path is appended again for each ring, because S() paints the pending one.
void drawGlow(SvgCtx& ctx, const Annotation& a, Kind type) {
    if (!a.gloss) return;
    double G = 4;
    if (a.gloss->sizePt) {
        // Points to pixels: 6 pt gives 8 px. Without a size the glow reaches 4 px. The negated
        // test below also turns away NaN.
        G = *a.gloss->sizePt * 4.0 / 3.0;
        if (!(G > 0)) return;
    }
    // The gloss opacity is a percentage and works as the strength of the fade. At 100 the
    // outermost ring gets 1 - 5.5/6, about 0.08, and the innermost about 0.92. At 0, or when it is
    // missing, all six rings are fully opaque.
    const double s = a.gloss->opacity ? std::clamp(*a.gloss->opacity / 100, 0.0, 1.0) : 0.0;
    double base = 0;
    if (type == Kind::Rect || type == Kind::Ellipse || type == Kind::Line || type == Kind::Arrow)
        base = a.size.value_or(0) * 4.0 / 3.0;
    else if (type == Kind::Polygon || type == Kind::Bezier) base = std::max(a.size.value_or(0), 0.0);
    for (int i = 5; i >= 0; --i) {
        const double o = 1 - s * (i + 0.5) / 6;
        if (!(o > 0)) continue;
        ctx.strokeColor = a.gloss->color.value_or("#ffffff");
        ctx.strokeOpacity = clamp01(o) * overall(a);
        // Half of the added width falls on each side of the outline. With G 4 and base 2 the
        // outermost ring is 2 + (4/6)·2·6 = 10 wide, which is 4 beyond the stroke on either side.
        ctx.lineWidth = base + (G / 6) * 2 * (i + 1);
        if (!appendOutlinePath(ctx, a, type)) return;
        ctx.S();
    }
}


}  // namespace

void fillUnderlines(SvgCtx& ctx, const std::vector<TextLayout::Run>& runs,
                    const std::function<std::pair<double, double>(double, double)>& place) {
    for (const TextLayout::Run& run : runs) {
        auto rects = TextLayout::underlineRects(run, AnnotFontResolver::shared());
        if (rects.empty()) continue;
        for (const auto& r : rects) {
            // All four corners go through `place`, since it may turn or mirror the text box and a
            // turned rectangle can't be rebuilt from two corners.
            const std::pair<double, double> corners[] = {place(r.x, r.y), place(r.x + r.w, r.y),
                                                         place(r.x + r.w, r.y + r.h), place(r.x, r.y + r.h)};
            ctx.M(corners[0].first, corners[0].second);
            for (int i = 1; i < 4; ++i) ctx.L(corners[i].first, corners[i].second);
            ctx.h();
        }
        // One fill per run and not one for the whole text, because each run brings its own colour
        // and alpha.
        ctx.fillc(ExportShared::lowerHex(run.color), clamp01(run.color.a));
        ctx.F();
    }
}

void drawTextAnnot(SvgCtx& ctx, const Annotation& a) {
    const TextLayout::Model model = LayoutRender::textModel(a);
    auto result = TextLayout::layout(model);
    if (!result) return;
    SvgCtx::TextOpts opts;
    opts.mono = a.mono.value_or(false);
    opts.serif = model.serif;
    const int64_t textFamily = TextLayout::familyOf(model, AnnotFontResolver::shared());
    opts.family = AnnotFontResolver::shared().namedFamily(textFamily);
    opts.baselineOffset = 0;
    opts.flipH = a.flipH.value_or(false);
    opts.flipV = a.flipV.value_or(false);
    const double rot = a.rotation.value_or(0), th = rot * std::numbers::pi / 180;
    const double halfW = result->w / 2, halfH = result->bh / 2, X0 = a.x.value_or(0), Y0 = a.y.value_or(0);
    // Mirrors first, inside the unturned text box, then turns about the box's top-left corner.
    // With flipH and a box 100 wide, a point at 10 moves to 90 before the turn. Swapping the two
    // steps would mirror about a slanted axis.
    auto place = [&](double px, double py) {
        if (opts.flipH) px = 2 * halfW - px;
        if (opts.flipV) py = 2 * halfH - py;
        return std::pair{X0 + px * std::cos(th) - py * std::sin(th), Y0 + px * std::sin(th) + py * std::cos(th)};
    };
    for (const TextLayout::Run& run : result->runsLocal) {
        auto [px, py] = place(run.lx, run.ly);
        SvgCtx::TextOpts runOpts = opts;
        runOpts.bold = run.bold;
        runOpts.italic = run.italic;
        runOpts.opacity = clamp01(run.color.a);
        if (run.fam != textFamily) {  // a run set in a face of its own
            runOpts.family = AnnotFontResolver::shared().namedFamily(run.fam);
            // Mono is settled before serif, and a run found to be mono is not tested for serif, so
            // the two flags can't both be set here.
            runOpts.mono = run.fam == 2 || TextLayout::monoFontName(runOpts.family);
            runOpts.serif = !runOpts.mono && (run.fam == AnnotFontResolver::kSerifFamily || TextLayout::serifFontName(runOpts.family));
        }
        ctx.text(px, py, run.px, ExportShared::lowerHex(run.color), run.text, rot, runOpts);
    }
    // The same `place` serves glyph positions and underlines, so both follow one flip and turn.
    fillUnderlines(ctx, result->runsLocal, place);
}

std::string portableImageURL(const std::string& dataURL) {
    // Every failure on the way, in decoding or in encoding, gives back the URL as it came. The
    // caller gets a string in all cases.
    if (!dataURL.starts_with("data:image/x-qv-rgba")) return dataURL;
    const std::optional<SorPDFImport::RGBAImage> image = SorPDFImport::decodeRGBADataURL(dataURL);
    if (!image) return dataURL;
    const std::optional<std::vector<uint8_t>> png = encodePNG(image->bytes, image->width, image->height);
    if (!png) return dataURL;
    return "data:image/png;base64," + Base64::encode(*png);
}

void drawAnnot(SvgCtx& ctx, const Annotation& original, double offsetX, double offsetY) {
    // Unshifted, an annotation with its place and only whole points draws as it is, uncopied.
    const bool asItIs = offsetX == 0 && offsetY == 0 && original.x && original.y &&
                        (!original.points || std::all_of(original.points->begin(), original.points->end(),
                                                         [](const PolygonPoints::ConstPoint& p) { return p.size() >= 2; }));
    // Held in this scope because `a` refers into it when a shifted copy is needed.
    std::optional<Annotation> shiftedCopy;
    if (!asItIs) shiftedCopy = ExportShared::shifted(original, offsetX, offsetY, true);
    const Annotation& a = asItIs ? original : *shiftedCopy;
    const Kind type = kindOf(a.type);
    // Only a text's bounds can be missing (its layout may fail) among the kinds drawn; any other type
    // has none and draws nothing. The box is the gradients' reference, so it is worked out for them.
    if (type == Kind::None || type == Kind::Other) return;
    std::optional<AnnotBBoxGeneral::Bounds> box;
    if (type == Kind::Text && !(box = AnnotBBoxGeneral::compute(a))) return;
    // The box is computed at the first gradient that asks and kept, so a shape with a gradient in
    // both fill and stroke works it out once.
    const auto boxFor = [&](const SharedOptional<Gradient>& gradient) {
        if (!hasStops(gradient)) return SvgBox{};  // a paint without a gradient never reads it
        if (!box) box = AnnotBBoxGeneral::compute(a);
        return SvgBox{box->l, box->t, box->r, box->b};
    };
    const bool hasFill = hasStops(a.fillGradient) || paints(a.fillColor);
    if (type != Kind::Text) drawGlow(ctx, a, type);
    const double alpha = overall(a);
    if (type == Kind::Text) return drawTextAnnot(ctx, a);
    if (type == Kind::Rect || type == Kind::Ellipse || type == Kind::Polygon || type == Kind::Bezier) {
        // Rectangles and ellipses close by nature and default to a width of 1 pt. Polygons and
        // curves default to 2 pt and close only when the record says so.
        const bool thin = type == Kind::Rect || type == Kind::Ellipse;
        bool keep = false;  // the fill's path stays for a solid outline, which follows it again
        if (hasFill) {
            ctx.applyFill(a.fillColor, a.fillOpacity.value_or(1) * alpha, a.fillGradient, boxFor(a.fillGradient));
            keep = ctx.d.empty();  // a path left pending by the caller goes with the fill alone
            appendBodyPath(ctx, a, type);
        }
        // The stroke is set up before the fill is painted. Whether the fill's path may stay
        // depends on the dash pattern, and the pattern depends on the line width.
        ctx.applyStroke(a.color, a.strokeOpacity.value_or(1) * alpha, a.strokeGradient, boxFor(a.strokeGradient));
        ctx.lineWidth = a.size.value_or(thin ? 1 : 2) * 4.0 / 3.0;
        const bool closed = thin || a.closed.value_or(false);
        // The outline's points are followed only for a dash pattern; a solid outline is the body's path.
        const bool dashed = LineDashStyle::pattern(a.lineDash, ctx.lineWidth).has_value();
        keep = keep && !dashed;
        if (hasFill) {
            if (keep) ctx.fillKeepingPath();
            else ctx.F();
        }
        // Three outcomes: a kept fill path is stroked as it stands; a dashed outline is written as
        // pieces; and where the dashes come to nothing, or no path was kept, the body path is
        // written again and stroked solid.
        if (dashed ? !appendDashedPolyline(ctx, a, dashPoints(a, type), closed, ctx.lineWidth) : !keep)
            appendBodyPath(ctx, a, type);
        ctx.S();
        if (auto text = ShapeText::asTextAnnotation(a)) drawTextAnnot(ctx, *text);
        return;
    }
    if (type == Kind::Line || type == Kind::Arrow) {
        ctx.applyStroke(a.color, a.strokeOpacity.value_or(1) * alpha, a.strokeGradient, boxFor(a.strokeGradient));
        ctx.lineWidth = a.size.value_or(1) * 4.0 / 3.0;
        const double x2 = a.x2.value_or(0), y2 = a.y2.value_or(0);
        if (type == Kind::Line) {
            auto pattern = LineDashStyle::pattern(a.lineDash, ctx.lineWidth);
            auto pieces = pattern ? LineDashStyle::dashSegments({*a.x, *a.y}, {x2, y2}, *pattern)
                                  : std::vector<LineDashStyle::Piece>{};
            // A pattern that yields no pieces falls back to the plain line, so the line does not
            // vanish.
            if (pattern && !pieces.empty()) {
                for (const auto& p : pieces) {
                    ctx.M(p.start.x, p.start.y);
                    ctx.L(p.end.x, p.end.y);
                }
            } else {
                ctx.M(*a.x, *a.y);
                ctx.L(x2, y2);
            }
            return ctx.S();
        }
        // An arrow does not look at the dash setting. Its shaft is one solid line between the ends
        // that the geometry gives, and the heads are filled with the stroke's colour or gradient
        // over the same box, so both match.
        const auto ends = AnnotTessellate::arrowEnds(a.arrowHead);
        const auto geometry = AnnotTessellate::arrowGeometry(
            float(*a.x), float(*a.y), float(x2), float(y2), ends.start, ends.end, a.arrowStyle.value_or("classic"),
            arrowSizeScale(a.arrowSize), float(ctx.lineWidth));
        ctx.M(geometry.shaftStart.x, geometry.shaftStart.y);
        ctx.L(geometry.shaftEnd.x, geometry.shaftEnd.y);
        ctx.S();
        if (a.strokeGradient)
            ctx.applyFill(a.color, a.strokeOpacity.value_or(1) * alpha, a.strokeGradient, boxFor(a.strokeGradient));
        else ctx.fillc(a.color.value_or("#000"), a.strokeOpacity.value_or(1) * alpha);
        for (const auto& head : geometry.heads) {
            for (size_t i = 0; i < head.size(); ++i) {
                if (i == 0) ctx.M(head[i].x, head[i].y);
                else ctx.L(head[i].x, head[i].y);
            }
            ctx.h();
        }
        return ctx.F();
    }
    // A pdf, or an image without data, passes this test by and draws nothing. drawGlow wrote no
    // path for them either, since appendOutlinePath refuses their kind.
    if (type == Kind::Image && a.dataUrl)
        ctx.addImage(portableImageURL(a.dataUrl->str()), *a.x, *a.y, a.w.value_or(0), a.h.value_or(0), a.opacity.value_or(1),
                     a.rotation.value_or(0), a.flipH.value_or(false), a.flipV.value_or(false));
}

std::optional<SingleMarkup> singleAnnotMarkup(const Annotation& a) {
    auto box = AnnotBBoxGeneral::compute(a);
    if (!box) return std::nullopt;
    double glow = 0;
    if (a.gloss) glow = a.gloss->sizePt ? std::max(*a.gloss->sizePt * 4.0 / 3.0, 0.0) : 4;
    // With size 10 the margin is 10·0.5 + 1 = 6, and it never falls below 4. A gloss of 6 pt adds
    // 8 more, so the pad is 14 on every side.
    const double strokeMargin = std::max(a.size ? *a.size * 0.5 + 1 : 1.0, 4.0);
    const double pad = glow + strokeMargin;
    SingleMarkup m;
    m.x = box->l - pad;
    m.y = box->t - pad;
    m.w = std::max(box->r - box->l + 2 * pad, 1.0);
    m.h = std::max(box->b - box->t + 2 * pad, 1.0);
    SvgCtx ctx(m.w, m.h);
    // Passing the padded corner as the offset puts it at 0, 0 of the new document. m.x and m.y
    // keep the place where it belongs in the layout.
    drawAnnot(ctx, a, m.x, m.y);
    m.svg = std::move(ctx).toSVGString();
    return m;
}

}  // namespace kestrilo::SVGExport
