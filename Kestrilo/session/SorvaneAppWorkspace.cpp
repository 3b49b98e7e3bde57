// The workspace file: saving the whole session, loading it back (finding each sample's FCS file by
// name), and the group reader the load uses. The file names samples by file name, never by file id,
// since every session makes its ids afresh.
#include "foundation/Dispatch.h"
#include "foundation/Files.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "gating/GateIdRepair.h"
#include "gating/VloxWrite.h"
#include "plots/PlotGateGeometry.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"
#include "workspace_model/VloxCodec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

namespace kestrilo {

namespace {

void logLine(const std::string& text) { Log::write("[Workspace] " + text); }

const JSONValue* extra(const JSONValue::Object& extras, std::string_view key) {
    const auto it = extras.find(key);
    return it == extras.end() ? nullptr : &it->second;
}

std::vector<std::string> stringElements(const JSONValue* value) {
    std::vector<std::string> out;
    if (const JSONValue::Array* array = value ? value->asArray() : nullptr)
        for (const JSONValue& element : *array)
            if (const std::string* text = element.asString()) out.push_back(*text);
    return out;
}

// A saved spillover is used only when it can compensate: a square matrix of finite numbers whose
// side is the number of its names.
bool usableSpillover(const FileWs& ws) {
    if (!ws.spilloverNames || !ws.spilloverMat || ws.spilloverNames->empty()) return false;
    const size_t side = ws.spilloverNames->size();
    if (ws.spilloverMat->size() != side) return false;
    for (const std::vector<double>& row : *ws.spilloverMat) {
        if (row.size() != side) return false;
        for (double v : row)
            if (!std::isfinite(v)) return false;
    }
    return true;
}

std::string folderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }


// The group a converted workspace opens in, so that its gates show: FlowJo's current group (extras
// "_flowJoCurGroup") when it owns a loaded gate, else the group owning the most (the first of equals),
// else "All Samples", which owns the gates without a group.
int64_t convertedWorkspaceScope(const std::vector<SorvaneApp::Group>& groups, const std::vector<std::string>& order,
                                const SorvaneApp::FileMap& files, const JSONValue::Object& extras) {
    std::vector<int64_t> owned(groups.size(), 0);
    for (const std::string& id : order)
        for (const auto& [gid, gate] : files.at(id)->gates) {
            const int64_t group = gate.groupId.value_or(0);
            if (group >= 0 && group < static_cast<int64_t>(owned.size())) ++owned[static_cast<size_t>(group)];
        }
    if (const auto it = extras.find("_flowJoCurGroup"); it != extras.end() && it->second.asString())
        for (size_t i = 0; i < groups.size(); ++i)
            if (groups[i].name == *it->second.asString() && owned[i] > 0) return static_cast<int64_t>(i);
    const auto most = std::max_element(owned.begin(), owned.end());
    return most == owned.end() || *most == 0 ? 0 : static_cast<int64_t>(most - owned.begin());
}

}  // namespace

// --- Saving -------------------------------------------------------------------------------------------

