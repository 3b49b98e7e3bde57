#include "plots/PlotLabelList.h"

#include "foundation/Unicode.h"
#include "plots/PlotGateStyles.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kestrilo::PlotLabels {

namespace {

constexpr std::string_view kStatColor = "#111111";
constexpr double kQuadOpenSide = 1e10;       // a quadrant bound this large is the quadrant's open side
constexpr double kSameColumnDx = 10;    // anchors closer than this in x share a column
constexpr double kBoxGap = 2;           // between stacked boxes, and above the area
constexpr double kColumnGap = 4;
constexpr double kCornerInset = 4;

struct Info {  // one stacked box
    std::string linkKey;
    const std::vector<std::string>* lines = nullptr;
    double baseX = 0, baseY = 0;
    double labelH = 0;
    double offsetY = 0;
    double nameH = 0;   // the row above the box kept for the gate's name label
    double w = 0;
};

struct Col {
    double x = 0;
    std::vector<Info> gates;
};

struct QuadInfo {  // one corner box
    std::string linkKey;
    const std::vector<std::string>* lines = nullptr;
    bool isRight = false, isBottom = false;
    double w = 0, h = 0;
    double nameH = 0;
};

Label statBox(const PlotItem& item, const std::string& key, const std::vector<std::string>& lines, double x, double y,
              double pt) {
    Label label("gstat_" + key, joinedLines(lines), x, y, 0, pt, std::string(kStatColor), false, true);
    applyStoredPosition(item, label);
    return label;
}

// Character estimates as labelWidthEstimate makes them: 0.62 em a character, 1.25 em a line.
constexpr double kEmPerCharacter = 0.62, kLinesPerEm = 1.25;
constexpr double kYTickGap = 5;       // the frame's gap between the axis and its tick labels
constexpr double kTitleTickGap = 3;   // kept free between the y title and the tick labels
// Tick labels are drawn at 8 px in PDFs and at most that on screen unless the item sets a size.
constexpr double kTickFontPx = 8;
// Unknown ticks are taken as wide as the common widest ones ("250K", "-10³").
constexpr double kDefaultTickCharacters = 4;

// The widest y tick label in characters; 0 when the plot shows none.
double widestYTick(const PlotItem& item, const std::optional<ResolvedLabelInputs>& resolved) {
    if (item.tickLabelsVisible == false || item.graphType == "hist") return 0;
    if (!resolved) return kDefaultTickCharacters;
    if (!resolved->ty) return 0;
    double widest = 0;
    for (double v : resolved->ty->ticks) {
        const double d = resolved->ty->toDisp(v);
        if (d >= -0.01 && d <= 1.01) widest = std::max(widest, double(Unicode::characterCount(resolved->ty->fmtTick(v))));
    }
    return widest;
}

// The rotated y title's right edge kept left of the y tick labels, so the two never overlap (in
// small plots the title's usual place lies over them). A title the user placed stays where it is.
void clearYTitleOfTicks(const PlotItem& item, const std::optional<ResolvedLabelInputs>& resolved, std::vector<Label>& labels) {
    if (item.lp && item.lp->count("ylab")) {
        const LabelPos& stored = item.lp->at("ylab");
        if (stored.x && stored.y) return;
    }
    auto title = std::find_if(labels.begin(), labels.end(), [](const Label& l) { return l.role == "ylab"; });
    if (title == labels.end()) return;
    const double tickPx = std::max(item.tickFont.value_or(kTickFontPx), kTickFontPx);
    const double tickWidth = widestYTick(item, resolved) * tickPx * kEmPerCharacter;
    const double titleHeight = title->fontPt * 4.0 / 3.0 * kLinesPerEm;
    // Turned a quarter anticlockwise, the title spans x ... x + its line height.
    const double clearRight = plotArea(item).x - kYTickGap - tickWidth - kTitleTickGap;
    title->x = std::min(title->x, clearRight - titleHeight);
}

}  // namespace

std::vector<Label> gateStatLabels(const PlotItem& item, const std::vector<GateStatInput>& inputs,
                                  const ViewRect& area, const PlotAxis& tx, const std::optional<PlotAxis>& ty) {
    return placeGateLabels(item, inputs, {}, area, tx, ty).boxes;
}

