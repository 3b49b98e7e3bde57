/*
 * Turns a plot's payload into the buffers or texture to draw and the JSON of its statistics.
 * readRequest resolves the sample, the channels and the gate chain into a Request;
 * buildCloudPayload then branches on graphType and runs the statistics on the same population.
 * eventDots takes the same reading path without a backend and yields just the dots' values.
 * Columns travel as shared pointers to const data, so an unfiltered column can pass through
 * without a copy, and a null pointer stands for a channel that could not be had. Channels are
 * prepared at the store before they are fetched, by readRequest for the plot and by sourceValues
 * for each series.
 */
#include "plots/PlotCloudContent.h"

#include "foundation/Json.h"
#include "gating/MetalGating.h"
#include "plot_axes/NumDict.h"
#include "plot_axes/PlotTransform.h"
#include "plots/DensityContours.h"
#include "plots/HistogramSeries.h"
#include "plots/MetalDensityCompute.h"
#include "plots/MetalStats.h"
#include "plots/PlotCloudContentDetail.h"
#include "plots/PlotGateBuilder.h"
#include "plots/RenderBackend.h"
#include "sample_data/EventSource.h"

#include <algorithm>
#include <set>

namespace kestrilo {

// A population takes precedence over count. Without one the first count values are taken: 5 of 8
// gives the first five, 10 of 8 gives all eight, and a negative count gives none. The result is
// never null, so callers may dereference it even when column was null.
std::shared_ptr<const std::vector<float>> columnValues(const std::shared_ptr<const std::vector<float>>& column,
                                                       const std::vector<int32_t>* population, int64_t count) {
    if (!column) return std::make_shared<const std::vector<float>>();
    const std::vector<float>& values = *column;
    if (population) return std::make_shared<const std::vector<float>>(MetalStats::gatherValues(*population, values));
    // The whole column is wanted, so the pointer itself is shared rather than copying the values.
    // The sign is tested first because a negative count would turn into a huge unsigned number in
    // the cast.
    if (count >= 0 && static_cast<uint64_t>(count) == values.size()) return column;
    const size_t n = count > 0 ? std::min(static_cast<size_t>(count), values.size()) : 0;
    return std::make_shared<const std::vector<float>>(values.begin(), values.begin() + static_cast<ptrdiff_t>(n));
}

namespace PlotCloudBuilder {

// Accepts null, so the result of a lookup can be passed straight in and a default added with
// value_or.
std::optional<int64_t> intValue(const PlotValue* value) { return value ? value->integer() : std::nullopt; }

// A missing or non-numeric element counts as 0, so one bad component darkens a colour instead of
// discarding it.
float floatElement(const PlotValue::List& list, size_t index) {
    if (index >= list.size()) return 0;
    const auto number = list[index].number();
    return number ? static_cast<float>(*number) : 0.0f;
}

// Takes either hex text or a list of at least three numbers, with alpha 1 when the fourth is
// missing: [0.5, 0, 1] becomes (0.5, 0, 1, 1), and a list of two gives none. Callers put their own
// default in place of none.
std::optional<ColorRGBA> colorValue(const PlotValue* value) {
    if (!value) return std::nullopt;
    if (const std::string* text = value->asString()) return PlotGateBuilder::parseHexColor(*text);
    const PlotValue::List* list = value->asList();
    if (!list || list->size() < 3) return std::nullopt;
    return ColorRGBA{floatElement(*list, 0), floatElement(*list, 1), floatElement(*list, 2),
                     list->size() > 3 ? floatElement(*list, 3) : 1.0f};
}

// Items that are not dictionaries are dropped, so the chain can be shorter than the list and even
// come out empty, which callers take as no gating at all.
std::vector<GateDesc> parseChain(const PlotValue::List& list) {
    std::vector<GateDesc> chain;
    chain.reserve(list.size());
    for (const PlotValue& item : list)
        if (const PlotValue::Dict* dict = item.asDict()) chain.push_back(GateDesc::parse(*dict));
    return chain;
}

// Builds the ungated population 0, 1, 2 and so on, for code that works on index lists. A count of
// 5 with a column of 3 values gives {0, 1, 2}.
std::vector<int32_t> allEvents(int64_t count, const std::vector<float>& column) {
    // Indices are 32-bit: a column can never hold more events than they reach.
    const int64_t n = std::min<int64_t>({count, static_cast<int64_t>(column.size()), MetalGating::kMaxEvents - 1});
    std::vector<int32_t> events;
    // Must stay ahead of the resize, where a negative n would be cast to an enormous size.
    if (n <= 0) return events;
    events.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) events[static_cast<size_t>(i)] = static_cast<int32_t>(i);
    return events;
}

namespace detail {

ColorRGBA seriesBlue(float alpha) {
    return {static_cast<float>(47.0 / 255.0), static_cast<float>(111.0 / 255.0), static_cast<float>(237.0 / 255.0),
            alpha};
}

// A missing kind means linear and a missing range means 262144, so an empty dictionary still gives
// a usable transform.
PlotTransform transformFrom(const PlotValue::Dict& trans) {
    const std::string* kind = plotvalue::text(trans, "kind");
    const double range = plotvalue::number(trans, "range").value_or(262144.0);
    return PlotTransform::make(kind ? *kind : std::string("linear"),
                               MetalDensityCompute::numDict(plotvalue::get(trans, "params")), range);
}

// A negative channel number means the gate does not use that axis, so it is kept out of the set
// passed to prepare.
void addChainChannels(const std::vector<GateDesc>& chain, std::set<int64_t>& channels) {
    for (const GateDesc& gate : chain) {
        if (gate.xChan >= 0) channels.insert(gate.xChan);
        if (gate.yChan >= 0) channels.insert(gate.yChan);
    }
}

// The event count is cut to the shorter of tot and the given column. Gate channels are fetched
// with the source's own fileId and ver, so a series from another file is gated on its own data.
// Callers treat a null result as failure, not as an empty population.
MetalGating::Population chainPopulation(const Source& source, const std::vector<float>& column,
                                        const ChannelSource& channel) {
    const int64_t events = std::min(source.tot, static_cast<int64_t>(column.size()));
    return MetalGating::population(events, source.chain,
                                   [&](int64_t chan) { return channel(source.fileId, source.ver, chan); });
}

// fileId, ver and tot each fall back to the plot's value separately. The gate chain does not: an
// entry without gateChain shows its events ungated even when the plot itself is gated.
Source seriesSource(const PlotValue::Dict& entry, const Source& plot) {
    Source source;
    const std::string* fileId = plotvalue::text(entry, "fileId");
    source.fileId = fileId ? *fileId : plot.fileId;
    source.ver = intValue(plotvalue::get(entry, "ver")).value_or(plot.ver);
    source.tot = intValue(plotvalue::get(entry, "tot")).value_or(plot.tot);
    if (const PlotValue::List* chain = plotvalue::dictList(entry, "gateChain")) source.chain = parseChain(*chain);
    return source;
}

// Gives one column per entry of chans, in that order and cut to the same population, so that in
// columns of equal length a row is one event. It is all or nothing: one missing channel or a
// failed chain gives none, because a lone x column without its y would be of no use to the
// callers.
std::optional<std::vector<Column>> sourceValues(const Source& source, const std::vector<int64_t>& chans,
                                                const PrepareChannels& prepare, const ChannelSource& channel) {
    // Collecting in a set first means one prepare call per source; a channel that is both plotted
    // and gated on is asked for once.
    std::set<int64_t> needed;
    for (int64_t chan : chans)
        if (chan >= 0) needed.insert(chan);
    addChainChannels(source.chain, needed);
    prepare(source.fileId, source.ver, needed);

    std::vector<Column> columns;
    columns.reserve(chans.size());
    for (int64_t chan : chans) {
        Column column = channel(source.fileId, source.ver, chan);
        if (!column) return std::nullopt;
        columns.push_back(std::move(column));
    }
    // With no channels there is no front column to take the event count from below.
    if (columns.empty()) return columns;
    MetalGating::Population population;
    if (!source.chain.empty()) {
        population = chainPopulation(source, *columns.front(), channel);
        if (!population) return std::nullopt;
    }
    // population is null here just when the chain is empty, and columnValues then limits by tot.
    // The raw columns are replaced only now, since gating above needs them in event order.
    for (Column& column : columns) column = columnValues(column, population.get(), source.tot);
    return columns;
}

// An explicit negative channel in the entry is passed on rather than replaced by the plot's, and
// the callers then skip that series.
int64_t seriesChannel(const PlotValue::Dict& entry, const char* key, int64_t plotChan) {
    return intValue(plotvalue::get(entry, key)).value_or(plotChan);
}

// None when the channel is negative or its values cannot be had; buildHistogram then leaves this
// series out and draws the others.
std::optional<MetalDensityCompute::HistSeries> histSeries(const PlotValue::Dict& entry, const Source& plot,
                                                          int64_t xChan, const PrepareChannels& prepare,
                                                          const ChannelSource& channel) {
    const int64_t chan = seriesChannel(entry, "xChan", xChan);
    if (chan < 0) return std::nullopt;
    const auto values = sourceValues(seriesSource(entry, plot), {chan}, prepare, channel);
    if (!values) return std::nullopt;
    MetalDensityCompute::HistSeries series;
    series.x = *values->front();
    series.fill = colorValue(plotvalue::get(entry, "fill")).value_or(seriesBlue(0.2f));
    // Applied after the fill colour is settled, so it overrides the alpha of a given fill as well
    // as the default 0.2: a fill of [1, 0, 0, 0.5] with fillAlpha 0.3 ends at 0.3.
    if (const auto alpha = plotvalue::number(entry, "fillAlpha")) series.fill.a = static_cast<float>(*alpha);
    series.stroke = colorValue(plotvalue::get(entry, "stroke")).value_or(seriesBlue(1.0f));
    series.lineWidth = static_cast<float>(plotvalue::number(entry, "lineWidth").value_or(1.6));
    return series;
}

}  // namespace detail

namespace {

using detail::Column;

constexpr int64_t kMaxContourLevels = 64;

// Adapts the store to the callback types that the detail functions take, which keeps those
// functions independent of EventSource. The returned lambdas capture this, so they must not
// outlive the Registry.
struct Registry {
    EventSource& store;
    detail::PrepareChannels prepare() const {
        return [this](const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) {
            store.prepareChannels(fileId, ver, channels);
        };
    }
    detail::ChannelSource channel() const {
        return [this](const std::string& fileId, int64_t ver, int64_t chan) { return store.channel(fileId, ver, chan); };
    }
};

// What the builders share for one plot. It holds references to the payload and the registry, so it
// is valid only while both live; buildCloudPayload and eventDots keep it local for that reason.
struct Request {
    const PlotValue::Dict& payload;
    RenderBackend* backend;  // null when only read, never built
    const Registry& registry;
    detail::Source plot;
    int64_t xChan = 0, yChan = -1;
    // The raw x column, addressed by event index. population indexes into this one, not into xs.
    Column xColumn;
    MetalGating::Population population;  // null: all events
    // The x values after gating or cutting to tot; position i is the i-th event of the population,
    // no longer an event index.
    Column xs;
    int64_t res = 128;
    double gamma = 0.42;
    bool normalizeByCount = false;
};

// Empty records leave buffer and count untouched, so whatever came in with the base data remains.
template <class Record>
void setBuffer(RenderBackend& backend, const std::vector<Record>& records, std::optional<GPUBuffer>& buffer,
               int64_t& count) {
    if (records.empty()) return;
    buffer = backend.makeBuffer(records);
    count = static_cast<int64_t>(records.size());
}

// A dot is as wide as one grid cell, but at least 1: a plot area 300 wide gives 2.34 at resolution
// 128, while at 512 the 0.59 is raised to 1.
float dotSizeFor(const Request& r, const PlotGPUData& data) {
    return std::max(data.plotArea.w / static_cast<float>(r.res), 1.0f);
}

void setPoints(const Request& r, const std::vector<PointVertexGPU>& dots, PlotGPUData& data) {
    if (dots.empty()) return;
    setBuffer(*r.backend, dots, data.pointBuffer, data.pointCount);
    data.pointSizeCSS = dotSizeFor(r, data);
}

// An empty series list is treated like a missing one, so the plot falls back to its own sample
// instead of showing nothing.
const PlotValue::List* nonEmptySeries(const PlotValue::Dict& payload) {
    const PlotValue::List* series = plotvalue::dictList(payload, "series");
    return series && !series->empty() ? series : nullptr;
}

// Draws either the listed series or, without any, the plot's own x values. When the bars are
// suppressed it returns early and leaves the base geometry in place.
void buildHistogram(const Request& r, PlotGPUData& data) {
    if (plotvalue::boolean(r.payload, "suppressHistBars").value_or(false)) return;
    const double heightScale = plotvalue::number(r.payload, "histHeightScale").value_or(0.85);
    const int64_t smoothRadius = intValue(plotvalue::get(r.payload, "histSmoothRadius")).value_or(1);
    // Dereferenced without a test because readRequest gives no Request for a payload that lacks
    // xTrans.
    const PlotTransform xTrans = detail::transformFrom(*plotvalue::dict(r.payload, "xTrans"));
    std::vector<GeomVertexGPU> triangles;
    if (const PlotValue::List* entries = nonEmptySeries(r.payload)) {
        const std::string* norm = plotvalue::text(r.payload, "histNorm");
        std::vector<MetalDensityCompute::HistSeries> series;
        // Each entry is read by itself, with its own file, channel and chain; one that cannot be
        // read is skipped and does not stop the rest.
        for (const PlotValue& entry : *entries)
            if (auto one = detail::histSeries(*entry.asDict(), r.plot, r.xChan, r.registry.prepare(),
                                              r.registry.channel()))
                series.push_back(std::move(*one));
        triangles = MetalDensityCompute::histSeriesGeometry(series, xTrans, data.plotArea, heightScale,
                                                            norm ? *norm : std::string("group-peak"), smoothRadius);
    } else {
        triangles = MetalDensityCompute::histGeometry(*r.xs, xTrans, data.plotArea, heightScale, smoothRadius);
    }
    setBuffer(*r.backend, triangles, data.polyGeomBuffer, data.polyGeomVertexCount);
}

// Bins the events into a res by res grid and smooths it once; the texture, the contour lines and
// the outlier dots are all derived from that one smoothed grid and its maximum m, so they agree
// with each other.
void buildDensity(const Request& r, const std::string& graphType, const std::vector<float>& ys,
                  const PlotTransform& xTrans, const PlotTransform& yTrans, PlotGPUData& data) {
    namespace mdc = MetalDensityCompute;
    const mdc::BinnedGrid grid = mdc::bin(*r.xs, ys, xTrans, yTrans, r.res, false);
    const std::vector<double> smoothed = mdc::smoothGrid(grid.grid, r.res, mdc::densitySmoothSigma(r.res));
    const double m = mdc::smoothedMax(smoothed, static_cast<int64_t>(r.xs->size()), r.normalizeByCount);
    const std::string* colorMode = plotvalue::text(r.payload, "colorMode");
    // Monochrome unless colorMode is exactly "color", which includes a payload that does not name
    // a mode.
    const bool mono = !colorMode || *colorMode != "color";
    if (graphType == "density") {
        data.densityTexture = r.backend->makeTexture(mdc::smoothDensityRGBA(smoothed, r.res, m, r.gamma, mono), r.res,
                                                    r.res);
        return;
    }
    // Each level is a pass over every cell: a count from a damaged workspace must not stall the plot.
    // The plot settings offer 2 to 12 levels.
    const int64_t levelCount =
        std::min<int64_t>(intValue(plotvalue::get(r.payload, "contourLevelCount")).value_or(6), kMaxContourLevels);
    const std::vector<double> levels = mdc::contourLevels(levelCount);
    setBuffer(*r.backend, mdc::contourLineGeometry(smoothed, r.res, m, data.plotArea, levels, 1.0f, mono),
              data.polyGeomBuffer, data.polyGeomVertexCount);
    if (!plotvalue::boolean(r.payload, "contourShowDots").value_or(true)) return;
    // Levels are shares of m, and the lowest one doubles as the threshold for outlier dots. With m
    // = 200 and a first level of 0.1 the threshold is 20; with no levels the 0.05 gives 10.
    const double threshold = m * (levels.empty() ? 0.05 : levels.front());
    setPoints(r, mdc::contourOutlierVertices(*r.xs, ys, xTrans, yTrans, data.plotArea, r.res, smoothed, threshold),
              data);
}

// With series, each one's points take a single colour, its stroke or the default blue. Without,
// the plot's own events are drawn as plain dots or, for "pseudo", with gamma and normalizeByCount
// also passed on.
void buildDots(const Request& r, const std::string& graphType, const std::vector<float>& ys,
               const PlotTransform& xTrans, const PlotTransform& yTrans, PlotGPUData& data) {
    namespace mdc = MetalDensityCompute;
    if (const PlotValue::List* entries = nonEmptySeries(r.payload)) {
        std::vector<mdc::PointSeries> series;
        for (const PlotValue& entry : *entries) {
            const PlotValue::Dict& dict = *entry.asDict();
            const int64_t x = detail::seriesChannel(dict, "xChan", r.xChan);
            const int64_t y = detail::seriesChannel(dict, "yChan", r.yChan);
            // Reached by an explicit negative channel in the entry, or by a missing one when the
            // plot itself has no y channel.
            if (x < 0 || y < 0) continue;
            auto values = detail::sourceValues(detail::seriesSource(dict, r.plot), {x, y}, r.registry.prepare(),
                                               r.registry.channel());
            if (!values) continue;
            series.push_back({*(*values)[0], *(*values)[1],
                              colorValue(plotvalue::get(dict, "stroke")).value_or(detail::seriesBlue(1.0f))});
        }
        setPoints(r, mdc::pointSeriesVertices(series, xTrans, yTrans, data.plotArea), data);
        return;
    }
    const bool dot = graphType == "dot";
    // Sizes the buffer that writePointVertices fills below, so both calls must be given the same
    // values, resolution and dot flag.
    const size_t count = mdc::pointVertexCount(*r.xs, ys, r.res, dot);
    if (count == 0) return;
    // Written straight into the buffer where the backend allows it: a million dots are 30 MB.
    if (auto fillable = r.backend->makeFillableBuffer<PointVertexGPU>(count)) {
        mdc::writePointVertices(*r.xs, ys, xTrans, yTrans, data.plotArea, r.res, r.gamma, r.normalizeByCount, dot,
                                fillable->records);
        data.pointBuffer = std::move(fillable->buffer);
        data.pointCount = int64_t(count);
        data.pointSizeCSS = dotSizeFor(r, data);
        return;
    }
    // Taken when the backend offers no fillable buffer: the vertices are built in memory first and
    // then handed to makeBuffer.
    setPoints(r, mdc::pointVertices(*r.xs, ys, xTrans, yTrans, data.plotArea, r.res, r.gamma, r.normalizeByCount, dot),
              data);
}

// Handles every graph type other than "hist". Without a usable y axis it returns with data as it
// came in; an unknown graph type draws nothing either.
void buildTwoParameter(const Request& r, const std::string& graphType, PlainDots plainDots, PlotGPUData& data,
                       std::optional<PlotCloudRaster::EventDots>& dots) {
    const PlotValue::Dict* yTransDict = plotvalue::dict(r.payload, "yTrans");
    if (!yTransDict || r.yChan < 0) return;
    const Column yColumn = r.registry.store.channel(r.plot.fileId, r.plot.ver, r.yChan);
    if (!yColumn) return;
    // Cut by the same population and tot as r.xs, which is what keeps x and y of one event at the
    // same position.
    const Column ys = columnValues(yColumn, r.population.get(), r.plot.tot);
    const PlotTransform xTrans = detail::transformFrom(*plotvalue::dict(r.payload, "xTrans"));
    const PlotTransform yTrans = detail::transformFrom(*yTransDict);
    // Here no vertices are made: the count and dot size are set as for a buffer, while the values
    // themselves go out as EventDots, both in dots and in data.eventDots.
    if (graphType == "dot" && plainDots == PlainDots::asEvents && !nonEmptySeries(r.payload)) {
        const size_t count = MetalDensityCompute::pointVertexCount(*r.xs, *ys, r.res, true);
        if (count == 0) return;
        data.pointCount = int64_t(count);
        data.pointSizeCSS = dotSizeFor(r, data);
        dots = PlotCloudRaster::EventDots{r.xs, ys, xTrans, yTrans, data.pointSizeCSS};
        data.eventDots = std::make_shared<const PlotCloudRaster::EventDots>(*dots);
        return;
    }
    if (graphType == "density" || graphType == "contour")
        buildDensity(r, graphType, *ys, xTrans, yTrans, data);
    else if (graphType == "pseudo" || graphType == "dot")
        buildDots(r, graphType, *ys, xTrans, yTrans, data);
    // Series plots are excluded because EventDots carries a single pair of x and y columns, not
    // several sources with their own colours.
    if (graphType == "dot" && !nonEmptySeries(r.payload) && data.pointBuffer && data.pointCount > 0)
        dots = PlotCloudRaster::EventDots{r.xs, ys, xTrans, yTrans, data.pointSizeCSS};
}

// A switch that is missing is off. Without a "show" dictionary the five display switches stay off,
// but numOnly and mfiNm are still read.
MetalStats::Config statsConfig(const PlotValue::Dict& stats) {
    MetalStats::Config cfg;
    if (const PlotValue::Dict* show = plotvalue::dict(stats, "show")) {
        cfg.showPct = plotvalue::boolean(*show, "pct").value_or(false);
        cfg.showMFI = plotvalue::boolean(*show, "mfi").value_or(false);
        cfg.showMedian = plotvalue::boolean(*show, "median").value_or(false);
        cfg.showGeoMean = plotvalue::boolean(*show, "geoMean").value_or(false);
        cfg.showMode = plotvalue::boolean(*show, "mode").value_or(false);
    }
    cfg.numOnly = plotvalue::boolean(stats, "numOnly").value_or(false);
    if (const std::string* name = plotvalue::text(stats, "mfiNm")) cfg.mfiName = *name;
    return cfg;
}

JsonNode linesJSON(const std::vector<std::string>& lines) {
    JsonNode::Array items;
    items.reserve(lines.size());
    for (const std::string& line : lines) items.emplace_back(line);
    return JsonNode(std::move(items));
}

// Fills "all" when no gates are requested and "gates", keyed by gid, when some are; the other one
// stays empty. viewTotal is the size of the plot's population and is the common base for the share
// of every gate.
std::optional<std::string> statistics(const Request& r, const PlotValue::Dict& stats) {
    // Kept as a named local because view refers to it for the rest of the function; it is left
    // empty when a gated population exists.
    const std::vector<int32_t> everyEvent = r.population ? std::vector<int32_t>{} : allEvents(r.plot.tot, *r.xColumn);
    const std::vector<int32_t>& view = r.population ? *r.population : everyEvent;
    const int64_t viewTotal = static_cast<int64_t>(view.size());

    const int64_t statCh = intValue(plotvalue::get(stats, "statCh")).value_or(r.xChan);
    // The raw column, since lines looks values up by event index. It may be null, and the value
    // statistics then come out as 0.
    const Column statColumn = r.registry.store.channel(r.plot.fileId, r.plot.ver, statCh);
    const MetalStats::Config cfg = statsConfig(stats);

    JsonObject gates;
    JsonNode all = JsonNode(JsonNode::Array{});
    const PlotValue::List* requested = plotvalue::dictList(stats, "gates");
    if (!requested || requested->empty()) {
        all = linesJSON(MetalStats::lines(view, viewTotal, statColumn.get(), cfg));
    } else {
        for (const PlotValue& item : *requested) {
            const PlotValue::Dict& dict = *item.asDict();
            const std::string* gid = plotvalue::text(dict, "gid");
            // Without a gid there is no key to file the result under.
            if (!gid) continue;
            const GateDesc gate = GateDesc::parse(dict);
            Column xd = r.registry.store.channel(r.plot.fileId, r.plot.ver, gate.xChan);
            // Falls back to the plot's x column, which readRequest has made sure is not null, so
            // the dereference below holds.
            if (!xd) xd = r.xColumn;
            const Column yd =
                gate.yChan >= 0 ? r.registry.store.channel(r.plot.fileId, r.plot.ver, gate.yChan) : nullptr;
            // Each gate is applied to the whole view, not to the previous gate's result as in a
            // chain, so an event inside two overlapping gates counts in both.
            const std::vector<int32_t> inside = MetalGating::applyGate(gate, view, *xd, yd.get(), true);
            gates.set(*gid, linesJSON(MetalStats::lines(inside, viewTotal, statColumn.get(), cfg)));
        }
    }
    JsonObject root;
    root.set("viewTotal", JsonNode(static_cast<double>(viewTotal)));
    root.set("gates", JsonNode(std::move(gates)));
    root.set("all", std::move(all));
    try {
        return Json::write(JsonNode(std::move(root)));
    } catch (const JsonWriteError&) {
        return std::nullopt;  // e.g. a gate id that is not UTF-8
    }
}

// Every channel the plot, its chain and its statistics read, so the file is loaded once.
std::set<int64_t> neededChannels(const PlotValue::Dict& payload, const detail::Source& plot, int64_t xChan,
                                 int64_t yChan) {
    // Must cover what readRequest, buildTwoParameter and statistics fetch, including the fallback
    // of statCh to the x channel. With x 2, y 3, a chain gate on 2 and 5 and no statCh the set is
    // {2, 3, 5}. Series channels are left out, as sourceValues prepares those itself.
    std::set<int64_t> channels;
    if (xChan >= 0) channels.insert(xChan);
    if (yChan >= 0) channels.insert(yChan);
    detail::addChainChannels(plot.chain, channels);
    if (const PlotValue::Dict* stats = plotvalue::dict(payload, "stats")) {
        const int64_t statCh = intValue(plotvalue::get(*stats, "statCh")).value_or(xChan);
        if (statCh >= 0) channels.insert(statCh);
        if (const PlotValue::List* gates = plotvalue::dictList(*stats, "gates"))
            detail::addChainChannels(parseChain(*gates), channels);
    }
    return channels;
}

}  // namespace

namespace {

// The plot's sample, axes and population as the content stage reads them from a payload; none where
// the payload names no usable sample, axis or events (base then stays as it is).
std::optional<Request> readRequest(const PlotValue::Dict& payload, RenderBackend* backend, const Registry& registry) {
    const std::string* fileId = plotvalue::text(payload, "fileId");
    if (payload.empty() || !fileId || !plotvalue::dict(payload, "xTrans")) return std::nullopt;
    // Positional, in the order of the fields of Request: a field added there has to be added at
    // the same place here.
    Request r{payload, backend, registry, {}, 0, -1, nullptr, nullptr, nullptr, 128, 0.42, false};
    r.plot.fileId = *fileId;
    r.plot.ver = intValue(plotvalue::get(payload, "ver")).value_or(0);
    r.plot.tot = intValue(plotvalue::get(payload, "tot")).value_or(0);
    r.xChan = intValue(plotvalue::get(payload, "xChan")).value_or(0);
    r.yChan = intValue(plotvalue::get(payload, "yChan")).value_or(-1);
    if (const PlotValue::List* chain = plotvalue::dictList(payload, "gateChain")) r.plot.chain = parseChain(*chain);

    // Must precede the fetches below. It also runs for a payload whose tot is 0, before that is
    // turned down.
    registry.store.prepareChannels(r.plot.fileId, r.plot.ver, neededChannels(payload, r.plot, r.xChan, r.yChan));
    if (r.plot.tot < 1) return std::nullopt;
    r.xColumn = registry.store.channel(r.plot.fileId, r.plot.ver, r.xChan);
    if (!r.xColumn) return std::nullopt;
    if (!r.plot.chain.empty()) {
        r.population = detail::chainPopulation(r.plot, *r.xColumn, registry.channel());
        // With a chain present, null means the gating failed. It must not reach the Request, where
        // a null population stands for all events and would show the sample ungated.
        if (!r.population) return std::nullopt;
    }
    r.xs = columnValues(r.xColumn, r.population.get(), r.plot.tot);
    // At least 1 because dotSizeFor divides by it; a resolution of 0 in the payload becomes 1.
    r.res = std::clamp<int64_t>(intValue(plotvalue::get(payload, "resolution")).value_or(128), 1,
                                MetalDensityCompute::kMaxPlotResolution);
    r.gamma = plotvalue::number(payload, "gamma").value_or(0.42);
    r.normalizeByCount = intValue(plotvalue::get(payload, "normalizeByCount")).value_or(0) != 0;
    return r;
}

}  // namespace

// The result starts as a copy of base, so each early return hands base back unchanged, with
// neither dots nor statistics.
CloudPayload buildCloudPayload(const PlotValue::Dict& payload, const PlotGPUData& base, RenderBackend* backend,
                               EventSource& events, PlainDots plainDots) {
    CloudPayload result{base, std::nullopt};
    if (!backend) return result;
    // Declared before the request, which keeps a reference to it.
    const Registry registry{events};
    const std::optional<Request> request = readRequest(payload, backend, registry);
    if (!request) return result;
    const Request& r = *request;
    const std::string* graphTypeText = plotvalue::text(payload, "graphType");
    const std::string graphType = graphTypeText ? *graphTypeText : std::string();

    if (graphType == "hist")
        buildHistogram(r, result.data);
    else
        buildTwoParameter(r, graphType, plainDots, result.data, result.dots);

    // Depends on the request alone, not on what was drawn: suppressed bars or a missing graphType
    // still give statistics.
    if (const PlotValue::Dict* stats = plotvalue::dict(payload, "stats")) result.statsJSON = statistics(r, *stats);
    return result;
}

// Gives the dots of a plain dot plot without building anything; base supplies the plot area that
// the dot size is derived from.
std::optional<PlotCloudRaster::EventDots> eventDots(const PlotValue::Dict& payload, const PlotGPUData& base,
                                                    EventSource& events) {
    const std::string* graphType = plotvalue::text(payload, "graphType");
    // Rejected before readRequest, so a plot of another type or with series does not cause
    // channels to be prepared.
    if (!graphType || *graphType != "dot" || nonEmptySeries(payload)) return std::nullopt;
    const PlotValue::Dict* yTransDict = plotvalue::dict(payload, "yTrans");
    if (!yTransDict) return std::nullopt;
    const Registry registry{events};
    // The null backend is fine here since none of the functions that create buffers are called.
    const std::optional<Request> r = readRequest(payload, nullptr, registry);
    if (!r || r->yChan < 0) return std::nullopt;
    const Column yColumn = registry.store.channel(r->plot.fileId, r->plot.ver, r->yChan);
    if (!yColumn) return std::nullopt;
    PlotCloudRaster::EventDots dots{r->xs, columnValues(yColumn, r->population.get(), r->plot.tot),
                                    detail::transformFrom(*plotvalue::dict(payload, "xTrans")),
                                    detail::transformFrom(*yTransDict), dotSizeFor(*r, base)};
    // The shorter column decides, as a dot needs both values: 500 x values and no y values give
    // none.
    if (std::min(dots.x->size(), dots.y->size()) == 0) return std::nullopt;
    return dots;
}

}  // namespace PlotCloudBuilder
}  // namespace kestrilo