std::vector<uint8_t> SorvaneApp::encodeWorkspace() const {
    JSONValue::Object extras = loadedExtras_;

    // Plot items name their sample by file name; items of samples not loaded keep the name they had.
    std::vector<Layout> layouts;
    layouts.reserve(layoutDoc_->layouts().size());
    const auto nameOf = [this](const std::optional<std::string>& fileId) -> const std::string* {
        if (!fileId) return nullptr;
        const auto it = files_.find(*fileId);
        return it == files_.end() ? nullptr : &it->second->name;
    };
    const auto stale = [&](const std::optional<std::string>& fileId, const std::optional<std::string>& fname) {
        const std::string* name = nameOf(fileId);
        return name && fname != *name;
    };
    for (const LayoutRef& shared : layoutDoc_->layouts()) {
        // The page's lists stay shared with the document; only an item whose name is out of date is
        // copied to be written, so a save copies no page, image or item that is already right.
        Layout& layout = layouts.emplace_back(*shared);
        const CowList<PlotItem>& items = std::as_const(layout).items;
        for (size_t i = 0; i < items.size(); ++i) {
            const PlotItem& item = items[i];
            const bool seriesStale = item.series && std::any_of(item.series->begin(), item.series->end(),
                                                                [&](const SeriesEntry& e) { return stale(e.fileId, e._fname); });
            if (!stale(item.fileId, item._fname) && !seriesStale) continue;
            PlotItem& own = layout.items.mut(i);
            if (const std::string* name = nameOf(own.fileId)) own._fname = *name;
            if (!own.series) continue;
            for (SeriesEntry& entry : *own.series)
                if (const std::string* name = nameOf(entry.fileId)) entry._fname = *name;
        }
    }

    JSONValue::Object filesJson;
    JSONValue::Array fileNames;
    JSONValue::Object fileFolders;
    for (const FileRef& file : orderedFiles()) {
        fileNames.emplace_back(file->name);
        std::optional<std::vector<std::string>> spillNames;
        std::optional<std::vector<std::vector<double>>> spillMat;
        if (file->spill) {
            spillNames = file->spill->names;
            spillMat = file->spill->mat;
        }
        filesJson[file->name] = VloxWrite::fileEntryJSON(file->gates, file->gateOrder, spillNames, spillMat,
                                                         file->compHiddenChans, file->forceKeepChannels);
        fileFolders[file->name] = JSONValue(folderOf(file->path));
    }

    // Samples that were not found on load are written back as they were read, in their old order.
    const JSONValue* previousFiles = extra(loadedExtras_, "files");
    const JSONValue* previousFolders = extra(loadedExtras_, "fileFolders");
    std::vector<std::string> unresolvedInOrder;
    for (const std::string& name : stringElements(extra(loadedExtras_, "fileNames")))
        if (unresolvedFileNames_.count(name) && std::find(unresolvedInOrder.begin(), unresolvedInOrder.end(), name) ==
                                                    unresolvedInOrder.end())
            unresolvedInOrder.push_back(name);
    std::vector<std::string> rest;
    for (const std::string& name : unresolvedFileNames_)
        if (std::find(unresolvedInOrder.begin(), unresolvedInOrder.end(), name) == unresolvedInOrder.end())
            rest.push_back(name);
    std::sort(rest.begin(), rest.end());
    unresolvedInOrder.insert(unresolvedInOrder.end(), rest.begin(), rest.end());
    for (const std::string& name : unresolvedInOrder) {
        if (filesJson.count(name)) continue;
        if (const JSONValue* entry = previousFiles && previousFiles->asObject() ? (*previousFiles)[name] : nullptr)
            filesJson[name] = *entry;
        if (const JSONValue* folder = previousFolders && previousFolders->asObject() ? (*previousFolders)[name] : nullptr)
            fileFolders[name] = *folder;
        fileNames.emplace_back(name);
    }

    extras["files"] = JSONValue(std::move(filesJson));
    extras["fileNames"] = JSONValue(std::move(fileNames));
    extras["fileFolders"] = JSONValue(std::move(fileFolders));
    extras["fcsFolder"] = lastFolderPath ? JSONValue(*lastFolderPath) : JSONValue(nullptr);

    std::vector<VloxWrite::Group> groups;
    for (const Group& group : groups_) {
        VloxWrite::Group out{group.name, group.all, {}, group.color};
        if (!group.all) {
            for (const std::string& id : group.fileIds)
                if (const auto it = files_.find(id); it != files_.end()) out.fileNames.push_back(it->second->name);
            // A sample that was not found stays in its group, as its gates stay in the file.
            for (const std::string& name : group.missingNames)
                if (std::find(out.fileNames.begin(), out.fileNames.end(), name) == out.fileNames.end())
                    out.fileNames.push_back(name);
        }
        groups.push_back(std::move(out));
    }
    extras["groups"] = VloxWrite::groupsJSON(groups);
    const VloxWrite::TextStyleDefaults style{textStyleDefaults.bold, textStyleDefaults.italic, textStyleDefaults.script};
    for (auto& [key, value] :
         VloxWrite::globalExtrasJSON(axisTrans_, biexParams_, logParams_, compAxisRedScale, style))
        extras[key] = std::move(value);

    Workspace workspace;
    workspace.version = 7;
    workspace.layouts = std::move(layouts);
    workspace.activeLayout = layoutDoc_->activeLayout();
    if (!layoutDoc_->embeddedFonts().empty()) workspace.embeddedFonts = layoutDoc_->embeddedFonts();
    workspace.extras = std::move(extras);
    return VloxCodec::encode(workspace);
}

