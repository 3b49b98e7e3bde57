// Sample groups, the order and sorting of samples, and the template gates a sample receives when it
// joins a group. Group indices double as gates' groupId, so every change of indices renumbers gates.
#include "foundation/Unicode.h"
#include "session/SorvaneApp.h"

#include <algorithm>

namespace kestrilo {

namespace {

// Linear search, fine for the short id lists that joinGroup and removeFilesFromGroup pass in.
bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// --- Reading ----------------------------------------------------------------------------------------------

std::string SorvaneApp::groupDisplayColor(int64_t index) const {
    // An index outside the list gets the fallback colour instead of failing, so callers may pass a
    // stale index.
    if (index < 0 || index >= static_cast<int64_t>(groups_.size())) return std::string(kGroupFallbackColor);
    const Group& group = groups_[static_cast<size_t>(index)];
    if (group.color) return *group.color;
    // Without a stored colour, the palette slot is the number of non-"all" groups before this one.
    // With groups all, A, B and index 2, only A counts, so B gets slot 1; the modulo starts the
    // palette again once it is used up.
    const auto userGroupsBefore = std::count_if(groups_.begin(), groups_.begin() + index,
                                                [](const Group& g) { return !g.all; });
    return std::string(groupColorPalette[static_cast<size_t>(userGroupsBefore) % groupColorPalette.size()]);
}

std::vector<SorvaneApp::FileRef> SorvaneApp::orderedFiles() const {
    std::vector<FileRef> out;
    out.reserve(order_.size());
    // Ids in order_ that have no entry in files_ are skipped, so the result can be shorter than
    // order_.
    for (const std::string& id : order_)
        if (const auto it = files_.find(id); it != files_.end()) out.push_back(it->second);
    return out;
}

// Works only on its arguments. A group's samples come in the order of the group's own list, not in
// the overall order: fileIds c, a, x with all ids a, b, c gives c, a. An "all" group or an index
// out of range yields the full ordered list.
std::vector<std::string> SorvaneApp::orderedGroupFiles(
    int64_t active, const std::vector<std::pair<std::vector<std::string>, bool>>& groups,
    const std::vector<std::string>& allOrderedFileIds) {
    if (active < 0 || active >= static_cast<int64_t>(groups.size())) return allOrderedFileIds;
    const auto& [fileIds, all] = groups[static_cast<size_t>(active)];
    if (all) return allOrderedFileIds;
    // A group may hold ids that are not loaded, since addFilesToActiveGroup doesn't check them;
    // this set filters them out.
    const std::unordered_set<std::string> present(allOrderedFileIds.begin(), allOrderedFileIds.end());
    std::vector<std::string> out;
    for (const std::string& id : fileIds)
        if (present.count(id)) out.push_back(id);
    return out;
}

// Reduces the groups to plain id lists and flags so that orderedGroupFiles can choose and order
// the ids, then turns the ids back into file records.
std::vector<SorvaneApp::FileRef> SorvaneApp::groupFiles() const {
    std::vector<std::string> orderedIds;
    for (const std::string& id : order_)
        if (files_.count(id)) orderedIds.push_back(id);
    std::vector<std::pair<std::vector<std::string>, bool>> groupLists;
    groupLists.reserve(groups_.size());
    for (const Group& group : groups_) groupLists.emplace_back(group.fileIds, group.all);
    std::vector<FileRef> out;
    for (const std::string& id : orderedGroupFiles(activeGroup_, groupLists, orderedIds))
        if (const auto it = files_.find(id); it != files_.end()) out.push_back(it->second);
    return out;
}

std::optional<std::string> SorvaneApp::navSampleTarget(const std::vector<std::string>& files,
                                                       const std::string& current, int64_t dir) {
    const auto count = static_cast<int64_t>(files.size());
    // With fewer than two samples there is nowhere to go, and this also keeps the modulo below
    // from dividing by zero.
    if (count < 2) return std::nullopt;
    const auto it = std::find(files.begin(), files.end(), current);
    if (it == files.end()) return std::nullopt;
    const int64_t i = it - files.begin();
    // C++ % keeps the sign of the dividend, so count is added before the second modulo. With 3
    // files, i = 0 and dir = -1: -1 % 3 is -1, plus 3 is 2, the last file.
    const int64_t target = ((i + dir) % count + count) % count;
    return files[static_cast<size_t>(target)];
}

// Returns a sorted copy; neither the groups nor order_ change. Ids without a loaded file stay in
// the result and compare as an empty name or a default Date, which keeps the comparison consistent
// for them.
std::vector<std::string> SorvaneApp::sortedFileIds(const std::vector<std::string>& fileIds) const {
    std::vector<std::string> out = fileIds;
    const auto sample = [this](const std::string& id) -> const LoadedFile* {
        const auto it = files_.find(id);
        return it == files_.end() ? nullptr : it->second.get();
    };
    if (sortOrder == "name") {
        std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
            const LoadedFile* fa = sample(a);
            const LoadedFile* fb = sample(b);
            return Unicode::localizedCompare(fa ? fa->name : std::string(), fb ? fb->name : std::string()) < 0;
        });
    } else {
        // Every sortOrder other than "name" ends up here and sorts by modification date.
        std::stable_sort(out.begin(), out.end(), [&](const std::string& a, const std::string& b) {
            const LoadedFile* fa = sample(a);
            const LoadedFile* fb = sample(b);
            return (fa ? fa->lastModified : Date{}) < (fb ? fb->lastModified : Date{});
        });
    }
    // Reversing after the stable sort also flips ties: samples with equal keys come out in the
    // opposite of their input order.
    if (sortReverse) std::reverse(out.begin(), out.end());
    return out;
}

