// The toolbar and arrow probes: pictures of the annotation toolbar, the toolbar's arrow samples judged
// by their pixels, a real diagonal arrow imported from PDF, the toolbar's field widths around a drag,
// and the shape tool buttons lit and dark as the tool changes.
#include "annotations/ParametricShape.h"
#include "foundation/Files.h"
#include "layout_document/LayoutDoc.h"
#include "controls/AnnotToolbar.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/SelectionExport.h"
#include "controls/ToolbarButtons.h"
#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"
#include "selfcheck/ToolbarProbeChecks.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdlib>

namespace sorvane::selfcheck {

namespace toolbar_probes {

// The session windows in creation order come first, then any other top-level window.
QWidget* firstVisibleWindow() {
    for (QWidget* window : windowsInOrder())
        if (window->isVisible()) return window;
    // An open popup menu is a top-level widget too, so QMenu is passed over; otherwise a menu
    // could be taken for the window to draw.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->isVisible() && !qobject_cast<QMenu*>(window)) return window;
    return nullptr;
}

// Depth first below the view, by class name; the view itself is not tested.
QWidget* findAnnotToolbar(QWidget* view) {
    if (!view) return nullptr;
    // A child is tested before its own subtree, and the first match ends the search at all levels
    // of the recursion. Children that are not widgets, such as layouts, are passed over.
    for (QObject* child : view->children()) {
        auto* sub = qobject_cast<QWidget*>(child);
        if (!sub) continue;
        if (typeName(sub) == "AnnotToolbar") return sub;
        if (QWidget* found = findAnnotToolbar(sub)) return found;
    }
    return nullptr;
}

std::string bytesText(const QByteArray& bytes) { return integer(static_cast<int64_t>(bytes.size())); }

bool writeTemp(std::string_view name, const QByteArray& bytes) {
    return writeTempFile(name, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

// One page as large as the area, one point a widget pixel, with the view's drawing of that area.
QByteArray widgetPDF(QWidget& view, const QRect& area) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block ends the painter first and the writer after it, which completes the
        // document. The buffer may be read only after that; inside the block its PDF would still
        // be unfinished.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one device unit is one point, the unit of the page size below, so
        // widget pixels land on the page one to one. Margins of zero keep the drawing origin at
        // the page corner.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(QPageSize(QSizeF(area.width(), area.height()), QPageSize::Point));
        QPainter painter(&writer);
        if (painter.isActive()) view.render(&painter, QPoint(), QRegion(area));
    }
    return buffer.data();
}

QByteArray pngBytes(const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A failed encoding gives an empty array, which the callers test for before they write a file.
    if (!image.save(&buffer, "PNG")) return {};
    return buffer.data();
}

// As the editor changes its tool.
void switchTool(LayoutView& view, const std::string& tool) {
    // The draft is cancelled with the incoming tool's name while the old mode is still chosen. The
    // cursor areas are reset last, when the new mode is in place; a view without an overlay skips
    // that step.
    view.cancelDraftOnToolChange(tool);
    view.tools().chooseMode(tool);
    if (view.editOverlay) view.editOverlay->resetCursorRects();
}

bool lit(const AnnotToolbar& toolbar, const std::string& tool) {
    // A tool with no entry, or with a null button, counts as dark, so a missing button is reported
    // just like an unlit one.
    const auto found = toolbar.modeButtons.find(tool);
    return found != toolbar.modeButtons.end() && found->second && found->second->isOn;
}

}  // namespace toolbar_probes

void probeToolbar() {
    QWidget* window = toolbar_probes::firstVisibleWindow();
    QWidget* content = window ? contentView(window) : nullptr;
    if (!content) {
        line("toolbar png SKIPPED (no window)");
        return;
    }
    QWidget* target = toolbar_probes::findAnnotToolbar(content);
    if (!target) target = content;
    // Layout requests still waiting in the event queue are delivered and the layout is activated
    // before the size is read. Without this, width and height could be those from before a pending
    // layout pass.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout* layout = target->layout()) layout->activate();

    const int w = target->width(), h = target->height();
    QImage raster;
    // A target without area leaves the raster null, so it ends in the same FAILED line as an image
    // that could not be allocated. A target of 600 by 40 gets 1200 by 80 pixels.
    if (w >= 1 && h >= 1) raster = QImage(2 * w, 2 * h, QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) {
        line("toolbar png FAILED (no ctx/layer)");
        return;
    }
    // A new QImage holds undefined pixels, so it is cleared before anything is drawn over it.
    raster.fill(Qt::transparent);
    // With this ratio the widget still paints in its own coordinates and fills the doubled raster;
    // at a ratio of 1 it would cover only the upper left quarter.
    raster.setDevicePixelRatio(2);
    target->render(&raster);
    const QByteArray png = toolbar_probes::pngBytes(raster);
    if (png.isEmpty()) {
        line("toolbar png FAILED (no png)");
        return;
    }
    toolbar_probes::writeTemp("selfcheck_toolbar.png", png);
    line("toolbar png=" + toolbar_probes::bytesText(png) + "bytes size=" + integer(w) + "x" + integer(h) +
         " path=" + tempPath("selfcheck_toolbar.png").string());

    const QByteArray whole = toolbar_probes::widgetPDF(*target, target->rect());
    toolbar_probes::writeTemp("selfcheck_toolbar.pdf", whole);
    line("toolbar pdf=" + toolbar_probes::bytesText(whole) + "bytes path=" + tempPath("selfcheck_toolbar.pdf").string());
    // The cut never goes beyond the widget: a width of 900 gives 620, a width of 500 stays 500.
    const QByteArray left = toolbar_probes::widgetPDF(*target, QRect(0, 0, std::min(w, 620), h));
    toolbar_probes::writeTemp("selfcheck_toolbar_left.pdf", left);
    line("toolbar pdfLeft=" + toolbar_probes::bytesText(left) + "bytes path=" + tempPath("selfcheck_toolbar_left.pdf").string());
}

void probeArrowPreview() {
    for (const ArrowPreviewCase& row : arrowPreviewCases()) {
        const QImage picture = renderArrowPreview(row);
        // A picture that cannot be made costs only its own row; the remaining cases are still
        // measured.
        if (picture.isNull()) {
            line("arrowPreview " + arrowPreviewLabel(row) + " FAILED (no ctx)");
            continue;
        }
        const ArrowPixels pixels = measureArrowPicture(picture, row.headEnd == "end");
        line("arrowPreview " + arrowPreviewLine(row, picture, pixels));
        if (const QByteArray png = toolbar_probes::pngBytes(picture); !png.isEmpty())
            toolbar_probes::writeTemp(arrowPreviewFileName(row), png);
    }
}

void probeDiagArrow() {
    static constexpr std::string_view kFixture = "realppt_diagonal_arrow.pdf";
    const std::optional<std::filesystem::path> path = fixtureFile(kFixture);
    std::optional<std::vector<uint8_t>> bytes;
    if (path) {
        try {
            // The shift gives 268435456 as the second argument. A FileError leaves bytes empty, so
            // a file that cannot be read takes the same skip as one that was not found.
            bytes = kestrilo::readFile(*path, uint64_t{256} << 20);
        } catch (const kestrilo::FileError&) {
        }
    }
    if (!bytes) {
        const std::optional<std::string> folder = env("QV_SELFCHECK_FIXTURES");
        const std::filesystem::path expected = std::filesystem::path(folder.value_or("")) / std::string(kFixture);
        // Names the path that was found but could not be read, or else the place built from the
        // environment's folder and the fixture's name.
        line("diagarrow SKIPPED (fixture not found at " + (path ? *path : expected).string() + ")");
        return;
    }
    LayoutView* view = shownThenFoundLayoutView();
    if (!view) {
        line("diagarrow SKIPPED (no layout view)");
        return;
    }
    kestrilo::LayoutDoc& doc = layoutDoc();
    // The count has to be taken before the import, as it marks where the added annotations begin:
    // with 3 before and 5 after, the last 2 are judged.
    const size_t before = doc.active().annotsv().size();
    view->importPDF(std::move(*bytes));
    // The layout is read only after this wait, so that the judged list can hold what the import
    // added.
    waitForImports(*view, 60);
    const kestrilo::Layout after = doc.active();
    // If the list came back shorter than before, the smaller count keeps the start iterator within
    // range and added is empty.
    const size_t keep = std::min(before, after.annotsv().size());
    const std::vector<kestrilo::Annotation> added(after.annotsv().begin() + static_cast<std::ptrdiff_t>(keep), after.annotsv().end());
    for (const std::string& text : judgeDiagArrow(added).lines) line(text);

    doc.selectAll();
    if (const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(*view, 96)) {
        writeTempFile("selfcheck_diagarrow.png", *png);
        line("diagarrow png=" + integer(static_cast<int64_t>(png->size())) + "bytes path=" +
             tempPath("selfcheck_diagarrow.png").string());
    }
}

void probeToolbarWidth() {
    // Any value, the empty one too, turns the probe on.
    if (!std::getenv("QV_SELFCHECK_TBWIDTH")) {
        line("tbwidth SKIPPED (QV_SELFCHECK_TBWIDTH 未指定)");
        return;
    }
    LayoutView* view = shownThenFoundLayoutView();
    if (!view || !view->toolbar) {
        line("tbwidth SKIPPED (no layout view)");
        return;
    }
    AnnotToolbar& toolbar = *view->toolbar;
    // T0 has to be dumped before the new layout and the selection below, since it is the state
    // that T1 and T2 are set against.
    line("tbwidth T0(window open, no selection) " + toolbar.layoutDebugDump());

    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.newLayout();
    kestrilo::Annotation rect;
    rect.id = std::string("tbwidth1");
    rect.type = std::string("rect");
    rect.z = 0.0;
    rect.color = std::string("#000000");
    rect.size = 1.0;
    rect.fillColor = std::string("#3366cc");
    rect.fillOpacity = 1.0;
    rect.x = 10.0;
    rect.y = 10.0;
    rect.w = 40.0;
    rect.h = 30.0;
    // Works on a copy of the active layout, which takes effect only when setActive receives it.
    // The display list is rebuilt after that, before the rectangle is selected by the id given
    // above.
    kestrilo::Layout layout = doc.active();
    layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{rect}));
    doc.setActive(std::move(layout));
    view->rebuildDisplayList(true);
    doc.setSel("tbwidth1");
    toolbar.syncFromSelection(rect, false, true, true);
    line("tbwidth T1(通常選択直後) " + toolbar.layoutDebugDump());

    // The calls form one complete drag: snapshot of the selection, begin, a single move by (5, 5),
    // end. T2 is dumped after the end, so it shows the toolbar once the drag is over.
    doc.snapshotSelForDrag();
    view->beginDragLight();
    view->dragSelectionLive(5, 5);
    view->endDragLight();
    line("tbwidth T2(ドラッグ後) " + toolbar.layoutDebugDump());
    doc.newLayout();
}

