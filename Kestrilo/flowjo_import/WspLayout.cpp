/*
 * Turns each "Layout" element of a workspace tree into one JSON layout object with plot items,
 * text annotations, paper size and print scale. wspLayoutPages walks the pages and carries the
 * running id counters. convertPage first gathers a page's frames and statistic fields, then builds
 * the plots, then reads the text boxes, and only after that settles fonts and print scale, because
 * those need results of the earlier steps. plotItem joins a graph to its file, channels and gate
 * through the lookup maps the caller passes in. Nodes are handled as plain pointers into the tree,
 * so the tree must stay alive and unchanged during a call.
 */
#include "flowjo_import/WspLayout.h"

#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspRegex.h"
#include "flowjo_import/WspRichText.h"
#include "flowjo_import/WspTransforms.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::WspConvert {

namespace {

constexpr double kDefaultPageWidth = 595.2744;  // A4 in points
constexpr double kDefaultPageHeight = 841.8888;
// Stands in for a chart's width or height, in points, when the chart gives 0 or has no frame or
// window position.
constexpr double kDefaultChartSize = 256;
// The stored text is percent-encoded, so this is "<Statistic". It holds no regular-expression
// character and is therefore looked up by plain containment.
constexpr std::string_view kStatisticMarker = "%3CStatistic";
// Captures the value of an encoded id="..." attribute. The \b requires a non-word character before
// "id", such as the "+" that encodes a space, so an attribute name that merely ends in "id" does
// not match.
constexpr std::string_view kStatisticChannelPattern = "\\bid%3D%22([^%\\x22&+\\s]+)%22";

// One statistic field of a text box.
struct StatisticEntry {
    std::string sn;                // "mean", "geoMean", "median" or empty
    std::string cn;                // channel id, possibly empty
    std::optional<int64_t> fs;     // font size in pixels
};
using StatisticsByDataset = std::unordered_map<std::string, std::vector<StatisticEntry>>;

// With several statistic fields in one text, the order of these tests decides: geometric mean,
// then mean, then median. "Mean" cannot match a geometric mean, as the pattern wants it directly
// after the opening quote (%22). The "+" is escaped because it is an encoded space here, not a
// repetition.
std::string statisticName(std::string_view text) {
    if (containsOrMatches(text, "name%3D%22Geometric\\+Mean%22")) return "geoMean";
    if (containsOrMatches(text, "name%3D%22Mean%22")) return "mean";
    if (containsOrMatches(text, "name%3D%22Median%22")) return "median";
    return {};
}

// The size check covers a pattern without a capture group, where only the whole match comes back.
std::optional<std::string> captureGroup1(std::string_view text, std::string_view pattern) {
    const auto groups = firstMatchGroups(text, pattern);
    if (!groups || groups->size() < 2) return std::nullopt;
    return (*groups)[1];
}

// Statistic text is never set below 6 pixels.
std::optional<int64_t> fontSizeIn(std::string_view text) {
    // No font size in the text stays "none" rather than becoming 6, so that fitFonts can fall back
    // to other sources.
    const auto size = firstFontSize(text);
    if (!size) return std::nullopt;
    return std::max<int64_t>(6, *size);
}

// Points into the node itself; null means there is no Content element, while an element without
// text gives an empty string.
const std::string* contentText(const WXNode& node) {
    const WXNode* content = node.findFirst("Content");
    return content ? &content->text : nullptr;
}

// Groups the page's statistic fields by their dataset number, which plotItem later looks up with a
// layer's sampleID.
StatisticsByDataset collectStatistics(const WXNode& page) {
    StatisticsByDataset byDataset;
    for (const WXNode* box : page.findAll("StyledText")) {
        const std::string* text = contentText(*box);
        if (!text || text->empty() || !containsOrMatches(*text, kStatisticMarker)) continue;
        const auto dataset = captureGroup1(*text, "dataset%3D%22(\\d+)%22");
        // Without a dataset number the field cannot be tied to a plot.
        if (!dataset) continue;
        // An entry is kept even if its statistic or channel is unknown: plotItem skips it for the
        // channels but still counts its font size.
        byDataset[*dataset].push_back(StatisticEntry{
            .sn = statisticName(*text),
            .cn = captureGroup1(*text, kStatisticChannelPattern).value_or(""),
            .fs = fontSizeIn(*text),
        });
    }
    return byDataset;
}

// Two lookups, first by file and then by population path, since the same path can exist in several
// samples with different gate ids. A failed step gives nothing, and the plot's popId is then null.
std::optional<std::string> gateIdFor(const WXNode& layer, const std::string& file,
                                     const PathToGateIdByFile& pathToGateIdByFile) {
    const std::string path = layer.attr("path");
    if (path.empty()) return std::nullopt;
    const auto byPath = pathToGateIdByFile.find(file);
    if (byPath == pathToGateIdByFile.end()) return std::nullopt;
    const auto gate = byPath->second.find(path);
    if (gate == byPath->second.end()) return std::nullopt;
    return gate->second;
}

// Takes the first name contained in the type, so "Histogram" gives "hist". A missing graph or a
// type with none of the four names gives "pseudo".
std::string graphTypeOf(const WXNode* graph) {
    const std::string type = graph ? Unicode::lowercased(graph->attr("type")) : std::string();
    for (const char* name : {"hist", "contour", "density", "dot"})
        if (containsOrMatches(type, name)) return name;
    return "pseudo";
}

// Large dots win over an explicit graphResolution and give 64; a missing graph, missing settings
// or a resolution of 0 gives 128.
int64_t resolutionOf(const WXNode* graph) {
    const WXNode* settings = graph ? graph->findFirst("GraphSettings") : nullptr;
    if (!settings) return 128;
    if (settings->attr("drawLargeDots") == "1") return 64;
    const int64_t resolution = settings->integer("graphResolution");
    return resolution != 0 ? resolution : 128;
}

// A scale of 0 would shrink the plot to nothing, so it counts as 1.
double orOne(double value) { return value != 0 ? value : 1; }
double nonZeroOr(double value, double fallback) { return value != 0 ? value : fallback; }

struct Placement {
    // Position and size are in points here; plotItem converts them to pixels.
    double x = 0, y = 0, w = kDefaultChartSize, h = kDefaultChartSize;
    std::optional<JSONValue::Object> margins;
};

// Tries three sources in order: the enclosing frame, a window position among the chart's direct
// children, and the chart's own x and y with the default size. Only the frame case sets margins.
Placement placementOf(const WXNode& chart, const WXNode* frame) {
    Placement placed;
    if (frame) {
        const double sx = orOne(frame->num("xScale")), sy = orOne(frame->num("yScale"));
        const double cx = chart.num("x"), cy = chart.num("y");
        const double cw = nonZeroOr(chart.num("width"), kDefaultChartSize);
        const double ch = nonZeroOr(chart.num("height"), kDefaultChartSize);
        // A frame without a size gets the chart's far edge plus room for the axis side. With cx =
        // 40, cw = 256 and sx = 1, fw is 351, which leaves a right margin of 55 points; the bottom
        // margin becomes 136 in the same way.
        const double fw = nonZeroOr(frame->num("width"), cx + cw + 55);
        const double fh = nonZeroOr(frame->num("height"), cy + ch + 136);
        placed.x = frame->num("x");
        placed.y = frame->num("y");
        placed.w = sx * fw;
        placed.h = sy * fh;
        // The chart's offset and size are relative to the frame and unscaled, so every term takes
        // the frame's scale. Each margin is the gap between the chart and one frame edge.
        placed.margins = JSONValue::Object{
            {"l", pointsToPixels(sx * cx)},
            {"t", pointsToPixels(sy * cy)},
            {"r", pointsToPixels(sx * fw - sx * cx - sx * cw)},
            {"b", pointsToPixels(sy * fh - sy * cy - sy * ch)},
        };
        return placed;
    }
    std::vector<const WXNode*> children;
    for (const auto& child : chart.children) children.push_back(child.get());
    // A window size of 0 is taken as it stands; plotItem raises the result to its minimum of 10
    // pixels.
    if (const WXNode* window = windowPositionNode(children)) {
        placed.x = window->num("x");
        placed.y = window->num("y");
        placed.w = window->num("width");
        placed.h = window->num("height");
        return placed;
    }
    placed.x = chart.num("x");
    placed.y = chart.num("y");
    return placed;
}

// A missing key and a value that is not a number both read as 0.
double numberOf(const JSONValue::Object& item, std::string_view key) {
    const auto it = item.find(key);
    return it == item.end() ? 0 : it->second.asDouble().value_or(0);
}

std::optional<int64_t> integerOf(const JSONValue::Object& item, std::string_view key) {
    const auto it = item.find(key);
    if (it == item.end()) return std::nullopt;
    return it->second.asInt();
}

// What the conversion of one call carries from page to page.
struct Counters {
    int64_t plots = 0;
    int64_t annotations = 0;
};

// Holds references only, among them to locals of convertPage, so it must not outlive that call.
struct PageContext {
    const FileBySampleID& fileBySampleID;
    const FileChansByFile& fileChansByFile;
    const PathToGateIdByFile& pathToGateIdByFile;
    const StatisticsByDataset& statistics;
    const std::unordered_map<const WXNode*, const WXNode*>& frames;
};

JSONValue::Array overlaySeries(const WXNode& chart, const PageContext& page) {
    JSONValue::Array series;
    const auto layers = chart.findAll("DataLayer");
    // A single layer is the plot itself, not an overlay.
    if (layers.size() < 2) return series;
    for (const WXNode* layer : layers) {
        const auto file = page.fileBySampleID.find(layer->attr("sampleID"));
        // Layers of unknown samples drop out here, so the result can have fewer than two entries;
        // plotItem then leaves "series" out.
        if (file == page.fileBySampleID.end()) continue;
        const WXNode* legend = layer->findFirst("LegendSpec");
        std::string color = legend ? legend->attr("color") : std::string();
        if (color.empty()) color = "#2f6fed";
        // The fill is written as the line colour plus an opacity, which is the second value of
        // tintFraction. Without a legend the opacity is 0, so nothing is filled.
        const double alpha = legend ? tintFraction(legend->attr("chartFill"), color).second : 0;
        JSONValue::Object entry{
            {"fileId", file->second},  {"_fname", file->second}, {"lineColor", color},
            {"lineWidth", 1.6},        {"fillColor", color},     {"fillAlpha", alpha},
        };
        if (auto gate = gateIdFor(*layer, file->second, page.pathToGateIdByFile)) entry["popId"] = std::move(*gate);
        series.emplace_back(std::move(entry));
    }
    return series;
}

// Builds the item from the chart's first DataLayer; further layers matter only to overlaySeries. A
// chart without a layer, or whose first layer has an unknown sample, gives no item, and the caller
// then does not use up the plot number.
std::optional<JSONValue::Object> plotItem(const WXNode& chart, const PageContext& page, int64_t plotNumber) {
    const WXNode* layer = chart.findFirst("DataLayer");
    if (!layer) return std::nullopt;
    const std::string sampleID = layer->attr("sampleID");
    const auto fileIt = page.fileBySampleID.find(sampleID);
    if (fileIt == page.fileBySampleID.end()) return std::nullopt;
    const std::string& file = fileIt->second;
    // Static, so both branches below name a lasting vector and chans can refer to the channel list
    // without copying it.
    static const std::vector<std::string> kNoChannels;
    const auto chansIt = page.fileChansByFile.find(file);
    const std::vector<std::string>& chans = chansIt == page.fileChansByFile.end() ? kNoChannels : chansIt->second;
    const auto popId = gateIdFor(*layer, file, page.pathToGateIdByFile);

    const WXNode* graph = chart.findFirst("Graph");
    const auto axes = graph ? graph->findAll("Axis") : std::vector<const WXNode*>();
    const WXNode* xAxis = firstAxisNode(axes, "x");
    const WXNode* yAxis = firstAxisNode(axes, "y");
    const std::string graphType = graphTypeOf(graph);
    const auto xIndex = axisChannelIndex(xAxis, chans);
    // An axis that is missing or matches no channel falls back to index 1 for x and, below, 2 for
    // y.
    const int64_t xChan = xIndex && *xIndex >= 0 ? *xIndex : 1;
    // Stays JSON null for a histogram, which has no channel on y.
    JSONValue yChan;
    if (graphType != "hist") {
        const auto yIndex = axisChannelIndex(yAxis, chans);
        yChan = yIndex && *yIndex >= 0 ? *yIndex : 2;
    }

    const WXNode* env = graph ? graph->findFirst("GraphEnvironment") : nullptr;
    std::optional<int64_t> gateFont;
    if (env)
        if (const WXNode* traits = layoutGatesTraits(env->findAll("TextTraits")))
            gateFont = std::max<int64_t>(5, traits->integer("size"));
    const bool showPct = env && env->attr("showFreqOnPlots") == "1";

    // Statistic channels: the graph's own annotations first, then the page's fields for its sample.
    std::map<std::string, std::string> statChannels;
    for (const WXNode* annotation : chart.findAll("Annotation"))
        if (const std::string* text = contentText(*annotation)) collectStatisticChannel(*text, statChannels);
    const auto statsIt = page.statistics.find(sampleID);
    const std::vector<StatisticEntry>* stats = statsIt == page.statistics.end() ? nullptr : &statsIt->second;
    // emplace keeps an existing entry, so the channel from the graph's own annotations wins over
    // that of a page field with the same statistic.
    if (stats)
        for (const StatisticEntry& entry : *stats)
            if (!entry.sn.empty() && !entry.cn.empty()) statChannels.emplace(entry.sn, entry.cn);
    const bool showMFI = statChannels.contains("mean");
    const bool showGeoMean = statChannels.contains("geoMean");
    const bool showMedian = statChannels.contains("median");
    // One axis serves all statistics, so the channel of the first one present in this order
    // decides it. The axis is "x" only if that channel is exactly the x axis name; otherwise, also
    // without any channel, it is "y".
    const std::string* statChannel = nullptr;
    for (const char* name : {"mean", "geoMean", "median"})
        if (const auto it = statChannels.find(name); it != statChannels.end()) {
            statChannel = &it->second;
            break;
        }
    const bool mfiOnX = statChannel && xAxis && xAxis->attr("name") == *statChannel;

    // Frames are keyed by node address, which works because chart is the very node in the tree
    // that convertPage registered.
    const auto frameIt = page.frames.find(&chart);
    Placement placed = placementOf(chart, frameIt == page.frames.end() ? nullptr : frameIt->second);
    const int64_t w = std::max<int64_t>(10, pointsToPixels(placed.w));
    const int64_t h = std::max<int64_t>(10, pointsToPixels(placed.h));

    JSONValue::Object item{
        {"id", "L" + NumberText::integer(plotNumber)},
        {"_fname", file},
        {"fileId", file},
        {"popId", popId ? JSONValue(*popId) : JSONValue()},
        {"xChan", xChan},
        {"yChan", std::move(yChan)},
        {"xCof", 1000},
        {"yCof", 1000},
        {"graphType", graphType},
        {"resolution", resolutionOf(graph)},
        {"layoutDpi", 96},
        {"showPct", showPct},
        {"showMFI", showMFI},
        {"showGeoMean", showGeoMean},
        {"showMedianStat", showMedian},
        {"mfiAxis", mfiOnX ? "x" : "y"},
        {"statNumOnly", true},
        {"x", pointsToPixels(placed.x)},
        {"y", pointsToPixels(placed.y)},
        {"w", w},
        {"h", h},
    };

    if (graphType == "hist" && yAxis) {
        // Other modes, and graphs that are not histograms, get no "histNorm" key.
        const std::string mode = yAxis->attr("auto");
        if (mode == "unitarea") item["histNorm"] = "area";
        if (mode == "modal") item["histNorm"] = "own-peak";
    }
    if (gateFont) item["statFont"] = *gateFont;
    // "_stFontPx" is a temporary key that carries the largest field size to fitFonts, which
    // removes it again.
    if (stats) {
        int64_t largest = 0;
        for (const StatisticEntry& entry : *stats) largest = std::max(largest, entry.fs.value_or(0));
        if (largest >= 1) item["_stFontPx"] = largest;
    }
    if (placed.margins) item["margins"] = std::move(*placed.margins);
    if (showPct || showMFI || showGeoMean || showMedian) {
        // Below the square data area of the plot.
        const double aw = double(w) - 70, ah = double(h) - 60;
        // For w = 400 and h = 300 the free area is 330 by 240, so side is 240, ax is 105 and ay is
        // 8, and the label lands at x = 109, y = 256. The floor of 10 keeps side positive on tiny
        // plots.
        const double side = std::max(std::min(aw, ah), 10.0);
        const double ax = 60 + (aw - side) / 2, ay = 8 + (ah - side) / 2;
        item["lp"] = JSONValue::Object{{"gstat_all", JSONValue::Object{{"x", ax + 4}, {"y", ay + side + 8}}}};
    }
    if (JSONValue::Array series = overlaySeries(chart, page); series.size() >= 2) item["series"] = std::move(series);
    return item;
}

// Small plots get margins and fonts in proportion; then the statistic font: the fields' own size,
// else the gate font, else the page's "fjml" size for a plot with margins.
void fitFonts(JSONValue::Object& item, int64_t pendingStatFont) {
    // Both sizes are read before the small-plot branch overwrites "statFont"; otherwise the gate
    // font would be lost.
    const auto gateFont = integerOf(item, "statFont");
    const auto fieldFont = integerOf(item, "_stFontPx");
    item.erase("_stFontPx");
    const double m = std::min(numberOf(item, "w"), numberOf(item, "h"));
    // Replaces margins taken from a frame as well. With m = 100 the left margin is 24 and the
    // bottom 20; with m = 50 the axis font would be 4.25 and is raised to 6.
    if (m < 180) {
        item["margins"] = JSONValue::Object{
            {"l", roundedClamped(0.24 * m)},
            {"r", roundedClamped(0.05 * m)},
            {"t", roundedClamped(0.05 * m)},
            {"b", roundedClamped(0.2 * m)},
        };
        item["axisFont"] = std::max<int64_t>(6, roundedClamped(0.085 * m));
        item["statFont"] = std::max<int64_t>(5, roundedClamped(0.07 * m));
    }
    if (fieldFont)
        item["statFont"] = *fieldFont;
    else if (gateFont)
        item["statFont"] = *gateFont;
    else if (pendingStatFont >= 1 && item.contains("margins"))
        item["statFont"] = pendingStatFont;
}

// Shrinks the print scale so that the plots fit the paper.
double fittedPrintScale(const JSONValue::Array& items, double pageWidth, double pageHeight, double scale) {
    if (items.empty()) return scale;
    double right = -INFINITY, bottom = -INFINITY;
    for (const JSONValue& value : items) {
        // The dereference relies on every element being an object, as convertPage only adds
        // plotItem results.
        const JSONValue::Object& item = *value.asObject();
        right = std::max(right, numberOf(item, "x") + numberOf(item, "w"));
        bottom = std::max(bottom, numberOf(item, "y") + numberOf(item, "h"));
    }
    // At a given scale the paper holds its size times 100 / scale, with one pixel of tolerance. A
    // paper width of 794 at scale 100 holds plots up to 795; if they reach 1000 and the height is
    // no tighter, the new scale is 79.
    if (!(pageWidth * 100 / scale + 1 < right) && !(pageHeight * 100 / scale + 1 < bottom)) return scale;
    const double fit = std::floor(std::min(pageWidth / right, pageHeight / bottom) * 100);
    // Zero paper size over a zero extent gives NaN, which the min and max below would turn into
    // 100 instead of the lower limit.
    if (std::isnan(fit)) return 10;
    return std::max(10.0, std::min(100.0, fit));
}

std::optional<JSONValue::Object> convertPage(const WXNode& page, size_t index, bool workspaceLandscape,
                                             const FileBySampleID& fileBySampleID,
                                             const FileChansByFile& fileChansByFile,
                                             const PathToGateIdByFile& pathToGateIdByFile, Counters& counters) {
    std::string name = page.attr("name");
    // The index counts from 0, so the first unnamed page is "Layout 1".
    if (name.empty()) name = "Layout " + NumberText::integer(index + 1);

    const WXNode* print = page.findFirst("PrintLayout");
    double width = print ? print->num("width") : kDefaultPageWidth;
    double height = print ? print->num("height") : kDefaultPageHeight;
    // The page's orientation "1" flips the workspace's orientation instead of setting it: in a
    // landscape workspace such a page is portrait. Width and height are then sorted to fit, so the
    // order in which they are stored does not matter.
    const bool landscape = workspaceLandscape != (print && print->attr("orientation") == "1");
    const double longer = std::max(width, height), shorter = std::min(width, height);
    width = landscape ? longer : shorter;
    height = landscape ? shorter : longer;
    const int64_t paperWidth = pointsToPixels(width), paperHeight = pointsToPixels(height);
    const std::string paper = NumberText::integer(paperWidth) + "x" + NumberText::integer(paperHeight);

    // Values of 0 or less count as 1, and values below 1 are raised to 1, so the starting scale
    // never exceeds 100. A scaling of 1.5 gives 66.7.
    const double scalingAttr = print ? print->num("scaling") : 0;
    const double scaling = scalingAttr > 0 ? scalingAttr : 1.0;
    const double s = std::max(1.0, scaling);
    // A scaling so large that the scale rounds to 0 (or an infinite one) gives 1: later steps divide by it.
    const double rounded = std::round(100 / s * 10) / 10;
    const double startScale = rounded > 0 ? rounded : 1;

    std::unordered_map<const WXNode*, const WXNode*> frames;
    for (const WXNode* figList : page.findAll("FigList")) {
        // A FigList without an x gives no frame; its charts are placed by the other rules of
        // placementOf.
        if (figList->attr("x").empty()) continue;
        for (const auto& child : figList->children)
            if (child->tag == "ChartData") frames[child.get()] = figList;
    }
    const StatisticsByDataset statistics = collectStatistics(page);
    const PageContext context{fileBySampleID, fileChansByFile, pathToGateIdByFile, statistics, frames};

    JSONValue::Array items;
    for (const WXNode* chart : page.findAll("ChartData")) {
        if (auto item = plotItem(*chart, context, counters.plots)) {
            // Counted only on success, so plot ids run without gaps over all pages, starting at
            // "L0".
            ++counters.plots;
            items.emplace_back(std::move(*item));
        }
    }

    JSONValue::Array annots;
    TextBoxContext boxes;
    boxes.scale = s;
    int64_t pendingStatFont = 0;
    for (const WXNode* box : page.findAll("StyledText")) {
        const std::string* text = contentText(*box);
        if (!text) continue;
        if (containsOrMatches(*text, "fjml")) {  // a statistic table of FlowJo's, not a text box
            // The first size other than 0 on the page is kept.
            if (pendingStatFont == 0) pendingStatFont = fontSizeIn(*text).value_or(0);
            continue;
        }
        if (auto annotation = textBoxAnnotation(*box, *text, boxes, counters.annotations))
            annots.emplace_back(std::move(*annotation));
    }

    // Has to follow the text box loop, because the page's statistic font may come from any box on
    // it.
    for (JSONValue& item : items) fitFonts(*item.asObject(), pendingStatFont);
    const double printScale = fittedPrintScale(items, double(paperWidth), double(paperHeight), startScale);

    // A dropped page still uses up its index, so the "lay" ids can have gaps.
    if (items.empty() && annots.empty()) return std::nullopt;
    return JSONValue::Object{
        {"id", "lay" + NumberText::integer(index)},
        {"name", std::move(name)},
        {"items", std::move(items)},
        {"annots", std::move(annots)},
        {"sel", nullptr},
        {"selSet", JSONValue::Array()},
        {"paper", paper},
        {"printScale", printScale},
    };
}

}  // namespace

