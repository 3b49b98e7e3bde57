// Binding a plot view to a sample, keeping what it shows current, and rendering in the background.
#include "plot_window/PlotView.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "gating/GateModelOps.h"
#include "gating/MetalGating.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/GateLabelPlacement.h"
#include "plot_window/PlotWindowControls.h"
#include "plot_window/PlotWindowsDetail.h"
#include "plots/AxisResolver.h"
#include "plots/PlotCatalog.h"
#include "plots/PlotCloudContent.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "shell/SessionWindows.h"
#include "workspace_model/PlotItem.h"

#include <QComboBox>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

// An index outside the list, such as -1 or one from a sample with more channels, leaves the
// current choice as it was.
void selectIfInside(QComboBox* pop, int64_t index) {
    if (index >= 0 && index < pop->count()) pop->setCurrentIndex(int(index));
}

// Background work carries a plot id instead of a view pointer and asks here on the main queue. A
// view that has gone from the registry in the meantime gives null, and its result is then not
// applied.
PlotView* liveViewWithId(const std::string& plotId) {
    for (PlotView* view : plotViewRegistry())
        if (view->plotId == plotId) return view;
    return nullptr;
}

}  // namespace

// Binds the view to a sample and fills its popups. Axis choices are applied from weakest to
// strongest: the channel defaults, then the axes that suit the pending population, then the
// explicitly pending ones. An unknown id returns before anything is changed.
void PlotView::reloadControls(const std::string& id) {
    const auto session = currentSession();
    const auto file = session->file(id);
    if (!file) return;
    fileId = id;
    chans = file->channels;
    basePop = pendingBasePop;

    xPop->clear();
    yPop->clear();
    for (const kestrilo::FCSChannel& c : chans) {
        xPop->addItem(QString::fromStdString(c.name));
        yPop->addItem(QString::fromStdString(c.name));
    }
    const auto [dx, dy] = kestrilo::AxisResolver::defaultAxes(chans);
    selectIfInside(xPop, dx);
    selectIfInside(yPop, dy);
    // The population's own axes count only when neither axis is pending. With just pendingX set, y
    // stays at the channel default and is not taken from the gates.
    if (!pendingX && !pendingY) {
        if (const auto axes = kestrilo::AxisResolver::axesForViewingPop(session->gates(fileId), pendingBasePop)) {
            selectIfInside(xPop, axes->x);
            // With no y given, a channel other than x is picked: x=1 gives y=0, while x=0 or x=3
            // gives y=1.
            selectIfInside(yPop, axes->y ? *axes->y : (axes->x == 1 ? 0 : 1));
            // A population viewed on one axis is shown as a histogram, unless a graph type is
            // pending. The index in graphTypes() is used directly as the popup's index, so both
            // must keep the same order.
            if (axes->yNil && !pendingType) {
                const auto& types = kestrilo::PlotCatalog::graphTypes();
                for (size_t i = 0; i < types.size(); ++i)
                    if (types[i].key == "hist") typePop->setCurrentIndex(int(i));
            }
        }
    }
    if (pendingX) selectIfInside(xPop, *pendingX);
    if (pendingY) selectIfInside(yPop, *pendingY);
    if (pendingType) selectIfInside(typePop, *pendingType);

    // These read selectedX() and selectedY(), so they have to follow the last change of the axis
    // popups.
    syncTransPop(xTransPop, selectedX());
    syncTransPop(yTransPop, selectedY());
    updateGearButtons();
    syncToolsToGraphType();
    refresh();
}

// Brings everything the view shows up to date in two steps. Labels are first drawn at once with
// the counts already known; fresh counts and the plot itself are then made in the background and
// replace them on arrival.
void PlotView::refresh() {
    const int64_t count = updateCountLabel();
    updateGateLabels(count);
    if (basePop) currentSession()->updateLastAxes(fileId, *basePop, selectedX(), selectedY(), graphTypeKey());
    // New axes, channels or graph type move the selected gate or hide it: its handles follow, unless
    // a drawing tool has put them away.
    if (gateTool == "none") updateGateOverlay();
    if (currentSession()->file(fileId)) {
        // The base population is counted along with the visible gates; an empty entry stands for
        // the ungated sample.
        std::vector<std::optional<std::string>> pops = {basePop};
        for (const kestrilo::GateObj& gate : *visibleGates()) pops.emplace_back(gate.id);
        countLabelsInBackground(std::move(pops), false);
    }
    std::optional<kestrilo::PlotValue::Dict> payload = makePlotPayload();
    if (!payload) return;
    // Raising the generation before the work is queued outdates each earlier render still under
    // way.
    renderInBackground(std::move(*payload), ++*renderGeneration_);
}

