// The resolver keeps what it learns per style and size for a bounded number of sizes, drops the least
// recently used first, gives it back under memory pressure, and never frees a table a thread holds.
#include "FakeFonts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kestrilo {
namespace font_size_tables_test {

using testing::FakeBackend;

// A snowman comes from the fallback service, asked once per size while that size's tables are kept.
constexpr char32_t kSnowman = U'\u2603';

struct BoundedFonts {
    explicit BoundedFonts(size_t sizes) : resolver(backend, AnnotFontResolver::kMaxEmbeddedBytes, sizes) {}
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    AnnotFontResolver resolver;
};

TEST(FontSizeTables, ManySizesKeepABoundedNumberAndMeasureAsAFreshResolver) {
    BoundedFonts bounded(8);
    BoundedFonts unbounded(100000);
    for (int i = 1; i <= 200; ++i) {
        const double px = 4 + i * 0.25;
        const double width = bounded.resolver.measure("Wia\u2603", 0, i % 2 == 0, false, px);
        EXPECT_DOUBLE_EQ(width, unbounded.resolver.measure("Wia\u2603", 0, i % 2 == 0, false, px)) << px;
        EXPECT_EQ(bounded.resolver.ascentDescent(0, false, false, px), unbounded.resolver.ascentDescent(0, false, false, px));
        EXPECT_LE(bounded.resolver.keptSizes(), 8u);
    }
    EXPECT_GT(unbounded.resolver.keptSizes(), 200u);
    // Sizes learnt again after being dropped answer as before.
    for (int i = 1; i <= 200; i += 37) {
        const double px = 4 + i * 0.25;
        EXPECT_DOUBLE_EQ(bounded.resolver.advance(0, false, false, U'W', px), px) << px;
        EXPECT_DOUBLE_EQ(bounded.resolver.underlineMetrics(0, false, false, px).thickness,
                         unbounded.resolver.underlineMetrics(0, false, false, px).thickness);
    }
}

// Asked through advance(), not a table: a thread's remembered tables would answer without the resolver.
TEST(FontSizeTables, TheLeastRecentlyUsedSizesGoFirst) {
    BoundedFonts fonts(8);
    AnnotFontResolver& r = fonts.resolver;
    auto snowman = [&](double px) { return r.advance(0, false, false, kSnowman, px); };
    for (int px = 10; px < 18; ++px) EXPECT_DOUBLE_EQ(snowman(px), 0.9 * px);
    ASSERT_EQ(r.keptSizes(), 8u);
    const int asked = fonts.backend->fallbackCalls;
    (void)snowman(10);   // the oldest, used again
    (void)snowman(30);   // a ninth size drops a quarter
    EXPECT_EQ(r.keptSizes(), 6u);
    EXPECT_EQ(fonts.backend->fallbackCalls, asked + 1);
    (void)snowman(10);
    (void)snowman(17);
    EXPECT_EQ(fonts.backend->fallbackCalls, asked + 1) << "the sizes used last were kept";
    EXPECT_DOUBLE_EQ(snowman(11), 0.9 * 11);
    EXPECT_EQ(fonts.backend->fallbackCalls, asked + 2) << "the oldest unused size was dropped";
}

TEST(FontSizeTables, MemoryPressureGivesTheTablesBack) {
    BoundedFonts fonts(64);
    AnnotFontResolver& r = fonts.resolver;
    for (int px = 1; px <= 40; ++px) (void)r.measure("abc", 0, false, false, px);
    r.handleMemoryPressure(false);
    EXPECT_EQ(r.keptSizes(), 32u);   // a warning: half the sizes
    r.handleMemoryPressure(true);
    EXPECT_EQ(r.keptSizes(), 0u);
    EXPECT_DOUBLE_EQ(r.measure("abc", 0, false, false, 10), 15);
}

// One thread measures through a table it holds while another drops every size again and again and
// fills new ones: the held table stays valid and right (run under ASan and TSan).
TEST(FontSizeTables, ATableAThreadHoldsOutlivesItsEviction) {
    BoundedFonts fonts(4);
    AnnotFontResolver& r = fonts.resolver;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        for (int round = 0; round < 400; ++round) {
            const std::shared_ptr<AdvanceTable> table = r.advanceTable(0, false, false, 10);
            for (char32_t c = 0x20; c < 0x7F; ++c) {
                const double expected = c == U'i' ? 2.5 : c == U'W' ? 10 : 5;
                if (table->advance(c, 10) != expected) ++wrong;
            }
            if (table->advance(U'\u2603', 10) != 9) ++wrong;
        }
        done = true;
    });
    std::thread evicter([&] {
        for (int i = 0; !done; ++i) {
            (void)r.measure("aW\u2603", i % 4, i % 3 == 0, false, 11 + i % 50);
            if (i % 7 == 0) r.handleMemoryPressure(i % 2 == 0);
        }
    });
    reader.join();
    evicter.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_LE(r.keptSizes(), 4u);
}

}  // namespace font_size_tables_test
}  // namespace kestrilo
