#pragma once
// The rule by which the list of recently used workspace files (paths, newest first) is updated. The
// application keeps the list in the preferences; this holds no state.
#include <cstddef>
#include <string>
#include <vector>

namespace kestrilo::RecentFiles {

inline constexpr size_t maxCount = 15;

// The path first, every other entry equal to it (exact text) removed, cut to maxCount.
std::vector<std::string> updated(const std::vector<std::string>& list, const std::string& adding);

}  // namespace kestrilo::RecentFiles