// The session's records are immutable snapshots, so the worker reads the sample as it was when asked.
void PlotView::countLabelsInBackground(std::vector<std::optional<std::string>> pops, bool live) {
    const auto session = currentSession();
    kestrilo::SorvaneApp::FileRef file = session->file(fileId);
    if (!file || pops.empty()) return;
    if (!labelQueue_)
        labelQueue_ = kestrilo::DispatchQueue::makeSerial("sorvane.plot.labelCounts", kestrilo::QualityOfService::userInitiated);
    const std::shared_ptr<LabelJobs> jobs = labelJobs_;
    // Job numbers rise across both kinds of request, so a live and a full request can be compared
    // by age.
    const uint64_t job = ++jobs->made;
    (live ? jobs->latestLive : jobs->latestFull).store(job);
    // A live job is overtaken by any newer job of either kind, a full one only by a newer full
    // one, because a live job counts just some of the gates. With full 5, live 6 and live 7, job 6
    // is dropped while 5 and 7 go on; a full 8 then drops both if they are unfinished.
    const auto overtaken = [jobs, job, live] {
        const bool old = live ? jobs->latestLive.load() != job || jobs->latestFull.load() > job
                              : jobs->latestFull.load() != job;
        if (old) jobs->dropped.fetch_add(1);
        return old;
    };
    // The queue is serial, so one label job runs at a time. The lambda holds the sample, the
    // workspace and the plot id by value and does not touch the view, which may close meanwhile.
    labelQueue_->async([file = std::move(file), ws = session->renderWs(), pops = std::move(pops), live, job, overtaken,
                        id = plotId]() {
        if (overtaken()) return;
        const std::unordered_map<std::string, kestrilo::GateDesc> descs = kestrilo::SorvaneApp::gatesDescById(*file, ws);
        // One memo serves all counts of this job and ends with it, so nothing in it is carried
        // over to another data version.
        kestrilo::MetalGating::PopulationMemo memo;
        std::vector<std::pair<std::optional<std::string>, int64_t>> counts;
        for (const std::optional<std::string>& pop : pops) {
            // Checked again before each population, so an overtaken job stops after at most one
            // more count, and its partial result is discarded.
            if (overtaken()) return;
            counts.emplace_back(pop, kestrilo::SorvaneApp::populationCount(*file, descs, pop, memo).value_or(0));
        }
        // The label cache and the widgets belong to the main queue. The job is tested once more
        // there, as a newer request may have come in while this result was waiting.
        kestrilo::DispatchQueue::main().async([file, counts = std::move(counts), live, job, overtaken, id] {
            if (overtaken()) return;
            if (PlotView* view = liveViewWithId(id)) view->applyLabelCounts(file->id, file->ver(), job, counts, live);
        });
    });
}

// Merges finished counts into the cache and redraws the labels. File, version and job come from
// the request and not from the view, which may have been bound to another sample since.
void PlotView::applyLabelCounts(const std::string& file, int64_t ver, uint64_t job,
                                      const std::vector<std::pair<std::optional<std::string>, int64_t>>& counts,
                                      bool live) {
    if (file != fileId) return;
    // Counts of different samples or data versions are not mixed: the first result for a new pair
    // empties the cache.
    if (labelCounts_.fileId != file || labelCounts_.ver != ver) labelCounts_ = LabelCounts{file, ver, {}};
    std::unordered_set<std::string> recount;
    bool newlyLabelled = false;  // the labels then stand for other gates: all are laid out afresh
    for (const auto& [pop, count] : counts) {
        auto [it, added] = labelCounts_.byPop.try_emplace(pop, count, job);
        newlyLabelled = newlyLabelled || added;
        // A count written by a later job wins: if the entry holds job 7, a result from job 5
        // leaves it alone.
        if (!added && it->second.second > job) continue;
        it->second = {count, job};
        if (pop) recount.insert(*pop);
    }
    if (!live) {
        // updateCountLabel() runs first, because the base population's count it returns is the
        // parent count for the gate labels.
        updateGateLabels(updateCountLabel());
        return;
    }
    // A live result has no new count for the base population, so the parent count of the last full
    // layout is used again.
    if (newlyLabelled) return updateGateLabels(lastGateLabelsParentCount);
    if (const std::optional<PlotAxes> axes = plotAxes()) {
        const auto count = [this](const std::string& id) { return knownCount(id).value_or(0); };
        followGateLabels(gateLabels, *labelledGates(), recount, count, lastGateLabelsParentCount, *axes, isHist());
    }
}

// An empty result means not counted yet, which differs from a count of 0; labelledGates() relies
// on that to hold a label back.
std::optional<int64_t> PlotView::knownCount(const std::optional<std::string>& pop) const {
    const auto file = currentSession()->file(fileId);
    if (!file || labelCounts_.fileId != fileId) return std::nullopt;
    // Counts of an older data version stand in until the new ones arrive; another sample's never do.
    const auto it = labelCounts_.byPop.find(pop);
    if (it == labelCounts_.byPop.end()) return std::nullopt;
    return it->second.first;
}

