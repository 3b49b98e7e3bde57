// The display-list rebuild: nothing when nothing changed, only new resident lists when only plot
// items, paper, pixel ratio or atlas changed, only the journal's changed annotations when it covers
// the gap, a full scan otherwise; the drag-light fast path; resident buffers, plot labels and band
// surfaces; the selection sync and the lazy hit model.
#include "layout_editor/LayoutView.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLPlotPipelines.h"
#include "layout_document/LayoutDoc.h"
#include "panels/AnnotInspector.h"
#include "page/LayoutCanvas.h"
#include "controls/LayoutRulerView.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/GateColorModeCore.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotLabelList.h"
#include "render_records/AnnotDrawRecord.h"
#include "render_records/LayoutGroupOpacity.h"
#include "session/SorvaneApp.h"

#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace sorvane {
namespace {

constexpr int64_t kParallelScanFrom = 2048;
constexpr int64_t kLazyHitModelAbove = 2047;
// The page's resident geometry runs: shapes per run, and vertices.
constexpr int64_t kResidentChunk = 1024, kResidentChunkVertices = 65536;

std::string axisEditingKey(const std::optional<LayoutView::AxisLabelEdit>& edit) {
    if (!edit) return {};
    return edit->itemId + std::string(1, '\0') + edit->role;
}

std::vector<kestrilo::AnnotStoreRecord> recordsOf(const std::vector<kestrilo::Annotation>& annots) {
    return kestrilo::LayoutRender::records(std::span<const kestrilo::Annotation>(annots.data(), annots.size()));
}

std::string formatMs(double seconds) { return kestrilo::NumberText::fixed(seconds * 1000.0, 3); }

// The slots of the annotations the journal names since `since`, in page order and each once; none when
// the journal does not cover the gap or when one it names is gone. An edit of a selection names its
// objects in page order: each is looked for first in the few slots after the one before, which finds
// a heavy page's objects without a set of their ids or a look-up of each.
std::optional<std::vector<size_t>> journalSlots(kestrilo::LayoutDoc& d, int64_t since, LayoutView::Counters& counters) {
    if (since == d.annotationRevision()) return std::vector<size_t>();
    const std::deque<kestrilo::LayoutDoc::AnnotationJournalEvent>& journal = d.annotationJournal();
    if (since < 0 || since > d.annotationRevision() || journal.empty() || since < journal.front().revision - 1)
        return std::nullopt;
    size_t first = journal.size();
    while (first > 0 && journal[first - 1].revision > since) --first;
    size_t named = 0;
    for (size_t i = first; i < journal.size(); ++i) {
        if (!journal[i].changedIds) return std::nullopt;
        named += journal[i].changedIds->size();
    }
    const auto& list = d.activeRef().annotsv();
    std::vector<size_t> at;
    at.reserve(named);
    for (size_t i = first; i < journal.size(); ++i) {
        size_t next = 0;
        for (const std::string& id : *journal[i].changedIds) {
            // A few slots on: an edit of a selection leaves out the objects it does not apply to.
            constexpr size_t kLookAhead = 8;
            size_t k = next;
            while (k < std::min(list.size(), next + kLookAhead) && list[k].id != id) ++k;
            if (k < list.size() && list[k].id == id) {
                ++counters.changesFoundInPlace;
                at.push_back(k);
                next = k + 1;
                continue;
            }
            ++counters.changesLookedUp;
            const std::optional<size_t> index = d.annotIndex(id);
            if (!index || *index >= list.size() || list[*index].id != id) return std::nullopt;
            at.push_back(*index);
            next = *index + 1;
        }
    }
    if (!std::is_sorted(at.begin(), at.end())) std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    return at;
}

}  // namespace

struct LayoutView::PageBuild {
    kestrilo::CowList<Annotation> annots;  // the page as the build found it (shared, not copied)
    int64_t annotationRevision = 0;
    std::string layout;
    bool force = false;
    size_t next = 0;  // the first annotation not yet looked at
    // An edit of many objects on a page whose order stands: only these annotations (indices into
    // the page) are looked at, the order is the one drawn, and none can have gone.
    bool edit = false;
    std::vector<size_t> only;
    std::vector<std::string> orderedIds;
    // Once every record is in: the page's resident entries, their buffers made a slice at a time
    // while the list installed is still the old one; the last slice installs the new list.
    bool recorded = false, laidOut = false;
    size_t entryCount = 0, nextEntry = 0;
    uint64_t layoutGeneration = 0;  // the store's layout the entries are of
    // A page with translucent groups: its layers as the build found them, and where the walk through
    // them stands after the entries made so far (their runs split where a layer opens or closes).
    std::map<std::string, double> opacities;
    std::optional<kestrilo::LayoutGroupOpacity::Layers> walk;
    // What the buffer slices placed, in order, for the last slice to install as it stands: the keys,
    // their sets and layer marks, and the pixel ratio, glyph atlas, layout and store writes they were
    // placed at; `placedAlike` while every slice placed at those.
    std::unordered_set<std::string> textures, geometry, items, glyphs;
    std::vector<std::string> keys;
    std::vector<LayerMark> marks;
    float placedDpr = 0;
    int64_t placedAtlas = -1;
    uint64_t placedWrites = 0;
    std::string placedLayout;
    bool placedAlike = false;
};

namespace {

// A page of many objects gets its hit model when a click first needs it.
void rebuildHitModelOf(LayoutView& view, const std::vector<std::string>& orderedIds) {
    if (int64_t(orderedIds.size()) > kLazyHitModelAbove) {
        ++view.counters.hitModelLazy;
        // The model of the page before, as many shapes as it held: freed on a worker.
        if (view.annotHitModel.count() >= kestrilo::kReleasedOnWorkerFrom)
            kestrilo::releaseOnWorker(std::exchange(view.annotHitModel, kestrilo::AnnotHitModel()));
        else
            view.annotHitModel.clear();
        view.annotHitModel.reserve(orderedIds.size());
        view.hitModelDirty = true;
        view.beginHitModelBuild();
        view.beginTextMeasuring();
    } else {
        ++view.counters.hitModelFull;
        view.annotHitModel.setShapes(kestrilo::AnnotHitModel::buildHitShapes(orderedIds, *view.annotStore));
        view.hitModelDirty = false;
    }
}

// Still the page shown, as it was when the build began, and no text being edited on it.
bool pageBuildIsCurrent(LayoutView& view, const LayoutView::PageBuild& build) {
    return build.annotationRevision == view.doc().annotationRevision() && !view.editingAnnotId() &&
           build.layout == view.layoutIdentity();
}

}  // namespace

