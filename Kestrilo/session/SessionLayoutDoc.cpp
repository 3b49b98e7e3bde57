#include "session/SessionLayoutDoc.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace kestrilo {

LayoutList shareLayouts(std::vector<Layout> layouts) {
    LayoutList out;
    out.reserve(layouts.size());
    for (Layout& layout : layouts) out.push_back(std::make_shared<const Layout>(std::move(layout)));
    return out;
}

std::optional<int64_t> idNumber(const std::string& id) {
    size_t start = 0;
    while (start < id.size() && std::isalpha(static_cast<unsigned char>(id[start]))) ++start;
    if (start == id.size()) return std::nullopt;
    int64_t value = 0;
    const char* end = id.data() + id.size();
    const auto [ptr, ec] = std::from_chars(id.data() + start, end, value);
    // Past 2^53 a number from a file would drive a counter to overflow: it counts as none.
    if (ec != std::errc() || ptr != end || value < 0 || value >= kIdNumberLimit) return std::nullopt;
    return value;
}

}  // namespace kestrilo
