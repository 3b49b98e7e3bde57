/*
 * Copies a plot's formatting from one PlotItem to another and checks what arrives: extract reads a
 * PlotFormat from the source, and apply writes it into the target. Whole items are compared with
 * PlotItem's own equality, so a formatting field left out of the copy shows up without being named
 * here. Values absent in the source must clear the target's. Series styles are the exception: they
 * go by position and need a list on both sides. The last test covers PlotFormat's equality, on
 * which comparisons between extracted formats rest.
 */
#include "plots/PlotFormat.h"

#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

using namespace kestrilo;

namespace {

// popId and both fill values are the same in each entry, so entries differ only by the three
// arguments. An identical call rebuilds an equal entry, which lets a test check that a series was
// left untouched.
SeriesEntry series(std::string file, std::string line, double width) {
    SeriesEntry entry;
    entry.fileId = std::move(file);
    entry.popId = "g1";
    entry.lineColor = std::move(line);
    entry.lineWidth = width;
    entry.fillColor = "#ffffff";
    entry.fillAlpha = 0.2;
    return entry;
}

// A source item with every mirrored field set, each to a value no default has.
PlotItem fullyFormatted() {
    PlotItem item;
    item.graphType = "hist";
    item.resolution = 512;
    item.axisFont = 13;
    item.statFont = 7;
    item.fnameFont = 10;
    item.tickFont = 6.5;
    item.frameLineWidth = 2;
    item.tickLabelsVisible = false;
    item.minorTicksVisible = true;
    item.histHeightScale = 0.5;
    item.histNorm = "area";
    item.histSmooth = false;
    item.histSmoothAmount = 3;
    item.normalizeByCount = true;
    item.colorGamma = 0.7;
    item.colorMode = "color";
    item.contourLevelCount = 9;
    item.contourShowDots = false;
    item.opaqueBg = true;
    item.mfiAxis = "y";
    item.showMFI = true;
    item.showGeoMean = true;
    item.showMedianStat = true;
    item.showMode = true;
    item.showPct = false;
    item.showGateNames = false;
    item.statNumOnly = false;
    item.shortenFname = false;
    item.showAxisNames = false;
    item.showFileName = false;
    item.gloss = Gloss("#ffeeaa", 4, 0.3);
    return item;
}

}  // namespace

TEST(PlotFormat, PastingMakesTheTargetsFormattingEqualToTheSources) {
    const PlotItem source = fullyFormatted();
    // These four fields are the ones the target must keep. fullyFormatted sets none of them, so a
    // paste that copied them too would overwrite L7, f1000002, 3 and 200 with the source's values.
    PlotItem target;
    target.id = "L7";
    target.fileId = "f1000002";
    target.xChan = 3;
    target.w = 200;
    PlotFormat::extract(source).apply(target);
    // Identity, place and data are not formatting: the target keeps its own.
    PlotItem expected = source;
    expected.id = "L7";
    expected.fileId = "f1000002";
    expected.xChan = 3;
    expected.w = 200;
    EXPECT_EQ(target, expected);  // the record's own equality: every field, whatever the format lists
    EXPECT_EQ(PlotFormat::extract(target), PlotFormat::extract(source));
}

TEST(PlotFormat, AbsentFieldsOfTheSourceClearTheTarget) {
    PlotItem plain;
    // The target holds false here. An absent value must replace it, which is different from
    // copying a false or skipping the field.
    plain.statNumOnly.reset();
    PlotItem target = fullyFormatted();
    PlotFormat::extract(plain).apply(target);
    EXPECT_FALSE(target.histNorm);
    EXPECT_EQ(target, plain);
}

