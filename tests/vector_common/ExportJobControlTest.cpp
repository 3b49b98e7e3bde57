/*
 * Exercises the progress and cancel control of an export job, and the resolution choices next to
 * it. Each report passes a limited fraction to the handler and answers whether the job should go
 * on. Cancelling may come from the handler itself or from another thread.
 */
#include "vector_common/ExportJobControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kestrilo {
namespace {

TEST(ExportJobControl, ReportsLimitedFractionsUntilCancelled) {
    std::vector<double> seen;
    ExportJobControl job([&](double f, const std::string& message) {
        seen.push_back(f);
        EXPECT_EQ(message, "m");
    });
    EXPECT_TRUE(job.report(1.7, "m"));
    EXPECT_TRUE(job.report(-0.2, "m"));
    EXPECT_TRUE(job.report(std::nan(""), "m"));
    EXPECT_TRUE(job.report(0.25, "m"));
    // 1.7 is cut to 1, while -0.2 and NaN both become 0.
    EXPECT_EQ(seen, (std::vector<double>{1, 0, 0, 0.25}));
    job.cancel();
    job.cancel();
    EXPECT_TRUE(job.isCancelled());
    // A cancelled job answers false without calling the handler, so the list stays at four.
    EXPECT_FALSE(job.report(0.5, "m"));
    EXPECT_EQ(seen.size(), 4u);

    ExportJobControl silent;
    EXPECT_TRUE(silent.report(0.5, "x"));
    silent.cancel();
    EXPECT_FALSE(silent.report(0.5, "x"));
}

TEST(ExportJobControl, HandlerMayCancelItsOwnJobAndOtherThreadsMayToo) {
    // The handler needs the job's address before the job exists, so it goes through a pointer that
    // is set ahead of the first report.
    ExportJobControl* self = nullptr;
    ExportJobControl job([&](double, const std::string&) { self->cancel(); });
    self = &job;
    EXPECT_TRUE(job.report(0.1, ""));  // the lock is not held while the handler runs
    EXPECT_TRUE(job.isCancelled());

    ExportJobControl shared;
    std::thread canceller([&] { shared.cancel(); });
    while (!shared.isCancelled()) (void)shared.report(0.5, "");
    canceller.join();
    EXPECT_FALSE(shared.report(0.5, ""));
}

TEST(ExportCatalog, PlotRasterResolution) {
    // 300 is the floor: 72 and 150 are raised to it, 600 passes, and NaN or infinity falls back to
    // it.
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(std::nullopt), 300);
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(72.0), 300);
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(150.0), 300);
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(600.0), 600);
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(std::nan("")), 300);
    EXPECT_EQ(ExportCatalog::pptxPlotRasterDpi(std::numeric_limits<double>::infinity()), 300);
    EXPECT_EQ(ExportCatalog::defaultPdfDpi, 300);
    EXPECT_EQ(ExportCatalog::pngDpiPresets, (std::vector<int>{72, 144, 300, 600}));
}

}  // namespace
}  // namespace kestrilo