// The visible gates whose count is known. A gate just drawn gets its label when its first count
// arrives and does not show a false 0 until then. The result may be the shared list itself, so
// callers must not alter it.
SharedGates PlotView::labelledGates() const {
    SharedGates drawn = visibleGates();
    const auto unknown = [this](const kestrilo::GateObj& gate) { return !knownCount(gate.id); };
    if (std::none_of(drawn->begin(), drawn->end(), unknown)) return drawn;   // the usual case: no copy
    auto known = std::make_shared<std::vector<kestrilo::GateObj>>();
    for (const kestrilo::GateObj& gate : *drawn)
        if (!unknown(gate)) known->push_back(gate);
    return known;
}

// Frame first, events second, each handed to the main queue and stored only while no newer request
// was made: a slow render finishing after a fast newer one must not put old axes or gates back.
void PlotView::renderInBackground(kestrilo::PlotValue::Dict payload, uint64_t generation) {
    // The closures below take copies of these shared counters and of the id, so they stay usable
    // if the view is destroyed while a render runs.
    auto latest = renderGeneration_;
    auto dropped = staleDropped_;
    std::string id = plotId;
    const auto deliver = [latest, dropped, id, generation](kestrilo::PlotGPUData data) {
        kestrilo::DispatchQueue::main().async([latest, dropped, id, generation, data = std::move(data)]() mutable {
            // Tested on the main queue right before storing: if a newer request has raised the
            // counter to 5, a result of generation 4 is counted as dropped and thrown away.
            if (latest->load() != generation) {
                dropped->fetch_add(1);
                return;
            }
            // The data is stored before the view is asked to repaint, so the repaint finds it.
            kestrilo::PlotDataStore::shared().store(id, std::move(data));
            if (PlotView* view = liveViewWithId(id)) view->mtk->update();
        });
    };
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated)
        .async([payload = std::move(payload), deliver, latest, generation]() {
            if (latest->load() != generation) return;  // already superseded: skip the work
            kestrilo::PlotGPUData frame = makePlotGPUData(payload, 0.5f);
            // Passes a copy, since the same frame is needed again below to build the events.
            deliver(frame);
            GLRenderBackend& backend = GLRenderBackend::shared();
            // The pointer stays null when the backend has no device, so the builder is not given a
            // backend that cannot render.
            kestrilo::RenderBackend* gpu = backend.device() ? &backend : nullptr;
            deliver(kestrilo::PlotCloudBuilder::buildCloudPayload(payload, frame, gpu, kestrilo::NativeFcsStore::shared())
                        .data);
        });
}

// Renews axes and gates at once, on the calling thread, and keeps the events already drawn.
// Because it also outdates a pending render, new events appear only after another refresh().
void PlotView::refreshFrameOnly() {
    const std::optional<kestrilo::PlotValue::Dict> payload = makePlotPayload();
    if (!payload) return;
    ++*renderGeneration_;  // what a pending render would bring is older than this frame
    kestrilo::PlotGPUData frame = makePlotGPUData(*payload, 0.5f);
    kestrilo::PlotDataStore& store = kestrilo::PlotDataStore::shared();
    // This is a copy of the stored data, so the merged result has to be stored back.
    std::optional<kestrilo::PlotGPUData> cached = store.data(plotId);
    if (cached) {
        cached->mergeFrameStage(frame);
        store.store(plotId, std::move(*cached));
    } else {
        store.store(plotId, std::move(frame));
    }
    mtk->update();
}

kestrilo::PlotItem PlotView::makePlotItem() const {
    kestrilo::PlotItem item;
    item.id = plotId;
    item.fileId = fileId;
    item.popId = basePop;
    item.xChan = selectedX();
    item.yChan = selectedY();
    item.graphType = graphTypeKey();
    item.resolution = selectedResolution();
    item.x = 0;
    item.y = 0;
    const PlotSize size = plotSize();
    item.w = size.width;
    item.h = size.height;
    item.opaqueBg = true;
    // Styles are keyed by the link id where a gate has one, so linked gates share an entry; the
    // others go by their own id. Every gate of the sample gets one, not just those visible on the
    // current axes.
    std::map<std::string, kestrilo::GateStyleOverride> styles;
    if (const auto file = currentSession()->file(fileId)) {
        forEachGate(*file, [&](const kestrilo::GateObj& gate) {
            kestrilo::GateStyleOverride style;
            style.lineWidth = 2.0;
            styles[gate.linkId ? *gate.linkId : gate.id] = style;
        });
    }
    item.gateStyle = std::move(styles);
    return item;
}

