// The layout editor's door for what comes from outside: files dropped on it or placed from the File
// menu, the clipboard's pictures and drawings, and the plots and rows dragged onto it. Files are read
// and converted on the import queue; the GUI thread only places what came back.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "controls/AnnotLayoutTabs.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "import_ui/LayoutImport.h"
#include "panels/HistLegend.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/AxisResolver.h"
#include "plots/DropPlotConfig.h"
#include "render_records/LayoutSheetGeom.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/ShellViewController.h"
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

// The files of one drop, place command or paste: one alert once the last is placed, naming every file
// that failed with its reason and everything the readers left out.
struct ImportBatch {
    size_t pending = 0;
    std::vector<std::string> failed, leftOut;
};

void reportBatch(const ImportBatch& batch) {
    if (batch.failed.empty() && batch.leftOut.empty()) return;
    std::string text;
    const auto section = [&](const char* heading, const std::vector<std::string>& lines) {
        if (lines.empty()) return;
        if (!text.empty()) text += "\n\n";
        text += kestrilo::Loc(heading);
        for (const std::string& line : lines) text += "\n• " + line;
    };
    section("次のファイルを取り込めませんでした:", batch.failed);
    section("次の内容は取り込まれませんでした:", batch.leftOut);
    AlertRequest alert;
    alert.style = AlertStyle::warning;
    alert.message = kestrilo::Loc("取り込み");
    alert.informative = std::move(text);
    prompter().alert(alert);
}

// A placed file's outcome into its batch: the reason it failed, or what its reader left out.
void recordOutcome(ImportBatch& batch, const std::string& name, const std::optional<std::string>& failure,
                   const std::vector<LayoutImport::LeftOut>& leftOut) {
    const auto noteText = [](const LayoutImport::LeftOut& note) { return (note.where.empty() ? "" : note.where + ": ") + note.text; };
    if (failure) {
        // What was cut is why nothing came in.
        std::string line = name + ": " + *failure;
        for (const LayoutImport::LeftOut& note : leftOut) line += " " + noteText(note);
        batch.failed.push_back(std::move(line));
        return;
    }
    for (const LayoutImport::LeftOut& note : leftOut)
        batch.leftOut.push_back(name + (note.where.empty() ? ": " : ", ") + noteText(note));
}

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The files a folder holds itself that the layout places (by extension), sorted by name.
std::vector<std::filesystem::path> layoutFilesIn(const std::filesystem::path& folder) {
    const std::vector<std::string>& kinds = ShellViewController::layoutFileExtensions();
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec) || ec) continue;
        if (std::find(kinds.begin(), kinds.end(), lowerExtension(it->path())) != kinds.end()) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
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

void LayoutView::importFilesIntoWorkspace(const std::vector<std::filesystem::path>& files, double dropX, double dropY) {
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
        // A folder is searched on a worker: its samples at every depth (no symbolic link followed) and
        // the layout files it holds itself; a folder with neither is said so.
        QPointer<LayoutView> weak(this);
        ++importsPending;
        kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
            .async([weak, folders, fcs, loadFcs, dropX, dropY]() mutable {
                std::vector<std::filesystem::path> placeable;
                std::vector<std::string> barren;
                for (const std::filesystem::path& folder : folders) {
                    const size_t before = fcs.size() + placeable.size();
                    for (const std::string& found : ShellViewController::collectFcsFiles(folder.string()))
                        fcs.emplace_back(found);
                    for (std::filesystem::path& file : layoutFilesIn(folder)) placeable.push_back(std::move(file));
                    if (fcs.size() + placeable.size() == before) barren.push_back((folder / "").parent_path().filename().string());
                }
                kestrilo::DispatchQueue::main().async([weak, fcs = std::move(fcs), placeable = std::move(placeable),
                                                       barren = std::move(barren), loadFcs, dropX, dropY]() mutable {
                    if (!weak) return;
                    --weak->importsPending;
                    loadFcs(weak->session_, std::move(fcs));
                    if (!placeable.empty()) {
                        weak->importLayoutFiles(placeable, dropX, dropY);
                        reconcileEmptyWorkspaceWindow(*weak->session_);
                    }
                    if (barren.empty()) return;
                    ImportBatch report;
                    for (const std::string& name : barren)
                        report.failed.push_back(name + ": " + kestrilo::Loc("このフォルダには配置できるファイル（PDF、AI、PPTX、SVG、画像）も FCS ファイルもありません。"));
                    reportBatch(report);
                });
            });
    }
    if (!layoutFiles.empty()) {
        importLayoutFiles(layoutFiles, dropX, dropY);
        reconcileEmptyWorkspaceWindow(*session_);
    }
}

