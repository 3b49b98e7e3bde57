// The annotation surface's resident entries placed a few at a time, as a heavy page's build places
// them over many slices: what the calls add up to, and what they cost as the list grows.
#include "page/LayoutSurfaces.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace annot_surface_placing_test {

using kestrilo::AnnotStore;

// Geometry runs of ids the store has no record of: each is placed (its key kept, its buffers looked
// for) whatever it draws, so the bookkeeping is measured without a page behind it.
AnnotStore::ResidentComposedItem run(size_t k) {
    return AnnotStore::ResidentGeom{"r1:" + std::to_string(k), 1, std::vector<std::string>{"s" + std::to_string(k)}};
}

// An entry a call, for a list of tens of thousands: the keys placed so far are not copied again at
// each call (that made a heavy page's build grow with the square of its entries), and the list the
// calls add up to is the one a single call over every entry places.
TEST(AnnotSurfacePlacing, AListPlacedAnEntryACallGrowsItsKeysByDoublingAndMatchesOneCall) {
    AnnotStore store;
    constexpr size_t kEntries = 40'000;
    sorvane::AnnotSurface sliced;
    std::unordered_set<std::string> textures, geometry, items, glyphs;
    std::vector<std::string> keys;
    int64_t moves = 0;
    const std::string* storage = keys.data();
    for (size_t k = 0; k < kEntries; ++k) {
        std::unordered_set<std::string> g, i, t;
        sliced.updateResidentBuffers({run(k)}, store, "L", 1, textures, g, i, t, keys);
        geometry.merge(g), items.merge(i), glyphs.merge(t);
        if (keys.data() != storage) ++moves, storage = keys.data();
    }
    // Doubling from one key to 40,000 moves the keys 16 times; a list grown to fit each call, 40,000.
    EXPECT_LE(moves, 24) << "the keys placed so far were copied at most calls";
    EXPECT_EQ(sliced.residentEntriesPlaced, int64_t(kEntries));

    std::vector<AnnotStore::ResidentComposedItem> all;
    for (size_t k = 0; k < kEntries; ++k) all.push_back(run(k));
    sorvane::AnnotSurface whole;
    std::unordered_set<std::string> wholeTextures, wholeGeometry, wholeItems, wholeGlyphs;
    std::vector<std::string> wholeKeys;
    whole.updateResidentBuffers(all, store, "L", 1, wholeTextures, wholeGeometry, wholeItems, wholeGlyphs, wholeKeys);
    EXPECT_EQ(keys, wholeKeys);
    EXPECT_EQ(geometry, wholeGeometry);
    EXPECT_TRUE(items.empty() && wholeItems.empty());
    EXPECT_EQ(sliced.resident().size(), whole.resident().size());
}

}  // namespace annot_surface_placing_test
