// The layout editor's door for what comes from outside: files dropped on it or placed from the File
// menu, the clipboard's pictures and drawings, and the plots and rows dragged onto it. Files are read
// and converted on the import queue; the GUI thread only places what came back.
#include "layout_editor/NativeLayoutView.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "layout_document/ImportPlacement.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/AnnotLayoutTabs.h"
#include "layout_editor/LayoutImport.h"
#include "layout_editor/NativeHistLegend.h"
#include "plots/AxisResolver.h"
#include "plots/DropPlotConfig.h"
#include "render_records/LayoutSheetGeom.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/NativeShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SaveFlows.h"
#include "shell/WorkspaceHooks.h"
#include "shell/WorkspaceOutline.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <tuple>

namespace sorvane {

namespace {

using LayoutImport::Page;
using LayoutImport::Prepared;

// One queue for every import, so the files of a drop come back in the order they were given.
kestrilo::DispatchQueue& importQueue() {
    static const std::shared_ptr<kestrilo::DispatchQueue> queue =
        kestrilo::DispatchQueue::makeSerial("com.sorvane.layout-import", kestrilo::QualityOfService::userInitiated);
    return *queue;
}

void importAlert(const std::string& text) {
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("取り込み");
    alert.informative = kestrilo::Loc(text);
    prompter().alert(alert);
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The paper of a page's size in whole layout pixels, within what a paper text may hold.
std::string paperForPage(std::pair<double, double> size) {
    const auto side = [](double v) {
        return kestrilo::NumberText::integer(int64_t(std::clamp(std::round(v), 1.0, kestrilo::LayoutSheetGeom::maxPaperSidePx)));
    };
    return side(size.first) + "x" + side(size.second);
}

bool isEmptyPage(const kestrilo::Layout& layout) { return layout.annotsv().empty() && layout.itemsv().empty(); }

}  // namespace

// --- Files ---------------------------------------------------------------------------------------------------

void NativeLayoutView::importFilesIntoWorkspace(const std::vector<std::filesystem::path>& files, double dropX, double dropY) {
    std::vector<std::filesystem::path> folders, fcs, workspaces, layoutFiles;
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) {
            folders.push_back(file);
            continue;
        }
        const std::string ext = lowerExtension(file);
        if (ext == "fcs") fcs.push_back(file);
        else if (ext == "sor" || ext == "vlox" || ext == "wsp" || ext == "jo") workspaces.push_back(file);
        else layoutFiles.push_back(file);
    }
    if (AppDelegate* delegate = AppDelegate::instance())
        for (const std::filesystem::path& file : workspaces) delegate->readAndOpen(file, false);
    // FCS files join the active group unless it is "All Samples"; a folder is searched on a worker
    // (no symbolic link followed) and its files load with the others when it is done.
    const auto loadFcs = [](const std::shared_ptr<kestrilo::SorvaneApp>& session, std::vector<std::filesystem::path> list) {
        if (list.empty()) return;
        const auto& groups = session->groups();
        const int64_t active = session->activeGroup();
        std::optional<int64_t> target;
        if (active >= 0 && active < int64_t(groups.size()) && !groups[size_t(active)].all) target = active;
        session->loadFCSFiles(list, target, std::nullopt,
                              [](const std::filesystem::path& url, const std::exception& error) { showFcsParseErrorAlert(url, error); });
    };
    if (folders.empty()) {
        loadFcs(session_, std::move(fcs));
    } else {
        std::weak_ptr<kestrilo::SorvaneApp> weakSession = session_;
        kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
            .async([weakSession, folders, fcs, loadFcs]() mutable {
                for (const std::filesystem::path& folder : folders)
                    for (const std::string& found : NativeShellViewController::collectFcsFiles(folder.string()))
                        fcs.emplace_back(found);
                kestrilo::DispatchQueue::main().async([weakSession, fcs = std::move(fcs), loadFcs]() mutable {
                    if (auto session = weakSession.lock()) loadFcs(session, std::move(fcs));
                });
            });
    }
    if (!layoutFiles.empty()) {
        importLayoutFiles(layoutFiles, dropX, dropY);
        reconcileEmptyWorkspaceWindow(*session_);
    }
}

void NativeLayoutView::importLayoutFiles(const std::vector<std::filesystem::path>& files, double dropX, double dropY) {
    QPointer<NativeLayoutView> weak(this);
    const bool ocr = nativeImportOCR;
    for (size_t i = 0; i < files.size(); ++i) {
        const double x = dropX + 18.0 * double(i), y = dropY + 18.0 * double(i);
        ++importsPending;
        importQueue().async([weak, file = files[i], ocr, x, y] {
            Prepared prepared = LayoutImport::prepareFile(file, ocr);
            kestrilo::DispatchQueue::main().async([weak, prepared = std::move(prepared), x, y]() mutable {
                if (!weak) return;
                --weak->importsPending;
                weak->placePrepared(std::move(prepared), x, y);
            });
        });
    }
}

