/*
 * Turns a histogram item into the plain value lists its curves are binned from. The item is first
 * reduced to a list of sources with their styles settled, then each source is taken through sample
 * lookup, channel matching, column read and gating. A source that fails at one of these steps is
 * skipped and the others go on. The result keeps the order of the item's series but has no
 * placeholders, so its positions need not match the item's entries.
 */
#include "pdf_export/PDFVectorExportSeries.h"

#include "gating/FlowWorkspace.h"
#include "gating/GateChannels.h"
#include "gating/GateDesc.h"
#include "gating/GateModel.h"
#include "gating/MetalGating.h"
#include "plots/PlotPayloadBuilder.h"
#include "sample_data/EventSource.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/NativeFcsStore.h"
#include "workspace_model/PlotItem.h"

namespace kestrilo::PDFVectorExport {

namespace {

constexpr const char* kDefaultColor = "#2f6fed";

// One curve to draw, with the defaults already filled in, so the loop below needs no optional
// styles.
struct SeriesSource {
    std::string fileId;
    std::optional<std::string> popId;
    std::string fillColor;
    double fillAlpha = 0.25;
    std::string lineColor;
    double lineWidth = 1.5;
};

// An item without series yields one source made of the plotted file and the item's own population.
// Entries of a series list inherit the file only: an entry without a population does not take
// item.popId.
std::vector<SeriesSource> seriesSources(const PlotItem& item, const std::string& fileId) {
    std::vector<SeriesSource> out;
    if (item.series && !item.series->empty()) {
        for (const SeriesEntry& e : *item.series)
            out.push_back({e.fileId.value_or(fileId), e.popId, e.fillColor.value_or(kDefaultColor),
                           e.fillAlpha.value_or(0.25), e.lineColor.value_or(kDefaultColor), e.lineWidth.value_or(1.5)});
        return out;
    }
    out.push_back({fileId, item.popId, kDefaultColor, 0.25, kDefaultColor, 1.5});
    return out;
}

}  // namespace

std::vector<HistSeriesInput> histSeriesInputs(const PlotItem& item, const std::string& fileId, const FileWs& fileWs,
                                              const FlowWorkspace& ws, const ResolveSample& resolve) {
    return histSeriesInputs(item, fileId, fileWs, ws, resolve, NativeFcsStore::shared());
}

std::vector<HistSeriesInput> histSeriesInputs(const PlotItem& item, const std::string& fileId, const FileWs& fileWs,
                                              const FlowWorkspace& ws, const ResolveSample& resolve,
                                              EventSource& events) {
    if (!item.xChan) return {};
    const int64_t plotChan = *item.xChan;
    // The plotted file's own sample, needed just to match channels; looked up when a series from
    // another file first asks for it and then kept.
    std::optional<ResolvedSample> own;
    std::vector<HistSeriesInput> out;
    for (const SeriesSource& source : seriesSources(item, fileId)) {
        // An empty callback resolves nothing, which also means the direct call to resolve further
        // down is reached with a usable callback.
        const std::optional<ResolvedSample> sample = resolve ? resolve(source.fileId) : std::nullopt;
        if (!sample) continue;
        // Another sample may hold the plot's channel at another position, or not at all.
        std::optional<int64_t> found = plotChan;
        if (source.fileId != fileId) {
            if (!own) own = resolve(fileId);
            found = own ? GateChannels::counterpart(plotChan, own->chans, sample->chans) : std::nullopt;
        }
        if (!found) continue;
        const int64_t xChan = *found;
        // The position must exist in this sample's channel list, since the item's stored number is
        // used unchecked until here.
        if (xChan < 0 || xChan >= int64_t(sample->chans.size())) continue;
        const EventColumn column = events.channel(source.fileId, sample->ver, xChan);
        if (!column) continue;
        const FileWs* gates = source.fileId == fileId ? &fileWs : sample->fileWs;
        std::vector<GateDesc> chain;
        if (gates)
            for (const PlotValue::Dict& desc : PlotPayloadBuilder::gateChain(source.popId, *gates, sample->chans, ws))
                chain.push_back(GateDesc::parse(desc));
        std::vector<float> x;
        if (!chain.empty()) {
            // A record that counts more events than its column holds disagrees with it: gating it
            // would walk (and allocate for) the recorded count, so the series is left out at once.
            if (sample->tot < 0 || uint64_t(sample->tot) > column->size()) continue;
            const MetalGating::Population pop = MetalGating::population(
                sample->tot, chain, MetalGating::channelReader(events, source.fileId, sample->ver));
            if (!pop) continue;
            // Indices come from the same file version as the column; one beyond it means the two
            // disagree, and the series is left out rather than read past the column.
            bool inside = true;
            x.reserve(pop->size());
            for (int32_t i : *pop) {
                if (i < 0 || size_t(i) >= column->size()) { inside = false; break; }
                x.push_back((*column)[size_t(i)]);
            }
            if (!inside) continue;
        } else {
            // Ungated, the leading events are taken: a count of 900 over a column of 1000 gives
            // 900 values. A negative count gives a series with no values, where the gated branch
            // leaves the series out.
            const size_t n = sample->tot >= 0 ? std::min(column->size(), size_t(sample->tot)) : 0;
            x.assign(column->begin(), column->begin() + std::ptrdiff_t(n));
        }
        out.emplace_back(std::move(x), source.fillColor, source.fillAlpha, source.lineColor, source.lineWidth);
    }
    return out;
}

}  // namespace kestrilo::PDFVectorExport
