#include "sample_data/MetalMemoryBudget.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrilo {
namespace {

// Restores the process-wide working set after each test.
class MemoryBudget : public ::testing::Test {
protected:
    void TearDown() override { MetalMemoryBudget::recommendedWorkingSet = saved_; }

private:
    int64_t saved_ = MetalMemoryBudget::recommendedWorkingSet.load();
};

TEST_F(MemoryBudget, DefaultWorkingSetGivesTheLaunchFigures) {
    MetalMemoryBudget::recommendedWorkingSet = MetalMemoryBudget::defaultWorkingSet;
    EXPECT_EQ(MetalMemoryBudget::total(), 429496729);   // 2147483648 × 0.2, truncated
    EXPECT_EQ(MetalMemoryBudget::eventStore(), 193273528);
    EXPECT_EQ(MetalMemoryBudget::plotData(), 429496729LL * 55 / 100);
    EXPECT_EQ(MetalMemoryBudget::plotData(), 236223200);
    // 27.5 % of 429496729 is below 128 MiB, so the export cache starts at its floor.
    EXPECT_EQ(MetalMemoryBudget::exportPlotDataCache(), 134217728);
}

TEST_F(MemoryBudget, TotalIsClampedToFloorAndCeiling) {
    struct Case {
        int64_t workingSet;
        int64_t total;
    };
    const int64_t gib = int64_t{1} << 30;
    const std::vector<Case> cases = {
        {gib, 402653184},               // 214748364 is below the floor
        {0, 402653184},
        {-gib, 402653184},              // a nonsense negative size still gets the floor
        {16 * gib, 3435973836},         // 17179869184 × 0.2 = 3435973836.8, truncated
        {64 * gib, 6442450944},         // the ceiling
        {INT64_MAX, 6442450944},
        {2013265920, 402653184},        // exactly the floor: 1.875 GiB × 0.2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workingSet);
        EXPECT_EQ(MetalMemoryBudget::totalFor(c.workingSet), c.total);
        MetalMemoryBudget::recommendedWorkingSet = c.workingSet;
        EXPECT_EQ(MetalMemoryBudget::total(), c.total);
    }
}

TEST_F(MemoryBudget, SixteenGibibytesGivesProportionalCacheBudgets) {
    MetalMemoryBudget::recommendedWorkingSet = int64_t{16} << 30;
    const int64_t t = 3435973836;
    EXPECT_EQ(MetalMemoryBudget::eventStore(), t * 45 / 100);
    EXPECT_EQ(MetalMemoryBudget::plotData(), t * 55 / 100);
    EXPECT_EQ(MetalMemoryBudget::exportPlotDataCache(), t * 55 / 200);
    EXPECT_GT(MetalMemoryBudget::exportPlotDataCache(), 134217728);
}

}  // namespace
}  // namespace kestrilo