int64_t LayoutView::atlasGenerationNow() const {
    if (glyphAtlasGeneration) return glyphAtlasGeneration();
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    return pipelines.annotGlyphAtlas ? pipelines.annotGlyphAtlas->generation() : -1;
}

std::vector<kestrilo::Annotation> LayoutView::workingAnnotations() {
    kestrilo::LayoutDoc& d = doc();
    const auto& list = d.activeRef().annotsv();
    std::vector<Annotation> working;
    working.reserve(list.size() + 1);  // the caret too, without moving the page's copies
    working.assign(list.begin(), list.end());
    if (editingAnnotId() && editedTextAnnotation) {
        const std::optional<size_t> index = d.annotIndex(*editingAnnotId());
        if (index && *index < working.size() && working[*index].id == editingAnnotId())
            if (std::optional<Annotation> live = editedTextAnnotation()) working[*index] = std::move(*live);
    }
    if (caretAnnotation)
        if (std::optional<Annotation> caret = caretAnnotation()) working.push_back(std::move(*caret));
    return working;
}

GroupLayersOf LayoutView::pageGroupLayers() {
    const auto& groups = doc().activeRef().groupOpacity;
    if (!groups || groups->empty()) return {};
    return {&*groups, [this](const std::string& id) -> const Annotation* {
                kestrilo::LayoutDoc& d = doc();
                const std::optional<size_t> index = d.annotIndex(id);
                const auto& list = d.activeRef().annotsv();
                return index && *index < list.size() ? &list[*index] : nullptr;
            }};
}

float LayoutView::devicePixelRatio() const {
    // Drawable pixels per page unit: the screen's ratio times the settled zoom, so text is rasterised
    // at the size it is shown (glyphs change only when the zoom settles, not on every step).
    const double zoom = lastSettledMagnification > 0 ? lastSettledMagnification : 1.0;
    if (canvas_ && canvas_->width() > 0) return std::max(float(canvas_->devicePixelRatioF() * zoom), 0.25f);
    const QWindow* w = window() ? window()->windowHandle() : nullptr;
    if (!w) return 2.0f;
    return std::clamp(float(w->devicePixelRatio()), 1.0f, 3.0f);
}

