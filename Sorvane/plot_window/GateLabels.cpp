// The selected gate's handles and every drawn gate's name label with its share of the shown
// population, placed on the overlay in its coordinates.
#include "plot_window/GateInteraction.h"

#include "gating/GateHitTest.h"
#include "gating/GateLabelLayout.h"
#include "gating/GateModelOps.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GateOverlayView.h"
#include "session/SorvaneApp.h"

#include <QFontDatabase>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace sorvane {
namespace {

// A gate's colour text as a label colour: trimmed and lower-cased, "#rgb" widened; anything but "#"
// and six hexadecimal digits is black.
QColor labelColor(const std::optional<std::string>& color) {
    std::string text = color.value_or("#e11");
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto hex = [](const std::string& s, size_t from, size_t n) {
        return std::all_of(s.begin() + long(from), s.begin() + long(from + n), [](unsigned char c) { return std::isxdigit(c); });
    };
    if (text.size() == 4 && text[0] == '#' && hex(text, 1, 3))
        text = {'#', text[1], text[1], text[2], text[2], text[3], text[3]};
    if (text.size() != 7 || text[0] != '#' || !hex(text, 1, 6)) return Qt::black;
    const unsigned long v = std::stoul(text.substr(1), nullptr, 16);
    return QColor(int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF));
}

QFont gateLabelFont() {
    // Arial where installed (fontconfig maps it to a metric twin), else the bold system font.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(18);
    return font;
}

}  // namespace

void GateInteraction::updateGateOverlay() {
    if (host_.updateGateOverlay) return host_.updateGateOverlay();
    if (!overlay_) return;
    const auto clear = [this] {
        overlay_->handleSpecs.clear();
        overlay_->selectedRect.reset();
        overlay_->update();
    };
    if (!selectedGate()) return clear();
    const std::vector<kestrilo::GateObj> gates = visibleGates();
    const auto it = std::find_if(gates.begin(), gates.end(), [&](const kestrilo::GateObj& g) { return g.id == *selectedGate(); });
    const std::optional<PlotAxes> axes = plotAxes();
    if (it == gates.end() || !axes) return clear();
    std::vector<GateHandleSpec> specs;
    for (const kestrilo::GateHitTest::Handle& h :
         kestrilo::GateHitTest::handles(*it, axes->area, axes->tx, isHist(state()) ? nullptr : &axes->ty))
        specs.push_back({h.name, QPointF(h.x, h.y)});
    overlay_->handleSpecs = std::move(specs);
    overlay_->selectedRect.reset();
    overlay_->update();
}

int64_t GateInteraction::updateGateLabelsForShownPopulation() {
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    const int64_t count = app ? app->populationCount(s.fileId, s.basePop).value_or(0) : 0;
    updateGateLabels(count);
    return count;
}

void GateInteraction::placeLabel(GateHaloLabel& label, const kestrilo::GateObj& gate, const PlotAxes& axes,
                                 bool hist) const {
    const std::optional<kestrilo::GateLabelLayout::Anchor> anchor =
        kestrilo::GateLabelLayout::anchor(gate, axes.tx, hist ? nullptr : &axes.ty, axes.area);
    if (!anchor) {
        label.hide();
        return;
    }
    const QSize size = label.sizeHint();
    const double x = std::max(axes.area.x, std::min(axes.area.x + axes.area.w - size.width(), anchor->x));
    const double y = anchor->bottom ? std::max(axes.area.y, anchor->y - size.height()) : anchor->y;
    label.setGeometry(int(std::round(x)), int(std::round(y)), size.width(), size.height());
    label.show();
}

void GateInteraction::updateGateLabels(int64_t parentCount) {
    lastGateLabelsParentCount_ = parentCount;
    if (!overlay_) return;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) {
        for (GateHaloLabel* label : gateLabels_) label->hide();
        return;
    }
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    const bool hist = isHist(s);
    const std::vector<kestrilo::GateObj> drawn = visibleGates();
    while (gateLabels_.size() < drawn.size()) {
        auto* label = new GateHaloLabel(overlay_);
        label->font = gateLabelFont();
        label->haloColor = Qt::white;
        label->haloWidthPt = 2;
        gateLabels_.push_back(label);
    }
    for (size_t i = 0; i < drawn.size(); ++i) {
        const kestrilo::GateObj& gate = drawn[i];
        GateHaloLabel& label = *gateLabels_[i];
        const int64_t count = app ? app->populationCount(s.fileId, gate.id).value_or(0) : 0;
        label.text = QString::fromStdString(
            kestrilo::GateLabelLayout::percentText(gate.name.value_or(gate.id), count, parentCount));
        label.textColor = labelColor(gate.color);
        label.update();
        placeLabel(label, gate, *axes, hist);
    }
    for (size_t i = drawn.size(); i < gateLabels_.size(); ++i) gateLabels_[i]->hide();
}

void GateInteraction::updateGateLabelsLive() {
    if (host_.updateGateLabelsLive)
        return host_.updateGateLabelsLive(gateEdit_ ? std::optional<std::string>(gateEdit_->id) : std::nullopt);
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return;
    const std::shared_ptr<kestrilo::SorvaneApp> app = session();
    const PlotGateState s = state();
    const bool hist = isHist(s);
    const std::vector<kestrilo::GateObj> drawn = visibleGates();
    const std::unordered_set<std::string> recount = kestrilo::GateModelOps::gatesNeedingLiveRecount(
        drawn, gateEdit_ ? std::optional<std::string>(gateEdit_->id) : std::nullopt);
    for (size_t i = 0; i < drawn.size() && i < gateLabels_.size(); ++i) {
        const kestrilo::GateObj& gate = drawn[i];
        GateHaloLabel& label = *gateLabels_[i];
        if (recount.contains(gate.id)) {
            const int64_t count = app ? app->populationCount(s.fileId, gate.id).value_or(0) : 0;
            label.text = QString::fromStdString(kestrilo::GateLabelLayout::percentText(
                gate.name.value_or(gate.id), count, lastGateLabelsParentCount_));
            label.update();
        }
        // A label without an anchor keeps its place and visibility here.
        if (kestrilo::GateLabelLayout::anchor(gate, axes->tx, hist ? nullptr : &axes->ty, axes->area))
            placeLabel(label, gate, *axes, hist);
    }
}

}  // namespace sorvane
