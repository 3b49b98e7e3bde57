/*
 * Turns the labels, ticks, gates and histograms of one plot into calls on a PptxSlideBuilder. Text
 * is first measured with TextLayout and then placed as a box of the measured size; outlines and
 * curves become paths whose points count from the shape's own top left corner. The functions keep
 * no state between calls and append in input order, so later items lie above earlier ones on the
 * slide. Incoming positions get (ix, iy) added, and pixel font sizes and line widths are
 * multiplied by 0.75 to become points. Input that is empty or lacks a needed value is passed over
 * without an error.
 */
#include "pptx_svg/PptxPlotParts.h"

#include "gating/ViewRect.h"
#include "plot_axes/PlotTransform.h"
#include "plots/HistogramSeries.h"
#include "plots/PlotLabels.h"
#include "pptx_svg/ExportShared.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <span>

namespace kestrilo {
namespace {

using Run = PptxSlideBuilder::TextRun;

// The model has no width of its own: w stays 0 with autoWidth set, and the callers read the size
// back from the layout result.
TextLayout::Model labelModel(const std::string& text, double sizePt, const std::string& color, bool bold, bool wrap) {
    TextLayout::Model m;
    m.text = text;
    m.sizePt = sizePt;
    m.color = color;
    m.bold = bold;
    m.align = "left";
    m.autoWidth = true;
    m.w = 0;
    m.noWrap = !wrap;
    m.opacity = 1;
    return m;
}

// The superscript characters of tick labels and what they stand for.
std::optional<char> fromSuperscript(std::string_view s, size_t& pos) {
    // In UTF-8 the keys differ in length, two bytes for ¹ ² ³ and three for the rest, so the match
    // is by substring and not by single char.
    static constexpr std::pair<std::string_view, char> kTable[] = {
        {"⁰", '0'}, {"¹", '1'}, {"²", '2'}, {"³", '3'}, {"⁴", '4'}, {"⁵", '5'},
        {"⁶", '6'}, {"⁷", '7'}, {"⁸", '8'}, {"⁹", '9'}, {"⁻", '-'}};
    for (auto [sup, plain] : kTable)
        if (s.substr(pos, sup.size()) == sup) {
            // Moves past the whole matched sequence; when nothing matches, pos stays where it was.
            pos += sup.size();
            return plain;
        }
    return std::nullopt;
}

}  // namespace

// Reads the rest of the label one superscript at a time and gives up at the first other character,
// so "10³" gives "3" while "100" gives none because its last '0' is a plain digit.
std::optional<std::string> PptxPlotLabels::powerOfTenExponent(const std::string& label) {
    if (label.size() <= 2 || label.compare(0, 2, "10") != 0) return std::nullopt;
    std::string digits;
    bool minus = false;
    for (size_t pos = 2; pos < label.size();) {
        auto c = fromSuperscript(label, pos);
        if (!c) return std::nullopt;
        if (*c == '-') minus = true;
        else digits += *c;
    }
    // "10⁻" has a sign but no digits, so it is treated as ordinary text.
    if (digits.empty()) return std::nullopt;
    return minus ? "-" + digits : digits;
}

void PptxPlotLabels::emit(PptxSlideBuilder& slide, const std::vector<PlotLabels::Label>& labels, double ix, double iy) {
    for (const PlotLabels::Label& label : labels) {
        if (label.text.empty()) continue;
        // A boxed label may wrap, others are measured unwrapped. The result also decides whether
        // the label appears: with no layout it is left out.
        auto result = TextLayout::layout(labelModel(label.text, label.fontPt, label.color, label.bold, label.box));
        if (!result) continue;
        const double W = std::max(result->w, 1.0), H = std::max(result->bh, 1.0);
        std::vector<std::vector<Run>> lines;
        for (const std::string& line : TextLayout::splitLines(TextLayout::normalizeLineBreaks(label.text)))
            lines.push_back({Run{line, label.color, label.bold, false, std::nullopt, label.fontPt, std::nullopt}});
        double X = ix + label.x, Y = iy + label.y;
        // A slide turns a box about its centre, so the unturned box is placed with its centre at
        // (label.x + H/2, label.y - W/2). With W 60, H 12 and a label at (10, 100) the box starts
        // at (-14, 64), and after a quarter turn it covers x 10 to 22 and y 40 to 100.
        if (label.rotate != 0) {
            X = ix + label.x + H / 2 - W / 2;
            Y = iy + label.y - W / 2 - H / 2;
        }
        slide.addTextBox(X, Y, W, H, label.rotate, "left", false, label.color, lines, {}, std::nullopt);
    }
}

// Tick positions hang on the frame's border, so without its four numbers no tick is written at
// all.
void PptxPlotLabels::emitTicks(PptxSlideBuilder& slide, const PlotValue::Dict& frame, double ix, double iy,
                               const std::string& color) {
    const PlotValue::Dict* border = plotvalue::dict(frame, "border");
    if (!border) return;
    auto bx = plotvalue::number(*border, "x"), by = plotvalue::number(*border, "y");
    auto bw = plotvalue::number(*border, "w"), bh = plotvalue::number(*border, "h");
    if (!bx || !by || !bw || !bh) return;
    auto real = [&](std::string_view key, double fallback) {
        const PlotValue* v = plotvalue::get(frame, key);
        return v && v->asDouble() ? *v->asDouble() : fallback;
    };
    const double tf = real("tickFont", 8), tickGap = real("tickGap", 4), yTickGap = real("yTickGap", 5);
    // The frame's tick font is in layout pixels, as the plot draws it; slide text is sized in points.
    const double tickPt = tf * 0.75;

    struct Box {
        std::vector<Run> runs;
        double W = 0, H = 0;
    };
    // Gives the runs of one tick label together with the box size in pixels that the placing code
    // needs.
    auto boxOf = [&](const std::string& label) {
        Box b;
        std::string measured = label;
        if (auto exponent = powerOfTenExponent(label)) {
            // The size is measured on the flat text, such as "10-2", at full tick size, while the
            // runs raise the exponent as "sup".
            measured = "10" + *exponent;
            b.runs = {Run{"10", color, false, false, std::nullopt, tickPt, std::nullopt},
                      Run{*exponent, color, false, false, std::nullopt, tickPt, "sup"}};
        } else {
            b.runs = {Run{label, color, false, false, std::nullopt, tickPt, std::nullopt}};
        }
        if (auto r = TextLayout::layout(labelModel(measured, tickPt, color, false, false))) {
            b.W = std::max(r->w, 1.0);
            b.H = std::max(r->bh, 1.0);
        } else {
            b.W = tf * double(Unicode::characterCount(measured)) * 0.6;
            b.H = tickPt * 1.3333333333333333 * 1.25;
        }
        return b;
    };
    // Shared walk over one tick list; a tick without a position or with an empty label is skipped,
    // and place only decides where the box goes. Entries are dereferenced as dictionaries
    // unchecked, which relies on dictList returning a list of dictionaries.
    auto each = [&](std::string_view key, auto place) {
        const PlotValue::List* ticks = plotvalue::dictList(frame, key);
        if (!ticks) return;
        for (const PlotValue& tick : *ticks) {
            auto pos = plotvalue::number(*tick.asDict(), "pos");
            const std::string* label = plotvalue::text(*tick.asDict(), "label");
            if (!pos || !label || label->empty()) continue;
            Box b = boxOf(*label);
            place(*pos, b);
        }
    };
    each("xTicks", [&](double pos, Box& b) {
        // The text's middle lies a gap and half a font size below the border: with y 10, h 200 and
        // the default font and gap it is iy + 218.
        const double centre = iy + *by + *bh + tickGap + tf * 0.5;
        slide.addTextBox(ix + pos - b.W / 2, centre - b.H / 2, b.W, b.H, 0, "center", false, color, {b.runs}, {},
                         std::nullopt);
    });
    each("yTicks", [&](double pos, Box& b) {
        // The box ends at this edge and its text is right aligned, so labels of different length
        // line up beside the axis.
        const double right = ix + *bx - yTickGap;
        slide.addTextBox(right - b.W, iy + pos - b.H / 2, b.W, b.H, 0, "right", false, color, {b.runs}, {},
                         std::nullopt);
    });
}

void PptxPlotGates::emit(PptxSlideBuilder& slide, const PlotValue::List& outlines, double ix, double iy) {
    for (const PlotValue& value : outlines) {
        const PlotValue::Dict* o = value.asDict();
        if (!o || o->empty()) continue;
        const PlotValue::List* ptsList = plotvalue::list(*o, "pts");
        if (!ptsList) continue;
        const auto read = ExportShared::numbers(*ptsList);
        // The list is flat, x then y, so four numbers are the two points a line needs at least.
        if (!read || read->size() < 4) continue;
        const std::vector<double>& pts = *read;
        const bool closed = plotvalue::boolean(*o, "closed").value_or(false);
        const std::string* colorText = plotvalue::text(*o, "color");
        const std::string color = colorText ? *colorText : "#ee1111";
        const PlotValue* lw = plotvalue::get(*o, "lineWidth");
        const double width = lw && lw->asDouble() ? *lw->asDouble() * 0.75 : 0.75;
        double minX = pts[0], minY = pts[1], maxX = pts[0], maxY = pts[1];
        // The bounds become the shape's frame. The test on i + 1 leaves out a last x that has no
        // y.
        for (size_t i = 0; i + 1 < pts.size(); i += 2) {
            minX = std::min(minX, pts[i]);
            maxX = std::max(maxX, pts[i]);
            minY = std::min(minY, pts[i + 1]);
            maxY = std::max(maxY, pts[i + 1]);
        }
        std::vector<PptxSlideBuilder::PathCmd> path;
        for (size_t i = 0; i + 1 < pts.size(); i += 2) {
            const double x = pts[i] - minX, y = pts[i + 1] - minY;
            path.push_back(i == 0 ? PptxSlideBuilder::PathCmd::moveTo(x, y) : PptxSlideBuilder::PathCmd::lineTo(x, y));
        }
        // A purely horizontal or vertical outline has no height or width, so 0.01 stands in for
        // it. The shape has no fill, only its stroke.
        slide.addCustGeom(ix + minX, iy + minY, std::max(maxX - minX, 0.01), std::max(maxY - minY, 0.01), 0, closed,
                          path, "none", std::nullopt, color, width, 1, std::nullopt, std::nullopt, std::nullopt);
    }
}

void PptxPlotHist::emit(PptxSlideBuilder& slide, const std::vector<PDFVectorExport::HistSeriesInput>& series,
                        const PlotTransform& xTrans, const ViewRect& area, double heightScale, const std::string& norm,
                        double ix, double iy, int64_t smoothRadius) {
    // Written as a negated comparison so that NaN ends the call too.
    if (!(area.w > 0) || !(area.h > 0)) return;
    std::vector<std::span<const float>> xs;
    // The spans only view the samples, so series must stay unchanged while the heights are
    // computed.
    for (const auto& s : series) xs.emplace_back(s.x);
    const auto heights = MetalDensityCompute::histSeriesHeights01(xs, xTrans, heightScale, norm, smoothRadius);
    const double w = area.w, h = area.h;
    using Cmd = PptxSlideBuilder::PathCmd;
    for (size_t i = 0; i < series.size() && i < heights.size(); ++i) {
        const auto& hk = heights[i];
        std::vector<Cmd> fill{Cmd::moveTo(0, h)};
        // Slide y grows downwards, so height 1 lands at y 0 and height 0 at the baseline h. The
        // closing x of w * 0.995 equals w * 199 / 200, the position of bin 199.
        for (int k = 0; k < MetalDensityCompute::kHistBins; ++k) fill.push_back(Cmd::lineTo(w * k / 200, h - h * hk[k]));
        fill.push_back(Cmd::lineTo(w * 0.995, h));
        slide.addCustGeom(area.x + ix, area.y + iy, w, h, 0, true, fill, series[i].fillColor, series[i].fillAlpha,
                          std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt);
        // The curve is a second, open shape above the fill, so the baseline and the sides get no
        // stroke.
        std::vector<Cmd> line{Cmd::moveTo(0, h - h * hk[0])};
        for (int k = 1; k < MetalDensityCompute::kHistBins; ++k) line.push_back(Cmd::lineTo(w * k / 200, h - h * hk[k]));
        slide.addCustGeom(area.x + ix, area.y + iy, w, h, 0, false, line, "none", std::nullopt, series[i].lineColor,
                          series[i].lineWidth > 0 ? series[i].lineWidth * 0.75 : 1.125, 1, std::nullopt, std::nullopt,
                          std::nullopt);
    }
}

}  // namespace kestrilo
