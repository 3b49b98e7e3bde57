// Charts drawn as plain shapes: bars, lines, areas, scatter markers and pie or doughnut slices, with
// the chart's title, legend, gridlines, axes with their labels and data labels. Counts of ticks are
// bounded: the numbers come from the file.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxXml.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "vector_common/PPTXVectorMath.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

namespace {

constexpr int64_t kMaxChartTicks = 1000;
constexpr size_t kMaxLabelledPoints = 2000;  // data labels and markers of one chart
constexpr double kTickMark = 4.25;           // an axis's tick marks, LibreOffice's 1.5 mm
constexpr const char* kChartDefaultColor = "#4472C4";

// How far an axis's tick marks reach out of the plot and into it, as its "majorTickMark" asks
// ("none", "in", "out", "cross"); any other value, or none, is `absent`'s.
struct TickMarks {
    double outside = 0, inside = 0;
};
TickMarks tickMarks(XmlElement axis, std::string_view absent) {
    std::string_view mark = attributeValue(firstChildElement(axis, "majorTickMark"), "val").value_or(absent);
    if (mark != "none" && mark != "in" && mark != "out" && mark != "cross") mark = absent;
    return {mark == "out" || mark == "cross" ? kTickMark : 0.0, mark == "in" || mark == "cross" ? kTickMark : 0.0};
}

struct ChartSeries {
    std::string name;
    std::string color = kChartDefaultColor;
    double fillAlpha = 1.0;                // of the "spPr/solidFill" colour
    std::optional<std::string> lineColor;  // "spPr/ln" when it names one
    std::optional<double> lineWidth;
    bool lineHidden = false;               // "spPr/ln" says noFill
    std::vector<double> values;
    std::vector<bool> blanks;  // per value: a cell the file leaves blank (its value 0)
    std::vector<std::string> cats;
    std::vector<double> xValues;
    XmlElement element;
};

// A cache's numbers, each at its point's index: a blank cell is written as no point, and counts as 0
// (the blank's default display) with its place kept, marked in `blanks`. Indices that do not rise are
// taken in order; a gap may not outgrow the points the cache holds (a claimed index far out costs nothing).
std::vector<double> chartNumbers(XmlElement source, std::vector<bool>* blanks = nullptr) {
    std::vector<double> out;
    const std::vector<XmlElement> points = descendantElements(source, "pt");
    const size_t limit = 2 * points.size() + 1024;
    for (const XmlElement& point : points) {
        const XmlElement v = firstChildElement(point, "v");
        if (!v) continue;
        const std::optional<double> number = parseNumber(std::string_view(v.text()));
        if (!number) continue;
        const std::optional<double> idx = numberAttribute(point, "idx");
        size_t at = out.size();
        if (idx && *idx >= double(out.size()) && *idx < double(limit)) at = size_t(*idx);
        if (at >= limit) break;
        if (blanks) blanks->resize(at, true);
        out.resize(at, 0.0);
        out.push_back(*number);
        if (blanks) blanks->push_back(false);
    }
    return out;
}

JSONValue::Array pointList(const std::vector<std::pair<double, double>>& points) {
    JSONValue::Array list;
    for (const auto& [px, py] : points) list.emplace_back(JSONValue::Array{px, py});
    return list;
}

std::string chartLabelText(double v) {
    const double rounded = std::round(v);
    if (v == rounded && std::abs(v) < 9.0e18) return NumberText::integer(int64_t(rounded));
    return NumberText::general(v, 6);
}

// A value as a number format of the file writes it: the decimals of the format's first section and
// its thousands separator; "General" and anything unread as the axis labels are written.
std::string formattedValue(double v, std::string_view format) {
    const size_t section = format.find(';');
    format = format.substr(0, section);
    const bool percent = format.find('%') != std::string_view::npos;
    if (percent) v *= 100;
    const size_t zero = format.find_first_of("0#");
    if (zero == std::string_view::npos || !std::isfinite(v) || std::abs(v) >= 1e15) {
        return chartLabelText(v) + (percent ? "%" : "");
    }
    int64_t decimals = 0;
    if (const size_t dot = format.find('.'); dot != std::string_view::npos) {
        for (size_t i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i) ++decimals;
    }
    // Halves away from zero, as spreadsheets round what they show.
    const double scale = std::pow(10.0, double(std::min<int64_t>(decimals, 15)));
    std::string text = NumberText::fixed(std::round(v * scale) / scale, int(decimals));
    if (format.find(',') != std::string_view::npos) {
        const size_t start = text[0] == '-' ? 1 : 0;
        size_t end = text.find('.');
        if (end == std::string::npos) end = text.size();
        for (size_t at = end; at > start + 3; at -= 3) text.insert(at - 3, ",");
    }
    return text + (percent ? "%" : "");
}

// (axis maximum, step) for a data maximum.
// The automatic axis of a chart from zero to data up to v, as spreadsheet programs draw it: 5 % room
// above the largest value, then the smallest step of 1, 2 or 5 times a power of ten that spans it in at
// most ten intervals. A maximum the chart sets itself gets no room.
std::pair<double, double> niceAxisScale(double v, bool headroom = true) {
    if (!(v > 0) || !std::isfinite(v)) return {1, 1};
    const double top = headroom ? v * 1.05 : v;
    if (!std::isfinite(top)) return {v, v};
    double step = std::pow(10.0, std::floor(std::log10(top / 10)));
    for (int k = 0; std::ceil(top / step - 1e-9) > 10 && k < 4; ++k) step *= k % 3 == 1 ? 2.5 : 2;
    return {step * std::ceil(top / step - 1e-9), step};
}

// Points of text in `sz` hundredths of a point on the first "defRPr" or "rPr" below the element.
std::optional<double> textSizeBelow(XmlElement element) {
    for (const char* name : {"defRPr", "rPr"}) {
        if (auto sz = numberAttribute(firstDescendantElement(element, name), "sz"); sz && *sz > 0)
            return std::min(*sz / 100.0, 400.0);
    }
    return std::nullopt;
}

// The text of a title's rich text: its paragraphs joined by line feeds.
std::string richText(XmlElement rich) {
    std::string out;
    for (const XmlElement& p : descendantElements(rich, "p")) {
        std::string line;
        for (const XmlElement& t : descendantElements(p, "t")) line += t.text();
        if (!out.empty()) out += "\n";
        out += line;
    }
    return out;
}

// The text properties of an axis's labels: its own "txPr", not those of its title.
XmlElement labelText(XmlElement axis) { return firstChildElement(axis, "txPr"); }

bool flagOn(XmlElement parent, std::string_view name) {
    const XmlElement flag = firstChildElement(parent, name);
    // CT_Boolean's "val" defaults to true.
    return flag && (!attributeValue(flag, "val") || isTrue(attributeValue(flag, "val")));
}

// A chart's shapes, each charged to the import's budget (with the points it holds) as it is made;
// past the budget they are dropped.
struct ChartShapes {
    const SorPPTXImport& importer;
    std::vector<AnnotationDict> shapes;
    void push_back(AnnotationDict shape) {
        if (!importer.takeObjects(1)) return;
        auto points = shape.find("points");
        if (points == shape.end()) points = shape.find("commands");
        const JSONValue::Array* list = points == shape.end() ? nullptr : points->second.asArray();
        if (list && !importer.takePathPoints(list->size())) return;
        shapes.push_back(std::move(shape));
    }
};

}  // namespace

