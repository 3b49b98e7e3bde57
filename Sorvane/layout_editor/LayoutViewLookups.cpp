// What other code asks the layout view: z-order bands, resolved plot labels, plot items under a
// point, the layouts' names and change signature, off-screen composition; and the payload and render
// data of a plot item for the exporters.
#include "layout_editor/LayoutView.h"

#include "export_ui/ExportPlotData.h"

#include "foundation/Clock.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "gpu/PlotGLView.h"
#include "layout_document/LayoutDoc.h"
#include "controls/LayoutRulerView.h"
#include "plots/GateColorModeCore.h"
#include "plots/GateDefaultLineWidth.h"
#include "plots/PlotCloudContent.h"
#include "plots/PlotLabelInputs.h"
#include "plots/PlotLabelList.h"
#include "plots/PlotPayloadBuilder.h"
#include "render_records/AnnotDrawRecord.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <QTimer>

#include <cmath>
#include <unordered_map>

namespace sorvane {
namespace {

// Turns the yes/no preference into the enum value that the label and payload recolouring take, so
// a change of the preference is picked up at the next call.
kestrilo::GateColorModeCore gateMode() {
    return gateColorModeIsColored() ? kestrilo::GateColorModeCore::colored : kestrilo::GateColorModeCore::black;
}

}  // namespace

// Gives the annotation bands only when there is something to interleave: between 2 and 64 groups.
// Nullopt tells the caller that no split applies, which covers a single band as well as a page
// with, say, 65 groups.
std::optional<std::vector<kestrilo::LayoutZOrder::AnnotBandGroup>> LayoutView::annotationBandsForZOrder() {
    const kestrilo::Layout& layout = doc().activeRef();
    // Asked first so that a page certain to have one band returns before the groups are built. A
    // page that passes can still turn out to have fewer than two groups, hence the size test
    // further down.
    if (kestrilo::LayoutZOrder::certainlySingleAnnotBand(layout.itemsv(), layout.annotsv())) return std::nullopt;
    std::vector<kestrilo::LayoutZOrder::AnnotBandGroup> groups =
        kestrilo::LayoutZOrder::annotationBandGroups(layout.itemsv(), layout.annotsv());
    if (groups.size() < 2 || groups.size() > 64) return std::nullopt;
    return groups;
}

// Collects the file's workspace, name, version and event total from the session, then leaves the
// work to composePlotLabels. An item without a file, or whose file the session does not have,
// yields an empty list.
std::vector<kestrilo::PlotLabels::Label> LayoutView::resolvedPlotLabels(const PlotItem& item,
                                                                              const kestrilo::FlowWorkspace& ws) {
    if (!item.fileId) return {};
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
    if (!file) return {};
    return composePlotLabels(item, ws, session_->fileWs(*item.fileId), file->name, file->ver(), file->tot,
                             gateColorModeIsColored());
}

// Works from the values it is handed and takes only the channels from the shared file store,
// without asking the session. The gate colour choice is likewise a parameter here, so the
// preference is not read again on this path.
std::vector<kestrilo::PlotLabels::Label> LayoutView::composePlotLabels(const PlotItem& item,
                                                                             const kestrilo::FlowWorkspace& ws,
                                                                             const kestrilo::FileWs& fileWs,
                                                                             const std::string& fileName, int64_t ver,
                                                                             int64_t tot, bool coloredGates) {
    if (!item.fileId) return {};
    const std::optional<std::vector<kestrilo::FCSChannel>> chans = kestrilo::NativeFcsStore::shared().channels(*item.fileId);
    // Without channels there is nothing to resolve labels against, so the list stays empty instead
    // of holding partly resolved texts.
    if (!chans) return {};
    return labelsFor(item, ws, fileWs, *chans, fileName, ver, tot,
                     coloredGates ? kestrilo::GateColorModeCore::colored : kestrilo::GateColorModeCore::black);
}

// The last step of the label path: resolve the inputs, compose the labels, then adapt them to the
// gate colour mode. The channels come from the caller, while the shared store is still passed on
// for resolving the inputs.
std::vector<kestrilo::PlotLabels::Label> LayoutView::labelsFor(const PlotItem& item, const kestrilo::FlowWorkspace& ws,
                                                                     const kestrilo::FileWs& fileWs,
                                                                     const std::vector<kestrilo::FCSChannel>& chans,
                                                                     const std::string& fileName, int64_t ver, int64_t tot,
                                                                     kestrilo::GateColorModeCore mode) {
    if (!item.fileId) return {};
    const std::optional<kestrilo::PlotLabels::ResolvedLabelInputs> inputs = kestrilo::PlotLabels::resolveInputs(
        item, ws, fileWs, chans, kestrilo::NativeFcsStore::shared(), *item.fileId, ver, tot);
    // The inputs may be nullopt, and the optional is passed on as it is, so labels are composed
    // even when resolving gave nothing.
    std::vector<kestrilo::PlotLabels::Label> labels = kestrilo::PlotLabels::compose(item, chans, fileName, inputs);
    // Recolouring works in place on the finished labels, so it has to follow compose.
    kestrilo::GateColorModeCore::applyToLabels(labels, mode);
    return labels;
}

kestrilo::GateColorModeCore LayoutView::currentGateMode() { return gateMode(); }

// The item's frame in page units, looked up in the active layout. Nullopt means the id was not
// found there; an item that is found but has unset coordinates gives zeros for them, so a caller
// can receive an empty rectangle.
std::optional<QRectF> LayoutView::activePlotItem(const std::string& itemId) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<size_t> index = d.itemIndex(itemId);
    if (!index) return std::nullopt;
    const PlotItem& item = d.activeRef().itemsv()[*index];
    return QRectF(item.x.value_or(0), item.y.value_or(0), item.w.value_or(0), item.h.value_or(0));
}

