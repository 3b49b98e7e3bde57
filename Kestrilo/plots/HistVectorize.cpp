/*
 * Reads a histogram payload, fetches the events it names through the caller's callbacks and
 * returns one styled outline per curve. Control runs in a fixed order: required fields, channel
 * preparation, the x column, the gated population, then the curves, whose heights are worked out
 * together because the normalisation may depend on all of them.
 */
#include "plots/HistVectorize.h"

#include "plots/PlotCloudContent.h"
#include "plots/PlotCloudContentDetail.h"

namespace kestrilo::HistVectorize {

std::optional<std::vector<SeriesOutline>> resolve(const PlotValue::Dict& payload, const PrepareChannels& prepareChannels,
                                                  const ChannelSource& channel, PlotAreaGPU plotArea) {
    namespace pcb = PlotCloudBuilder;
    namespace mdc = MetalDensityCompute;
    const std::string* fileId = plotvalue::text(payload, "fileId");
    const PlotValue::Dict* xTransDict = plotvalue::dict(payload, "xTrans");
    if (payload.empty() || !fileId || !xTransDict) return std::nullopt;

    pcb::detail::Source plot;
    plot.fileId = *fileId;
    plot.ver = pcb::intValue(plotvalue::get(payload, "ver")).value_or(0);
    plot.tot = pcb::intValue(plotvalue::get(payload, "tot")).value_or(0);
    const int64_t xChan = pcb::intValue(plotvalue::get(payload, "xChan")).value_or(0);
    if (const PlotValue::List* chain = plotvalue::dictList(payload, "gateChain")) plot.chain = pcb::parseChain(*chain);

    // A set, so a channel used both as x and by a gate in the chain is requested once. A negative
    // xChan is not requested.
    std::set<int64_t> channels;
    if (xChan >= 0) channels.insert(xChan);
    pcb::detail::addChainChannels(plot.chain, channels);
    // Must precede the first use of channel, which can only return columns that have been made
    // readable.
    prepareChannels(plot.fileId, plot.ver, channels);
    if (plot.tot < 1) return std::nullopt;
    const auto xColumn = channel(plot.fileId, plot.ver, xChan);
    if (!xColumn) return std::nullopt;
    MetalGating::Population population;
    // Without a gate chain the population stays null and is handed on like that. With one, a
    // population that cannot be computed ends the call, even if the payload lists its own series.
    if (!plot.chain.empty()) {
        population = pcb::detail::chainPopulation(plot, *xColumn, channel);
        if (!population) return std::nullopt;
    }

    const double heightScale = plotvalue::number(payload, "histHeightScale").value_or(0.85);
    const std::string* normText = plotvalue::text(payload, "histNorm");
    // The height code compares only with "own-peak" and "area"; this default, like any other text,
    // selects the peak shared by all curves.
    const std::string norm = normText ? *normText : std::string("group-peak");
    const int64_t smoothRadius = pcb::intValue(plotvalue::get(payload, "histSmoothRadius")).value_or(1);
    const PlotTransform xTrans = pcb::detail::transformFrom(*xTransDict);

    std::vector<mdc::HistSeries> curves;
    const PlotValue::List* entries = plotvalue::dictList(payload, "series");
    if (entries && !entries->empty()) {
        // An entry that cannot be computed is skipped, so the result may be shorter than the
        // payload's list and its indices need not match.
        for (const PlotValue& entry : *entries)
            if (auto one = pcb::detail::histSeries(*entry.asDict(), plot, xChan, prepareChannels, channel))
                curves.push_back(std::move(*one));
        if (curves.empty()) return std::nullopt;
    } else {
        // The look of the single GPU histogram.
        curves.push_back({*columnValues(xColumn, population.get(), plot.tot), pcb::detail::seriesBlue(0.3f),
                          pcb::detail::seriesBlue(1.0f), 1.4f});
    }

    const auto outlines = mdc::histSeriesOutlines(curves, xTrans, plotArea, heightScale, norm, smoothRadius);
    std::vector<SeriesOutline> result;
    result.reserve(curves.size());
    // Outlines come back in the order of curves, so index k pairs each shape with its own colours
    // and width.
    for (size_t k = 0; k < curves.size() && k < outlines.size(); ++k)
        result.push_back({outlines[k], curves[k].fill, curves[k].stroke, curves[k].lineWidth});
    return result;
}

}  // namespace kestrilo::HistVectorize