bool SorvaneApp::saveWorkspace(const std::filesystem::path& url) {
    try {
        const std::vector<uint8_t> bytes = encodeWorkspace();
        writeFileAtomically(url, bytes);
    } catch (const std::exception& error) {
        logLine("not saved: " + std::string(error.what()));
        return false;
    }
    lastWorkspaceURL_ = url;
    lastWorkspaceConverted_ = false;
    wsDirty_ = false;
    setWorkspaceName(url.stem().string());
    call(onRefreshTitles);
    if (onWorkspaceSaved) onWorkspaceSaved(url);
    return true;
}

// --- Finding the sample files -------------------------------------------------------------------------

bool SorvaneApp::hasFCSMagic(const std::filesystem::path& url) {
    std::vector<uint8_t> head;
    try {
        head = readFilePrefix(url, 6);
    } catch (const std::exception&) {
        return false;
    }
    if (head.size() != 6) return false;
    const std::string text(head.begin(), head.end());
    return text == "FCS1.0" || text == "FCS2.0" || text == "FCS3.0" || text == "FCS3.1";
}

std::optional<std::vector<std::filesystem::path>> SorvaneApp::fcsFilesIn(const std::filesystem::path& folder,
                                                                        const std::vector<std::string>& needing) {
    std::vector<std::filesystem::path> entries;
    if (folderListingProbe()) folderListingProbe()(folder);
    try {
        entries = listFolder(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::unordered_set<std::string> wanted(needing.begin(), needing.end());
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& entry : entries) {
        // Names compare as whole directory-entry names, so no name from a file can reach elsewhere.
        if (!wanted.count(entry.filename().string())) continue;
        std::error_code error;
        if (!std::filesystem::is_regular_file(entry, error)) continue;  // never a pipe or a device
        std::string extension = entry.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".fcs" || hasFCSMagic(entry)) out.push_back(entry);
    }
    return out;
}

std::function<void(const std::filesystem::path& folder)>& SorvaneApp::folderListingProbe() {
    static std::function<void(const std::filesystem::path&)> probe;
    return probe;
}

std::optional<std::unordered_map<std::string, std::filesystem::path>> SorvaneApp::locateWorkspaceFiles(
    const std::vector<std::string>& fileNames, const std::unordered_map<std::string, std::string>& fileFolders,
    const std::optional<std::string>& fcsFolder, const std::optional<std::string>& workspaceFolder) const {
    return resolveWorkspaceFiles(findWorkspaceFiles(fileNames, fileFolders, fcsFolder, workspaceFolder), fileNames);
}

std::vector<std::filesystem::path> SorvaneApp::findWorkspaceFiles(
    const std::vector<std::string>& fileNames, const std::unordered_map<std::string, std::string>& fileFolders,
    const std::optional<std::string>& fcsFolder, const std::optional<std::string>& workspaceFolder) {
    std::vector<std::filesystem::path> found;
    const std::unordered_set<std::string> needed(fileNames.begin(), fileNames.end());

    if (!fileFolders.empty()) {
        std::unordered_set<std::string> foundNames;
        std::set<std::string> folders;  // a fixed order, so two loads search alike
        for (const auto& [name, folder] : fileFolders) folders.insert(folder);
        for (const std::string& folder : folders) {
            std::vector<std::string> names;
            for (const auto& [name, recorded] : fileFolders)
                if (recorded == folder && needed.count(name) && !foundNames.count(name)) names.push_back(name);
            if (names.empty()) continue;
            std::sort(names.begin(), names.end());
            if (const auto scan = fcsFilesIn(folder, names)) {
                for (const std::filesystem::path& url : *scan) foundNames.insert(url.filename().string());
                found.insert(found.end(), scan->begin(), scan->end());
            }
        }
    }
    const auto searchFolder = [&](const std::optional<std::string>& folder) {
        if (found.size() >= fileNames.size() || !folder || folder->empty()) return;
        std::unordered_set<std::string> have;
        for (const std::filesystem::path& url : found) have.insert(url.filename().string());
        std::vector<std::string> missing;
        for (const std::string& name : fileNames)
            if (!have.count(name)) missing.push_back(name);
        if (const auto scan = fcsFilesIn(*folder, missing)) found.insert(found.end(), scan->begin(), scan->end());
    };
    searchFolder(fcsFolder);
    searchFolder(workspaceFolder);
    return found;
}

