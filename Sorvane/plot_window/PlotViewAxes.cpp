// The axis controls of a plot view: channels, transform kinds (which belong to the channel in the
// session, so a change reaches every plot), the parameter popovers, and moving to another sample.
#include "plot_window/PlotView.h"

#include "foundation/NumberText.h"
#include "gating/GateChannels.h"
#include "plot_window/PlotWindowControls.h"
#include "plots/PlotCatalog.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sorvane {
namespace {

using ParamCopy = std::unordered_map<std::string, double>;

// Looks the key up with find rather than operator[], so reading never adds an entry to the map; a
// missing key gives the caller's fallback.
double paramOr(const ParamCopy& p, const char* key, double fallback) {
    const auto it = p.find(key);
    return it == p.end() ? fallback : it->second;
}

// One row of a parameter popover: what the slider shows, how a typed number becomes a slider value,
// and what a slider value stores in the popover's copy of the parameters.
struct ParamRow {
    QString label;
    // These three are in slider units, which for a logarithmic row are exponents: a logMin of 100
    // is held here as 2.
    double minimum = 0, maximum = 1, value = 0;
    std::function<std::string(double slider)> format;
    std::function<double(double typed)> typedToSlider;
    std::function<void(double slider, ParamCopy& copy)> store;
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The combo's index is used directly as an index into transKinds(), so its items must stand in the
// same order as that table. No selection (-1) or an index past the end counts as "log".
std::string PlotView::transKindOf(QComboBox* pop) const {
    const auto& kinds = kestrilo::PlotCatalog::transKinds();
    const int i = pop->currentIndex();
    if (i < 0 || size_t(i) >= kinds.size()) return "log";
    return std::string(kinds[size_t(i)].key);
}

// The order matters: the transform combo is first set to the new channel's kind, because
// updateGearButtons() reads the kind back from that combo.
void PlotView::xChanged() {
    syncTransPop(xTransPop, selectedX());
    updateGearButtons();
    refresh();
}

void PlotView::yChanged() {
    syncTransPop(yTransPop, selectedY());
    updateGearButtons();
    refresh();
}

void PlotView::xTransChanged() { transChanged(true); }
void PlotView::yTransChanged() { transChanged(false); }

void PlotView::changed() {
    syncToolsToGraphType();
    refresh();
}

void PlotView::xGearClicked() { showGearPopover(selectedX(), transKindOf(xTransPop), xGear); }
void PlotView::yGearClicked() { showGearPopover(selectedY(), transKindOf(yTransPop), yGear); }

// Leaves the combo as it is when the index names no channel or the session's kind is not in the
// table.
void PlotView::syncTransPop(QComboBox* pop, int64_t chanIndex) {
    if (chanIndex < 0 || chanIndex >= int64_t(chans.size())) return;
    const std::string kind = currentSession()->transKind(chans[size_t(chanIndex)].name);
    const auto& kinds = kestrilo::PlotCatalog::transKinds();
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i].key == kind) return pop->setCurrentIndex(int(i));
}

// Only the log and biex kinds have parameters to edit here, so the gear is hidden for the others.
// The layout runs last, once the visibility of both gears is settled.
void PlotView::updateGearButtons() {
    const std::string xKind = transKindOf(xTransPop), yKind = transKindOf(yTransPop);
    xGear->setVisible(xKind == "log" || xKind == "biex");
    yGear->setVisible(yKind == "log" || yKind == "biex");
    updateGearTooltip(xGear, selectedX(), xKind);
    updateGearTooltip(yGear, selectedY(), yKind);
    layoutSubviews();
}

void PlotView::updateGearTooltip(QPushButton* gear, int64_t chanIndex, const std::string& kind) {
    // Cleared first, so a bad index or a kind without parameters doesn't keep the tooltip of the
    // previous channel.
    gear->setToolTip({});
    if (chanIndex < 0 || chanIndex >= int64_t(chans.size())) return;
    const kestrilo::FCSChannel& c = chans[size_t(chanIndex)];
    const auto session = currentSession();
    if (kind == "log") {
        const ParamCopy p = session->logParamsResolved(c.name, c.range);
        gear->setToolTip(qs(kestrilo::LocF("Log設定: %@〜%@", {kestrilo::PlotAxis::fmtLogTick(paramOr(p, "logMin", 1)),
                                                               kestrilo::PlotAxis::fmtLogTick(paramOr(p, "logMax", c.range))})));
    } else if (kind == "biex") {
        const ParamCopy p = session->biexParamsResolved(c.name, c.range);
        gear->setToolTip(qs(kestrilo::LocF("Biex設定: Positive Decades %@",
                                           {kestrilo::NumberText::fixed(paramOr(p, "fjPos", 4.5), 2)})));
    }
}