void LayoutView::rebuildDisplayList(bool force) {
    ++counters.rebuilds;
    kestrilo::LayoutDoc& d = doc();
    if (pageBuild_) {
        if (pageBuildIsCurrent(*this, *pageBuild_)) {
            // The page being built is still the page shown: its last slice draws what else changed.
            pageBuild_->force = pageBuild_->force || force;
            if (d.revision() != lastRenderedDocRevision) followSelection();
            lastRenderedDocRevision = d.revision();
            return;
        }
        pageBuild_.reset();
    }
    // A copy of the whole page, made only for the paths that read it: an edit the journal covers reads
    // only the annotations it names.
    std::optional<std::vector<Annotation>> workingCopy;
    const auto working = [&]() -> const std::vector<Annotation>& {
        if (!workingCopy) workingCopy = workingAnnotations();
        return *workingCopy;
    };
    const float dpr = devicePixelRatio();

    const bool sliceable = !editingAnnotId() && !(caretAnnotation && caretAnnotation());
    if (std::optional<std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>> bands = annotationBandsForZOrder()) {
        annotStore->composeRescaled(SIZE_MAX);
        annotStore->update(recordsOf(working()), {});
        counters.annotationsRecorded += int64_t(working().size());
        rebuildBandSurfaces(dpr, *bands);
        // Clicks, drags and hovers on a banded page need the hit model as much as on any other, and
        // the toolbar and inspector its changes.
        hitModelDirty = true;
        if (d.revision() != lastRenderedDocRevision) followSelection();
        lastRenderedDocRevision = d.revision();
        emit displayListRebuilt();
        return;
    }
    if (!extraAnnotSurfaces.empty() || annotSurface.hidden) {
        for (AnnotSurface& surface : extraAnnotSurfaces) surface.hidden = true;
        annotSurface.hidden = false;
    }
    if (dragActiveAnnotIds && (!dragActiveAnnotIds->empty() || !dragActivePlotLabels.empty()) && staticDrawItems) {
        dragLightFastPath(working(), dpr);
        emit displayListRebuilt();  // the box readouts follow the drag
        return;
    }

    const QSizeF paper(paperW, paperH);
    const std::string axisKey = axisEditingKey(editingAxisLabel());
    const int64_t atlasGeneration = atlasGenerationNow();
    const bool editingUnchanged = lastRenderedEditingId.has_value() && *lastRenderedEditingId == editingAnnotId();
    const auto storeLastRendered = [&] {
        lastRenderedDocRevision = d.revision();
        lastRenderedItemRevision = d.itemRevision();
        lastRenderedDPR = dpr;
        lastRenderedPaper = paper;
        lastRenderedAxisEditingKey = axisKey;
        lastRenderedGlyphAtlasGeneration = atlasGeneration;
    };

    if (d.annotationRevision() == lastRenderedAnnotationRevision && editingUnchanged) {
        if (d.itemRevision() == lastRenderedItemRevision && paper == lastRenderedPaper &&
            std::optional<std::string>(axisKey) == lastRenderedAxisEditingKey && !force &&
            atlasGeneration == lastRenderedGlyphAtlasGeneration && dpr == lastRenderedDPR) {
            ++counters.comparesOnly;
            if (d.revision() != lastRenderedDocRevision) followSelection();
            lastRenderedDocRevision = d.revision();
            return;
        }
        if (lastOrderedIds && annotStore->rescalePending() > 0 && sliceable) {
            // A zoom's curves composed again a slice at a time; the list drawn stands until they are.
            auto build = std::make_shared<PageBuild>();
            build->annots = d.activeRef().annotsv();
            build->annotationRevision = d.annotationRevision();
            build->layout = layoutIdentity();
            build->force = force;
            build->edit = true;
            build->orderedIds = *lastOrderedIds;
            ++counters.slicedBuilds;
            pageBuild_ = std::move(build);
            continuePageBuild();
            return;
        }
        if (lastOrderedIds) {
            annotStore->composeRescaled(SIZE_MAX);
            ++counters.residentOnly;
            const bool lastSlice = pageBuildPlaced_ != nullptr;
            rebuildResidentDisplayList(dpr, *lastOrderedIds, force);
            // After a build's last slice, which installs the list, the toolbar and inspector follow
            // in the turn after.
            if (d.revision() != lastRenderedDocRevision) {
                if (lastSlice) QTimer::singleShot(0, this, [this] { followSelection(); });
                else followSelection();
            }
            storeLastRendered();
            emit displayListRebuilt();
            return;
        }
    }

    // Change detection: the journal's ids when it covers the gap, else a scan of every annotation.
    ScanResult scan;
    std::vector<std::string> removed;
    bool fullScan = true;
    if (editingUnchanged && lastOrderedIds) {
        // Indices only: sorting them moves no annotation.
        std::optional<std::vector<size_t>> named = journalSlots(d, lastRenderedAnnotationRevision, counters);
        const auto& list = d.activeRef().annotsv();
        if (named) {
            std::vector<size_t> found = std::move(*named);
            fullScan = false;
            ++counters.incremental;
            if (int64_t(found.size()) >= slicedBuildFrom && !editingAnnotId() && !(caretAnnotation && caretAnnotation())) {
                // As many records as a drop: written, and their buffers made, a slice at a time.
                auto build = std::make_shared<PageBuild>();
                build->annots = list;
                build->annotationRevision = d.annotationRevision();
                build->layout = layoutIdentity();
                build->force = force;
                build->edit = true;
                build->only = std::move(found);
                build->orderedIds = *lastOrderedIds;
                ++counters.slicedBuilds;
                pageBuild_ = std::move(build);
                continuePageBuild();
                return;
            }
            for (const size_t index : found) {
                const Annotation& annotation = list[index];
                auto sent = annotSentModels.find(*annotation.id);
                if (sent != annotSentModels.end() && (sent->second.get() == &annotation || *sent->second == annotation)) {
                    if (sent->second.get() != &annotation) sent->second = list.shared(index);
                    continue;
                }
                // One copy: it becomes the sent model once the store has it.
                scan.changed.push_back(annotation);
            }
            scan.orderedIds = *lastOrderedIds;
        }
    }
    const auto buildPageInSlices = [&] {
        auto build = std::make_shared<PageBuild>();
        build->annots = d.activeRef().annotsv();
        build->annotationRevision = d.annotationRevision();
        build->layout = layoutIdentity();
        build->force = force;
        const size_t n = build->annots.size();
        build->orderedIds.reserve(n);
        // Grown once here, not rehashed again and again while the slices fill them.
        annotStore->reserve(n);
        annotSentModels.reserve(n);
        ++counters.slicedBuilds;
        pageBuild_ = std::move(build);
        continuePageBuild();
    };
    // As many objects come or go as a drop brings: the page is built anew a slice at a time.
    const int64_t shown = int64_t(d.activeRef().annotsv().size()), sent = int64_t(annotSentModels.size());
    if (fullScan && (shown >= sent + slicedBuildFrom || sent >= shown + slicedBuildFrom) && sliceable) {
        buildPageInSlices();
        return;
    }
    if (fullScan) {
        ++counters.fullScans;
        bool parallel = false;
        scan = scanAnnotations(working(), annotSentModels, &parallel);
        if (parallel) ++counters.parallelScans;
        if (int64_t(scan.changed.size()) >= slicedBuildFrom && sliceable) {
            // As many changed as a drop brings (an undo of an edit of many): recorded a slice at a time.
            buildPageInSlices();
            return;
        }
        const std::unordered_set<std::string_view> now(scan.orderedIds.begin(), scan.orderedIds.end());
        for (const auto& [id, model] : annotSentModels)
            if (!now.count(id)) removed.push_back(id);
        for (const std::string& id : removed) annotSentModels.erase(id);
    }
    if (annotSentModels.empty()) annotSentModels.reserve(scan.pairs.size());
    for (auto& [id, annotation] : scan.pairs) annotSentModels.insert_or_assign(std::move(id), sentModelOf(std::move(annotation)));
    scan.pairs.clear();
    annotStore->update(recordsOf(scan.changed), removed);
    counters.annotationsRecorded += int64_t(scan.changed.size());
    // What a zoom still has to compose again is composed in later slices; until then it draws as it stands.
    if (annotStore->rescalePending() > 0) {
        if (sliceable) QTimer::singleShot(0, this, [this] { rebuildDisplayList(true); });
        else annotStore->composeRescaled(SIZE_MAX);
    }
    for (const Annotation& a : scan.changed)
        if (a.id && (a.type == "image" || a.type == "pdf") && a.dataUrl)
            annotSurface.makeImageTexture(*a.id, a.dataUrl->str(), a.opacity.value_or(1));
    rebuildResidentDisplayList(dpr, scan.orderedIds, force);

    const bool orderChanged = !lastOrderedIds || *lastOrderedIds != scan.orderedIds;
    // An edit of as many objects as a heavy page holds has its hit model made anew in idle slices too.
    if (hitModelDirty || (fullScan && orderChanged) || !removed.empty() || annotHitModel.count() < 1 ||
        int64_t(scan.changed.size()) > kLazyHitModelAbove) {
        rebuildHitModelOf(*this, scan.orderedIds);
    } else {
        ++counters.hitModelIncremental;
        std::vector<std::string> ids;
        std::vector<kestrilo::AnnotHitModel::HitShape> shapes;
        for (const Annotation& a : scan.changed) {
            if (!a.id) continue;
            ids.push_back(*a.id);
            if (auto shape = kestrilo::AnnotHitModel::buildHitShape(*a.id, *annotStore)) shapes.push_back(std::move(*shape));
        }
        if (!annotHitModel.replaceShapes(ids, shapes))
            annotHitModel.setShapes(kestrilo::AnnotHitModel::buildHitShapes(scan.orderedIds, *annotStore));
        hitModelDirty = false;
    }
    if (!fullScan)
        for (Annotation& a : scan.changed) {
            auto sent = annotSentModels.find(*a.id);
            if (sent != annotSentModels.end()) sent->second = sentModelOf(std::move(a));
            else annotSentModels.emplace(*a.id, sentModelOf(std::move(a)));
        }
    lastOrderedIds = std::move(scan.orderedIds);
    lastRenderedAnnotationRevision = d.annotationRevision();
    lastRenderedEditingId = editingAnnotId();
    storeLastRendered();
    selectionDidChange();
    emit displayListRebuilt();
}