namespace {

// Every file of a batch read on the import queue, then placed on the GUI thread in the order given;
// the batch reports once its last file is placed.
void prepareBatch(LayoutView& view, std::vector<std::pair<std::string, std::function<Prepared()>>> reads,
                  std::vector<QPointF> points, bool centred = false) {
    QPointer<LayoutView> weak(&view);
    auto batch = std::make_shared<ImportBatch>();
    batch->pending = reads.size();
    for (size_t i = 0; i < reads.size(); ++i) {
        ++view.importsPending;
        importQueue().async([weak, batch, name = std::move(reads[i].first), read = std::move(reads[i].second), point = points[i],
                             centred] {
            Prepared prepared = LayoutImport::guardedPrepare(read);
            kestrilo::DispatchQueue::main().async([weak, batch, name, prepared = std::move(prepared), point, centred]() mutable {
                if (!weak) return;
                --weak->importsPending;
                std::vector<LayoutImport::LeftOut> leftOut = std::move(prepared.leftOut);
                // A document's pages may take several turns to place: the outcome counts when they end.
                weak->placePrepared(std::move(prepared), point.x(), point.y(), centred,
                                    [batch, name, leftOut = std::move(leftOut)](std::optional<std::string> failure) {
                                        recordOutcome(*batch, name, failure, leftOut);
                                        if (--batch->pending == 0) reportBatch(*batch);
                                    });
            });
        });
    }
}

template <typename Convert>
void prepareThenPlace(LayoutView& view, Convert convert, double x, double y) {
    prepareBatch(view, {{kestrilo::Loc("クリップボードの内容"), std::function<Prepared()>(std::move(convert))}}, {QPointF(x, y)});
}

}  // namespace

void LayoutView::importLayoutFiles(const std::vector<std::filesystem::path>& files, double dropX, double dropY) {
    const bool ocr = nativeImportOCR;
    // No point (the File menu): the middle of the part of the page in view.
    const bool centred = !std::isfinite(dropX) || !std::isfinite(dropY);
    if (centred) {
        const QPointF centre = visiblePageCentre();
        dropX = centre.x();
        dropY = centre.y();
    }
    std::vector<std::pair<std::string, std::function<Prepared()>>> reads;
    std::vector<QPointF> points;
    for (size_t i = 0; i < files.size(); ++i) {
        reads.emplace_back(files[i].filename().string(), [file = files[i], ocr] { return LayoutImport::prepareFile(file, ocr); });
        points.emplace_back(dropX + 18.0 * double(i), dropY + 18.0 * double(i));
    }
    prepareBatch(*this, std::move(reads), std::move(points), centred);
}

void LayoutView::importPDF(std::vector<uint8_t> bytes) {
    prepareThenPlace(*this, [bytes = std::move(bytes), ocr = nativeImportOCR] {
        return LayoutImport::preparePDF(kestrilo::ByteView(bytes), ocr);
    }, 0, 0);
}

void LayoutView::importPowerPoint(std::vector<uint8_t> bytes) {
    // Called once: the bytes are handed to the reader.
    auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
    prepareThenPlace(*this, [held, ocr = nativeImportOCR] {
        return LayoutImport::preparePowerPoint(std::move(*held), ocr);
    }, 0, 0);
}