// --- Changing ----------------------------------------------------------------------------------------------

void SorvaneApp::setActiveGroup(int64_t index) {
    // A bad index leaves the current selection alone and fires no callbacks.
    if (index < 0 || index >= static_cast<int64_t>(groups_.size())) return;
    activeGroup_ = index;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
}

void SorvaneApp::sortByCol(const std::string& column) {
    // Choosing the current column again flips the direction; a new column starts ascending.
    // sortedFileIds reads both fields.
    if (column == sortOrder) {
        sortReverse = !sortReverse;
    } else {
        sortOrder = column;
        sortReverse = false;
    }
    call(onGroupsChanged);
}

int64_t SorvaneApp::addGroup(const std::string& name, const std::vector<std::string>& fileIds) {
    pushFileUndo();
    // Counted before the new group is appended, so the result matches the slot groupDisplayColor
    // would derive for that position. Because the colour is stored, it stays with the group when
    // groups are moved or deleted.
    const auto userGroups = std::count_if(groups_.begin(), groups_.end(), [](const Group& g) { return !g.all; });
    const std::string color(groupColorPalette[static_cast<size_t>(userGroups) % groupColorPalette.size()]);
    groups_.push_back(Group{name, false, fileIds, color, {}});
    activeGroup_ = static_cast<int64_t>(groups_.size()) - 1;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
    return activeGroup_;
}

void SorvaneApp::renameGroup(int64_t index, const std::string& name) {
    // The lower bound of 1 protects the group at index 0, as it does in the delete, move and join
    // methods.
    if (index < 1 || index >= static_cast<int64_t>(groups_.size())) return;
    pushFileUndo();
    groups_[static_cast<size_t>(index)].name = name;
    call(onGroupsChanged);
}

void SorvaneApp::setGroupColor(int64_t index, const std::string& color) {
    if (index < 0 || index >= static_cast<int64_t>(groups_.size())) return;
    Group& group = groups_[static_cast<size_t>(index)];
    // An "all" group never gets a colour of its own here, wherever it stands in the list.
    if (group.all) return;
    group.color = color;
    wsDirty_ = true;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
}

void SorvaneApp::deleteGroup(int64_t index) {
    if (index < 1 || index >= static_cast<int64_t>(groups_.size())) return;
    pushFileUndo();
    // Gates refer to groups by index, so the gates of each sample in order_ must be renumbered
    // along with the erase, or they would point at the wrong group.
    for (const std::string& id : order_)
        if (LoadedFile* file = editFile(id)) GateModelOps::renumberGroupIdsAfterGroupDeletion(file->gates, index);
    groups_.erase(groups_.begin() + index);
    // If the active index now lies past the end, the selection falls back to index 0.
    if (activeGroup_ >= static_cast<int64_t>(groups_.size())) activeGroup_ = 0;
    wsDirty_ = true;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
}

// The target index is the group's final position. Moving from 1 to 3 in all, A, B, C, D gives all,
// B, C, A, D.
void SorvaneApp::moveGroup(int64_t from, int64_t to) {
    const auto count = static_cast<int64_t>(groups_.size());
    if (from < 1 || from >= count || to < 1 || to >= count || from == to) return;
    pushFileUndo();
    for (const std::string& id : order_)
        if (LoadedFile* file = editFile(id)) GateModelOps::renumberGroupIdsAfterGroupMove(file->gates, from, to);
    Group moved = std::move(groups_[static_cast<size_t>(from)]);
    groups_.erase(groups_.begin() + from);
    // The erase has already shortened the list, so inserting at "to" lands on the final position;
    // for the last index this is end(), which insert accepts.
    groups_.insert(groups_.begin() + to, std::move(moved));
    // Keeps the same group active. In a move from 1 to 3, active 2 becomes 1 because the groups
    // between slide down; in a move from 3 to 1, active 1 becomes 2.
    if (activeGroup_ == from)
        activeGroup_ = to;
    else if (from < activeGroup_ && activeGroup_ <= to)
        --activeGroup_;
    else if (to <= activeGroup_ && activeGroup_ < from)
        ++activeGroup_;
    wsDirty_ = true;
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
}