std::optional<std::unordered_map<std::string, std::filesystem::path>> SorvaneApp::resolveWorkspaceFiles(
    std::vector<std::filesystem::path> found, const std::vector<std::string>& fileNames) const {
    if (found.size() == fileNames.size()) {
        std::unordered_map<std::string, std::filesystem::path> map;
        for (const std::filesystem::path& url : found) map[url.filename().string()] = url;
        return map;
    }
    if (resolveMissingFCS) return resolveMissingFCS(found, fileNames);
    return std::nullopt;
}

// --- Groups ---------------------------------------------------------------------------------------------

void SorvaneApp::groupsFromJSON(const JSONValue::Object& extras,
                                const std::unordered_map<std::string, std::string>& nameToFid) {
    std::vector<Group> groups;
    if (const JSONValue::Array* array = extra(extras, "groups") ? extra(extras, "groups")->asArray() : nullptr) {
        for (const JSONValue& element : *array) {
            const JSONValue::Object* object = element.asObject();
            if (!object || object->empty()) continue;
            const JSONValue* name = element["name"];
            if (!name || !name->asString()) continue;
            const JSONValue* all = element["all"];
            if (all && all->kind() == JSONValue::Kind::Bool && all->asBool() == true) {
                groups.push_back(Group{*name->asString(), true, {}, std::nullopt, {}});
                continue;
            }
            Group group{*name->asString(), false, {}, std::nullopt, {}};
            for (const std::string& member : stringElements(element["fileNames"])) {
                if (const auto it = nameToFid.find(member); it != nameToFid.end()) group.fileIds.push_back(it->second);
                else if (unresolvedFileNames_.count(member)) group.missingNames.push_back(member);
            }
            if (const JSONValue* color = element["color"]; color && color->asString()) group.color = *color->asString();
            groups.push_back(std::move(group));
        }
    }
    if (groups.empty() || !groups.front().all)
        groups.insert(groups.begin(), Group{std::string(kAllSamplesGroupName), true, {}, std::nullopt, {}});
    groups_ = std::move(groups);
    activeGroup_ = 0;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
}

// --- Loading ---------------------------------------------------------------------------------------------

void SorvaneApp::relinkLoadedLayouts(std::vector<Layout>& layouts,
                                     const std::unordered_map<std::string, std::string>& nameToFid) const {
    // An item whose sample this load did not open keeps its _fname (so a later save writes it as it was
    // read) and gets a file id that no session gives out: ids repeat across runs, and the old id could
    // otherwise name another sample of this session.
    const auto relink = [&](auto& fileId, const auto& fname) {  // a plot item's fields or a series entry's
        if (fname)
            if (const auto it = nameToFid.find(*fname); it != nameToFid.end()) {
                fileId = it->second;
                return;
            }
        if (!fileId || fileId->starts_with(kUnresolvedFileIdPrefix)) return;
        fileId = std::string(kUnresolvedFileIdPrefix) + (fname ? *fname : *fileId);
    };
    for (Layout& layout : layouts) {
        if (layout.items)
            for (PlotItem& item : *layout.items) {
                relink(item.fileId, item._fname);
                if (item.series)
                    for (SeriesEntry& entry : *item.series) relink(entry.fileId, entry._fname);
            }
        layout.sel.reset();
        layout.selSet = std::vector<std::string>{};
        layout.groupFocusId.reset();
    }
}

bool SorvaneApp::loadWorkspace(const std::filesystem::path& url) {
    std::vector<uint8_t> bytes;
    try {
        bytes = readFile(url, kMaxWorkspaceFileBytes);
    } catch (const FileError& error) {
        if (error.code() == EFBIG)
            logLine("not opened: " + url.string() + " is larger than 2 GiB, too large to be a workspace file");
        else
            logLine("not opened: " + std::string(error.what()));
        return false;
    }
    return loadWorkspaceData(ByteView(bytes), url);
}

