#pragma once
// Shortening texts for display.
#include <functional>
#include <string>
#include <string_view>

namespace kestrilo {

// Fits a text into maxW by cutting out its middle (whole user-perceived characters, "…" between);
// the k = 2 candidate when nothing fits, the text itself when it has fewer than three characters.
std::string truncateMiddle(std::string_view text, double maxW, const std::function<double(std::string_view)>& measure);
// The short legend label of a sample file name: no extension, the last non-empty "_" piece.
std::string shortSampleName(std::string_view fileName);

}  // namespace kestrilo