void LayoutView::importSVG(std::vector<uint8_t> bytes, double dropX, double dropY) {
    prepareThenPlace(*this, [bytes = std::move(bytes)] { return LayoutImport::prepareSVG(kestrilo::ByteView(bytes)); },
                     dropX, dropY);
}

void LayoutView::importImage(std::vector<uint8_t> bytes, double dropX, double dropY) {
    prepareThenPlace(*this, [bytes = std::move(bytes)] {
        return LayoutImport::prepareImage(kestrilo::ByteView(bytes), "画像を読み込めませんでした");
    }, dropX, dropY);
}

// --- Placing -----------------------------------------------------------------------------------------------------

QPointF LayoutView::visiblePageCentre() {
    const QRectF paperRect(0, 0, std::max(paperW, 1.0), std::max(paperH, 1.0));
    const QRectF clip = scroll ? scroll->clipBounds().translated(-kCm, -kCm) : QRectF();
    const QRectF seen = clip.intersected(paperRect);
    return seen.isEmpty() ? paperRect.center() : seen.center();
}

struct LayoutView::PagePlacement {
    Prepared prepared;
    double dropX = 0, dropY = 0;
    bool centred = false;
    PlaceDone done;
    size_t next = 0;  // the first page not yet placed
    bool document = false, pptx = false, startedEmpty = false, placedAny = false;
    int64_t startLayout = 0;
    int64_t epoch = 0;  // the document's undo epoch when the last slice ended
    kestrilo::LayoutDoc::Snapshot before;  // the pages as they were, should a slice throw
    int64_t epochBefore = 0;
    // The page being taken in, a part a slice, and the layout it goes onto.
    std::optional<kestrilo::LayoutDoc::Ingest> ingest;
    int64_t ingestLayout = 0;
    // What came back from the import queue while the pages were placed, in order.
    struct Waiting {
        Prepared prepared;
        double x, y;
        bool centred;
        PlaceDone done;
    };
    std::deque<Waiting> waiting;
};

namespace {

std::string placementFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return kestrilo::Loc("メモリが足りないため取り込めませんでした。");
    } catch (const std::exception& e) {
        return kestrilo::LocF("配置中にエラーが起きました: %@", {std::string(e.what())});
    } catch (...) {
        return kestrilo::LocF("配置中にエラーが起きました: %@", {std::string("?")});
    }
}

// The document as it was before a placement that threw, and no step of it left to undo.
void restoreAfterFailedPlacement(LayoutView& view, const kestrilo::LayoutDoc::Snapshot& before, int64_t epoch) {
    kestrilo::LayoutDoc& d = view.doc();
    if (d.undoEpoch() != epoch && !d.undoStack().empty() && d.undoStack().back().layouts == before.layouts)
        d.rollbackLastPush();
    d.restoreSnapshot(before);
    view.tabs->rebuild();
    view.fitPaperAfterLayoutSwitch();
    view.fullRefresh();
}

}  // namespace

