/*
 * Turns the text of a FlowJo .wsp document into workspace JSON text. convertWspToVlox parses it,
 * refuses older formats and hands the tree to buildVloxFromWspTree, which first collects lookup
 * tables (scales, file names by sample ID, group indices by name and population path) and then
 * converts the samples in parallel. Steps that depend on order, such as logging, colouring and
 * marking unlike linked gates, run one after another once that pass is over. Layout pages follow,
 * because they need each file's channels and gate IDs. Link colours live on between calls in
 * linkColor.
 */
#include "flowjo_import/WspConverter.h"

#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspGates.h"
#include "flowjo_import/WspRegex.h"
#include "flowjo_import/WspRichText.h"
#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"
#include "sample_data/FCSChannelPolicy.h"
#include "sample_data/Localization.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace kestrilo {

namespace {

const char* messageFor(WspConverterError::Code code) {
    switch (code) {
    case WspConverterError::Code::xmlParse: return "WSP XMLのパースに失敗しました";
    case WspConverterError::Code::utf8: return "JSON変換に失敗しました";
    case WspConverterError::Code::olderFormat:
        return "このFlowJoワークスペースは古い形式（FlowJo 9 以前）のため読み込めません";
    }
    return "";
}

void reportProgress(const ConversionProgress& progress, double fraction) {
    // An empty callback is allowed and reports nothing.
    if (progress) progress(fraction);
}

// FlowJo 9 and earlier write a workspace version of 2.0 or below and their gates without the Gating-ML
// prefix; converting one would give samples without a single gate, so it is refused instead.
bool isOlderWorkspaceFormat(const WXNode& root) {
    if (root.tag != "Workspace") return false;
    const std::string version = root.attr("version");
    // Only the part before the first dot counts: "2.0" gives 2 and is refused, "20.0" gives 20 and
    // goes on to the gate check. Without a dot the whole text is taken.
    const size_t dot = version.find('.');
    const std::optional<int64_t> major = NumberText::parseInt64(version.substr(0, dot));
    if (major && *major <= 2) return true;
    // A version above 2, or one that is not a number, is still refused here if a child element of
    // some Gate lacks the prefix. A workspace without gates passes.
    for (const WXNode* gate : root.findAll("Gate"))
        for (const auto& shape : gate->children)
            if (shape && !shape->tag.empty() && !shape->tag.starts_with("gating:")) return true;
    return false;
}

}  // namespace

// The text goes through Loc when the error is made, not when it is shown.
WspConverterError::WspConverterError(Code code) : code_(code), description_(Loc(messageFor(code))) {}

std::string convertWspToVlox(std::string_view wspText, const ConversionProgress& progress) {
    reportProgress(progress, 0.0);
    const auto root = parseWspTree(wspText);
    if (!root) throw WspConverterError(WspConverterError::Code::xmlParse);
    if (isOlderWorkspaceFormat(*root)) throw WspConverterError(WspConverterError::Code::olderFormat);
    reportProgress(progress, 0.05);
    JSONValue::Object body = WspConvert::buildVloxFromWspTree(*root, progress);
    // Full progress is reported before the JSON is written, so a caller can see 1.0 and still get
    // an exception from the writer or the UTF-8 check.
    reportProgress(progress, 1.0);
    std::string text = JSONValue(std::move(body)).write();
    if (!Unicode::isValidUtf8(text)) throw WspConverterError(WspConverterError::Code::utf8);
    return text;
}