namespace {

template <typename Convert>
void prepareThenPlace(NativeLayoutView& view, Convert convert, double x, double y) {
    QPointer<NativeLayoutView> weak(&view);
    ++view.importsPending;
    importQueue().async([weak, convert = std::move(convert), x, y]() mutable {
        Prepared prepared = convert();
        kestrilo::DispatchQueue::main().async([weak, prepared = std::move(prepared), x, y]() mutable {
            if (!weak) return;
            --weak->importsPending;
            weak->placePrepared(std::move(prepared), x, y);
        });
    });
}

}  // namespace

void NativeLayoutView::importPDF(std::vector<uint8_t> bytes) {
    prepareThenPlace(*this, [bytes = std::move(bytes), ocr = nativeImportOCR] {
        return LayoutImport::preparePDF(kestrilo::ByteView(bytes), ocr);
    }, 0, 0);
}

void NativeLayoutView::importPowerPoint(std::vector<uint8_t> bytes) {
    prepareThenPlace(*this, [bytes = std::move(bytes), ocr = nativeImportOCR]() mutable {
        return LayoutImport::preparePowerPoint(std::move(bytes), ocr);
    }, 0, 0);
}

void NativeLayoutView::importSVG(std::vector<uint8_t> bytes, double dropX, double dropY) {
    prepareThenPlace(*this, [bytes = std::move(bytes)] { return LayoutImport::prepareSVG(kestrilo::ByteView(bytes)); },
                     dropX, dropY);
}

void NativeLayoutView::importImage(std::vector<uint8_t> bytes, double dropX, double dropY) {
    prepareThenPlace(*this, [bytes = std::move(bytes)] {
        return LayoutImport::prepareImage(kestrilo::ByteView(bytes), "画像を読み込めませんでした");
    }, dropX, dropY);
}

// --- Placing -----------------------------------------------------------------------------------------------------

bool NativeLayoutView::placeImportedPage(const Page& page, bool keepPagePosition) {
    if (page.annots.empty()) return false;
    kestrilo::LayoutDoc& d = doc();
    if (!page.embeddedFonts.empty()) d.registerEmbeddedFonts(page.embeddedFonts);
    std::vector<Annotation> placed;
    if (keepPagePosition) {
        const double s = std::max(page.unitScale, 0.01);
        placed.reserve(page.annots.size());
        for (const Annotation& a : page.annots) placed.push_back(kestrilo::ImportPlacement::transformAnnot(a, 0, 0, s, 0, 0, 1));
    } else {
        placed = kestrilo::ImportPlacement::place(page.annots, page.dropX, page.dropY, std::nullopt, page.unitScale);
    }
    d.ingestAnnots(std::move(placed), true, false, false);
    return true;
}

struct NativeLayoutView::PagePlacement {
    Prepared prepared;
    size_t next = 0;  // the first page not yet placed
    bool pptx = false, startedEmpty = false, placedAny = false;
    int64_t startLayout = 0;
    int64_t epoch = 0;  // the document's undo epoch when the last slice ended
    // What came back from the import queue while the pages were placed, in order.
    std::deque<std::tuple<Prepared, double, double>> waiting;
};

void NativeLayoutView::placePrepared(Prepared prepared, double dropX, double dropY) {
    if (pagePlacement_) {
        pagePlacement_->waiting.emplace_back(std::move(prepared), dropX, dropY);
        return;
    }
    kestrilo::LayoutDoc& d = doc();
    switch (prepared.kind) {
    case Prepared::Kind::failure: importAlert(prepared.failure); return;
    case Prepared::Kind::svg: {
        const kestrilo::ImportPlacement::FitWithin box{420.0, 420.0};
        d.ingestAnnots(kestrilo::ImportPlacement::place(std::move(prepared.svg), dropX, dropY, box, 1), true, false, true);
        fullRefresh();
        return;
    }
    case Prepared::Kind::image: {
        const LayoutImport::Picture& picture = prepared.picture;
        const kestrilo::LayoutSheetGeom::Size box = kestrilo::LayoutSheetGeom::rasterImportBoxSize(
            double(picture.pxW), double(picture.pxH), picture.dpi ? std::optional(picture.dpi->first) : std::nullopt,
            picture.dpi ? std::optional(picture.dpi->second) : std::nullopt);
        d.pushUndo();
        Annotation image;
        image.type = "image";
        image.x = dropX;
        image.y = dropY;
        image.w = box.w;
        image.h = box.h;
        const kestrilo::SharedText url(picture.dataUrl);  // one text for both fields
        image.dataUrl = url;
        image.editImage().originalDataUrl = url;
        image.editImage().imgPxW = picture.pxW;
        image.editImage().originalPxW = picture.pxW;
        image.editImage().imgPxH = picture.pxH;
        image.editImage().originalPxH = picture.pxH;
        d.addAnnot(std::move(image), true);
        fullRefresh();
        syncOverlaySelection();
        return;
    }
    case Prepared::Kind::pdf:
    case Prepared::Kind::pptx: break;
    }
    // A document: page 1 into the active layout, every further page into a new one, one undo step
    // for all of it. A page that becomes a layout of its own (any page after the first, and the first
    // when the active layout is still empty) keeps its drawing where the page had it, on paper of the
    // page's size; a first page added to a page that already holds something goes to that page's
    // top-left corner, its print scale fitted to it.
    auto job = std::make_shared<PagePlacement>();
    job->pptx = prepared.kind == Prepared::Kind::pptx;
    job->prepared = std::move(prepared);
    job->startedEmpty = isEmptyPage(d.activeRef());
    job->startLayout = d.activeLayout();
    d.pushUndo();
    job->epoch = d.undoEpoch();
    pagePlacement_ = std::move(job);
    ++importsPending;
    placeNextPages();
}

