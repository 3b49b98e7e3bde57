/*
 * Checks how a tick label with Unicode superscripts is split into segments, measured and drawn.
 * The first test pins the segments alone; the second puts such labels through the width and
 * drawing calls, where the total width and the pen's advance have to agree. The shared fonts serve
 * the width comparison, and fixed metrics give exact positions.
 */
#include "pdf_export/TickLabelText.h"

#include "TextRecordingSink.h"
#include "text/AnnotFontResolver.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using VectorPageRenderer::TickSeg;

TEST(TickLabelText, SuperscriptsBecomeSmallRaisedSegments) {
    struct Case {
        std::string text;
        std::vector<TickSeg> segments;
    };
    // A superscript takes 0.72 of the size and rises by 0.34 of it: at 8 px, 8 × 0.72 = 5.76 and 8
    // × 0.34 = 2.72. Neighbouring characters of one kind share a segment, so "10⁻²" gives two
    // segments, not four.
    const Case cases[] = {
        {"", {}},
        {"10³", {{"10", 8, 0}, {"3", 5.76, 2.72}}},
        {"10⁻²", {{"10", 8, 0}, {"-2", 5.76, 2.72}}},
        {"2.5", {{"2.5", 8, 0}}},
        {"0", {{"0", 8, 0}}},
        {"⁵", {{"5", 5.76, 2.72}}},
        {"10⁺³", {{"10⁺", 8, 0}, {"3", 5.76, 2.72}}},  // the superscript plus is not in the table
        {"⁻¹0⁹", {{"-1", 5.76, 2.72}, {"0", 8, 0}, {"9", 5.76, 2.72}}},
    };
    for (const Case& c : cases) {
        const auto segments = VectorPageRenderer::tickSegments(c.text, 8);
        ASSERT_EQ(segments.size(), c.segments.size()) << c.text;
        for (size_t i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].text, c.segments[i].text) << c.text;
            EXPECT_DOUBLE_EQ(segments[i].px, c.segments[i].px) << c.text;
            EXPECT_DOUBLE_EQ(segments[i].raise, c.segments[i].raise) << c.text;
        }
    }
}

TEST(TickLabelText, WidthIsTheSumOfTheSegmentsAndTheyAreDrawnSideBySide) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    EXPECT_EQ(VectorPageRenderer::tickLabelWidth("", 8, fonts), 0);
    EXPECT_DOUBLE_EQ(VectorPageRenderer::tickLabelWidth("10³", 8, fonts),
                     fonts.measure("10", 0, false, false, 8) + fonts.measure("3", 0, false, false, 5.76));

    testing::FixedMetrics metrics;
    testing::TextRecordingSink sink;
    // The page is 400 high and y runs down it, so a baseline at 100 is recorded as 400 - 100 =
    // 300.
    VectorPageRenderer::drawTickLabel(sink, "10⁻²", 10, 30, 100, 400, 0.2, 0.2, 0.2, metrics);
    const auto text = sink.only("std");
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].text, "10");
    EXPECT_EQ(text[0].v[0], 10);
    EXPECT_EQ(text[0].v[1], 30);
    EXPECT_EQ(text[0].v[2], 300);
    EXPECT_FALSE(text[0].mono);
    EXPECT_EQ(text[1].text, "-2");
    EXPECT_DOUBLE_EQ(text[1].v[0], 7.2);
    EXPECT_DOUBLE_EQ(text[1].v[1], 32);          // after "10" at 10 px: two pixels
    EXPECT_DOUBLE_EQ(text[1].v[2], 300 + 3.4);   // raised
    EXPECT_DOUBLE_EQ(VectorPageRenderer::tickLabelWidth("10⁻²", 10, metrics), 2 + 1.44);
}

}  // namespace
}  // namespace kestrilo