namespace WspConvert {

namespace {

// Both patterns are anchored at each end, so "$P12N" gives 12 while "$P12NX" matches nothing. The
// single group must stay the number, since parameterNumber reads group 1.
constexpr std::string_view kPnNPattern = "^\\$P(\\d+)N$";
constexpr std::string_view kPnSPattern = "^\\$P(\\d+)S$";

// The parameter number of a keyword name matching the pattern; nothing when it does not match or
// the number does not fit an integer.
std::optional<int64_t> parameterNumber(std::string_view name, std::string_view pattern) {
    const auto groups = firstMatchGroups(name, pattern);
    if (!groups || groups->size() < 2) return std::nullopt;
    return NumberText::parseInt64((*groups)[1]);
}

// "$PnN" to its label ("$PnS" unless empty or "NA"), "-A" removed, from one sample's keywords.
LabelByPnN labelsFromKeywords(const WXNode& sample) {
    // Keyed by number rather than keyword text, so a name and its stain meet under one key in
    // whatever order the keywords come.
    std::map<int64_t, std::string> names, stains;
    for (const WXNode* keyword : sample.findAll("Keyword")) {
        const std::string name = keyword->attr("name");
        if (const auto n = parameterNumber(name, kPnNPattern))
            names[*n] = keyword->attr("value");
        else if (const auto s = parameterNumber(name, kPnSPattern))
            stains[*s] = keyword->attr("value");
    }
    LabelByPnN labels;
    for (const auto& [n, name] : names) {
        const auto stain = stains.find(n);
        // With $P3N "FITC-A" and $P3S "CD4" the entry maps "FITC-A" to "CD4"; with the stain
        // missing, empty or "NA" it maps "FITC-A" to "FITC". The key keeps its "-A", while a stain
        // ending in "-A" loses it too.
        std::string label = stain != stains.end() && !stain->second.empty() && stain->second != "NA" ? stain->second : name;
        if (label.ends_with("-A")) label.resize(label.size() - 2);
        labels[name] = std::move(label);
    }
    return labels;
}

std::vector<std::string> pathPieces(std::string_view uri) {
    std::string path = removeMatches(uri, "^file:");
    if (auto decoded = percentDecoded(path))
        path = std::move(*decoded);
    else
        path = std::string(uri);
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash the end of the path closes the last piece, and start then moves
        // past the size, which ends the loop. Repeated, leading and trailing slashes give empty
        // stretches that are skipped.
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) pieces.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return pieces;
}

// Collects paths such as "Lymph" and "Lymph/CD4", going down only through Population elements and
// their direct Subpopulations child. The set keeps one entry for siblings of the same name.
void addPopulationPaths(const WXNode& subpopulations, const std::string& parentPath, std::set<std::string>& out) {
    for (const auto& population : subpopulations.children) {
        if (population->tag != "Population") continue;
        const std::string name = population->attr("name");
        std::string path = parentPath.empty() ? name : parentPath + "/" + name;
        out.insert(path);
        if (const WXNode* children = population->child("Subpopulations")) addPopulationPaths(*children, path, out);
    }
}

// linkColor walks this list in order and starts again after the last entry.
const std::array<const char*, 10> kLinkPalette{"#e6194b", "#3cb44b", "#4363d8", "#f58231", "#911eb4",
                                               "#42d4f4", "#f032e6", "#bfef45", "#fabed4", "#469990"};

// An absolute difference, whatever the size of the numbers: 1000 and 1000.00005 count as equal.
constexpr double kGeometryTolerance = 0.0001;

// A vertex list: an array whose every element is an array of numbers.
std::optional<std::vector<std::pair<double, double>>> vertexEnds(const JSONValue& value) {
    const JSONValue::Array* points = value.asArray();
    if (!points) return std::nullopt;
    std::vector<std::pair<double, double>> ends;
    ends.reserve(points->size());
    for (const JSONValue& point : *points) {
        const JSONValue::Array* coords = point.asArray();
        if (!coords) return std::nullopt;
        for (const JSONValue& c : *coords)
            if (c.kind() != JSONValue::Kind::Number) return std::nullopt;
        // An empty point counts as (0, 0) instead of failing the list, and a point with one number
        // uses it for both ends.
        if (coords->empty())
            ends.emplace_back(0.0, 0.0);
        else
            ends.emplace_back(*coords->front().asDouble(), *coords->back().asDouble());
    }
    return ends;
}

bool within(double a, double b) { return std::fabs(a - b) <= kGeometryTolerance; }

// Two numbers are compared directly; otherwise both values must be vertex lists of equal length,
// compared point by point in stored order. The same polygon listed from another starting vertex
// therefore does not match, and neither does a number against a list.
bool geometryValuesEqual(const JSONValue& a, const JSONValue& b) {
    if (a.kind() == JSONValue::Kind::Number && b.kind() == JSONValue::Kind::Number)
        return within(*a.asDouble(), *b.asDouble());
    const auto pa = vertexEnds(a), pb = vertexEnds(b);
    if (!pa || !pb || pa->size() != pb->size()) return false;
    for (size_t i = 0; i < pa->size(); ++i)
        if (!within((*pa)[i].first, (*pb)[i].first) || !within((*pa)[i].second, (*pb)[i].second)) return false;
    return true;
}

const JSONValue* member(const JSONValue::Object& object, std::string_view key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

// A later gate of a link family that does not match the family's first gate is its own gate.
void markUniqueGates(const std::vector<std::string>& fileNames, JSONValue::Object& files) {
    // What the first gate of a link family held. An empty optional records that the member was
    // absent, which takes part in the comparison.
    struct First {
        std::optional<JSONValue> type, geom;
    };
    std::unordered_map<std::string, First> firstByLink;
    for (const std::string& fileName : fileNames) {
        // The entry and its gates and gateOrder members are used unchecked, so this may run only
        // after the builder has filled files for each listed name.
        JSONValue::Object* entry = files.at(fileName).asObject();
        JSONValue::Object* gates = entry->at("gates").asObject();
        for (const JSONValue& idValue : *entry->at("gateOrder").asArray()) {
            const std::string* id = idValue.asString();
            const auto found = id ? gates->find(*id) : gates->end();
            // An ID in the order list that has no gate is passed over, as is a gate whose link is
            // missing or not a string.
            if (found == gates->end()) continue;
            JSONValue::Object* gate = found->second.asObject();
            const JSONValue* linkValue = gate ? member(*gate, "linkId") : nullptr;
            const std::string* link = linkValue ? linkValue->asString() : nullptr;
            if (!link) continue;
            const JSONValue* type = member(*gate, "type");
            const JSONValue* geom = member(*gate, "geom");
            // Families span files: the first gate met, by file order and then gate order, is the
            // reference for the later ones. A change in either order can change which gates get
            // marked.
            const auto [it, isFirst] = firstByLink.try_emplace(*link);
            if (isFirst) {
                if (type) it->second.type = *type;
                if (geom) it->second.geom = *geom;
                continue;
            }
            const First& first = it->second;
            // A type present on one side only is a difference. The stored type is dereferenced
            // only once both are known to be present.
            const bool typeDiffers = bool(first.type) != bool(type) || (type && !(*first.type == *type));
            const bool unique = typeDiffers || !geometriesEqual(first.geom ? &*first.geom : nullptr, geom);
            // A matching gate gets no "unique" member at all, rather than a false one.
            if (unique) (*gate)["unique"] = true;
        }
    }
}

JSONValue stringArray(const std::vector<std::string>& values) {
    JSONValue::Array out;
    out.reserve(values.size());
    for (const std::string& v : values) out.emplace_back(v);
    return out;
}

JSONValue::Object defaultLayoutPage() {
    return JSONValue::Object{{"id", "lay0"},          {"name", "Layout 1"}, {"items", JSONValue::Array{}},
                             {"annots", JSONValue::Array{}}, {"sel", nullptr},     {"selSet", JSONValue::Array{}},
                             {"paper", "794x1123"}};
}

}  // namespace

// The last path piece; a URI without pieces, such as "/" or an empty one, comes back unchanged, so
// an empty URI gives an empty name.
std::string wspFileName(std::string_view uri) {
    const auto pieces = pathPieces(uri);
    return pieces.empty() ? std::string(uri) : pieces.back();
}

// All pieces but the last, each with a slash before it: "file:/data/run%201/a.fcs" gives
// "/data/run 1". A bare file name has no folder and gives nothing.
std::optional<std::string> wspFolder(std::string_view uri) {
    const auto pieces = pathPieces(uri);
    if (pieces.size() < 2) return std::nullopt;
    std::string folder;
    for (size_t i = 0; i + 1 < pieces.size(); ++i) folder += "/" + pieces[i];
    return folder;
}

std::set<std::string> groupPopulationPaths(const WXNode& groupNode) {
    std::set<std::string> paths;
    if (const WXNode* subpopulations = groupNode.child("Subpopulations")) addPopulationPaths(*subpopulations, "", paths);
    return paths;
}

std::unordered_map<std::string, std::set<std::string>> layoutAxisChannels(const WXNode& root,
                                                                          const FileBySampleID& fileBySampleID) {
    std::unordered_map<std::string, std::set<std::string>> channels;
    for (const WXNode* layout : root.findAll("Layout")) {
        for (const WXNode* chart : layout->findAll("ChartData")) {
            // The chart's first DataLayer alone decides the file, and all the chart's axis names
            // go to that file. Charts whose sample ID is unknown are left out.
            const WXNode* layer = chart->findFirst("DataLayer");
            if (!layer) continue;
            const auto file = fileBySampleID.find(layer->attr("sampleID"));
            if (file == fileBySampleID.end()) continue;
            std::set<std::string>& names = channels[file->second];
            const WXNode* graph = chart->findFirst("Graph");
            if (!graph) continue;
            for (const WXNode* axis : graph->findAll("Axis"))
                if (std::string name = axis->attr("name"); !name.empty()) names.insert(std::move(name));
        }
    }
    return channels;
}

std::string linkColor(const std::string& linkId) {
    // Shared by all conversions in the process: a link ID keeps its colour from one workspace to
    // the next, and the lock guards both table and counter.
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> colours;
    static uint64_t counter = 0;
    std::lock_guard<std::mutex> guard(lock);
    const auto [it, isNew] = colours.try_emplace(linkId);
    // The counter moves only for a new ID, so the eleventh distinct link gets the first colour
    // again. Colours depend on the order of first calls, so calling this from the parallel pass
    // would make them vary between runs.
    if (isNew) it->second = kLinkPalette[counter++ % kLinkPalette.size()];
    return it->second;
}

bool geometriesEqual(const JSONValue* a, const JSONValue* b) {
    const JSONValue::Object* da = a ? a->asObject() : nullptr;
    const JSONValue::Object* db = b ? b->asObject() : nullptr;
    // Unless both are objects there is nothing to compare by key: two absent geometries are equal,
    // and one absent against one present is not.
    if (!da || !db) return bool(a) == bool(b);
    const auto allMatch = [](const JSONValue::Object& one, const JSONValue::Object& other) {
        for (const auto& [key, value] : one) {
            // The "space" member is left out of the comparison, so it alone never makes two
            // geometries differ.
            if (key == "space") continue;
            const JSONValue* counterpart = member(other, key);
            if (!counterpart || !geometryValuesEqual(value, *counterpart)) return false;
        }
        return true;
    };
    // Checked both ways, because one direction would miss a key that only the other object has.
    return allMatch(*da, *db) && allMatch(*db, *da);
}

// Converts one sample without touching the other samples' results. Colours are not set here, and
// dropped lines are only collected, because both need a fixed order that the caller provides after
// the parallel pass.
SampleResult convertWspSample(const WXNode& sample, int64_t sampleIndex, const ChannelScaleMap& scales,
                              const PopPathToGroup& popPathToGroup, const GroupIndexByName& groupIndexByName,
                              const std::set<std::string>& layoutAxisChannels) {
    // Ordered by parameter number, so $P2N comes before $P10N, which sorting by keyword text would
    // reverse. Parameters with an empty name are left out below.
    std::map<int64_t, std::string> byNumber;
    for (const WXNode* keyword : sample.findAll("Keyword"))
        if (const auto n = parameterNumber(keyword->attr("name"), kPnNPattern)) byNumber[*n] = keyword->attr("value");
    std::vector<std::string> channels;
    for (auto& [n, name] : byNumber)
        if (!name.empty()) channels.push_back(std::move(name));

    const WXNode* sampleNode = sample.child("SampleNode");
    const WXNode* subpopulations = sampleNode ? sampleNode->child("Subpopulations") : nullptr;
    std::set<std::string> used = subpopulations ? gateChannelsUsed(*subpopulations) : std::set<std::string>{};
    // Axes on layout pages count as use too, so a channel that is plotted but never gated also
    // reaches the keep set and forceKeepChannels.
    used.insert(layoutAxisChannels.begin(), layoutAxisChannels.end());

    SampleResult result;
    const auto areaBases = FCSChannelPolicy::areaBases(channels);
    const std::unordered_set<std::string> keep(used.begin(), used.end());
    for (const std::string& channel : channels)
        if (!FCSChannelPolicy::shouldExclude(channel, areaBases, keep)) result.fileChans.push_back(channel);

    if (subpopulations) {
        // The context takes the filtered channel list, so fileChans has to be complete before this
        // point.
        const PopulationContext context{groupIndexByName, popPathToGroup, sampleIndex, result.fileChans, scales};
        SampleGates out;
        convertPopulations(*subpopulations, std::nullopt, "", std::nullopt, context, out);
        result.gates = std::move(out.gates);
        result.gateOrder = std::move(out.gateOrder);
        result.droppedLines = std::move(out.droppedLines);
    }
    for (const std::string& id : result.gateOrder) {
        const JSONValue* gate = member(result.gates, id);
        const JSONValue* link = gate ? (*gate)["linkId"] : nullptr;
        const std::string* text = link ? link->asString() : nullptr;
        if (!text) continue;
        // The key is the link text without its first three characters, or "" when it has no more
        // than three. If two gates share a link, the later one in gateOrder wins.
        result.pathToGateId[text->size() > 3 ? text->substr(3) : std::string()] = id;
    }
    result.forceKeepChannels.assign(used.begin(), used.end());
    return result;
}

JSONValue::Object buildVloxFromWspTree(const WXNode& root, const ConversionProgress& progress) {
    const ChannelScaleMap scales = collectChannelScales(root);
    const std::vector<const WXNode*> samples = root.findAll("Sample");
    reportProgress(progress, 0.1);

    // This entry holds index 0, so the first named group added below gets index 1.
    JSONValue::Array groups{JSONValue::Object{{"name", "All Samples"}, {"all", true}}};
    FileBySampleID fileBySampleID;
    LabelByPnN labelByPnN;
    GroupIndexByName groupIndexByName;
    PopPathToGroup popPathToGroup;
    FileChansByFile fileChansByFile;
    PathToGateIdByFile pathToGateIdByFile;

    // This pass must finish before the groups are read, because their sample references are
    // resolved through fileBySampleID.
    for (const WXNode* sample : samples) {
        const WXNode* dataSet = sample->findFirst("DataSet");
        const std::string uri = dataSet ? dataSet->attr("uri") : std::string();
        if (uri.empty()) continue;
        if (const WXNode* sampleNode = sample->child("SampleNode")) {
            if (const std::string id = sampleNode->attr("sampleID"); !id.empty()) fileBySampleID[id] = wspFileName(uri);
        }
        // Labels come from the first sample with a URI that yields any; later samples do not add
        // to them.
        if (labelByPnN.empty()) labelByPnN = labelsFromKeywords(*sample);
    }

    for (const WXNode* groupNode : root.findAll("GroupNode")) {
        const std::string name = groupNode->attr("name");
        if (name == "All Samples" || name == "Compensation") continue;
        JSONValue::Array fileNames;
        if (const WXNode* group = groupNode->child("Group")) {
            // FlowJo lists a sample under both ManuallyIncludedSamples and SampleRefs: it is one member.
            std::set<std::string> seen;
            for (const WXNode* ref : group->findAll("SampleRef")) {
                const std::string id = ref->attr("sampleID");
                // An empty ID is never looked up, and an ID unknown to the first pass is dropped
                // from the group.
                const auto file = id.empty() ? fileBySampleID.end() : fileBySampleID.find(id);
                if (file != fileBySampleID.end() && !file->second.empty() && seen.insert(file->second).second)
                    fileNames.emplace_back(file->second);
            }
        }
        // A group left without files is skipped before it takes an index, so the indices stored
        // below always match positions in the groups array.
        if (fileNames.empty()) continue;
        const auto index = int64_t(groups.size());
        groups.emplace_back(JSONValue::Object{{"name", name}, {"fileNames", std::move(fileNames)}});
        groupIndexByName[name] = index;
        // When several groups hold the same population path, the last one in document order takes
        // it.
        for (const std::string& path : groupPopulationPaths(*groupNode)) popPathToGroup[path] = index;
    }
    reportProgress(progress, 0.15);

    // Both lists run parallel to samples, so a sample without a DataSet keeps its slot with an
    // empty name and the indices stay aligned.
    std::vector<std::string> sampleFile(samples.size());
    std::vector<std::optional<std::string>> sampleFolder(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const WXNode* dataSet = samples[i]->findFirst("DataSet");
        if (!dataSet) continue;
        const std::string uri = dataSet->attr("uri");
        sampleFile[i] = wspFileName(uri);
        sampleFolder[i] = wspFolder(uri);
    }

    const auto axisChannelsByFile = layoutAxisChannels(root, fileBySampleID);
    // The empty set for files on no chart. As a named object it lets the conditional below pass a
    // reference instead of copying a set.
    static const std::set<std::string> kNoAxes;
    std::vector<SampleResult> results(samples.size());
    // The results are sized beforehand and each call writes only its own slot; the shared tables
    // are complete by now and only read. Adding to any of them inside this loop would be a data
    // race.
    concurrentPerform(int64_t(samples.size()), [&](int64_t i) {
        const auto axes = axisChannelsByFile.find(sampleFile[size_t(i)]);
        results[size_t(i)] = convertWspSample(*samples[size_t(i)], i, scales, popPathToGroup, groupIndexByName,
                                              axes == axisChannelsByFile.end() ? kNoAxes : axes->second);
    });
    reportProgress(progress, 0.65);

    // In sample order, and a population left out of several samples named once.
    std::set<std::string> logged;
    for (const SampleResult& result : results)
        for (const std::string& line : result.droppedLines)
            if (logged.insert(line).second) RepairLog::add("WspConverter", line);

    for (SampleResult& result : results) {
        // Colours are given in sample and gate order, one at a time, while the gates are still in
        // the results; further down they are moved into files.
        for (const std::string& id : result.gateOrder) {
            const auto found = result.gates.find(id);
            JSONValue::Object* gate = found == result.gates.end() ? nullptr : found->second.asObject();
            const JSONValue* link = gate ? member(*gate, "linkId") : nullptr;
            if (link && link->asString()) (*gate)["color"] = linkColor(*link->asString());
        }
    }

    JSONValue::Object files, fileFolders;
    std::vector<std::string> fileNames;
    std::optional<std::string> fcsFolder;
    for (size_t i = 0; i < samples.size(); ++i) {
        const std::string& name = sampleFile[i];
        // A sample without a file name was converted like the others but gets no entry in the
        // output.
        if (name.empty()) continue;
        if (sampleFolder[i]) {
            // The workspace-wide folder is that of the first named sample that has one, while
            // fileFolders keeps one for each file.
            if (!fcsFolder) fcsFolder = *sampleFolder[i];
            fileFolders[name] = *sampleFolder[i];
        }
        // Samples sharing a file name are listed once, at the place of the first, but the
        // assignments below let the last one's channels, gates and folder replace the earlier
        // ones.
        if (std::find(fileNames.begin(), fileNames.end(), name) == fileNames.end()) fileNames.push_back(name);
        SampleResult& result = results[i];
        fileChansByFile[name] = result.fileChans;
        pathToGateIdByFile[name] = result.pathToGateId;
        files[name] = JSONValue::Object{
            {"gates", std::move(result.gates)},
            {"gateOrder", stringArray(result.gateOrder)},
            {"spillover", nullptr},
            {"compHiddenChans", nullptr},
            {"forceKeepChannels", result.forceKeepChannels.empty() ? JSONValue() : stringArray(result.forceKeepChannels)},
        };
    }
    reportProgress(progress, 0.7);

    // Needs the filled files and the final name order, since the first file holding a link
    // supplies the reference gate.
    markUniqueGates(fileNames, files);
    reportProgress(progress, 0.72);

    // One spillover value is found for the whole workspace and copied into each file, replacing
    // the null set above; without one the nulls stay.
    if (const auto spillover = spilloverObject(root))
        for (auto& [name, entry] : files) (*entry.asObject())["spillover"] = *spillover;
    reportProgress(progress, 0.75);

    AxisSettings axes = workspaceAxisSettings(root, labelByPnN);
    reportProgress(progress, 0.8);

    JSONValue::Array layouts;
    // Runs after the files loop because it takes the channel lists and the path-to-gate tables
    // gathered there.
    for (JSONValue::Object& page : wspLayoutPages(root, fileBySampleID, fileChansByFile, pathToGateIdByFile))
        layouts.emplace_back(std::move(page));
    // Makes sure that page 0, which activeLayout names below, exists even when the workspace
    // yields no layout.
    if (layouts.empty()) layouts.emplace_back(defaultLayoutPage());
    reportProgress(progress, 0.95);

    JSONValue::Object out{
        {"version", 7},
        {"files", std::move(files)},
        {"groups", std::move(groups)},
        {"axisTrans", std::move(axes.axisTrans)},
        {"biexParams", std::move(axes.biexParams)},
        {"logParams", std::move(axes.logParams)},
        {"linParams", std::move(axes.linParams)},
        {"layouts", std::move(layouts)},
        {"activeLayout", 0},
        {"fileNames", stringArray(fileNames)},
        {"fcsFolder", fcsFolder ? JSONValue(*fcsFolder) : JSONValue()},
        {"fileFolders", std::move(fileFolders)},
        {"_convertedFrom", "FlowJo .wsp (native parallel converter)"},
    };
    // The group FlowJo showed when the workspace was saved; the session opens a converted workspace in it.
    if (const std::string current = root.attr("curGroup"); !current.empty()) out["_flowJoCurGroup"] = current;
    return out;
}

}  // namespace WspConvert
}  // namespace kestrilo
