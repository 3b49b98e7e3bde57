// Compensation: putting a matrix into use (a new data version, the registry told, the compensated
// columns prepared in the background), the presets kept in the user's preferences and automatic
// compensation from them.
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "foundation/Unicode.h"
#include "sample_data/AutoComp.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <algorithm>
#include <cstdio>

namespace kestrilo {

namespace {

std::optional<std::string> presetKeyOf(const SorvaneApp::LoadedFile& file) {
    return CompMath::compPresetKey(file.compCyt, file.compCytsn, file.compPnvArr);
}

bool hasPresetPrefix(std::string_view key) { return key.starts_with(CompMath::kCompPresetKeyPrefix); }

// Same names position by position (exact text) and the same numbers row by row.
bool sameSpillover(const Spillover& a, const Spillover& b) { return a.names == b.names && a.mat == b.mat; }

}  // namespace

// --- Putting a matrix into use -------------------------------------------------------------------------------

void SorvaneApp::putSpillInUse(LoadedFile& file, const Spillover& spill) {
    file.spill = spill;
    ++file.dataVer;
    // A sample whose columns nobody holds is shown nowhere: its first reader reads the new version.
    const bool shown = MetalEventStore::shared().holdsFile(file.id);
    // The kept channels stay as registered; the version is registered with its matrix, since an undo
    // can bring the same version number back with another matrix.
    NativeFcsStore::shared().registerFile(file.id, file.path, spill, std::nullopt, file.ver());
    // Readers fill the version themselves when it is missing; the job only saves them the wait.
    NativeFcsStore::shared().queuePopulate(file.id, file.ver(), shown);
}

bool SorvaneApp::applySpill(const std::string& fileId, const Spillover& spill) {
    LoadedFile* file = editFile(fileId);
    if (!file) return false;
    file->useComp = true;
    putSpillInUse(*file, spill);
    return true;
}

void SorvaneApp::applyCompToSingleFile(const std::string& fileId, const Spillover& spill) {
    wsDirty_ = true;
    applySpill(fileId, spill);
    call(onFilesChanged);
    evictPlotData({fileId});
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

int64_t SorvaneApp::applyCompToAllFiles(const std::string& srcFileId, const Spillover& spill) {
    wsDirty_ = true;
    const bool sourceTook = applySpill(srcFileId, spill);
    std::unordered_set<std::string> changed{srcFileId};
    std::vector<std::string> sourceKeys;
    sourceKeys.reserve(spill.names.size());
    for (const std::string& name : spill.names) sourceKeys.push_back(Unicode::uppercased(name));

    for (const std::string& id : order_) {
        if (id == srcFileId) continue;
        const FileRef target = file(id);
        if (!target || !target->spill) continue;
        std::unordered_map<std::string, size_t> position;  // a repeated name: its later position
        for (size_t i = 0; i < target->spill->names.size(); ++i)
            position[Unicode::uppercased(target->spill->names[i])] = i;
        // A sample naming none of the matrix's channels has nothing to take from it: it keeps its own
        // matrix and data version.
        if (std::none_of(sourceKeys.begin(), sourceKeys.end(),
                         [&](const std::string& key) { return position.count(key) > 0; }))
            continue;
        std::vector<std::vector<double>> rows = target->spill->mat;
        for (size_t i = 0; i < sourceKeys.size(); ++i) {
            const auto u = position.find(sourceKeys[i]);
            if (u == position.end() || u->second >= rows.size() || i >= spill.mat.size()) continue;
            for (size_t k = 0; k < sourceKeys.size(); ++k) {
                const auto w = position.find(sourceKeys[k]);
                if (w == position.end() || w->second >= rows[u->second].size() || k >= spill.mat[i].size()) continue;
                rows[u->second][w->second] = spill.mat[i][k];
            }
        }
        applySpill(id, Spillover{target->spill->names, std::move(rows)});
        changed.insert(id);
    }
    call(onFilesChanged);
    evictPlotData(changed);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
    return static_cast<int64_t>(changed.size()) - (sourceTook ? 0 : 1);
}

// --- Presets and automatic compensation ----------------------------------------------------------------------

void SorvaneApp::ensureOrigSpillCaptured(const std::string& fileId) {
    const FileRef current = file(fileId);
    if (!current || current->origSpill || !current->spill) return;
    LoadedFile* file = editFile(fileId);
    file->origSpill = file->spill;
}

bool SorvaneApp::saveCompToPrefs(const std::string& fileId) {
    const FileRef current = file(fileId);
    if (!current || !current->spill) return false;
    const std::optional<std::string> key = presetKeyOf(*current);
    if (!key) return false;
    std::map<std::string, std::string> pnvs;
    for (size_t i = 0; i < current->compPnvArr.size(); ++i)
        pnvs["$P" + NumberText::integer(static_cast<int64_t>(i) + 1) + "V"] = current->compPnvArr[i];
    const CompMath::CompPreset preset(Dates::iso8601(Date::now()), current->compCyt, current->compCytsn,
                                      std::move(pnvs), current->spill->names, current->spill->mat);
    const std::optional<std::string> encoded = preset.encoded();
    if (!encoded) return false;
    Preferences& prefs = Preferences::standard();
    const std::optional<PreferenceValue> previous = prefs.value(*key);
    try {
        prefs.set(*key, PreferenceValue(PreferenceValue::Data(encoded->begin(), encoded->end())));
        prefs.flush();  // the user is told it is saved, so it must be on disk
    } catch (const std::exception& error) {
        // Not stored: the caller is told so rather than shown a preset that is not there.
        Log::write(std::string("[Comp] preset not saved: ") + error.what());
        if (previous) prefs.set(*key, *previous);
        else prefs.remove(*key);
        return false;
    }
    return true;
}

std::vector<CompMath::CompPresetSummary> SorvaneApp::listCompPresets() const {
    std::vector<CompMath::CompPresetSummary> summaries;
    // One read of the store, so the list is of one moment even while another window writes.
    for (const auto& [key, value] : Preferences::standard().dictionaryRepresentation()) {
        if (!hasPresetPrefix(key)) continue;
        const PreferenceValue::Data* bytes = value.data();
        if (!bytes) continue;
        if (const std::optional<CompMath::CompPreset> preset = CompMath::CompPreset::decode(*bytes))
            summaries.push_back(CompMath::compPresetSummary(key, *preset));
    }
    return CompMath::sortedCompPresetSummaries(std::move(summaries));
}

int64_t SorvaneApp::deleteCompPresets(const std::vector<std::string>& keys) {
    Preferences& prefs = Preferences::standard();
    std::vector<std::pair<std::string, PreferenceValue>> removed;
    for (const std::string& key : keys) {
        if (!hasPresetPrefix(key)) continue;
        if (std::optional<PreferenceValue> value = prefs.value(key); value && prefs.remove(key))
            removed.emplace_back(key, std::move(*value));
    }
    try {
        prefs.flush();
    } catch (const std::exception& error) {
        // Still on disk: they stay listed, as they would be at the next start.
        Log::write(std::string("[Comp] preset not deleted: ") + error.what());
        for (auto& [key, value] : removed) prefs.set(key, std::move(value));
        return 0;
    }
    return static_cast<int64_t>(removed.size());
}

std::string SorvaneApp::autoCompInfoText(const std::optional<std::string>& fileId) const {
    if (!fileId) return "";
    const FileRef current = file(*fileId);
    if (!current) return "";
    const std::optional<std::string> key = presetKeyOf(*current);
    std::optional<std::vector<uint8_t>> stored;
    if (key) stored = Preferences::standard().data(*key);
    return AutoComp::autoCompInfoText(stored, useAutoComp, current->spill.has_value(), key);
}

void SorvaneApp::setUseAutoComp(bool on) {
    useAutoComp = on;
    // The matrices in use change with it, so closing asks about it like any other change.
    wsDirty_ = true;
    std::unordered_set<std::string> changed;
    for (const std::string& id : order_) {
        const FileRef current = file(id);
        if (!current) continue;
        std::optional<Spillover> next;
        bool captureOrig = false;
        if (!on) {
            if (!current->origSpill) continue;
            next = current->origSpill;
        } else {
            if (!current->spill) continue;
            const std::optional<std::string> key = presetKeyOf(*current);
            if (!key) continue;
            next = AutoComp::applicableSpillover(Preferences::standard().data(*key), *current->spill);
            if (!next) continue;
            captureOrig = !current->origSpill;
        }
        if (current->spill && sameSpillover(*next, *current->spill)) continue;
        LoadedFile& file = *editFile(id);
        if (captureOrig) file.origSpill = file.spill;
        putSpillInUse(file, *next);
        changed.insert(id);
    }
    call(onFilesChanged);
    if (changed.empty()) return;
    evictPlotData(changed);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

}  // namespace kestrilo
