#pragma once
// Large buffers that are filled once and read many times (event columns, vertex arrays) cost more
// in page faults than in the writes that fill them. Asking the kernel for transparent huge pages
// on them turns 512 faults into one. Advice only: the kernel may ignore it, and nothing changes
// but the time.
#include <cstddef>
#include <vector>

namespace kestrilo {

// Advises huge pages for the whole 2 MiB pages inside [data, data + bytes), before they are first
// touched. Does nothing for less than one such page.
void adviseHugePages(void* data, size_t bytes);

// A vector of n values whose storage was advised before it was filled with value.
template <class T>
std::vector<T> hugePageVector(size_t n, const T& value = T()) {
    std::vector<T> v;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
    v.resize(n, value);
    return v;
}

}  // namespace kestrilo
