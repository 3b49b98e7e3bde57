#pragma once
// The read-only element tree of a FlowJo .wsp document, and the queries the converter asks of it.
// Names are kept exactly as written, namespace prefixes included ("gating:PolygonGate").
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <utility>
#include <vector>

namespace kestrilo {

class WXNode {
public:
    std::string tag;
    std::map<std::string, std::string, std::less<>> attrs;  // names as written, references resolved
    std::vector<std::shared_ptr<const WXNode>> children;
    // Character data directly inside the element, untrimmed, with the whitespace between children.
    std::string text;

    // Queries hand back nodes of this tree; they stay valid while the tree is held.
    std::vector<const WXNode*> findAll(std::string_view tag) const;    // pre-order, self first
    const WXNode* findFirst(std::string_view tag) const;               // self included
    const WXNode* child(std::string_view tag) const;                   // direct children only

    std::string attr(std::string_view name) const;                     // "" when missing
    double num(std::string_view name) const;                           // 0 when missing or not a number
    int64_t integer(std::string_view name) const;                      // 0 when missing or not an integer

    const std::string* findAttr(std::string_view name) const;
};

// The document element, or nothing when the text is not UTF-8 or no outermost element was closed.
// Elements nested deeper than the XML reader's limit stop the parse like any other error.
std::shared_ptr<const WXNode> parseWspTree(std::string_view document);

// Lookups of the layout page conversion, each over a list of nodes.
const WXNode* firstAxisNode(std::span<const WXNode* const> nodes, std::string_view dimension);
const WXNode* layoutGatesTraits(std::span<const WXNode* const> nodes);
const WXNode* windowPositionNode(std::span<const WXNode* const> nodes);
// The colour unchanged and the fill fraction of "tinted.NN" in the text (0 without one).
std::pair<std::string, double> tintFraction(std::string_view text, std::string color);

}  // namespace kestrilo
