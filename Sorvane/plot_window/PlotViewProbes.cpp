// The self-check probes of a plot view: each runs a fixed sequence on the live view and answers one
// line for the diagnostic mode. Frame coordinates are truncated toward zero.
#include "plot_window/PlotView.h"

#include "foundation/NotificationCenter.h"
#include "foundation/NumberText.h"
#include "plot_window/PlotWindowControls.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"

#include <QLayout>
#include <QMenu>

#include <memory>

namespace sorvane {
namespace {

constexpr std::string_view kPopCountPrefKey = "workspacePopCountVisible";

std::string truncated(double v) { return kestrilo::NumberText::integer(int64_t(v)); }
std::string flag(bool b) { return b ? "true" : "false"; }

// ["a", "b"], as the platform writes a list of strings.
std::string stringList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
    return out + "]";
}

// Spacers and stretches in the row's layout have no widget and are skipped, so the position in the
// result counts widgets. Hidden widgets are still layout items and stay in, which keeps the
// numbering the same when a control is hidden. The row must already have a layout, as it is used
// unchecked.
std::vector<QWidget*> arranged(QWidget* row) {
    std::vector<QWidget*> widgets;
    for (int i = 0; i < row->layout()->count(); ++i)
        if (QWidget* w = row->layout()->itemAt(i)->widget()) widgets.push_back(w);
    return widgets;
}

}  // namespace

std::string PlotView::selfCheckToolbarLayout() {
    // Lays the view out first, so that the frames read below belong to its current size and not to
    // an earlier one.
    layoutSubviews();
    std::vector<std::string> parts{"selfW=" + truncated(width())};
    QWidget* rows[2] = {toolbarRow1, toolbarRow2};
    for (int i = 0; i < 2; ++i) {
        const QRect g = rows[i]->geometry();
        const std::vector<QWidget*> items = arranged(rows[i]);
        int64_t visible = 0;
        // isHidden() reports a widget's own hidden state, while isVisible() would also be false
        // for every widget of a window that is not on screen.
        for (QWidget* w : items) visible += w->isHidden() ? 0 : 1;
        const std::string n = kestrilo::NumberText::integer(i);
        // The centre is halved as a double and cut afterwards: x=10 and w=25 give 22.5, printed as
        // 22.
        std::string part = "row" + n + " x=" + truncated(g.x()) + " w=" + truncated(g.width()) +
                           " centerX=" + truncated(g.x() + g.width() / 2.0) + " visible=" + kestrilo::NumberText::integer(visible);
        // fitW is the width the widget asks for; next to w it shows whether the layout squeezed or
        // stretched it.
        for (size_t j = 0; j < items.size(); ++j)
            part += "  row" + n + "." + kestrilo::NumberText::integer(j) + " x=" + truncated(items[j]->x()) +
                    " w=" + truncated(items[j]->width()) + " hidden=" + flag(items[j]->isHidden()) +
                    " fitW=" + truncated(items[j]->sizeHint().width());
        parts.push_back(part);
    }
    parts.push_back("gripBtn x=" + truncated(gripBtn->x()) + " w=" + truncated(gripBtn->width()));
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " | " : "") + parts[i];
    return out;
}

std::string PlotView::selfCheckYAxisControls() {
    layoutSubviews();
    const QRect f = yCountLabel->geometry();
    // isHidden() tells which of the y controls the view has put away; the label's frame is written
    // as {{x, y}, {width, height}}, relative to its parent.
    return "yChanCtl.hidden=" + flag(yChanCtl->isHidden()) + " yScaleCtl.hidden=" + flag(yScaleCtl->isHidden()) + " " +
           "yCountLabel.hidden=" + flag(yCountLabel->isHidden()) + " yCountLabel.rotation=90.0 " +
           "yCountLabel.frame={{" + truncated(f.x()) + ", " + truncated(f.y()) + "}, {" + truncated(f.width()) + ", " +
           truncated(f.height()) + "}} yCountLabel.text=" + yCountLabel->text().toStdString();
}

// An empty `kept` means that the key was absent, so it is removed again and not written as false:
// an absent preference and a stored one stay distinct. The label is updated last, once the store
// holds its final value.
void PlotView::restorePopCountPreference(const std::optional<kestrilo::PreferenceValue>& kept) {
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();
    if (kept)
        prefs.set(std::string(kPopCountPrefKey), *kept);
    else
        prefs.remove(kPopCountPrefKey);
    updateCountLabel();
}

// Removes the stored preference to see the default state, toggles twice, and reads preference,
// label and menu before and after the first toggle. The kept value is put back at the end because
// toggling back alone need not restore a key that was absent.
std::string PlotView::selfCheckPopCountToggle() {
    kestrilo::Preferences& prefs = kestrilo::Preferences::standard();
    const std::optional<kestrilo::PreferenceValue> kept = prefs.value(kPopCountPrefKey);
    prefs.remove(kPopCountPrefKey);
    updateCountLabel();
    const auto read = [&] {
        // The menu is built anew for each reading, so its check mark reflects the state at that
        // moment; the unique_ptr deletes it afterwards.
        std::unique_ptr<QMenu> menu(popCountMenu());
        return std::tuple{prefs.boolean(kPopCountPrefKey).value_or(false), popCountLabel->isHidden(),
                          menu->actions().front()->isChecked()};
    };
    const auto [enabled1, hidden1, checked1] = read();
    toggleShowPopCount();
    const auto [enabled2, hidden2, checked2] = read();
    toggleShowPopCount();
    restorePopCountPreference(kept);
    return "defaultEnabled=" + flag(enabled1) + " defaultHidden=" + flag(hidden1) + " menuChecked1=" + flag(checked1) +
           " afterToggleEnabled=" + flag(enabled2) + " afterToggleHidden=" + flag(hidden2) +
           " menuChecked2=" + flag(checked2);
}

