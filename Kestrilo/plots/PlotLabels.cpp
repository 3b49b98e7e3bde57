/*
 * Places the text labels of one plot item from numbers alone, without measuring a font. Builders
 * start from the rectangle plotArea gives, and gateAnchor carries gate geometry into its pixels
 * through the axes. Centring and box sizes come from character counts and the font size in points.
 * Each builder sets the label's role and default place first and calls applyStoredPosition last,
 * because the stored place is looked up by role and has to win over the computed one. No state is
 * kept between calls.
 */
#include "plots/PlotLabels.h"

#include "foundation/Unicode.h"
#include "gating/GateModel.h"
#include "plots/PlotGateStyles.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/FCSName.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kestrilo::PlotLabels {

namespace {

constexpr std::string_view kTitleColor = "#111111";
constexpr std::string_view kFileNameColor = "#333333";
// A gate bound of this magnitude or more stands for an open end of the gate.
constexpr double kOpenEnd = 1e10;

// Absent, negative and past-the-end indexes all give false, so a caller may dereference the index
// and use it on the channel list right after a true result.
bool validIndex(std::optional<int64_t> index, size_t count) {
    return index && *index >= 0 && static_cast<uint64_t>(*index) < count;
}

double characters(std::string_view text) { return static_cast<double>(Unicode::characterCount(text)); }

// A number of the geometry dictionary, `fallback` when missing or not a number.
double geomNumber(const PlotValue::Dict& geom, std::string_view key, double fallback = 0) {
    return plotvalue::number(geom, key).value_or(fallback);
}

// The bound under `key`, or the one under `other` when the first stands for an open end.
double boundOrOther(const PlotValue::Dict& geom, std::string_view key, std::string_view other) {
    // For a gate with x0 = -1e10 and x1 = 500, asking for x0 with x1 as the other gives 500. A
    // missing first bound counts as 0, which is finite, so the other is not consulted; a missing
    // other leaves the open value itself.
    const double value = geomNumber(geom, key);
    if (std::abs(value) < kOpenEnd) return value;
    return plotvalue::number(geom, other).value_or(value);
}

// The file name as the plot shows it: without its ".fcs" or ".lmd" ending (any case) and, unless
// shortening is off, only the part after its last "_".
std::string shownFileName(const PlotItem& item, const std::string& fileName) {
    std::string name = FCSName::stripExtension(fileName);
    // An unset option counts as on. "day1_tube_A7" becomes "A7", and a name that ends in "_"
    // becomes empty.
    if (item.shortenFname != false) {
        const size_t cut = name.rfind('_');
        if (cut != std::string::npos) name = name.substr(cut + 1);
    }
    return name;
}

}  // namespace

Label::Label(std::string role, std::string text, double x, double y, double rotate, double fontPt, std::string color,
             bool bold, bool box)
    : role(std::move(role)), text(std::move(text)), x(x), y(y), rotate(rotate), fontPt(fontPt),
      color(std::move(color)), bold(bold), box(box) {}

double axisFontPt(const PlotItem& item) { return item.axisFont.value_or(DEFAULT_AXIS_FONT_PT); }
double fnameFontPt(const PlotItem& item) { return item.fnameFont.value_or(axisFontPt(item)); }
double statFontPt(const PlotItem& item) { return item.statFont.value_or(DEFAULT_STAT_FONT_PT); }

double currentFontPt(const PlotItem& item, std::string_view role) {
    if (role == "xlab" || role == "ylab") return axisFontPt(item);
    if (role == "fname") return fnameFontPt(item);
    return statFontPt(item);
}

ViewRect plotArea(const PlotItem& item) {
    // An item without a size still gets an area, since plotMetrics holds both sides at
    // kMinAreaSide or more.
    return PlotPayloadBuilder::plotMetrics(item.w.value_or(0), item.h.value_or(0), item.freeAspect == true);
}

