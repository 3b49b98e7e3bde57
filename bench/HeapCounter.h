#pragma once
// Counts the heap bytes a benchmark program holds, and the most it held, by replacing the global
// allocation functions (include from exactly one source of a program).
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace bench_heap {

inline std::atomic<size_t> live{0};
inline std::atomic<size_t> peak{0};

inline void* take(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t high = peak.load();
    while (now > high && !peak.compare_exchange_weak(high, now)) {}
    return p;
}

inline void give(void* p) {
    if (!p) return;
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

// Starts a measurement: the peak from here on, above what is live now.
inline size_t resetPeak() {
    const size_t now = live.load();
    peak.store(now);
    return now;
}

}  // namespace bench_heap

void* operator new(size_t size) { return bench_heap::take(size); }
void* operator new[](size_t size) { return bench_heap::take(size); }
void operator delete(void* p) noexcept { bench_heap::give(p); }
void operator delete[](void* p) noexcept { bench_heap::give(p); }
void operator delete(void* p, size_t) noexcept { bench_heap::give(p); }
void operator delete[](void* p, size_t) noexcept { bench_heap::give(p); }
// The library's temporary buffers (stable_sort's) come from the nothrow forms and go back through
// the plain delete: both ends must be ours.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return bench_heap::take(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench_heap::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench_heap::give(p); }