// Goes from the primary selected id to the item to its gloss. Nullopt therefore has three causes
// that the caller cannot tell apart: nothing selected, no item for the id, or an item with no
// gloss set.
std::optional<kestrilo::Gloss> LayoutView::primarySelectedPlotItem() {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<std::string> id = d.primarySelectedItemId();
    if (!id) return std::nullopt;
    const std::optional<PlotItem> item = d.itemForId(*id);
    if (!item) return std::nullopt;
    return item->gloss;
}

std::optional<std::string> LayoutView::plotItemAt(QPointF p) {
    // By the z the page is painted with (not its integer part), later items winning ties.
    std::optional<std::string> best;
    double bestZ = 0;
    for (const PlotItem& item : doc().activeRef().itemsv()) {
        // The result is an id, so an item without one could not be reported and must not hide an
        // item below it.
        if (!item.id) continue;
        const QRectF frame(item.x.value_or(0), item.y.value_or(0), item.w.value_or(0), item.h.value_or(0));
        // All four edges count as inside, so a point on the border shared by two touching items
        // matches both, and the z comparison decides.
        if (!(p.x() >= frame.left() && p.x() <= frame.right() && p.y() >= frame.top() && p.y() <= frame.bottom())) continue;
        double z = kestrilo::LayoutZOrder::itemZ(item);
        // A NaN would make every later comparison false and keep its item on top for good, so a z
        // that is not finite counts as 0.
        if (!std::isfinite(z)) z = 0;
        // With z values 1.2 and 1.7 the second item wins, although both have the integer part 1.
        // With equal values the >= lets the later item replace the earlier one.
        if (!best || z >= bestZ) best = item.id, bestZ = z;
    }
    return best;
}

// One entry per layout in document order, an empty string standing for a missing name, so
// positions in the list match positions among the layouts.
std::vector<std::string> LayoutView::layoutNamesOfCurrentApp() const {
    std::vector<std::string> names;
    for (const kestrilo::Layout& layout : doc().layoutValues()) names.push_back(layout.name.value_or(std::string()));
    return names;
}

