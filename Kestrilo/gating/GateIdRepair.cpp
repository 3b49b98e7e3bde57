#include "gating/GateIdRepair.h"

#include "foundation/NumberText.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo::GateIdRepair {
namespace {

struct Ref {
    std::string fileId;
    std::string gid;
    auto operator<=>(const Ref&) const = default;
};

// Ids come from files; a number beyond 2^53 would drive the counter to where it can no longer count.
constexpr int64_t kMaxCountedId = int64_t{1} << 53;

// n of "g<n>" or "q<n>", n at most 2^53; other ids (such as the reader's "bisector:..." set ids) count
// for nothing.
std::optional<int64_t> counterValue(const std::string& id) {
    if (id.size() < 2 || (id[0] != 'g' && id[0] != 'q')) return std::nullopt;
    const auto n = NumberText::parseInt64(std::string_view(id).substr(1));
    if (!n || *n > kMaxCountedId) return std::nullopt;
    return n;
}

GateObj* findGate(std::unordered_map<std::string, FileWs>& files, const Ref& ref) {
    const auto file = files.find(ref.fileId);
    if (file == files.end()) return nullptr;
    const auto gate = file->second.gates.find(ref.gid);
    return gate == file->second.gates.end() ? nullptr : &gate->second;
}

}  // namespace

void resyncCounter(const std::unordered_map<std::string, FileWs>& files, int64_t& nextGid) {
    // max(nextGid, n + 1) over every counted n.
    int64_t next = nextGid;
    auto consider = [&](const std::string& id) {
        if (const auto n = counterValue(id); n && *n >= next) next = *n + 1;
    };
    for (const auto& [fileId, file] : files) {
        for (const auto& [gid, gate] : file.gates) {
            consider(gid);
            if (gate.linkId) consider(*gate.linkId);
            if (gate.quadId) consider(*gate.quadId);
        }
    }
    nextGid = next;
}

int64_t repairCollidedLinks(std::unordered_map<std::string, FileWs>& files, int64_t& nextGid) {
    // Nearly every link joins gates of one kind: one pass over the gates finds the few that do not,
    // so only their gates are gathered (a workspace of thousands of gates opens without a set of all).
    struct Kinds {
        const std::string* first = nullptr;
        bool mixed = false;
    };
    std::unordered_map<std::string_view, Kinds> kinds;
    for (const auto& [fileId, file] : files) {
        for (const std::string& gid : file.gateOrder) {
            const auto gate = file.gates.find(gid);
            if (gate == file.gates.end() || !gate->second.linkId) continue;
            const auto [slot, fresh] = kinds.try_emplace(*gate->second.linkId, Kinds{&gate->second.type});
            if (!fresh && *slot->second.first != gate->second.type) slot->second.mixed = true;
        }
    }
    std::map<std::string, std::set<Ref>> byLink;  // ascending byte order is scalar order for UTF-8
    for (const auto& [fileId, file] : files) {
        for (const std::string& gid : file.gateOrder) {
            const auto gate = file.gates.find(gid);
            if (gate == file.gates.end() || !gate->second.linkId || !kinds.at(*gate->second.linkId).mixed) continue;
            byLink[*gate->second.linkId].insert({fileId, gid});
        }
    }
    int64_t relinked = 0;
    for (const auto& [link, refs] : byLink) {
        std::map<std::string, std::vector<Ref>> byType;
        for (const Ref& ref : refs)
            if (const GateObj* g = findGate(files, ref)) byType[g->type].push_back(ref);
        if (byType.size() <= 1) continue;
        for (auto it = std::next(byType.begin()); it != byType.end(); ++it) {
            const std::string newLink = "g" + NumberText::integer(nextGid);
            if (nextGid < std::numeric_limits<int64_t>::max()) ++nextGid;
            for (const Ref& ref : it->second) {
                if (GateObj* g = findGate(files, ref)) {
                    g->linkId = newLink;
                    ++relinked;
                }
            }
        }
    }
    return relinked;
}

}  // namespace kestrilo::GateIdRepair