// Only the upper bound needs checking, since selectedX() and selectedY() turn a negative index
// into 0. With no channels nothing is stored, but the gears and the plot are still brought up to
// date.
void PlotView::transChanged(bool xAxis) {
    const int64_t i = xAxis ? selectedX() : selectedY();
    if (i < int64_t(chans.size()))
        currentSession()->setTransKind(chans[size_t(i)].name, transKindOf(xAxis ? xTransPop : yTransPop));
    updateGearButtons();
    refresh();
}

// Opens a popover whose sliders and fields edit one shared copy of the channel's parameters; each
// change is written to that copy and then sent to the session. A kind other than "biex" is treated
// as log, and an index outside the channels opens nothing.
void PlotView::showGearPopover(int64_t chanIndex, const std::string& kind, QWidget* anchor) {
    if (chanIndex < 0 || chanIndex >= int64_t(chans.size())) return;
    const std::string name = chans[size_t(chanIndex)].name;
    const double range = chans[size_t(chanIndex)].range;
    const bool biex = kind == "biex";
    // Fits the rows placed below: the last slider ends at y + 22, which is 170 for the three biex
    // rows and 122 for the two log rows, leaving 6 pixels under it.
    const int H = biex ? 176 : 128;
    const auto session = currentSession();
    // Shared because the rows' callbacks use it after this function has returned. All rows write
    // into the same map, so moving one slider keeps what the others have set.
    auto copy = std::make_shared<ParamCopy>(biex ? session->biexParamsResolved(name, range)
                                                 : session->logParamsResolved(name, range));

    std::vector<ParamRow> rows;
    if (biex) {
        const auto fixed2 = [](double v) { return kestrilo::NumberText::fixed(v, 2); };
        rows.push_back({"Positive Decades", 2, 7, paramOr(*copy, "fjPos", 4.5), fixed2, [](double t) { return t; },
                        [](double s, ParamCopy& c) { c["fjPos"] = s; }});
        // The parameter is negative and the slider holds the log10 of its size: -1000 sits at 3,
        // and slider 2 stores -100. The floor of 1 keeps the logarithm defined, so zero or a
        // positive number lands at 0, meaning -1.
        rows.push_back({"Width Basis", 0, 3, std::log10(std::max(-paramOr(*copy, "fjWidth", -1000), 1.0)),
                        [](double s) { return kestrilo::NumberText::fixed(-std::pow(10.0, s), 0); },
                        [](double t) { return std::log10(std::max(-t, 1.0)); },
                        [](double s, ParamCopy& c) { c["fjWidth"] = -std::pow(10.0, s); }});
        rows.push_back({"Extra Neg. Decades", 0, 2, paramOr(*copy, "fjNeg", 0), fixed2, [](double t) { return t; },
                        [](double s, ParamCopy& c) { c["fjNeg"] = s; }});
    } else {
        // Rounded up to whole decades so the channel's full range is reachable: a range of 262144
        // has a log10 of about 5.42 and gives a slider from 0 to 6.
        const double decades = std::ceil(std::log10(std::max(range, 1.0)));
        const auto format = [](double s) {
            const double v = std::pow(10.0, s);
            return v >= 1000 ? kestrilo::NumberText::fixed(v, 0) : kestrilo::NumberText::general(v, 4);
        };
        // A typed 1000 becomes 3; anything below 1 becomes 0, the slider's lower end.
        const auto typed = [](double t) { return std::log10(std::max(t, 1.0)); };
        rows.push_back({QString::fromStdString(kestrilo::Loc("最小値")), 0, decades,
                        std::log10(paramOr(*copy, "logMin", 1)), format, typed,
                        [](double s, ParamCopy& c) { c["logMin"] = std::pow(10.0, s); }});
        rows.push_back({QString::fromStdString(kestrilo::Loc("最大値")), 0, decades,
                        std::log10(paramOr(*copy, "logMax", range)), format, typed,
                        [](double s, ParamCopy& c) { c["logMax"] = std::pow(10.0, s); }});
    }
    // Every change sends the whole copy to the session of the moment.
    const auto apply = [copy, name, range, biex] {
        // The setters take the full set of parameters, so values without a row go along too: fjMax
        // comes from the copy unchanged, or is the channel's range if absent.
        const auto s = currentSession();
        if (biex)
            s->setBiexParams(name, paramOr(*copy, "fjPos", 4.5), paramOr(*copy, "fjWidth", -1000),
                             paramOr(*copy, "fjNeg", 0), paramOr(*copy, "fjMax", range));
        else
            s->setLogParams(name, paramOr(*copy, "logMin", 1), paramOr(*copy, "logMax", range), range);
    };

    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName("gearPopover");
    // Closing destroys the popover with its child widgets, and gearPopover, being a QPointer, then
    // turns null by itself.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    popover->setFixedSize(280, H);
    auto* title = new QLabel(QString::fromStdString((biex ? "Biex: " : "Log: ") + name), popover);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(12);
    title->setFont(bold);
    title->setGeometry(12, 10, 256, 16);
    QFont small = title->font();
    small.setBold(false);
    small.setPixelSize(11);
    for (size_t r = 0; r < rows.size(); ++r) {
        const int y = 52 + 48 * int(r);  // the row's distance from the top, as the bottom-up layout gives
        // Held by shared pointer since the callbacks outlive the local rows vector.
        const auto row = std::make_shared<ParamRow>(rows[r]);
        auto* label = new QLabel(row->label, popover);
        label->setFont(small);
        label->setGeometry(12, y - 16, 160, 16);
        auto* field = new QLineEdit(popover);
        field->setObjectName(qs("paramField" + kestrilo::NumberText::integer(r)));
        field->setFont(small);
        field->setAlignment(Qt::AlignCenter);
        field->setGeometry(176, y - 18, 92, 20);
        auto* slider = new ClosureSlider(popover);
        slider->setObjectName(qs("paramSlider" + kestrilo::NumberText::integer(r)));
        slider->setGeometry(12, y + 2, 256, 20);
        slider->setDoubleRange(row->minimum, row->maximum);
        slider->setDoubleValue(row->value);
        // Reads the value back from the slider instead of using row->value, so the text shows what
        // the slider really holds.
        field->setText(qs(row->format(slider->doubleValue())));
        QPointer<QLineEdit> fieldRef = field;
        QPointer<ClosureSlider> sliderRef = slider;
        // The store must precede apply(), which reads the parameters from the copy.
        slider->onChange = [row, copy, apply, fieldRef](double s) {
            if (fieldRef) fieldRef->setText(qs(row->format(s)));
            row->store(s, *copy);
            apply();
        };
        // Runs when Enter is pressed or the field loses focus. Text that is not a number is
        // replaced by the slider's current value, and nothing is stored.
        const auto commit = [row, copy, apply, fieldRef, sliderRef] {
            if (!fieldRef || !sliderRef) return;
            const std::optional<double> typed = kestrilo::NumberText::parseTypedNumber(fieldRef->text().toStdString());
            if (!typed) {
                fieldRef->setText(qs(row->format(sliderRef->doubleValue())));
                return;
            }
            // Limits the number after conversion to slider units: 9 typed for Positive Decades
            // becomes 7, and 500 typed for Width Basis becomes slider 0. The field is then
            // rewritten with the accepted value, "-1" in the second case.
            const double s = std::clamp(row->typedToSlider(*typed), sliderRef->minimumDouble(), sliderRef->maximumDouble());
            sliderRef->setDoubleValue(s);
            fieldRef->setText(qs(row->format(s)));
            row->store(s, *copy);
            apply();
        };
        // With the popover as context object, the connection ends when the popover is destroyed.
        connect(field, &QLineEdit::editingFinished, popover, commit);
    }
    // The old popover is closed before its pointer is overwritten, as this is the view's only
    // handle on it.
    if (gearPopover) gearPopover->close();
    gearPopover = popover;
    // Centred over the gear, 140 being half the fixed width of 280. It opens above unless its top
    // would pass the screen's usable area, in which case it drops below.
    const QPoint above = anchor->mapToGlobal(QPoint(anchor->width() / 2 - 140, -H));
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - 140, anchor->height()));
    const QScreen* screen = anchor->screen();
    popover->move(screen && above.y() < screen->availableGeometry().top() ? below : above);
    popover->show();
}

