/*
 * Turns a session's samples and gates into outline rows whose counts arrive later.
 * OutlineSnapshot::of copies what the rows need; setSnapshot compares it with the snapshot held,
 * patches the tree of WSNode rows and announces the differences. Counts take their own path:
 * computeCounts works on FileSnap records without touching the model, and mergeCounts puts its
 * result into the cache. Cache keys carry the stamp of the sample's data, so a count made for
 * other data is not shown. Rows hold ids and positions; data() looks their texts up in the current
 * snapshot.
 */
#include "shell/WorkspaceOutline.h"

#include "foundation/Dates.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "gating/MetalGating.h"
#include "sample_data/FCSName.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"

#include <QMimeData>

#include <algorithm>
#include <set>
#include <string_view>

namespace sorvane {

using kestrilo::SorvaneApp;

// For sample f1, gate g2 and stamp 7 the key is f1|g2|7. mergeCounts cuts it at the first and last
// bar, so a sample id must contain no bar itself.
std::string countKey(const std::string& fileId, const std::string& gateId, int64_t stamp) {
    return fileId + "|" + gateId + "|" + kestrilo::NumberText::integer(stamp);
}

// file must not be null, since its fields are read here; the snap shares ownership of the record,
// which therefore stays alive for as long as a count runs on it.
FileSnap makeFileSnap(const SorvaneApp::FileRef& file, std::shared_ptr<const kestrilo::FlowWorkspace> axes) {
    return {file->id, file->tot, file->ver(), file, std::move(axes)};
}

namespace {

// Gates are copied between samples with their channel indices as they are: a gate on the path naming a
// channel this sample lacks gives no count (the filter would test a missing y column as absent).
bool outlinePathChannelsKnown(const SorvaneApp::LoadedFile& file, const std::string& gateId) {
    const auto known = [&](int64_t chan) { return chan >= 0 && chan < static_cast<int64_t>(file.channels.size()); };
    std::unordered_set<std::string> onPath;
    // Inserting into onPath ends the walk when parents form a ring: with g1 under g2 and g2 under
    // g1 it stops at the second g1. A parent id without a gate ends it too, and neither counts as
    // an unknown channel.
    for (std::optional<std::string> id = gateId; id && onPath.insert(*id).second;) {
        const auto it = file.gates.find(*id);
        if (it == file.gates.end()) break;
        if (!known(it->second.xChan) || (it->second.yChan && !known(*it->second.yChan))) return false;
        id = it->second.parentId;
    }
    return true;
}

}  // namespace

// A cancelled run returns the counts finished so far, each of them complete in itself. A gate
// without a population is left out of the map rather than entered as 0, so its row does not show a
// number nobody computed.
CountMap computeCounts(const std::vector<FileSnap>& snaps, const std::atomic<bool>* cancelled) {
    CountMap counts;
    for (const FileSnap& snap : snaps) {
        if (!snap.file || snap.file->gateOrder.empty()) continue;
        if (cancelled && cancelled->load(std::memory_order_relaxed)) return counts;
        const auto descs = SorvaneApp::gatesDescById(*snap.file, snap.axes ? *snap.axes : kestrilo::FlowWorkspace{});
        const std::string fid = snap.fid;
        const int64_t ver = snap.ver;
        const kestrilo::MetalGating::ChannelReader channel = [fid, ver](int64_t chan) {
            return kestrilo::NativeFcsStore::shared().channelOrNative(fid, ver, chan);
        };
        // Every channel the gates test, in one read of the file rather than one read per channel.
        std::set<int64_t> tested;
        // The set merges channels that gates share: gates on (0, 3) and (0, 5) give 0, 3 and 5.
        // Indices outside the sample's channels are left out here, and gates depending on them are
        // passed over below.
        const int64_t channelCount = static_cast<int64_t>(snap.file->channels.size());
        for (const auto& [gid, gate] : snap.file->gates) {
            if (gate.xChan >= 0 && gate.xChan < channelCount) tested.insert(gate.xChan);
            if (gate.yChan && *gate.yChan >= 0 && *gate.yChan < channelCount) tested.insert(*gate.yChan);
        }
        kestrilo::NativeFcsStore::shared().prepareChannels(fid, ver, tested);
        // One memo per sample: siblings reuse their parent's population.
        kestrilo::MetalGating::PopulationMemo memo;
        for (const std::string& gid : snap.file->gateOrder) {
            if (cancelled && cancelled->load(std::memory_order_relaxed)) return counts;
            if (!snap.file->gates.count(gid) || !outlinePathChannelsKnown(*snap.file, gid)) continue;
            const kestrilo::MetalGating::Population pop =
                kestrilo::MetalGating::resolvePopulation(descs, gid, fid, ver, snap.tot, channel, memo, true);
            if (pop) counts[countKey(fid, gid, ver)] = static_cast<int64_t>(pop->size());
        }
    }
    return counts;
}

std::string outlineDateText(const kestrilo::Date& lastModified) {
    // A time of exactly 0 stands for no date and gives an empty cell.
    if (lastModified.timeIntervalSince1970 == 0) return {};
    const kestrilo::DateComponents c = kestrilo::Dates::localComponents(lastModified);
    const int32_t month = c.month > 0 ? c.month : 1;
    const int32_t day = c.day > 0 ? c.day : 1;
    return kestrilo::NumberText::integer(month) + "/" + kestrilo::NumberText::integer(day);
}

std::string gateChannelText(const std::vector<kestrilo::FCSChannel>& channels, int64_t xChan,
                            std::optional<int64_t> yChan) {
    const auto nameOf = [&](int64_t i) -> std::string {
        if (i < 0 || i >= static_cast<int64_t>(channels.size())) return "?";
        std::string name = channels[static_cast<size_t>(i)].name;
        // Only a final -A or -a is cut, so FITC-A on x and PE-A on y read FITC/PE, while FSC-H
        // stays whole.
        if (name.size() >= 2 && name[name.size() - 2] == '-' && (name.back() == 'A' || name.back() == 'a'))
            name.resize(name.size() - 2);
        return name;
    };
    // A y index out of range is dropped from the text, whereas such an x index shows as a question
    // mark.
    const bool hasY = yChan && *yChan >= 0 && *yChan < static_cast<int64_t>(channels.size());
    return hasY ? nameOf(xChan) + "/" + nameOf(*yChan) : nameOf(xChan);
}

std::string percentText(std::optional<int64_t> count, bool hasParent, std::optional<int64_t> parentCount, int64_t tot) {
    if (!count) return {};
    // A parent whose count is unknown leaves the share unknown too (dividing by 1 would show count x 100 %).
    if (hasParent && !parentCount) return {};
    const int64_t base = hasParent ? *parentCount : tot;
    // 250 of a base of 1000 gives 25.0%. The lower limit of 1 prevents a division by zero: an
    // empty parent with an empty gate gives 0.0%.
    const double value = static_cast<double>(*count) / static_cast<double>(std::max<int64_t>(base, 1)) * 100.0;
    return kestrilo::NumberText::fixed(value, 1) + "%";
}

std::vector<std::string> groupDotColors(const std::vector<SorvaneApp::Group>& groups, int64_t activeGroup,
                                        const std::function<std::string(int64_t)>& displayColor,
                                        const std::string& fileId) {
    // With one particular group active, its colour is the only dot, and whether the sample belongs
    // to it is not tested. Otherwise each group listing the sample adds a dot, in group order, and
    // the fallback keeps the result from being empty.
    if (activeGroup >= 0 && activeGroup < static_cast<int64_t>(groups.size()) &&
        !groups[static_cast<size_t>(activeGroup)].all)
        return {displayColor(activeGroup)};
    std::vector<std::string> colors;
    for (size_t i = 0; i < groups.size(); ++i) {
        const SorvaneApp::Group& g = groups[i];
        if (!g.all && std::find(g.fileIds.begin(), g.fileIds.end(), fileId) != g.fileIds.end())
            colors.push_back(displayColor(static_cast<int64_t>(i)));
    }
    if (colors.empty()) colors.emplace_back(SorvaneApp::kGroupFallbackColor);
    return colors;
}

std::vector<std::string> groupDotColors(const SorvaneApp& session, const std::string& fileId) {
    return groupDotColors(session.groups(), session.activeGroup(),
                          [&session](int64_t i) { return session.groupDisplayColor(i); }, fileId);
}

SorvaneApp::FileRef placeholderSample(size_t index, const std::string& fileName) {
    SorvaneApp::LoadedFile file;
    // The index must differ between samples waiting together, because the model finds records by
    // id. The prefix and the negative total are the two marks isPlaceholder requires together.
    file.id = "pending:" + kestrilo::NumberText::integer(static_cast<int64_t>(index));
    file.name = fileName;
    file.tot = -1;
    return std::make_shared<const SorvaneApp::LoadedFile>(std::move(file));
}

bool isPlaceholder(const SorvaneApp::LoadedFile& file) { return file.tot < 0 && file.id.starts_with("pending:"); }

std::optional<std::pair<std::string, std::string>> parseGateRowPayload(const std::string& text) {
    // The cut is at the first bar: f1|g1 gives the pair f1 and g1, and a|b|c gives a and b|c. An
    // empty side makes no piece, so f1| and |g1 are refused like a text without a bar.
    const size_t bar = text.find('|');
    std::vector<std::string> pieces;
    if (bar == std::string::npos) {
        if (!text.empty()) pieces.push_back(text);
    } else {
        if (bar > 0) pieces.push_back(text.substr(0, bar));
        if (bar + 1 < text.size()) pieces.push_back(text.substr(bar + 1));
    }
    if (pieces.size() != 2) return std::nullopt;
    return std::make_pair(pieces[0], pieces[1]);
}

// --- Snapshot ---------------------------------------------------------------------------------------------

OutlineSnapshot OutlineSnapshot::of(const SorvaneApp& session) {
    // The result shares the sample records and copies the rest, so the model can go on reading it
    // after the session has moved on.
    OutlineSnapshot snap;
    const std::vector<SorvaneApp::FileRef> members = session.groupFiles();
    std::unordered_map<std::string, SorvaneApp::FileRef> byId;
    std::vector<std::string> ids;
    ids.reserve(members.size());
    for (const SorvaneApp::FileRef& f : members) {
        byId.emplace(f->id, f);
        ids.push_back(f->id);
    }
    // The session sorts ids, not records, so the map leads back to the record; an id without a
    // member is dropped.
    for (const std::string& id : session.sortedFileIds(ids))
        if (const auto it = byId.find(id); it != byId.end()) snap.files.push_back(it->second);
    snap.groups = session.groups();
    snap.activeGroup = session.activeGroup();
    snap.ctx = session.currentGroupCtx();
    for (size_t i = 0; i < snap.groups.size(); ++i) snap.groupColors.push_back(session.groupDisplayColor(static_cast<int64_t>(i)));
    snap.sortOrder = session.sortOrder;
    snap.sortReverse = session.sortReverse;
    for (const auto& [fileId, gates] : session.gatesLackingChannels()) {
        std::string text = kestrilo::Loc("チャンネルがないためコピーされていないゲート:");
        for (const SorvaneApp::GateLackingChannels& gate : gates) {
            std::string channels;
            for (const std::string& name : gate.channels) channels += (channels.empty() ? "" : ", ") + name;
            text += "\n" + kestrilo::LocF("「%@」（%@ がありません）", {gate.gateName, channels});
        }
        snap.lackingChannels.emplace(fileId, std::move(text));
    }
    return snap;
}

// --- Model ------------------------------------------------------------------------------------------------

WSOutlineModel::WSOutlineModel(QObject* parent) : QAbstractItemModel(parent) {}

void WSOutlineModel::buildGateNodes(WSNode& root, const SorvaneApp::LoadedFile& file, const kestrilo::GateCtx& ctx) {
    // The admitted gates under each parent id, and at the top level, in gate order.
    // Ids are views of the record's own strings (the snapshot holds the record), so a large session's
    // rows are made without a copy of each id.
    std::vector<const std::string*> top;
    std::unordered_map<std::string_view, std::vector<const std::string*>> under;
    // A gate is filed under its parent even if that parent is not admitted. Such a parent never
    // becomes a row, so nothing looks for its children and the gate stays hidden with it; gates
    // whose parents form a ring are not reached either.
    for (const std::string& id : file.gateOrder) {
        const auto it = file.gates.find(id);
        if (it == file.gates.end() || !ctx.admits(it->second.groupId)) continue;
        if (it->second.parentId) under[*it->second.parentId].push_back(&it->first);
        else top.push_back(&it->first);
    }
    // An explicit stack: a damaged file cannot exhaust the call stack with a long chain, and a gate
    // listed twice in the order is shown once.
    std::unordered_set<std::string_view> placed;
    std::vector<std::pair<WSNode*, const std::string*>> work{{&root, nullptr}};
    while (!work.empty()) {
        const auto [parent, parentId] = work.back();
        work.pop_back();
        const std::vector<const std::string*>* kids = &top;
        if (parentId) {
            const auto it = under.find(*parentId);
            if (it == under.end()) continue;
            kids = &it->second;
        }
        // Rows nest at most kMaxOutlineLevel deep: gates below that stand in the last level with
        // their parent, in the order they come, so no walk of the rows (the model's, the view's, a
        // node's destruction) goes deeper than that whatever chain a file holds.
        WSNode* const holder = parent->level >= kMaxOutlineLevel ? parent->parent : parent;
        for (const std::string* id : *kids) {
            if (!placed.insert(*id).second) continue;
            // The node sits on the heap, so its address in work stays good when children grows and
            // the pointer moves into it.
            auto node = std::make_unique<WSNode>(WSNode::Kind::gate(file.id, *id));
            node->parent = holder;
            node->row = static_cast<int>(holder->children.size());
            // Under a parent at the deepest level, holder is that parent's own parent, and the
            // gate gets its parent's level and stands after it as a sibling. Its share is
            // unaffected, because percentText goes by parentId and not by the row above.
            node->level = holder->level + 1;
            work.emplace_back(node.get(), id);
            holder->children.push_back(std::move(node));
        }
    }
}

namespace {

// Whether the outline shows the same gate rows for both records: the rows follow from the gate
// order, and from the parent and scope of each gate listed in it.
bool sameGateRows(const SorvaneApp::LoadedFile& old, const SorvaneApp::LoadedFile& now, const kestrilo::GateCtx& ctx) {
    // Valid only for an unchanged ctx, which setSnapshot checks before it asks.
    if (&old == &now) return true;
    if (old.gateOrder != now.gateOrder) return false;
    for (const std::string& id : now.gateOrder) {
        const auto a = old.gates.find(id), b = now.gates.find(id);
        if ((a == old.gates.end()) != (b == now.gates.end())) return false;
        if (a == old.gates.end()) continue;
        // The scope is compared by its effect: a gate moved between two groups that ctx both
        // admits keeps its row.
        if (a->second.parentId != b->second.parentId || ctx.admits(a->second.groupId) != ctx.admits(b->second.groupId))
            return false;
    }
    return true;
}

}  // namespace

// Returns true if the model was reset and the view starts afresh, false if the rows were patched
// in place. A reset happens only while the tree is empty, when there is no selection or expansion
// to lose.
bool WSOutlineModel::setSnapshot(OutlineSnapshot snapshot) {
    std::vector<std::unique_ptr<WSNode>> next;
    std::unordered_map<std::string, SorvaneApp::FileRef> nextById;
    // A sample whose gate rows stay as they are gets no new ones: a rename or a recolour over many
    // samples builds no rows, it only compares them.
    const bool sameCtx = !tree_.empty() && snap_.ctx == snapshot.ctx;
    for (const SorvaneApp::FileRef& f : snapshot.files) {
        nextById.emplace(f->id, f);
        auto root = std::make_unique<WSNode>(WSNode::Kind::file(f->id));
        root->row = static_cast<int>(next.size());
        // file() still answers from the old byId_ here, so this loop has to finish before the new
        // records are put in place.
        const SorvaneApp::LoadedFile* was = sameCtx ? file(f->id) : nullptr;
        if (was && sameGateRows(*was, *f, snapshot.ctx)) root->sameGateRows = true;
        else buildGateNodes(*root, *f, snapshot.ctx);
        next.push_back(std::move(root));
    }
    if (tree_.empty()) {
        beginResetModel();
        snap_ = std::move(snapshot);
        byId_ = std::move(nextById);
        tree_ = std::move(next);
        endResetModel();
        return true;
    }
    // The rows that stay keep their identity, so the view keeps its selection, current row and
    // expansion; only what changed is announced.
    const bool rootsChanged = snap_.groups != snapshot.groups || snap_.activeGroup != snapshot.activeGroup ||
                              snap_.groupColors != snapshot.groupColors ||
                              snap_.lackingChannels != snapshot.lackingChannels;
    std::unordered_map<std::string, SorvaneApp::FileRef> before = std::move(byId_);
    // The new records go in before any row signal, since a view may call data() while handling
    // one. A row about to go may then lack its record, which data() allows for; before keeps the
    // old records alive for the comparison.
    snap_ = std::move(snapshot);
    byId_ = std::move(nextById);
    // Rows are asked sample by sample, so what holds for the whole sample is found once per sample.
    struct SampleChange {
        std::optional<std::string> fileId;
        const SorvaneApp::LoadedFile* old = nullptr;
        const SorvaneApp::LoadedFile* now = nullptr;
        bool sameData = false, sameChannels = false;
    } sample;
    const auto rowChanged = [&](const WSNode::Kind& kind) {
        if (sample.fileId != kind.fileId) {
            const auto was = before.find(kind.fileId);
            sample.fileId = kind.fileId;
            sample.old = was == before.end() ? nullptr : was->second.get();
            sample.now = file(kind.fileId);
            sample.sameData = sample.old && sample.now && sample.old->ver() == sample.now->ver();
            sample.sameChannels = sample.sameData && (sample.old == sample.now || sample.old->channels == sample.now->channels);
        }
        const SorvaneApp::LoadedFile* old = sample.old;
        const SorvaneApp::LoadedFile* now = sample.now;
        if (!old || !now) return true;
        // One shared record means equal names and gates; only the group dots and the tooltip text,
        // which come from the snapshot, can differ, and sample rows alone show those.
        if (old == now) return kind.isFile() && rootsChanged;
        if (!sample.sameData) return true;   // other data: other counts
        if (kind.isFile())
            return rootsChanged || old->name != now->name || old->tot != now->tot ||
                   old->lastModified != now->lastModified || !sample.sameChannels;
        const auto a = old->gates.find(kind.gateId), b = now->gates.find(kind.gateId);
        if (a == old->gates.end() || b == now->gates.end()) return true;
        if (!sample.sameChannels) return true;
        // The count of its parent makes its share. A gate nobody edited is the very entry both
        // records share, so most rows are told apart without comparing their gates.
        return &a->second != &b->second && !(a->second == b->second);
    };
    syncChildren(nullptr, tree_, next, rowChanged);
    return false;
}

// Makes have equal to want with few row signals. Going from A B C D to A C D, the prefix is 1 and
// the suffix 2, so row 1 alone is removed. Going from A B C to B A C, the prefix is 0 and the
// suffix 1, so both leading rows are removed and inserted anew, and a view forgets their
// selection.
void WSOutlineModel::syncChildren(WSNode* parent, std::vector<std::unique_ptr<WSNode>>& have,
                                  std::vector<std::unique_ptr<WSNode>>& want,
                                  const std::function<bool(const WSNode::Kind&)>& rowChanged) {
    // Common runs at both ends stay; the middle is removed and inserted (a move is both).
    size_t prefix = 0;
    while (prefix < have.size() && prefix < want.size() && have[prefix]->kind == want[prefix]->kind) ++prefix;
    // Bounded by what the prefix left over, so no row is counted at both ends: from A to A A the
    // prefix takes the one old row, the suffix is 0 and one row is inserted.
    size_t suffix = 0;
    while (suffix < have.size() - prefix && suffix < want.size() - prefix &&
           have[have.size() - 1 - suffix]->kind == want[want.size() - 1 - suffix]->kind)
        ++suffix;
    const QModelIndex parentIndex = parent ? indexOf(parent) : QModelIndex();
    // indexOf and parent() build indexes from row, so it must match the position again before the
    // end signal lets views ask.
    const auto renumber = [&have](size_t from) {
        for (size_t i = from; i < have.size(); ++i) have[i]->row = static_cast<int>(i);
    };
    const size_t removed = have.size() - prefix - suffix;
    if (removed > 0) {
        beginRemoveRows(parentIndex, static_cast<int>(prefix), static_cast<int>(prefix + removed - 1));
        have.erase(have.begin() + static_cast<std::ptrdiff_t>(prefix),
                   have.begin() + static_cast<std::ptrdiff_t>(prefix + removed));
        renumber(prefix);
        endRemoveRows();
    }
    const size_t inserted = want.size() - prefix - suffix;
    if (inserted > 0) {
        beginInsertRows(parentIndex, static_cast<int>(prefix), static_cast<int>(prefix + inserted - 1));
        std::vector<std::unique_ptr<WSNode>> moved;
        for (size_t i = prefix; i < prefix + inserted; ++i) {
            WSNode& row = *want[i];
            if (row.sameGateRows) {   // a new row: its gate rows are made now
                row.sameGateRows = false;
                // The insert signal covers the whole subtree, so the children have to be complete
                // before endInsertRows.
                if (const SorvaneApp::LoadedFile* f = file(row.kind.fileId)) buildGateNodes(row, *f, snap_.ctx);
            }
            // Only the top node needs a new parent; nodes below point to this node, whose address
            // a moved unique_ptr does not change.
            row.parent = parent;
            moved.push_back(std::move(want[i]));
        }
        have.insert(have.begin() + static_cast<std::ptrdiff_t>(prefix), std::make_move_iterator(moved.begin()),
                    std::make_move_iterator(moved.end()));
        renumber(prefix);
        endInsertRows();
    }
    // The rows that stayed: their own cells in runs, then their children.
    int runStart = -1;
    const auto flush = [&](int end) {
        if (runStart < 0) return;
        emit dataChanged(index(runStart, 0, parentIndex), index(end, columnCount_ - 1, parentIndex));
        runStart = -1;
    };
    // have and want now have equal length and position i is the same row in both. A null want[i]
    // was moved into have just above, so the insert signal has already covered it.
    for (size_t i = 0; i < have.size(); ++i) {
        if (!want[i]) {
            flush(static_cast<int>(i) - 1);
            continue;
        }
        // Neighbouring changed rows share one signal: with rows 2, 3 and 4 changed and 5 not, one
        // dataChanged goes from 2 to 4.
        if (rowChanged(have[i]->kind)) {
            if (runStart < 0) runStart = static_cast<int>(i);
        } else {
            flush(static_cast<int>(i) - 1);
        }
    }
    flush(static_cast<int>(have.size()) - 1);
    for (size_t i = 0; i < have.size(); ++i) {
        if (!want[i]) continue;
        // A root with the mark brought no children, so a sync would remove each gate row; the
        // existing ones are only checked for changed cells.
        if (want[i]->sameGateRows) announceChangedRows(*have[i], rowChanged);
        else syncChildren(have[i].get(), have[i]->children, want[i]->children, rowChanged);
    }
}

// Used where the rows themselves stay: nothing is inserted, removed or renumbered. Children are
// visited even under an unchanged row, as a gate can change without its parent.
void WSOutlineModel::announceChangedRows(const WSNode& parent, const std::function<bool(const WSNode::Kind&)>& rowChanged) {
    const QModelIndex parentIndex = indexOf(&parent);
    int runStart = -1;
    const auto flush = [&](int end) {
        if (runStart < 0) return;
        emit dataChanged(index(runStart, 0, parentIndex), index(end, columnCount_ - 1, parentIndex));
        runStart = -1;
    };
    for (size_t i = 0; i < parent.children.size(); ++i) {
        if (rowChanged(parent.children[i]->kind)) {
            if (runStart < 0) runStart = static_cast<int>(i);
        } else {
            flush(static_cast<int>(i) - 1);
        }
    }
    flush(static_cast<int>(parent.children.size()) - 1);
    for (const auto& child : parent.children) announceChangedRows(*child, rowChanged);
}

void WSOutlineModel::announceCounts(const WSNode& parent, const std::unordered_set<std::string>& changed) {
    int runStart = -1;
    const auto flush = [&](int end) {
        if (runStart < 0) return;
        emit dataChanged(indexOf(parent.children[static_cast<size_t>(runStart)].get(), countColumn),
                         indexOf(parent.children[static_cast<size_t>(end)].get(), pctColumn), {Qt::DisplayRole});
        runStart = -1;
    };
    // When a gate goes from 200 to 400, a child with 100 goes from 50% to 25% although its own
    // count is the same, so the children are announced too. A sample row does not raise this,
    // since its total is not among the counts.
    const bool parentChanged = parent.kind.isGate() && changed.count(parent.kind.fileId + "|" + parent.kind.gateId);
    for (size_t i = 0; i < parent.children.size(); ++i) {
        const WSNode& child = *parent.children[i];
        // A row shows its own count and its share of its parent's.
        if (parentChanged || changed.count(child.kind.fileId + "|" + child.kind.gateId)) {
            if (runStart < 0) runStart = static_cast<int>(i);
        } else {
            flush(static_cast<int>(i) - 1);
        }
    }
    flush(static_cast<int>(parent.children.size()) - 1);
    for (const auto& child : parent.children) announceCounts(*child, changed);
}

// Takes counts in portions and in any order, including late ones for a stamp that is no longer
// current; those are cached but announce nothing.
void WSOutlineModel::mergeCounts(const CountMap& counts) {
    // Only the rows whose shown count changes are announced, and only their samples' rows are walked.
    std::unordered_map<std::string, std::unordered_set<std::string>> changed;   // sample id -> "fid|gid"
    std::unordered_map<std::string, std::string> stamps;                        // sample id -> its stamp as text
    for (const auto& [key, value] : counts) {
        auto [slot, inserted] = countCache_.try_emplace(key, value);
        if (!inserted && slot->second == value) continue;
        slot->second = value;
        // For f1|g2|7 first is 2 and bar is 5: the part before bar names the row, the part after
        // it is the stamp.
        const size_t bar = key.rfind('|');
        const size_t first = key.find('|');
        if (bar == std::string::npos || first == bar) continue;
        std::string fid = key.substr(0, first);
        auto stamp = stamps.find(fid);
        if (stamp == stamps.end()) stamp = stamps.emplace(fid, kestrilo::NumberText::integer(stampOf(fid))).first;
        // cachedCount looks up the current stamp only, so a key with another one cannot alter a
        // shown row.
        if (key.compare(bar + 1, std::string::npos, stamp->second) == 0) changed[std::move(fid)].insert(key.substr(0, bar));
    }
    if (changed.empty()) return;
    for (const auto& root : tree_)
        if (const auto it = changed.find(root->kind.fileId); it != changed.end()) announceCounts(*root, it->second);
}

void WSOutlineModel::setColumnTitle(int column, QString title) {
    if (column < 0 || column >= columnCount_ || titles_[column] == title) return;
    titles_[column] = std::move(title);
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void WSOutlineModel::checkedChanged() {
    // The check marks are not stored here but asked of isChecked_, so the owner's change has to be
    // announced. The span over the top-level rows suffices, because gate rows are never checked.
    if (tree_.empty()) return;
    emit dataChanged(indexOf(tree_.front().get(), nameColumn), indexOf(tree_.back().get(), nameColumn), {CheckedRole});
}

WSNode* WSOutlineModel::nodeOf(const QModelIndex& index) const {
    // An index of another model, such as a proxy's, carries a pointer that is no WSNode, so it is
    // refused rather than cast.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<WSNode*>(index.internalPointer());
}

QModelIndex WSOutlineModel::indexOf(const WSNode* node, int column) const {
    if (!node) return {};
    return createIndex(node->row, column, const_cast<WSNode*>(node));
}

QModelIndex WSOutlineModel::indexOfKind(const WSNode::Kind& kind) const {
    for (const auto& root : tree_) {
        if (root->kind.fileId != kind.fileId) continue;
        if (kind.isFile()) return indexOf(root.get());
        std::vector<const WSNode*> stack{root.get()};
        while (!stack.empty()) {
            const WSNode* n = stack.back();
            stack.pop_back();
            if (n->kind == kind) return indexOf(n);
            for (const auto& c : n->children) stack.push_back(c.get());
        }
    }
    return {};
}

// The pointer belongs to the record in byId_ and must not be kept across setSnapshot, which may
// let that record go.
const SorvaneApp::LoadedFile* WSOutlineModel::file(const std::string& fileId) const {
    const auto it = byId_.find(fileId);
    return it == byId_.end() ? nullptr : it->second.get();
}

const kestrilo::GateObj* WSOutlineModel::gate(const std::string& fileId, const std::string& gateId) const {
    const SorvaneApp::LoadedFile* f = file(fileId);
    if (!f) return nullptr;
    const auto it = f->gates.find(gateId);
    return it == f->gates.end() ? nullptr : &it->second;
}

int64_t WSOutlineModel::stampOf(const std::string& fileId) const {
    const SorvaneApp::LoadedFile* f = file(fileId);
    return f ? f->ver() : 0;
}

// None means not counted for the current data, which differs from a counted 0; a new stamp
// therefore makes the rows unknown until fresh counts are merged.
std::optional<int64_t> WSOutlineModel::cachedCount(const std::string& fileId, const std::string& gateId) const {
    const auto it = countCache_.find(countKey(fileId, gateId, stampOf(fileId)));
    if (it == countCache_.end()) return std::nullopt;
    return it->second;
}

std::string WSOutlineModel::countText(const WSNode& node) const {
    if (node.kind.isFile()) {
        const SorvaneApp::LoadedFile* f = file(node.kind.fileId);
        // The ellipsis stands for a number still to come: the total of a sample not yet read or,
        // below, the count of a gate not yet counted.
        if (f && isPlaceholder(*f)) return "\u2026";
        return kestrilo::NumberText::integer(f ? f->tot : 0);
    }
    const std::optional<int64_t> count = cachedCount(node.kind.fileId, node.kind.gateId);
    return count ? kestrilo::NumberText::integer(*count) : std::string("\u2026");
}

std::string WSOutlineModel::percentText(const WSNode& node) const {
    if (node.kind.isFile()) {
        const SorvaneApp::LoadedFile* f = file(node.kind.fileId);
        return f && isPlaceholder(*f) ? std::string() : std::string("100%");
    }
    // A gate at the top is measured against the sample's total, others against parentId's count.
    // If a gate's count arrives first, its share stays blank until the parent's is merged.
    const std::optional<int64_t> count = cachedCount(node.kind.fileId, node.kind.gateId);
    const kestrilo::GateObj* g = gate(node.kind.fileId, node.kind.gateId);
    const bool hasParent = g && g->parentId;
    const std::optional<int64_t> parentCount =
        hasParent ? cachedCount(node.kind.fileId, *g->parentId) : std::nullopt;
    const SorvaneApp::LoadedFile* f = file(node.kind.fileId);
    return sorvane::percentText(count, hasParent, parentCount, f ? f->tot : 0);
}

QModelIndex WSOutlineModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks row and column against rowCount and columnCount, so the vector accesses
    // below stay in range.
    if (!hasIndex(row, column, parent)) return {};
    if (!parent.isValid()) return createIndex(row, column, tree_[static_cast<size_t>(row)].get());
    const WSNode* p = nodeOf(parent);
    if (!p) return {};
    return createIndex(row, column, p->children[static_cast<size_t>(row)].get());
}

QModelIndex WSOutlineModel::parent(const QModelIndex& child) const {
    const WSNode* n = nodeOf(child);
    if (!n || !n->parent) return {};
    return indexOf(n->parent);
}

int WSOutlineModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(tree_.size());
    // By Qt's convention only column 0 has children; without this the same gates would hang under
    // each column.
    if (parent.column() != 0) return 0;
    const WSNode* n = nodeOf(parent);
    return n ? static_cast<int>(n->children.size()) : 0;
}