void LayoutView::placePrepared(Prepared prepared, double dropX, double dropY, bool centred, PlaceDone done) {
    if (pagePlacement_) {
        pagePlacement_->waiting.push_back({std::move(prepared), dropX, dropY, centred, std::move(done)});
        return;
    }
    const auto finish = [&](std::optional<std::string> failure) {
        if (done) done(std::move(failure));
    };
    kestrilo::LayoutDoc& d = doc();
    switch (prepared.kind) {
    case Prepared::Kind::failure: return finish(std::move(prepared.failure));
    case Prepared::Kind::image: {
        const kestrilo::LayoutDoc::Snapshot before{d.layoutValues(), d.activeLayout()};
        const int64_t epochBefore = d.undoEpoch();
        try {
            const LayoutImport::Picture& picture = prepared.picture;
            const kestrilo::LayoutSheetGeom::Size box = kestrilo::LayoutSheetGeom::rasterImportBoxSize(
                double(picture.pxW), double(picture.pxH), picture.dpi ? std::optional(picture.dpi->first) : std::nullopt,
                picture.dpi ? std::optional(picture.dpi->second) : std::nullopt);
            d.pushUndo();
            Annotation image;
            image.type = "image";
            image.x = centred ? dropX - box.w / 2 : dropX;
            image.y = centred ? dropY - box.h / 2 : dropY;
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
            if (placementFaultForTests) placementFaultForTests(0);
            fullRefresh();
            syncOverlaySelection();
            return finish(std::nullopt);
        } catch (...) {
            const std::string why = placementFailure(std::current_exception());
            restoreAfterFailedPlacement(*this, before, epochBefore);
            return finish(why);
        }
    }
    case Prepared::Kind::svg:
    case Prepared::Kind::pdf:
    case Prepared::Kind::pptx: break;
    }
    // A drawing, or a document: page 1 into the active layout, every further page into a new one, one
    // undo step for all of it. A page that becomes a layout of its own (any page after the first, and
    // the first when the active layout is still empty) keeps its drawing where the page had it, on
    // paper of the page's size. A first page added to a page that already holds something lands where
    // it was dropped as one selected group, without its slide background, and that page keeps its
    // paper, print scale and zoom. The objects are moved into place on a worker; this thread only
    // takes them in, a slice at a time.
    auto job = std::make_shared<PagePlacement>();
    job->document = prepared.kind != Prepared::Kind::svg;
    job->pptx = prepared.kind == Prepared::Kind::pptx;
    job->prepared = std::move(prepared);
    job->dropX = dropX;
    job->dropY = dropY;
    job->centred = centred;
    job->done = std::move(done);
    job->startedEmpty = isEmptyPage(d.activeRef());
    job->startLayout = d.activeLayout();
    pagePlacement_ = job;
    ++importsPending;
    if (job->prepared.positioned) return beginPagePlacement();
    QPointer<LayoutView> weak(this);
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
        .async([weak, job, fault = positioningFaultForTests] {
            std::optional<std::string> failure;
            try {
                if (fault) fault();
                LayoutImport::positionForLayout(job->prepared, job->dropX, job->dropY, job->centred, !job->startedEmpty);
            } catch (...) {
                failure = placementFailure(std::current_exception());
            }
            kestrilo::DispatchQueue::main().async([weak, job, failure = std::move(failure)]() mutable {
                if (!weak || weak->pagePlacement_ != job) return;
                if (!failure) return weak->beginPagePlacement();
                weak->endPagePlacement(std::move(failure));
            });
        });
}

void LayoutView::beginPagePlacement() {
    const std::shared_ptr<PagePlacement> job = pagePlacement_;
    kestrilo::LayoutDoc& d = doc();
    if (!job->document) {
        // A drawing is one page that stays in the active layout, unselected.
        Page page;
        page.annots = std::move(job->prepared.svg);
        page.groupOpacity = std::move(job->prepared.svgGroupOpacity);
        job->prepared.pages.clear();
        job->prepared.pages.push_back(std::move(page));
    }
    job->before = {d.layoutValues(), d.activeLayout()};
    job->epochBefore = d.undoEpoch();
    d.pushUndo();
    job->epoch = d.undoEpoch();
    placeNextPages();
}

bool LayoutView::placeImportedPage(const Page& page, std::optional<QPointF> dropAt, bool centred) {
    Prepared one;
    one.kind = Prepared::Kind::pdf;
    one.pages.push_back(page);
    LayoutImport::positionForLayout(one, dropAt ? dropAt->x() : 0, dropAt ? dropAt->y() : 0, centred, dropAt.has_value());
    Page& placed = one.pages.front();
    if (placed.annots.empty()) return false;
    kestrilo::LayoutDoc& d = doc();
    if (!placed.embeddedFonts.empty()) d.registerEmbeddedFonts(placed.embeddedFonts);
    d.ingestAnnots(std::move(placed.annots), true, placed.joinsAtPoint, false, placed.groupOpacity);
    return true;
}