PlacedGateLabels placeGateLabels(const PlotItem& item, const std::vector<GateStatInput>& inputs,
                                 const std::vector<GateNameInput>& names, const ViewRect& area, const PlotAxis& tx,
                                 const std::optional<PlotAxis>& ty) {
    const double pt = statFontPt(item);
    const double lineH = pt * 4.0 / 3.0 * 1.25;
    const auto boxHeight = [&](const std::vector<std::string>& lines) {
        return std::ceil(lineH * static_cast<double>(lines.size()));
    };
    const auto nameFor = [&](const std::string& key) -> const GateNameInput* {
        for (const GateNameInput& n : names)
            if (n.gate.name && !n.gate.name->empty() && PlotPayloadBuilder::gateStyleKey(n.gate, n.gid) == key) return &n;
        return nullptr;
    };

    PlacedGateLabels placed;
    std::vector<Label> offsetLabels;
    std::vector<Info> stacked;
    std::vector<QuadInfo> quads;
    std::vector<std::string> boxed;
    static const std::vector<std::string> kNoLines;
    for (const GateStatInput& input : inputs) {
        if (input.lines.empty()) continue;
        const GateObj& gate = input.gate;
        const std::string key = PlotPayloadBuilder::gateStyleKey(gate, input.gid);
        const GateNameInput* name = nameFor(key);
        boxed.push_back(key);
        // A shown name heads its box, as the plot window shows name and share together.
        const double nameH = name ? lineH : 0;
        const double nameW = name ? labelWidthEstimate({name->gate.name.value_or("")}, pt) : 0;
        if (gate.type == "quad") {
            const double x0 = plotvalue::number(input.geom, "x0").value_or(0);
            const double y1 = plotvalue::number(input.geom, "y1").value_or(0);
            // A finite left edge: right of the split; a finite top edge: below it.
            quads.push_back({key, &input.lines, std::abs(x0) < kQuadOpenSide, std::abs(y1) < kQuadOpenSide,
                             std::max(labelWidthEstimate(input.lines, pt), nameW), boxHeight(input.lines), nameH});
            continue;
        }
        const auto [anchorX, anchorY] = gateAnchor(gate.type, input.geom, area, tx, ty);
        if (gate.annoOffsetX || gate.annoOffsetY) {
            const double nameGap = item.showGateNames == true ? lineH : 0;
            // Kept inside the area below the name's top row, as the name label is.
            const ViewRect below{area.x, area.y + nameGap, area.w, std::max(area.h - nameGap, 0.0)};
            const auto [x, y] = offsetOriginInArea(anchorX + gate.annoOffsetX.value_or(0),
                                                   anchorY + nameGap + gate.annoOffsetY.value_or(0),
                                                   labelWidthEstimate(input.lines, pt), boxHeight(input.lines), below);
            offsetLabels.push_back(statBox(item, key, input.lines, x, y, pt));
            if (name) placed.nameRows[key] = {offsetLabels.back().x, offsetLabels.back().y - nameGap};
            continue;
        }
        stacked.push_back({key, &input.lines, anchorX, anchorY, boxHeight(input.lines), 0, nameH,
                           std::max(labelWidthEstimate(input.lines, pt), nameW)});
    }
    // A quadrant shows its name in its own corner even without statistics.
    for (const GateNameInput& n : names) {
        const std::string key = PlotPayloadBuilder::gateStyleKey(n.gate, n.gid);
        if (n.gate.type != "quad" || !n.gate.name || n.gate.name->empty() || std::find(boxed.begin(), boxed.end(), key) != boxed.end()) continue;
        const double x0 = plotvalue::number(n.geom, "x0").value_or(0);
        const double y1 = plotvalue::number(n.geom, "y1").value_or(0);
        quads.push_back({key, &kNoLines, std::abs(x0) < kQuadOpenSide, std::abs(y1) < kQuadOpenSide,
                         labelWidthEstimate({n.gate.name.value_or("")}, pt), 0, lineH});
    }

    std::vector<Col> cols;
    for (Info& info : stacked) {
        const auto col = std::find_if(cols.begin(), cols.end(),
                                      [&](const Col& c) { return std::abs(c.x - info.baseX) < kSameColumnDx; });
        if (col != cols.end()) col->gates.push_back(std::move(info));
        else cols.push_back({info.baseX, {std::move(info)}});
    }
    std::stable_sort(cols.begin(), cols.end(), [](const Col& a, const Col& b) { return a.x < b.x; });
    for (Col& col : cols)  // the lowest anchor on screen sits nearest the area
        std::stable_sort(col.gates.begin(), col.gates.end(),
                         [](const Info& a, const Info& b) { return a.baseY > b.baseY; });
    for (size_t i = 1; i < cols.size(); ++i) {
        double widest = 0;
        for (const Info& info : cols[i - 1].gates) widest = std::max(widest, info.w);
        const double right = cols[i - 1].x + widest;
        if (cols[i].x < right) cols[i].x = right + kColumnGap;
    }

    std::vector<Label>& labels = placed.boxes;
    labels = std::move(offsetLabels);
    for (const Col& col : cols) {
        double cursor = area.y;
        for (const Info& info : col.gates) {
            cursor -= kBoxGap + info.labelH + info.nameH;
            labels.push_back(statBox(item, info.linkKey, *info.lines, col.x, cursor + info.nameH + info.offsetY, pt));
            if (info.nameH > 0) placed.nameRows[info.linkKey] = {labels.back().x, labels.back().y - info.nameH};
        }
    }

    for (const auto& [isRight, isBottom] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        double cursor = isBottom ? area.y + area.h - kCornerInset : area.y + kCornerInset;
        for (const QuadInfo& quad : quads) {
            if (quad.isRight != isRight || quad.isBottom != isBottom) continue;
            const double x = isRight ? area.x + area.w - quad.w - kCornerInset : area.x + kCornerInset;
            const double top = isBottom ? cursor - quad.h - quad.nameH : cursor;
            if (!quad.lines->empty()) labels.push_back(statBox(item, quad.linkKey, *quad.lines, x, top + quad.nameH, pt));
            if (quad.nameH > 0) {
                placed.nameRows[quad.linkKey] =
                    quad.lines->empty() ? std::pair{x, top} : std::pair{labels.back().x, labels.back().y - quad.nameH};
            }
            if (isBottom) cursor -= quad.h + quad.nameH + kBoxGap;
            else cursor += quad.h + quad.nameH + kBoxGap;
        }
    }
    return placed;
}