struct SorvaneApp::WorkspaceLoad {
    Workspace record;
    FlowWorkspace model;
    std::optional<std::filesystem::path> baseURL;
    bool converted = false;
    bool abandoned = false;
    std::vector<std::string> fileNames;
    std::optional<std::string> fcsFolder;
    std::optional<std::string> folderBefore;   // lastFolderPath before finding the samples, which may set it
    std::unordered_map<std::string, std::filesystem::path> located;
    // The sample files found in the folders the document names, when looked for before the load
    // began (on any thread), with the workspace folder they were looked for beside.
    std::optional<std::vector<std::filesystem::path>> found;
    std::optional<std::string> foundBeside;
    // One per located sample, in the order of fileNames: its header, or why it could not be read.
    struct Sample {
        std::string name;
        std::filesystem::path url;
        std::unordered_set<std::string> forceKeep;
        std::optional<SampleHeader> header;
        std::exception_ptr error;
    };
    std::vector<Sample> samples;
    // The gate ids repaired with the headers (off the main thread): the gate counter the session had
    // when the load began, the counter after the repair, and the samples whose gates took part. The
    // session takes the repair only when the same samples open and its counter has not moved since.
    int64_t gidBefore = 0;
    std::optional<int64_t> gidRepaired;
    std::set<std::string> repairedNames;
};

namespace {

// Where the document says its samples are: their file names, the folder of each, the sample folder.
struct SampleFolders {
    std::vector<std::string> fileNames;
    std::unordered_map<std::string, std::string> fileFolders;
    std::optional<std::string> fcsFolder;
};

SampleFolders sampleFoldersOf(const JSONValue::Object& extras) {
    SampleFolders folders;
    folders.fileNames = stringElements(extra(extras, "fileNames"));
    if (const JSONValue* named = extra(extras, "fileFolders"); named && named->asObject())
        for (const auto& [name, folder] : *named->asObject())
            if (const std::string* text = folder.asString()) folders.fileFolders[name] = *text;
    if (const JSONValue* folder = extra(extras, "fcsFolder"); folder && folder->asString())
        folders.fcsFolder = *folder->asString();
    return folders;
}

std::optional<std::string> workspaceFolderOf(const std::optional<std::filesystem::path>& baseURL) {
    if (!baseURL) return std::nullopt;
    return baseURL->parent_path().string();
}

}  // namespace

void SorvaneApp::findWorkspaceSamples(WorkspaceLoad& load, const std::optional<std::filesystem::path>& baseURL) {
    const SampleFolders folders = sampleFoldersOf(load.record.extras);
    load.foundBeside = workspaceFolderOf(baseURL);
    load.found = folders.fileNames.empty() ? std::vector<std::filesystem::path>{}
                                           : findWorkspaceFiles(folders.fileNames, folders.fileFolders,
                                                                folders.fcsFolder, load.foundBeside);
}

bool SorvaneApp::samplesLookedFor(const WorkspaceLoad& load, const std::optional<std::filesystem::path>& baseURL) {
    return load.found && load.foundBeside == workspaceFolderOf(baseURL);
}

std::shared_ptr<SorvaneApp::WorkspaceLoad> SorvaneApp::decodeWorkspace(ByteView bytes) {
    auto load = std::make_shared<WorkspaceLoad>();
    try {
        load->record = VloxCodec::decode(bytes);
    } catch (const std::exception& error) {
        logLine("not a workspace: " + std::string(error.what()));
        return nullptr;
    }
    load->model = FlowWorkspace(load->record);
    return load;
}

std::shared_ptr<SorvaneApp::WorkspaceLoad> SorvaneApp::beginWorkspaceLoad(
    ByteView bytes, const std::optional<std::filesystem::path>& baseURL, bool converted) const {
    return beginWorkspaceLoad(decodeWorkspace(bytes), baseURL, converted);
}

