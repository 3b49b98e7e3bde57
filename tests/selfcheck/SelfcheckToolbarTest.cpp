/*
 * Tests the checks behind the toolbar probes: the pixel measure of arrow samples, the verdict on
 * imported arrow annotations and the report on shape buttons. Arrow samples are first rendered
 * from the rows of arrowPreviewCases() and measured; then the measure alone is tried on pictures
 * inked pixel by pixel, which pins its limits apart from the drawing. The two judging functions
 * get plain values, so their lines and verdicts can be compared without a toolbar or an import.
 */
#include "selfcheck/ToolbarProbeChecks.h"

#include "controls/ToolbarIcons.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

namespace sc = sorvane::selfcheck;

namespace {

QImage transparentPicture(int w, int h) {
    QImage picture(w, h, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    return picture;
}

void ink(QImage& picture, int x, int y, int alpha = 255) { picture.setPixel(x, y, qRgba(0, 0, 0, alpha)); }

kestrilo::Annotation arrow(double x, double y, double x2, double y2, const char* color) {
    kestrilo::Annotation a;
    a.type = std::string("arrow");
    a.x = x;
    a.y = y;
    a.x2 = x2;
    a.y2 = y2;
    a.color = std::string(color);
    a.arrowHead = std::string("end");
    a.size = 2.25;
    return a;
}

}  // namespace

TEST(SelfcheckArrowPreview, EveryRowOfTheToolbarSamplesPasses) {
    ASSERT_EQ(sc::arrowPreviewCases().size(), 4u);
    for (const sc::ArrowPreviewCase& row : sc::arrowPreviewCases()) {
        SCOPED_TRACE(sc::arrowPreviewLabel(row));
        const QImage picture = sc::renderArrowPreview(row);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.width(), row.wide ? 66 : 37);
        EXPECT_EQ(picture.height(), 20);
        // The flag picks the side where the head is looked for, so it has to follow the row's
        // headEnd.
        const sc::ArrowPixels pixels = sc::measureArrowPicture(picture, row.headEnd == "end");
        EXPECT_TRUE(pixels.shaftHit);
        EXPECT_GT(pixels.headCoverage, 7);
        EXPECT_LT(pixels.cornerAlpha, 0.05);
        EXPECT_TRUE(pixels.pass);
    }
}

TEST(SelfcheckArrowPreview, ThePictureIsTheToolbarsOwnIcon) {
    // The button's sample (37 wide) and the menu's (66 wide), black on transparent, pixel for pixel.
    for (const sc::ArrowPreviewCase& row : sc::arrowPreviewCases()) {
        SCOPED_TRACE(sc::arrowPreviewLabel(row));
        // arrowPreset takes true for a head at the start, the opposite sense of
        // measureArrowPicture's flag. The conversion is needed because QImages of different
        // formats do not compare equal.
        const QImage icon = sorvane::ToolbarIcons::arrowPreset(Qt::black, row.style, row.size, row.headEnd == "start", row.wide)
                                .image(1)
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(icon, sc::renderArrowPreview(row));
    }
}

