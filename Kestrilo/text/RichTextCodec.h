#pragma once
// The writer of the rich-text markup, and the plain fields stored beside it.
#include "text/TextLayout.h"

#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace kestrilo::RichTextCodec {

// "&", "<" and ">" as entities, in that order.
std::string escapeText(std::string_view text);

std::string plainText(const std::vector<TextLayout::FlatRun>& runs);
// The style every run shares ("\n" runs aside), or none.
std::optional<TextLayout::RunStyle> uniformStyle(const std::vector<TextLayout::FlatRun>& runs);
std::string runsToHtml(const std::vector<TextLayout::FlatRun>& runs);
std::optional<double> uniformSizePt(const std::vector<TextLayout::FlatRun>& runs);

}  // namespace kestrilo::RichTextCodec