// Empty when the sample is gone or has no channels; refresh() and refreshFrameOnly() then leave
// the last picture in place.
std::optional<kestrilo::PlotValue::Dict> PlotView::makePlotPayload() const {
    const auto session = currentSession();
    const auto file = session->file(fileId);
    if (!file || chans.empty()) return std::nullopt;
    return kestrilo::PlotPayloadBuilder::body(makePlotItem(), session->renderWs(), *drawnGates_.fileWs(*session, fileId),
                                              chans, fileId, file->ver(), file->tot, session->currentGroupCtx());
}

std::shared_ptr<const kestrilo::FileWs> PlotView::payloadFileWs() const {
    const auto session = currentSession();
    return drawnGates_.fileWs(*session, fileId);
}

// Uses the height the toolbar rows ask for, not their present geometry, so the result does not
// depend on the rows having been laid out.
PlotSize PlotView::plotSize() const {
    return plotSizeFor(width(), height(), toolbarRow1->sizeHint().height(), toolbarRow2->sizeHint().height());
}

std::optional<PlotAxes> PlotView::plotAxes() const {
    return plotAxesFor(currentSession()->renderWs(), chans, selectedX(), selectedY(), plotSize());
}

// Shows the base population's name and count in the plot's top right corner and returns the count.
// When the count is not known yet the label is empty and 0 is returned.
int64_t PlotView::updateCountLabel() {
    const auto session = currentSession();
    if (!session->file(fileId)) {
        popCountLabel->setText({});
        return 0;
    }
    std::string name = "ungated";
    if (basePop)
        forEachGate(*session->file(fileId), [&](const kestrilo::GateObj& gate) {
            if (gate.id == *basePop && gate.name && !gate.name->empty()) name = *gate.name;
        });
    const std::optional<int64_t> known = knownCount(basePop);
    const int64_t count = known.value_or(0);
    popCountLabel->setText(known ? QString::fromStdString(name + ": " + kestrilo::NumberText::integer(count)) : QString());
    // The label must have its final width before it is placed, as it is aligned by its right edge:
    // an area at x=40 that is 400 wide and a label of 90 give x = 40 + 400 - 2 - 90 = 348.
    popCountLabel->adjustSize();
    const kestrilo::ViewRect area = plotAreaFor(plotSize());
    popCountLabel->move(int(std::lround(area.x + area.w - 2 - popCountLabel->width())), int(std::lround(area.y + 2)));
    onPopCountDisplayChanged();
    return count;
}

SharedGates PlotView::visibleGates() const {
    const auto session = currentSession();
    return drawnGates_.drawn(*session, fileId, {selectedX(), selectedY(), isHist(), basePop, session->currentGroupCtx()});
}

void PlotView::updateGateLabels(int64_t parentCount) {
    // Kept for the live updates, which redraw labels without counting the parent again.
    lastGateLabelsParentCount = parentCount;
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) {
        for (GateHaloLabel* label : gateLabels) label->hide();
        return;
    }
    const auto count = [this](const std::string& id) { return knownCount(id).value_or(0); };
    showGateLabels(gateLabels, overlay, *labelledGates(), count, parentCount, *axes, isHist());
}

// For use while a gate is being edited: the labels first follow the gates with the counts at hand,
// then only the gates that the edit affects are counted again.
void PlotView::updateGateLabelsLive(const std::optional<std::string>& editingId) {
    const std::optional<PlotAxes> axes = plotAxes();
    if (!axes) return;
    const SharedGates drawn = labelledGates();
    const auto count = [this](const std::string& id) { return knownCount(id).value_or(0); };
    followGateLabels(gateLabels, *drawn, {}, count, lastGateLabelsParentCount, *axes, isHist());
    // Takes the visible gates and not just the labelled ones, so a gate that has no count yet can
    // get its first one here.
    const std::unordered_set<std::string> recount = kestrilo::GateModelOps::gatesNeedingLiveRecount(*visibleGates(), editingId);
    std::vector<std::optional<std::string>> pops(recount.begin(), recount.end());
    countLabelsInBackground(std::move(pops), true);
}

void PlotView::updateGateOverlay() {
    const std::optional<PlotAxes> axes = plotAxes();
    // Without a selected gate or axes, an empty list clears the handles left from before.
    if (!selectedGate || !axes) return setOverlayHandles({});
    // The drawn gates are the ones that match this view: the selected one has handles only among them.
    for (const kestrilo::GateObj& gate : *visibleGates()) {
        if (gate.id != *selectedGate) continue;
        // A histogram has no y channel to place handles by, so no y transform is passed.
        return setOverlayHandles(kestrilo::GateHitTest::handles(gate, axes->area, axes->tx, isHist() ? nullptr : &axes->ty));
    }
    setOverlayHandles({});
}

}  // namespace sorvane