void LayoutView::continuePageBuild() {
    const std::shared_ptr<PageBuild> build = pageBuild_;
    if (!build) return;
    if (!pageBuildIsCurrent(*this, *build)) {
        pageBuild_.reset();
        rebuildDisplayList(true);
        return;
    }
    ++counters.buildSlices;
    // The next slice of this build, in a later turn; a build ended or begun anew meanwhile drops it.
    const auto nextSlice = [this, later = std::weak_ptr<PageBuild>(build)] {
        QTimer::singleShot(0, this, [this, later] {
            if (const std::shared_ptr<PageBuild> still = later.lock(); still && still == pageBuild_) continuePageBuild();
        });
    };
    constexpr size_t kPiece = 256;
    const uint64_t started = kestrilo::monotonicNanos();
    const size_t n = build->annots.size(), looked = build->edit ? build->only.size() : n;
    const size_t firstRecord = build->next;
    while (build->next < looked && build->next - firstRecord < kSliceRecords) {
        const size_t end = std::min(looked, build->next + kPiece);
        std::vector<Annotation> changed;
        std::vector<size_t> changedAt;
        for (size_t i = build->next; i < end; ++i) {
            // Read through the const list: the writable one would copy each record it hands out.
            const size_t at = build->edit ? build->only[i] : i;
            const Annotation& a = std::as_const(build->annots)[at];
            if (!a.id) continue;
            if (!build->edit) build->orderedIds.push_back(*a.id);
            const auto sent = annotSentModels.find(*a.id);
            if (sent != annotSentModels.end() && (sent->second.get() == &a || *sent->second == a)) {
                // The same object in a record of its own (a list set anew): the one kept is the page's.
                if (sent->second.get() != &a) sent->second = build->annots.shared(at);
                continue;
            }
            changed.push_back(a);
            changedAt.push_back(at);
        }
        build->next = end;
        // Recorded and sent together, so that a build ended early leaves the store and the sent
        // models agreeing: a later scan finds these unchanged and the removed among them removed.
        annotStore->update(recordsOf(changed), {});
        counters.annotationsRecorded += int64_t(changed.size());
        for (size_t k = 0; k < changed.size(); ++k) {
            const Annotation& a = changed[k];
            if ((a.type == "image" || a.type == "pdf") && a.dataUrl)
                annotSurface.makeImageTexture(*a.id, a.dataUrl->str(), a.opacity.value_or(1));
            annotSentModels.insert_or_assign(*a.id, build->annots.shared(changedAt[k]));
        }
        if (kestrilo::monotonicNanos() - started >= uint64_t(std::max<int64_t>(buildSliceNanos, 0))) break;
    }
    counters.buildRecordsMostInASlice = std::max(counters.buildRecordsMostInASlice, int64_t(build->next - firstRecord));
    if (build->next < looked) {
        nextSlice();
        return;
    }
    if (!build->recorded) {
        build->recorded = true;
        // Every id on the page is among the sent ones by now: any more are of objects gone.
        std::vector<std::string> removed;
        if (!build->edit && annotSentModels.size() != build->orderedIds.size()) {
            // Against the page's ids as the slices found them: the document's index, asked for an id
            // it lacks, is made anew each time.
            const std::unordered_set<std::string_view> page(build->orderedIds.begin(), build->orderedIds.end());
            for (const auto& [id, model] : annotSentModels)
                if (!page.count(id)) removed.push_back(id);
        }
        // The models of as many objects as a drop, freed on a worker.
        std::vector<decltype(annotSentModels)::node_type> gone;
        gone.reserve(removed.size());
        for (const std::string& id : removed)
            if (auto node = annotSentModels.extract(id)) gone.push_back(std::move(node));
        if (!removed.empty()) annotStore->update({}, removed);
        kestrilo::releaseOnWorker(std::move(gone));
        kestrilo::releaseOnWorker(std::move(removed));
        nextSlice();
        return;
    }
    if (!build->laidOut && annotStore->rescalePending() > 0) {
        // What a zoom changed (curves, hairlines), composed again a piece at a time.
        constexpr size_t kRescalePiece = 512;
        bool done = false;
        size_t pieces = 0;
        do done = annotStore->composeRescaled(kRescalePiece);
        while (!done && ++pieces < kSlicePieces &&
               kestrilo::monotonicNanos() - started < uint64_t(std::max<int64_t>(buildSliceNanos, 0)));
        nextSlice();
        return;
    }
    if (!build->laidOut) {
        // The store's layout of the page a piece of ids at a time, as the records were made.
        constexpr size_t kLayoutPiece = 4096;
        bool laid = false;
        size_t pieces = 0;
        do laid = annotStore->layOutResident(build->orderedIds, kResidentChunk, kResidentChunkVertices, kLayoutPiece);
        while (!laid && ++pieces < kSlicePieces &&
               kestrilo::monotonicNanos() - started < uint64_t(std::max<int64_t>(buildSliceNanos, 0)));
        if (!laid) {
            nextSlice();
            return;
        }
        build->entryCount = annotStore->residentEntryCount();
        build->layoutGeneration = annotStore->residentLayoutGeneration();
        // A translucent group splits runs where its layers open and close: the walk through them goes
        // on from slice to slice, so its split runs are made as the others are.
        const auto& groups = doc().activeRef().groupOpacity;
        build->opacities = groups ? *groups : std::map<std::string, double>();
        build->walk.emplace(&build->opacities);
        build->textures.clear(), build->geometry.clear(), build->items.clear(), build->glyphs.clear();
        build->keys.clear(), build->marks.clear();
        build->placedDpr = devicePixelRatio();
        build->placedAtlas = atlasGenerationNow();
        build->placedWrites = annotStore->residentWrites();
        build->placedLayout = layoutIdentity();
        build->placedAlike = true;
        build->laidOut = true;
        // The renderer groups what each slice places as it comes, so the last slice only orders the groups.
        if (build->opacities.empty()) annotSurface.beginStagedList();
        nextSlice();
        return;
    }
    if (build->nextEntry < build->entryCount) {
        if (annotStore->residentLayoutGeneration() != build->layoutGeneration) {
            // Laid out anew meanwhile (a drag composes the page as it stood): the walk begins again.
            build->laidOut = false;
            build->nextEntry = 0;
            nextSlice();
            return;
        }
        const float dpr = devicePixelRatio();
        const std::string layoutKey = layoutIdentity();
        if (dpr != build->placedDpr || atlasGenerationNow() != build->placedAtlas ||
            annotStore->residentWrites() != build->placedWrites || layoutKey != build->placedLayout)
            build->placedAlike = false;
        const GroupLayersOf layers{&build->opacities, pageGroupLayers().annotation};
        // An entry is a run of up to a chunk's objects: the slice's time is looked at after each.
        const size_t firstEntry = build->nextEntry;
        while (build->nextEntry < build->entryCount && build->nextEntry - firstEntry < kSliceEntries) {
            const size_t end = build->nextEntry + 1;
            std::unordered_set<std::string> geometry, items, glyphs;  // each call begins its own
            const size_t keysBefore = build->keys.size();
            annotSurface.updateResidentBuffers(annotStore->residentEntries(build->nextEntry, end), *annotStore, layoutKey,
                                               dpr, build->textures, geometry, items, glyphs, build->keys, false, layers,
                                               &build->marks, &*build->walk);
            if (build->opacities.empty()) annotSurface.stageResident(build->keys, keysBefore);
            build->geometry.merge(geometry), build->items.merge(items), build->glyphs.merge(glyphs);
            build->nextEntry = end;
            if (kestrilo::monotonicNanos() - started >= uint64_t(std::max<int64_t>(buildSliceNanos, 0))) break;
        }
        counters.buildEntriesMostInASlice = std::max(counters.buildEntriesMostInASlice, int64_t(build->nextEntry - firstEntry));
        nextSlice();
        return;
    }
    pageBuild_.reset();
    // A zoom's build (an edit of no object) writes no record: the hit model, or the one being made, stands.
    const bool recordsStand = build->edit && build->only.empty() && (!hitModelDirty || hitModelBuild_);
    if (!recordsStand) rebuildHitModelOf(*this, build->orderedIds);
    if (lastOrderedIds) kestrilo::releaseOnWorker(std::move(*lastOrderedIds));  // the ids of the page before
    lastOrderedIds = std::move(build->orderedIds);
    lastRenderedAnnotationRevision = build->annotationRevision;
    lastRenderedEditingId = editingAnnotId();
    // The list drawn is still the page before: laid anew from the records now in, as for any change
    // that leaves the annotations as they are (bands, paper and pixel ratio as they stand now), from
    // the entries the slices placed.
    lastRenderedDPR = 0;
    pageBuildPlaced_ = build;
    rebuildDisplayList(build->force);
    pageBuildPlaced_.reset();
}