// A string to compare with an earlier one: it differs when the active layout, the order, an id or
// a name changes. With active layout 0 and layouts a/P and b/Q it reads "0|a", \x01, "P", \x02,
// "b", \x01, "Q". The control characters keep id and name apart, so "ab"+"c" and "a"+"bc" give
// different strings.
std::string LayoutView::layoutSetSignature() const {
    const kestrilo::LayoutDoc& d = doc();
    std::string s = kestrilo::NumberText::integer(d.activeLayout()) + "|";
    bool first = true;
    for (const kestrilo::Layout& layout : d.layoutValues()) {
        if (!first) s += '\x02';
        first = false;
        s += layout.id.value_or(std::string()) + '\x01' + layout.name.value_or(std::string());
    }
    return s;
}

// Composes annotations with a store of its own, so the page's store is not touched. The result
// carries the draw items, the layer marks and the ids of the textures those items use, while the
// image textures themselves are made on the given surface.
LayoutView::OffscreenComposition LayoutView::composeAnnotationsForOffscreen(
    const std::vector<Annotation>& annots, AnnotSurface& surface, float offX, float offY, float scale,
    const std::map<std::string, double>* groupOpacity) {
    kestrilo::AnnotStore store;
    // Drawn at one scale, hairlines and rules one of its pixels wide at least, as on the page.
    if (scale > 0 && std::isfinite(scale)) store.setPixelScale(scale);
    store.update(kestrilo::LayoutRender::records(std::span<const Annotation>(annots.data(), annots.size())), {});
    // Composition goes by id, in the order of the annotations given; one without an id gets no
    // entry here.
    std::vector<std::string> ids;
    for (const Annotation& a : annots)
        if (a.id) ids.push_back(*a.id);
    OffscreenComposition out;
    GroupLayersOf layers;
    std::unordered_map<std::string, const Annotation*> byId;
    // Group layers are set up only when opacities are given. Otherwise the layers argument stays
    // empty and the lookup table is not filled.
    if (groupOpacity && !groupOpacity->empty()) {
        // The map points into annots, and the lookup below captures the map by reference, so both
        // must outlive the composeLayered call. For a duplicate id emplace keeps the first
        // annotation.
        for (const Annotation& a : annots)
            if (a.id) byId.emplace(*a.id, &a);
        layers = {groupOpacity, [&byId](const std::string& id) -> const Annotation* {
                      const auto found = byId.find(id);
                      return found == byId.end() ? nullptr : found->second;
                  }};
    }
    LayeredComposition layered = composeLayered(store, ids, {offX, offY}, layers);
    out.items = std::move(layered.items);
    out.layers = std::move(layered.marks);
    // Textures are requested for every image or pdf annotation that has an id and data, before the
    // items are searched for the ones they refer to. A missing opacity counts as fully opaque.
    for (const Annotation& a : annots)
        if (a.id && (a.type == "image" || a.type == "pdf") && a.dataUrl)
            surface.makeImageTexture(*a.id, a.dataUrl->str(), a.opacity.value_or(1));
    for (const auto& item : out.items)
        if (const auto* tex = std::get_if<kestrilo::AnnotStore::TexItem>(&item)) out.textureIds.insert(tex->id);
    return out;
}

// --- Payloads ------------------------------------------------------------------------------------------------

std::optional<kestrilo::PlotValue::Dict> LayoutView::plotPayloadBody(const PlotItem& item) {
    // The exporters' base payload, without series or display options, which plotRenderPayload
    // adds. An item without a file, or with one the session lacks, has no payload.
    if (!item.fileId) return std::nullopt;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*item.fileId);
    if (!file) return std::nullopt;
    const kestrilo::FileWs fileWs = session_->fileWs(*item.fileId);
    kestrilo::PlotValue::Dict payload = kestrilo::PlotPayloadBuilder::plotBodyForExport(
        item, session_->renderWs(), fileWs, file->channels, *item.fileId, file->ver(), file->tot);
    // Both adjustments change the built payload in place, so they come after plotBodyForExport.
    // The line width step needs the file's workspace too, which is why that is kept in a local.
    kestrilo::GateDefaultLineWidth::applyTo(payload, item, fileWs);
    kestrilo::GateColorModeCore::applyToPayload(payload, gateMode());
    return payload;
}