void applyStoredPosition(const PlotItem& item, Label& label) {
    if (!item.lp) return;
    const auto found = item.lp->find(label.role);
    // One stored coordinate alone is ignored, so a label is not left half moved.
    if (found == item.lp->end() || !found->second.x || !found->second.y) return;
    label.x = *found->second.x;
    label.y = *found->second.y;
}

std::pair<double, double> gateAnchor(const std::string& type, const PlotValue::Dict& geom, const ViewRect& area,
                                     const PlotAxis& tx, const std::optional<PlotAxis>& ty) {
    const double ax = area.x, ay = area.y, aw = area.w, ah = area.h;
    // toDisp gives the fraction along the axis, and y is flipped because pixels grow downward:
    // with area.y 10, height 200 and fraction 0.75, Y is 10 + 200 × 0.25 = 60. Without a y axis, Y
    // falls back to the top of the area.
    const auto X = [&](double v) { return ax + aw * tx.toDisp(v); };
    const auto Y = [&](double v) { return ty ? ay + ah * (1 - ty->toDisp(v)) : ay; };
    const std::pair<double, double> inside{ax + 4, ay + 4};

    if (type == "rect" || type == "quad")
        return {X(boundOrOther(geom, "x0", "x1")) + 2, Y(boundOrOther(geom, "y1", "y0")) - 12};
    if (type == "ellipse") {
        const double cx = geomNumber(geom, "cx"), cy = geomNumber(geom, "cy"), ry = geomNumber(geom, "ry", 1);
        const std::string* space = plotvalue::text(geom, "space");
        // In "disp" space the centre and radius are already fractions of the area, so they are
        // scaled directly and must not pass through toDisp. Otherwise the top is found in data
        // values, cy + ry, and then transformed.
        if (space && *space == "disp") return {ax + aw * cx, ay + ah * (1 - cy - ry) - 12};
        return {X(cx), Y(cy + ry) - 12};
    }
    if (type == "poly" || type == "freehand") {
        const PlotValue::List* points = plotvalue::list(geom, "poly");
        // Only the first vertex counts, so reordering the points moves the labels. A missing,
        // short or non-numeric vertex puts the anchor 4 px inside the top-left corner.
        if (!points || points->empty()) return inside;
        const PlotValue::List* first = points->front().asList();
        if (!first || first->size() < 2) return inside;
        const std::optional<double> px = (*first)[0].number(), py = (*first)[1].number();
        if (!px || !py) return inside;
        return {X(*px) + 2, Y(*py) - 12};
    }
    if (type == "range") return {X(boundOrOther(geom, "x0", "x1")) + 2, ay + 2};
    if (type == "bisector") return {X(geomNumber(geom, "c")) + 2, ay + 2};
    return inside;
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

double labelWidthEstimate(const std::vector<std::string>& lines, double pt) {
    double widest = 0;
    for (const std::string& line : lines) widest = std::max(widest, characters(line));
    // 4/3 turns points into pixels at 96 per inch. At 9 pt, ten characters give 12 × 10 × 0.62 + 8
    // = 82.4; no lines give 8.
    return pt * 4.0 / 3.0 * widest * 0.62 + 8;
}

std::pair<double, double> offsetOriginInArea(double x, double y, double w, double h, const ViewRect& area) {
    // The order of min and max decides what happens to an oversized label. In an area from 50 to
    // 150, a label 30 wide at x 140 moves back to 120; one 130 wide is first pushed to 20 and then
    // returned to the left edge, 50.
    return {std::max(area.x, std::min(x, area.x + area.w - w)), std::max(area.y, std::min(y, area.y + area.h - h))};
}

std::vector<Label> axisAndName(const PlotItem& item, const std::vector<FCSChannel>& chans,
                               const std::string& fileName) {
    if (!validIndex(item.xChan, chans.size())) return {};
    const ViewRect area = plotArea(item);
    const double axisPt = axisFontPt(item);
    std::vector<Label> labels;

    if (item.showAxisNames != false) {
        const std::string xText = item.axisLabel_x && !item.axisLabel_x->empty()
                                      ? *item.axisLabel_x
                                      : chans[static_cast<size_t>(*item.xChan)].name;
        // Centred by taking 3 px a character as half the text's width, whatever the font size; 20
        // characters start 60 px left of the middle.
        Label xlab("xlab", xText, area.x + area.w / 2 - 3 * characters(xText), area.y + area.h + 15, 0, axisPt,
                   std::string(kTitleColor), false, false);
        applyStoredPosition(item, xlab);
        labels.push_back(std::move(xlab));

        // With no custom title and no valid y channel the text stays empty, but the label is still
        // added.
        std::string yText;
        if (item.axisLabel_y && !item.axisLabel_y->empty()) yText = *item.axisLabel_y;
        else if (item.graphType == "hist") yText = "Count";
        else if (validIndex(item.yChan, chans.size())) yText = chans[static_cast<size_t>(*item.yChan)].name;
        // The text is turned by -90 degrees about (x, y) and so runs upward from there; it starts
        // below the middle by half its estimated length. The floor of 2 keeps x on the item when
        // the left margin is narrower than the font needs.
        Label ylab("ylab", yText, std::max(area.x - (axisPt + 22), 2.0), area.y + area.h / 2 + 3 * characters(yText),
                   -90, axisPt, std::string(kTitleColor), false, false);
        applyStoredPosition(item, ylab);
        labels.push_back(std::move(ylab));
    }

    if (item.showFileName != false) {
        const double namePt = fnameFontPt(item);
        std::string text = shownFileName(item, fileName);
        // Has to be computed before the text is moved into the label below. The factor 0.28 is
        // half of an assumed 0.56 em a character.
        const double x = area.x + area.w / 2 - namePt * 4.0 / 3.0 * characters(text) * 0.28;
        Label fname("fname", std::move(text), x, area.y + area.h + 33, 0, namePt, std::string(kFileNameColor), false,
                    false);
        applyStoredPosition(item, fname);
        labels.push_back(std::move(fname));
    }
    return labels;
}

Label gateNameLabel(const PlotItem& item, const std::string& gid, const GateObj& gate, const PlotValue::Dict& geom,
                    const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty) {
    const auto [anchorX, anchorY] = gateAnchor(gate.type, geom, area, tx, ty);
    const std::string text = gate.name.value_or("");
    const double pt = statFontPt(item);
    double x = anchorX + gate.annoOffsetX.value_or(0), y = anchorY + gate.annoOffsetY.value_or(0);
    // Only a gate with a stored offset is pulled inside the area. Without one the label stays at
    // its anchor, which for a rectangle reaching the top of the area lies above it.
    if (gate.annoOffsetX || gate.annoOffsetY)
        std::tie(x, y) = offsetOriginInArea(x, y, labelWidthEstimate({text}, pt), pt * 4.0 / 3.0 * 1.25, area);
    Label label("gname_" + PlotPayloadBuilder::gateStyleKey(gate, gid), text, x, y, 0, pt,
                PlotPayloadBuilder::effGateStyle(item, gid, gate).color, true, false);
    applyStoredPosition(item, label);
    return label;
}

std::optional<Label> allStatLabel(const PlotItem& item, const std::vector<std::string>& lines, const ViewRect& area) {
    if (lines.empty()) return std::nullopt;
    const double pt = statFontPt(item);
    // The height is needed to set the box's bottom 5 px above the area: at 9 pt, three lines take
    // 12 × 1.25 × 3 = 45 px, so the box starts 50 px above it.
    const double boxH = std::ceil(pt * 4.0 / 3.0 * 1.25 * static_cast<double>(lines.size()));
    Label label("gstat_all", joinedLines(lines), area.x + 4, area.y - 5 - boxH, 0, pt, std::string(kTitleColor), false,
                true);
    applyStoredPosition(item, label);
    return label;
}

}  // namespace kestrilo::PlotLabels