void NativeLayoutView::placeNextPages() {
    // A slice ends after about a frame, or after this many pages, whichever comes first.
    constexpr auto kSliceTime = std::chrono::milliseconds(12);
    constexpr size_t kPagesPerSlice = 64;
    const std::shared_ptr<PagePlacement> job = pagePlacement_;
    if (!job) return;
    kestrilo::LayoutDoc& d = doc();
    // An undo, a redo or another step taken between two slices ends the placement where it stands:
    // the rest would land on a document the user has moved on from.
    const bool interrupted = d.undoEpoch() != job->epoch;
    const std::vector<Page>& pages = job->prepared.pages;
    const auto started = std::chrono::steady_clock::now();
    for (size_t placed = 0; !interrupted && job->next < pages.size(); ++placed) {
        if (placed >= kPagesPerSlice || (placed > 0 && std::chrono::steady_clock::now() - started >= kSliceTime)) break;
        const size_t i = job->next++;
        const Page& page = pages[i];
        if (i > 0) d.newLayout();
        const bool ownLayout = i > 0 || job->startedEmpty;
        if (ownLayout && page.size) {
            kestrilo::Layout layout = d.active();
            layout.paper = paperForPage(*page.size);
            layout.printScale = 100;
            d.setActive(std::move(layout));
        } else if (job->pptx && page.size) {
            d.applyImportedPageOrientation(page.size->first, page.size->second);
        }
        job->placedAny = placeImportedPage(page, ownLayout) || job->placedAny;
        if (!ownLayout && page.size) d.fitPrintScaleForImportedPage(page.size->first, page.size->second);
    }
    job->epoch = d.undoEpoch();
    applyPaperFromLayout();
    fullRefresh();
    if (!interrupted && job->next < pages.size()) {
        QTimer::singleShot(0, this, [this] { placeNextPages(); });
        return;
    }
    pagePlacement_.reset();
    --importsPending;
    if (!job->placedAny && !interrupted) {
        // Nothing came in: the document is left as it was, with no step to undo.
        d.rollbackLastPush();
        if (d.activeLayout() != job->startLayout && job->startLayout < int64_t(d.layoutValues().size()))
            d.switchLayout(job->startLayout);
        tabs->rebuild();
        fitPaperAfterLayoutSwitch();
        fullRefresh();
        importAlert(job->pptx ? "PowerPointから取り込めるベクトル要素が見つかりませんでした"
                              : "PDFから取り込めるベクトル要素が見つかりませんでした");
    } else {
        tabs->rebuild();
        fitPaperAfterLayoutSwitch();
        fullRefresh();
    }
    for (auto& [prepared, x, y] : job->waiting) placePrepared(std::move(prepared), x, y);
}

// --- The clipboard's outside content ------------------------------------------------------------------------------

bool NativeLayoutView::pasteFromPasteboard(double dropX, double dropY) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime) return false;
    const auto bytesOf = [&](const char* type) {
        const QByteArray data = mime->data(type);
        return std::vector<uint8_t>(data.begin(), data.end());
    };
    if (mime->hasFormat("application/pdf")) {
        std::vector<uint8_t> bytes = bytesOf("application/pdf");
        if (bytes.empty()) return false;
        importPDF(std::move(bytes));
        return true;
    }
    if (mime->hasFormat("image/svg+xml")) {
        std::vector<uint8_t> bytes = bytesOf("image/svg+xml");
        if (bytes.empty()) return false;
        importSVG(std::move(bytes), dropX, dropY);
        return true;
    }
    for (const char* type : {"image/png", "image/tiff", "image/jpeg", "image/gif", "image/bmp"}) {
        if (!mime->hasFormat(type)) continue;
        std::vector<uint8_t> bytes = bytesOf(type);
        if (bytes.empty()) continue;
        importImage(std::move(bytes), dropX, dropY);
        return true;
    }
    // A picture the clipboard offers only as an image of its own kind.
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull()) return false;
        QByteArray png;
        QBuffer device(&png);
        device.open(QIODevice::WriteOnly);
        if (!image.save(&device, "PNG")) return false;
        importImage(std::vector<uint8_t>(png.begin(), png.end()), dropX, dropY);
        return true;
    }
    return false;
}