std::shared_ptr<SorvaneApp::WorkspaceLoad> SorvaneApp::beginWorkspaceLoad(
    std::shared_ptr<WorkspaceLoad> load, const std::optional<std::filesystem::path>& baseURL, bool converted) const {
    if (!load) return nullptr;
    load->baseURL = baseURL;
    load->converted = converted;
    SampleFolders folders = sampleFoldersOf(load->record.extras);
    load->fileNames = std::move(folders.fileNames);
    load->fcsFolder = folders.fcsFolder;
    const std::optional<std::string> workspaceFolder = workspaceFolderOf(baseURL);
    load->folderBefore = lastFolderPath;
    load->gidBefore = nextGid_;

    if (!load->fileNames.empty()) {
        // Found already on a worker, or looked for here; only asking the user stays for this thread.
        std::vector<std::filesystem::path> found =
            samplesLookedFor(*load, baseURL)
                ? std::move(*load->found)
                : findWorkspaceFiles(load->fileNames, folders.fileFolders, load->fcsFolder, workspaceFolder);
        load->found.reset();
        auto map = resolveWorkspaceFiles(std::move(found), load->fileNames);
        if (!map) {
            load->abandoned = true;   // the session stays as it was
            return load;
        }
        load->located = std::move(*map);
    }
    for (const std::string& name : load->fileNames) {
        const auto url = load->located.find(name);
        if (url == load->located.end()) continue;
        WorkspaceLoad::Sample sample;
        sample.name = name;
        sample.url = url->second;
        const auto wsIt = load->model.files.find(name);
        if (wsIt != load->model.files.end() && wsIt->second.forceKeepChannels)
            sample.forceKeep.insert(wsIt->second.forceKeepChannels->begin(), wsIt->second.forceKeepChannels->end());
        load->samples.push_back(std::move(sample));
    }
    return load;
}

void SorvaneApp::readWorkspaceHeaders(WorkspaceLoad& load) {
    WorkerPool::shared().concurrentPerform(static_cast<int64_t>(load.samples.size()), [&load](int64_t i) {
        WorkspaceLoad::Sample& sample = load.samples[static_cast<size_t>(i)];
        if (sample.header || sample.error) return;
        try {
            sample.header = readSampleHeader(sample.url, sample.forceKeep);
        } catch (...) {
            sample.error = std::current_exception();
        }
    });
    repairGateIds(load);
}

void SorvaneApp::repairGateIds(WorkspaceLoad& load) {
    // The gate tables of the samples that open, by name (a name listed twice opens twice with the same
    // gates, which split alike), moved out of the document and back.
    std::set<std::string> names;
    for (const WorkspaceLoad::Sample& sample : load.samples)
        if (sample.header) names.insert(sample.name);
    std::unordered_map<std::string, FileWs> tables;
    for (const std::string& name : names)
        if (const auto it = load.model.files.find(name); it != load.model.files.end()) {
            FileWs& ws = tables[name];
            ws.gates = std::move(it->second.gates);
            ws.gateOrder = std::move(it->second.gateOrder);
        }
    int64_t next = load.gidBefore;
    GateIdRepair::resyncCounter(tables, next);
    GateIdRepair::repairCollidedLinks(tables, next);
    for (auto& [name, ws] : tables) {
        FileWs& back = load.model.files.at(name);
        back.gates = std::move(ws.gates);
        back.gateOrder = std::move(ws.gateOrder);
    }
    load.gidRepaired = next;
    load.repairedNames = std::move(names);
}

std::vector<std::string> SorvaneApp::samplesToOpen(const WorkspaceLoad& load) {
    std::vector<std::string> names;
    for (const WorkspaceLoad::Sample& sample : load.samples) names.push_back(sample.name);
    return names;
}

bool SorvaneApp::loadWorkspaceData(ByteView bytes, const std::optional<std::filesystem::path>& baseURL, bool converted) {
    const std::shared_ptr<WorkspaceLoad> load = beginWorkspaceLoad(bytes, baseURL, converted);
    if (!load) return false;
    readWorkspaceHeaders(*load);
    return finishWorkspaceLoad(*load);
}