void LayoutView::placeNextPages() {
    // A slice ends after about a frame, after this many pages or after this many objects taken in,
    // whichever comes first.
    constexpr auto kSliceTime = std::chrono::milliseconds(12);
    constexpr size_t kPagesPerSlice = 64;
    const std::shared_ptr<PagePlacement> job = pagePlacement_;
    if (!job) return;
    kestrilo::LayoutDoc& d = doc();
    // An undo, a redo or another step taken between two slices ends the placement where it stands:
    // the rest would land on a document the user has moved on from.
    const bool interrupted = d.undoEpoch() != job->epoch;
    std::vector<Page>& pages = job->prepared.pages;
    const auto started = std::chrono::steady_clock::now();
    const int64_t revisionBefore = d.revision();
    std::optional<std::string> thrown;
    try {
        size_t placed = 0, taken = 0;
        bool wroteHeavy = false;
        while (!interrupted && job->next < pages.size()) {
            if (placed >= kPagesPerSlice || taken >= kImportObjectsPerSlice ||
                ((placed > 0 || taken > 0) && std::chrono::steady_clock::now() - started >= kSliceTime))
                break;
            const size_t i = job->next;
            Page& page = pages[i];
            if (!job->ingest) {
                if (i > 0) d.newLayout();
                const bool ownLayout = job->document && (i > 0 || job->startedEmpty);
                if (ownLayout && page.size) {
                    kestrilo::Layout layout = d.active();
                    layout.paper = paperForPage(*page.size);
                    layout.printScale = 100;
                    d.setActive(std::move(layout));
                }
                if (!page.annots.empty()) {
                    if (!page.embeddedFonts.empty()) d.registerEmbeddedFonts(page.embeddedFonts);
                    job->ingest = d.beginIngest(std::move(page.annots), true);
                    job->ingestLayout = d.activeLayout();
                }
            }
            if (job->ingest) {
                const size_t took = d.ingestSome(*job->ingest, kImportObjectsPerSlice - taken);
                taken += took;
                counters.importObjectsTaken += int64_t(took);
                counters.importObjectsMostInASlice = std::max<int64_t>(counters.importObjectsMostInASlice, int64_t(taken));
                if (!job->ingest->done()) break;
                // Writing a page of more objects than a slice takes goes over all of them: a turn of its
                // own, after the turn that took the last of them in.
                const bool heavy = job->ingest->taken.size() > kImportObjectsPerSlice;
                if (heavy && taken > 0) break;
                // The page's objects onto the layout they were begun for, whichever tab is in front now.
                if (d.activeLayout() != job->ingestLayout && job->ingestLayout < int64_t(d.layoutValues().size()))
                    d.switchLayout(job->ingestLayout);
                kestrilo::LayoutDoc::Ingest ingest = std::move(*job->ingest);
                job->ingest.reset();
                counters.importObjectsWritten += int64_t(ingest.taken.size());
                if (taken > 0) counters.importObjectsWrittenInATakingSlice += int64_t(ingest.taken.size());
                // What the objects were moved out of: as many husks as objects, freed on a worker.
                if (heavy)
                    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::utility)
                        .async([husks = std::make_shared<std::vector<Annotation>>(std::move(ingest.annots))] {
                            std::vector<Annotation>().swap(*husks);
                        });
                d.commitIngest(std::move(ingest), page.joinsAtPoint, page.groupOpacity);
                job->placedAny = true;
                wroteHeavy = heavy;
            }
            ++job->next;
            ++placed;
            if (placementFaultForTests) placementFaultForTests(i);
            if (wroteHeavy) break;
        }
        job->epoch = d.undoEpoch();
        if (job->document && (job->startedEmpty || d.activeLayout() != job->startLayout)) applyPaperFromLayout();
        // The slice's tabs now: made all at once at the end, a thousand would hold the window.
        if (d.layoutValues().size() != tabs->tabButtonsByOriginalIndex.size()) tabs->rebuild();
        // A document's last slice refreshes once its paper is fitted, below; so does one that placed nothing.
        const bool last = interrupted || job->next >= pages.size();
        // A slice that only took objects in leaves the pages as they were: the page shown stands.
        const bool wrote = d.revision() != revisionBefore;
        if (!(last && (job->document || (!job->placedAny && !interrupted))) && (wrote || last)) fullRefresh();
    } catch (...) {
        thrown = placementFailure(std::current_exception());
    }
    if (!thrown && !interrupted && job->next < pages.size()) {
        QTimer::singleShot(0, this, [this, job] {
            if (pagePlacement_ == job) placeNextPages();
        });
        return;
    }
    if (thrown) {
        // Whatever the placement threw leaves the document as it was.
        restoreAfterFailedPlacement(*this, job->before, job->epochBefore);
        return endPagePlacement(std::move(thrown));
    }
    if (!job->placedAny && !interrupted) {
        // Nothing came in: the document is left as it was, with no step to undo.
        d.rollbackLastPush();
        if (d.activeLayout() != job->startLayout && job->startLayout < int64_t(d.layoutValues().size()))
            d.switchLayout(job->startLayout);
        tabs->rebuild();
        fitPaperAfterLayoutSwitch();
        fullRefresh();
        return endPagePlacement(kestrilo::Loc(job->pptx ? "PowerPointから取り込めるベクトル要素が見つかりませんでした"
                                                        : "PDFから取り込めるベクトル要素が見つかりませんでした"));
    }
    if (job->document) {
        tabs->rebuild();
        // A page that held something keeps its zoom; a page of the document's own is shown whole.
        if (job->startedEmpty || d.activeLayout() != job->startLayout) fitPaperAfterLayoutSwitch();
        fullRefresh();
        syncOverlaySelection();
    }
    endPagePlacement(std::nullopt);
}

