// The .wsp element tree and the queries on it: any bytes must give a tree or nothing, and a tree's
// gating must convert without crash; the tree of a document never holds more nodes than it has "<".
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspGates.h"
#include "flowjo_import/WspTransforms.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace {

size_t countNodes(const kestrilo::WXNode& node) {
    size_t count = 1;
    for (const auto& child : node.children) count += countNodes(*child);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto root = kestrilo::parseWspTree(text);
    if (!root) return 0;
    if (countNodes(*root) > size_t(std::count(text.begin(), text.end(), '<'))) std::abort();

    using namespace kestrilo::WspConvert;
    const auto scales = collectChannelScales(*root);
    (void)workspaceAxisSettings(*root, {});
    (void)spilloverObject(*root);
    const std::vector<std::string> channels{"FSC-A", "SSC-A", "Comp-CD3"};
    const std::unordered_map<std::string, int64_t> groups, paths;
    const PopulationContext context{groups, paths, 0, channels, scales};
    for (const kestrilo::WXNode* subpopulations : root->findAll("Subpopulations")) {
        SampleGates out;
        convertPopulations(*subpopulations, std::nullopt, "", std::nullopt, context, out);
        (void)gateChannelsUsed(*subpopulations);
        if (out.gateOrder.size() != out.gates.size()) std::abort();
        for (const auto& [id, gate] : out.gates) (void)gate.write();  // geometry must be writable JSON
    }
    return 0;
}