std::vector<AnnotationDict> SorPPTXImport::readChart(double x, double y, double w, double h, XmlElement chartSpace,
                                                     const PlacementTransform& transform) const {
    const XmlElement chart = firstDescendantElement(chartSpace, "chart");
    const XmlElement plotArea = firstDescendantElement(chartSpace, "plotArea");
    if (!plotArea) return {};
    std::string kind;
    XmlElement kindElement;
    for (const char* candidate : {"barChart", "lineChart", "scatterChart", "pieChart", "doughnutChart", "areaChart"}) {
        if ((kindElement = firstChildElement(plotArea, candidate))) {
            kind = candidate;
            break;
        }
    }
    if (!kindElement) return {};
    const bool pie = kind == "pieChart" || kind == "doughnutChart";

    std::vector<ChartSeries> series;
    for (const XmlElement& ser : childElements(kindElement, "ser")) {
        ChartSeries s;
        s.element = ser;
        if (const XmlElement v = firstDescendantElement(firstChildElement(ser, "tx"), "v")) s.name = v.text();
        const XmlElement spPr = firstChildElement(ser, "spPr");
        const XmlElement ln = firstChildElement(spPr, "ln");
        const ColorAndAlpha fill = firstChildColor(firstChildElement(spPr, "solidFill"));
        std::optional<std::string> color = fill.color;
        if (color) s.fillAlpha = std::clamp(fill.alpha, 0.0, 1.0);
        s.lineColor = firstChildColor(firstChildElement(ln, "solidFill")).color;
        if (!color) color = s.lineColor;
        if (color) s.color = *color;
        s.lineHidden = bool(firstChildElement(ln, "noFill"));
        if (auto lw = numberAttribute(ln, "w"); lw && *lw > 0) s.lineWidth = std::clamp(*lw / 12700.0, 0.25, 50.0);
        XmlElement values = firstChildElement(ser, "val");
        if (!values) values = firstChildElement(ser, "yVal");
        s.values = chartNumbers(values, &s.blanks);
        s.xValues = chartNumbers(firstChildElement(ser, "xVal"));
        for (const XmlElement& point : descendantElements(firstChildElement(ser, "cat"), "pt")) {
            const XmlElement v = firstChildElement(point, "v");
            s.cats.push_back(v ? v.text() : std::string());
        }
        series.push_back(std::move(s));
    }
    if (series.empty()) return {};

    const XmlElement catAx = firstChildElement(plotArea, "catAx") ? firstChildElement(plotArea, "catAx")
                                                                   : firstChildElement(plotArea, "dateAx");
    const std::vector<XmlElement> valAxes = childElements(plotArea, "valAx");
    // A scatter chart's first value axis runs across, its second up; every other kind has one up.
    const XmlElement valAx = kind == "scatterChart" && valAxes.size() > 1 ? valAxes[1] : firstChildElement(plotArea, "valAx");
    const XmlElement xAx = kind == "scatterChart" && valAxes.size() > 1 ? valAxes[0] : catAx;
    const std::string barDir(attributeValue(firstChildElement(kindElement, "barDir"), "val").value_or("col"));
    const std::string grouping(attributeValue(firstChildElement(kindElement, "grouping"), "val").value_or("clustered"));
    const bool stacked = (grouping == "stacked" || grouping == "percentStacked") && kind != "scatterChart";
    const bool percent = grouping == "percentStacked" && stacked;
    const bool horizontal = kind == "barChart" && barDir == "bar";
    // Held to the ranges the chart schema allows, so a bar never gets an infinite width.
    const double gap =
        std::clamp(numberAttribute(firstChildElement(kindElement, "gapWidth"), "val").value_or(150), 0.0, 500.0) / 100.0;
    const double overlapFactor =
        stacked ? 0 : 100 - std::clamp(numberAttribute(firstChildElement(kindElement, "overlap"), "val").value_or(0), -100.0, 100.0);
    const double fs = textSizeBelow(labelText(valAx)).value_or(10);
    const double catFs = textSizeBelow(labelText(catAx)).value_or(fs);
    const XmlElement axisLine = firstChildElement(firstChildElement(valAx, "spPr"), "ln");
    const std::string axisColor = firstChildColor(firstChildElement(axisLine, "solidFill")).color.value_or("#000000");
    const double axisWidth = std::max(numberAttribute(axisLine, "w").value_or(0) / 12700.0, 0.75);
    auto textColor = [&](XmlElement element) {
        return firstChildColor(firstChildElement(firstDescendantElement(element, "defRPr"), "solidFill")).color.value_or("#000000");
    };
    const bool catHidden = !catAx || isTrue(attributeValue(firstChildElement(catAx, "delete"), "val"));
    const bool valHidden = isTrue(attributeValue(firstChildElement(valAx, "delete"), "val"));
    const bool frameHidden =
        bool(firstChildElement(firstChildElement(firstChildElement(plotArea, "spPr"), "ln"), "noFill"));
    const bool catReversed = attributeValue(firstDescendantElement(catAx, "orientation"), "val") == "maxMin";
    // Where the value axis crosses the categories: "between" them puts each point of a line or an
    // area in the middle of its category, "midCat" puts the first and last on the plot's edges.
    const std::string crossBetween(attributeValue(firstChildElement(valAx, "crossBetween"), "val")
                                       .value_or(kind == "lineChart" ? "between" : "midCat"));
    const bool pointsOnEdges = (kind == "lineChart" || kind == "areaChart") && crossBetween == "midCat";

    auto map = [&](double px, double py) { return std::pair{transform.mapX(px, py), transform.mapY(px, py)}; };
    auto boxDict = [&](double ax, double ay, double bx, double by) {
        return PptxDict::rectBetween(map(ax, ay), map(bx, by));
    };
    ChartShapes out{*this, {}};
    // A text's face: the one its own properties name, else the chart's, else the theme's body face,
    // as for a run of a slide's text that names none.
    const XmlElement chartText = firstChildElement(chartSpace, "txPr");
    auto faceOf = [&](XmlElement element) -> std::optional<std::string> {
        for (const XmlElement& source : {element, chartText}) {
            for (const char* name : {"defRPr", "rPr"})
                if (std::optional<std::string> face = resolveTypeface(firstDescendantElement(source, name))) return face;
        }
        return themeMinorFont;
    };
    // The width of a text's widest line in the face it is set in; an estimate where no face measures it.
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    auto textWidth = [&](std::string_view value, double size, XmlElement source) {
        const std::optional<std::string> face = faceOf(source);
        const int64_t generic = !face                          ? 0
                                : TextLayout::monoFontName(*face)  ? 2
                                : TextLayout::serifFontName(*face) ? AnnotFontResolver::kSerifFamily
                                                                   : 0;
        const int64_t family = face ? fonts.familyForName(*face, generic) : generic;
        double widest = 0;
        for (size_t start = 0;;) {
            const size_t end = value.find('\n', start);
            const std::string_view piece = value.substr(start, end - start);
            const double measured = fonts.measure(piece, family, false, false, size);
            widest = std::max(widest, measured > 0 ? measured : PPTXVectorMath::estimatedEmWidth(piece) * size * 1.05);
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
        return widest;
    };
    auto text = [&](double tx, double ty, double tw, const std::string& value, double size, const std::string& color,
                    const char* align, XmlElement source, double rotation = 0) {
        const auto [lx, ly] = map(tx, ty);
        AnnotationDict label;
        label["type"] = "text";
        if (const std::optional<std::string> face = faceOf(source)) {
            label["fontName"] = *face;
            if (TextLayout::monoFontName(*face)) label["mono"] = true;
        }
        label["x"] = lx;
        label["y"] = ly;
        label["text"] = value;
        label["size"] = size;
        label["color"] = color;
        label["fillColor"] = "transparent";
        label["textAlign"] = align;
        label["w"] = std::max(tw, 1.0);
        label["autoWidth"] = false;
        label["noWrap"] = true;
        if (rotation != 0) label["rotation"] = rotation;
        out.push_back(std::move(label));
    };
    auto line = [&](double ax, double ay, double bx, double by, const std::string& color, double width) {
        out.push_back(PptxDict::lineBetween(map(ax, ay), map(bx, by), color, width));
    };
    auto swatch = [&](double sx, double sy, double side, const std::string& color) {
        AnnotationDict box = boxDict(sx, sy, sx + side, sy + side);
        box["color"] = "transparent";
        box["size"] = 0.0;
        box["fillColor"] = color;
        out.push_back(std::move(box));
    };

    // A series' markers: its own "marker", else what the chart kind shows.
    const bool scatter = kind == "scatterChart";
    const std::string scatterStyle(attributeValue(firstChildElement(kindElement, "scatterStyle"), "val").value_or("lineMarker"));
    const bool chartMarkers = kind == "lineChart" ? flagOn(kindElement, "marker")
                                                  : scatter && scatterStyle != "line" && scatterStyle != "smooth";
    struct Marker {
        std::string symbol;  // "none" when the series shows none
        double r = 0;
        std::string fill;
        std::optional<std::string> outline;  // "spPr/ln" of the marker
        double outlineWidth = 0.75;
    };
    auto markerOf = [&](const ChartSeries& s) {
        Marker m;
        const XmlElement marker = firstChildElement(s.element, "marker");
        m.symbol = attributeValue(firstChildElement(marker, "symbol"), "val").value_or(chartMarkers ? "auto" : "none");
        if (kind == "areaChart" || kind == "barChart" || pie || !(marker || chartMarkers)) m.symbol = "none";
        const double size = std::clamp(numberAttribute(firstChildElement(marker, "size"), "val").value_or(5), 2.0, 72.0);
        m.r = scatter && !marker ? std::max(fs * 0.22, 1.5) : size / 2;
        const XmlElement markerShape = firstChildElement(marker, "spPr");
        m.fill = firstChildColor(firstChildElement(markerShape, "solidFill")).color.value_or(s.lineColor.value_or(s.color));
        const XmlElement outline = firstChildElement(markerShape, "ln");
        m.outline = firstChildColor(firstChildElement(outline, "solidFill")).color;
        if (auto lw = numberAttribute(outline, "w"); lw && *lw > 0) m.outlineWidth = std::min(*lw / 12700.0, m.r);
        return m;
    };
    // Around a point already on the slide.
    auto drawMarker = [&](const Marker& m, double px, double py) {
        const double r = m.r;
        AnnotationDict dot;
        if (m.symbol == "square") {
            dot = PptxDict::rectBetween({px - r, py - r}, {px + r, py + r});
        } else if (m.symbol == "diamond" || m.symbol == "triangle") {
            dot["type"] = "polygon";
            dot["points"] = m.symbol == "diamond" ? pointList({{px, py - r}, {px + r, py}, {px, py + r}, {px - r, py}})
                                                  : pointList({{px, py - r}, {px + r, py + r}, {px - r, py + r}});
            dot["closed"] = true;
        } else {
            dot["type"] = "ellipse";
            dot["x"] = px - r;
            dot["y"] = py - r;
            dot["w"] = 2 * r;
            dot["h"] = 2 * r;
        }
        dot["fillColor"] = m.fill;
        dot["color"] = m.outline.value_or("transparent");
        dot["size"] = m.outline ? m.outlineWidth : 0.0;
        out.push_back(std::move(dot));
    };
    // Lines that a series draws: those of a line chart, or of a scatter chart whose style has them.
    auto drawsLine = [&](const ChartSeries& s) {
        if (s.lineHidden) return false;
        return kind == "lineChart" || (scatter && scatterStyle != "marker" && scatterStyle != "none");
    };

    // Pie and doughnut slices take their colours point by point.
    static const char* palette[] = {"#4472C4", "#ED7D31", "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47"};
    std::vector<std::string> sliceColors;
    // Each slice's outline: its point's own, else its series', else a thin white one between slices.
    struct SliceOutline {
        std::string color = "#FFFFFF";
        double width = 0.75;
    };
    std::vector<SliceOutline> sliceOutlines;
    if (pie) {
        const ChartSeries& first = series.front();
        SliceOutline seriesOutline;
        if (first.lineHidden) seriesOutline = {"transparent", 0.0};
        else {
            if (first.lineColor) seriesOutline.color = *first.lineColor;
            if (first.lineWidth) seriesOutline.width = *first.lineWidth;
        }
        std::vector<std::string> pointColors;
        std::vector<SliceOutline> pointOutlines;
        for (const XmlElement& dPt : childElements(first.element, "dPt")) {
            const XmlElement spPr = firstChildElement(dPt, "spPr");
            pointColors.push_back(firstChildColor(firstChildElement(spPr, "solidFill")).color.value_or(kChartDefaultColor));
            SliceOutline own = seriesOutline;
            if (const XmlElement ln = firstChildElement(spPr, "ln")) {
                if (firstChildElement(ln, "noFill")) own = {"transparent", 0.0};
                else {
                    if (auto color = firstChildColor(firstChildElement(ln, "solidFill")).color) own.color = *color;
                    if (auto lw = numberAttribute(ln, "w"); lw && *lw > 0) own.width = std::clamp(*lw / 12700.0, 0.25, 50.0);
                }
            }
            pointOutlines.push_back(own);
        }
        for (size_t i = 0; i < first.values.size(); ++i) {
            sliceColors.push_back(i < pointColors.size() ? pointColors[i] : std::string(palette[i % 6]));
            sliceOutlines.push_back(i < pointOutlines.size() ? pointOutlines[i] : seriesOutline);
        }
    }

    // Title: its own text, or the single series' name when the title has none.
    // Office programs keep the chart's contents a fiftieth of its size in from each edge; `top` is where
    // the title's band ends, and the plot keeps that fiftieth below it.
    const double marginX = w * 0.02, marginY = h * 0.02;
    double top = 0, bottom = h - marginY, left = marginX, right = w - marginX;
    if (const XmlElement title = firstChildElement(chart, "title")) {
        std::string value = richText(firstDescendantElement(title, "rich"));
        if (value.empty() && series.size() == 1) value = series.front().name;
        if (!value.empty()) {
            const double size = textSizeBelow(title).value_or(14);
            // In a band of a line's height and most of its size again, as LibreOffice sets it.
            text(x, y + marginY + size * 0.55, w, value, size, textColor(title), "center", title);
            const double lines = double(std::count(value.begin(), value.end(), '\n') + 1);
            top += marginY + size * (1.12 * lines + 0.82);
        }
    }

    // Legend: the series, or the slices of a pie, each a swatch and its name.
    if (const XmlElement legend = firstChildElement(chart, "legend")) {
        const std::string pos(attributeValue(firstChildElement(legend, "legendPos"), "val").value_or("r"));
        const double size = textSizeBelow(legend).value_or(10);
        struct Entry {
            std::string name, color;
            const ChartSeries* series = nullptr;  // for the key of a line: its line and marker
        };
        std::vector<Entry> entries;
        if (pie) {
            for (size_t i = 0; i < sliceColors.size(); ++i)
                entries.push_back({i < series.front().cats.size() ? series.front().cats[i] : std::string(), sliceColors[i]});
        } else {
            for (const ChartSeries& s : series)
                entries.push_back({s.name, s.lineColor && kind == "lineChart" ? *s.lineColor : s.color, &s});
        }
        const bool lineKeys = kind == "lineChart" || scatter;
        const double side = size * 0.6, row = size * 1.26;
        // The key of a line is a stretch of that line with its marker on it.
        const double keyW = lineKeys ? size * 2.2 : side;
        auto key = [&](const Entry& entry, double kx, double ky) {
            if (!lineKeys || !entry.series) return swatch(kx, ky + (row - side) / 2, side, entry.color);
            const ChartSeries& s = *entry.series;
            if (drawsLine(s)) {
                line(kx, ky + row / 2, kx + keyW, ky + row / 2, s.lineColor.value_or(s.color),
                     std::min(s.lineWidth.value_or(1.75), row / 2));
            }
            Marker m = markerOf(s);
            if (m.symbol == "none") return;
            m.r = std::min(m.r, row / 2);
            const auto [mx, my] = map(kx + keyW / 2, ky + row / 2);
            drawMarker(m, mx, my);
        };
        const std::string color = textColor(legend);
        if (!entries.empty() && (pos == "r" || pos == "l")) {
            double widest = 0;
            for (const auto& entry : entries) widest = std::max(widest, textWidth(entry.name, size, legend));
            // The names end (or the keys start) 0.94 of their size in from the chart's edge, and the plot
            // keeps its fiftieth and a third of their size clear of the legend, where LibreOffice puts them.
            const double legendW = std::min(keyW + size * 0.28 + widest, w * 0.45);
            const double lx = pos == "r" ? x + w - legendW - size * 0.94 : x + size * 0.94;
            // Centred on the whole chart, as the office programs place a legend at the side; clear of the title.
            double ly = y + std::max(top, (h - row * double(entries.size())) / 2);
            for (const Entry& entry : entries) {
                key(entry, lx, ly);
                text(lx + keyW + size * 0.28, ly + (row - size * 1.2) / 2, widest + size, entry.name, size, color, "left", legend);
                ly += row;
            }
            if (pos == "r") right = std::min(right, lx - x - marginX - size * 0.33);
            else left = std::max(left, lx - x + legendW + marginX + size * 0.33);
        } else if (!entries.empty()) {
            double total = 0;
            // Entries a key, a little room, the name and two thirds of the size apart, the row centred.
            for (const auto& entry : entries) total += keyW + size * 0.28 + textWidth(entry.name, size, legend) + size * 0.68;
            total -= size * 0.68;
            double lx = x + std::max((w - total) / 2, 0.0);
            const double ly = pos == "t" ? y + top : y + h - size * 0.78 - row / 2;
            for (const Entry& entry : entries) {
                key(entry, lx, ly);
                const double tw = textWidth(entry.name, size, legend);
                text(lx + keyW + size * 0.28, ly + (row - size * 1.2) / 2, tw + size * 0.5, entry.name, size, color, "left", legend);
                lx += keyW + size * 0.28 + tw + size * 0.68;
            }
            if (pos == "t") top += row + size * 0.3;
            else bottom -= size * 1.38 + marginY;
        }
    }

    const XmlElement seriesLabels = firstChildElement(kindElement, "dLbls");
    // The labels of one point: its own "dLbl", else its series' "dLbls", else the chart kind's.
    auto labelsOf = [&](const ChartSeries& s, size_t point) {
        XmlElement labels = firstChildElement(s.element, "dLbls");
        if (!labels) labels = seriesLabels;
        for (const XmlElement& own : childElements(labels, "dLbl")) {
            const auto idx = numberAttribute(firstChildElement(own, "idx"), "val");
            if (idx && *idx == double(point)) return own;
        }
        return labels;
    };
    // Where a point's label sits: its own label's position, else the one its series' or the chart kind's
    // labels give (a point's label that names none takes it from them, as LibreOffice reads it).
    auto labelPosition = [&](const ChartSeries& s, size_t point) {
        for (const XmlElement& labels : {labelsOf(s, point), firstChildElement(s.element, "dLbls"), seriesLabels}) {
            if (auto pos = attributeValue(firstChildElement(labels, "dLblPos"), "val")) return std::string(*pos);
        }
        return std::string();
    };

    if (pie) {
        const ChartSeries& first = series.front();
        double total = 0;
        for (double value : first.values) total += value;
        if (!(total > 0) || !std::isfinite(total)) return {};
        // The pie fills the plot's room, its fiftieth in from the title's band, the legend and the edges.
        const double plotTop = top + marginY;
        const double plotW = std::max(right - left, 1.0), plotH = std::max(bottom - plotTop, 1.0);
        const double radius = std::min(plotW, plotH) * 0.5;
        const double hole = numberAttribute(firstChildElement(kindElement, "holeSize"), "val").value_or(50);
        const double inner = kind == "doughnutChart" ? radius * std::clamp(hole, 10.0, 90.0) / 100 : 0;
        const double cx = x + left + plotW / 2, cy = y + plotTop + plotH / 2;
        const double labelSize = textSizeBelow(labelsOf(first, 0)).value_or(10);
        const std::string labelColor = textColor(labelsOf(first, 0));
        double angle = -M_PI / 2;
        std::vector<std::tuple<double, double, std::string>> sliceLabels;
        for (size_t i = 0; i < first.values.size(); ++i) {
            const double sweep = first.values[i] / total * 2 * M_PI;
            if (!std::isfinite(sweep)) continue;
            // The slice's arcs as cubic segments, a quarter turn at most each: a chord would cut inside the circle.
            JSONValue::Array commands;
            auto at = [&](double px, double py) {
                const auto [mx, my] = map(px, py);
                return GeoPoint{mx, my};
            };
            auto arc = [&](double r, double from, double turn) {
                for (const ArcCubic& c : ellipticalArcCubics(cx, cy, r, r, from, turn))
                    commands.emplace_back(bezierCurve(at(c.control1.x, c.control1.y), at(c.control2.x, c.control2.y),
                                                      at(c.end.x, c.end.y)));
            };
            if (kind == "doughnutChart") {
                commands.emplace_back(bezierMove(at(cx + radius * std::cos(angle), cy + radius * std::sin(angle))));
                arc(radius, angle, sweep);
                commands.emplace_back(bezierLine(at(cx + inner * std::cos(angle + sweep), cy + inner * std::sin(angle + sweep))));
                arc(inner, angle + sweep, -sweep);
            } else {
                commands.emplace_back(bezierMove(at(cx, cy)));
                commands.emplace_back(bezierLine(at(cx + radius * std::cos(angle), cy + radius * std::sin(angle))));
                arc(radius, angle, sweep);
            }
            AnnotationDict slice = bezierDictionary(std::move(commands), true, sliceOutlines[i].color, sliceColors[i],
                                                    sliceOutlines[i].width);
            out.push_back(std::move(slice));
            const XmlElement dLbls = labelsOf(first, i);
            const std::string format(attributeValue(firstChildElement(dLbls, "numFmt"), "formatCode").value_or("General"));
            std::string label;
            if (flagOn(dLbls, "showCatName") && i < first.cats.size()) label = first.cats[i];
            if (flagOn(dLbls, "showVal")) label += (label.empty() ? "" : " ") + formattedValue(first.values[i], format);
            if (flagOn(dLbls, "showPercent"))
                label += (label.empty() ? "" : " ") + NumberText::integer(int64_t(std::lround(first.values[i] / total * 100))) + "%";
            if (!label.empty() && sliceLabels.size() < kMaxLabelledPoints) {
                // A label centred on its slice sits halfway out; any other pie label a little further.
                const bool centred = labelPosition(first, i) == "ctr";
                const double mid = angle + sweep / 2,
                             r = (radius + inner) / 2 + (kind == "pieChart" && !centred ? radius * 0.15 : 0);
                sliceLabels.emplace_back(cx + r * std::cos(mid), cy + r * std::sin(mid), label);
            }
            angle += sweep;
        }
        for (const auto& [lx, ly, label] : sliceLabels) {
            const double tw = textWidth(label, labelSize, labelsOf(first, 0)) + labelSize;
            text(lx - tw / 2, ly - labelSize * 0.6, tw, label, labelSize, labelColor, "center", labelsOf(first, 0));
        }
        return std::move(out.shapes);
    }

    // Value range, from the stacked sums when the series stack.
    const size_t categories = [&] {
        size_t n = 1;
        for (const ChartSeries& s : series) n = std::max(n, s.values.size());
        return n;
    }();
    // Each category's total over the series, summed once: a bar's share divides by it.
    std::vector<double> categorySums;
    if (percent) {
        categorySums.assign(categories, 0.0);
        for (const ChartSeries& s : series)
            for (size_t c = 0; c < s.values.size() && c < categories; ++c) categorySums[c] += std::abs(s.values[c]);
    }
    auto stackedValue = [&](size_t s, size_t c) {
        const double v = c < series[s].values.size() ? series[s].values[c] : 0;
        if (!percent) return v;
        const double sum = categorySums[c];
        return sum > 0 ? v / sum * 100 : 0;
    };
    double dataMax = 0, minV = 0;
    bool anyValue = false;
    auto include = [&](double value) {
        dataMax = anyValue ? std::max(dataMax, value) : value;
        minV = anyValue ? std::min(minV, value) : value;
        anyValue = true;
    };
    if (stacked) {
        for (size_t c = 0; c < categories; ++c) {
            double up = 0, down = 0;
            for (size_t s = 0; s < series.size(); ++s) {
                const double v = stackedValue(s, c);
                (v >= 0 ? up : down) += v;
            }
            include(up);
            include(down);
        }
    } else {
        for (const ChartSeries& s : series)
            for (double value : s.values) include(value);
    }
    if (!anyValue) dataMax = 1, minV = 0;
    minV = std::min(minV, 0.0);
    std::pair<double, double> scale;
    if (valAx) {
        const std::optional<double> m = numberAttribute(firstDescendantElement(valAx, "max"), "val");
        scale = niceAxisScale(std::max(dataMax, m.value_or(dataMax)), !m);
        if (auto min = numberAttribute(firstDescendantElement(valAx, "min"), "val")) minV = *min;
    } else {
        scale = niceAxisScale(dataMax);
    }
    const auto [axisMax, step] = scale;
    const double range = std::max(axisMax - minV, 0.0001);
    if (!std::isfinite(range)) return {};
    std::vector<double> ticks;
    for (int64_t k = 0; k < kMaxChartTicks; ++k) {
        const double v = minV + double(k) * step;
        if (!(v <= axisMax + 0.0001)) break;
        ticks.push_back(v);
    }
    const std::string valFormat(attributeValue(firstChildElement(valAx, "numFmt"), "formatCode").value_or("General"));
    auto tickText = [&](double v) {
        return valFormat == "General" || valFormat.empty() ? chartLabelText(v) : formattedValue(v, valFormat);
    };

    // Scatter charts have a value axis across as well.
    double minX = 0, maxX = 1, stepX = 1;
    std::vector<double> ticksX;
    if (scatter) {
        bool any = false;
        for (const ChartSeries& s : series) {
            for (double value : s.xValues) {
                minX = any ? std::min(minX, value) : value;
                maxX = any ? std::max(maxX, value) : value;
                any = true;
            }
        }
        if (!any) minX = 0, maxX = 1;
        minX = std::min(minX, 0.0);
        const auto [niceMax, niceStep] = niceAxisScale(maxX);
        maxX = std::max(niceMax, minX + 0.0001);
        stepX = niceStep;
        for (int64_t k = 0; k < kMaxChartTicks; ++k) {
            const double v = minX + double(k) * stepX;
            if (!(v <= maxX + 0.0001)) break;
            ticksX.push_back(v);
        }
    }

    // Category names along their axis: the first series that has them.
    std::vector<std::string> categoryNames;
    for (const ChartSeries& s : series) {
        if (!s.cats.empty()) {
            categoryNames = s.cats;
            break;
        }
    }
    categoryNames.resize(categories);

    // Margins: labels of the axis up on the left, of the axis across below.
    const std::vector<std::string> upLabels = [&] {
        std::vector<std::string> labels;
        if (horizontal) {
            if (!catHidden) labels = categoryNames;
        } else if (!valHidden) {
            for (double v : ticks) labels.push_back(tickText(v));
        }
        return labels;
    }();
    const double upSize = horizontal ? catFs : fs;
    double labelWidth = 0;
    for (const std::string& label : upLabels) labelWidth = std::max(labelWidth, textWidth(label, upSize, labelText(horizontal ? catAx : valAx)));
    // The axis stands six tenths of a label's size right of its widest label, as LibreOffice sets it.
    double leftMargin = left + (upLabels.empty() ? fs * 0.4 : labelWidth + upSize * 0.6);
    const XmlElement upTitle = firstChildElement(horizontal ? catAx : valAx, "title");
    const std::string upTitleText = upTitle ? richText(firstDescendantElement(upTitle, "rich")) : std::string();
    const double upTitleSize = upTitle ? textSizeBelow(upTitle).value_or(10) : 0.0;
    if (!upTitleText.empty()) leftMargin += upTitleSize * 2.6;
    const bool acrossLabels = horizontal ? !valHidden : scatter ? !isTrue(attributeValue(firstChildElement(xAx, "delete"), "val"))
                                                                : !catHidden;
    const double acrossSize = horizontal ? fs : scatter ? textSizeBelow(labelText(xAx)).value_or(fs) : catFs;
    // The plot's top keeps the fiftieth below the title's band and half the height of a value label at
    // its top end; where the labels up are categories, centred in their bands, nothing sticks out.
    // A value axis across ends half its last label short of the room, so that label, centred on the end, fits.
    double lastAcrossHalf = 0;
    if (acrossLabels && horizontal && !ticks.empty()) lastAcrossHalf = textWidth(tickText(ticks.back()), fs, labelText(valAx)) / 2;
    if (acrossLabels && scatter && !ticksX.empty())
        lastAcrossHalf = textWidth(chartLabelText(ticksX.back()), acrossSize, labelText(xAx)) / 2;
    const double rightEdge = right - lastAcrossHalf;
    const double plotTop = top + marginY + (horizontal || valHidden ? 0.0 : fs * 0.532);
    // Labels across hang below tick marks that point out of the plot,
    // right under it where the axis has none.
    const XmlElement acrossAxis = horizontal ? valAx : scatter ? xAx : catAx;
    const double outMarks = tickMarks(acrossAxis, "out").outside;
    // A title across keeps a band of its own below the labels, as wide as the title up keeps beside them.
    const XmlElement acrossTitle = firstChildElement(acrossAxis, "title");
    const std::string acrossTitleText = acrossTitle ? richText(firstDescendantElement(acrossTitle, "rich")) : std::string();
    const double acrossTitleSize = acrossTitle ? textSizeBelow(acrossTitle).value_or(10) : 0.0;
    const double acrossBand = acrossTitleText.empty() ? 0.0 : acrossTitleSize * 2.6;
    const double upBand = upTitleText.empty() ? 0.0 : upTitleSize * 2.6;
    const double plotBottom = bottom - acrossBand - (acrossLabels ? acrossSize * 1.3 + outMarks : fs * 0.4);
    // The labels across start a little below the marks, the labels up end six tenths of their size left of
    // the axis, centred a little below their ticks, where LibreOffice sets them.
    const double acrossLabelsTop = plotBottom + outMarks + 2.5;
    const double plotW = std::max(rightEdge - leftMargin, 1.0), plotH = std::max(plotBottom - plotTop, 1.0);
    // The title of the axis up reads upwards, centred in the band kept for it left of the labels and
    // between the chart's title and the band of the title across; that one is centred in its band and
    // right of the band up. A text turns about its origin, so the box of a line (about 1.2 sizes) of
    // the title up stands up from that corner.
    if (!upTitleText.empty()) {
        const double length = textWidth(upTitleText, upTitleSize, upTitle) + upTitleSize;
        text(x + left + upTitleSize * 0.7, y + (top + bottom - acrossBand) / 2 + length / 2, length, upTitleText,
             upTitleSize, textColor(upTitle), "center", upTitle, -90.0 + std::atan2(transform.b, transform.a) * 180.0 / M_PI);
    }
    if (!acrossTitleText.empty()) {
        const double length = textWidth(acrossTitleText, acrossTitleSize, acrossTitle) + acrossTitleSize;
        text(x + (left + upBand + right) / 2 - length / 2, y + bottom - acrossTitleSize * 2.05, length, acrossTitleText,
             acrossTitleSize, textColor(acrossTitle), "center", acrossTitle);
    }
    auto valueHeight = [&](double v) { return plotBottom - plotH * (v - minV) / range; };
    auto valueAcross = [&](double v) { return leftMargin + plotW * (v - minV) / range; };
    const double baseline = std::clamp(0.0, minV, axisMax);

    // Gridlines of the value axis, behind the data.
    if (const XmlElement grid = firstChildElement(valAx, "majorGridlines"); grid && !ticks.empty()) {
        const XmlElement gridLine = firstChildElement(firstChildElement(grid, "spPr"), "ln");
        const std::string gridColor = firstChildColor(firstChildElement(gridLine, "solidFill")).color.value_or("#D9D9D9");
        const double gridWidth = std::max(numberAttribute(gridLine, "w").value_or(9525) / 12700.0, 0.25);
        for (double v : ticks) {
            if (horizontal) line(x + valueAcross(v), y + plotTop, x + valueAcross(v), y + plotBottom, gridColor, gridWidth);
            else line(x + leftMargin, y + valueHeight(v), x + rightEdge, y + valueHeight(v), gridColor, gridWidth);
        }
    }

    if (const XmlElement grid = scatter ? firstChildElement(xAx, "majorGridlines") : XmlElement(); grid) {
        const XmlElement gridLine = firstChildElement(firstChildElement(grid, "spPr"), "ln");
        const std::string gridColor = firstChildColor(firstChildElement(gridLine, "solidFill")).color.value_or("#D9D9D9");
        const double gridWidth = std::max(numberAttribute(gridLine, "w").value_or(9525) / 12700.0, 0.25);
        for (double v : ticksX) {
            const double vx = x + leftMargin + plotW * (v - minX) / (maxX - minX);
            line(vx, y + plotTop, vx, y + plotBottom, gridColor, gridWidth);
        }
    }

    struct PendingLabel {
        double px, py;
        std::string text;
        double size;
        std::string color;
        XmlElement source;
        bool centred;  // on the point, not above it
    };
    std::vector<PendingLabel> dataLabels;
    auto labelFor = [&](const ChartSeries& s, size_t point, double value, double px, double py, bool centred) {
        const XmlElement dLbls = labelsOf(s, point);
        if (!flagOn(dLbls, "showVal") || dataLabels.size() >= kMaxLabelledPoints) return;
        const std::string format(attributeValue(firstChildElement(dLbls, "numFmt"), "formatCode").value_or("General"));
        const std::string pos = labelPosition(s, point);
        dataLabels.push_back({px, py, formattedValue(value, format), textSizeBelow(dLbls).value_or(10), textColor(dLbls), dLbls,
                              centred || pos == "ctr" || pos == "inEnd"});
    };

    if (kind == "barChart") {
        const double length = horizontal ? plotH : plotW;
        const double categoryWidth = length / double(categories);
        const double slots = stacked ? 1 : double(series.size());
        const double barWidth = categoryWidth / (gap + overlapFactor * (slots - 1) / 100 + 1);
        for (size_t c = 0; c < categories && !workSpent(); ++c) {
            // Horizontal bars run from the bottom up, as the category axis does.
            const size_t slot = horizontal != catReversed ? categories - 1 - c : c;
            double up = baseline, down = baseline;
            for (size_t s = 0; s < series.size(); ++s) {
                if (series[s].values.size() <= c || series[s].blanks[c]) continue;
                const double value = stacked ? stackedValue(s, c) : series[s].values[c];
                double from = baseline, to = value;
                if (stacked) {
                    double& end = value >= 0 ? up : down;
                    from = end;
                    to = end + value;
                    end = to;
                }
                const size_t order = horizontal ? (stacked ? 0 : series.size() - 1 - s) : (stacked ? 0 : s);
                const double offset = gap * 0.5 * barWidth + categoryWidth * double(slot) +
                                      overlapFactor * barWidth * double(order) / 100;
                AnnotationDict bar;
                double mx, my;
                if (horizontal) {
                    const double barTop = y + plotTop + offset;
                    bar = boxDict(x + valueAcross(from), barTop, x + valueAcross(to), barTop + barWidth);
                    mx = x + (stacked ? (valueAcross(from) + valueAcross(to)) / 2 : valueAcross(to) + 2);
                    my = barTop + barWidth / 2;
                } else {
                    const double barLeft = x + leftMargin + offset;
                    bar = boxDict(barLeft, y + valueHeight(to), barLeft + barWidth, y + valueHeight(from));
                    mx = barLeft + barWidth / 2;
                    my = y + (stacked ? (valueHeight(from) + valueHeight(to)) / 2 : valueHeight(to));
                }
                // Outlined where its series' line names a colour.
                const bool outlined = series[s].lineColor && !series[s].lineHidden;
                bar["color"] = outlined ? *series[s].lineColor : std::string("transparent");
                bar["size"] = outlined ? series[s].lineWidth.value_or(0.75) : 0.0;
                bar["fillColor"] = series[s].color;
                out.push_back(std::move(bar));
                labelFor(series[s], c, series[s].values[c], mx, my, stacked);
            }
        }
    } else {
        std::vector<double> stackBase(categories, 0.0);
        std::vector<std::pair<double, double>> previousTop;
        for (size_t si = 0; si < series.size() && !workSpent(); ++si) {
            const ChartSeries& s = series[si];
            if (s.values.empty()) continue;
            std::vector<std::pair<double, double>> points;
            for (size_t i = 0; i < s.values.size(); ++i) {
                double value = s.values[i];
                if (stacked) {
                    value = stackedValue(si, i) + stackBase[i];
                    stackBase[i] = value;
                }
                double fraction = s.values.size() == 1 ? 0.5 : double(i) / double(s.values.size() - 1);
                if ((kind == "lineChart" || kind == "areaChart") && !pointsOnEdges && categories > 0)
                    fraction = (double(i) + 0.5) / double(categories);
                if (scatter && i < s.xValues.size()) fraction = (s.xValues[i] - minX) / (maxX - minX);
                points.push_back({x + leftMargin + plotW * fraction, y + valueHeight(value)});
            }
            std::vector<std::pair<double, double>> mapped;
            for (const auto& [px, py] : points) mapped.push_back(map(px, py));
            if (kind == "areaChart" && points.size() >= 2) {
                std::vector<std::pair<double, double>> area = mapped;
                if (stacked && !previousTop.empty()) {
                    for (auto it = previousTop.rbegin(); it != previousTop.rend(); ++it) area.push_back(map(it->first, it->second));
                } else {
                    area.push_back(map(points.back().first, y + valueHeight(baseline)));
                    area.push_back(map(points.front().first, y + valueHeight(baseline)));
                }
                AnnotationDict polygon;
                polygon["type"] = "polygon";
                polygon["points"] = pointList(area);
                polygon["closed"] = true;
                polygon["fillColor"] = s.color;
                polygon["color"] = "transparent";
                polygon["size"] = 0.0;
                // As opaque as the series' own fill: an area the file leaves opaque hides what lies behind it.
                if (s.fillAlpha < 0.999) polygon["fillOpacity"] = s.fillAlpha;
                out.push_back(std::move(polygon));
                previousTop = points;
            } else if (kind != "areaChart" && points.size() >= 2 && drawsLine(s)) {
                AnnotationDict polyline;
                polyline["type"] = "polygon";
                polyline["points"] = pointList(mapped);
                polyline["closed"] = false;
                polyline["color"] = s.lineColor.value_or(s.color);
                polyline["size"] = s.lineWidth.value_or(1.75);
                polyline["fillColor"] = "transparent";
                out.push_back(std::move(polyline));
            }
            if (const Marker m = markerOf(s); m.symbol != "none") {
                for (size_t i = 0; i < mapped.size() && i < kMaxLabelledPoints; ++i) drawMarker(m, mapped[i].first, mapped[i].second);
            }
            for (size_t i = 0; i < points.size(); ++i) labelFor(s, i, s.values[i], points[i].first, points[i].second, false);
        }
    }

    if (!frameHidden) {
        AnnotationDict plotFrame = boxDict(x + leftMargin, y + plotTop, x + rightEdge, y + plotBottom);
        plotFrame["color"] = axisColor;
        plotFrame["size"] = axisWidth;
        plotFrame["fillColor"] = "transparent";
        out.push_back(std::move(plotFrame));
    }
    const std::string valTextColor = textColor(labelText(valAx));
    if (!valHidden) {
        // Value axes that name no marks have them outside; labels up stand off the marks outside.
        const TickMarks marks = tickMarks(valAx, "out");
        if (horizontal) {
            line(x + leftMargin, y + plotBottom, x + rightEdge, y + plotBottom, axisColor, axisWidth);
            for (double v : ticks) {
                const double vx = x + valueAcross(v);
                if (marks.outside + marks.inside > 0)
                    line(vx, y + plotBottom - marks.inside, vx, y + plotBottom + marks.outside, axisColor, axisWidth);
                const std::string label = tickText(v);
                const double tw = textWidth(label, fs, labelText(valAx)) + fs;
                text(vx - tw / 2, y + acrossLabelsTop, tw, label, fs, valTextColor, "center", labelText(valAx));
            }
        } else {
            line(x + leftMargin, y + plotTop, x + leftMargin, y + plotBottom, axisColor, axisWidth);
            for (double v : ticks) {
                const double vy = y + valueHeight(v);
                if (marks.outside + marks.inside > 0)
                    line(x + leftMargin - marks.outside, vy, x + leftMargin + marks.inside, vy, axisColor, axisWidth);
                const double gap = fs * 0.6 - kTickMark + marks.outside;
                text(x + leftMargin - gap - labelWidth, vy - fs * 0.56, labelWidth, tickText(v), fs, valTextColor, "right",
                     labelText(valAx));
            }
        }
    }
    // The category axis: its own line and the tick marks its file asks for, between the categories, or
    // at the points when they sit on the plot's edges.
    if (!catHidden && !scatter && categories > 0) {
        const XmlElement catLine = firstChildElement(firstChildElement(catAx, "spPr"), "ln");
        if (!firstChildElement(catLine, "noFill")) {
            const std::string color = firstChildColor(firstChildElement(catLine, "solidFill")).color.value_or(axisColor);
            const std::optional<double> w = numberAttribute(catLine, "w");
            const double width = w ? std::max(*w / 12700.0, 0.75) : axisWidth;
            const auto [outside, inside] = tickMarks(catAx, "none");
            const bool edges = pointsOnEdges && categories > 1;
            // Past the points a chart labels, marks that close would only thicken the line.
            const size_t marks = categories > kMaxLabelledPoints ? 0 : edges ? categories : categories + 1;
            const double length = horizontal ? plotH : plotW;
            const double step = length / double(edges ? categories - 1 : categories);
            if (horizontal) {
                line(x + leftMargin, y + plotTop, x + leftMargin, y + plotBottom, color, width);
                for (size_t k = 0; k < marks && outside + inside > 0; ++k) {
                    const double ty = y + plotTop + step * double(k);
                    line(x + leftMargin - outside, ty, x + leftMargin + inside, ty, color, width);
                }
            } else {
                line(x + leftMargin, y + plotBottom, x + rightEdge, y + plotBottom, color, width);
                for (size_t k = 0; k < marks && outside + inside > 0; ++k) {
                    const double tx = x + leftMargin + step * double(k);
                    line(tx, y + plotBottom - inside, tx, y + plotBottom + outside, color, width);
                }
            }
        }
    }
    // A scatter chart's axis across is a value axis: its line, in its own colour, lies over the
    // gridline of the value up that it sits on.
    std::string acrossColor = axisColor;
    double acrossWidth = axisWidth;
    if (scatter && acrossLabels) {
        const XmlElement acrossLine = firstChildElement(firstChildElement(xAx, "spPr"), "ln");
        acrossColor = firstChildColor(firstChildElement(acrossLine, "solidFill")).color.value_or(axisColor);
        if (const std::optional<double> w = numberAttribute(acrossLine, "w")) acrossWidth = std::max(*w / 12700.0, 0.75);
        if (!firstChildElement(acrossLine, "noFill"))
            line(x + leftMargin, y + plotBottom, x + rightEdge, y + plotBottom, acrossColor, acrossWidth);
    }
    // Category names, or the numbers of a scatter chart's axis across.
    if (scatter && acrossLabels) {
        const TickMarks marks = tickMarks(xAx, "out");
        for (double v : ticksX) {
            const double vx = x + leftMargin + plotW * (v - minX) / (maxX - minX);
            const std::string label = chartLabelText(v);
            const double tw = textWidth(label, acrossSize, labelText(xAx)) + acrossSize;
            if (marks.outside + marks.inside > 0)
                line(vx, y + plotBottom - marks.inside, vx, y + plotBottom + marks.outside, acrossColor, acrossWidth);
            text(vx - tw / 2, y + acrossLabelsTop, tw, label, acrossSize, textColor(labelText(xAx)), "center", labelText(xAx));
        }
    } else if (!catHidden && !scatter) {
        const std::string catColor = textColor(labelText(catAx));
        const double categoryLength = (horizontal ? plotH : plotW) / double(categories);
        for (size_t c = 0; c < categories; ++c) {
            if (categoryNames[c].empty()) continue;
            const size_t slot = horizontal != catReversed ? categories - 1 - c : c;
            if (horizontal) {
                const double cy = y + plotTop + categoryLength * (double(slot) + 0.5);
                text(x + left, cy - catFs * 0.56, leftMargin - left - catFs * 0.6, categoryNames[c], catFs, catColor, "right", labelText(catAx));
            } else {
                const double fraction = pointsOnEdges && categories > 1 ? double(c) / double(categories - 1)
                                                                         : (double(slot) + 0.5) / double(categories);
                const double cx = x + leftMargin + plotW * fraction;
                text(cx - categoryLength / 2, y + acrossLabelsTop, categoryLength, categoryNames[c], catFs, catColor, "center", labelText(catAx));
            }
        }
    }
    for (const PendingLabel& label : dataLabels) {
        const double tw = textWidth(label.text, label.size, label.source) + label.size;
        const double ly = label.centred ? label.py - label.size * 0.6 : label.py - label.size * 1.35;
        if (horizontal && !label.centred) text(label.px, label.py - label.size * 0.6, tw, label.text, label.size, label.color, "left", label.source);
        else text(label.px - tw / 2, ly, tw, label.text, label.size, label.color, "center", label.source);
    }
    return std::move(out.shapes);
}

}  // namespace kestrilo