// --- Drops -----------------------------------------------------------------------------------------------------------

bool NativeLayoutView::acceptableDrop(const QMimeData& mime) const {
    if (mime.hasFormat(kGraphWinMime) &&
        LayoutImport::decodeGraphWinConfig(QString::fromUtf8(mime.data(kGraphWinMime)).toStdString()))
        return true;
    if (LayoutImport::draggedRowPayload(mime)) return true;
    return mime.hasUrls();
}

bool NativeLayoutView::performDrop(const QMimeData& mime, QPointF p) {
    if (mime.hasFormat(kGraphWinMime))
        if (const auto config = LayoutImport::decodeGraphWinConfig(QString::fromUtf8(mime.data(kGraphWinMime)).toStdString()))
            return dropGraphWinConfig(*config, p.x(), p.y());
    if (const auto row = LayoutImport::draggedRowPayload(mime)) return dropSampleOrGateRow(row->first, row->second, p.x(), p.y());
    const std::optional<std::vector<std::filesystem::path>> files = LayoutImport::castToURLArray(mime);
    if (!files || files->empty()) return false;
    importFilesIntoWorkspace(*files, p.x(), p.y());
    return true;
}

void NativeLayoutView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && acceptableDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void NativeLayoutView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && acceptableDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void NativeLayoutView::dropEvent(QDropEvent* event) {
    if (!event->mimeData() || !editOverlay) return event->ignore();
    const QPointF overlayPoint = editOverlay->mapFrom(this, event->position());
    if (performDrop(*event->mimeData(), editOverlay->pagePoint(overlayPoint))) event->acceptProposedAction();
    else event->ignore();
}

bool NativeLayoutView::dropSampleOrGateRow(const std::string& fileId, const std::optional<std::string>& popId, double x,
                                           double y) {
    const kestrilo::SorvaneApp::FileRef file = session_->file(fileId);
    if (!file) return false;
    const kestrilo::FileWs fileWs = session_->fileWs(fileId);
    const kestrilo::AxisResolution axes =
        kestrilo::AxisResolver::axesForDroppedPop(fileId, popId, fileWs, file->channels, session_->plotLiveAxes);
    kestrilo::DropPlotConfig config;
    config.fileId = fileId;
    config.popId = popId;
    config.xChan = axes.x;
    config.yChan = axes.y;
    config.graphType = axes.type;
    // A row names no graph type of its own: dropped on a plot that can hold series, it becomes one
    // more series of that plot, a histogram's included.
    if (const std::optional<std::string> target = plotItemAt(QPointF(x, y)))
        if (const std::optional<kestrilo::PlotItem> item = doc().itemForId(*target))
            if (const std::optional<std::string> type(item->graphType); kestrilo::LayoutDoc::overlayCategory(type))
                config.graphType = type;
    return dropPlotConfigAtPoint(config, x, y);
}

bool NativeLayoutView::dropGraphWinConfig(const GraphWinDragConfig& raw, double x, double y) {
    const kestrilo::SorvaneApp::FileRef file = session_->file(raw.fid);
    if (!file) return false;
    const std::optional<GraphWinDragConfig> checked = LayoutImport::checkedGraphWinConfig(raw, file->channels);
    if (!checked) return false;
    kestrilo::DropPlotConfig config;
    config.fileId = checked->fid;
    config.popId = checked->popId;
    config.xChan = checked->xChan;
    config.yChan = checked->yChan;
    config.graphType = checked->graphType;
    config.resolution = checked->resolution;
    config.layoutDpi = checked->layoutDpi;
    return dropPlotConfigAtPoint(config, x, y);
}

bool NativeLayoutView::dropPlotConfigAtPoint(const kestrilo::DropPlotConfig& config, double x, double y) {
    const kestrilo::SorvaneApp::FileRef file = session_->file(config.fileId);
    if (!file) return false;
    const std::optional<std::string> target = plotItemAt(QPointF(x, y));
    const std::string result = doc().dropPlotConfig(config, x, y, target, file->channels, session_->renderWs());
    if (result.empty()) return false;
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
    // The drop became one more series of the plot under it.
    if (target && result == *target && histLegend) histLegend->show(result);
    return true;
}

}  // namespace sorvane