LayoutView::ScanResult LayoutView::annotSyncChunk(int64_t start, int64_t end,
                                                              const std::vector<Annotation>& annots,
                                                              const std::optional<std::string>& excludeId,
                                                              const SentModels& sentModels) {
    ScanResult result;
    result.start = start;
    result.changed.reserve(size_t(std::min<int64_t>(std::max<int64_t>(end - start, 0), 1024)));
    for (int64_t i = start; i < end; ++i) {
        const Annotation& a = annots[size_t(i)];
        if (!a.id || (excludeId && *a.id == *excludeId)) continue;
        result.orderedIds.push_back(*a.id);
        auto sent = sentModels.find(*a.id);
        if (sent != sentModels.end() && *sent->second == a) continue;
        result.changed.push_back(a);
        result.pairs.emplace_back(*a.id, a);
    }
    return result;
}

LayoutView::ScanResult LayoutView::scanAnnotations(const std::vector<Annotation>& annots,
                                                               const SentModels& sentModels,
                                                               bool* ranParallel) {
    const int64_t n = int64_t(annots.size());
    const int64_t processors = kestrilo::activeProcessorCount();
    if (ranParallel) *ranParallel = false;
    if (n < kParallelScanFrom || processors < 2) return annotSyncChunk(0, n, annots, std::nullopt, sentModels);
    if (ranParallel) *ranParallel = true;
    const int64_t chunks = std::min<int64_t>(processors, 4);
    const int64_t per = (n + chunks - 1) / chunks;
    std::mutex lock;
    std::vector<std::pair<int64_t, ScanResult>> parts;
    kestrilo::concurrentPerform(chunks, [&](int64_t k) {
        const int64_t start = k * per, end = std::min(n, start + per);
        ScanResult part = annotSyncChunk(start, std::max(start, end), annots, std::nullopt, sentModels);
        std::lock_guard<std::mutex> guard(lock);
        parts.emplace_back(k, std::move(part));
    });
    std::sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ScanResult joined;
    for (auto& [k, part] : parts) {
        joined.orderedIds.insert(joined.orderedIds.end(), part.orderedIds.begin(), part.orderedIds.end());
        std::move(part.changed.begin(), part.changed.end(), std::back_inserter(joined.changed));
        std::move(part.pairs.begin(), part.pairs.end(), std::back_inserter(joined.pairs));
    }
    return joined;
}

std::shared_ptr<const LayoutView::Annotation> LayoutView::sentModelOf(Annotation&& annotation) {
    kestrilo::LayoutDoc& d = doc();
    const auto& list = d.activeRef().annotsv();
    if (annotation.id)
        if (const std::optional<size_t> index = d.annotIndex(*annotation.id); index && *index < list.size()) {
            const Annotation& held = list[*index];
            if (held == annotation) return list.shared(*index);
        }
    return std::make_shared<const Annotation>(std::move(annotation));
}

