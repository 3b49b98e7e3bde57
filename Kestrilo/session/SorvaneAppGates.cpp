// Gate scopes and lookups, gate creation, live geometry edits and deletion in scope.
//
// An operation reads a sample's record, changes a fresh copy (editFile) and leaves it in files_, so an
// undo step taken before it still holds the record as it was.
#include "foundation/NumberText.h"
#include "gating/GateChannels.h"
#include "gating/MetalGating.h"
#include "plots/PlotGateGeometry.h"
#include "sample_data/Localization.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SorvaneApp.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_set>

namespace kestrilo {

namespace {

constexpr double kQuadOpenBound = 1e12;  // the open bound of a quadrant

// The common fields of a gate made by a creator.
GateObj makeCreatedGate(std::string id, const std::optional<std::string>& parentId, int64_t xChan,
                std::optional<int64_t> yChan, std::string type, std::string color, std::optional<int64_t> groupId) {
    // Sets what the creators share; the geometry, the name and the quadId are left to each
    // creator.
    GateObj gate;
    gate.id = std::move(id);
    gate.parentId = parentId;
    gate.xChan = xChan;
    gate.yChan = yChan;
    gate.type = std::move(type);
    gate.color = std::move(color);
    // A new gate starts its own family, with its own id as the link. It is read from gate.id
    // because the id parameter has already been moved from.
    gate.linkId = gate.id;
    gate.groupId = groupId;
    return gate;
}

void storeCreatedGate(SorvaneApp::LoadedFile& file, GateObj gate) {
    // The id is appended without looking for it, so it must be new to the sample, or gateOrder
    // would list it twice.
    file.gateOrder.push_back(gate.id);
    // The key needs a string of its own, since the gate holding the id is moved into the table in
    // the same call.
    std::string id = gate.id;
    file.gates.insert_or_assign(std::move(id), std::move(gate));
}

}  // namespace

// --- Scopes and lookups ------------------------------------------------------------------------------------

const SorvaneApp::Group* SorvaneApp::activeUserGroup() const {
    // A damaged or stale index acts as All Samples rather than reading outside the list.
    if (activeGroup_ < 0 || activeGroup_ >= static_cast<int64_t>(groups_.size())) return nullptr;
    // The pointer returned leads into groups_, so it must not be kept across a change to that
    // list.
    const Group& group = groups_[static_cast<size_t>(activeGroup_)];
    // The All Samples group answers null as well, so callers have one test for "no user group".
    return group.all ? nullptr : &group;
}

SorvaneApp::GateCtx SorvaneApp::currentGroupCtx() const {
    return activeUserGroup() ? GateCtx::group(activeGroup_) : GateCtx::allSamples();
}

std::vector<std::string> SorvaneApp::loadedMembers(const Group& group) const {
    // A group may list a sample twice; it is reached once, or a drawing would leave two copies in it.
    std::vector<std::string> ids;
    // Ids that are not loaded are dropped and the first mention sets the place: B, A, B with both
    // loaded gives B, A.
    std::unordered_set<std::string> seen;
    for (const std::string& id : group.fileIds)
        if (files_.count(id) && seen.insert(id).second) ids.push_back(id);
    return ids;
}

std::vector<std::string> SorvaneApp::gateScopeIds() const {
    const Group* group = activeUserGroup();
    // Without a user group the scope is the session's full sample order.
    return group ? loadedMembers(*group) : order_;
}

FileWs SorvaneApp::fileWs(const std::string& fileId) const {
    FileWs ws;
    const FileRef file = this->file(fileId);
    if (!file) return ws;
    ws.gates = file->gates;
    ws.gateOrder = file->gateOrder;
    // Without a spill matrix the two spillover fields keep their defaults.
    if (file->spill) {
        ws.spilloverNames = file->spill->names;
        ws.spilloverMat = file->spill->mat;
    }
    return ws;
}

std::vector<GateObj> SorvaneApp::gates(const std::string& fileId) const {
    // The copies come in gateOrder; an id listed there without a record is left out, so the result
    // can be shorter than the list.
    std::vector<GateObj> out;
    const FileRef file = this->file(fileId);
    if (!file) return out;
    for (const std::string& id : file->gateOrder)
        if (const auto it = file->gates.find(id); it != file->gates.end()) out.push_back(it->second);
    return out;
}

std::unordered_map<std::string, GateDesc> SorvaneApp::gatesDescById(const std::string& fileId) const {
    const FileRef file = this->file(fileId);
    // Leaves early for a sample without gates, so no workspace is built for nothing.
    if (!file || file->gates.empty()) return {};
    return gatesDescById(*file, renderWs());
}

std::unordered_map<std::string, GateDesc> SorvaneApp::gatesDescById(const LoadedFile& file, const FlowWorkspace& ws) {
    std::unordered_map<std::string, GateDesc> out;
    for (const auto& [id, gate] : file.gates) {
        PlotValue::Dict dict = PlotPayloadBuilder::gateDescDict(gate, file.channels, ws);
        // The id and the parent are added before parsing, as the description is made from this
        // dictionary alone. A top-level gate has no parentId entry.
        dict["id"] = id;
        if (gate.parentId) dict["parentId"] = *gate.parentId;
        out.emplace(id, GateDesc::parse(dict));
    }
    return out;
}

std::optional<std::string> SorvaneApp::matchPopByName(const std::string& refFileId,
                                                      const std::optional<std::string>& popId,
                                                      const std::string& targetFileId) const {
    const FileRef ref = file(refFileId);
    const FileRef target = file(targetFileId);
    // A missing sample gives the same empty answer as a search without a match, so callers cannot
    // tell the two apart.
    if (!ref || !target) return std::nullopt;
    return GateModelOps::matchPopByName(ref->gates, popId, target->gates, target->gateOrder);
}

GateModelOps::AdaptCopy SorvaneApp::channelsFor(const std::string& from, const std::string& to) const {
    const FileRef source = file(from);
    const FileRef target = file(to);
    // When a sample is missing the adapter refuses whatever gate it is given, so channelsFit
    // answers false instead of failing.
    if (!source || !target) return [](GateObj&) { return false; };
    // The records are held, so the adapter stays valid while the copy replaces the target's record.
    return [source, target](GateObj& gate) { return GateChannels::remap(gate, source->channels, target->channels); };
}

bool SorvaneApp::channelsFit(const std::string& from, const GateObj& gate, const std::string& to) const {
    // The adapter rewrites the channel indices of the gate it tests, so it works on a copy and the
    // caller's gate stays as it was.
    GateObj copy = gate;
    return channelsFor(from, to)(copy);
}

std::optional<std::vector<GateObj>> SorvaneApp::chainFor(const std::vector<GateObj>& chain, const std::string& from,
                                                         const std::string& to) const {
    const GateModelOps::AdaptCopy adapt = channelsFor(from, to);
    // The result carries channel indices of the target sample. One level that does not fit
    // discards the whole chain, while an empty chain gives an empty vector rather than none, so a
    // top-level gate passes this test.
    std::vector<GateObj> fitted = chain;
    for (GateObj& level : fitted)
        if (!adapt(level)) return std::nullopt;
    return fitted;
}

std::unordered_map<std::string, std::vector<SorvaneApp::GateLackingChannels>> SorvaneApp::gatesLackingChannels() const {
    // The first member of every family in the scope (scope order, then gate order), with its sample.
    // Keys are views of the link ids in the records (the session holds them throughout), so a scope
    // of thousands of linked gates is gone through without a copy of each id.
    struct Family {
        std::string_view key;
        const GateObj* gate;
        const LoadedFile* owner;
        size_t names;                        // the owner's kind of channel names
        std::vector<std::string> ownMissing; // what the owner itself lacks of the gate's channels
    };
    // Holds the records until the function returns; the gate pointers, owners and string views
    // collected below all depend on that.
    std::vector<FileRef> samples;
    for (const std::string& id : gateScopeIds())
        if (FileRef sample = file(id)) samples.push_back(std::move(sample));
    // Samples with the same channel names, in order, lack the same channels of any gate: what a family
    // lacks in such a sample is what it lacks in its owner. So a scope of one kind of names, whose
    // gates all name channels their samples have (the usual case), lacks nothing, found without a walk
    // of the families; otherwise only samples of another kind than a family's owner are compared.
    std::unordered_map<std::string, size_t> kinds;
    // Runs parallel to samples: entry s is the kind number of sample s.
    std::vector<size_t> namesOf;
    for (const FileRef& sample : samples) {
        std::string names;
        // The zero byte ends each name, so the lists "AB", "C" and "A", "BC" do not run together
        // into the same key.
        for (const FCSChannel& channel : sample->channels) names.append(channel.n).push_back('\0');
        // A known list of names keeps its number and a new one gets the next: three samples with
        // names P, R, P receive 0, 1, 0.
        namesOf.push_back(kinds.try_emplace(std::move(names), kinds.size()).first->second);
    }
    // Passing the owner's channels on both sides finds the channels that the gate names and its
    // own sample does not have.
    const auto lacksOwn = [](const GateObj& gate, const LoadedFile& owner) {
        return GateChannels::missingIn(gate, owner.channels, owner.channels);
    };
    // An empty scope has no kinds and also comes this way; with no sample to object, the result is
    // empty.
    if (kinds.size() <= 1) {
        // A gate whose channels are all its sample's own lacks nothing there (a y channel that the
        // gate does not test is taken as tested: the walk below then gives the exact answer).
        const auto ownChannels = [](const GateObj& gate, const LoadedFile& sample) {
            const auto known = [&](int64_t chan) { return chan >= 0 && chan < static_cast<int64_t>(sample.channels.size()); };
            return known(gate.xChan) && (!gate.yChan || known(*gate.yChan));
        };
        // Unique gates are passed over, as they are in the walk below. A single gate with an index
        // outside its sample's channels is enough to send the scope through the full comparison.
        const bool lacksNone = std::all_of(samples.begin(), samples.end(), [&](const FileRef& sample) {
            return std::all_of(sample->gates.begin(), sample->gates.end(),
                               [&](const auto& entry) { return entry.second.unique || ownChannels(entry.second, *sample); });
        });
        if (lacksNone) return {};
    }
    const GateCtx ctx = currentGroupCtx();
    std::vector<Family> families;
    // A deque keeps its elements in place while it grows at the end. The keys are views into these
    // strings, and a vector could move them and leave the views dangling.
    std::deque<std::string> unlinkedKeys;   // "<file id>/<gate id>" of gates without a link
    std::unordered_set<std::string_view> seen;
    for (size_t s = 0; s < samples.size(); ++s) {
        const FileRef& sample = samples[s];
        for (const std::string& gid : sample->gateOrder) {
            const auto it = sample->gates.find(gid);
            // Unique gates belong to one sample, and gates outside the active scope are not shown,
            // so neither kind starts a family.
            if (it == sample->gates.end() || it->second.unique || !isGateVisible(it->second, ctx)) continue;
            std::string_view key;
            if (it->second.linkId) key = *it->second.linkId;
            else key = unlinkedKeys.emplace_back(sample->id + "/" + gid);
            // The first gate met stands for its family. What the gate lacks in its own sample is
            // worked out once here and reused for samples with the same names.
            if (seen.insert(key).second)
                families.push_back({key, &it->second, sample.get(), namesOf[s], lacksOwn(it->second, *sample)});
        }
    }
    std::unordered_map<std::string, std::vector<GateLackingChannels>> out;
    std::unordered_set<std::string_view> own;
    for (size_t s = 0; s < samples.size(); ++s) {
        const FileRef& sample = samples[s];
        bool ownListed = false;
        for (const Family& family : families) {
            if (family.owner == sample.get()) continue;
            const bool sameNames = family.names == namesOf[s];
            // The short way for the usual case: same names, and the owner lacks nothing of the
            // gate's channels.
            if (sameNames && family.ownMissing.empty()) continue;
            // The set of links is built when the first family needs it and then serves the rest of
            // this sample, so a sample with nothing to compare costs no walk of its gates.
            if (!ownListed) {
                own.clear();
                for (const auto& [gid, gate] : sample->gates)
                    if (gate.linkId) own.insert(*gate.linkId);
                ownListed = true;
            }
            // A sample that has a gate with this link, even a unique one, has the family and is
            // not listed for it. Gates without a link have file-and-gate keys, which are compared
            // with the link ids in the same way.
            if (own.count(family.key)) continue;
            std::vector<std::string> missing =
                sameNames ? family.ownMissing : GateChannels::missingIn(*family.gate, family.owner->channels, sample->channels);
            // A sample gets an entry in the result only once something is missing, so one absent
            // from the map lacks nothing.
            if (missing.empty()) continue;
            const GateObj& gate = *family.gate;
            out[sample->id].push_back({gate.name ? *gate.name : gate.id, std::move(missing)});
        }
    }
    return out;
}

std::optional<int64_t> SorvaneApp::populationCount(const std::string& fileId,
                                                   const std::optional<std::string>& popId) const {
    const FileRef file = this->file(fileId);
    if (!file) return std::nullopt;
    // A fresh memo serves this single count; a caller with several counts can share one through
    // the other overload.
    MetalGating::PopulationMemo memo;
    return populationCount(*file, gatesDescById(fileId), popId, memo);
}

std::optional<int64_t> SorvaneApp::populationCount(const LoadedFile& file,
                                                   const std::unordered_map<std::string, GateDesc>& descs,
                                                   const std::optional<std::string>& popId,
                                                   MetalGating::PopulationMemo& memo) {
    // Gates are copied between samples with their channel indices as they are. A gate on the path
    // naming a channel this sample does not have gives no population: the gating would otherwise
    // test a missing y column as absent and count on x alone.
    const auto known = [&](int64_t chan) { return chan >= 0 && chan < static_cast<int64_t>(file.channels.size()); };
    // Remembers the gates passed, so the walk toward the root ends if the parent links form a
    // cycle.
    std::unordered_set<std::string> onPath;
    // Without a popId the loop does not run, so no gate is tested before the population is
    // resolved.
    for (std::optional<std::string> id = popId; id && onPath.insert(*id).second;) {
        const auto it = file.gates.find(*id);
        if (it == file.gates.end()) break;
        const GateObj& gate = it->second;
        if (!known(gate.xChan) || (gate.yChan && !known(*gate.yChan))) return std::nullopt;
        id = gate.parentId;
    }
    const std::string& fileId = file.id;
    const int64_t ver = file.ver();
    // The reader refers to the id inside file, so it must not outlive this call.
    const MetalGating::ChannelReader channel = [&fileId, ver](int64_t chan) {
        return NativeFcsStore::shared().channelOrNative(fileId, ver, chan);
    };
    const MetalGating::Population pop =
        MetalGating::resolvePopulation(descs, popId, fileId, ver, file.tot, channel, memo, true);
    // A population that cannot be resolved gives no number, which is different from a count of
    // zero.
    if (!pop) return std::nullopt;
    return static_cast<int64_t>(pop->size());
}

// --- Creation ----------------------------------------------------------------------------------------------

void SorvaneApp::seedGateColors(uint64_t seed) { gateHueEngine_.seed(static_cast<std::mt19937::result_type>(seed)); }

std::string SorvaneApp::newGateColor() {
    // Both ends are included, giving 360 hues. Each draw moves the engine on, so the colors after
    // seeding depend on how many gates were colored before.
    std::uniform_int_distribution<int> hue(0, 359);
    // Saturation and lightness are fixed and just the hue varies, so two gates can differ in color
    // but not in strength.
    return GateModelOps::hslToHex(static_cast<double>(hue(gateHueEngine_)), 70.0, 42.0);
}

std::optional<int64_t> SorvaneApp::scopedGroupId() const {
    return activeUserGroup() ? std::optional<int64_t>(activeGroup_) : std::nullopt;
}

void SorvaneApp::storeAndPropagate(const std::string& fileId, GateObj gate) {
    // Copied before the gate is moved into the table. Storing has to come first, because
    // propagateNewGate looks the gate up by this id in the stored record.
    const std::string id = gate.id;
    storeCreatedGate(*editFile(fileId), std::move(gate));
    propagateNewGate(fileId, id);
    call(onFilesChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

std::string SorvaneApp::suggestGateName(const std::string& fileId, const std::string& type) const {
    const FileRef file = this->file(fileId);
    if (!file) return "Gate";
    return GateModelOps::suggestGateName(file->gates, file->gateOrder, type);
}

std::optional<std::string> SorvaneApp::addRectGate(const std::string& fileId, int64_t xChan,
                                                   std::optional<int64_t> yChan, double x0, double x1, double y0,
                                                   double y1, const std::optional<std::string>& parentId,
                                                   const std::optional<std::string>& name, bool scoped,
                                                   bool propagate, const std::optional<std::string>& quadId,
                                                   const std::optional<std::string>& type, bool pushesUndo) {
    // Refused before the undo step and before an id is taken, so a failed call leaves no trace.
    if (!files_.count(fileId)) return std::nullopt;
    // With pushesUndo false no step is recorded here, so a caller can put several gates under one
    // of its own.
    if (pushesUndo) pushWsUndo();
    const std::string id = takeGateId();
    // An unscoped gate gets no group, even while a user group is active.
    const std::optional<int64_t> groupId = scoped ? scopedGroupId() : std::nullopt;
    // A given type wins; otherwise the y channel decides between a rectangle and a one-channel
    // range.
    GateObj gate = makeCreatedGate(id, parentId, xChan, yChan, type ? *type : (yChan ? "rect" : "range"), newGateColor(), groupId);
    // The corners may come in either order: a drag from 300 back to 100 is stored as x0 = 100 and
    // x1 = 300.
    gate.geom.x0 = std::min(x0, x1);
    gate.geom.x1 = std::max(x0, x1);
    // For a range the y arguments are ignored and the y bounds stay unset.
    if (yChan) {
        gate.geom.y0 = std::min(y0, y1);
        gate.geom.y1 = std::max(y0, y1);
    }
    gate.name = GateModelOps::finalizeGateName(name, id);
    gate.quadId = quadId;
    storeCreatedGate(*editFile(fileId), std::move(gate));
    if (propagate) propagateNewGate(fileId, id);
    call(onFilesChanged);
    // Without propagation just the files callback runs; refreshing plots and layout is then left
    // to the caller.
    if (propagate) {
        call(onRefreshAllPlotWindows);
        call(onLayoutChanged);
    }
    return id;
}

std::optional<std::string> SorvaneApp::addEllipseGate(const std::string& fileId, int64_t xChan, int64_t yChan,
                                                      double cx, double cy, double rx, double ry, double angle,
                                                      const std::optional<std::string>& parentId,
                                                      const std::optional<std::string>& name) {
    if (!files_.count(fileId)) return std::nullopt;
    pushWsUndo();
    const std::string id = takeGateId();
    GateObj gate = makeCreatedGate(id, parentId, xChan, yChan, "ellipse", newGateColor(), scopedGroupId());
    gate.geom.cx = cx;
    gate.geom.cy = cy;
    gate.geom.rx = rx;
    gate.geom.ry = ry;
    gate.geom.angle = angle;
    gate.geom.space = "disp";
    gate.name = GateModelOps::finalizeGateName(name, id);
    storeAndPropagate(fileId, std::move(gate));
    return id;
}

std::optional<std::string> SorvaneApp::addPolyGate(const std::string& fileId, int64_t xChan, int64_t yChan,
                                                   std::vector<GatePoint> poly,
                                                   const std::optional<std::string>& parentId,
                                                   const std::optional<std::string>& name, const std::string& type) {
    // Fewer than three points enclose no area, so such an outline is refused before it costs an
    // undo step or an id.
    if (!files_.count(fileId) || poly.size() < 3) return std::nullopt;
    pushWsUndo();
    const std::string id = takeGateId();
    GateObj gate = makeCreatedGate(id, parentId, xChan, yChan, type, newGateColor(), scopedGroupId());
    gate.geom.poly = std::move(poly);
    gate.name = GateModelOps::finalizeGateName(name, id);
    storeAndPropagate(fileId, std::move(gate));
    return id;
}

void SorvaneApp::addQuadGate(const std::string& fileId, int64_t xChan, int64_t yChan, double cx, double cy,
                             const std::optional<std::string>& parentId) {
    // A sample that is not loaded is refused before the undo step, as every other creator does.
    if (!files_.count(fileId)) return;
    pushWsUndo();
    // The four cells share this id, by which moveQuadCenter later finds the set.
    const std::string setId = "q" + NumberText::integer(nextGid_++);
    const std::optional<int64_t> groupId = scopedGroupId();
    struct Cell {
        const char* name;
        double x0, x1, y0, y1;
    };
    // The cells run clockwise from the upper left. With the centre at (100, 200), Q1 covers x from
    // -1e12 to 100 and y from 200 to 1e12, and Q3 covers x from 100 to 1e12 and y from -1e12 to
    // 200.
    const Cell cells[] = {{"Q1", -kQuadOpenBound, cx, cy, kQuadOpenBound},
                          {"Q2", cx, kQuadOpenBound, cy, kQuadOpenBound},
                          {"Q3", cx, kQuadOpenBound, -kQuadOpenBound, cy},
                          {"Q4", -kQuadOpenBound, cx, -kQuadOpenBound, cy}};
    std::vector<std::string> made;
    for (const Cell& cell : cells) {
        const std::string id = takeGateId();
        GateObj gate = makeCreatedGate(id, parentId, xChan, yChan, "quad", newGateColor(), groupId);
        // Keeps x0 at or below x1 even for a centre that lies beyond the open bound.
        gate.geom.x0 = std::min(cell.x0, cell.x1);
        gate.geom.x1 = std::max(cell.x0, cell.x1);
        gate.geom.y0 = std::min(cell.y0, cell.y1);
        gate.geom.y1 = std::max(cell.y0, cell.y1);
        gate.quadId = setId;
        gate.name = GateModelOps::finalizeGateName(std::string(cell.name), id);
        storeCreatedGate(*editFile(fileId), std::move(gate));
        made.push_back(id);
        // Runs after each stored cell, so a listener can see the set while it still has fewer than
        // four members.
        call(onFilesChanged);
    }
    // Copies to other samples wait until the four cells are stored. The cells have the same
    // channels and parent, so the channel test of propagateNewGate gives them the same answer.
    for (const std::string& id : made) propagateNewGate(fileId, id);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

void SorvaneApp::addBisectorGate(const std::string& fileId, int64_t xChan, double c,
                                 const std::optional<std::string>& parentId) {
    const FileRef file = this->file(fileId);
    if (!file) return;
    pushWsUndo();
    const bool known = xChan >= 0 && xChan < static_cast<int64_t>(file->channels.size());
    // An index outside the sample's channels falls back to "X" as the base. For a channel named
    // CD4 the halves become "CD4 -" and "CD4 +".
    const std::string base = known ? file->channels[static_cast<size_t>(xChan)].name : "X";
    const std::string setId = "q" + NumberText::integer(nextGid_++);
    const std::optional<int64_t> groupId = scopedGroupId();
    std::vector<std::string> made;
    for (const char* side : {"lo", "hi"}) {
        const std::string id = takeGateId();
        GateObj gate = makeCreatedGate(id, parentId, xChan, std::nullopt, "bisector", newGateColor(), groupId);
        // Both halves store the same split value, and the side alone tells which part of the axis
        // a half takes.
        gate.geom.c = c;
        gate.geom.side = side;
        gate.quadId = setId;
        // Compared as a string_view because side is a plain pointer, and == on pointers would
        // compare addresses instead of text.
        gate.name = base + (std::string_view(side) == "lo" ? " -" : " +");
        storeCreatedGate(*editFile(fileId), std::move(gate));
        made.push_back(id);
    }
    for (const std::string& id : made) propagateNewGate(fileId, id);
    // Called once after propagation, whereas addQuadGate calls it for each stored cell.
    call(onFilesChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

void SorvaneApp::propagateNewGate(const std::string& fileId, const std::string& gateId) {
    // The active scope decides who gets copies: the loaded members of the user group, or the full
    // sample order.
    const std::vector<std::string> targets = gateScopeIds();
    // This record is held through the loop and is the one source of the copies, so a copy is not
    // itself copied on to the next sample.
    const FileRef source = file(fileId);
    if (!source) return;
    const auto gateIt = source->gates.find(gateId);
    if (gateIt == source->gates.end()) return;
    const std::optional<std::string> parentId = gateIt->second.parentId;
    const std::vector<GateObj> ancestors = GateModelOps::ancestorChain(source->gates, parentId);
    for (const std::string& target : targets) {
        if (target == fileId || !files_.count(target)) continue;
        // A sample without the gate's channels (by name), or those of a population above it, gets no
        // copy: a copy at its top level would count another population.
        if (!channelsFit(fileId, gateIt->second, target) || !chainFor(ancestors, fileId, target)) continue;
        const std::optional<std::string> parent = matchPopByName(fileId, parentId, target);
        // Reached only by samples that passed the tests above, so the others keep their records.
        LoadedFile& dst = *editFile(target);
        GateModelOps::cloneSubtree(source->gates, source->gateOrder, gateId, dst.gates, dst.gateOrder, parent,
                                   GateModelOps::GroupOverride::keep(), false, gidSource(),
                                   channelsFor(fileId, target));
    }
}

// --- Live geometry edits -------------------------------------------------------------------------------------

void SorvaneApp::moveQuadCenter(const std::string& fileId, const std::string& quadId, double ncx, double ncy) {
    // An unknown sample gives null and the call does nothing. These live edits take no undo step,
    // run no callbacks and stay in this sample; commitGateEdit passes the result on when the drag
    // ends.
    if (LoadedFile* file = editFile(fileId)) GateModelOps::moveQuadCenter(file->gates, file->gateOrder, quadId, ncx, ncy);
}

void SorvaneApp::moveBisectorSplit(const std::string& fileId, const std::string& quadId, double nc) {
    if (LoadedFile* file = editFile(fileId)) GateModelOps::moveBisectorSplit(file->gates, file->gateOrder, quadId, nc);
}

void SorvaneApp::setGateGeom(const std::string& fileId, const std::string& gateId, GateGeom geom) {
    const FileRef current = file(fileId);
    // Tested before editFile, so a gate that is not there does not cost the sample a fresh record.
    if (!current || !current->gates.count(gateId)) return;
    geom.clearFlowJoRule();
    editFile(fileId)->gates.at(gateId).geom = std::move(geom);
}

void SorvaneApp::normalizeGateGeom(const std::string& fileId, const std::string& gateId) {
    const FileRef current = file(fileId);
    if (!current || !current->gates.count(gateId)) return;
    // commitGateEdit calls this first, so a drag can leave the shape unordered until it is
    // finished.
    GateModelOps::normalizeGateGeom(editFile(fileId)->gates, gateId);
}

// --- Deletion in scope ---------------------------------------------------------------------------------------

std::optional<std::string> SorvaneApp::deleteGateConfirmMessage(const std::string& fileId,
                                                                const std::string& gateId) const {
    const FileRef file = this->file(fileId);
    if (!file) return std::nullopt;
    const auto it = file->gates.find(gateId);
    if (it == file->gates.end()) return std::nullopt;
    const std::string name = it->second.name.value_or("");
    // The wording has to match what performDeleteGateInScope does: a unique gate goes from its own
    // sample, others from the active group or from all samples.
    if (it->second.unique) return LocF("ゲート「%@」をこのサンプルから削除？", {name});
    if (const Group* group = activeUserGroup())
        return LocF("ゲート「%@」をグループ「%@」内の全サンプルから削除？", {name, group->name});
    return LocF("ゲート「%@」を全サンプルから削除？", {name});
}

void SorvaneApp::performDeleteGateInScope(const std::string& fileId, const std::string& gateId, bool pushesUndo) {
    const FileRef own = file(fileId);
    if (!own) return;
    const auto gateIt = own->gates.find(gateId);
    if (gateIt == own->gates.end()) return;
    // Link and uniqueness are read here once and decide which gates are victims in the samples
    // reached.
    const std::optional<std::string> linkId = gateIt->second.linkId;
    const bool unique = gateIt->second.unique;

    // The gate to delete in each sample reached, found before anything changes, so a deletion that
    // reaches nothing (an unlinked gate outside the active scope) is no step at all.
    std::vector<std::pair<std::string, std::string>> victims;
    if (unique) {
        victims.emplace_back(fileId, gateId);
    } else {
        for (const std::string& target : gateScopeIds()) {
            const FileRef file = this->file(target);
            if (!file) continue;
            // In the gate's own sample the chosen gate is taken by its id, so a linked copy
            // standing earlier in gateOrder is not deleted in its place.
            if (target == fileId) {
                victims.emplace_back(target, gateId);
                continue;
            }
            // A gate without a link cannot be recognized in other samples, so it is deleted just
            // in its own.
            if (!linkId) continue;
            for (const std::string& id : file->gateOrder) {
                const auto it = file->gates.find(id);
                // The first shared gate with the link is taken and the search stops, so a sample
                // loses one branch per call. Unique copies survive a deletion made elsewhere.
                if (it != file->gates.end() && it->second.linkId == linkId && !it->second.unique) {
                    victims.emplace_back(target, id);
                    break;
                }
            }
        }
    }
    if (victims.empty()) return;

    if (pushesUndo) pushWsUndo();
    for (const auto& [target, victim] : victims) {
        LoadedFile& file = *editFile(target);
        // The descendants go with the gate. The ids removed are handed to the callback, so that
        // plot windows showing any of them can be closed.
        const std::unordered_set<std::string> removed = GateModelOps::deleteGateSubtree(file.gates, file.gateOrder, victim);
        if (onCloseMatchingPlotWindows) onCloseMatchingPlotWindows(target, removed);
    }
    // The general callbacks wait until the last sample is done, so listeners do not see the gate
    // gone from some samples and still present in others.
    call(onFilesChanged);
    call(onRefreshAllPlotWindows);
    call(onLayoutChanged);
}

}  // namespace kestrilo