void LayoutView::endPagePlacement(std::optional<std::string> failure) {
    const std::shared_ptr<PagePlacement> job = std::move(pagePlacement_);
    pagePlacement_.reset();
    --importsPending;
    if (job->done) job->done(std::move(failure));
    for (PagePlacement::Waiting& next : job->waiting)
        placePrepared(std::move(next.prepared), next.x, next.y, next.centred, std::move(next.done));
}

// --- The clipboard's outside content ------------------------------------------------------------------------------

bool LayoutView::pasteFromPasteboard(double dropX, double dropY) {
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

bool LayoutView::acceptableDrop(const QMimeData& mime) const {
    if (mime.hasFormat(kGraphWinMime) &&
        LayoutImport::decodeGraphWinConfig(QString::fromUtf8(mime.data(kGraphWinMime)).toStdString()))
        return true;
    if (LayoutImport::draggedRowPayload(mime)) return true;
    return mime.hasUrls();
}

bool LayoutView::performDrop(const QMimeData& mime, QPointF p) {
    if (mime.hasFormat(kGraphWinMime))
        if (const auto config = LayoutImport::decodeGraphWinConfig(QString::fromUtf8(mime.data(kGraphWinMime)).toStdString()))
            return dropGraphWinConfig(*config, p.x(), p.y());
    if (const auto row = LayoutImport::draggedRowPayload(mime)) return dropSampleOrGateRow(row->first, row->second, p.x(), p.y());
    const std::optional<std::vector<std::filesystem::path>> files = LayoutImport::castToURLArray(mime);
    if (!files || files->empty()) return false;
    importFilesIntoWorkspace(*files, p.x(), p.y());
    return true;
}

void LayoutView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() && acceptableDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void LayoutView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData() && acceptableDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

void LayoutView::dropEvent(QDropEvent* event) {
    if (!event->mimeData() || !editOverlay) return event->ignore();
    const QPointF overlayPoint = editOverlay->mapFrom(this, event->position());
    if (performDrop(*event->mimeData(), editOverlay->pagePoint(overlayPoint))) event->acceptProposedAction();
    else event->ignore();
}

bool LayoutView::dropSampleOrGateRow(const std::string& fileId, const std::optional<std::string>& popId, double x,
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

bool LayoutView::dropGraphWinConfig(const GraphWinDragConfig& raw, double x, double y) {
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

bool LayoutView::dropPlotConfigAtPoint(const kestrilo::DropPlotConfig& config, double x, double y) {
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
