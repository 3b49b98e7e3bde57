// The performance probes (drag steps and draws, editor operations on a document, an import) and the
// dump of the live annotation surface beside a fresh composition. They print measurements only.
#include "selfcheck/PerfProbeParts.h"
#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/NumberText.h"
#include "image/PNGWriter.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutContentBounds.h"
#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "layout_editor/LayoutView.h"
#include "controls/ZoomableLayoutScrollView.h"

#include <QCoreApplication>
#include <QLayout>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace sorvane::selfcheck {

// The probes' own helpers (named: the library is built as one unit with the other probe files).
namespace perf {

using kestrilo::NumberText::fixed;
using Clock = std::chrono::steady_clock;

// The steady clock does not jump when the system time is set, and the double keeps fractions of a
// millisecond.
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Covers what the operation does before it returns. Work that it merely queues for later is not in
// the figure, so a caller that wants it counted must wait for it inside the operation.
double timeMs(const std::function<void()>& operation) {
    const Clock::time_point start = Clock::now();
    operation();
    return msSince(start);
}

// The layout view as the probes find it; none, with the probe's SKIPPED line printed.
LayoutView* layoutViewOrSkip(const std::string& probe) {
    LayoutView* view = shownThenFoundLayoutView();
    if (!view) line(probe + " SKIPPED (no layout view)");
    return view;
}

// A switch is on when its variable is present, even empty.
bool switchedOn(const char* name) { return std::getenv(name) != nullptr; }

std::string count(size_t n) { return integer(int64_t(n)); }

// Imports of the layout view run on its import queue and are placed on the main queue: the probes
// wait for them so that what they count and time is the placed result.
void waitForImports(const LayoutView& view, int64_t before) {
    // `before` is the pending count read ahead of starting the import. The wait ends once the
    // count has come back down to it, or after 120 seconds, so a stuck import delays the run but
    // does not hang it.
    const Clock::time_point start = Clock::now();
    while (view.importsPending > before && msSince(start) < 120000) {
        // This loop occupies the calling thread, so it has to run the Qt events and the main queue
        // itself. Without that the placement queued there would not happen and the wait would last
        // until its limit. The short sleep keeps the loop from taking a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        kestrilo::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// --- Drag measurements --------------------------------------------------------------------------

void measureDrag(const std::string& prefix, const std::string& label, kestrilo::LayoutDoc& doc, LayoutView& view,
                 int64_t steps, double intervalMs) {
    // Snapshot and light drag are set up before the first timed step and closed after the last, so
    // neither shows in the figures. The selection must have been made by the caller.
    doc.snapshotSelForDrag();
    view.beginDragLight();
    std::vector<double> drags, draws;
    int64_t rendered = 0;
    for (int64_t k = 1; k <= steps; ++k) {
        // The pause lies outside both timings and only sets the pace of the steps. spin takes
        // seconds, so 16 ms is passed as 0.016; an interval of 0 runs the steps back to back.
        if (intervalMs > 0) spin(intervalMs / 1000);
        // The offset runs 1, 2 … 19, 0, 1 …: step 20 gives 0 and step 21 gives 1. Consecutive
        // steps thus differ, while the selection stays within a small area however many steps are
        // asked for.
        const double offset = double(k % 20);
        drags.push_back(timeMs([&] { view.dragSelectionLive(offset, offset); }));
        // The serial is read between the drag step and the draw. If the draw leaves it unchanged,
        // the step still counts in the draw times but not in `rendered`, so 28/30 means that two
        // draws did not advance it.
        const int64_t serial = view.annotSurface.nextFrameSerial;
        draws.push_back(timeMs([&] { view.canvas()->drawFrameNow(); }));
        if (view.annotSurface.nextFrameSerial != serial) ++rendered;
    }
    view.endDragLight();
    const std::string head = prefix + label + " interval=" + num(intervalMs);
    const perf::Summary drag = perf::summarize(drags), draw = perf::summarize(draws);
    line(head + "ms dragSelFromSnapshot()ms min=" + fixed(drag.min, 2) + " avg=" + fixed(drag.avg, 2) +
         " max=" + fixed(drag.max, 2));
    line(head + "ms draw()ms min=" + fixed(draw.min, 2) + " avg=" + fixed(draw.avg, 2) + " max=" + fixed(draw.max, 2) +
         " rendered=" + integer(rendered) + "/" + integer(steps));
    // Gives the last submitted frame 50 ms to complete before its timing is fetched. When no
    // completed timing is there, the lastFrame line is left out.
    spin(0.05);
    if (const std::optional<AnnotSurface::FrameTiming> timing = view.annotSurface.takeCompletedFrameTiming())
        line(prefix + label + " lastFrame encodeMs=" + fixed(timing->encodeMs, 2) + " gpuMs=" + fixed(timing->gpuMs, 2) +
             " totalMs=" + fixed(timing->totalSubmitToCompleteMs, 2) + " icb=" + flag(timing->usedIndirectCommands) +
             " icbCount=" + integer(timing->indirectCommandCount));
}

// Makes the first annotation the whole selection for a single-object drag. It answers false, with
// the selection untouched, when the layout has no annotations or the first one has no id.
bool selectFirstAnnotation(kestrilo::LayoutDoc& doc) {
    const kestrilo::Layout layout = doc.active();
    if (layout.annotsv().empty() || !layout.annotsv().begin()->id) return false;
    doc.setSel(std::string(*layout.annotsv().begin()->id));
    return true;
}

// --- Editor operations ------------------------------------------------------------------------------

class TimedSteps {
public:
    explicit TimedSteps(std::string probe) : probe_(std::move(probe)) {}
    void step(const std::string& label, const std::function<void()>& operation) const {
        // The time is taken in full before the line is put together, so formatting and printing do
        // not count towards the step.
        const double ms = timeMs(operation);
        line(probe_ + " " + label + " = " + fixed(ms, 1) + " ms");
    }

private:
    std::string probe_;
};

// The selection dragged by the light path, the steps timed as one; the drag is left active.
void lightDrag(const TimedSteps& timed, kestrilo::LayoutDoc& doc, LayoutView& view) {
    // Must run with a selection in place. The drag stays open because selectionBoxCheck reads its
    // state; the caller ends it afterwards with endDragLight as a timed step of its own.
    doc.snapshotSelForDrag();
    view.beginDragLight();
    const int64_t steps = perf::stepCount(env("QV_PERF_DRAGS"), 10);
    timed.step("drag x" + integer(steps) + " (active layer)", [&] {
        // No draw is forced between the steps, unlike in measureDrag, so the figure is the cost of
        // the drag calls alone, summed over the steps.
        for (int64_t k = 1; k <= steps; ++k) view.dragSelectionLive(double(k % 20), double(k % 20));
    });
}

void hitTestSweep(LayoutView& view, const std::vector<std::pair<double, double>>& points) {
    for (const auto& [x, y] : points) {
        // Asked for ahead of each point, so a rebuild that is due falls inside the sweep's time.
        // The hit itself is discarded: the sweep is about duration, and it tests at the current
        // magnification.
        view.rebuildHitModelIfDirty();
        (void)view.annotHitModel.hitTest(x, y, view.scroll->magnification());
    }
}

void zoomSteps(const TimedSteps& timed, LayoutView& view) {
    // The list ends with 1.0, so the view is left at that magnification after the two
    // enlargements.
    for (const double zoom : {2.0, 4.0, 1.0})
        timed.step("zoom to " + num(zoom), [&] {
            view.scroll->setMagnification(zoom);
            // Activating the window's layout carries out a pending layout now, within the timed
            // step; otherwise it would wait for the event loop and escape the measurement.
            if (QLayout* layout = view.window()->layout()) layout->activate();
            view.refreshFromModel();
        });
}

void selectionBoxCheck(kestrilo::LayoutDoc& doc, const LayoutView& view) {
    std::optional<QRectF> cached;
    // During a light drag the frame on screen is the box from the start of the drag moved by a
    // delta, not a new measurement. With a base x of 100 and a delta of 10 the cached x is 110.
    // Without such a drag the box comes from the document, the same source as `fresh`.
    if (view.dragActiveAnnotIds && view.dragGeomBoxBase) {
        cached = view.dragGeomBoxBase->translated(view.dragGeomBoxDelta);
    } else if (const std::optional<kestrilo::LayoutDoc::Rect> box = doc.selectionGeomBox()) {
        cached = QRectF(box->x, box->y, box->w, box->h);
    }
    const std::optional<kestrilo::LayoutDoc::Rect> fresh = doc.selectionGeomBox();
    const kestrilo::Layout layout = doc.active();
    if (cached && fresh) {
        // The largest of the four differences stands for the whole box, so a shift in one
        // coordinate or a change of one side is enough to exceed the limit of 0.001.
        const double maxDiff = std::max({std::abs(cached->x() - fresh->x), std::abs(cached->y() - fresh->y),
                                         std::abs(cached->width() - fresh->w), std::abs(cached->height() - fresh->h)});
        const auto box = [](double x, double y, double w, double h) {
            return "(" + fixed(x, 2) + "," + fixed(y, 2) + "," + fixed(w, 2) + "," + fixed(h, 2) + ")";
        };
        line("docperf selBox cached=" + box(cached->x(), cached->y(), cached->width(), cached->height()) +
             " fresh=" + box(fresh->x, fresh->y, fresh->w, fresh->h) + " maxDiff=" + fixed(maxDiff, 4) + " " +
             (maxDiff < 0.001 ? "OK" : "FAIL(ドラッグ中の選択枠が実測とずれている)"));
    } else if (layout.annotsv().empty() && layout.itemsv().empty()) {
        // An empty document has no box to compare, which is a skip. In the branch below there is
        // content but a box is missing, which is a failure, and the counts show whether the
        // selection was empty.
        line("docperf selBox SKIPPED (文書が空＝選択が無いので比較対象なし。--selfcheck <ファイル> で実文書を開くこと)");
    } else {
        line("docperf selBox FAIL (選択枠が取得できない: annots=" + count(layout.annotsv().size()) +
             " items=" + count(layout.itemsv().size()) + " sel=" + count(doc.selSet().size()) + ")");
    }
}

// --- Dump pictures -----------------------------------------------------------------------------------

// Writes the pixels as a PNG of the temporary folder; false when there were none to write.
bool writeDump(const std::optional<std::vector<uint8_t>>& bgra, perf::PictureSize size, const std::string& name) {
    // The size is computed in size_t and must cover four bytes per pixel: 200 × 100 needs at least
    // 80000 bytes. A shorter buffer is treated like a missing one.
    if (!bgra || bgra->size() < size_t(size.width) * size_t(size.height) * 4) return false;
    // The surface delivers blue first while the encoder is given red first, so the channels are
    // exchanged in a copy.
    const std::vector<uint8_t> rgba = perf::swapRedAndBlue(*bgra);
    if (const std::optional<std::vector<uint8_t>> png = kestrilo::encodePNG(rgba, size.width, size.height))
        writeTempFile(name, *png);
    return true;
}

void setTile(AnnotSurface& surface, const kestrilo::GeoRect& box) {
    surface.tileOrigin[0] = float(box.minX());
    surface.tileOrigin[1] = float(box.minY());
    // Both sides must be positive, else the tile becomes 1 × 1 as a whole: a box of 0 × 50 does
    // not give 1 × 50. That keeps a flat content box from producing a tile without extent.
    const bool positive = box.width > 0 && box.height > 0;
    surface.tileSize[0] = positive ? float(box.width) : 1;
    surface.tileSize[1] = positive ? float(box.height) : 1;
}

}  // namespace perf

void probeResidentDump() {
    // Leaves without a line when the variable is absent, whereas probeDocPerf prints SKIPPED in
    // that case.
    if (!perf::switchedOn("QV_SELFCHECK_RESIDENT_DUMP")) return;
    LayoutView* view = perf::layoutViewOrSkip("residentdump");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    const kestrilo::Layout before = doc.active();
    // Copied before the selection changes. The content box and the fresh composition below both
    // work from this one list, so they describe the same annotations.
    const std::vector<kestrilo::Annotation> annots(before.annotsv().begin(), before.annotsv().end());
    const std::string n = perf::count(annots.size());
    line("residentdump annots=" + n);
    // The selection is made before the forced rebuild, so that the live display list is built with
    // everything selected.
    doc.selectAll();
    view->rebuildDisplayList(true);
    const kestrilo::Layout layout = doc.active();
    const kestrilo::GeoRect box =
        kestrilo::LayoutContentBounds::coarse(layout.itemsv(), kestrilo::CowList<kestrilo::Annotation>(annots))
            .value_or(kestrilo::GeoRect{0, 0, 1, 1});
    // One box and one pixel size serve both pictures, so that the two files can be laid over each
    // other and compared pixel by pixel. An empty document falls back to a 1 × 1 box.
    const perf::PictureSize size = perf::pictureSize(box.width, box.height);

    // The live surface's resident list, drawn over the content. There are no drawables to fetch
    // ahead here; a redraw is asked for as the live view would.
    AnnotSurface& live = view->annotSurface;
    perf::setTile(live, box);
    view->canvas()->update();
    // A failure here prints its line and goes on, since the second picture does not depend on the
    // first.
    if (!perf::writeDump(live.renderOffscreenPixels(int(size.width), int(size.height), true, true), size,
                   "selfcheck_residentdump.png")) {
        line("residentdump FAIL (オフスクリーン描画不可)");
    } else {
        line("residentdump png annots=" + n + " bbox=" + truncated(box.width) + "x" + truncated(box.height) +
             " path=" + tempPath("selfcheck_residentdump.png").string());
    }

    // The same annotations composed from nothing into a surface of its own.
    AnnotSurface fresh;
    LayoutView::OffscreenComposition composed = LayoutView::composeAnnotationsForOffscreen(annots, fresh, 0, 0, 1.0f);
    // Counted before the items are moved into the list; afterwards the vector no longer reliably
    // holds them.
    const size_t drawItems = composed.items.size();
    AnnotDisplayList list;
    list.composed = std::move(composed.items);
    list.textureIds = std::move(composed.textureIds);
    // The viewport is the same rectangle as the tile set below, given as x, y, width and height.
    list.viewport[0] = float(box.minX()), list.viewport[1] = float(box.minY());
    list.viewport[2] = float(box.width), list.viewport[3] = float(box.height);
    fresh.setDisplayList(std::move(list));
    perf::setTile(fresh, box);
    if (!perf::writeDump(fresh.renderOffscreenPixels(int(size.width), int(size.height), true, true), size,
                   "selfcheck_throwaway.png")) {
        line("throwaway FAIL (オフスクリーン描画不可)");
        return;
    }
    line("throwaway png annots=" + n + " items=" + perf::count(drawItems) + " path=" + tempPath("selfcheck_throwaway.png").string());
}

void probeDocPerf() {
    if (!perf::switchedOn("QV_SELFCHECK_PERF_DOC")) {
        line("docperf SKIPPED (QV_SELFCHECK_PERF_DOC 未指定)");
        return;
    }
    LayoutView* view = perf::layoutViewOrSkip("docperf");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    {
        // The block ends the life of this local layout before the timed steps begin, so it does
        // not hold on to the document's lists while they are measured.
        const kestrilo::Layout layout = doc.active();
        line("docperf annots=" + perf::count(layout.annotsv().size()) + " items=" + perf::count(layout.itemsv().size()));
    }
    const perf::TimedSteps timed("docperf");
    // The same forced rebuild runs twice: the difference between the two lines shows what the
    // first run spends on work that does not recur.
    timed.step("renderAnnots(force)", [&] { view->rebuildDisplayList(true); });
    timed.step("renderAnnots(force) 2nd", [&] { view->rebuildDisplayList(true); });
    timed.step("selectAll", [&] { doc.selectAll(); });
    timed.step("syncSelectionUI", [&] { view->selectionDidChange(); });
    timed.step("renderAnnots after selectAll", [&] { view->rebuildDisplayList(true); });
    perf::lightDrag(timed, doc, *view);
    // Has to stand between lightDrag and endDragLight, because the cached box it compares exists
    // while the drag is open.
    perf::selectionBoxCheck(doc, *view);
    timed.step("endAnnotActiveLayer", [&] { view->endDragLight(); });
    // The selection is dropped so that the hit tests and zoom steps are timed without it.
    doc.clearSel();
    timed.step("hitTest x200", [&] { perf::hitTestSweep(*view, perf::hitSweep200Points()); });
    perf::zoomSteps(timed, *view);
    line("docperf OK");
}

void probeDragPerf() {
    const std::optional<std::string> path = env("QV_SELFCHECK_DRAGPERF");
    std::error_code error;
    // The overload with an error code reports a path that cannot be queried as absent instead of
    // throwing, so it ends in the SKIPPED line too.
    if (!path || !std::filesystem::exists(*path, error)) {
        line("dragperf SKIPPED (QV_SELFCHECK_DRAGPERF 未指定または読めない)");
        return;
    }
    LayoutView* view = perf::layoutViewOrSkip("dragperf");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.newLayout();
    // Read before the import is started. Read afterwards it would already include the new import,
    // and the wait would return at once.
    const int64_t pending = view->importsPending;
    view->importFilesIntoWorkspace({std::filesystem::path(*path)}, 0, 0);
    perf::waitForImports(*view, pending);
    const size_t annots = doc.active().annotsv().size();
    if (!perf::selectFirstAnnotation(doc)) {
        line("dragperf SKIPPED (取込結果0件)");
        return;
    }
    const int64_t steps = perf::stepCount(env("QV_DRAGPERF_N"), 30);
    const std::string prefix = "dragperf ";
    line("dragperf annots=" + perf::count(annots) + " selected=1");
    // The same drag at three paces: back to back, then with 8 ms and 16 ms between steps.
    // measureDrag takes its own snapshot, so a run starts from where the previous one left the
    // selection.
    perf::measureDrag(prefix, "1selected-tight", doc, *view, steps, 0);
    perf::measureDrag(prefix, "1selected-8ms", doc, *view, steps, 8);
    perf::measureDrag(prefix, "1selected-16ms", doc, *view, steps, 16);
    // Repeats the unpaced run with everything selected; set against 1selected-tight it shows how
    // the cost grows with the selection.
    doc.selectAll();
    line("dragperf annots=" + perf::count(annots) + " selected=" + perf::count(doc.selSet().size()) + "(all)");
    perf::measureDrag(prefix, "allSelected-tight", doc, *view, steps, 0);
    doc.newLayout();
}

void probeDragScale() {
    const std::optional<int64_t> n = perf::stressCount(env("QV_SELFCHECK_DRAGPERF_SCALE"));
    if (!n) {
        line("dragscale SKIPPED (QV_SELFCHECK_DRAGPERF_SCALE 未指定)");
        return;
    }
    LayoutView* view = perf::layoutViewOrSkip("dragscale");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.newLayout();
    const int64_t columns = perf::stressColumns(*n);
    const double genMs = perf::timeMs([&] {
        kestrilo::Layout layout = doc.active();
        std::vector<kestrilo::Annotation> annots;
        annots.reserve(size_t(*n));
        for (int64_t i = 0; i < *n; ++i) annots.push_back(perf::makeStressAnnotation(i, columns));
        // The annotations are built in a plain vector and reach the document in one assignment, so
        // genMs holds a single model change and not n of them.
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::move(annots)));
        doc.setActive(std::move(layout));
    });
    line("dragscale generated n=" + integer(*n) + " genMs=" + perf::fixed(genMs, 0));
    // The new annotations get their display list here, outside the drag timings that follow.
    view->rebuildDisplayList(true);
    if (!perf::selectFirstAnnotation(doc)) {
        line("dragscale SKIPPED (生成結果0件)");
        return;
    }
    const int64_t steps = perf::stepCount(env("QV_DRAGPERF_N"), 30);
    const std::string prefix = "dragscale n=" + integer(*n) + " ";
    perf::measureDrag(prefix, "1selected-16ms", doc, *view, steps, 16);
    perf::measureDrag(prefix, "1selected-8ms", doc, *view, steps, 8);
    perf::measureDrag(prefix, "1selected-tight", doc, *view, steps, 0);
    doc.newLayout();
}

