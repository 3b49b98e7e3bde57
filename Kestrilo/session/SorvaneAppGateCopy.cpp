// Gate copy and move, edit propagation and commit, attributes on linked copies, and application of a
// gate to a group's scope or its promotion to All Samples.
//
// Every walk over parent links goes through GateModelOps, whose walks remember what they visited, so
// a damaged table with a parent cycle ends them.
#include "foundation/NumberText.h"
#include "gating/GateChannels.h"
#include "sample_data/FCSName.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"

#include <algorithm>

namespace kestrilo {

namespace {

// Falls back to the id when the gate has no name, so that messages and derived names have text to
// build on. The returned reference points into the gate passed in and is good only while that gate
// stays unchanged.
const std::string& gateLabel(const GateObj& gate) { return gate.name ? *gate.name : gate.id; }

// Where a trailing "-<digits>" starts in the name; npos without one.
size_t numberedSuffixStart(std::string_view name) {
    // Scans back over ASCII digits and leaves the index of the first one: for "CD4-12" the scan
    // stops at 4, where the 1 stands.
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
    // Rejects a name with no digit at its end ("CD4-" or an empty name), one made of digits alone
    // ("12"), and digits not preceded by a hyphen ("CD4"). The zero test must come before
    // name[digits - 1] is read, which would otherwise index before the start.
    if (digits == name.size() || digits == 0 || name[digits - 1] != '-') return std::string_view::npos;
    // The result is the index of the hyphen, 3 for "CD4-12", so the base is what lies before it
    // and the number starts one past it.
    return digits - 1;
}

// The number of a trailing "-<digits>"; none without one or when it does not fit 64 bits.
std::optional<int64_t> numberedSuffix(std::string_view name) {
    const size_t start = numberedSuffixStart(name);
    if (start == std::string_view::npos) return std::nullopt;
    // The scan guarantees at least one digit after the hyphen and nothing else, so neither a sign
    // nor an empty text reaches the parser.
    return NumberText::parseInt64(name.substr(start + 1));
}

// Strips one suffix and no more: "A-1-2" becomes "A-1", and a name without a suffix comes back
// whole.
std::string withoutNumberedSuffix(std::string_view name) {
    const size_t start = numberedSuffixStart(name);
    return std::string(start == std::string_view::npos ? name : name.substr(0, start));
}

// The gates of gateOrder that carry one of the link ids, in order.
std::vector<std::string> gatesLinkedBy(const SorvaneApp::LoadedFile& file, const std::unordered_set<std::string>& linkIds) {
    // Collected into a list of their own, so that a caller can delete gates without changing the
    // gateOrder being walked.
    std::vector<std::string> roots;
    for (const std::string& id : file.gateOrder) {
        const auto it = file.gates.find(id);
        // Ids in gateOrder without a record, and gates without a link id, are passed over.
        if (it != file.gates.end() && it->second.linkId && linkIds.count(*it->second.linkId)) roots.push_back(id);
    }
    return roots;
}

// Removes those gates with every descendant, whatever the descendants' own link ids.
void deleteLinkedGates(SorvaneApp::LoadedFile& file, const std::unordered_set<std::string>& linkIds) {
    // The list is taken before the first deletion, so a later entry may already have gone as a
    // descendant of an earlier one; the count test skips those.
    for (const std::string& root : gatesLinkedBy(file, linkIds))
        if (file.gates.count(root)) GateModelOps::deleteGateSubtree(file.gates, file.gateOrder, root);
}

// Erasing removes every equal entry, so the id is listed exactly once afterwards. The id must not
// refer to an element of the same vector, since the erase would change or destroy it before it is
// appended.
void moveToEnd(std::vector<std::string>& order, const std::string& id) {
    std::erase(order, id);
    order.push_back(id);
}

}  // namespace

// Call this after the records have been changed, because the listeners may read the session. The
// status text goes out last, and only when a listener for it is set.
void SorvaneApp::notifyGateOperation(const std::string& status) {
    call(onFilesChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
    if (onStatus) onStatus(status);
}

// --- Copy and move -------------------------------------------------------------------------------------------

void SorvaneApp::copyGatingToSample(const std::string& srcFileId, const std::string& srcPop,
                                    const std::string& dstFileId, const std::optional<std::string>& dstParent) {
    // Source and target must be different samples; copies inside one sample go through
    // copyGateWithinFile, which also tests for a parent within the copied branch.
    if (srcFileId == dstFileId) return;
    const FileRef source = file(srcFileId);
    if (!source || !files_.count(dstFileId)) return;
    // A gate the source does not have would copy nothing: no step is recorded for it.
    const auto gateIt = source->gates.find(srcPop);
    if (gateIt == source->gates.end()) return;
    // Nor one on channels the target lacks: the user is told which, rather than that it was applied.
    const std::vector<std::string> missing =
        GateChannels::missingIn(gateIt->second, source->channels, file(dstFileId)->channels);
    // A missing channel ends the call before the undo step, so the target and the undo history
    // stay as they were. Only srcPop itself is tested here, not its descendants.
    if (!missing.empty()) {
        std::string names;
        // The separator is empty while names is still empty, so two missing channels FL1 and FL2
        // read "FL1, FL2".
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        if (onStatus)
            onStatus(LocF("ゲート「%@」は %@ にコピーできません（チャンネル %@ がありません）",
                          {gateLabel(gateIt->second), FCSName::stripExtension(file(dstFileId)->name), names}));
        return;
    }
    // The refusals are done, so a step is recorded for a real attempt. It must come before
    // editFile, or the step would hold the target with the copy already in it.
    pushWsUndo();
    LoadedFile& target = *editFile(dstFileId);
    // dstParent is an id of the target's table, not of the source's. Channel indices are positions
    // within a sample, so the adapter from channelsFor translates them by name for the target.
    GateModelOps::cloneSubtree(source->gates, source->gateOrder, srcPop, target.gates, target.gateOrder, dstParent,
                               GateModelOps::GroupOverride::keep(), false, gidSource(),
                               channelsFor(srcFileId, dstFileId));
    notifyGateOperation(LocF("ゲートを %@ に適用しました", {FCSName::stripExtension(target.name)}));
}

bool SorvaneApp::moveGateInTree(const std::string& fileId, const std::string& gateId,
                                const std::optional<std::string>& newParentId) {
    const FileRef current = file(fileId);
    if (!current) return false;
    const auto gateIt = current->gates.find(gateId);
    if (gateIt == current->gates.end()) return false;
    // Keeps the gate with its old parent for the no-change test, the propagation and the message,
    // which come after the record has been edited.
    const GateObj before = gateIt->second;
    // A gate already at the top level has nowhere to go, and the call ends without an undo step.
    if (!newParentId && !before.parentId) return false;
    if (newParentId) {
        // The new parent must be another gate of this same sample.
        if (!current->gates.count(*newParentId) || *newParentId == gateId) return false;
        // A gate cannot go below its own descendant: with B under A, moving A under B would make
        // each the parent of the other and close a cycle.
        if (GateModelOps::isGateAncestor(gateId, *newParentId, current->gates)) return false;
    }
    // Dropping a gate on its present parent changes nothing, not even its place in gateOrder.
    if (before.parentId == newParentId) return false;

    pushWsUndo();
    LoadedFile& file = *editFile(fileId);
    // Descendants name their parent by id, so changing this one field takes the whole branch
    // along.
    file.gates.at(gateId).parentId = newParentId;
    // The moved gate comes last among its new siblings. Its descendants keep their places in
    // gateOrder, so a child may now stand before its parent in that list.
    moveToEnd(file.gateOrder, gateId);
    propagateGateMove(fileId, before, newParentId);

    // Read again because current still holds the record from before the move. The this-> is needed
    // since the local named file hides the method.
    const FileRef after = this->file(fileId);
    const GateObj* parent = newParentId ? &after->gates.at(*newParentId) : nullptr;
    if (parent && parent->name)
        notifyGateOperation(LocF("ゲート「%@」を「%@」の子に移動しました", {gateLabel(before), *parent->name}));
    else
        notifyGateOperation(LocF("ゲート「%@」をトップレベルに移動しました", {gateLabel(before)}));
    return true;
}

void SorvaneApp::propagateGateMove(const std::string& fileId, const GateObj& gate,
                                   const std::optional<std::string>& newParentId) {
    // A unique gate or one without a link has no copies to follow it, so the move stays in its own
    // sample.
    if (gate.unique || !gate.linkId) return;
    for (const std::string& sampleId : order_) {
        if (sampleId == fileId) continue;
        const FileRef sample = file(sampleId);
        if (!sample) continue;
        // At most one gate is moved per sample: the first in gateOrder that shares the link and is
        // not unique.
        std::optional<std::string> target;
        for (const std::string& id : sample->gateOrder) {
            const auto it = sample->gates.find(id);
            if (it != sample->gates.end() && it->second.linkId == gate.linkId && !it->second.unique) {
                target = id;
                break;
            }
        }
        if (!target) continue;
        std::optional<std::string> destination;
        if (newParentId) {
            // The new parent's id belongs to the sample where the move was made, so its
            // counterpart here is looked up by name.
            destination = matchPopByName(fileId, newParentId, sampleId);
            // A sample without such a counterpart is left as it is, rather than having its gate
            // sent to the top level.
            if (!destination || *destination == *target) continue;
            // The tree of this sample may be arranged differently, so the cycle test is made again
            // on its own gates.
            if (GateModelOps::isGateAncestor(*target, *destination, sample->gates)) continue;
        }
        // Leaving before editFile spares the sample a new record and keeps its gate order when the
        // copy already sits there.
        if (sample->gates.at(*target).parentId == destination) continue;
        LoadedFile& edited = *editFile(sampleId);
        edited.gates.at(*target).parentId = destination;
        moveToEnd(edited.gateOrder, *target);
    }
}

std::optional<std::string> SorvaneApp::copyGateWithinFile(const std::string& fileId, const std::string& srcPop,
                                                          const std::optional<std::string>& dstParent) {
    const FileRef source = file(fileId);
    if (!source) return std::nullopt;
    const auto gateIt = source->gates.find(srcPop);
    if (gateIt == source->gates.end()) return std::nullopt;
    // These refusals match those of moveGateInTree and come before the undo step: a parent this
    // sample does not have, the gate itself, or a gate below it.
    if (dstParent) {
        if (!source->gates.count(*dstParent) || *dstParent == srcPop) return std::nullopt;
        if (GateModelOps::isGateAncestor(srcPop, *dstParent, source->gates)) return std::nullopt;
    }
    pushWsUndo();
    // The record as it was is the source, so the copy never copies itself.
    LoadedFile& file = *editFile(fileId);
    // No channel adapter is passed, because both ends of the copy share one channel list.
    GateModelOps::cloneSubtree(source->gates, source->gateOrder, srcPop, file.gates, file.gateOrder, dstParent,
                               GateModelOps::GroupOverride::keep(), false, gidSource());
    // gateIt still points into the record held by source, which the edit leaves untouched.
    const std::string label = gateLabel(gateIt->second);
    const GateObj* parent = dstParent ? &source->gates.at(*dstParent) : nullptr;
    if (parent && parent->name)
        notifyGateOperation(LocF("ゲート「%@」を「%@」の子としてコピーしました", {label, *parent->name}));
    else
        notifyGateOperation(LocF("ゲート「%@」をトップレベルへコピーしました", {label}));
    // The id returned is that of the gate copied from, not of the new copy; a caller can tell from
    // it that the copy was made.
    return srcPop;
}

// --- Edit propagation and commit ---------------------------------------------------------------------------

void SorvaneApp::forEachLinkedGate(const std::string& linkId,
                                   const std::function<bool(const std::string&, const GateObj&)>& admits,
                                   const std::function<void(const std::string&, GateObj&)>& set) {
    for (const std::string& sampleId : order_) {
        const FileRef sample = file(sampleId);
        if (!sample) continue;
        // Stays null until a gate is admitted, so a sample without one keeps its record, and a
        // sample with several gets one fresh copy for them together.
        LoadedFile* edited = nullptr;
        // The walk reads the record as it was before editing, while set works on the fresh copy.
        // So admits sees the old values even after set has changed other gates of the sample.
        for (const std::string& id : sample->gateOrder) {
            const auto it = sample->gates.find(id);
            if (it == sample->gates.end() || it->second.linkId != linkId || !admits(sampleId, it->second)) continue;
            if (!edited) edited = editFile(sampleId);
            set(sampleId, edited->gates.at(id));
        }
    }
}

void SorvaneApp::propagateGateGeom(const std::string& fileId, const GateObj& gate) {
    if (gate.unique || !gate.linkId) return;
    forEachLinkedGate(
        *gate.linkId,
        [&](const std::string& sampleId, const GateObj& other) {
            // Sample and id must both match for a gate to count as the edited one. A linked copy
            // in the same sample is therefore updated too, while unique copies keep their own
            // shape.
            return !(sampleId == fileId && other.id == gate.id) && !other.unique;
        },
        [&](const std::string&, GateObj& other) { other.geom = gate.geom; });
}

void SorvaneApp::propagateGateEdit(const std::string& fileId, const std::string& gateId) {
    const FileRef entry = file(fileId);
    if (!entry) return;
    const auto gateIt = entry->gates.find(gateId);
    if (gateIt == entry->gates.end()) return;
    // The cells of a quadrant and the halves of a bisector share a quadId, and moving their common
    // centre or split can alter several of them. Each member has a link of its own, so each is
    // propagated separately.
    const std::optional<std::string> quadId = gateIt->second.quadId;
    if (!quadId) {
        propagateGateGeom(fileId, gateIt->second);
    } else {
        for (const std::string& id : entry->gateOrder) {
            // Read afresh: an earlier member's copies may stand in this sample too.
            const FileRef now = file(fileId);
            const auto it = now->gates.find(id);
            if (it != now->gates.end() && it->second.quadId == quadId) propagateGateGeom(fileId, GateObj(it->second));
        }
    }
    // Plot windows are not told to refresh here, unlike in notifyGatesChanged.
    call(onFilesChanged);
    call(onLayoutChanged);
}

// Finishes a drag and returns the id of the gate that now carries the edit: gateId itself in the
// plain case, the root of the new clone in the group case. It records no undo step itself.
std::string SorvaneApp::commitGateEdit(const std::string& fileId, const std::string& gateId,
                                       const GateGeom& preDragGeom, const GateCtx& activeCtx) {
    // Done before the gate is read, so the linked copies or the group's clone take over the
    // normalized shape.
    normalizeGateGeom(fileId, gateId);
    const FileRef current = file(fileId);
    if (!current) return gateId;
    const auto gateIt = current->gates.find(gateId);
    if (gateIt == current->gates.end()) return gateId;
    const GateObj dragged = gateIt->second;
    const int64_t n = activeCtx.groupIndex;
    // The group case needs an active user group and a gate that belongs to no group. The index is
    // range-checked before groups_ is read, so a stale one falls through to plain propagation.
    const bool groupCase = activeCtx.kind == GateCtx::Kind::group && n >= 0 &&
                           n < static_cast<int64_t>(groups_.size()) && !groups_[static_cast<size_t>(n)].all &&
                           !dragged.groupId;
    if (!groupCase) {
        propagateGateEdit(fileId, gateId);
        return gateId;
    }
    const Group group = groups_[static_cast<size_t>(n)];

    // Numbered after the largest "<base>-<k>" among the group's gates in its samples and this one.
    const std::string base = gateLabel(dragged);
    const std::string stem = base + "-";
    const std::vector<std::string> members = loadedMembers(group);
    std::vector<std::string> samples = members;
    // The edited sample may lie outside the group, yet it receives the new gate as well, so its
    // names count in the numbering.
    if (std::find(samples.begin(), samples.end(), fileId) == samples.end()) samples.push_back(fileId);
    // Starts at zero, so the first gate is "CD4-1"; with "CD4-1" and "CD4-3" already in the group
    // the next is "CD4-4", and the gap is not filled.
    int64_t largest = 0;
    for (const std::string& id : samples) {
        const FileRef sample = file(id);
        for (const std::string& gid : sample->gateOrder) {
            const auto it = sample->gates.find(gid);
            // Gates of other groups and gates without a group do not count, so two groups can
            // number from the same base independently.
            if (it == sample->gates.end() || it->second.groupId != n || !it->second.name) continue;
            const std::string& name = *it->second.name;
            if (!name.starts_with(stem)) continue;
            if (const std::optional<int64_t> k = numberedSuffix(name)) largest = std::max(largest, *k);
        }
    }
    const std::string newName = base + "-" + NumberText::integer(largest + 1);

    LoadedFile& edited = *editFile(fileId);
    // The clone must be made while the original still has the dragged shape; the original gets its
    // old geometry back a few lines below.
    const std::string newRoot = GateModelOps::cloneSubtreeIndependent(edited.gates, edited.gateOrder, gateId,
                                                                       dragged.parentId, n, gidSource());
    GateObj& root = edited.gates.at(newRoot);
    root.name = newName;
    root.color = newGateColor();
    edited.gates.at(gateId).geom = preDragGeom;
    const std::optional<std::string> rootParent = root.parentId;
    // Taken after the clone has its name and color, so the copies for the other members start from
    // the finished gate.
    const FileRef source = file(fileId);
    const std::vector<GateObj> ancestors = GateModelOps::ancestorChain(source->gates, rootParent);

    for (const std::string& id : members) {
        // Only members with the channels (by name) of the gate and of the populations above it.
        if (id == fileId || !channelsFit(fileId, source->gates.at(newRoot), id) || !chainFor(ancestors, fileId, id))
            continue;
        // Ancestors may have another id in that sample, so the clone's parent is found there by
        // name.
        const std::optional<std::string> parent = matchPopByName(fileId, rootParent, id);
        LoadedFile& target = *editFile(id);
        GateModelOps::cloneSubtree(source->gates, source->gateOrder, newRoot, target.gates, target.gateOrder, parent,
                                   GateModelOps::GroupOverride::set(n), true, gidSource(), channelsFor(fileId, id));
    }
    call(onFilesChanged);
    call(onLayoutChanged);
    if (onStatus)
        onStatus(LocF("「%@」を編集し、グループ「%@」の新しいゲート「%@」として全サンプルへ登録しました（元の All Samples ゲートは変更されていません）",
                      {base, group.name, newName}));
    return newRoot;
}

// --- Attributes on linked copies ---------------------------------------------------------------------------

void SorvaneApp::notifyGatesChanged() {
    // The same three callbacks in the same order as notifyGateOperation, for changes that report
    // no status text.
    call(onFilesChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

// Applies set to one gate and then to its linked copies. False means the sample or the gate was
// not found and nothing changed, which lets callers leave out the notification.
bool SorvaneApp::setOnFamily(const std::string& fileId, const std::string& gateId, bool skipUnique,
                             const std::function<void(GateObj&)>& set) {
    const FileRef current = file(fileId);
    if (!current) return false;
    const auto gateIt = current->gates.find(gateId);
    if (gateIt == current->gates.end()) return false;
    const GateObj gate = gateIt->second;
    set(editFile(fileId)->gates.at(gateId));
    // With skipUnique, a change to a unique gate ends here and does not reach the family it is
    // linked to.
    if (!gate.linkId || (skipUnique && gate.unique)) return true;
    // The walk can meet the starting gate again, so set may run on it twice. It must therefore
    // give the same result when repeated, as a plain assignment does; a toggle or an increment
    // would not.
    forEachLinkedGate(
        *gate.linkId, [skipUnique](const std::string&, const GateObj& other) { return !skipUnique || !other.unique; },
        [&set](const std::string&, GateObj& other) { set(other); });
    return true;
}

void SorvaneApp::setGateColor(const std::string& fileId, const std::string& gateId, const std::string& color) {
    // Passing true keeps the change of a unique gate to itself and protects unique copies from
    // changes made to the shared ones. setGateName follows the same rule.
    if (setOnFamily(fileId, gateId, true, [&](GateObj& g) { g.color = color; })) notifyGatesChanged();
}

void SorvaneApp::setGateName(const std::string& fileId, const std::string& gateId, const std::string& name) {
    if (setOnFamily(fileId, gateId, true, [&](GateObj& g) { g.name = name; })) notifyGatesChanged();
}

void SorvaneApp::updateLastAxes(const std::string& fileId, const std::string& popId, int64_t x,
                                std::optional<int64_t> y, const std::string& type) {
    const FileRef current = file(fileId);
    if (!current) return;
    const auto gateIt = current->gates.find(popId);
    if (gateIt == current->gates.end()) return;
    const GateObj::LastAxes axes{x, y, type};
    editFile(fileId)->gates.at(popId).lastAxes = axes;
    // A gate without a link has no copies, so the call ends with just this gate updated.
    if (!gateIt->second.linkId) return;
    // Each copy remembers the same channels by name, at its own sample's positions; a sample
    // lacking one keeps what it remembered.
    forEachLinkedGate(
        *gateIt->second.linkId,
        [&](const std::string& sampleId, const GateObj& other) { return !(sampleId == fileId && other.id == popId); },
        [&](const std::string& sampleId, GateObj& other) {
            const FileRef sample = file(sampleId);
            // Positions differ between samples: a channel at 3 here and at 5 there turns an x of 3
            // into 5.
            const std::optional<int64_t> ox = GateChannels::counterpart(x, current->channels, sample->channels);
            const std::optional<int64_t> oy =
                y ? GateChannels::counterpart(*y, current->channels, sample->channels) : std::nullopt;
            // Both axes are replaced together or not at all, so a copy does not end up with a new
            // x beside an old y. Unique copies are included, since the filter above excludes just
            // the starting gate.
            if (ox && (!y || oy)) other.lastAxes = GateObj::LastAxes{*ox, oy, type};
        });
}

void SorvaneApp::setGateUnique(const std::string& fileId, const std::string& gateId, bool unique) {
    const FileRef current = file(fileId);
    if (!current) return;
    const auto gateIt = current->gates.find(gateId);
    if (gateIt == current->gates.end()) return;
    const GateObj gate = gateIt->second;
    pushWsUndo();

    // Every gate of the session's samples in family-walk order: samples of order_, gates of gateOrder.
    const auto familyWalk = [this](const std::function<bool(const std::string&, const GateObj&)>& visit) {
        for (const std::string& sampleId : order_) {
            const FileRef sample = file(sampleId);
            if (!sample) continue;
            for (const std::string& id : sample->gateOrder) {
                const auto it = sample->gates.find(id);
                // A visitor returning false ends the whole walk, not just the current sample.
                if (it != sample->gates.end() && !visit(sampleId, it->second)) return;
            }
        }
    };
    // Tests sample and id together, since this gate has to be told apart from its copies in other
    // samples.
    const auto isSelf = [&](const std::string& sampleId, const GateObj& g) { return sampleId == fileId && g.id == gateId; };

    if (unique) {
        // Numbers are taken from the other unique members of the family; the gate's own present
        // suffix does not count.
        int64_t largest = 0;
        familyWalk([&](const std::string& sampleId, const GateObj& g) {
            if (g.linkId == gate.linkId && g.unique && !isSelf(sampleId, g) && g.name)
                if (const std::optional<int64_t> k = numberedSuffix(*g.name)) largest = std::max(largest, *k);
            return true;
        });
        GateObj& edited = editFile(fileId)->gates.at(gateId);
        // The link id is kept, which is how the gate finds its shared siblings when it is made
        // shared again.
        edited.unique = true;
        // The old suffix goes first, so "CD4-3" does not grow into "CD4-3-1". With unique copies
        // "CD4-1" and "CD4-2" elsewhere, "CD4" becomes "CD4-3".
        edited.name = withoutNumberedSuffix(gateLabel(gate)) + "-" + NumberText::integer(largest + 1);
        edited.color = newGateColor();
        notifyGatesChanged();
        return;
    }

    if (gate.linkId) {
        std::optional<GateObj> member;
        familyWalk([&](const std::string& sampleId, const GateObj& g) {
            if (g.linkId == gate.linkId && !g.unique && !isSelf(sampleId, g)) {
                // The first shared member in sample and gate order serves as the model, and the
                // walk stops there.
                member = g;
                return false;
            }
            return true;
        });
        if (member) {
            GateObj& edited = editFile(fileId)->gates.at(gateId);
            edited.unique = false;
            // Shape, color and name come back from the family, while the gate's id, parent and
            // descendants stay as they are.
            edited.geom = member->geom;
            edited.color = member->color;
            edited.name = member->name;
            notifyGatesChanged();
            return;
        }
    }

    {
        GateObj& edited = editFile(fileId)->gates.at(gateId);
        edited.unique = false;
        // The number is removed before the search below, which compares names: "CD4-3" has to be
        // "CD4" again to match a shared gate of that name.
        edited.name = withoutNumberedSuffix(gateLabel(gate));
    }
    for (const std::string& sampleId : order_) {
        if (sampleId == fileId) continue;
        const FileRef other = file(sampleId);
        if (!other) continue;
        // Read after the edit above, so the match uses the name without its number.
        const FileRef self = file(fileId);
        const std::optional<std::string> matched =
            GateModelOps::matchPopByName(self->gates, gateId, other->gates, other->gateOrder);
        if (!matched) continue;
        const GateObj& match = other->gates.at(*matched);
        // Both gates must have the same group, or both have none.
        if (match.unique || match.groupId != gate.groupId) continue;
        // A match on channels this sample lacks cannot stand in for the gate: the next sample may.
        if (!channelsFit(sampleId, match, fileId)) continue;
        LoadedFile& edited = *editFile(fileId);
        // The old branch is deleted before the parent is looked up, so the lookup cannot land on a
        // gate that is about to disappear.
        GateModelOps::deleteGateSubtree(edited.gates, edited.gateOrder, gateId);
        const std::optional<std::string> parent = matchPopByName(sampleId, match.parentId, fileId);
        // Copies the matched branch with its descendants from the other sample, in place of the
        // one just removed.
        GateModelOps::cloneSubtree(other->gates, other->gateOrder, *matched, edited.gates, edited.gateOrder, parent,
                                   GateModelOps::GroupOverride::keep(), false, gidSource(),
                                   channelsFor(sampleId, fileId));
        // The first fitting sample ends the search. When none fits, the gate stays, shared again
        // and with its number removed.
        break;
    }
    notifyGatesChanged();
}

// --- Group scope ---------------------------------------------------------------------------------------------

std::optional<std::string> SorvaneApp::ensureAncestorChain(LoadedFile& file, const std::vector<GateObj>& chain,
                                                           int64_t groupIdx, bool allSamples,
                                                           std::unordered_map<std::string, std::string>& idMap) {
    if (chain.empty()) return std::nullopt;  // a top-level gate: nothing to find, so no index of the table
    // With allSamples the groupIdx argument is ignored and the levels get no group. The caller
    // keeps one idMap through an operation and passes it on from sample to sample.
    return GateModelOps::resolveOrCreateAncestorChain(file.gates, file.gateOrder, chain,
                                                      allSamples ? std::nullopt : std::optional<int64_t>(groupIdx),
                                                      idMap, gidSource());
}

void SorvaneApp::promoteGateToAllSamples(const std::string& fileId, const std::string& popId) {
    const FileRef current = file(fileId);
    if (!current) return;
    const auto gateIt = current->gates.find(popId);
    if (gateIt == current->gates.end()) return;
    // The link ids of the whole branch are collected first, because the gates that carry them are
    // deleted from the source below.
    const std::unordered_set<std::string> family = GateModelOps::subtreeLinkIds(current->gates, current->gateOrder, popId);
    const std::vector<GateObj> chain = GateModelOps::ancestorChain(current->gates, gateIt->second.parentId);
    std::unordered_map<std::string, std::string> idMap;

    LoadedFile& source = *editFile(fileId);
    const std::optional<std::string> parent = ensureAncestorChain(source, chain, 0, true, idMap);
    // The clone comes before the deletion, since popId is what it copies from.
    const std::string newRoot =
        GateModelOps::cloneSubtreeIndependent(source.gates, source.gateOrder, popId, parent, std::nullopt, gidSource());
    GateModelOps::deleteGateSubtree(source.gates, source.gateOrder, popId);
    const FileRef promoted = file(fileId);

    // The old family goes from each sample right after its copy is made, the source last: copies
    // are made from the source alone, so this equals deleting in every sample after all copies, and
    // each sample's record is replaced once.
    for (const std::string& sampleId : order_) {
        if (sampleId == fileId || !files_.count(sampleId)) continue;
        // A sample lacking a channel of the gate or of a level above it gets no copy.
        const std::optional<std::vector<GateObj>> fitted = chainFor(chain, fileId, sampleId);
        const bool fits = fitted && channelsFit(fileId, promoted->gates.at(newRoot), sampleId);
        // Edited even when the gate does not fit, because the old family has to leave this sample
        // too.
        LoadedFile& target = *editFile(sampleId);
        if (fits) {
            const std::optional<std::string> level = ensureAncestorChain(target, *fitted, 0, true, idMap);
            GateModelOps::cloneSubtree(promoted->gates, promoted->gateOrder, newRoot, target.gates, target.gateOrder,
                                       level, GateModelOps::GroupOverride::set(std::nullopt), true, gidSource(),
                                       channelsFor(fileId, sampleId));
        }
        if (!family.empty()) deleteLinkedGates(target, family);
    }
    // The search comes first, so the source's record is not replaced again when no linked copy is
    // left in it.
    if (!family.empty() && !gatesLinkedBy(*file(fileId), family).empty()) deleteLinkedGates(*editFile(fileId), family);
}

void SorvaneApp::copyGateToGroupScope(const std::string& srcFileId, const std::string& srcPop, int64_t targetGroupIdx) {
    const FileRef current = file(srcFileId);
    if (!current) return;
    const auto gateIt = current->gates.find(srcPop);
    if (gateIt == current->gates.end()) return;
    if (targetGroupIdx < 0 || targetGroupIdx >= static_cast<int64_t>(groups_.size())) return;
    // One step covers both branches: promoteGateToAllSamples records none and runs no callbacks
    // itself.
    pushWsUndo();
    const Group group = groups_[static_cast<size_t>(targetGroupIdx)];
    const std::string label = gateLabel(gateIt->second);

    if (!group.all) {
        const int64_t k = targetGroupIdx;
        const std::vector<GateObj> chain = GateModelOps::ancestorChain(current->gates, gateIt->second.parentId);
        std::unordered_map<std::string, std::string> idMap;
        LoadedFile& source = *editFile(srcFileId);
        // The levels above the gate are found or made in the source first, so the clone hangs
        // below populations of the target group.
        const std::optional<std::string> parent = ensureAncestorChain(source, chain, k, false, idMap);
        const std::string newRoot =
            GateModelOps::cloneSubtreeIndependent(source.gates, source.gateOrder, srcPop, parent, k, gidSource());
        const FileRef copied = file(srcFileId);
        for (const std::string& sampleId : loadedMembers(group)) {
            if (sampleId == srcFileId) continue;
            const std::optional<std::vector<GateObj>> fitted = chainFor(chain, srcFileId, sampleId);
            // A sample that does not fit is skipped before editFile and keeps its record; no old
            // family has to be removed here, as it does in a promotion.
            if (!fitted || !channelsFit(srcFileId, copied->gates.at(newRoot), sampleId)) continue;
            LoadedFile& target = *editFile(sampleId);
            const std::optional<std::string> level = ensureAncestorChain(target, *fitted, k, false, idMap);
            GateModelOps::cloneSubtree(copied->gates, copied->gateOrder, newRoot, target.gates, target.gateOrder,
                                       level, GateModelOps::GroupOverride::set(k), true, gidSource(),
                                       channelsFor(srcFileId, sampleId));
        }
        if (onStatus) onStatus(LocF("ゲート「%@」を「%@」の全サンプルへ適用しました", {label, group.name}));
    } else {
        promoteGateToAllSamples(srcFileId, srcPop);
        if (onStatus)
            onStatus(LocF("ゲート「%@」を「%@」へ昇格しました（グループ固有のゲートは削除されました）", {label, group.name}));
    }
    // Listeners hear of the change once, after the last sample is done.
    call(onFilesChanged);
    call(onGroupsChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

}  // namespace kestrilo