void LayoutView::rebuildResidentDisplayList(float dpr, const std::vector<std::string>& orderedIds, bool force) {
    const std::string layoutKey = layoutIdentity();
    // A build's slices placed every entry of this layout: unless something was written, laid out or
    // rasterised anew since, the list takes them as placed and looks at none again.
    std::shared_ptr<PageBuild> placed = std::exchange(pageBuildPlaced_, nullptr);
    if (placed) {
        const auto& groups = doc().activeRef().groupOpacity;
        if (!placed->placedAlike || placed->layoutGeneration != annotStore->residentLayoutGeneration() ||
            placed->placedWrites != annotStore->residentWrites() || placed->placedDpr != dpr ||
            placed->placedAtlas != atlasGenerationNow() || placed->placedLayout != layoutKey ||
            placed->opacities != (groups ? *groups : std::map<std::string, double>()))
            placed.reset();
    }
    std::vector<kestrilo::AnnotStore::ResidentComposedItem> composed;
    if (!placed) composed = annotStore->composeResident(orderedIds, kResidentChunk, kResidentChunkVertices);
    const std::vector<PlotLabelItem> labels = plotLabelItems(force, dpr);
    float viewport[4];
    annotViewportFloatRect(viewport);
    if (annotSurface.frame != annotViewportRect) annotSurface.frame = annotViewportRect;
    int64_t noted = atlasGenerationNow();
    const GroupLayersOf layers = pageGroupLayers();
    for (int build = 1; build <= 3; ++build) {
        AnnotDisplayList list;
        list.labels = labels;
        if (placed) {
            // The page before's key sets, as many keys as it had entries: freed on a worker.
            kestrilo::releaseOnWorker(std::array{std::move(lastTextureIds), std::move(lastGeometryBufferKeys),
                                                 std::move(lastItemBufferKeys), std::move(lastGlyphBufferKeys)});
            lastTextureIds = std::move(placed->textures);
            lastGeometryBufferKeys = std::move(placed->geometry);
            lastItemBufferKeys = std::move(placed->items);
            lastGlyphBufferKeys = std::move(placed->glyphs);
            list.residentKeys = std::move(placed->keys);
            list.residentLayers = std::move(placed->marks);
            annotSurface.forgetFilledKeys();
        } else {
            lastTextureIds.clear();
            // The key sets stay from the last build when its keys are this one's (objects moved or restyled).
            annotSurface.updateResidentBuffers(composed, *annotStore, layoutKey, dpr, lastTextureIds,
                                               lastGeometryBufferKeys, lastItemBufferKeys, lastGlyphBufferKeys,
                                               list.residentKeys, true, layers, &list.residentLayers);
        }
        list.textureIds = lastTextureIds;
        // The left layouts' images too, so returning finds them.
        for (const auto& [identity, state] : cachedAnnotLayouts)
            list.textureIds.insert(state.textureIds.begin(), state.textureIds.end());
        std::copy(viewport, viewport + 4, list.viewport);
        annotSurface.setDisplayList(std::move(list), dpr);
        const int64_t now = atlasGenerationNow();
        if (now == noted) break;
        noted = now;  // the atlas was reset while building: glyph quads made before are stale
        if (placed) {
            placed.reset();
            composed = annotStore->composeResident(orderedIds, kResidentChunk, kResidentChunkVertices);
        }
    }
    // What the list no longer names goes; after a build's last slice, in the turn after it.
    if (!placed) {
        pruneResidentBuffers();
    } else if (!pruneDue_) {
        pruneDue_ = true;
        QTimer::singleShot(0, this, [this] {
            if (pruneDue_) pruneResidentBuffers();
        });
    }
    canvas_->update();
}

void LayoutView::pruneResidentBuffers() {
    pruneDue_ = false;
    // Buffers are only ever added under keys not seen before: with none added since (an edit that
    // moved or restyled objects in place), what stands is what the last prune left.
    const auto now = [&] {
        return PruneState{annotSurface.resident().size(), cachedAnnotLayouts.size(),
                          annotStore->residentLayoutGeneration(), layoutIdentity()};
    };
    if (prunedAt_ && *prunedAt_ == now()) return;
    ++counters.residentPrunes;
    prunePrunable();
    prunedAt_ = now();
}

void LayoutView::prunePrunable() {
    if (cachedAnnotLayouts.empty()) {
        // This layout's keys are all that stays: pruned against as they are, not copied.
        annotSurface.pruneResident(lastGeometryBufferKeys, lastItemBufferKeys, lastGlyphBufferKeys);
        return;
    }
    std::unordered_set<std::string> geometry = lastGeometryBufferKeys, items = lastItemBufferKeys,
                                    glyphs = lastGlyphBufferKeys;
    for (const auto& [identity, state] : cachedAnnotLayouts) {
        geometry.insert(state.geometryBufferKeys.begin(), state.geometryBufferKeys.end());
        items.insert(state.itemBufferKeys.begin(), state.itemBufferKeys.end());
        glyphs.insert(state.glyphBufferKeys.begin(), state.glyphBufferKeys.end());
    }
    annotSurface.pruneResident(geometry, items, glyphs);
}

std::vector<PlotLabelItem> LayoutView::plotLabelItems(bool force, float dpr) {
    kestrilo::LayoutDoc& d = doc();
    // Resolving labels counts events and lays text out: a worker does it, the newest request wins.
    if (force || plotLabelRequestedRevision != d.itemRevision()) requestPlotLabels();
    const std::string axisKey = axisEditingKey(editingAxisLabel());
    const int64_t atlas = atlasGenerationNow();
    if (cachedPlotLabelItemRevision == d.itemRevision() && cachedPlotLabelSetsGeneration == plotLabelSetsGeneration &&
        cachedPlotLabelEditingKey == std::optional<std::string>(axisKey) && cachedPlotLabelDPR == dpr &&
        cachedPlotLabelAtlasGeneration == atlas)
        return cachedPlotLabelItems;
    cachedPlotLabelItems = buildPlotLabelItems({});
    cachedPlotLabelItemRevision = d.itemRevision();
    cachedPlotLabelSetsGeneration = plotLabelSetsGeneration;
    cachedPlotLabelDPR = dpr;
    cachedPlotLabelEditingKey = axisKey;
    cachedPlotLabelAtlasGeneration = atlas;
    return cachedPlotLabelItems;
}

std::vector<PlotLabelItem> LayoutView::buildPlotLabelItems(const std::unordered_set<std::string>& leaveOut) {
    // The delivered labels at the items' current places; a plot moved since keeps its labels with it.
    std::vector<PlotLabelItem> out;
    for (const PlotItem& item : doc().activeRef().itemsv()) {
        if (!item.id || leaveOut.count(*item.id)) continue;
        auto set = plotLabelSets.find(*item.id);
        if (set == plotLabelSets.end()) continue;
        std::optional<std::string> editedRole;
        if (editingAxisLabel() && item.id == editingAxisLabel()->itemId) editedRole = editingAxisLabel()->role;
        for (const PlotLabelItem& label : set->second) {
            if (editedRole && label.role == *editedRole) continue;
            PlotLabelItem placed = label;
            placed.x += item.x.value_or(0);
            placed.y += item.y.value_or(0);
            out.push_back(std::move(placed));
        }
    }
    return out;
}

