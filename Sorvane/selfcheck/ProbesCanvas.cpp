// The canvas probes: the zoom limit, the annotation surface's multisampling, a marquee drag, the
// colour picker's gradient mode, vertex drags with shift, the grid snap with and without the option
// key, and the stacking of plot tiles among annotation bands.
#include "selfcheck/Probes.h"
#include "selfcheck/ProbesCanvasChecks.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "gpu/AnnotRenderer.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AnnotGradientEditor.h"
#include "controls/AnnotLayoutTabs.h"
#include "controls/ButtonBezel.h"
#include "panels/ColorPicker.h"
#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "render_records/LayoutRender.h"
#include "shell/AppDelegate.h"
#include "shell/SessionWindows.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <memory>

namespace sorvane::selfcheck {

namespace {

using kestrilo::Annotation;
using kestrilo::Layout;
using kestrilo::LayoutDoc;
namespace cv = canvas;

std::string f1(double v) { return kestrilo::NumberText::fixed(v, 1); }
std::string f2(double v) { return kestrilo::NumberText::fixed(v, 2); }

// A widget is in a window once its top-level ancestor has a native window.
bool inWindow(const QWidget* widget) {
    const QWidget* top = widget ? widget->window() : nullptr;
    return top && top->windowHandle() != nullptr;
}

// Walks from the widget up through its parents and looks at each one's own hidden flag, so a
// visible child of a hidden panel counts as hidden. A null widget gives false.
bool hiddenOrHiddenAncestor(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

// The ids are sorted in a copy, so the printed line does not depend on the order in which things
// were selected and the document's selection keeps its own order.
std::string sortedSelection(const LayoutDoc& doc) {
    std::vector<std::string> ids = doc.selSet();
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> printed;
    for (const std::string& id : ids) printed.push_back(selfcheck::quoted(id));
    return list(printed);
}

// Activating a layout applies pending geometry at once instead of waiting for the event loop, so
// points mapped through the widgets afterwards use their current places. Windows without a layout
// are passed over.
void layOutEveryWindow() {
    for (QWidget* window : windowsInOrder())
        if (QLayout* layout = window->layout()) layout->activate();
}

// The annotation surface and the edit overlay drawn now, when they are shown.
void displayNow(LayoutView& view) {
    // repaint draws before it returns, where update would merely queue a paint event.
    if (view.canvas() && view.canvas()->isVisible()) view.canvas()->repaint();
    if (view.editOverlay && view.editOverlay->isVisible()) view.editOverlay->repaint();
}

// A left-button event at a page point of the overlay, as the window would hand it on.
enum class Press { down, dragged, up };
// Converts the page point to overlay, window and global coordinates, then calls the overlay's
// handler directly. Nothing passes through the event queue, so a caller can read the result as
// soon as this returns. For an overlay outside a native window it does nothing and reports
// nothing.
void sendToOverlay(LayoutEditOverlay& overlay, Press kind, QPointF page, Qt::KeyboardModifiers flags) {
    if (!inWindow(&overlay)) return;
    const QPointF local = overlay.widgetPoint(page);
    const QPointF scene = overlay.mapTo(overlay.window(), local);
    const QPointF global = overlay.mapToGlobal(local);
    switch (kind) {
    case Press::down: {
        QMouseEvent e(QEvent::MouseButtonPress, local, scene, global, Qt::LeftButton, Qt::LeftButton, flags);
        overlay.handleMouseDown(&e);
        return;
    }
    case Press::dragged: {
        // A move event has no button of its own, so the first button argument is NoButton while
        // the held left button goes in the second. The release below is the reverse: it names the
        // left button, which is no longer among those held.
        QMouseEvent e(QEvent::MouseMove, local, scene, global, Qt::NoButton, Qt::LeftButton, flags);
        overlay.handleMouseDragged(&e);
        return;
    }
    case Press::up: {
        QMouseEvent e(QEvent::MouseButtonRelease, local, scene, global, Qt::LeftButton, Qt::NoButton, flags);
        overlay.handleMouseUp(&e);
        return;
    }
    }
}

// One press, one move straight to the end point and one release there, all with the same
// modifiers. The gesture sees no points in between.
void drag(LayoutEditOverlay& overlay, QPointF from, QPointF to, Qt::KeyboardModifiers flags) {
    sendToOverlay(overlay, Press::down, from, flags);
    sendToOverlay(overlay, Press::dragged, to, flags);
    sendToOverlay(overlay, Press::up, to, flags);
}

// The active layout written back without one annotation, the others in their order.
void removeAnnotation(LayoutDoc& doc, const std::string& id) {
    // Works on a copy of the layout and hands it back through setActive. An id that matches
    // nothing writes the same annotations back.
    Layout layout = doc.active();
    std::vector<Annotation> kept;
    for (const Annotation& a : layout.annotsv())
        if (a.id != id) kept.push_back(a);
    layout.setAnnotsv(std::move(kept));
    doc.setActive(std::move(layout));
}

// Clears the polygon, bezier and bezier point editing ids together. The drag probes call it before
// they remove their polygon, so no editing id is left naming an annotation that is gone.
void leaveNodeEditing(LayoutDoc& doc) {
    doc.polyEditId.reset();
    doc.bezierEditId.reset();
    doc.bezierPointEditId.reset();
    doc.bezierPointEditIndex.reset();
}

// The first vertex of a polygon of the active layout; (0, 0) without one.
QPointF firstPoint(LayoutDoc& doc, const std::string& id) {
    const std::optional<Annotation> a = doc.annotationForId(id);
    if (!a || !a->points || a->points->empty()) return {0, 0};
    const auto first = (*a->points)[0];
    // A vertex with fewer than two coordinates is treated like a missing one. A printed (0, 0) can
    // therefore mean that there was nothing to read as well as a vertex at the origin.
    if (first.size() < 2) return {0, 0};
    return {first[0], first[1]};
}

// The id is left unset here, and the callers go on with the id that addAnnot returns. The first
// point passed in is vertex 0, the one that the drags move and firstPoint reads.
Annotation polygon(std::initializer_list<std::vector<double>> points) {
    Annotation a;
    a.type = "polygon";
    a.points = kestrilo::PolygonPoints(std::vector<std::vector<double>>(points));
    a.closed = true;
    a.color = "#000000";
    a.size = 2;
    return a;
}

// The box stays empty both when the id is unknown and when the annotation has no bounds, and
// boxText receives that empty value in either case.
std::string annotBBoxText(LayoutDoc& doc, const std::string& id) {
    std::optional<cv::Box> box;
    if (const std::optional<Annotation> a = doc.annotationForId(id))
        if (const std::optional<kestrilo::LayoutRender::LocalBounds> b = kestrilo::LayoutRender::annotBBox(*a))
            box = cv::Box{b->l, b->t, b->r, b->b};
    return cv::boxText(box);
}

// The probe's layout removed again (when it was appended) and the earlier page made active.
void restoreLayoutsAfterProbe(LayoutDoc& doc, int64_t count, int64_t active, LayoutView& view) {
    std::vector<Layout> layouts = doc.layoutValues();
    // The count was taken before the probe added its layout, so it is also the index of that
    // layout. With 3 layouts before and 4 now, index 3 is erased; with still 3 now, nothing is.
    // This holds as long as the new layout was appended at the end.
    if (count >= 0 && count < int64_t(layouts.size())) {
        layouts.erase(layouts.begin() + count);
        doc.setLayouts(std::move(layouts));
    }
    // Holding the last index at 0 or more keeps the clamp's upper bound from falling below its
    // lower one, which would be undefined. The model is settled first, and the tabs, the view and
    // the drawing then follow it.
    const int64_t last = std::max<int64_t>(int64_t(doc.layoutValues().size()) - 1, 0);
    doc.setActiveLayout(std::clamp<int64_t>(active, 0, last));
    if (view.tabs) view.tabs->rebuild();
    view.refreshFromModel();
    view.selectionDidChange();
    displayNow(view);
}

// Packs the colour into one integer of 8 bits a channel with alpha on top, so two colours compare
// by plain equality even if they were specified differently. No colour stays no colour.
std::optional<uint32_t> rgba(const std::optional<QColor>& color) {
    if (!color) return std::nullopt;
    return uint32_t(color->rgba());
}

// Depth first in child order, the widget itself first.
template <class Match>
QWidget* findWidget(QWidget* root, const Match& match) {
    if (!root) return nullptr;
    if (match(root)) return root;
    // A widget's children also include objects that are no widgets, such as its layout, so each is
    // cast before the search descends. The first match ends the search, which means that an outer
    // or earlier widget wins over a deeper or later one.
    for (QObject* child : root->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            if (QWidget* hit = findWidget(w, match)) return hit;
    return nullptr;
}

bool containsGradientEditor(QWidget* root) {
    return findWidget(root, [](QWidget* w) { return qobject_cast<AnnotGradientEditor*>(w) != nullptr; }) != nullptr;
}

// Matches the exact label, so a changed or translated caption makes the search return null, and
// the bezel line then prints "-" for the colour.
QWidget* findGradientTabButton(QWidget* root) {
    return findWidget(root, [](QWidget* w) {
        const auto* b = qobject_cast<QAbstractButton*>(w);
        return b && b->text() == "Gradient";
    });
}

// Goes by the dynamic property "identifier" instead of a caption. A widget without that property
// yields an invalid variant and is skipped, as is one that carries the value but is no button.
QWidget* findLinearButton(QWidget* root) {
    return findWidget(root, [](QWidget* w) {
        const QVariant identifier = w->property("identifier");
        return qobject_cast<QAbstractButton*>(w) && identifier.isValid() && identifier.toString() == "linear";
    });
}

// The common start of the overlay drag probes: the layout window shown, its view with an overlay in
// a window; else the probe's SKIPPED line and none.
LayoutView* viewWithOverlayInWindow(const char* probe) {
    LayoutView* view = shownThenFoundLayoutView();
    if (view && view->editOverlay && inWindow(view->editOverlay)) return view;
    line(std::string(probe) + " SKIPPED (no layout view)");
    return nullptr;
}

// The grid-snap preference, borrowed: set for the probe and put back as it was (absent stays absent).
class BorrowedGridStep {
public:
    BorrowedGridStep()
        : prefs_(kestrilo::Preferences::standard()), key_(std::string(kBundleIdentifier) + ".gridSnapMM"),
          stored_(prefs_.value(key_)) {}
    // Runs on every way out of the probe's scope, early returns included. The removal matters
    // because storing some default instead would turn an absent preference into a present one.
    ~BorrowedGridStep() {
        if (stored_) prefs_.set(key_, *stored_);
        else prefs_.remove(key_);
    }
    // A copy would write the preference back a second time when it is destroyed, possibly over a
    // later change.
    BorrowedGridStep(const BorrowedGridStep&) = delete;
    BorrowedGridStep& operator=(const BorrowedGridStep&) = delete;
    void set(int millimetres) { prefs_.set(key_, millimetres); }

private:
    // Members are initialised in the order of their declaration, and reading the stored value
    // needs both the preferences and the key. The stored value must therefore stay last.
    kestrilo::Preferences& prefs_;
    std::string key_;
    std::optional<kestrilo::PreferenceValue> stored_;
};

// "… bezel=<colour or -> (expect controlAccentColor) → PASS/FAIL".
std::string bezelVerdictLine(const std::string& head, QWidget* control) {
    // A missing control and a control without a bezel colour both end up as no colour here. An
    // invalid accent is likewise turned into none, so that it is not compared as if it were a real
    // colour.
    const std::optional<QColor> bezel = control ? bezelColor(*control) : std::nullopt;
    const QColor accent = controlAccentColor();
    const std::optional<QColor> accentColor = accent.isValid() ? std::optional<QColor>(accent) : std::nullopt;
    const bool pass = cv::sameAccent(rgba(bezel), rgba(accentColor));
    return head + (bezel ? bezel->name(QColor::HexArgb).toStdString() : std::string("-")) +
           " (expect controlAccentColor) → " + (pass ? "PASS" : "FAIL");
}

}  // namespace

// Asks for a zoom of 50, which is cut to the scroll view's own limits before it is set, and judges
// the zoom read back from the view. The zoom is then set to 1 within the same limits, whatever it
// was before the probe.
void probeZoomClamp() {
    LayoutView* view = findAnyLayoutView();
    if (!view || !view->scroll) {
        line("zoomclamp SKIPPED (no layout view)");
        return;
    }
    ZoomableLayoutScrollView& scroll = *view->scroll;
    const auto clamped = [&](double m) {
        return std::max(scroll.minMagnification, std::min(m, scroll.maxMagnification));
    };
    scroll.setMagnification(clamped(50));
    view->scheduleZoomSettle();
    const double m = scroll.magnification();
    line("zoomclamp tabsSetZoom(50.0)後の実ズーム=" + num(m) + " (expect==29.2) → " +
         (cv::zoomClampPasses(m) ? "PASS" : "FAIL"));
    scroll.setMagnification(clamped(1));
    view->scheduleZoomSettle();
}

// Checks multisampling twice: first that the sample count and the five pipelines are there, then
// that it shows in a drawing. The same circle is rendered with one sample and with the device's
// count, and the mid-grey pixels of each are counted. Black on white without smoothing gives few
// such pixels, while blended edges give more.
void probeAnnotMSAA() {
    const int64_t n = annotMSAASampleCount();
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    const bool created = pipelines.annotGeomPipelineMSAA && pipelines.annotGeomStencilPipelineMSAA &&
                         pipelines.annotDensityPipelineMSAA && pipelines.annotGlyphPipelineMSAA &&
                         pipelines.annotUnifiedPipelineMSAA;
    line("annotmsaa サンプル数=" + integer(n) + " MSAAパイプライン生成=" + flag(created) + " → " +
         (cv::msaaPipelinesPass(n, created) ? "PASS" : "FAIL"));

    Annotation circle;
    circle.id = "__msaa_probe_circle__";
    circle.type = "ellipse";
    // The circle spans 20 to 180 on both axes, inside the 200 by 200 viewport, so its outline is
    // not cut off. With a transparent fill the black outline on white is the source of any grey.
    circle.x = 20, circle.y = 20, circle.w = 160, circle.h = 160;
    circle.color = "#000000";
    circle.size = 6;
    circle.fillColor = "transparent";
    circle.rotation = 0;
    AnnotSurface surface;  // off screen, on the shared device
    LayoutView::OffscreenComposition composed =
        LayoutView::composeAnnotationsForOffscreen({circle}, surface, 0, 0, 1);
    // The items are counted before they are moved into the display list, since a moved-from
    // container no longer has a dependable size.
    const int64_t k = int64_t(composed.items.size());
    AnnotDisplayList list;
    list.composed = std::move(composed.items);
    list.textureIds = std::move(composed.textureIds);
    list.viewport[0] = 0, list.viewport[1] = 0, list.viewport[2] = 200, list.viewport[3] = 200;
    surface.setDisplayList(std::move(list), 1);
    // One sample without multisampling; the device's own count with it. White behind.
    const int64_t c0 = cv::countMidGreyPixels(surface.renderer().renderOffscreenPixels(200, 200, false, 1));
    const int64_t c1 = cv::countMidGreyPixels(surface.renderer().renderOffscreenPixels(200, 200, false, 0));
    line("annotmsaa 輪郭の中間色画素 非MSAA=" + integer(c0) + " MSAA=" + integer(c1) + " items=" + integer(k) + " → " +
         (cv::msaaEdgesPass(k, c0, c1) ? "PASS" : "FAIL"));
}

// Drags a selection rectangle over two texts on a temporary layout and checks that both end up
// selected and that no blue is left on the overlay. The lines printed on the way show what lies
// under the start point, which widget would receive the press and what state the gesture is in, so
// that a failure can be placed.
void probeMarquee() {
    LayoutView* view = findAnyLayoutView();
    if (!view || !view->editOverlay) {
        line("marquee SKIPPED (no layout view)");
        return;
    }
    CombinedWindowController::showLayoutWindow(session());
    if (CombinedWindowController* controller = CombinedWindowController::find(session().get()))
        if (QMainWindow* window = controller->window()) {
            window->raise();
            window->activateWindow();
        }
    layOutEveryWindow();
    LayoutDoc& doc = layoutDoc();
    LayoutEditOverlay& overlay = *view->editOverlay;

    // Both values are read before newLayout changes them. The count serves later as the index of
    // the layout to erase.
    const int64_t savedCount = int64_t(doc.layoutValues().size());
    const int64_t savedActive = doc.activeLayout();
    doc.newLayout(std::string("__selfcheck_marquee__"));
    doc.clearSel();
    const auto box = [](const char* text, double y) {
        Annotation a;
        a.type = "text";
        a.text = text;
        a.autoWidth = true;
        a.w = 2;
        a.color = "#000000";
        a.size = 24;
        a.rotation = 0;
        a.x = 100;
        a.y = y;
        return a;
    };
    const std::string id1 = doc.addAnnot(box("2500", 100), true);
    const std::string id2 = doc.addAnnot(box("2000", 250), true);
    // The view takes over the new texts, and the hit model is rebuilt before the tests below,
    // which would otherwise be answered from the page shown before.
    view->refreshFromModel();
    view->selectionDidChange();
    displayNow(*view);
    view->rebuildHitModelIfDirty();

    // The start lies above and to the left of both texts, which are placed at (100, 100) and (100,
    // 250). The two lookups report what is under it, an annotation or a plot item, with "nil" for
    // nothing.
    const QPointF start(30, 30);
    const double zoom = view->scroll ? view->scroll->magnification() : 1.0;
    const std::optional<kestrilo::AnnotHitModel::HitResult> hit = view->annotHitModel.hitTest(start.x(), start.y(), zoom);
    const std::optional<std::string> item = view->plotItemAt(start);
    line("marquee 開始点(30,30)hit annot=" + (hit ? hit->id : std::string("nil")) + " item=" + item.value_or("nil") +
         " bbox1=" + annotBBoxText(doc, id1) + " bbox2=" + annotBBoxText(doc, id2) +
         " 注釈数=" + integer(int64_t(doc.activeRef().annotsv().size())));

    const QPointF local = overlay.widgetPoint(start);
    QWidget* window = overlay.window();
    const QPointF winPt = window ? overlay.mapTo(window, local) : local;
    std::string hitName = "nil";
    if (inWindow(&overlay)) {
        auto* main = qobject_cast<QMainWindow*>(window);
        QWidget* content = main && main->centralWidget() ? main->centralWidget() : window;
        const QPoint at = content->mapFrom(window, winPt.toPoint());
        // childAt returns null where no child covers the point, so the content widget itself is
        // named if the point is inside it. Outside a native window the lookup is skipped and the
        // name stays "nil".
        QWidget* under = content->childAt(at);
        if (!under && content->rect().contains(at)) under = content;
        hitName = typeName(under);
    }
    line("marquee 合成イベント配送先 winPt=(" + truncated(winPt.x()) + "," + truncated(winPt.y()) + ") hitTest=" + hitName +
         " overlay隠れ=" + flag(hiddenOrHiddenAncestor(&overlay)) + " overlayWin=" + flag(inWindow(&overlay)));

    // The press goes straight to the overlay, while the moves and the release below go through the
    // view.
    if (inWindow(view)) {
        QMouseEvent down(QEvent::MouseButtonPress, local, winPt, overlay.mapToGlobal(local), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        overlay.handleMouseDown(&down);
    }
    line("marquee mouseDown直後 sel=" + sortedSelection(doc) + " " + overlay.gestureDescription());
    // Six moves at 30, 94, 158, 222, 286 and 350 on both axes. The first repeats the press point
    // and the last is where the button is released.
    for (int i = 0; i <= 5; ++i) {
        const double t = i / 5.0;
        view->sendMouseEventForSelfCheck(6, QPointF(30 + 320 * t, 30 + 320 * t));
    }
    line("marquee ドラッグ後 " + overlay.gestureDescription());
    view->sendMouseEventForSelfCheck(2, QPointF(350, 350));
    spin(0.05);

    const std::vector<std::string> sel = doc.selSet();
    // Each id is looked for by itself, so a further selected annotation does not fail the check;
    // it shows in the printed count instead.
    const bool both = std::count(sel.begin(), sel.end(), id1) > 0 && std::count(sel.begin(), sel.end(), id2) > 0;
    // The strip covers x 32 to 48 and y 30 to 350, just inside the left side of the dragged square
    // and well short of the texts at x = 100. Blue found there points to the marquee and not to
    // the outline of a selected text.
    const bool blue = view->renderOverlayBitmapForSelfCheck(QRectF(32, 30, 16, 320));
    line("marquee 両方選択=" + flag(both) + " (expect true) 左帯に青画素が残存=" + flag(blue) +
         " (expect false) sel数=" + integer(int64_t(sel.size())) + " sel=" + sortedSelection(doc) + " mq1=" + id1 +
         " mq2=" + id2 + " view=" + truncated(view->width()) + "x" + truncated(view->height()) +
         " win=" + flag(inWindow(view)) + " → " + (both && !blue ? "PASS" : "FAIL"));
    // Comes after the verdict line, which still reads the selection and the boxes of the probe's
    // own layout.
    restoreLayoutsAfterProbe(doc, savedCount, savedActive, *view);
}

// Selects a rectangle that already has a linear gradient fill, opens the colour picker for "fill"
// and checks that the gradient editor is there without a click. Two more lines compare the bezels
// of the Gradient tab and the linear button with the accent colour.
void probeColorPickerGradient() {
    LayoutView* view = findAnyLayoutView();
    if (!view) {
        line("colorpicker_gradient_autoopen SKIPPED (no layout view)");
        return;
    }
    LayoutDoc& doc = layoutDoc();
    Annotation rect;
    rect.type = "rect";
    rect.x = 10, rect.y = 10, rect.w = 50, rect.h = 50;
    kestrilo::Gradient gradient;
    gradient.type = "linear";
    gradient.angle = 45;
    kestrilo::GradientStop from, to;
    from.pos = 0, from.color = "#ff0000", from.opacity = 1;
    to.pos = 1, to.color = "#0000ff", to.opacity = 1;
    gradient.stops = std::vector<kestrilo::GradientStop>{from, to};
    rect.fillGradient = gradient;
    const std::string id = doc.addAnnot(rect, true);
    {
        Layout layout = doc.active();
        layout.selSet = std::vector<std::string>{id};
        doc.setActive(std::move(layout));
    }
    {
        // A fresh copy is taken after the first write, so it already holds the new selSet. Reusing
        // a copy from before that write would undo it.
        Layout layout = doc.active();
        layout.sel = id;
        doc.setActive(std::move(layout));
    }

    auto host = std::make_unique<QWidget>();  // in no window
    host->resize(800, 600);
    auto* picker = new AnnotColorPicker;
    picker->setDelegate(view, view);
    picker->present(host.get(), "fill", QRectF());

    // The widget tree is searched while the picker is open; the cancel and the deletion of the
    // host must stay below the three lines.
    const bool ge = containsGradientEditor(picker);
    line(std::string("colorpicker_gradient_autoopen gradientEditor在り=") + flag(ge) + " (expect true) → " +
         (ge ? "PASS" : "FAIL"));
    line(bezelVerdictLine("colorpicker_gradient_autoopen Gradientタブbezel=", findGradientTabButton(picker)));
    line(bezelVerdictLine("colorpicker_gradient_autoopen 線形ボタンbezel=", findLinearButton(picker)));
    picker->cancel();
    host.reset();  // the picker with it

    {
        Layout layout = doc.active();
        layout.selSet = std::vector<std::string>{};
        doc.setActive(std::move(layout));
    }
    {
        Layout layout = doc.active();
        layout.sel.reset();
        doc.setActive(std::move(layout));
    }
}

// Drags vertex 0 of one polygon four times, once freely and three times with shift, and compares
// the vertex read back from the document with the expected point after each drag.
void probeAxisLock() {
    LayoutView* view = viewWithOverlayInWindow("axislock");
    if (!view) return;
    LayoutDoc& doc = layoutDoc();
    LayoutEditOverlay& overlay = *view->editOverlay;
    // A vertex drag snaps to the user's grid; the lock is measured without one.
    BorrowedGridStep grid;
    grid.set(0);
    const std::string id = doc.addAnnot(polygon({{100, 100}, {300, 100}, {200, 260}}), true);
    doc.polyEditId = id;
    struct Step {
        const char* name;
        Qt::KeyboardModifiers flags;
        QPointF from, to, expect;
    };
    // Each step starts at or near the point where the one before should have left the vertex, so
    // their order matters and a miss carries on. In "horizontal" the pointer moves 100 across and
    // 50 down, so y stays at 40; in "vertical" it moves 40 across and 150 down, so x stays at 260.
    // "grabOffset" presses 3 beside the vertex in both directions and expects y at the vertex's
    // 190, not at the pressed 193.
    const Step steps[] = {
        {"free", Qt::NoModifier, {100, 100}, {160, 40}, {160, 40}},
        {"horizontal", Qt::ShiftModifier, {160, 40}, {260, 90}, {260, 40}},
        {"vertical", Qt::ShiftModifier, {260, 40}, {300, 190}, {260, 190}},
        {"grabOffset", Qt::ShiftModifier, {263, 193}, {160, 200}, {160, 190}},
    };
    for (const Step& step : steps) {
        drag(overlay, step.from, step.to, step.flags);
        const QPointF v = firstPoint(doc, id);
        const bool ok = cv::vertexNear(v.x(), v.y(), step.expect.x(), step.expect.y());
        line(std::string("axislock ") + step.name + "=(" + f1(v.x()) + "," + f1(v.y()) + ") expect=(" +
             f1(step.expect.x()) + "," + f1(step.expect.y()) + ") " + (ok ? "OK" : "NG"));
    }
    leaveNodeEditing(doc);
    removeAnnotation(doc, id);
}

// Runs two parts on one borrowed preference. With a step of 10 a rectangle is dragged plainly and
// then with the option key, where the first should land on the grid and the second should not.
// With a step of 0 a polygon vertex is dragged to see whether the move readout appears exactly
// when its switch is on.
void probeGridSnap() {
    LayoutView* view = viewWithOverlayInWindow("gridsnap");
    if (!view) return;
    LayoutDoc& doc = layoutDoc();
    LayoutEditOverlay& overlay = *view->editOverlay;
    BorrowedGridStep grid;
    view->fitToWidthNow();
    grid.set(10);

    Annotation rect;
    rect.type = "rect";
    rect.x = 103, rect.y = 207, rect.w = 80, rect.h = 60;
    rect.color = "#000000";
    rect.fillColor = "#cfe0ff";
    rect.size = 2;
    const std::string rectId = doc.addAnnot(rect, true);
    view->rebuildDisplayList(false);
    doc.setSel(rectId);
    struct Case {
        const char* name;
        Qt::KeyboardModifiers flags;
        bool gridExpected;
    };
    const Case cases[] = {{"snap", Qt::NoModifier, true}, {"option", Qt::AltModifier, false}};
    for (const Case& c : cases) {
        // Read again for each case, since the second drag starts where the first left the
        // rectangle. A missing position skips the case without a line.
        const std::optional<Annotation> before = doc.annotationForId(rectId);
        if (!before || !before->x || !before->y) continue;
        const double x = *before->x, y = *before->y;
        // The press is 10 inside the corner and the move is (63, 41). From (103, 207) an unsnapped
        // drag would end at (166, 248).
        const QPointF startPt(x + 10, y + 10), endPt(x + 73, y + 51);
        sendToOverlay(overlay, Press::down, startPt, c.flags);
        // Printed between press and move, so it shows the target and selection that the press
        // itself produced, before the drag can change anything.
        std::vector<std::string> sel;
        for (const std::string& s : doc.selSet()) sel.push_back(selfcheck::quoted(s));
        line("gridsnap DIAG down at (" + num(startPt.x()) + "," + num(startPt.y()) +
             ") target=" + LayoutEditOverlay::targetDescription(overlay.target) + " sel=" + list(sel) +
             " toolMode=" + view->tools().mode() + " editingText=" + flag(view->annotTextEditor != nullptr) +
             " grid=" + integer(currentGridSnapMM()));
        sendToOverlay(overlay, Press::dragged, endPt, c.flags);
        sendToOverlay(overlay, Press::up, endPt, c.flags);
        const std::optional<Annotation> after = doc.annotationForId(rectId);
        if (!after || !after->x || !after->y) continue;
        // This flag hides the borrowed preference of the same name until the end of the loop body.
        // The call to grid.set after the loop reaches the preference again.
        const bool grid = cv::onGrid(*after->x, *after->y, cv::kGridStep10mm);
        line(std::string("gridsnap ") + c.name + "=(" + f2(*after->x) + "," + f2(*after->y) + ") onGrid=" +
             (grid ? "Y" : "N") + " expect=" + (c.gridExpected ? "Y" : "N") + " " +
             (grid == c.gridExpected ? "OK" : "NG"));
    }
    removeAnnotation(doc, rectId);
    grid.set(0);

    const std::string polyId = doc.addAnnot(polygon({{200, 300}, {400, 300}, {300, 460}}), true);
    view->rebuildDisplayList(false);
    doc.polyEditId = polyId;
    // The readout is tried with the switch off and then on, so one that appears regardless fails
    // the first round and one that never appears fails the second.
    for (const bool on : {false, true}) {
        if (view->showMoveDist != on) view->showMoveDist = on;
        sendToOverlay(overlay, Press::down, {200, 300}, Qt::NoModifier);
        sendToOverlay(overlay, Press::dragged, {260, 350}, Qt::NoModifier);
        std::optional<std::string> text;
        // Read while the button is still down, because the readout belongs to the running drag.
        // The verdict uses its presence alone; the text is just printed.
        if (overlay.moveDistField) text = overlay.moveDistField->text().toStdString();
        sendToOverlay(overlay, Press::up, {260, 350}, Qt::NoModifier);
        // Puts the vertex back to (200, 300), where the next round presses again. Without this the
        // second press would miss it, as the drag had taken it towards (260, 350).
        doc.setPolyVertex(polyId, 0, 200, 300);
        line(std::string("gridsnap nodeHUD toggle=") + (on ? "ON" : "OFF") + " text=" + cv::readoutText(text) + " " +
             (cv::readoutPasses(on, text.has_value()) ? "OK" : "NG"));
    }
    if (view->showMoveDist) view->showMoveDist = false;
    leaveNodeEditing(doc);
    removeAnnotation(doc, polyId);
}

// Swaps the page's plots and annotations for two of each, lets the view stack them, records where
// tiles and annotation surfaces stand, and puts everything back. The annotations are split into
// bands so that some can lie between plots.
void probeZOrderBands() {
    LayoutView* view = shownThenFoundLayoutView();
    if (!view) {
        line("zorderbands SKIPPED (no layout view)");
        return;
    }
    LayoutDoc& doc = layoutDoc();
    // The lists, the extra surfaces and the main surface's hidden flag are kept before anything is
    // replaced, since the forced rebuild below works on the same view state.
    const kestrilo::CowList<kestrilo::PlotItem> notedItems = doc.activeRef().itemsv();
    const kestrilo::CowList<Annotation> notedAnnots = doc.activeRef().annotsv();
    std::vector<AnnotSurface> notedSurfaces = std::move(view->extraAnnotSurfaces);
    const bool notedMainHidden = view->annotSurface.hidden;

    const auto item = [](const char* id, std::optional<double> z) {
        kestrilo::PlotItem p;
        p.id = id;
        p.x = 10, p.y = 10, p.w = 50, p.h = 50;
        if (z) p.z = *z;
        return p;
    };
    const auto rect = [](const char* id, const char* color, std::optional<double> z) {
        Annotation a;
        a.id = id;
        a.type = "rect";
        a.x = 10, a.y = 10, a.w = 20, a.h = 20;
        a.color = color;
        a.size = 1;
        if (z) a.z = *z;
        return a;
    };
    {
        Layout layout = doc.active();
        layout.setItemsv(std::vector<kestrilo::PlotItem>{item("zb_i1", std::nullopt), item("zb_i2", 3)});
        doc.setActive(std::move(layout));
    }
    {
        Layout layout = doc.active();
        layout.setAnnotsv(std::vector<Annotation>{rect("zb_a1", "#ff0000", std::nullopt), rect("zb_a2", "#00ff00", 4)});
        doc.setActive(std::move(layout));
    }
    // The probe's plots get tiles of their own; the page's go back to the pool until it is restored.
    PlotTile& first = view->plotTiles().acquire("zb_i1");
    // Both references are used until the stacking has been read, and tiles are recognised there by
    // address. This needs the pool to leave a tile in place while another is acquired.
    PlotTile& second = view->plotTiles().acquire("zb_i2");
    first.tileZ = 1;
    second.tileZ = 3;
    // A vector that has been moved from is valid but its content is unspecified, so it is emptied
    // explicitly before the view fills it again.
    view->extraAnnotSurfaces.clear();
    // The view finds the plots in view through its viewport index, which follows the page it shows.
    const auto reindex = [&] {
        const auto& items = doc.activeRef().itemsv();
        view->plotViewportIndex.rebuild(std::vector<kestrilo::PlotItem>(items.begin(), items.end()));
    };
    // The index comes first because the sync looks plots up through it. The stacking is read after
    // all three calls.
    reindex();
    view->rebuildDisplayList(true);
    view->syncPlotViews(true);

    const std::optional<std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>> bands = view->annotationBandsForZOrder();
    const std::vector<LayoutView::StackEntry>& stack = view->stacking();
    cv::BandPositions positions;
    for (size_t k = 0; k < stack.size(); ++k) {
        const LayoutView::StackEntry& e = stack[k];
        // An entry with a tile is a plot and one without is an annotation surface. The first match
        // for each is kept, as its index in the stack. A stack of first tile, surface 0, second
        // tile, surface 1 would give 0, 2, 1 and 3 for i1, i2, band0 and band1. A surface counts
        // just when enough extra surfaces exist for its number.
        if (e.tile == &first && !positions.i1) positions.i1 = int64_t(k);
        if (e.tile == &second && !positions.i2) positions.i2 = int64_t(k);
        if (!e.tile && e.surface == 0 && !view->extraAnnotSurfaces.empty() && !positions.band0) positions.band0 = int64_t(k);
        if (!e.tile && e.surface == 1 && view->extraAnnotSurfaces.size() >= 2 && !positions.band1) positions.band1 = int64_t(k);
    }
    line(cv::bandLine(bands ? std::optional<int64_t>(int64_t(bands->size())) : std::nullopt, positions));

    {
        Layout layout = doc.active();
        layout.setItemsv(notedItems);
        doc.setActive(std::move(layout));
    }
    {
        Layout layout = doc.active();
        layout.setAnnotsv(notedAnnots);
        doc.setActive(std::move(layout));
    }
    // The probe's tiles go back to the pool before the final sync, which works from the restored
    // items. The surfaces, the hidden flag and the index are also put back ahead of it.
    view->plotTiles().recycle("zb_i1");
    view->plotTiles().recycle("zb_i2");
    view->extraAnnotSurfaces = std::move(notedSurfaces);
    view->annotSurface.hidden = notedMainHidden;
    reindex();
    // Forced: the page's plots near the viewport get their tiles again and the stacking follows.
    view->syncPlotViews(true);
}

}  // namespace sorvane::selfcheck