void probeLayoutPerf() {
    const std::optional<std::string> path = env("QV_SELFCHECK_PERF_PDF");
    std::optional<std::vector<uint8_t>> bytes;
    if (path) {
        try {
            bytes = kestrilo::readFile(*path);
        } catch (const kestrilo::FileError&) {
            bytes.reset();
        }
    }
    if (!bytes) {
        line("layoutperf SKIPPED (QV_SELFCHECK_PERF_PDF 未指定)");
        return;
    }
    LayoutView* view = perf::layoutViewOrSkip("layoutperf");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    const perf::TimedSteps timed("layoutperf");
    timed.step("import", [&] {
        const int64_t pending = view->importsPending;
        // The bytes are moved into the import, which works because the step runs this operation
        // once and nothing reads them later. The wait belongs to the step, so its time includes
        // placing the result.
        view->importPDF(std::move(*bytes));
        perf::waitForImports(*view, pending);
    });
    line("layoutperf annots=" + perf::count(doc.active().annotsv().size()));
    timed.step("selectAll", [&] { doc.selectAll(); });
    timed.step("syncSelectionUI", [&] { view->selectionDidChange(); });
    timed.step("renderAnnots", [&] { view->rebuildDisplayList(true); });
    perf::lightDrag(timed, doc, *view);
    timed.step("endAnnotActiveLayer", [&] { view->endDragLight(); });
    timed.step("hitTest x50", [&] { perf::hitTestSweep(*view, perf::hitSweep50Points()); });
    timed.step("refreshEditor", [&] {
        view->refreshFromModel();
        view->selectionDidChange();
        // Both the canvas and the overlay are drawn on the spot, so their painting is part of the
        // step and not left to the event loop.
        view->canvas()->drawFrameNow();
        view->editOverlay->repaint();
    });
    doc.clearSel();
    perf::zoomSteps(timed, *view);
    line("layoutperf OK");
}

}  // namespace sorvane::selfcheck