std::optional<PlotLabelItem> LayoutView::layoutPlotLabel(const kestrilo::PlotLabels::Label& label) {
    if (label.text.empty()) return std::nullopt;
    const kestrilo::TextLayout::Model model = kestrilo::PlotLabels::textModel(label);
    std::optional<kestrilo::TextLayout::Result> layout = kestrilo::TextLayout::layout(model);
    if (!layout || layout->runsLocal.empty()) return std::nullopt;
    PlotLabelItem item;
    item.role = label.role;
    item.x = label.x;
    item.y = label.y;
    item.rotate = std::isfinite(label.rotate) ? label.rotate : 0;
    item.layout = std::move(*layout);
    return item;
}

std::vector<kestrilo::PlotItem> LayoutView::draggedPlotItems() {
    std::vector<PlotItem> out;
    for (const DragPlotLabelEntry& entry : dragActivePlotLabels)
        if (std::optional<PlotItem> item = doc().itemForId(entry.id)) out.push_back(std::move(*item));
    return out;
}

std::vector<PlotLabelItem> LayoutView::dragPlotLabelItems(float) {
    std::vector<PlotLabelItem> out;
    kestrilo::LayoutDoc& d = doc();
    for (DragPlotLabelEntry& entry : dragActivePlotLabels) {
        std::optional<PlotItem> item = d.itemForId(entry.id);
        if (!item) continue;
        DragPlotLabels& cached = entry.cached;
        const double w = item->w.value_or(0), h = item->h.value_or(0);
        const bool sameSize = w == cached.w && h == cached.h;
        // Composing and laying out are for the queue; meanwhile the labels laid out last follow the plot.
        if (sameSize && cached.laid) {
            // Back at the size laid out: an answer still coming for another size is of no use.
            if (w != cached.requestedW || h != cached.requestedH) {
                cached.generation = ++dragLabelGeneration;
                cached.requestedW = w, cached.requestedH = h;
            }
        } else if (w != cached.requestedW || h != cached.requestedH) {
            requestDragLabelLayout(entry, *item);
        }
        if (!cached.laid) continue;
        std::optional<std::string> editedRole;
        if (editingAxisLabel() && item->id == editingAxisLabel()->itemId) editedRole = editingAxisLabel()->role;
        for (const PlotLabelItem& label : *cached.laid) {
            if (editedRole && label.role == *editedRole) continue;
            PlotLabelItem placed = label;
            placed.itemId = entry.id;
            placed.x += item->x.value_or(0);
            placed.y += item->y.value_or(0);
            out.push_back(std::move(placed));
        }
    }
    return out;
}

void LayoutView::dragLightFastPath(const std::vector<Annotation>& working, float dpr) {
    ++counters.dragLightFrames;
    const bool timing = std::getenv("QV_LOG_DRAGLIGHT") != nullptr;
    std::vector<double> marks;
    const auto mark = [&] {
        if (timing) marks.push_back(double(kestrilo::monotonicNanos()) * 1e-9);
    };
    mark();
    kestrilo::LayoutDoc& d = doc();
    std::vector<Annotation> moving;
    std::vector<std::string> ids;
    const auto& list = d.activeRef().annotsv();
    for (const std::string& id : dragActiveAnnotOrder) {
        if (id == "__caret__") {
            if (!working.empty() && working.back().id == id) moving.push_back(working.back()), ids.push_back(id);
            continue;
        }
        const std::optional<size_t> index = d.annotIndex(id);
        // The working copy: the text being edited is drawn from the editor's live runs.
        if (index && *index < list.size()) moving.push_back(working[*index]), ids.push_back(id);
    }
    mark();
    annotStore->update(recordsOf(moving), {});
    mark();
    if (std::optional<kestrilo::GeoRect> grown = kestrilo::LayoutContentBounds::coarse(
            kestrilo::CowList<PlotItem>(draggedPlotItems()), kestrilo::CowList<Annotation>(moving)))
        if (kestrilo::LayoutContentBoundsCache::extend(contentBounds, *grown, d, paperW, paperH)) syncAnnotViewport(false);
    mark();
    // What moves keeps its groups' layers, over the layers of what stays.
    LayeredComposition layered = composeLayered(*annotStore, ids, {0, 0}, pageGroupLayers());
    std::vector<kestrilo::AnnotStore::ComposedItem>& composed = layered.items;
    mark();
    AnnotDisplayList list2;
    list2.labels = staticLabelItems;
    list2.labels.insert(list2.labels.end(), staticDrawItems->labels.begin(), staticDrawItems->labels.end());
    list2.residentKeys = staticDrawItems->residentKeys;
    list2.residentLayers = staticDrawItems->residentLayers;
    list2.composed = staticDrawItems->composed;
    for (LayerMark& moved : layered.marks) {
        moved.at += list2.composed.size();
        list2.composedLayers.push_back(std::move(moved));
    }
    mark();
    std::unordered_set<std::string> keep = staticKeepIds;
    for (auto& item : composed) {
        if (const auto* tex = std::get_if<kestrilo::AnnotStore::TexItem>(&item)) keep.insert(tex->id);
        list2.composed.push_back(std::move(item));
    }
    mark();
    std::vector<PlotLabelItem> labels = dragPlotLabelItems(dpr);
    list2.labels.insert(list2.labels.end(), labels.begin(), labels.end());
    mark();
    list2.textureIds = std::move(keep);
    annotViewportFloatRect(list2.viewport);
    const size_t staticCount = staticDrawItems->residentKeys.size() + staticDrawItems->composed.size();
    const size_t total = list2.residentKeys.size() + list2.composed.size() + list2.labels.size();
    annotSurface.setDisplayList(std::move(list2), dpr);
    canvas_->update();
    mark();
    hitModelDirty = true;
    mark();
    if (!timing || marks.size() < 10) return;
    const auto stage = [&](size_t i) { return formatMs(marks[i] - marks[i - 1]); };
    kestrilo::Log::write("SELFCHECK draglight staticItems=" + kestrilo::NumberText::integer(int64_t(staticCount)) +
                         " items=" + kestrilo::NumberText::integer(int64_t(total)) + " gather=" + stage(1) +
                         " tessellate=" + stage(2) + " bounds=" + stage(3) + " compose=" + stage(4) +
                         " appendStatic=" + stage(5) + " composedToDrawItems=" + stage(6) + " plotLabels=" + stage(7) +
                         " setDisplayList=" + stage(8) + " sizeTools=" + stage(9));
}

