/*
 * Rounds a buffer inward to 2 MiB boundaries and advises only the whole pages between.
 */
#include "foundation/HugePages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kestrilo {

void adviseHugePages(void* data, size_t bytes) {
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    if (!data || bytes < kHugePage) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    // 2 MiB starting at address 1 MiB gives begin = end = 2 MiB: long enough, yet no whole aligned
    // page.
    if (end <= begin) return;
#ifdef MADV_HUGEPAGE
    (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // refused advice changes nothing
#endif
}

}  // namespace kestrilo