bool experimentIsLandscape(const WXNode& root) {
    const WXNode* print = nullptr;
    if (const WXNode* tables = root.findFirst("TableEditor")) print = tables->findFirst("PrintLayout");
    // Also reached when there is a TableEditor without a PrintLayout of its own. With neither
    // source the answer is portrait.
    if (!print)
        if (const WXNode* experiment = root.findFirst("Experiment")) print = experiment->findFirst("PrintLayout");
    return print && print->attr("orientation") == "1";
}

std::optional<int64_t> axisChannelIndex(const WXNode* axis, std::span<const std::string> fileChans) {
    if (!axis) return std::nullopt;
    return channelIndex(axis->attr("name"), fileChans);
}

void collectStatisticChannel(std::string_view text, std::map<std::string, std::string>& channels) {
    if (!containsOrMatches(text, kStatisticMarker)) return;
    std::string name = statisticName(text);
    // The first channel found for a statistic stays. A text without a readable channel records
    // nothing, so a later text can still supply one.
    if (name.empty() || channels.contains(name)) return;
    if (auto channel = captureGroup1(text, kStatisticChannelPattern)) channels.emplace(std::move(name), std::move(*channel));
}

std::vector<JSONValue::Object> wspLayoutPages(const WXNode& root, const FileBySampleID& fileBySampleID,
                                              const FileChansByFile& fileChansByFile,
                                              const PathToGateIdByFile& pathToGateIdByFile) {
    std::vector<JSONValue::Object> layouts;
    const bool landscape = experimentIsLandscape(root);
    // Declared outside the loop so that ids do not repeat between pages.
    Counters counters;
    const auto pages = root.findAll("Layout");
    for (size_t index = 0; index < pages.size(); ++index)
        if (auto layout = convertPage(*pages[index], index, landscape, fileBySampleID, fileChansByFile,
                                      pathToGateIdByFile, counters))
            layouts.push_back(std::move(*layout));
    return layouts;
}

}  // namespace kestrilo::WspConvert