TEST(PlotFormat, SeriesStylesApplyPairwiseAndNeverTouchSeriesData) {
    PlotItem source;
    source.series = std::vector<SeriesEntry>{series("fA", "#111111", 1), series("fB", "#222222", 2)};
    (*source.series)[1].fillAlpha.reset();
    const PlotFormat format = PlotFormat::extract(source);
    // Asserted rather than expected, because the next line dereferences the optional.
    ASSERT_TRUE(format.seriesStyle);
    ASSERT_EQ(format.seriesStyle->size(), 2u);

    // Pairing is by index: styles 0 and 1 go to f1 and f2, and f3 has no partner.
    PlotItem three;
    three.series = std::vector<SeriesEntry>{series("f1", "#aaaaaa", 5), series("f2", "#bbbbbb", 6),
                                            series("f3", "#cccccc", 7)};
    format.apply(three);
    const auto& s = *three.series;
    EXPECT_EQ(s[0].lineColor, "#111111");
    EXPECT_EQ(s[1].lineColor, "#222222");
    EXPECT_EQ(s[1].lineWidth, 2);
    EXPECT_FALSE(s[1].fillAlpha);  // an absent style value clears
    EXPECT_EQ(s[2].lineColor, "#cccccc");  // beyond the style list: kept
    EXPECT_EQ(s[2].lineWidth, 7);
    EXPECT_EQ(s[0].fileId, "f1");
    EXPECT_EQ(s[1].fileId, "f2");
    EXPECT_EQ(s[0].popId, "g1");

    PlotItem one;
    one.series = std::vector<SeriesEntry>{series("f9", "#999999", 9)};
    format.apply(one);  // extra styles are ignored
    // A surplus style must not append a series, so the list stays at one entry.
    ASSERT_EQ(one.series->size(), 1u);
    EXPECT_EQ((*one.series)[0].lineColor, "#111111");
    EXPECT_EQ((*one.series)[0].fileId, "f9");
}

TEST(PlotFormat, SeriesStylesNeedBothSides) {
    // An item without a list gives an absent seriesStyle, while an empty list gives a present but
    // empty one. Equality below keeps the two apart as well.
    PlotItem noList;
    EXPECT_FALSE(PlotFormat::extract(noList).seriesStyle);
    PlotItem emptyList;
    emptyList.series = std::vector<SeriesEntry>{};
    ASSERT_TRUE(PlotFormat::extract(emptyList).seriesStyle);
    EXPECT_TRUE(PlotFormat::extract(emptyList).seriesStyle->empty());

    PlotItem styled;
    styled.series = std::vector<SeriesEntry>{series("fA", "#111111", 1)};
    // Absent styles leave every series as it is.
    PlotItem target;
    target.series = std::vector<SeriesEntry>{series("f1", "#aaaaaa", 5)};
    PlotFormat::extract(noList).apply(target);
    EXPECT_EQ((*target.series)[0], series("f1", "#aaaaaa", 5));
    // A target without a series list gains none.
    PlotItem bare;
    PlotFormat::extract(styled).apply(bare);
    EXPECT_FALSE(bare.series);
}

TEST(PlotFormat, EqualityFieldByField) {
    // The base has no series list, so its seriesStyle is absent. It does have a gloss, which the
    // opacity case needs before it can dereference it.
    const PlotFormat base = PlotFormat::extract(fullyFormatted());
    EXPECT_EQ(base, base);
    struct Case {
        const char* what;
        void (*change)(PlotFormat&);
    };
    const Case differing[] = {
        {"a number changes", [](PlotFormat& f) { f.tickFont = 6.6; }},
        {"a number becomes absent", [](PlotFormat& f) { f.resolution.reset(); }},
        {"a Boolean flips", [](PlotFormat& f) { f.showFileName = true; }},
        {"the gloss", [](PlotFormat& f) { f.gloss->opacity = 0.4; }},
        {"styles appear", [](PlotFormat& f) { f.seriesStyle = std::vector<PlotFormat::SeriesStyle>{}; }},
        {"one style differs",
         [](PlotFormat& f) { f.seriesStyle = std::vector<PlotFormat::SeriesStyle>{{"#111111", 0.5, {}, 2.0}}; }},
    };
    for (const Case& c : differing) {
        // A fresh copy for each case keeps the changes from adding up, so one field alone accounts
        // for each difference.
        PlotFormat changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.what;
    }
    // Texts compare as texts: two normal forms of one text are equal.
    PlotFormat precomposed = base, decomposed = base;
    // Both are an e with an acute accent in UTF-8: first the single code point U+00E9, then a
    // plain e followed by the combining accent U+0301.
    precomposed.histNorm = "\xC3\xA9";
    decomposed.histNorm = "e\xCC\x81";
    EXPECT_EQ(precomposed, decomposed);

    PlotFormat::SeriesStyle s1{"#111111", 0.5, std::nullopt, 1.0}, s2 = s1;
    EXPECT_EQ(s1, s2);
    // The same text as the first initialiser, now held in another member: a present line colour
    // must differ from an absent one.
    s2.lineColor = "#111111";
    EXPECT_FALSE(s1 == s2);
}