std::vector<Label> compose(const PlotItem& item, const std::vector<FCSChannel>& chans, const std::string& fileName,
                           const std::optional<ResolvedLabelInputs>& resolved) {
    std::vector<Label> labels = axisAndName(item, chans, fileName);
    clearYTitleOfTicks(item, resolved, labels);
    if (!resolved) return labels;
    const ViewRect area = plotArea(item);
    PlacedGateLabels placed =
        placeGateLabels(item, resolved->gstatInputs, resolved->gnameInputs, area, resolved->tx, resolved->ty);
    for (const GateNameInput& input : resolved->gnameInputs) {
        Label name = gateNameLabel(item, input.gid, input.gate, input.geom, area, resolved->tx, resolved->ty);
        const auto row = placed.nameRows.find(PlotPayloadBuilder::gateStyleKey(input.gate, input.gid));
        if (row != placed.nameRows.end()) {
            std::tie(name.x, name.y) = row->second;
            applyStoredPosition(item, name);
        }
        labels.push_back(std::move(name));
    }
    if (!resolved->gstatInputs.empty()) {
        std::vector<Label>& boxes = placed.boxes;
        labels.insert(labels.end(), std::make_move_iterator(boxes.begin()), std::make_move_iterator(boxes.end()));
    } else if (resolved->allStatLines && !resolved->allStatLines->empty()) {
        if (auto box = allStatLabel(item, *resolved->allStatLines, area)) labels.push_back(std::move(*box));
    }
    return labels;
}

std::vector<Label> forItem(const PlotItem& item, const FlowWorkspace& ws, const FileWs& fileWs,
                           const std::vector<FCSChannel>& chans, EventSource& events, const std::string& fileId,
                           int64_t ver, int64_t tot) {
    return compose(item, chans, fileId, resolveInputs(item, ws, fileWs, chans, events, fileId, ver, tot));
}

}  // namespace kestrilo::PlotLabels
