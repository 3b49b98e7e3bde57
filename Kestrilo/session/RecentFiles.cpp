/*
 * Builds a new list and leaves the given one alone; testing the size before each append keeps the
 * result within maxCount entries.
 */
#include "session/RecentFiles.h"

namespace kestrilo::RecentFiles {

std::vector<std::string> updated(const std::vector<std::string>& list, const std::string& adding) {
    std::vector<std::string> out;
    out.reserve(std::min(list.size() + 1, maxCount));
    out.push_back(adding);
    for (const std::string& path : list) {
        if (out.size() == maxCount) break;
        if (path != adding) out.push_back(path);
    }
    return out;
}

}  // namespace kestrilo::RecentFiles
