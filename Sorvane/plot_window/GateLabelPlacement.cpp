/*
 * Turns gates and their counts into label texts, then sizes and places the labels. Labels and
 * gates are matched by index: pool entry i always serves drawn gate i. A full update grows the
 * pool, sets texts and colours and hides the surplus; a drag update rewrites only selected texts.
 * Both end in the same placement step, which must come after the texts because it measures them.
 */
#include "plot_window/GateLabelPlacement.h"

#include "gating/GateLabelLayout.h"
#include "plot_window/GateHaloLabel.h"
#include "plots/PlotGateBuilder.h"
#include "plots/PlotGateStyles.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <optional>

namespace sorvane {

QColor gateLabelColor(const kestrilo::GateObj& gate) {
    const kestrilo::ColorRGBA c =
        kestrilo::PlotGateBuilder::parseHexColor(gate.color ? *gate.color : kestrilo::PlotPayloadBuilder::kDefaultGateColor);
    return QColor::fromRgbF(c.r, c.g, c.b);
}

QString gateLabelText(const QFont& font, const std::string& name, int64_t count, int64_t parentCount,
                      double maxWidth) {
    const QString full = QString::fromStdString(kestrilo::GateLabelLayout::percentText(name, count, parentCount));
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(full) <= maxWidth) return full;
    const QString share = QString::fromStdString(kestrilo::GateLabelLayout::percentText("", count, parentCount));
    // With a limit of 200 and a share 50 wide, the name gets 150. A share wider than the limit
    // leaves 0, not a negative width.
    const double room = std::max(0.0, maxWidth - metrics.horizontalAdvance(share));
    return metrics.elidedText(QString::fromStdString(name), Qt::ElideMiddle, room) + share;
}

// A plot 600 wide allows 400; one 60 wide would give 40, so the floor of 48 applies.
double gateLabelMaxWidth(const kestrilo::ViewRect& area) { return std::max(48.0, area.w * 2 / 3); }

namespace {

void placeGateLabels(const std::vector<GateHaloLabel*>& pool, const std::vector<kestrilo::GateObj>& drawn,
                     const PlotAxes& axes, bool hist, bool hideWithoutAnchor) {
    std::vector<kestrilo::GateLabelLayout::Box> wanted;
    std::vector<GateHaloLabel*> placed;
    for (size_t i = 0; i < drawn.size() && i < pool.size(); ++i) {
        GateHaloLabel& label = *pool[i];
        const std::optional<kestrilo::GateLabelLayout::Anchor> anchor =
            kestrilo::GateLabelLayout::anchor(drawn[i], axes.tx, hist ? nullptr : &axes.ty, axes.area);
        // Gates without an anchor enter neither list, which keeps wanted and placed parallel.
        if (!anchor) {
            if (hideWithoutAnchor) label.hide();
            continue;
        }
        const QSize size = label.intrinsicContentSize();
        const auto [x, y] = kestrilo::GateLabelLayout::clampedOrigin(*anchor, size.width(), size.height(), axes.area);
        // Rounded here so that the boxes are arranged on whole pixels.
        wanted.push_back({std::round(x), std::round(y), double(size.width()), double(size.height())});
        placed.push_back(&label);
    }
    const std::vector<kestrilo::GateLabelLayout::Box> boxes = kestrilo::GateLabelLayout::arrange(wanted, axes.area);
    // Relies on arrange returning one box per wanted box, in the same order.
    for (size_t i = 0; i < placed.size(); ++i) {
        placed[i]->setGeometry(int(boxes[i].x), int(boxes[i].y), int(boxes[i].w), int(boxes[i].h));
        placed[i]->show();
        placed[i]->update();
    }
}

}  // namespace

void showGateLabels(std::vector<GateHaloLabel*>& pool, QWidget* parent, const std::vector<kestrilo::GateObj>& drawn,
                    const GatePopulationCount& count, int64_t parentCount, const PlotAxes& axes, bool hist) {
    // New labels belong to the parent widget through Qt; the pool only points to them and is never
    // shortened here.
    while (pool.size() < drawn.size()) {
        auto* label = new GateHaloLabel(parent);
        label->haloColor = Qt::white;
        label->haloWidthPt = 2;
        pool.push_back(label);
    }
    const double maxWidth = gateLabelMaxWidth(axes.area);
    for (size_t i = 0; i < drawn.size(); ++i) {
        GateHaloLabel& label = *pool[i];
        const kestrilo::GateObj& gate = drawn[i];
        label.text = gateLabelText(label.font, gate.name.value_or(gate.id), count(gate.id), parentCount, maxWidth);
        label.textColor = gateLabelColor(gate);
    }
    placeGateLabels(pool, drawn, axes, hist, true);
    for (size_t i = drawn.size(); i < pool.size(); ++i) pool[i]->hide();
}

void followGateLabels(const std::vector<GateHaloLabel*>& pool, const std::vector<kestrilo::GateObj>& drawn,
                      const std::unordered_set<std::string>& recount, const GatePopulationCount& count,
                      int64_t parentCount, const PlotAxes& axes, bool hist) {
    const double maxWidth = gateLabelMaxWidth(axes.area);
    for (size_t i = 0; i < drawn.size() && i < pool.size(); ++i) {
        const kestrilo::GateObj& gate = drawn[i];
        // A label left out keeps its text but is still placed below, since another label's move
        // can push it aside.
        if (!recount.contains(gate.id)) continue;
        pool[i]->text = gateLabelText(pool[i]->font, gate.name.value_or(gate.id), count(gate.id), parentCount, maxWidth);
    }
    placeGateLabels(pool, drawn, axes, hist, false);
}

}  // namespace sorvane
