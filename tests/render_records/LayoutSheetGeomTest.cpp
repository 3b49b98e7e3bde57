/*
 * Checks the arithmetic behind a layout sheet: paper size read from stored text, pointer zones on
 * guides and sheet edges, box and scale of imported content, and the ruler's ticks and labels.
 * Each case passes plain numbers to a free function and compares what comes back, so no state runs
 * from one test to the next and their order is free. An absent result means no zone was hit or no
 * value applies.
 */
#include "render_records/LayoutSheetGeom.h"
#include "render_records/RulerMetrics.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using LayoutSheetGeom::Size;

TEST(LayoutSheetGeom, PaperTextsToPixels) {
    // Each side falls back on its own: "0x500" keeps the 500 and takes 794 for the zero width. A
    // huge side is cut to 100000 instead of falling back.
    const std::pair<std::optional<std::string>, Size> rows[] = {
        {std::nullopt, {794, 1123}}, {"auto", {1100, 850}},      {"A4", {1100, 850}},      {"0x500", {794, 500}},
        {"1000x", {1000, 1123}},     {"800x600x3", {800, 1123}}, {"1123x794", {1123, 794}}, {"-5x-7", {794, 1123}},
        {"nanxinf", {794, 1123}},    {"1e9x20", {100000, 20}},   {"595.5x842.25", {595.5, 842.25}}};
    for (const auto& [paper, size] : rows) EXPECT_EQ(LayoutSheetGeom::rawPaperPx(paper), size) << paper.value_or("-");
}

TEST(LayoutSheetGeom, HitZonesOfGuidesAndSheetEdges) {
    // Both guides are 2 away from the pointer here, and the horizontal one wins.
    EXPECT_EQ(LayoutSheetGeom::guideHit(10, 10, 12, 12), "h");
    EXPECT_EQ(LayoutSheetGeom::guideHit(10, 20, 12, 12), "v");
    EXPECT_EQ(LayoutSheetGeom::guideHit(10, 20, std::nullopt, 30), std::nullopt);
    EXPECT_EQ(LayoutSheetGeom::paperResizeDir(805, 495, 800, 500), "se");
    EXPECT_EQ(LayoutSheetGeom::paperResizeDir(800, 5, 800, 500), std::nullopt);
    EXPECT_EQ(LayoutSheetGeom::paperResizeDir(800, 250, 800, 500), "e");
    EXPECT_EQ(LayoutSheetGeom::paperResizeDir(780, 503, 800, 500), "s");
    EXPECT_EQ(LayoutSheetGeom::paperResizeDir(780, 503, 0, 500), std::nullopt);
}

TEST(LayoutSheetGeom, ImportedImagesAndPages) {
    EXPECT_EQ(LayoutSheetGeom::rasterImportBoxSize(3000, 1500, std::nullopt, std::nullopt), (Size{420, 210}));
    EXPECT_EQ(LayoutSheetGeom::rasterImportBoxSize(100, 50, std::nullopt, std::nullopt), (Size{100, 50}));
    // With a resolution the box has the printed size, 3000 / 300 × 96 = 960, and the 420 width of
    // the first case no longer limits it.
    EXPECT_EQ(LayoutSheetGeom::rasterImportBoxSize(3000, 1500, 300, 300), (Size{960, 480}));
    EXPECT_EQ(LayoutSheetGeom::rasterImportBoxSize(10, 2, std::nullopt, std::nullopt), (Size{10, 8}));
    EXPECT_EQ(LayoutSheetGeom::orientedPaperForImportedPage("794x1123", 842, 595), "1123x794");
    EXPECT_EQ(LayoutSheetGeom::orientedPaperForImportedPage("auto", 842, 595), std::nullopt);
    EXPECT_EQ(LayoutSheetGeom::orientedPaperForImportedPage(std::nullopt, 100, 200), "794x1123");
    // The content is twice the sheet on both sides, 794 / 1588 = 0.5. Further down, 794 / 20000 is
    // about 4 percent and is raised to 10.
    EXPECT_EQ(LayoutSheetGeom::fitPrintScaleForImportedContent("794x1123", 1588, 2246), 50);
    EXPECT_EQ(LayoutSheetGeom::fitPrintScaleForImportedContent("794x1123", 795, 1124), std::nullopt);
    EXPECT_EQ(LayoutSheetGeom::fitPrintScaleForImportedContent("794x1123", 20000, 20000), 10);
    EXPECT_EQ(LayoutSheetGeom::fitPrintScaleForImportedContent("800x600x3", 20000, 20000), std::nullopt);
    EXPECT_EQ(LayoutSheetGeom::exportPageScale(794, 397), 2);
    EXPECT_EQ(LayoutSheetGeom::exportPageScale(794, 0), 1);
}

TEST(RulerMetrics, StepsLabelsAndLimits) {
    // One centimetre is 96 / 2.54 ≈ 37.8 px, closer than the 50 asked for, so the labelled step
    // grows to 2 cm.
    const auto cm = RulerMetrics::computeTicks(0, 400, 1, 100, RulerMetrics::cmPerInch, 50);
    ASSERT_GE(cm.major.size(), 3u);
    EXPECT_EQ(cm.major[0].label, "0");
    EXPECT_EQ(cm.major[1].label, "2");
    EXPECT_NEAR(cm.major[1].designPx, 2 * 9600 / 254.0, 1e-9);
    EXPECT_NEAR(cm.minor[0].designPx, 0.5 * 9600 / 254.0, 1e-9);  // every half centimetre
    EXPECT_EQ(cm.minor.size(), 3 * (cm.major.size() - 1));
    const auto inch = RulerMetrics::computeTicks(0, 400, 1, 100, 1, 50);
    EXPECT_EQ(inch.major[1].label, "1");
    EXPECT_NEAR(inch.minor[0].designPx, 0.2 * 96, 1e-9);
    EXPECT_TRUE(RulerMetrics::computeTicks(0, 1e9, 1, 100, 2.54, 50).major.empty());  // over 10000 steps
    EXPECT_TRUE(RulerMetrics::computeTicks(0, 100, 0, 100, 2.54, 50).major.empty());
    EXPECT_TRUE(RulerMetrics::computeTicks(0, 100, std::numeric_limits<double>::infinity(), 100, 2.54, 50).major.empty());
    EXPECT_EQ(RulerMetrics::label(1.5, 1), "1.5");
    EXPECT_EQ(RulerMetrics::label(2, 1), "2");
    // Rounding to one decimal gives minus zero, whose sign must not reach the label.
    EXPECT_EQ(RulerMetrics::label(-0.04, 1), "0");
}

}  // namespace
}  // namespace kestrilo