// Moves the view to another sample of the group, carrying over the population and the axis
// channels. When there is no target the view stays untouched.
void PlotView::navigateSample(int64_t dir) {
    const auto session = currentSession();
    std::vector<std::string> files;
    for (const auto& file : session->groupFiles()) files.push_back(file->id);
    const std::optional<std::string> target = kestrilo::SorvaneApp::navSampleTarget(files, fileId, dir);
    if (!target) return;
    // The pending choices are set before reloadControls(), which is handed only the sample's id.
    // They must also be worked out while fileId, basePop and chans still describe the old sample.
    // No base population stays none.
    pendingBasePop = basePop ? session->matchPopByName(fileId, basePop, *target) : std::nullopt;
    // The axes keep their channels by name: a sample of another panel holds them at other positions.
    // A channel it lacks leaves that axis to the population's remembered or the default axes.
    const kestrilo::SorvaneApp::FileRef next = session->file(*target);
    // Stands in for the channel list when the target has no record, so that neither axis finds a
    // counterpart.
    const std::vector<kestrilo::FCSChannel> none;
    const std::vector<kestrilo::FCSChannel>& nextChans = next ? next->channels : none;
    pendingX = kestrilo::GateChannels::counterpart(xPop->currentIndex(), chans, nextChans);
    pendingY = kestrilo::GateChannels::counterpart(yPop->currentIndex(), chans, nextChans);
    reloadControls(*target);
    // Sent after the reload, because plotTitle() takes no argument and describes the view as it
    // now is.
    if (onTitleChanged) onTitleChanged(plotTitle());
}

}  // namespace sorvane
