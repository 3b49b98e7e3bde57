#pragma once
// Text runs of a page joined into lines (spaces restored from gaps, style changes kept as rich-text
// parts, table cells kept apart), then lines stacked into paragraphs.
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

// Set on a run that a content stream's own word gap (a wide displacement in a TJ array) parted from
// the run before it: the line joins the two with a space whatever characters meet there. Line
// assembly removes the key.
inline constexpr const char* kAfterWordGapKey = "__afterWordGap";
// Set on a run whose text starts or ends with a space: the width the file gives that space, so the
// line cut of it keeps the rest of its width. Line assembly removes the key.
inline constexpr const char* kEdgeSpaceWidthKey = "__edgeSpaceW";

std::vector<JSONValue> assembleTextLines(std::vector<JSONValue> runs);
std::vector<JSONValue> assembleTextAnnots(std::vector<JSONValue> lines);

struct TextPart {
    std::string text;
    std::string color;
    bool bold = false;
    bool italic = false;
    std::optional<std::string> script;
};
std::string partHTML(const TextPart& part, const std::string& baseColor);
std::string lineHTML(const JSONValue& line);
std::string escapeHTML(std::string_view text);

}  // namespace kestrilo
