#pragma once
// Pure operations on one sample's gate table (gate id to gate) and its gate order: names, colours,
// in-place edits of linked sets, group renumbering, and subtree copy and delete. Nothing here keeps
// state; in-out parameters are the only thing an operation changes.
#include "gating/GateModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo::GateModelOps {

using kestrilo::GateTable;
using GateOrder = std::vector<std::string>;
// Returns a fresh gate id on every call ("g" and the session's counter).
using NextGid = std::function<std::string()>;
// Fits a copy for its destination (its channels, say); false: that gate and its subtree are not
// copied, and no id is drawn for them.
using AdaptCopy = std::function<bool(GateObj&)>;

// --- Names, colours and in-place edits ------------------------------------------------------------

// Prefix by kind and the number of gates of the counted kinds plus one: "R3", "O1", "P2"; "Q" and
// "Gate" without a number.
std::string suggestGateName(const GateTable& gates, const GateOrder& gateOrder, std::string_view type);
// The trimmed name, or "Gate " and the id when nothing is left.
std::string finalizeGateName(const std::optional<std::string>& name, std::string_view gid);
// "#rrggbb" (lower case) of a hue in degrees, saturation and lightness in percent.
std::string hslToHex(double h, double s, double l);
// A colour of a uniformly random hue at 70 % saturation and 42 % lightness.
std::string randGateColor();

// Moves the shared centre corner of every gate of a quadrant set; the outer corners stay.
void moveQuadCenter(GateTable& gates, const GateOrder& gateOrder, std::string_view quadId, double ncx, double ncy);
// Sets the split value of both halves of a bisector pair.
void moveBisectorSplit(GateTable& gates, const GateOrder& gateOrder, std::string_view quadId, double nc);
// Swaps x0/x1 and y0/y1 where both are present and out of order.
void normalizeGateGeom(GateTable& gates, std::string_view gateId);
void renumberGroupIdsAfterGroupDeletion(GateTable& gates, int64_t deletedGroupId);
void renumberGroupIdsAfterGroupMove(GateTable& gates, int64_t from, int64_t to);
// The gates whose counts change while `editingId` is dragged: it alone, or its whole linked set.
std::unordered_set<std::string> gatesNeedingLiveRecount(const std::vector<GateObj>& gates,
                                                        const std::optional<std::string>& editingId);

// --- Subtree operations -----------------------------------------------------------------------------

// The group scope given to copies by cloneSubtree.
struct GroupOverride {
    bool keepSource = true;               // keep: each copy keeps its source's groupId
    std::optional<int64_t> groupId;       // set: every copy gets this (absent: all samples)

    static GroupOverride keep() { return {}; }
    static GroupOverride set(std::optional<int64_t> value) { return {false, value}; }
    bool operator==(const GroupOverride&) const = default;
};

bool isGateAncestor(std::string_view candidate, std::string_view descendant, const GateTable& gates);
// The gates from the root down to startParent itself; stops at the first unknown id.
std::vector<GateObj> ancestorChain(const GateTable& gates, const std::optional<std::string>& startParent);
// The target population with the same chain of labels (name, else id) as popId in the reference.
std::optional<std::string> matchPopByName(const GateTable& refGates, const std::optional<std::string>& popId,
                                          const GateTable& targetGates, const GateOrder& targetGateOrder);
// Reuses or creates the chain of ancestors (root first) in the target; returns the id standing for the
// last one. linkIdMap maps source gate ids to the link ids given to their copies.
std::optional<std::string> resolveOrCreateAncestorChain(GateTable& gates, GateOrder& gateOrder,
                                                        const std::vector<GateObj>& ancestors,
                                                        std::optional<int64_t> targetGroupId,
                                                        std::unordered_map<std::string, std::string>& linkIdMap,
                                                        const NextGid& nextGid);
// Copies gid and its descendants (pre-order, children in source order), keeping link ids. The source
// may be the destination itself: it is read as it was before the call. The root copy's id; none when
// there is no such gate or adapt refused it.
std::optional<std::string> cloneSubtree(const GateTable& srcGates, const GateOrder& srcGateOrder, std::string_view gid,
                                        GateTable& dstGates, GateOrder& dstGateOrder,
                                        const std::optional<std::string>& newParent, GroupOverride override,
                                        bool clearUnique, const NextGid& nextGid, const AdaptCopy& adapt = {});
// Copies a subtree inside one table as gates with links of their own; the new root's id, or gid when
// there is no such gate.
std::string cloneSubtreeIndependent(GateTable& gates, GateOrder& gateOrder, std::string_view gid,
                                    const std::optional<std::string>& newParent, std::optional<int64_t> groupId,
                                    const NextGid& nextGid);
std::unordered_set<std::string> subtreeLinkIds(const GateTable& gates, const GateOrder& gateOrder,
                                               std::string_view gid);
// Removes id and its descendants from table and order; the removed ids (always including id).
std::unordered_set<std::string> deleteGateSubtree(GateTable& gates, GateOrder& gateOrder, std::string_view id);

}  // namespace kestrilo::GateModelOps