// Adds a bisector gate at the middle of the plot, looks for its centre handle, then plays press,
// drag and release on it through the view's gate handlers. Each stage that finds nothing to work
// on returns early with what is known so far, ending in a marker such as NO_C_HANDLE.
std::string PlotView::selfCheckGateDrag() {
    const auto session = currentSession();
    const std::string before = kestrilo::NumberText::integer(int64_t(session->gates(fileId).size()));
    const double x = plotSize().width / 2;
    // The view's own handler takes a pixel position. Without one, the pixel is turned into a data
    // value through the x axis and the gate goes straight to the session, which then needs an
    // explicit refresh().
    if (gateHandlers.handleBisector) {
        gateHandlers.handleBisector(x);
    } else if (const auto axes = plotAxes()) {
        session->addBisectorGate(fileId, selectedX(), axes->dataX(x), basePop);
        refresh();
    }
    const std::vector<kestrilo::GateObj> gates = session->gates(fileId);
    const std::string head = "before=" + before + " after=" + kestrilo::NumberText::integer(int64_t(gates.size()));
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return head + " plotAxes=nil";

    const kestrilo::GateCtx ctx = session->currentGroupCtx();
    // Points into the local `gates`, which is a copy, so it stays valid and keeps the positions
    // from before the drag even when the session's gates change below.
    const kestrilo::GateObj* bisector = nullptr;
    std::vector<std::string> viewGates;
    for (const kestrilo::GateObj& gate : gates) {
        if (!kestrilo::GateHitTest::matchesView(gate, selectedX(), selectedY(), true, basePop, ctx)) continue;
        viewGates.push_back(gate.id + ":" + gate.type);
        // The first bisector that matches the view is taken, which may be one that was there
        // before this probe ran.
        if (!bisector && gate.type == "bisector") bisector = &gate;
    }
    if (!bisector) return head + " viewGates=" + stringList(viewGates) + " NO_BISECTOR_IN_VIEW";
    const std::string quadId = bisector->quadId ? *bisector->quadId : "nil";
    const std::vector<kestrilo::GateHitTest::Handle> handles =
        kestrilo::GateHitTest::handles(*bisector, axes->area, axes->tx, nullptr);
    const kestrilo::GateHitTest::Handle* c = nullptr;
    std::vector<std::string> names;
    for (const auto& h : handles) {
        names.push_back(h.name);
        if (!c && h.name == "c") c = &h;
    }
    const std::string id = bisector->id;
    if (!c) return "gate=" + id + " quadId=" + quadId + " handles=" + stringList(names) + " NO_C_HANDLE";
    const QPointF at(c->x, c->y);
    std::string pick = "nil";
    if (gateHandlers.pickGate)
        if (const auto hit = gateHandlers.pickGate(at)) pick = "(id: \"" + hit->first + "\", handle: \"" + hit->second + "\")";
    // The press must come before the drag and the release. A handler that is not set reads as
    // false here.
    const bool down = gateHandlers.handleSelectDown && gateHandlers.handleSelectDown(at);
    // Read between press and drag, while the edit that the press began is still open.
    const std::string edit = gateHandlers.describeGateEdit ? gateHandlers.describeGateEdit() : "nil";
    // Moves 40 pixels to the right at the same height: a handle at x=200 is dragged to x=240.
    if (gateHandlers.handleSelectDrag) gateHandlers.handleSelectDrag(at + QPointF(40, 0));
    if (gateHandlers.handleSelectUp) gateHandlers.handleSelectUp();
    std::vector<std::string> splits;
    // Reads the gates from the session again, since the local copy still has the old positions.
    // Gates with the same quadId are listed together, so the answer shows whether the parts of one
    // split moved as one.
    for (const kestrilo::GateObj& gate : session->gates(fileId))
        if (gate.quadId == bisector->quadId)
            splits.push_back(gate.id + ":" + (gate.geom.c ? kestrilo::NumberText::description(*gate.geom.c) : "nil"));
    return "gate=" + id + " quadId=" + quadId + " area=(x: " + truncated(axes->area.x) + ", y: " + truncated(axes->area.y) +
           ", w: " + truncated(axes->area.w) + ", h: " + truncated(axes->area.h) + ") handleC=(" + truncated(c->x) + "," +
           truncated(c->y) + ") pickGate=" + pick + " handleSelectDown=" + flag(down) + " gateEdit=" + edit + " " +
           "afterDragUp.c=" + stringList(splits);
}

}  // namespace sorvane
