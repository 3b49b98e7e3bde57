// Opening sample files into the session (header and text only; events are read on demand by the FCS
// registry) and removing samples with the cached plot data that shows them.
#include "foundation/Files.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "foundation/Unicode.h"
#include "plots/PlotDataStore.h"
#include "sample_data/AutoComp.h"
#include "sample_data/CompMath.h"
#include "sample_data/FCSParser.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <cerrno>
#include <chrono>

namespace kestrilo {

namespace {

// Strips spaces and tabs only, and gives an empty view for blank text. The view points into the
// argument, so a caller that keeps it must copy it.
std::string_view trimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A missing keyword and a blank one both give an empty string.
std::string keywordText(const std::unordered_map<std::string, std::string>& keywords, const std::string& key) {
    const auto it = keywords.find(key);
    return it == keywords.end() ? std::string() : std::string(trimBlanks(it->second));
}

// The file's content-modification time; none when the file system does not tell.
std::optional<Date> modificationDate(const std::filesystem::path& path) {
    // With the error code, a failed lookup is reported here instead of thrown.
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    // The file clock's epoch is up to the implementation, so the time is converted to the system
    // clock before its seconds are counted.
    const auto system = std::chrono::file_clock::to_sys(written);
    return Date{std::chrono::duration<double>(system.time_since_epoch()).count()};
}

}  // namespace

// Works on a sample that is not yet in the session. It needs the cytometer and voltage fields
// filled in for the key, and leaves the matrix alone when there is no key or no applicable preset.
void SorvaneApp::applyAutoCompOnLoad(LoadedFile& file) const {
    if (!useAutoComp || !file.spill) return;
    const std::optional<std::string> key = CompMath::compPresetKey(file.compCyt, file.compCytsn, file.compPnvArr);
    if (!key) return;
    const std::optional<Spillover> preset = AutoComp::applicableSpillover(Preferences::standard().data(*key), *file.spill);
    if (!preset) return;
    // The file's own matrix is kept so that setUseAutoComp(false) can put it back.
    if (!file.origSpill) file.origSpill = file.spill;
    file.spill = *preset;
}

// Reads without changing the session. It throws for a name that is not valid UTF-8.
SorvaneApp::SampleHeader SorvaneApp::readSampleHeader(const std::filesystem::path& url,
                                                     const std::unordered_set<std::string>& forceKeep) {
    // Names end up in the workspace file, which must stay valid UTF-8 to be read again.
    if (!Unicode::isValidUtf8(url.native()))
        throw FileError("open", url, EILSEQ, "the file name is not valid UTF-8 text");
    SampleHeader header;
    header.meta = FCSParser::parseMeta(url, FCSParser::NameSet(forceKeep.begin(), forceKeep.end()));
    // The modification time is looked up only when the header has no date; if that fails too, a
    // default Date is used.
    if (!header.meta.dateTime) header.modified = modificationDate(url).value_or(Date{});
    return header;
}

std::string SorvaneApp::loadFCSThrowing(const std::filesystem::path& url,
                                        const std::unordered_set<std::string>& forceKeep, bool applyGroupTemplate) {
    // The header is read in full before addSample runs, so a file that fails to read uses up no id
    // and leaves no half-added sample.
    return addSample(url, readSampleHeader(url, forceKeep), forceKeep, applyGroupTemplate);
}

// The order matters: fill in the record, apply automatic compensation, enter it in the session,
// apply templates, then register it for event reading.
std::string SorvaneApp::addSample(const std::filesystem::path& url, SampleHeader header,
                                  const std::unordered_set<std::string>& forceKeep, bool applyGroupTemplate) {
    // Channels and matrix are moved out of the header below, so read them from the record
    // afterwards.
    ParsedFCSMeta& meta = header.meta;
    auto file = std::make_shared<LoadedFile>();
    file->id = "f" + NumberText::integer(nextFid_++);
    file->name = url.filename().string();
    file->path = url.string();
    file->channels = std::move(meta.channels);
    file->tot = meta.tot;
    file->spill = std::move(meta.spill);
    file->date = meta.dateTime;
    file->lastModified = meta.dateTime ? *meta.dateTime : header.modified;
    if (!forceKeep.empty()) file->forceKeepChannels = std::vector<std::string>(forceKeep.begin(), forceKeep.end());
    file->compCyt = keywordText(meta.keywords, "$CYT");
    file->compCytsn = keywordText(meta.keywords, "$CYTSN");
    const int64_t parameters = meta.par < 1 ? 100 : meta.par;
    // Reading stops at the first gap, so entry i is always $P(i+1)V, the numbering saveCompToPrefs
    // relies on. With $P1V, $P2V and $P4V present, only two voltages are kept. A parameter count
    // below 1 means up to 100 are tried.
    for (int64_t n = 1; n <= parameters; ++n) {
        const auto it = meta.keywords.find("$P" + NumberText::integer(n) + "V");
        if (it == meta.keywords.end()) break;
        file->compPnvArr.emplace_back(trimBlanks(it->second));
    }
    applyAutoCompOnLoad(*file);

    // These copies are taken after automatic compensation, so the registry gets the matrix in use,
    // and before the record is moved into files_, which leaves `file` empty.
    const std::string id = file->id;
    const std::optional<Spillover> spill = file->spill;
    const std::vector<FCSChannel> channels = file->channels;
    const int64_t tot = file->tot;
    files_[id] = std::move(file);
    order_.push_back(id);
    // The templates are applied by id, so the sample must already be in files_ and order_.
    if (applyGroupTemplate) applyAllSamplesTemplatesToFile(id);

    NativeFcsStore& store = NativeFcsStore::shared();
    store.registerFile(id, url.string(), spill, FCSParser::NameSet(forceKeep.begin(), forceKeep.end()));
    store.registerChannels(id, channels, tot);
    return id;
}

// The reason for a failure is dropped. Unlike the batch loaders, this takes no undo step and does
// not call finishBatch.
std::optional<std::string> SorvaneApp::loadFCS(const std::filesystem::path& url) {
    try {
        return loadFCSThrowing(url, {}, true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// One undo step for the whole batch; a file that cannot be read is reported and the batch goes on.
std::vector<std::string> SorvaneApp::openBatch(const std::vector<std::filesystem::path>& urls,
                                               const FileErrorCallback& onError) {
    std::vector<std::string> ids;
    // The undo step is taken before the first file loads, so undoing removes the whole batch. It
    // is taken even if every file then fails; an empty list takes none.
    if (!urls.empty()) {
        pushFileUndo();
        lastFolderPath = urls.front().parent_path().string();
    }
    for (const std::filesystem::path& url : urls) {
        try {
            ids.push_back(loadFCSThrowing(url, {}, true));
        } catch (const std::exception& error) {
            if (onError) onError(url, error);
        }
    }
    // Holds only the samples that loaded, so it can be shorter than `urls` and its positions need
    // not match.
    return ids;
}

// Callers run this after their group changes, so listeners to onFilesChanged see the final groups.
// The workspace window is asked for even when nothing loaded.
void SorvaneApp::finishBatch(const std::vector<std::string>& ids) {
    if (!ids.empty()) {
        wsDirty_ = true;
        call(onFilesChanged);
    }
    call(onEnsureWorkspaceWindowForFcs);
}

std::vector<std::string> SorvaneApp::loadPickedFCS(const std::vector<std::filesystem::path>& urls,
                                                   const FileErrorCallback& onParseError) {
    std::vector<std::string> ids = openBatch(urls, onParseError);
    const auto groupCount = static_cast<int64_t>(groups_.size());
    // New samples join the active group only if it is a user group; the first group and any `all`
    // group are left as they are.
    if (activeGroup_ >= 1 && activeGroup_ < groupCount && !groups_[static_cast<size_t>(activeGroup_)].all) {
        for (const std::string& id : ids) {
            groups_[static_cast<size_t>(activeGroup_)].fileIds.push_back(id);
            applyGroupTemplatesToFile(id, activeGroup_);
        }
        call(onGroupsChanged);
    }
    finishBatch(ids);
    return ids;
}

// A valid index of a user group wins. Otherwise the name is used, joining the first user group
// with exactly that name or creating one; with neither, the samples are only loaded.
std::vector<std::string> SorvaneApp::loadFCSFiles(const std::vector<std::filesystem::path>& urls,
                                                  std::optional<int64_t> targetGroupIdx,
                                                  const std::optional<std::string>& groupName,
                                                  const FileErrorCallback& onError) {
    std::vector<std::string> ids = openBatch(urls, onError);
    const auto joinExisting = [&](int64_t index) {
        Group& group = groups_[static_cast<size_t>(index)];
        for (const std::string& id : ids) {
            // A sample already listed is neither added twice nor given the group's templates
            // again.
            if (std::find(group.fileIds.begin(), group.fileIds.end(), id) != group.fileIds.end()) continue;
            groups_[static_cast<size_t>(index)].fileIds.push_back(id);
            applyGroupTemplatesToFile(id, index);
        }
        activeGroup_ = index;
        call(onGroupsChanged);
        call(onRefreshAllPlotWindows);
    };
    const auto groupCount = static_cast<int64_t>(groups_.size());
    if (targetGroupIdx && *targetGroupIdx >= 0 && *targetGroupIdx < groupCount &&
        !groups_[static_cast<size_t>(*targetGroupIdx)].all) {
        joinExisting(*targetGroupIdx);
    } else if (groupName) {
        const auto named = std::find_if(groups_.begin(), groups_.end(),
                                        [&](const Group& g) { return !g.all && g.name == *groupName; });
        if (named != groups_.end()) {
            joinExisting(named - groups_.begin());
        } else {
            // Counted before the new group is added, so the colour follows the number of existing
            // user groups and wraps around: with 10 of them and a palette of 8, the new one takes
            // colour 2.
            const auto userGroups = std::count_if(groups_.begin(), groups_.end(), [](const Group& g) { return !g.all; });
            groups_.push_back(Group{*groupName, false, ids,
                                    std::string(groupColorPalette[static_cast<size_t>(userGroups) % groupColorPalette.size()]), {}});
            activeGroup_ = static_cast<int64_t>(groups_.size()) - 1;
            call(onGroupsChanged);
            call(onRefreshAllPlotWindows);
        }
    }
    finishBatch(ids);
    return ids;
}

// Names are compared without their folder: /a/s1.fcs and /b/s1.fcs give one entry, s1.fcs, with
// both paths. The same path opened twice counts too.
std::vector<std::pair<std::string, std::vector<std::string>>> SorvaneApp::duplicateFileNameGroups() const {
    std::vector<std::pair<std::string, std::vector<std::string>>> byName;  // in order of first occurrence
    std::unordered_map<std::string, size_t> index;
    for (const FileRef& file : orderedFiles()) {
        // emplace keeps the position of a name already seen; for a new one, the current size is
        // the place its entry is about to take.
        const auto [it, inserted] = index.emplace(file->name, byName.size());
        if (inserted) byName.push_back({file->name, {}});
        byName[it->second].second.push_back(file->path);
    }
    // Erasing shifts the entries, so it waits until the positions in `index` are no longer needed.
    std::erase_if(byName, [](const auto& entry) { return entry.second.size() < 2; });
    return byName;
}

// Null for an unknown id, so callers must check. The returned reference keeps the sample's record
// alive even if the sample is removed meanwhile.
SorvaneApp::FileRef SorvaneApp::file(const std::string& fileId) const {
    const auto it = files_.find(fileId);
    return it == files_.end() ? nullptr : it->second;
}

// The list is stored sorted, with any repeats kept. An unknown sample changes nothing and does not
// mark the workspace as changed.
void SorvaneApp::setCompHiddenChans(const std::string& fileId, std::vector<int64_t> channels) {
    LoadedFile* file = editFile(fileId);
    if (!file) return;
    std::sort(channels.begin(), channels.end());
    file->compHiddenChans = std::move(channels);
    wsDirty_ = true;
}

// One undo step covers the whole list, since removeFile takes none itself.
void SorvaneApp::removeFiles(const std::vector<std::string>& fileIds) {
    if (fileIds.empty()) return;
    pushFileUndo();
    for (const std::string& id : fileIds) removeFile(id);
}

// The sample leaves files_ and order_ before any callback, so listeners no longer find it. Its
// cached plot data goes before onLayoutChanged, so a redraw cannot pick up the old data. Groups
// and plot items that name the sample are not edited here.
void SorvaneApp::removeFile(const std::string& fileId) {
    files_.erase(fileId);
    std::erase(order_, fileId);
    wsDirty_ = true;
    call(onFilesChanged);
    evictPlotData({fileId});
    call(onLayoutChanged);
}

// Cached data is stored per plot item, so the items showing these samples are searched for on all
// pages, not just the active one. Changing a matrix uses this too, as the plots then need new
// data.
void SorvaneApp::evictPlotData(const std::unordered_set<std::string>& fileIds) const {
    if (fileIds.empty()) return;
    PlotDataStore& store = PlotDataStore::shared();
    for (const LayoutRef& layout : layoutDoc_->layouts())
        for (const PlotItem& item : layout->itemsv())
            if (item.id && item.fileId && fileIds.count(*item.fileId)) store.evict(*item.id);
}

}  // namespace kestrilo