int WSOutlineModel::columnCount(const QModelIndex&) const { return columnCount_; }

QVariant WSOutlineModel::data(const QModelIndex& index, int role) const {
    const WSNode* node = nodeOf(index);
    if (!node) return {};
    const std::string& fid = node->kind.fileId;
    // Either lookup may give null, for instance for a row being removed, so the cases below test
    // before they read.
    const SorvaneApp::LoadedFile* f = file(fid);
    const kestrilo::GateObj* g = node->kind.isGate() ? gate(fid, node->kind.gateId) : nullptr;
    switch (role) {
    case NodeKindRole: return node->kind.isFile() ? QStringLiteral("file") : QStringLiteral("gate");
    case LevelRole: return node->level;
    case CheckedRole: return node->kind.isFile() && isChecked_ && isChecked_(fid);
    case DotColorsRole: {
        if (!node->kind.isFile()) return {};
        const auto colors = groupDotColors(
            snap_.groups, snap_.activeGroup,
            [this](int64_t i) {
                return i >= 0 && i < static_cast<int64_t>(snap_.groupColors.size())
                           ? snap_.groupColors[static_cast<size_t>(i)]
                           : std::string(SorvaneApp::kGroupFallbackColor);
            },
            fid);
        QStringList list;
        for (const std::string& c : colors) list << QString::fromStdString(c);
        return list;
    }
    case SwatchColorRole:
        return QString::fromStdString(g && g->color ? *g->color : std::string("#3a7bd5"));
    case ChannelTextRole:
        if (!g || !f) return QString();
        return QString::fromStdString(gateChannelText(f->channels, g->xChan, g->yChan));
    case UniqueRole: return g && g->unique;
    case Qt::ToolTipRole: {
        if (index.column() != nameColumn) return {};
        QString tip = data(index, Qt::DisplayRole).toString();
        if (node->kind.isFile())
            if (const auto lacking = snap_.lackingChannels.find(fid); lacking != snap_.lackingChannels.end())
                tip += "\n" + QString::fromStdString(lacking->second);
        return tip;
    }
    case Qt::TextAlignmentRole:
        if (index.column() == countColumn || index.column() == pctColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::DisplayRole:
        switch (index.column()) {
        case nameColumn:
            if (node->kind.isFile())
                return QString::fromStdString(kestrilo::FCSName::stripExtension(f ? f->name : fid));
            return QString::fromStdString(g && g->name ? *g->name : node->kind.gateId);
        case dateColumn:
            return node->kind.isFile() && f ? QString::fromStdString(outlineDateText(f->lastModified)) : QString();
        case countColumn: return QString::fromStdString(countText(*node));
        case pctColumn: return QString::fromStdString(percentText(*node));
        default: return {};
        }
    default: return {};
    }
}

QVariant WSOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount_) return {};
    if (role == Qt::DisplayRole) return titles_[section];
    return {};
}