// The index is used unchecked, so callers must validate it first, as both add methods do. With
// loadedOnly set, ids that have no loaded file are dropped.
void SorvaneApp::joinGroup(int64_t index, const std::vector<std::string>& fileIds, bool loadedOnly) {
    std::vector<std::string> added;
    for (const std::string& id : fileIds) {  // an id given twice joins once
        if (loadedOnly && !files_.count(id)) continue;
        if (!contains(groups_[static_cast<size_t>(index)].fileIds, id) && !contains(added, id)) added.push_back(id);
    }
    // New ids are collected first so that a call that adds nobody records no undo step and fires
    // no callback.
    if (added.empty()) return;
    pushFileUndo();
    for (const std::string& id : added) {
        groups_[static_cast<size_t>(index)].fileIds.push_back(id);
        // Runs after the id is in the list; applyTemplates skips the sample itself, and samples
        // joined earlier in this loop already count as possible sources.
        applyGroupTemplatesToFile(id, index);
    }
    call(onGroupsChanged);
}

void SorvaneApp::addFilesToActiveGroup(const std::vector<std::string>& fileIds) {
    if (activeGroup_ < 1 || activeGroup_ >= static_cast<int64_t>(groups_.size())) return;
    joinGroup(activeGroup_, fileIds, false);
}

void SorvaneApp::addFilesToGroup(int64_t index, const std::vector<std::string>& fileIds) {
    if (index < 1 || index >= static_cast<int64_t>(groups_.size())) return;
    joinGroup(index, fileIds, true);
}

void SorvaneApp::removeFilesFromGroup(int64_t index, const std::vector<std::string>& fileIds) {
    if (index < 1 || index >= static_cast<int64_t>(groups_.size())) return;
    pushFileUndo();  // also when none of the ids is a member
    std::vector<std::string>& members = groups_[static_cast<size_t>(index)].fileIds;
    // Only the member list shrinks; gates on the removed samples are not touched here.
    std::erase_if(members, [&](const std::string& id) { return contains(fileIds, id); });
    wsDirty_ = true;
    call(onGroupsChanged);
}

// --- Template gates ----------------------------------------------------------------------------------------

void SorvaneApp::applyTemplates(const std::string& fileId, const std::vector<std::string>& candidates,
                                const std::function<bool(const GateObj&)>& isTemplate,
                                GateModelOps::GroupOverride override) {
    const auto targetIt = files_.find(fileId);
    if (targetIt == files_.end()) return;
    // The target is changed as one fresh record, stored back once; members are read from theirs.
    LoadedFile target = *targetIt->second;
    bool changed = false;
    const GateModelOps::NextGid nextGid = [this] { return takeGateId(); };
    // An id is added only once a template has passed the channel check, so if the first member's
    // channels don't fit, a later member can still supply that link.
    std::unordered_set<std::string> seenLinks;
    for (const std::string& memberId : candidates) {
        if (memberId == fileId) continue;
        const auto memberIt = files_.find(memberId);
        if (memberIt == files_.end()) continue;
        const LoadedFile& member = *memberIt->second;
        for (const std::string& gid : member.gateOrder) {
            const auto gateIt = member.gates.find(gid);
            if (gateIt == member.gates.end()) continue;
            const GateObj& gate = gateIt->second;
            // Only top-level gates that are linked and not unique qualify; child gates are not
            // candidates themselves.
            if (gate.parentId || gate.unique || !gate.linkId || !isTemplate(gate)) continue;
            // The first member carrying a link id supplies its template.
            if (seenLinks.count(*gate.linkId)) continue;
            // A target that already has a gate with this link id keeps it and gets no second copy.
            const bool alreadyLinked = std::any_of(target.gates.begin(), target.gates.end(),
                                                   [&](const auto& entry) { return entry.second.linkId == gate.linkId; });
            if (alreadyLinked) continue;
            // Only onto the same channels by name; a target lacking them gets no copy.
            if (!channelsFit(memberId, gate, fileId)) continue;
            seenLinks.insert(*gate.linkId);
            GateModelOps::cloneSubtree(member.gates, member.gateOrder, gid, target.gates, target.gateOrder,
                                       std::nullopt, override, false, nextGid, channelsFor(memberId, fileId));
            changed = true;
        }
    }
    // Without a new gate the stored record stays the same object, so nothing is replaced
    // needlessly.
    if (changed) files_[fileId] = std::make_shared<const LoadedFile>(std::move(target));
}

void SorvaneApp::applyGroupTemplatesToFile(const std::string& fileId, int64_t groupIdx) {
    if (groupIdx < 0 || groupIdx >= static_cast<int64_t>(groups_.size())) return;
    const Group& group = groups_[static_cast<size_t>(groupIdx)];
    if (group.all) return;
    const std::vector<std::string> members = group.fileIds;  // copied: templates never change groups, but stay safe
    // The filter admits only gates already assigned to this group, so the copies can keep their
    // group index.
    applyTemplates(fileId, members, [groupIdx](const GateObj& gate) { return gate.groupId == groupIdx; },
                   GateModelOps::GroupOverride::keep());
}

void SorvaneApp::applyAllSamplesTemplatesToFile(const std::string& fileId) {
    // Takes gates without a group from all samples in order_, so earlier samples take precedence
    // as sources.
    applyTemplates(fileId, order_, [](const GateObj& gate) { return !gate.groupId.has_value(); },
                   GateModelOps::GroupOverride::set(std::nullopt));
}

}  // namespace kestrilo