// Describes one overlaid population. Version, event total and gate chain come from the entry's own
// file, which may differ from the plot's; the plot item and its channels serve to set up the
// series' channels.
std::optional<kestrilo::PlotValue::Dict> LayoutView::seriesPayload(const kestrilo::SeriesEntry& entry,
                                                                         const PlotItem& item,
                                                                         const kestrilo::FlowWorkspace& ws) {
    if (!entry.fileId) return std::nullopt;
    const kestrilo::SorvaneApp::FileRef file = session_->file(*entry.fileId);
    if (!file) return std::nullopt;
    // Unlike the entry's file, the plot's file may be missing: the series is still built, with an
    // empty list for the plot's channels.
    const kestrilo::SorvaneApp::FileRef plotFile = item.fileId ? session_->file(*item.fileId) : nullptr;
    const kestrilo::FileWs fileWs = session_->fileWs(*entry.fileId);
    // The gates are moved out of the temporary chain, which the range-for keeps alive until the
    // loop ends.
    kestrilo::PlotValue::List chain;
    for (kestrilo::PlotValue::Dict& gate : kestrilo::PlotPayloadBuilder::gateChain(entry.popId, fileWs, file->channels, ws))
        chain.emplace_back(std::move(gate));
    kestrilo::PlotValue::Dict d;
    d["fileId"] = *entry.fileId;
    d["ver"] = file->ver();
    d["tot"] = file->tot;
    d["gateChain"] = std::move(chain);
    const std::vector<kestrilo::FCSChannel> plotChans = plotFile ? plotFile->channels : std::vector<kestrilo::FCSChannel>{};
    // The last argument says whether series and plot share a file. It compares the optionals, so a
    // plot without a file counts as different from this entry, whose id is known to be set.
    kestrilo::PlotPayloadBuilder::setSeriesChannels(d, item, plotChans, file->channels, item.fileId == entry.fileId);
    d["fill"] = entry.fillColor.value_or("#2f6fed");
    d["stroke"] = entry.lineColor.value_or("#2f6fed");
    d["lineWidth"] = entry.lineWidth.value_or(1.6);
    d["fillAlpha"] = entry.fillAlpha.value_or(0.2);
    return d;
}

// Nullopt means that the item lists no series. Entries whose file is missing are skipped, so if
// three are listed and one cannot be built the list has two, and if none can be built it is empty
// but still present.
std::optional<kestrilo::PlotValue::List> LayoutView::seriesPayloads(const PlotItem& item,
                                                                          const kestrilo::FlowWorkspace& ws) {
    if (!item.series || item.series->empty()) return std::nullopt;
    kestrilo::PlotValue::List list;
    for (const kestrilo::SeriesEntry& entry : *item.series)
        if (std::optional<kestrilo::PlotValue::Dict> one = seriesPayload(entry, item, ws)) list.emplace_back(std::move(*one));
    return list;
}

// Empties the label text and keeps the ticks with their other values, so the axis can still be
// drawn with its marks. It works on a copy; entries that are not dictionaries pass through
// unchanged.
kestrilo::PlotValue::List LayoutView::blankTickLabels(const kestrilo::PlotValue::List& ticks) {
    kestrilo::PlotValue::List out = ticks;
    for (kestrilo::PlotValue& tick : out)
        if (kestrilo::PlotValue::Dict* d = tick.asDict()) (*d)["label"] = std::string();
    return out;
}

std::optional<kestrilo::PlotGPUData> LayoutView::buildPlotRenderPayload(const PlotItem& item, bool hideTickLabels,
                                                                              bool hideGates, bool suppressHistBars) {
    std::optional<kestrilo::PlotValue::Dict> payload = plotRenderPayload(item, hideTickLabels, hideGates, suppressHistBars);
    if (!payload) return std::nullopt;
    // The key takes in the id and all three flags, because each flag changes the payload. The id
    // can be dereferenced here since plotRenderPayload has already returned nullopt for an item
    // without one.
    return ExportPlotData::renderData(ExportPlotData::cacheKey(*item.id, hideTickLabels, hideGates, suppressHistBars), *payload);
}