bool SorvaneApp::finishWorkspaceLoad(WorkspaceLoad& load) {
    if (load.abandoned) return true;
    Workspace& record = load.record;
    // The load is used up here: its gate tables and extras move into the session instead of being copied.
    FlowWorkspace& model = load.model;
    loadedExtras_ = std::move(record.extras);
    const JSONValue::Object& extras = loadedExtras_;
    const std::optional<std::filesystem::path>& baseURL = load.baseURL;
    const bool converted = load.converted;
    const std::vector<std::string>& fileNames = load.fileNames;
    const std::optional<std::string>& fcsFolder = load.fcsFolder;
    const std::optional<std::string>& folderBefore = load.folderBefore;

    undoLedger_.clear();
    axisParamSessionKey_.reset();
    axisParamSessionDepth_ = -1;
    if (baseURL) {
        lastWorkspaceURL_ = *baseURL;
        lastWorkspaceConverted_ = converted;
        setWorkspaceName(baseURL->stem().string());
        call(onRefreshTitles);
    }
    layoutDoc_->setEmbeddedFonts(record.embeddedFonts.value_or(EmbeddedFonts{}));

    if (const JSONValue* defaults = extra(extras, "layoutDefaults"); defaults && defaults->asObject()) {
        if (const JSONValue* style = (*defaults)["textStyleDefaults"]; style && style->asObject()) {
            const auto flag = [&](const char* key) {
                const JSONValue* value = (*style)[key];
                return value && value->asBool().value_or(false);
            };
            TextStyleDefaults read;
            read.bold = flag("bold");
            read.italic = flag("italic");
            if (const JSONValue* script = (*style)["script"]; script && script->asString()) read.script = *script->asString();
            textStyleDefaults = read;
        }
    }
    axisTrans_ = model.axisTrans;
    biexParams_ = model.biexParams;
    logParams_ = model.logParams;
    linParams_ = model.linParams;
    if (const JSONValue* scale = extra(extras, "compAxisRedScale"))
        // A value that is not finite could never be saved again, so it is not taken.
        if (const std::optional<double> value = scale->asDouble(); value && std::isfinite(*value))
            compAxisRedScale = *value;
    if (lastFolderPath == folderBefore && fcsFolder && !fcsFolder->empty()) lastFolderPath = fcsFolder;

    files_.clear();
    order_.clear();
    unreadableFileReasons_.clear();
    std::vector<std::string> unresolved;
    std::unordered_map<std::string, std::string> nameToFid;
    const FlowWorkspace axes = renderWs();
    std::unordered_map<std::string, WorkspaceLoad::Sample*> byName;
    for (WorkspaceLoad::Sample& sample : load.samples) byName.emplace(sample.name, &sample);
    // A name listed twice opens twice with the same gates: only its last use may take them.
    std::unordered_map<std::string, int64_t> usesLeft;
    for (const std::string& name : fileNames) ++usesLeft[name];
    // The records made here, editable until the session hands them out: made once, then changed in place.
    std::unordered_map<std::string, LoadedFile*> made;
    for (const std::string& name : fileNames) {
        const bool lastUse = --usesLeft[name] == 0;
        const auto found = byName.find(name);
        if (found == byName.end()) {
            unresolved.push_back(name);
            continue;
        }
        WorkspaceLoad::Sample& sample = *found->second;
        const auto wsIt = model.files.find(name);
        FileWs* fileWs = wsIt == model.files.end() ? nullptr : &wsIt->second;
        std::string fid;
        try {
            if (sample.error) std::rethrow_exception(sample.error);
            if (!sample.header) sample.header = readSampleHeader(sample.url, sample.forceKeep);
            fid = addSample(sample.url, std::move(*sample.header), sample.forceKeep, false);
        } catch (const std::exception& error) {
            logLine(name + " not opened: " + std::string(error.what()));
            // Found but not readable: the user is told why, apart from the files not found.
            const auto* fileError = dynamic_cast<const FileError*>(&error);
            unreadableFileReasons_[name] = fileError ? fileError->reason() : std::string(error.what());
            unresolved.push_back(name);
            continue;
        }
        nameToFid[name] = fid;
        LoadedFile* file = editFile(fid);   // fresh: no gates yet, so the copy is small
        made[fid] = file;
        if (!fileWs) continue;
        if (lastUse) {
            file->gates = std::move(fileWs->gates);
            file->gateOrder = std::move(fileWs->gateOrder);
        } else {
            file->gates = fileWs->gates;
            file->gateOrder = fileWs->gateOrder;
        }
        file->compHiddenChans = fileWs->compHiddenChans;
        file->forceKeepChannels = fileWs->forceKeepChannels;
        if (usableSpillover(*fileWs)) {
            file->spill = Spillover{*fileWs->spilloverNames, *fileWs->spilloverMat};
            ++file->dataVer;
        } else if (fileWs->spilloverNames || fileWs->spilloverMat) {
            logLine(name + ": the saved spillover is not a square matrix of finite numbers over its names; "
                           "the sample's own spillover stands");
        }
        // Only the gates in an old form are written: the others stay shared with whoever holds them.
        std::vector<std::string> legacy;
        for (const auto& [gid, gate] : std::as_const(file->gates))
            if (PlotPayloadBuilder::hasLegacyGateGeom(gate)) legacy.push_back(gid);
        for (const std::string& gid : legacy)
            PlotPayloadBuilder::migrateLegacyGateGeom(file->gates.at(gid), file->channels, axes);
        NativeFcsStore::shared().registerFile(fid, file->path, file->spill, std::nullopt);
    }

    unresolvedFileNames_ = std::unordered_set<std::string>(unresolved.begin(), unresolved.end());

    // Gate ids across samples: the counter above every id read, and link ids shared by different kinds split.
    // Done with the headers when the same samples opened from the same counter; else here, the tables
    // moving out of the records made here and back, repaired or not.
    std::set<std::string> opened;
    for (const auto& [name, fid] : nameToFid) opened.insert(name);
    if (load.gidRepaired && nextGid_ == load.gidBefore && opened == load.repairedNames) {
        nextGid_ = *load.gidRepaired;
    } else {
        std::unordered_map<std::string, FileWs> gateTables;
        for (const std::string& id : order_) {
            FileWs ws;
            if (LoadedFile* file = made.count(id) ? made.at(id) : nullptr) {
                ws.gates = std::move(file->gates);
                ws.gateOrder = std::move(file->gateOrder);
            } else {
                ws.gates = files_.at(id)->gates;
                ws.gateOrder = files_.at(id)->gateOrder;
            }
            gateTables.emplace(id, std::move(ws));
        }
        GateIdRepair::resyncCounter(gateTables, nextGid_);
        const bool repaired = GateIdRepair::repairCollidedLinks(gateTables, nextGid_) > 0;
        for (auto& [id, ws] : gateTables) {
            LoadedFile* file = made.count(id) ? made.at(id) : nullptr;
            if (!file && !repaired) continue;
            if (!file) file = editFile(id);
            file->gates = std::move(ws.gates);
            if (made.count(id)) file->gateOrder = std::move(ws.gateOrder);
        }
    }
    made.clear();
    // Only now may the application see the records: they were changed in place until here.
    if (!unresolved.empty() && onWorkspaceLoadMissingFiles) onWorkspaceLoadMissingFiles(unresolved);

    std::optional<std::vector<Layout>> layouts = std::move(record.layouts);  // the decoded pages, not a copy
    if (!layouts || layouts->empty()) {
        layouts.reset();
        if (const JSONValue* single = extra(extras, "layout")) {
            try {
                layouts = std::vector<Layout>{Layout::decode(single->toJson())};
            } catch (const std::exception& error) {
                logLine("the single \"layout\" could not be read: " + std::string(error.what()));
            }
        }
    }
    if (layouts && !layouts->empty()) {
        relinkLoadedLayouts(*layouts, nameToFid);
        const auto last = static_cast<int64_t>(layouts->size()) - 1;
        const int64_t active = std::clamp<int64_t>(std::max<int64_t>(record.activeLayout.value_or(0), 0), 0, last);
        layoutDoc_->setLayouts(shareLayouts(std::move(*layouts)), active);
        layoutDoc_->clearUndoHistory();
        layoutDoc_->resyncIdCounters();
        // Plots this session places must not take an id a loaded plot already has.
        for (const LayoutRef& layout : layoutDoc_->layouts())
            for (const PlotItem& item : layout->itemsv())
                if (item.id && item.id->starts_with("np"))
                    if (const std::optional<int64_t> n = idNumber(*item.id); n && *n >= nextLayoutItemId_ && *n < INT64_MAX)
                        nextLayoutItemId_ = *n + 1;
    }

    groupsFromJSON(extras, nameToFid);
    if (converted) setActiveGroup(convertedWorkspaceScope(groups_, order_, files_, extras));
    call(onLayoutChanged);
    wsDirty_ = false;
    call(onReconcileEmptyWorkspaceWindow);
    return true;
}

}  // namespace kestrilo