Qt::ItemFlags WSOutlineModel::flags(const QModelIndex& index) const {
    const WSNode* node = nodeOf(index);
    if (!node) return Qt::NoItemFlags;
    // Nothing can be done with a sample not yet read.
    if (const SorvaneApp::LoadedFile* f = file(node->kind.fileId); f && isPlaceholder(*f)) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

// Qt's default drop check compares against this list, so a new format must be entered here as
// well.
QStringList WSOutlineModel::mimeTypes() const { return {kFileRowMime, kGateRowMime}; }

QMimeData* WSOutlineModel::mimeData(const QModelIndexList& indexes) const {
    // One drag carries one row: the first dragged row, as the pasteboard item of its kind. Several
    // sample rows go as one id per line.
    std::vector<const WSNode*> nodes;
    // A selected row comes with one index per column; keeping column 0 counts it once.
    for (const QModelIndex& i : indexes)
        if (const WSNode* n = nodeOf(i); n && i.column() == 0) nodes.push_back(n);
    if (nodes.empty()) return nullptr;
    auto* mime = new QMimeData;
    // The first row decides. For a gate the text is sample id, bar, gate id, the form
    // parseGateRowPayload splits, and further rows are ignored.
    if (nodes.front()->kind.isGate()) {
        const std::string text = nodes.front()->kind.fileId + "|" + nodes.front()->kind.gateId;
        mime->setData(kGateRowMime, QByteArray::fromStdString(text));
        return mime;
    }
    std::string ids;
    for (const WSNode* n : nodes) {
        // A drag whose first row is a sample may include gate rows of the selection; they are left
        // out.
        if (!n->kind.isFile()) continue;
        if (!ids.empty()) ids += '\n';
        ids += n->kind.fileId;
    }
    mime->setData(kFileRowMime, QByteArray::fromStdString(ids));
    return mime;
}

}  // namespace sorvane