void probeShapeButtons() {
    LayoutView* view = shownThenFoundLayoutView();
    if (!view || !view->toolbar) {
        line("shapebtn SKIPPED (no layout view)");
        return;
    }
    const AnnotToolbar& toolbar = *view->toolbar;
    std::vector<std::string> dark;
    for (const std::string& kind : kestrilo::ParametricShape::all()) {
        toolbar_probes::switchTool(*view, kind);
        // Checked straight after the switch to the same kind, so a kind lands in the list when its
        // own button did not light.
        if (!toolbar_probes::lit(toolbar, kind)) dark.push_back(kind);
    }
    toolbar_probes::switchTool(*view, "rect");
    const bool rectLit = toolbar_probes::lit(toolbar, "rect");
    // The counterpart of the loop: a button that stayed lit forever would pass there, so the block
    // arrow must also go dark under "rect" and, below, under "select".
    const bool shapeDarkAtRect = !toolbar_probes::lit(toolbar, kestrilo::ParametricShape::blockArrow);
    toolbar_probes::switchTool(*view, "select");
    const bool shapeDarkAtSelect = !toolbar_probes::lit(toolbar, kestrilo::ParametricShape::blockArrow);
    const ShapeButtonsVerdict verdict = judgeShapeButtons(dark, rectLit, shapeDarkAtRect, shapeDarkAtSelect);
    line(verdict.report);
    line(verdict.pass ? "shapebtn OK" : "shapebtn FAIL");
    toolbar_probes::switchTool(*view, "select");
}

}  // namespace sorvane::selfcheck
