// Charts drawn as plain shapes: bars, lines, areas, scatter markers and pie or doughnut slices, with
// a plot frame and a value axis. Counts of ticks and slice steps are bounded: the numbers come
// from the file.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_import/PptxDictAccess.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

using namespace PptxXml;

namespace {

constexpr int64_t kMaxChartTicks = 1000;
constexpr int64_t kMaxSliceSteps = 72;
constexpr const char* kChartDefaultColor = "#4472C4";

struct ChartSeries {
    std::string name;
    std::string color = kChartDefaultColor;
    std::vector<double> values;
    std::vector<std::string> cats;
    std::vector<double> xValues;
};

std::vector<double> chartNumbers(XmlElement source) {
    std::vector<double> out;
    for (const XmlElement& point : descendantElements(source, "pt")) {
        const XmlElement v = firstChildElement(point, "v");
        if (!v) continue;
        if (auto number = parseNumber(std::string_view(v.text()))) out.push_back(*number);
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

// (axis maximum, step) for a data maximum.
std::pair<double, double> niceAxisScale(double v) {
    if (!(v > 0) || !std::isfinite(v)) return {1, 1};
    const double raw = v / 5;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
    const double step = mag * nice;
    return {step * std::ceil(v / step), step};
}

}  // namespace

std::vector<AnnotationDict> SorPPTXImport::readChart(double x, double y, double w, double h, XmlElement chartSpace,
                                                     const PlacementTransform& transform) const {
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

    std::vector<ChartSeries> series;
    for (const XmlElement& ser : childElements(kindElement, "ser")) {
        ChartSeries s;
        if (const XmlElement v = firstDescendantElement(firstChildElement(ser, "tx"), "v")) s.name = v.text();
        const XmlElement spPr = firstChildElement(ser, "spPr");
        std::optional<std::string> color = firstChildColor(firstChildElement(spPr, "solidFill")).color;
        if (!color) color = firstChildColor(firstChildElement(firstChildElement(spPr, "ln"), "solidFill")).color;
        if (color) s.color = *color;
        XmlElement values = firstChildElement(ser, "val");
        if (!values) values = firstChildElement(ser, "yVal");
        s.values = chartNumbers(values);
        s.xValues = chartNumbers(firstChildElement(ser, "xVal"));
        for (const XmlElement& point : descendantElements(firstChildElement(ser, "cat"), "pt")) {
            const XmlElement v = firstChildElement(point, "v");
            s.cats.push_back(v ? v.text() : std::string());
        }
        series.push_back(std::move(s));
    }
    if (series.empty()) return {};

    const XmlElement catAx = firstChildElement(plotArea, "catAx");
    const XmlElement valAx = firstChildElement(plotArea, "valAx");
    const std::string barDir(attributeValue(firstChildElement(kindElement, "barDir"), "val").value_or("col"));
    // Held to the ranges the chart schema allows, so a bar never gets an infinite width.
    const double gap =
        std::clamp(numberAttribute(firstChildElement(kindElement, "gapWidth"), "val").value_or(150), 0.0, 500.0) / 100.0;
    const double overlapFactor =
        100 - std::clamp(numberAttribute(firstChildElement(kindElement, "overlap"), "val").value_or(0), -100.0, 100.0);
    double fs = 10;
    if (auto sz = numberAttribute(firstDescendantElement(valAx, "defRPr"), "sz"); sz && *sz > 0)
        fs = std::min(*sz / 100.0, 4000.0);
    const XmlElement axisLine = firstChildElement(firstChildElement(valAx, "spPr"), "ln");
    const std::string axisColor = firstChildColor(firstChildElement(axisLine, "solidFill")).color.value_or("#000000");
    const double axisWidth = std::max(numberAttribute(axisLine, "w").value_or(0) / 12700.0, 0.75);
    const bool catHidden = isTrue(attributeValue(firstChildElement(catAx, "delete"), "val"));
    const bool valHidden = isTrue(attributeValue(firstChildElement(valAx, "delete"), "val"));
    const bool frameHidden =
        bool(firstChildElement(firstChildElement(firstChildElement(plotArea, "spPr"), "ln"), "noFill"));

    double dataMax = 0, minV = 0;
    bool anyValue = false;
    for (const ChartSeries& s : series) {
        for (double value : s.values) {
            dataMax = anyValue ? std::max(dataMax, value) : value;
            minV = anyValue ? std::min(minV, value) : value;
            anyValue = true;
        }
    }
    if (!anyValue) dataMax = 1, minV = 0;
    minV = std::min(minV, 0.0);
    std::pair<double, double> scale;
    if (valAx) {
        const double m = numberAttribute(firstDescendantElement(valAx, "max"), "val").value_or(dataMax);
        scale = niceAxisScale(std::max(dataMax, m));
        if (auto min = numberAttribute(firstDescendantElement(valAx, "min"), "val")) minV = *min;
    } else {
        scale = niceAxisScale(dataMax);
    }
    const auto [axisMax, step] = scale;
    const double range = std::max(axisMax - minV, 0.0001);
    if (!std::isfinite(range)) return {};

    const double digits = std::abs(axisMax) < 9.0e18 ? double(NumberText::integer(int64_t(axisMax)).size()) : 20;
    const double labelWidth = std::max(fs * digits * 0.62, fs * 1.6);
    const double leftMargin = labelWidth + 4, rightEdge = w - fs * 0.4, top = fs * 0.7;
    const double plotBottom = h - (catHidden ? fs * 0.4 : fs * 1.6);
    const double plotW = std::max(rightEdge - leftMargin, 1.0), plotH = std::max(plotBottom - top, 1.0);
    size_t categories = 1;
    for (const ChartSeries& s : series) categories = std::max(categories, s.values.size());
    auto valueHeight = [&](double v) { return plotBottom - plotH * (v - minV) / range; };
    auto map = [&](double px, double py) { return std::pair{transform.mapX(px, py), transform.mapY(px, py)}; };
    auto boxDict = [&](double ax, double ay, double bx, double by) {
        return PptxDict::rectBetween(map(ax, ay), map(bx, by));
    };

    std::vector<AnnotationDict> out;
    if (kind == "barChart") {
        const bool horizontal = barDir == "bar";
        const double length = horizontal ? plotH : plotW;
        const double categoryWidth = length / double(categories);
        const double barWidth = categoryWidth / (gap + overlapFactor * double(series.size() - 1) / 100 + 1);
        for (size_t c = 0; c < categories; ++c) {
            for (size_t s = 0; s < series.size(); ++s) {
                if (series[s].values.size() <= c) continue;
                const double frac = (series[s].values[c] - minV) / range;
                const double offset = gap * 0.5 * barWidth + categoryWidth * double(c) + overlapFactor * barWidth * double(s) / 100;
                AnnotationDict bar;
                if (horizontal) {
                    const double barTop = y + top + offset;
                    bar = boxDict(x + leftMargin, barTop, x + leftMargin + plotW * frac, barTop + barWidth);
                } else {
                    const double left = x + leftMargin + offset;
                    bar = boxDict(left, y + plotBottom - plotH * frac, left + barWidth, y + plotBottom);
                }
                bar["color"] = "transparent";
                bar["size"] = 0.0;
                bar["fillColor"] = series[s].color;
                out.push_back(std::move(bar));
            }
        }
    } else if (kind == "lineChart" || kind == "areaChart" || kind == "scatterChart") {
        const bool scatter = kind == "scatterChart";
        double minX = 0, maxX = 1;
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
            maxX = std::max(maxX, minX + 0.0001);
        }
        for (const ChartSeries& s : series) {
            if (s.values.empty()) continue;
            std::vector<std::pair<double, double>> points;
            for (size_t i = 0; i < s.values.size(); ++i) {
                double fraction = s.values.size() == 1 ? 0.5 : double(i) / double(s.values.size() - 1);
                if (scatter && i < s.xValues.size()) fraction = (s.xValues[i] - minX) / (maxX - minX);
                points.push_back(map(x + leftMargin + plotW * fraction, y + valueHeight(s.values[i])));
            }
            if (kind == "areaChart" && points.size() >= 2) {
                std::vector<std::pair<double, double>> area = points;
                area.push_back(map(x + leftMargin + plotW, y + plotBottom));
                area.push_back(map(x + leftMargin, y + plotBottom));
                AnnotationDict polygon;
                polygon["type"] = "polygon";
                polygon["points"] = pointList(area);
                polygon["closed"] = true;
                polygon["fillColor"] = s.color;
                polygon["color"] = "transparent";
                polygon["size"] = 0.0;
                polygon["fillOpacity"] = 0.65;
                out.push_back(std::move(polygon));
            } else if (kind != "areaChart" && points.size() >= 2) {
                AnnotationDict polyline;
                polyline["type"] = "polygon";
                polyline["points"] = pointList(points);
                polyline["closed"] = false;
                polyline["color"] = s.color;
                polyline["size"] = 1.75;
                polyline["fillColor"] = "transparent";
                out.push_back(std::move(polyline));
            }
            if (scatter) {
                const double r = std::max(fs * 0.22, 1.5);
                for (const auto& [px, py] : points) {
                    AnnotationDict marker;
                    marker["type"] = "ellipse";
                    marker["x"] = px - r;
                    marker["y"] = py - r;
                    marker["w"] = 2 * r;
                    marker["h"] = 2 * r;
                    marker["fillColor"] = s.color;
                    marker["color"] = "transparent";
                    marker["size"] = 0.0;
                    out.push_back(std::move(marker));
                }
            }
        }
    } else {
        const ChartSeries& first = series.front();
        double total = 0;
        for (double value : first.values) total += value;
        if (!(total > 0) || !std::isfinite(total)) return {};
        const double radius = std::min(plotW, plotH) * 0.5;
        const double inner = kind == "doughnutChart" ? radius * 0.5 : 0;
        const double cx = x + leftMargin + plotW / 2, cy = y + top + plotH / 2;
        static const char* palette[] = {"#4472C4", "#ED7D31", "#A5A5A5", "#FFC000", "#5B9BD5", "#70AD47"};
        std::vector<std::string> pointColors;
        for (const XmlElement& dPt : childElements(childElements(kindElement, "ser").front(), "dPt")) {
            pointColors.push_back(
                firstChildColor(firstChildElement(firstChildElement(dPt, "spPr"), "solidFill")).color.value_or(kChartDefaultColor));
        }
        double angle = -M_PI / 2;
        for (size_t i = 0; i < first.values.size(); ++i) {
            const double sweep = first.values[i] / total * 2 * M_PI;
            if (!std::isfinite(sweep)) continue;
            const int64_t n = std::clamp<int64_t>(int64_t(std::ceil(std::abs(sweep) / (M_PI / 18))), 2, kMaxSliceSteps);
            std::vector<std::pair<double, double>> points;
            auto arc = [&](double r, bool forward) {
                for (int64_t k = 0; k <= n; ++k) {
                    const double t = angle + sweep * double(forward ? k : n - k) / double(n);
                    points.push_back(map(cx + r * std::cos(t), cy + r * std::sin(t)));
                }
            };
            if (kind == "doughnutChart") {
                arc(radius, true);
                arc(inner, false);
            } else {
                points.push_back(map(cx, cy));
                arc(radius, true);
            }
            AnnotationDict slice;
            slice["type"] = "polygon";
            slice["points"] = pointList(points);
            slice["closed"] = true;
            slice["fillColor"] = i < pointColors.size() ? pointColors[i] : std::string(palette[i % 6]);
            slice["color"] = "#FFFFFF";
            slice["size"] = 0.75;
            out.push_back(std::move(slice));
            angle += sweep;
        }
        return out;
    }

    auto line = [&](double ax, double ay, double bx, double by) {
        const auto [x0, y0] = map(ax, ay);
        const auto [x1, y1] = map(bx, by);
        AnnotationDict segment;
        segment["type"] = "line";
        segment["x"] = x0;
        segment["y"] = y0;
        segment["x2"] = x1;
        segment["y2"] = y1;
        segment["color"] = axisColor;
        segment["size"] = axisWidth;
        return segment;
    };
    if (!frameHidden) {
        AnnotationDict plotFrame = boxDict(x + leftMargin, y + top, x + rightEdge, y + plotBottom);
        plotFrame["color"] = axisColor;
        plotFrame["size"] = axisWidth;
        plotFrame["fillColor"] = "transparent";
        out.push_back(std::move(plotFrame));
    }
    if (!valHidden) {
        out.push_back(line(x + leftMargin, y + top, x + leftMargin, y + plotBottom));
        for (int64_t k = 0; k < kMaxChartTicks; ++k) {
            const double v = minV + double(k) * step;
            if (!(v <= axisMax + 0.0001)) break;
            const double vy = y + valueHeight(v);
            out.push_back(line(x + leftMargin - 3, vy, x + leftMargin, vy));
            const auto [lx, ly] = map(x - 5, vy - fs * 0.7);
            AnnotationDict label;
            label["type"] = "text";
            label["x"] = lx;
            label["y"] = ly;
            label["text"] = chartLabelText(v);
            label["size"] = fs;
            label["color"] = axisColor;
            label["fillColor"] = "transparent";
            label["textAlign"] = "right";
            label["w"] = leftMargin;
            label["autoWidth"] = false;
            out.push_back(std::move(label));
        }
    }
    return out;
}

}  // namespace kestrilo
