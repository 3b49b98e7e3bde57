/*
 * Reads the axis transforms and the spillover matrix from the workspace's XML tree. Gate
 * conversion takes one path: collectChannelScales fills a map by raw parameter name, channelScale
 * looks a name up in it, and channelToDisplay turns the scale into two functions.
 * workspaceAxisSettings is a separate path over the same elements, keyed by channel label. The two
 * settle duplicates in opposite ways: in the scale map the first definition stays, in the axis
 * settings a later one overwrites, so the order of the scans matters in both.
 */
#include "flowjo_import/WspTransforms.h"

#include "flowjo_import/WXNode.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "plot_axes/FjBiexTable.h"

#include <algorithm>
#include <cmath>

namespace kestrilo::WspConvert {

namespace {

constexpr double kDefaultMaxRange = 1048576;
// Stands in for a logicle top that is zero, negative or not finite.
constexpr double kLogicleDefaultTop = 262144;
constexpr std::string_view kCompPrefix = "Comp-";

// Infinite or NaN attribute values count as unreadable: the emitted JSON cannot hold them.
double finiteNum(const WXNode& node, std::string_view name) {
    const double value = node.num(name);
    return std::isfinite(value) ? value : 0;
}

// Tells a missing or unreadable number apart from a written 0, which finiteNum cannot do for an
// infinite value.
std::optional<double> readFinite(const WXNode& node, std::string_view name) {
    const std::string* text = node.findAttr(name);
    if (!text) return std::nullopt;
    const auto value = NumberText::parseDouble(*text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Zero counts as not given, so an explicit 0 also takes the fallback; negative values pass
// through.
double orDefault(double value, double fallback) { return value != 0 ? value : fallback; }

// Falls back when the key is absent or holds no number. Unlike orDefault, it keeps a stored 0.
double scaleNumber(const ChannelScale& scale, std::string_view key, double fallback) {
    const auto it = scale.find(key);
    if (it == scale.end()) return fallback;
    return it->second.asDouble().value_or(fallback);
}

std::string_view withoutCompPrefix(std::string_view name) {
    return name.starts_with(kCompPrefix) ? name.substr(kCompPrefix.size()) : name;
}

// Takes the first parameter found under the element. An empty result means unnamed, and the
// callers skip such elements.
std::string parameterName(const WXNode& element) {
    const WXNode* parameter = element.findFirst("data-type:parameter");
    return parameter ? parameter->attr("data-type:name") : std::string();
}

}  // namespace

LogicleAsBiex logicleAsBiex(const WXNode& element) {
    LogicleAsBiex biex;
    const double top = finiteNum(element, "transforms:T");
    biex.max = top > 0 ? top : kLogicleDefaultTop;
    biex.pos = finiteNum(element, "transforms:M");
    biex.neg = finiteNum(element, "transforms:A");
    // The width basis grows by a hundred for each unit of W: W = 0 gives -1, W = 0.5 gives -10 and
    // W = 1 gives -100.
    const double width = -std::pow(10.0, 2 * finiteNum(element, "transforms:W"));
    // The power can overflow even for a finite W, for example W = 200; the width then becomes 0 so
    // that it can still be written as JSON.
    biex.width = std::isfinite(width) ? width : 0;
    const int64_t length = element.integer("transforms:length");
    biex.length = length != 0 ? length : 256;
    return biex;
}

void addChannelScale(const WXNode& element, std::string_view kind, const ChannelScale& extras,
                     ChannelScaleMap& scales) {
    std::string name = parameterName(element);
    // The first definition of a parameter stays and later ones are ignored, so the callers' scan
    // order sets the priority.
    if (name.empty() || scales.contains(name)) return;
    ChannelScale scale = extras;
    scale["kind"] = std::string(kind);
    // Logicle elements bring their top in the extras and it must not be replaced. For the others a
    // maxRange of 0 becomes 1048576.
    if (!scale.contains("maxRange"))
        scale["maxRange"] = orDefault(finiteNum(element, "transforms:maxRange"), kDefaultMaxRange);
    scale["minRange"] = finiteNum(element, "transforms:minRange");
    scales.emplace(std::move(name), std::move(scale));
}

// The order of the four loops is the priority between kinds, because addChannelScale keeps the
// first entry for a name. Moving a loop changes which scale a parameter with several definitions
// gets.
void scanTransformElements(const WXNode& node, ChannelScaleMap& scales) {
    for (const WXNode* element : node.findAll("transforms:biex")) {
        const int64_t length = element->integer("transforms:length");
        addChannelScale(*element, "biex",
                        {{"pos", finiteNum(*element, "transforms:pos")},
                         {"width", finiteNum(*element, "transforms:width")},
                         {"neg", finiteNum(*element, "transforms:neg")},
                         {"length", length != 0 ? length : 256}},
                        scales);
    }
    for (const WXNode* element : node.findAll("transforms:logicle")) {
        const LogicleAsBiex biex = logicleAsBiex(*element);
        addChannelScale(*element, "biex",
                        {{"pos", biex.pos},
                         {"width", biex.width},
                         {"neg", biex.neg},
                         {"length", biex.length},
                         {"maxRange", biex.max}},
                        scales);
    }
    for (const WXNode* element : node.findAll("transforms:linear")) addChannelScale(*element, "linear", {}, scales);
    for (const WXNode* element : node.findAll("transforms:log")) {
        addChannelScale(*element, "log",
                        {{"offset", orDefault(finiteNum(*element, "transforms:offset"), 1)},
                         {"decades", orDefault(finiteNum(*element, "transforms:decades"), 6)}},
                        scales);
    }
}

ChannelScaleMap collectChannelScales(const WXNode& root) {
    ChannelScaleMap scales;
    // This section is scanned first, so even its log scale beats a biexponential one for the same
    // parameter in "Transforms".
    if (const WXNode* transformations = root.findFirst("Transformations"))
        scanTransformElements(*transformations, scales);
    const WXNode* transforms = root.findFirst("Transforms");
    // Without a "Transforms" section the search covers the whole tree. Elements met a second time
    // change nothing, since their names are already in the map.
    scanTransformElements(transforms ? *transforms : root, scales);
    return scales;
}

const ChannelScale& defaultChannelScale() {
    // Static storage lets channelScale return a reference to it that stays valid after the call.
    static const ChannelScale scale{{"kind", "linear"}, {"maxRange", kDefaultMaxRange}, {"minRange", 0}};
    return scale;
}

// The exact name is tried first, so a scale stored for "Comp-FITC-A" beats one for "FITC-A". The
// reference points into the map or to the shared default, so the map must outlive its use.
const ChannelScale& channelScale(std::string_view name, const ChannelScaleMap& scales) {
    if (const auto it = scales.find(std::string(name)); it != scales.end()) return it->second;
    if (name.starts_with(kCompPrefix))
        if (const auto it = scales.find(std::string(withoutCompPrefix(name))); it != scales.end()) return it->second;
    return defaultChannelScale();
}

std::optional<int64_t> channelIndex(std::string_view name, std::span<const std::string> channels) {
    const std::string prefixed = std::string(kCompPrefix) + std::string(name);
    // The bare name comes first, the reverse of channelScale: when both "FITC-A" and "Comp-FITC-A"
    // are channels, either spelling gives the index of "FITC-A". The candidates are views, so the
    // prefixed string has to live through the loop.
    for (const std::string_view candidate : {withoutCompPrefix(name), name, std::string_view(prefixed)}) {
        const auto it = std::find(channels.begin(), channels.end(), candidate);
        if (it != channels.end()) return int64_t(it - channels.begin());
    }
    return std::nullopt;
}

DisplayMappings channelToDisplay(const ChannelScale* scale) {
    static const ChannelScale empty;
    // A null scale acts as an empty one, which gives the linear mapping with the default range.
    const ChannelScale& s = scale ? *scale : empty;
    std::string kind = "linear";
    // A kind that is missing or not text stays linear, and a kind other than "biex" or "log" also
    // reaches the linear mapping at the end.
    if (const auto it = s.find("kind"); it != s.end() && it->second.asString()) kind = *it->second.asString();
    const double maxRange = scaleNumber(s, "maxRange", kDefaultMaxRange);

    if (kind == "biex") {
        const auto table =
            FjBiexTable::getShared(scaleNumber(s, "length", 256), maxRange, scaleNumber(s, "pos", 4.5),
                                   scaleNumber(s, "neg", 0), scaleNumber(s, "width", -100));
        // Both functions divide by the same table's cr, which puts them on one display axis: data
        // values go through the table first, gate coordinates are already in its units.
        return {[table](double v) { return table->interp(v) / table->cr; },
                [table](double c) { return c / table->cr; }};
    }
    if (kind == "log") {
        const double x = std::max(scaleNumber(s, "offset", 1), 1.0);
        const double a = std::log10(x);
        // The floor of 1.01 times the offset keeps b above a, so the division below cannot be by
        // zero when maxRange is at or under the offset.
        const double b = std::log10(std::max(maxRange, 1.01 * x));
        // Values under the offset are raised to it and map to 0. With offset 1 and maxRange 10000,
        // a is 0 and b is 4, so the value 100 gives 0.5, as does gate coordinate 128.
        return {[x, a, b](double v) { return (std::log10(std::max(v, x)) - a) / (b - a); },
                [](double c) { return c / 256; }};
    }
    // The axis starts 2% of the range below zero. With maxRange 1000, lo is -20: the value 0 maps
    // to 20/1020, about 0.02, and 1000 maps to 1. Gate coordinates are first scaled from 0..256 to
    // data values, so 256 also maps to 1.
    const double lo = -0.02 * maxRange;
    return {[lo, maxRange](double v) { return (v - lo) / (maxRange - lo); },
            [lo, maxRange](double c) { return (c / 256 * maxRange - lo) / (maxRange - lo); }};
}

std::optional<std::string> transformParamLabel(const WXNode& element, const LabelByPnN& labelByPnN) {
    std::string name = parameterName(element);
    if (name.empty()) return std::nullopt;
    // A parameter without an entry in the label map is shown under its raw name.
    if (const auto it = labelByPnN.find(name); it != labelByPnN.end()) return it->second;
    return name;
}

AxisSettings workspaceAxisSettings(const WXNode& root, const LabelByPnN& labelByPnN) {
    // One section is read, the first that exists, unlike collectChannelScales, which combines two.
    const WXNode* node = root.findFirst("Transformations");
    if (!node) node = root.findFirst("Transforms");
    if (!node) node = &root;

    AxisSettings settings;
    // The loops run linear, log, biex, logicle, and each overwrites axisTrans for its label, so
    // the last kind found decides. Parameters stored by an earlier kind stay in their own object.
    for (const WXNode* element : node->findAll("transforms:linear")) {
        const auto label = transformParamLabel(*element, labelByPnN);
        if (!label) continue;
        settings.axisTrans[*label] = "linear";
        JSONValue::Object params;
        // A maximum must be positive, while a minimum may be 0 or negative. If neither can be
        // read, the label keeps its kind and gets no linParams entry.
        if (const auto max = readFinite(*element, "transforms:maxRange"); max && *max > 0) params["max"] = *max;
        if (const auto min = readFinite(*element, "transforms:minRange")) params["min"] = *min;
        if (!params.empty()) settings.linParams[*label] = std::move(params);
    }
    for (const WXNode* element : node->findAll("transforms:log")) {
        const auto label = transformParamLabel(*element, labelByPnN);
        if (!label) continue;
        settings.axisTrans[*label] = "log";
        const double offset = orDefault(finiteNum(*element, "transforms:offset"), 1);
        const double decades = orDefault(finiteNum(*element, "transforms:decades"), 6);
        // The top lies the given decades above the offset: offset 10 with 4 decades gives 100000,
        // and the defaults 1 and 6 give 1000000.
        const double max = offset * std::pow(10.0, decades);
        // A top beyond the doubles cannot be written; the label keeps its kind without parameters.
        if (std::isfinite(max)) settings.logParams[*label] = JSONValue::Object{{"min", offset}, {"max", max}};
    }
    for (const WXNode* element : node->findAll("transforms:biex")) {
        const auto label = transformParamLabel(*element, labelByPnN);
        if (!label) continue;
        settings.axisTrans[*label] = "biex";
        // Two fallbacks apply: an empty maxRange text keeps 262144, while a text that is present
        // but reads as 0, as infinite or as no number gives 1048576.
        double fjMax = 262144;
        if (const std::string text = element->attr("transforms:maxRange"); !text.empty()) {
            const auto value = NumberText::parseDouble(text);
            fjMax = (value && std::isfinite(*value) && *value != 0) ? *value : kDefaultMaxRange;
        }
        const int64_t length = element->integer("transforms:length");
        settings.biexParams[*label] = JSONValue::Object{{"fjPos", finiteNum(*element, "transforms:pos")},
                                                        {"fjWidth", finiteNum(*element, "transforms:width")},
                                                        {"fjNeg", finiteNum(*element, "transforms:neg")},
                                                        {"fjLength", length != 0 ? length : 256},
                                                        {"fjMax", fjMax}};
    }
    for (const WXNode* element : node->findAll("transforms:logicle")) {
        const auto label = transformParamLabel(*element, labelByPnN);
        if (!label) continue;
        settings.axisTrans[*label] = "biex";
        const LogicleAsBiex biex = logicleAsBiex(*element);
        settings.biexParams[*label] = JSONValue::Object{{"fjPos", biex.pos},
                                                        {"fjWidth", biex.width},
                                                        {"fjNeg", biex.neg},
                                                        {"fjLength", biex.length},
                                                        {"fjMax", biex.max}};
    }
    return settings;
}

std::optional<JSONValue> spilloverObject(const WXNode& root) {
    const WXNode* matrix = root.findFirst("transforms:spilloverMatrix");
    if (!matrix) return std::nullopt;

    std::vector<std::string> names;
    if (const WXNode* parameters = matrix->child("data-type:parameters"))
        for (const auto& parameter : parameters->children)
            if (parameter->tag == "data-type:parameter")
                if (std::string name = parameter->attr("data-type:name"); !name.empty()) names.push_back(std::move(name));

    std::vector<std::vector<double>> rows;
    for (const auto& spillover : matrix->children) {
        if (spillover->tag != "transforms:spillover") continue;
        // The new row is already in the list while its cells are read, so rows.size() in the log
        // message is its number counted from 1.
        std::vector<double>& row = rows.emplace_back();
        for (const auto& coefficient : spillover->children) {
            if (coefficient->tag != "transforms:coefficient") continue;
            const std::optional<double> value = readFinite(*coefficient, "transforms:value");
            if (!value)
                RepairLog::add("WspConverter", "spillover cell without a number read as 0: row " +
                                                   NumberText::integer(rows.size()) + ", column " +
                                                   NumberText::integer(row.size() + 1));
            // An unreadable cell still takes its place as 0; leaving it out would shift the later
            // coefficients of the row to the wrong columns.
            row.push_back(value.value_or(0));
        }
    }

    const size_t n = names.size();
    // Testing for zero names first makes rows.front() valid, since the row count then equals a
    // nonzero n. The first row must have exactly n cells; later rows may have more, and the extra
    // cells are not read.
    if (n == 0 || rows.size() != n || rows.front().size() != n) return std::nullopt;
    for (const auto& row : rows)
        if (row.size() < n) return std::nullopt;

    // The same kept indices select rows and columns, so the matrix stays square and in step with
    // its names. For "FSC-A", "FSC-H" and "FITC-A" the indices 0 and 2 remain, giving a 2 by 2
    // matrix. If no channel is kept, the result holds two empty lists.
    std::vector<size_t> kept;
    for (size_t i = 0; i < n; ++i)
        if (!names[i].ends_with("-H") && !names[i].ends_with("-W")) kept.push_back(i);

    JSONValue::Array keptNames, mat;
    for (const size_t r : kept) {
        keptNames.emplace_back(names[r]);
        JSONValue::Array row;
        for (const size_t c : kept) row.emplace_back(rows[r][c]);
        mat.emplace_back(std::move(row));
    }
    return JSONValue(JSONValue::Object{{"names", std::move(keptNames)}, {"mat", std::move(mat)}});
}

}  // namespace kestrilo::WspConvert