void LayoutView::rebuildBandSurfaces(float dpr, const std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>& bands) {
    const GroupLayersOf layers = pageGroupLayers();
    for (size_t k = 0; k < bands.size(); ++k) {
        if (extraAnnotSurfaces.size() <= k) extraAnnotSurfaces.emplace_back();
        AnnotSurface& surface = extraAnnotSurfaces[k];
        if (surface.frame != annotViewportRect) surface.frame = annotViewportRect;
        AnnotDisplayList list;
        LayeredComposition layered = composeLayered(*annotStore, bands[k].annotIds, {0, 0}, layers);
        list.composed = std::move(layered.items);
        list.composedLayers = std::move(layered.marks);
        for (const auto& item : list.composed)
            if (const auto* tex = std::get_if<kestrilo::AnnotStore::TexItem>(&item)) {
                list.textureIds.insert(tex->id);
                // Each band's surface holds the textures of its own images.
                const std::optional<size_t> index = doc().annotIndex(tex->id);
                const auto& annots = doc().activeRef().annotsv();
                if (!index || *index >= annots.size() || !annots[*index].dataUrl) continue;
                const Annotation& image = annots[*index];
                auto made = surface.imageTextures.find(tex->id);
                if (made == surface.imageTextures.end() || made->second != image.dataUrl->str())
                    surface.makeImageTexture(tex->id, image.dataUrl->str(), image.opacity.value_or(1));
            }
        if (k == 0) list.labels = plotLabelItems(false, dpr);
        annotViewportFloatRect(list.viewport);
        surface.hidden = false;
        surface.setDisplayList(std::move(list), dpr);
    }
    for (size_t k = bands.size(); k < extraAnnotSurfaces.size(); ++k) {
        extraAnnotSurfaces[k].hidden = true;
        extraAnnotSurfaces[k].setDisplayList({}, dpr);
    }
    canvas_->update();
}

void LayoutView::followSelection() {
    if (doc().revision() != selectionSyncedRevision) selectionDidChange();
}

void LayoutView::selectionDidChange() {
    ++counters.selectionSyncs;
    kestrilo::LayoutDoc& d = doc();
    selectionSyncedRevision = d.revision();
    if (crop_.id_ && d.singleSelectedImageAnnotId() != crop_.id_) {
        crop_ = {};
        editOverlay->update();
    }
    const size_t selected = d.activeRef().selSetv().size();
    lastAllTexts = selected > 0 && selected == d.selectedTextIds().size();
    syncToolbarFromSelection();
    if (inspector) {
        inspector->updateFromSelection();
        placeInspector();
    }
}

void LayoutView::syncOverlaySelection() {
    const std::vector<std::string>& sel = doc().activeRef().selSetv();
    if (sel.size() == 1) {
        editOverlay->selId = sel.front();
        editOverlay->selIsAnnot = doc().annotIndex(sel.front()).has_value();
    } else {
        editOverlay->selId.reset();
    }
    editOverlay->update();
}

void LayoutView::rebuildHitModelIfDirty() {
    if (!hitModelDirty) return;
    hitModelDirty = false;
    if (hitModelBuild_ && hitModelBuildIsCurrent()) {
        // What the idle slices made stands; only the rest is made now.
        const size_t next = hitModelBuild_->next;
        hitModelBuild_.reset();
        annotHitModel.appendShapes(kestrilo::AnnotHitModel::buildHitShapes(annotIdsBetween(next, SIZE_MAX), *annotStore));
        return;
    }
    hitModelBuild_.reset();
    annotHitModel.setShapes(kestrilo::AnnotHitModel::buildHitShapes(annotIdsBetween(0, SIZE_MAX), *annotStore));
}

std::vector<std::string> LayoutView::annotIdsBetween(size_t begin, size_t end) const {
    const auto& annots = doc().activeRef().annotsv();
    std::vector<std::string> ids;
    for (size_t i = begin; i < std::min(end, annots.size()); ++i)
        if (annots[i].id) ids.push_back(*annots[i].id);
    return ids;
}

bool LayoutView::hitModelBuildIsCurrent() const {
    const HitModelBuild& b = *hitModelBuild_;
    return b.store == annotStore.get() && annotStore && b.writes == annotStore->recordWrites() &&
           b.annotationRevision == doc().annotationRevision() && b.layout == layoutIdentity();
}

void LayoutView::beginHitModelBuild() {
    // The build walks the page's list by index: it stands while the revision checked below holds.
    HitModelBuild build;
    build.store = annotStore.get();
    build.writes = annotStore ? annotStore->recordWrites() : 0;
    build.annotationRevision = doc().annotationRevision();
    build.layout = layoutIdentity();
    hitModelBuild_ = std::move(build);
    if (!hitModelBuildQueued_) {
        hitModelBuildQueued_ = true;
        QTimer::singleShot(0, this, [this] { continueHitModelBuild(); });
    }
}

void LayoutView::continueHitModelBuild() {
    hitModelBuildQueued_ = false;
    if (!hitModelBuild_ || !hitModelDirty) {
        hitModelBuild_.reset();
        return;
    }
    if (!hitModelBuildIsCurrent()) {
        // The page changed under it: the next install begins another, or the first click makes it whole.
        hitModelBuild_.reset();
        return;
    }
    const auto again = [this](int ms) {
        hitModelBuildQueued_ = true;
        QTimer::singleShot(ms, this, [this] { continueHitModelBuild(); });
    };
    if (pageBuildPending()) {
        again(16);  // the page's own slices first
        return;
    }
    constexpr size_t kHitPiece = 1024;
    HitModelBuild& b = *hitModelBuild_;
    const uint64_t started = kestrilo::monotonicNanos();
    int64_t made = 0;
    const size_t count = doc().activeRef().annotsv().size();
    do {
        const size_t end = std::min(count, b.next + kHitPiece);
        annotHitModel.appendShapes(kestrilo::AnnotHitModel::buildHitShapes(annotIdsBetween(b.next, end), *annotStore));
        made += int64_t(end - b.next);
        b.next = end;
    } while (b.next < count && kestrilo::monotonicNanos() - started < uint64_t(std::max<int64_t>(hitModelSliceNanos, 0)));
    ++counters.hitModelSlices;
    counters.hitModelShapesMostInASlice = std::max(counters.hitModelShapesMostInASlice, made);
    if (b.next < count) {
        again(0);
        return;
    }
    hitModelBuild_.reset();
    hitModelDirty = false;
}

}  // namespace sorvane
