// Gate subtree operations: ancestry, matching by labels, copying and deleting subtrees.
//
// Children are found through gateOrder, as everywhere in the gate model. The walks remember the gates
// they have visited, so a table whose parent links form a cycle (never written by the session, but
// possible in a damaged file) ends the walk instead of looping.
#include "gating/GateModelOps.h"

#include <algorithm>
#include <map>

namespace kestrilo::GateModelOps {
namespace {

// Null for an id without a gate. gateOrder and parent links may name such ids, so the walks below
// test the result before using it.
const GateObj* findGate(const GateTable& gates, const std::string& id) {
    const auto it = gates.find(id);
    return it == gates.end() ? nullptr : &it->second;
}

// A name that is present but empty is still the label; the id stands in only when there is no
// name. The reference points into the gate, so it lasts no longer than the gate does.
const std::string& labelOf(const GateObj& g) { return g.name ? *g.name : g.id; }

// Parent id to the ids of its children, in gateOrder's order, as the table stands now.
using ChildMap = std::unordered_map<std::string, std::vector<std::string>>;
// One pass over the order replaces a search for each parent. A gate missing from gateOrder is not
// found as a child, and an id in gateOrder without a gate is skipped. The map holds copies of the
// ids and does not follow later changes to the table.
ChildMap childMap(const GateTable& gates, const GateOrder& gateOrder) {
    ChildMap children;
    for (const std::string& id : gateOrder) {
        const GateObj* g = findGate(gates, id);
        if (g && g->parentId) children[*g->parentId].push_back(id);
    }
    return children;
}

const std::vector<std::string>& childrenOf(const ChildMap& children, const std::string& id) {
    // A shared empty list lets the function return a reference for a gate without children too.
    static const std::vector<std::string> none;
    const auto it = children.find(id);
    return it == children.end() ? none : it->second;
}

// Pre-order copy of the subtree of `root` (a gate before its children, children in order). `makeCopy`
// turns a source gate and the id of its copy's parent into the copy; returns the root copy's id.
// A gate that `adapt` refuses is left out with its subtree.
template <class MakeCopy>
std::optional<std::string> copyPreOrder(const GateTable& src, const ChildMap& children, const std::string& root,
                                        const std::optional<std::string>& rootParent, GateTable& dst,
                                        GateOrder& dstOrder, const NextGid& nextGid, MakeCopy&& makeCopy,
                                        const AdaptCopy& adapt = {}) {
    // A gate waiting to be copied, with the id its copy will have as parent. That id is known in
    // time because a parent is copied before its children are pushed.
    struct Pending {
        std::string srcId;
        std::optional<std::string> newParent;
    };
    std::vector<Pending> stack{{root, rootParent}};
    std::unordered_set<std::string> visited;
    std::optional<std::string> rootCopy;
    while (!stack.empty()) {
        Pending next = std::move(stack.back());
        stack.pop_back();
        const GateObj* source = findGate(src, next.srcId);
        // Skips ids without a gate and gates already copied, so a cycle gives one copy of each
        // gate on it.
        if (!source || !visited.insert(next.srcId).second) continue;
        std::optional<GateObj> adapted;
        if (adapt) {
            // adapt may change the gate it is given, so it gets a copy and the source stays as it
            // was. It runs before nextGid, so a refused gate uses up no id, and its children are
            // never pushed.
            adapted = *source;
            if (!adapt(*adapted)) continue;
        }
        std::string newId = nextGid();
        GateObj copy = makeCopy(adapted ? *adapted : *source, newId, next.newParent);
        // src and dst must be different tables here, since source points into src while dst grows.
        // The callers pass a snapshot when they copy within one table.
        dst.insert_or_assign(newId, std::move(copy));
        dstOrder.push_back(newId);
        // The first copy made is the root's. If the root is refused nothing is pushed, and the
        // result stays empty.
        if (!rootCopy) rootCopy = newId;
        const auto& kids = childrenOf(children, next.srcId);
        // The stack gives back the last id pushed, so children go on in reverse: for children a, b
        // it pushes b then a, and a's whole subtree is copied before b.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, newId});
    }
    return rootCopy;
}

}  // namespace

// Climbs the parent links from the descendant. The gate itself is not compared first, so in a
// table without cycles a gate is not its own ancestor.
bool isGateAncestor(std::string_view candidate, std::string_view descendant, const GateTable& gates) {
    const GateObj* b = findGate(gates, std::string(descendant));
    if (!b) return false;
    std::optional<std::string> cur = b->parentId;
    size_t compared = 0;
    while (cur) {
        // A chain without a cycle cannot need more comparisons than there are gates, so a higher
        // count means a cycle and ends the walk. This takes the place of a visited set.
        if (compared > gates.size()) return false;
        ++compared;
        // The id is compared before its gate is looked up, so a parent id that has no gate still
        // counts as an ancestor.
        if (*cur == candidate) return true;
        const GateObj* g = findGate(gates, *cur);
        if (!g) return false;
        cur = g->parentId;
    }
    return false;
}

// Collects copies of the gates from startParent upward and then reverses them, which gives the
// root-first order resolveOrCreateAncestorChain needs. No start gives an empty chain, and a cycle
// ends it with each gate taken once.
std::vector<GateObj> ancestorChain(const GateTable& gates, const std::optional<std::string>& startParent) {
    std::vector<GateObj> chain;
    std::unordered_set<std::string> seen;
    std::optional<std::string> cur = startParent;
    while (cur) {
        const GateObj* g = findGate(gates, *cur);
        if (!g || !seen.insert(*cur).second) break;
        chain.push_back(*g);
        cur = g->parentId;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Reads the labels from popId up to its root, then follows them down in the target one level at a
// time. Labels are compared byte by byte, without the canonical equivalence used by the gate
// records' equality.
std::optional<std::string> matchPopByName(const GateTable& refGates, const std::optional<std::string>& popId,
                                          const GateTable& targetGates, const GateOrder& targetGateOrder) {
    if (!popId) return std::nullopt;
    std::vector<std::string> labels;
    std::unordered_set<std::string> seen;
    std::optional<std::string> cur = popId;
    while (cur) {
        const GateObj* g = findGate(refGates, *cur);
        // If a parent in the reference has no gate, the chain ends there, and the highest gate
        // found is looked for at the target's top level.
        if (!g || !seen.insert(*cur).second) break;
        labels.push_back(labelOf(*g));
        cur = g->parentId;
    }
    if (labels.empty()) return std::nullopt;
    std::reverse(labels.begin(), labels.end());

    // Target ids by the parent the parent test sees (none for ids without a gate), in order, so each
    // level looks only at its candidates.
    std::map<std::optional<std::string>, std::vector<std::string>> byParent;
    for (const std::string& t : targetGateOrder) {
        const GateObj* g = findGate(targetGates, t);
        byParent[g ? g->parentId : std::nullopt].push_back(t);
    }
    // No parent means the top level, so the first label is matched among gates without a parent.
    std::optional<std::string> parent;
    for (const std::string& label : labels) {
        std::optional<std::string> found;
        if (const auto candidates = byParent.find(parent); candidates != byParent.end()) {
            for (const std::string& t : candidates->second) {
                const GateObj* g = findGate(targetGates, t);
                if ((g ? labelOf(*g) : t) == label) {
                    // The first match in gate order is final. If two siblings are both called
                    // "Live" and only the second has a child "CD4", the chain "Live", "CD4" finds
                    // nothing.
                    found = t;
                    break;
                }
            }
        }
        if (!found) return std::nullopt;
        parent = found;
    }
    return parent;
}

// Follows the chain down from the top level, reusing a gate with the same label and a fitting
// group scope, and otherwise adding a copy. An empty chain returns no id, which stands for the top
// level.
std::optional<std::string> resolveOrCreateAncestorChain(GateTable& gates, GateOrder& gateOrder,
                                                        const std::vector<GateObj>& ancestors,
                                                        std::optional<int64_t> targetGroupId,
                                                        std::unordered_map<std::string, std::string>& linkIdMap,
                                                        const NextGid& nextGid) {
    // Ids of gateOrder with a gate, by parent, in order; kept up to date as gates are created.
    std::map<std::optional<std::string>, std::vector<std::string>> byParent;
    for (const std::string& t : gateOrder)
        if (const GateObj* g = findGate(gates, t)) byParent[g->parentId].push_back(t);
    std::optional<std::string> parent;
    for (const GateObj& a : ancestors) {
        const std::string& key = labelOf(a);
        std::optional<std::string> found;
        const auto candidates = byParent.find(parent);
        static const std::vector<std::string> none;
        for (const std::string& t : candidates == byParent.end() ? none : candidates->second) {
            const GateObj* g = findGate(gates, t);
            if (!g || g->parentId != parent || labelOf(*g) != key) continue;
            // For target group 2, a gate without a group or in group 2 can be reused, but one in
            // group 3 cannot. Without a target group only a gate without a group fits, since a
            // grouped one would not cover all samples.
            const bool scopeFits = targetGroupId ? (!g->groupId || g->groupId == targetGroupId) : !g->groupId;
            if (!scopeFits) continue;
            found = t;
            break;
        }
        if (found) {
            parent = found;
            continue;
        }
        // A fresh id has no children yet, so once one ancestor is created all those after it are
        // created too.
        std::string newId = nextGid();
        std::string link;
        // A caller that passes the same map for several targets gets copies of one source gate
        // that share a link. The first copy made gives its own id as the link, and later ones find
        // it here.
        if (const auto it = linkIdMap.find(a.id); it != linkIdMap.end()) {
            link = it->second;
        } else {
            link = newId;
            linkIdMap[a.id] = newId;
        }
        // Geometry, name, colour and the other fields come from the ancestor; only identity,
        // place, link and scope are set anew.
        GateObj copy = a;
        copy.id = newId;
        copy.parentId = parent;
        copy.linkId = link;
        copy.groupId = targetGroupId;
        copy.unique = false;
        gates.insert_or_assign(newId, std::move(copy));
        gateOrder.push_back(newId);
        byParent[parent].push_back(newId);
        // newId is moved from here, so this must come after the table, the order and byParent have
        // received it.
        parent = std::move(newId);
    }
    return parent;
}

std::optional<std::string> cloneSubtree(const GateTable& srcGates, const GateOrder& srcGateOrder, std::string_view gid,
                                        GateTable& dstGates, GateOrder& dstGateOrder,
                                        const std::optional<std::string>& newParent, GroupOverride override,
                                        bool clearUnique, const NextGid& nextGid, const AdaptCopy& adapt) {
    // Owns the id from here on, as gid may view a string inside a table that is about to change.
    const std::string root(gid);
    if (!findGate(srcGates, root)) return std::nullopt;
    // Children are taken from the source as it stood before the first copy, also when it is the
    // destination itself.
    const ChildMap children = childMap(srcGates, srcGateOrder);
    std::optional<GateTable> srcSnapshot;
    // Compared by address: only when source and destination are one table is a snapshot needed.
    // Copying the table shares its gates, so this does not duplicate each of them.
    if (&srcGates == &dstGates) srcSnapshot = srcGates;
    const GateTable& src = srcSnapshot ? *srcSnapshot : srcGates;
    return copyPreOrder(
        src, children, root, newParent, dstGates, dstGateOrder, nextGid,
        [&](const GateObj& source, const std::string& newId, const std::optional<std::string>& parent) {
            GateObj copy = source;
            copy.id = newId;
            copy.parentId = parent;
            // Setting an absent group clears the source's group, which differs from keeping it.
            // linkId is left alone, so the copies stay linked with their sources.
            if (!override.keepSource) copy.groupId = override.groupId;
            if (clearUnique) copy.unique = false;
            return copy;
        },
        adapt);
}

// Unlike cloneSubtree, this works within one table, sets the group scope on all copies and cuts
// their links to the sources. newParent is not checked and becomes the root copy's parent as
// given.
std::string cloneSubtreeIndependent(GateTable& gates, GateOrder& gateOrder, std::string_view gid,
                                    const std::optional<std::string>& newParent, std::optional<int64_t> groupId,
                                    const NextGid& nextGid) {
    const std::string root(gid);
    if (!findGate(gates, root)) return root;
    // Children as they are before anything is added, so copies are never copied again (even when the
    // new parent lies inside the copied subtree).
    const ChildMap children = childMap(gates, gateOrder);
    const GateTable src = gates;
    const auto rootCopy = copyPreOrder(
        src, children, root, newParent, gates, gateOrder, nextGid,
        [&](const GateObj& source, const std::string& newId, const std::optional<std::string>& parent) {
            GateObj copy = source;
            copy.id = newId;
            copy.parentId = parent;
            // Each copy is linked under its own id, so it shares a link neither with its source
            // nor with the other copies.
            copy.linkId = newId;
            copy.groupId = groupId;
            copy.unique = false;
            return copy;
        });
    return rootCopy.value_or(root);
}

// Gathers the link ids of gid and its descendants, each once. An id without a gate gives an empty
// set, and gates without a link add nothing but are still walked through. The result has no order,
// so children are pushed without reversing.
std::unordered_set<std::string> subtreeLinkIds(const GateTable& gates, const GateOrder& gateOrder,
                                               std::string_view gid) {
    const ChildMap children = childMap(gates, gateOrder);
    std::unordered_set<std::string> links;
    std::unordered_set<std::string> visited;
    std::vector<std::string> stack{std::string(gid)};
    while (!stack.empty()) {
        const std::string id = std::move(stack.back());
        stack.pop_back();
        const GateObj* g = findGate(gates, id);
        if (!g || !visited.insert(id).second) continue;
        if (g->linkId) links.insert(*g->linkId);
        for (const std::string& c : childrenOf(children, id)) stack.push_back(c);
    }
    return links;
}

// Finds the whole subtree before removing anything, because the parent links that lead to it are
// lost with the gates. An id without a gate still removes the gates that name it as their parent.
std::unordered_set<std::string> deleteGateSubtree(GateTable& gates, GateOrder& gateOrder, std::string_view id) {
    const ChildMap children = childMap(gates, gateOrder);
    std::unordered_set<std::string> removed{std::string(id)};
    std::vector<std::string> queue{std::string(id)};
    // Indexed, since push_back may move the queue's storage while the loop runs. removed also
    // serves as the visited set, so a cycle adds each id once.
    for (size_t i = 0; i < queue.size(); ++i) {
        for (const std::string& c : childrenOf(children, queue[i]))
            if (removed.insert(c).second) queue.push_back(c);
    }
    // The order is filtered in one pass, and the remaining ids keep their relative order.
    std::erase_if(gateOrder, [&](const std::string& g) { return removed.count(g) != 0; });
    for (const std::string& g : removed) gates.erase(g);
    return removed;
}

}  // namespace kestrilo::GateModelOps
