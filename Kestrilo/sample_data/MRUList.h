#pragma once
// Most-recently-used lists: the newest item first, duplicates replaced, the length capped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrilo::MRUList {

template <class T, class IsDuplicate>
void remember(T item, std::vector<T>& list, int64_t cap, IsDuplicate&& isDuplicate) {
    std::erase_if(list, [&](const T& existing) { return static_cast<bool>(isDuplicate(existing)); });
    list.insert(list.begin(), std::move(item));
    const size_t limit = cap > 0 ? static_cast<size_t>(cap) : 0;
    if (list.size() > limit) list.erase(list.begin() + static_cast<std::ptrdiff_t>(limit), list.end());
}

}  // namespace kestrilo::MRUList