TEST(SelfcheckArrowPreview, PixelRules) {
    struct Case {
        const char* name;
        int width;
        bool headAtEnd;
        int headPixels;    // opaque pixels put in the head's window
        int cornerAlpha;   // 0-255 at (1, 1)
        bool shaft;
        int expectedCoverage;
        bool pass;
    };
    const Case cases[] = {
        {"eight in the window pass", 37, true, 8, 0, true, 8, true},
        {"seven do not", 37, true, 7, 0, true, 7, false},
        {"no shaft", 37, true, 12, 0, false, 12, false},
        {"corner alpha 13/255 (0.051)", 37, true, 12, 13, true, 12, false},
        {"corner alpha 12/255 (0.047)", 37, true, 12, 12, true, 12, true},
        {"head at the start of a wide sample", 66, false, 9, 0, true, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture = transparentPicture(c.width, 20);
        // A 37 wide picture with the head at the end has its window centred on x = 31, covering
        // columns 27 to 35 and rows 4 to 16; with the head at the start it is centred on 6,
        // covering columns 2 to 10.
        const int centre = c.headAtEnd ? c.width - 6 : 6;
        // Fill the window column by column from its left edge, top row first.
        int placed = 0;
        for (int x = centre - 4; x <= centre + 4 && placed < c.headPixels; ++x)
            for (int y = 4; y <= 16 && placed < c.headPixels; ++y, ++placed) ink(picture, x, y);
        // Ink just outside the window counts for nothing.
        for (int y = 0; y < 20; ++y) ink(picture, centre + 5, y);
        // Rows 3 and 17 border the window above and below, so a row limit that is off by one would
        // raise the coverage by nine.
        for (int x = centre - 4; x <= centre + 4; ++x) ink(picture, x, 17), ink(picture, x, 3);
        // Row 12 is the last that counts for the shaft. The middle column, 18 or 33, lies outside
        // the head's window, so this pixel adds nothing to the coverage.
        if (c.shaft) ink(picture, c.width / 2, 12);
        if (c.cornerAlpha) ink(picture, 1, 1, c.cornerAlpha);
        const sc::ArrowPixels pixels = sc::measureArrowPicture(picture, c.headAtEnd);
        EXPECT_EQ(pixels.shaftHit, c.shaft);
        EXPECT_EQ(pixels.headCoverage, c.expectedCoverage);
        EXPECT_EQ(pixels.pass, c.pass);
    }
    // Only rows 8 to 12 of the middle column make the shaft.
    QImage high = transparentPicture(37, 20);
    // Three near misses: one row above, one row below, and a counting row in the column left of
    // the middle, 37 / 2 = 18.
    ink(high, 18, 7);
    ink(high, 18, 13);
    ink(high, 17, 10);
    EXPECT_FALSE(sc::measureArrowPicture(high, true).shaftHit);
}

TEST(SelfcheckArrowPreview, LineAndFileName) {
    const sc::ArrowPreviewCase row{"classic", "small", "end", false};
    QImage picture = transparentPicture(37, 20);
    // Rows 6 to 13 of the window's centre column give the coverage of 8. With the shaft pixel both
    // of those rules hold, and the corner alone, 51 / 255 = 0.2, brings the FAIL.
    for (int y = 6; y < 14; ++y) ink(picture, 31, y);
    ink(picture, 18, 10);
    ink(picture, 1, 1, 51);
    const sc::ArrowPixels pixels = sc::measureArrowPicture(picture, true);
    EXPECT_EQ(sc::arrowPreviewLine(row, picture, pixels),
              "classic/small/end/wide=false size=37x20 repPx=37x20 shaftHit=true headCoverage=8 cornerAlpha=0.200 FAIL");
    EXPECT_EQ(sc::arrowPreviewFileName({"slim", "large", "start", true}), "selfcheck_arrow_slim_large_start_wide.png");
    EXPECT_EQ(sc::arrowPreviewFileName({"classic", "small", "end", false}), "selfcheck_arrow_classic_small_end_narrow.png");
}

TEST(SelfcheckDiagArrow, Verdicts) {
    struct Case {
        const char* name;
        std::vector<kestrilo::Annotation> added;
        bool pass;
    };
    // Each altered copy differs from the passing arrow in one field, so the verdict turns on that
    // field alone.
    kestrilo::Annotation startHead = arrow(10, 20, 110, 80, "#4472C4");
    startHead.arrowHead = std::string("start");
    kestrilo::Annotation noSize = arrow(10, 20, 110, 80, "#4472C4");
    noSize.size.reset();
    kestrilo::Annotation asLine = arrow(10, 20, 110, 80, "#4472C4");
    asLine.type = std::string("line");
    // An arrow has to run right and down: (10, 20) to (110, 80) passes, while (10, 80) to (110,
    // 20) runs right but up and fails. Two annotations fail even when each would pass by itself.
    const Case cases[] = {
        {"the fixture's arrow", {arrow(10, 20, 110, 80, "#4472C4")}, true},
        {"colour in lower case", {arrow(10, 20, 110, 80, "#4472c4")}, true},
        {"drawn from lower right to upper left", {arrow(110, 80, 10, 20, "#4472C4")}, false},
        {"upward", {arrow(10, 80, 110, 20, "#4472C4")}, false},
        {"another colour", {arrow(10, 20, 110, 80, "#4472C5")}, false},
        {"head at the start", {startHead}, false},
        {"no size", {noSize}, false},
        {"a line", {asLine}, false},
        {"two annotations", {arrow(10, 20, 110, 80, "#4472C4"), arrow(10, 20, 110, 80, "#4472C4")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sc::DiagArrowVerdict verdict = sc::judgeDiagArrow(c.added);
        EXPECT_EQ(verdict.pass, c.pass);
        ASSERT_EQ(verdict.lines.size(), 3u);
        EXPECT_EQ(verdict.lines.back(), c.pass ? "diagarrow OK" : "diagarrow FAIL");
    }
    const sc::DiagArrowVerdict two = sc::judgeDiagArrow({arrow(10, 20, 110, 80, "#4472C4"), asLine});
    EXPECT_EQ(two.lines[0], "diagarrow newAnnots=2 types=[\"arrow\", \"line\"]");
    EXPECT_EQ(two.lines[1], "diagarrow x=10.0 y=20.0 x2=110.0 y2=80.0 color=#4472C4 arrowHead=end size=2.25");
}

TEST(SelfcheckDiagArrow, NothingImportedAndMissingFields) {
    // With nothing added the line of fields is left out, so there are two lines instead of three.
    const sc::DiagArrowVerdict none = sc::judgeDiagArrow({});
    EXPECT_EQ(none.lines, (std::vector<std::string>{"diagarrow newAnnots=0 types=[]", "diagarrow FAIL"}));
    EXPECT_FALSE(none.pass);
    // Missing numbers print as -1.0 and missing texts as a bare nil; in the list of types nil is
    // quoted like a type name.
    const sc::DiagArrowVerdict bare = sc::judgeDiagArrow({kestrilo::Annotation()});
    EXPECT_EQ(bare.lines[0], "diagarrow newAnnots=1 types=[\"nil\"]");
    EXPECT_EQ(bare.lines[1], "diagarrow x=-1.0 y=-1.0 x2=-1.0 y2=-1.0 color=nil arrowHead=nil size=-1.0");
    EXPECT_FALSE(bare.pass);
}

TEST(SelfcheckShapeButtons, ReportAndVerdict) {
    // The list holds kinds whose button stayed unlit, so empty is the good result; the flags
    // follow in the report's order.
    const sc::ShapeButtonsVerdict good = sc::judgeShapeButtons({}, true, true, true);
    EXPECT_EQ(good.report, "shapebtn: 図形モードで消灯していたkind=[] (expect []) rect点灯=true (expect true) "
                           "rect時に図形消灯=true (expect true) select時に図形消灯=true (expect true)");
    EXPECT_TRUE(good.pass);
    const sc::ShapeButtonsVerdict missing = sc::judgeShapeButtons({"bentarrow", "brace"}, true, true, true);
    EXPECT_NE(missing.report.find("kind=[\"bentarrow\", \"brace\"] (expect [])"), std::string::npos);
    EXPECT_FALSE(missing.pass);
    const sc::ShapeButtonsVerdict litAtRect = sc::judgeShapeButtons({}, true, false, true);
    EXPECT_NE(litAtRect.report.find(" (expect true) rect時に図形消灯=false (expect true)"), std::string::npos);
    EXPECT_FALSE(litAtRect.pass);
    // With litAtRect above, each of the three flags has been false once on its own, and each alone
    // fails the verdict.
    EXPECT_FALSE(sc::judgeShapeButtons({}, false, true, true).pass);
    EXPECT_FALSE(sc::judgeShapeButtons({}, true, true, false).pass);
}
