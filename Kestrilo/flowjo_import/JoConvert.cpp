/*
 * Turns the bytes of a .jo file into the JSON text of a workspace. convertJoToVlox first collects
 * samples and gates and writes a file entry for each sample with its kept channels, converted
 * gates and keywords. It then locates the layout pages, picks one scale for them all and writes
 * each page's plots and text boxes. Layouts are built from the finished file entries, so a plot's
 * channel positions and gate ids are looked up there, not in the raw samples. Gates and plots that
 * cannot be resolved are dropped, while a file with no sample is refused.
 */
#include "flowjo_import/JoConvert.h"

#include "flowjo_import/JoImportError.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kestrilo {
namespace {

using JoConvert::AxisParams;

// Fractions handed to the progress callback as each stage of convertJoToVlox ends; they must keep
// rising in stage order.
constexpr double kProgressMagic = 0.05, kProgressSamples = 0.2, kProgressGates = 0.4, kProgressFiles = 0.6,
                 kProgressLayouts = 0.9, kProgressDone = 1.0;

std::string decimal(int64_t v) { return NumberText::integer(v); }

// The result points into the sample's own map, so it must not outlive the sample. Null means the
// keyword is absent, which differs from present but empty.
const std::string* keywordOf(const JoSample& sample, const std::string& key) {
    const auto it = sample.keywords.find(key);
    return it == sample.keywords.end() ? nullptr : &it->second;
}

// The kept channels of a sample with the parameters of each.
struct SampleChannels {
    // chans, chansS and params run in parallel: one index serves all three, and it is the index
    // that gates and plots store.
    std::vector<std::string> chans;
    std::vector<std::string> chansS;
    std::vector<AxisParams> params;
    std::unordered_map<std::string, int64_t> chanIndex;  // first position of each name in chans
};

// First positions of each text: a damaged file may pair thousands of channels with as many gates.
std::unordered_map<std::string, int64_t> firstPositions(const std::vector<std::string>& names) {
    std::unordered_map<std::string, int64_t> index;
    // try_emplace leaves an existing key alone, so {"A", "B", "A"} gives A = 0 and B = 1.
    for (size_t i = 0; i < names.size(); ++i) index.try_emplace(names[i], int64_t(i));
    return index;
}

std::optional<int64_t> lookUp(const std::unordered_map<std::string, int64_t>& index, const std::string& name) {
    const auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    // The size test must come first: without it the subtraction would wrap for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The -H and -P twins of an -A channel carry no information the gates here need.
SampleChannels keptChannels(const JoSample& sample) {
    // The stems are gathered in a pass of their own because a twin may be listed before its area
    // channel. With FSC-A, FSC-H and SSC-H, the stem "fsc" removes FSC-H, while SSC-H stays
    // because no SSC-A exists.
    std::vector<std::string> lower;
    lower.reserve(sample.channels.size());
    std::unordered_set<std::string> areaStems;
    for (const std::string& name : sample.channels) {
        lower.push_back(Unicode::lowercased(name));
        if (endsWith(lower.back(), "-a")) areaStems.insert(lower.back().substr(0, lower.back().size() - 2));
    }
    SampleChannels kept;
    for (size_t i = 0; i < sample.channels.size(); ++i) {
        const std::string& l = lower[i];
        if ((endsWith(l, "-h") || endsWith(l, "-p")) && areaStems.contains(l.substr(0, l.size() - 2))) continue;
        // Keywords are numbered by the original position from 1, not by the kept one. If FSC-H is
        // dropped from FSC-A, FSC-H, FITC-A, then FITC-A lands at index 1 but still reads $P3E and
        // $P3R.
        const std::string n = decimal(int64_t(i) + 1);
        const std::string* pnE = keywordOf(sample, "$P" + n + "E");
        const std::string* pnR = keywordOf(sample, "$P" + n + "R");
        kept.chans.push_back(sample.channels[i]);
        // A missing second name becomes an empty text, so the lists stay the same length.
        kept.chansS.push_back(i < sample.channelsS.size() ? sample.channelsS[i] : std::string());
        kept.params.push_back(JoConvert::joAxisParams(pnE ? std::optional<std::string_view>(*pnE) : std::nullopt,
                                                      pnR ? std::optional<std::string_view>(*pnR) : std::nullopt));
    }
    kept.chanIndex = firstPositions(kept.chans);
    return kept;
}

std::string axisKind(const std::string& name, const AxisParams& params) {
    // Positive decades decide at once. Otherwise the name does, in any letter case, and a name
    // with neither FSC nor TIME in it falls through to "log".
    if (params.decades > 0) return "log";
    const std::string upper = Unicode::uppercased(name);
    if (upper.find("FSC") != std::string::npos || upper.find("TIME") != std::string::npos) return "linear";
    return "log";
}

std::optional<int64_t> indexIn(std::span<const std::string> names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return int64_t(it - names.begin());
}

JSONValue point(double x, double y) { return JSONValue(JSONValue::Array{JSONValue(x), JSONValue(y)}); }

// One gate as the workspace stores it; none when a channel is not kept or a coordinate does not convert
// to a finite number (a damaged $PnE or $PnR must not stop the whole workspace from being written).
std::optional<JSONValue::Object> gateJSON(const JoGate& gate, int64_t index, const std::optional<std::string>& parentId,
                                          const SampleChannels& channels) {
    // Both axes must resolve before the parameters are read, since the positions index
    // channels.params directly.
    const std::optional<int64_t> xIndex = lookUp(channels.chanIndex, gate.xName);
    const std::optional<int64_t> yIndex = lookUp(channels.chanIndex, gate.yName);
    if (!xIndex || !yIndex) return std::nullopt;
    const AxisParams& xp = channels.params[size_t(*xIndex)];
    const AxisParams& yp = channels.params[size_t(*yIndex)];
    std::vector<std::pair<double, double>> pts;
    pts.reserve(gate.pts.size());
    for (const auto& [x, y] : gate.pts) {
        const double cx = JoConvert::joConvertCoordinate(x, xp), cy = JoConvert::joConvertCoordinate(y, yp);
        if (!std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
        pts.emplace_back(cx, cy);
    }

    JSONValue::Object g;
    // The number is the gate's place in the scanned list, so dropped gates leave gaps such as jg0,
    // jg2. fileEntry builds the same text for its map key and order, and the two must agree.
    g["id"] = "jg" + decimal(index);
    g["parentId"] = parentId ? JSONValue(*parentId) : JSONValue(nullptr);
    g["xChan"] = *xIndex;
    g["yChan"] = *yIndex;
    g["color"] = "#2f6fed";
    g["name"] = gate.name;
    // Built from the name alone, so gates of the same name in different samples carry the same
    // linkId.
    g["linkId"] = "jo:" + gate.name;
    g["unique"] = false;
    JSONValue::Object geom;
    // The rectangle test sees converted coordinates. A Tpy4 gate that fails it is written as a
    // polygon with its points in their stored order.
    if (gate.type == "Tpy4" && pts.size() == 4 && JoConvert::isJoRectGate(pts)) {
        g["type"] = "rect";
        // The corners may come in any order: (1,5), (3,5), (3,9), (1,9) gives x0 = 1, x1 = 3, y0 =
        // 5 and y1 = 9. The results are iterators into pts, which therefore must stay unchanged
        // until they are read.
        const auto [minX, maxX] = std::minmax_element(pts.begin(), pts.end(),
                                                      [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto [minY, maxY] = std::minmax_element(pts.begin(), pts.end(),
                                                      [](const auto& a, const auto& b) { return a.second < b.second; });
        geom["x0"] = minX->first;
        geom["x1"] = maxX->first;
        geom["y0"] = minY->second;
        geom["y1"] = maxY->second;
    } else {
        g["type"] = "poly";
        JSONValue::Array poly;
        poly.reserve(pts.size());
        for (const auto& [x, y] : pts) poly.push_back(point(x, y));
        geom["poly"] = std::move(poly);
    }
    g["geom"] = std::move(geom);
    return g;
}

JSONValue stringArray(const std::vector<std::string>& texts) {
    JSONValue::Array array;
    array.reserve(texts.size());
    for (const std::string& t : texts) array.emplace_back(t);
    return array;
}

JSONValue::Object fileEntry(const JoSample& sample, const SampleChannels& channels, const std::vector<JoGate>& gates) {
    JSONValue::Object gateMap;
    JSONValue::Array gateOrder;
    // A dropped gate's children hang from the last gate written before it, so the chain stays whole.
    std::optional<std::string> parent;
    for (size_t i = 0; i < gates.size(); ++i) {
        // The list is treated as one chain, each gate inside the one written before it. If gate 1
        // of 0, 1, 2 is dropped, jg2 gets jg0 as its parent, and the first gate written gets null.
        std::optional<JSONValue::Object> g = gateJSON(gates[i], int64_t(i), parent, channels);
        if (!g) continue;
        std::string id = "jg" + decimal(int64_t(i));
        parent = id;
        gateOrder.emplace_back(id);
        gateMap[std::move(id)] = std::move(*g);
    }
    JSONValue::Object keywords;
    for (const auto& [key, value] : sample.keywords) keywords[key] = value;

    JSONValue::Object entry;
    entry["name"] = sample.name;
    entry["chans"] = stringArray(channels.chans);
    entry["chansS"] = stringArray(channels.chansS);
    entry["gates"] = std::move(gateMap);
    entry["gateOrder"] = std::move(gateOrder);
    entry["keywords"] = std::move(keywords);
    entry["ver"] = 1;
    return entry;
}

std::vector<std::string> textsOf(const JSONValue* array) {
    std::vector<std::string> texts;
    if (!array || !array->asArray()) return texts;
    // An element that is not a string becomes an empty text rather than being skipped, so later
    // positions still match the array.
    for (const JSONValue& v : *array->asArray()) texts.push_back(v.asString() ? *v.asString() : std::string());
    return texts;
}

// What the plots of a page need of one file entry, read once per sample and page.
struct EntryLookup {
    std::unordered_map<std::string, int64_t> chans, chansS;
    std::unordered_map<std::string, std::string> gateIdByName;
};

EntryLookup lookupOf(const JSONValue::Object& entry) {
    EntryLookup lookup;
    // Yields a pointer into entry, or null for a missing key, which textsOf reads as an empty
    // list.
    const auto member = [&](std::string_view key) {
        const auto it = entry.find(key);
        return it == entry.end() ? nullptr : &it->second;
    };
    lookup.chans = firstPositions(textsOf(member("chans")));
    lookup.chansS = firstPositions(textsOf(member("chansS")));
    const JSONValue* gates = member("gates");
    // Without gates the channel lookups are still good, so plots can be placed and merely lose
    // their population.
    if (!gates || !gates->asObject()) return lookup;
    // Several gates may share a name: the first in display order wins, so the choice is stable.
    for (const std::string& id : textsOf(member("gateOrder"))) {
        const JSONValue* g = (*gates)[id];
        const JSONValue* name = g ? (*g)["name"] : nullptr;
        if (name && name->asString()) lookup.gateIdByName.try_emplace(*name->asString(), id);
    }
    return lookup;
}

// Which gate of the sample is the plotted population: the last path component, matched by name.
JSONValue popIdFor(const std::string& population, const EntryLookup& lookup) {
    // Null stands for the whole sample. An unmatched name also ends as null, so the plot is kept
    // without a gate.
    if (population.empty() || population == "Ungated") return nullptr;
    // "Lymphocytes/CD3+" is looked up as "CD3+"; a path without a slash is used whole.
    const size_t slash = population.rfind('/');
    const std::string last = slash == std::string::npos ? population : population.substr(slash + 1);
    const auto it = lookup.gateIdByName.find(last);
    if (it == lookup.gateIdByName.end()) return nullptr;
    return it->second;
}

struct ItemBox {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

ItemBox boxOf(const std::vector<JoLayoutItem>& items) {
    ItemBox box;
    // An empty page returns zeros here; otherwise the infinities below would reach the caller's
    // width and height.
    if (items.empty()) return box;
    // Starting from infinities lets the first item set all four sides, even at negative positions.
    box.minX = box.minY = std::numeric_limits<double>::infinity();
    box.maxX = box.maxY = -std::numeric_limits<double>::infinity();
    for (const JoLayoutItem& item : items) {
        box.minX = std::min(box.minX, double(item.rect.x));
        box.minY = std::min(box.minY, double(item.rect.y));
        box.maxX = std::max(box.maxX, double(item.rect.x) + double(item.rect.w));
        box.maxY = std::max(box.maxY, double(item.rect.y) + double(item.rect.h));
    }
    return box;
}

JSONValue::Object defaultLayout() {
    JSONValue::Object layout;
    layout["id"] = "lay0";
    layout["name"] = "Layout 1";
    layout["items"] = JSONValue::Array{};
    layout["annots"] = JSONValue::Array{};
    layout["sel"] = nullptr;
    layout["selSet"] = JSONValue::Array{};
    layout["paper"] = "794x1123";
    return layout;
}

void report(const JoProgress& progress, double fraction) {
    // An empty callback is allowed and means that nobody is listening.
    if (progress) progress(fraction);
}

}  // namespace

namespace JoConvert {

AxisParams joAxisParams(std::optional<std::string_view> pnE, std::optional<std::string_view> pnR) {
    // A missing $PnE counts as "0,0", which means no decades and so no logarithm. "4,1" gives 4
    // decades and offset 1. Without a comma the whole text is read as decades, and text that does
    // not parse counts as 0.
    const std::string_view e = pnE.value_or("0,0");
    const size_t comma = e.find(',');
    AxisParams params;
    params.decades = NumberText::parseDouble(e.substr(0, comma)).value_or(0);
    double offset = 0;
    if (comma != std::string_view::npos) offset = NumberText::parseDouble(e.substr(comma + 1)).value_or(0);
    // joConvertCoordinate divides by the offset, so "4,0" must yield 1 here, not 0.
    params.offset = offset > 0 ? offset : 1;
    params.range = pnR ? NumberText::parseDouble(*pnR).value_or(1024) : 1024;
    return params;
}

// Maps a stored value to a position on the channel scale. With 4 decades, offset 1 and range 1024,
// the value 100 becomes 1024 * 2 / 4 = 512. A value below the offset comes out negative.
double joConvertCoordinate(double v, const AxisParams& params) {
    // The negated comparisons also catch NaN: NaN decades leave v as it is, and a NaN v becomes 0,
    // as do zero and negative values, which have no logarithm.
    if (!(params.decades > 0)) return v;
    if (!(v > 0)) return 0;
    return params.range * std::log10(v / params.offset) / params.decades;
}

bool isJoRectGate(std::span<const std::pair<double, double>> pts) {
    // Rounding to millionths makes values equal that differ by conversion noise: 512 and
    // 512.0000001 both become 512000000. A third distinct x or y ends the test early.
    std::set<double> xs, ys;
    for (const auto& [x, y] : pts) {
        xs.insert(std::round(x * 1'000'000));
        ys.insert(std::round(y * 1'000'000));
        if (xs.size() > 2 || ys.size() > 2) return false;
    }
    // Exactly two of each are needed, so points that all share one x or one y do not pass.
    return xs.size() == 2 && ys.size() == 2;
}

double joLayoutScale(const std::vector<std::vector<JoLayoutItem>>& pages) {
    // The smallest factor wins, so the tightest page fits and all pages keep the same relative
    // size.
    double scale = std::numeric_limits<double>::infinity();
    for (const std::vector<JoLayoutItem>& items : pages) {
        if (items.empty()) continue;
        const ItemBox box = boxOf(items);
        // The floor of 1 keeps a page whose items have no extent from dividing by zero.
        const double width = std::max(box.maxX - box.minX, 1.0), height = std::max(box.maxY - box.minY, 1.0);
        // 746 and 1075 are the paper sides 794 and 1123 less twice the margin of 24 that
        // joLayoutJSON adds. A page of 2150 x 746 is wider than high and gets min(1075 / 2150, 746
        // / 746) = 0.5.
        const double factor = width > height ? std::min(1075 / width, 746 / height) : std::min(746 / width, 1075 / height);
        scale = std::min(scale, factor);
    }
    // With every page empty the scale is still infinite here, and 1 is used instead.
    return std::isfinite(scale) && scale > 0 ? scale : 1;
}

std::optional<int64_t> joChannelIndex(std::string_view name, std::span<const std::string> chans,
                                      std::span<const std::string> chansS) {
    // A name found in chans wins even if chansS has it at another position. joLayoutJSON follows
    // the same order through its hash lookups.
    if (const auto i = indexIn(chans, name)) return i;
    return indexIn(chansS, name);
}

JSONValue::Object joLayoutJSON(int64_t pageIndex, const std::optional<std::string>& pageName,
                               const std::vector<JoLayoutItem>& items, const JSONValue::Object& files,
                               int64_t& counter, double scale) {
    // Positions are measured from the corner of the page's own items, so where the page lay in the
    // source does not matter.
    const ItemBox box = boxOf(items);
    const double spanW = std::max(box.maxX - box.minX, 1.0);
    std::unordered_map<std::string, EntryLookup> lookups;
    JSONValue::Array plots, annots;
    for (const JoLayoutItem& item : items) {
        // With minX 100, an item at 300 and scale 0.5, x is 0.5 * 200 + 24 = 124. Sizes are scaled
        // without the margin and never fall below 10.
        const double x = std::round(scale * (double(item.rect.x) - box.minX) + 24);
        const double y = std::round(scale * (double(item.rect.y) - box.minY) + 24);
        const double w = std::max(std::round(scale * double(item.rect.w)), 10.0);
        const double h = std::max(std::round(scale * double(item.rect.h)), 10.0);
        // An item of another kind also becomes text if it has words but no x channel. One with
        // neither is skipped further down.
        const bool asText = item.kind == "Ttxt" || (item.xChan.empty() && !item.text.empty());
        if (asText) {
            JSONValue::Object a;
            a["id"] = "A" + decimal(counter);
            a["type"] = "text";
            a["x"] = x;
            a["y"] = y;
            a["text"] = item.text;
            // Rounded to a tenth and held to at least 4: font size 24 at scale 0.5 gives 9. A size
            // of zero or less gives a plain 12, which is not scaled.
            a["size"] = item.fontSize > 0 ? std::max(std::round(scale * item.fontSize * 0.75 * 10) / 10, 4.0) : 12.0;
            a["color"] = "#000000";
            a["textAlign"] = "left";
            a["autoWidth"] = true;
            annots.emplace_back(std::move(a));
            // Text and plots draw from one counter that runs on across pages, as in A0, L1, A2, so
            // the numbers do not repeat. Skipped items use none up.
            ++counter;
            continue;
        }
        if (item.xChan.empty()) continue;
        // item.sample must be a key of files, because the plot written below refers to its data by
        // that name.
        const auto fileIt = files.find(item.sample);
        if (fileIt == files.end() || !fileIt->second.asObject()) continue;
        const JSONValue::Object& entry = *fileIt->second.asObject();
        const auto chansIt = entry.find("chans");
        if (chansIt == entry.end() || !chansIt->second.asArray()) continue;
        auto lookupIt = lookups.find(item.sample);
        if (lookupIt == lookups.end()) lookupIt = lookups.emplace(item.sample, lookupOf(entry)).first;
        const EntryLookup& lookup = lookupIt->second;
        const auto channelIndex = [&](const std::string& name) {
            if (const auto i = lookUp(lookup.chans, name)) return i;
            return lookUp(lookup.chansS, name);
        };
        const std::optional<int64_t> xChan = channelIndex(item.xChan);
        // An x channel that cannot be found drops the plot, whereas a missing or unknown y channel
        // only turns it into a histogram.
        if (!xChan) continue;
        const std::optional<int64_t> yChan = item.yChan.empty() ? std::nullopt : channelIndex(item.yChan);

        JSONValue::Object p;
        p["id"] = "L" + decimal(counter);
        p["_fname"] = item.sample;
        p["fileId"] = item.sample;
        p["popId"] = popIdFor(item.population, lookup);
        p["xChan"] = *xChan;
        p["yChan"] = yChan ? JSONValue(*yChan) : JSONValue(nullptr);
        p["xCof"] = 1000;
        p["yCof"] = 1000;
        // The pseudocolour flag counts only when there is a y channel.
        p["graphType"] = !yChan ? "hist" : item.pseudocolor ? "pseudo" : "dot";
        p["resolution"] = 256;
        p["layoutDpi"] = 96;
        p["showPct"] = false;
        p["showMFI"] = false;
        p["showGeoMean"] = false;
        p["showMedianStat"] = false;
        p["statNumOnly"] = true;
        p["x"] = x;
        p["y"] = y;
        p["w"] = w;
        p["h"] = h;
        plots.emplace_back(std::move(p));
        ++counter;
    }
    JSONValue::Object layout;
    layout["id"] = "lay" + decimal(pageIndex);
    // The id counts from 0 and the fallback name from 1, so an unnamed first page is "lay0" and
    // "Layout 1".
    layout["name"] = pageName && !pageName->empty() ? *pageName : "Layout " + decimal(pageIndex + 1);
    layout["items"] = std::move(plots);
    layout["annots"] = std::move(annots);
    layout["sel"] = nullptr;
    layout["selSet"] = JSONValue::Array{};
    // The width at the shared scale decides, not the page's own shape: a span of 1500 at 0.7 is
    // 1050 and takes the wide paper, while at 0.4 it is 600 and takes the tall one.
    layout["paper"] = scale * spanW > 746 ? "1123x794" : "794x1123";
    return layout;
}

}  // namespace JoConvert

std::string convertJoToVlox(ByteView data, const JoProgress& progress) {
    if (!JoWorkspace::isJoFile(data)) throw JoImportError::notJoFile();
    report(progress, kProgressMagic);

    const std::vector<JoSample> samples = JoWorkspace::scanSamples(data);
    if (samples.empty()) throw JoImportError::unsupported("サンプル(埋め込み FCS TEXT)が1件も見つからない");
    report(progress, kProgressSamples);

    // Samples must be scanned before gates, because their channel names are what the gate scan is
    // given to work with.
    const std::unordered_set<std::string> channelNames = JoWorkspace::channelNameSet(samples);
    const std::vector<JoGate> gates = JoWorkspace::scanGates(data, channelNames);
    report(progress, kProgressGates);

    const auto gatesByName = JoWorkspace::gatesBySampleName(samples, gates);

    JSONValue::Object files, axisTrans;
    JSONValue::Array fileNames;
    std::unordered_set<std::string> sampleNames;
    // Serves samples that have no gates, whose entries are then written with an empty gate map.
    static const std::vector<JoGate> kNoGates;
    for (const JoSample& sample : samples) {
        const SampleChannels channels = keptChannels(sample);
        for (size_t i = 0; i < channels.chans.size(); ++i)
            axisTrans[channels.chans[i]] = axisKind(channels.chans[i], channels.params[i]);
        const auto it = gatesByName.find(sample.name);
        files[sample.name] = fileEntry(sample, channels, it == gatesByName.end() ? kNoGates : it->second);
        // With a repeated sample name the later entry replaces the earlier one in files, and the
        // name is listed once. The set must be complete before the page loop, which matches layout
        // items against it.
        if (sampleNames.insert(sample.name).second) fileNames.emplace_back(sample.name);
    }
    report(progress, kProgressFiles);

    const std::vector<JoWorkspace::PageName> pageNames = JoWorkspace::scanPageNames(data);
    std::vector<std::optional<std::string>> pageTitles;
    std::vector<std::vector<JoLayoutItem>> pages;
    int64_t from = 0;
    for (const JoWorkspace::ObjectMap& map : JoWorkspace::scanObjectMaps(data)) {
        const int64_t to = map.position;
        // Text boxes are tried first and sample names only when those give no base. The search
        // runs from the previous object map to this one.
        std::optional<int64_t> base = JoWorkspace::calibrateByTextBoxes(data, map.entries, from, to);
        if (!base) base = JoWorkspace::calibrateBySampleNames(data, map.entries, from, to, sampleNames);
        // Moved on before the checks that may skip this map, so the next search does not start
        // over in its range.
        from = map.position;
        if (!base) continue;
        std::vector<JoLayoutItem> items =
            JoWorkspace::scanLayoutItems(data, map.entries, *base, map.position, sampleNames, channelNames);
        // Empty pages are left out before anything is stored, so pages and pageTitles stay
        // parallel and page numbers count only the pages written.
        if (items.empty()) continue;
        // Page names come in file order: the last one below the base names the page.
        const auto after = std::partition_point(pageNames.begin(), pageNames.end(),
                                                [&](const JoWorkspace::PageName& n) { return n.position < *base; });
        std::optional<std::string> title;
        // With names at 100, 500 and 900 and a base of 600, the one at 500 is taken. If none lies
        // below the base the title stays empty and the page gets a numbered name.
        if (after != pageNames.begin()) title = std::prev(after)->name;
        pageTitles.push_back(std::move(title));
        pages.push_back(std::move(items));
    }

    JSONValue::Array layouts;
    if (pages.empty()) {
        layouts.emplace_back(defaultLayout());
    } else {
        // Needs every page collected first, since the scale is shared.
        const double scale = JoConvert::joLayoutScale(pages);
        int64_t counter = 0;
        for (size_t k = 0; k < pages.size(); ++k)
            layouts.emplace_back(JoConvert::joLayoutJSON(int64_t(k), pageTitles[k], pages[k], files, counter, scale));
    }
    report(progress, kProgressLayouts);

    JSONValue::Object top;
    top["version"] = 7;
    // Moved out only now, because the layouts above still read channels and gates from files.
    top["files"] = std::move(files);
    JSONValue::Object allSamples;
    allSamples["name"] = "All Samples";
    allSamples["all"] = true;
    top["groups"] = JSONValue::Array{JSONValue(std::move(allSamples))};
    top["axisTrans"] = std::move(axisTrans);
    top["biexParams"] = JSONValue::Object{};
    top["logParams"] = JSONValue::Object{};
    top["layouts"] = std::move(layouts);
    top["activeLayout"] = 0;
    top["fileNames"] = std::move(fileNames);
    top["fcsFolder"] = nullptr;
    top["fileFolders"] = JSONValue::Object{};
    top["_convertedFrom"] = "FlowJo .jo (旧 Mac バイナリ)";

    std::string text = JSONValue(std::move(top)).write();
    // Checking the finished text covers every name, keyword and label taken from the file in a
    // single test.
    if (!Unicode::isValidUtf8(text)) throw JoImportError::unsupported("JSON 直列化に失敗");
    report(progress, kProgressDone);
    return text;
}

}  // namespace kestrilo