std::optional<kestrilo::PlotValue::Dict> LayoutView::plotRenderPayload(const PlotItem& item, bool hideTickLabels,
                                                                            bool hideGates, bool suppressHistBars) {
    if (!item.id) return std::nullopt;
    std::optional<kestrilo::PlotValue::Dict> payload = plotPayloadBody(item);
    if (!payload) return std::nullopt;
    // An empty list is still an engaged optional, so "series" is then written as an empty list;
    // the key is left out only when the item lists no series.
    if (std::optional<kestrilo::PlotValue::List> series = seriesPayloads(item, session_->renderWs()))
        (*payload)["series"] = std::move(*series);
    // Each level is tested before it is entered, so a payload without a frame, or a frame without
    // one of the tick lists, is left as it is and no empty key is added.
    if (hideTickLabels)
        if (auto frame = payload->find("frame"); frame != payload->end())
            if (kestrilo::PlotValue::Dict* f = frame->second.asDict())
                for (const char* key : {"xTicks", "yTicks"})
                    if (const kestrilo::PlotValue::List* ticks = kestrilo::plotvalue::dictList(*f, key))
                        (*f)[key] = blankTickLabels(*ticks);
    // Removes only the plot's own gates. The "gateChain" of each series stays, as it tells which
    // events belong to that series.
    if (hideGates) payload->erase("gates");
    if (suppressHistBars) (*payload)["suppressHistBars"] = true;
    return payload;
}

// --- Texts measured ahead -------------------------------------------------------------------------------

void LayoutView::beginTextMeasuring() {
    // If a run is already recorded its pending callback carries on with the new state; starting
    // another timer would leave two chains working on the same progress.
    const bool queued = textMeasuring_.has_value();
    textMeasuring_ = TextMeasuring{0, doc().annotationRevision(), layoutIdentity()};
    if (!queued) QTimer::singleShot(0, this, [this] { continueTextMeasuring(); });
}

// One slice of the run. Each call either ends it, waits, or measures for a limited time and queues
// the next call, so the interface stays responsive on pages with many texts.
void LayoutView::continueTextMeasuring() {
    // A callback can arrive after the run was dropped; it then ends here without queuing another.
    if (!textMeasuring_) return;
    TextMeasuring& m = *textMeasuring_;
    if (m.layout != layoutIdentity()) {
        // Another page shown: its own install begins its measuring.
        textMeasuring_.reset();
        return;
    }
    if (m.annotationRevision != doc().annotationRevision()) {
        // The page changed under it: measured again from the start, what stood finding its lines at once.
        m.next = 0;
        m.annotationRevision = doc().annotationRevision();
    }
    // The page's own slices first, then its hit model.
    if (pageBuildPending() || hitModelBuild_ || editingAnnotId()) {
        QTimer::singleShot(16, this, [this] { continueTextMeasuring(); });
        return;
    }
    const uint64_t started = kestrilo::monotonicNanos();
    // The clamp comes before the cast: a slice setting of -1 would otherwise become the largest
    // 64-bit value, and the slice would in effect have no time limit.
    const uint64_t budget = uint64_t(std::max<int64_t>(hitModelSliceNanos, 0));
    // The callback reports whether time is left, and the returned index is where the next slice
    // resumes.
    m.next = doc().measureTextsAhead(m.next, [&] { return kestrilo::monotonicNanos() - started < budget; });
    ++counters.textMeasuringSlices;
    // Texts remain, so the next slice is queued with no delay, which lets waiting events be
    // handled in between. Once the index reaches the number of annotations the run is cleared, and
    // beginTextMeasuring can start a new one.
    if (m.next < doc().activeRef().annotsv().size()) {
        QTimer::singleShot(0, this, [this] { continueTextMeasuring(); });
        return;
    }
    textMeasuring_.reset();
}

}  // namespace sorvane
