/*
 * Feeds hand-built layouts, plot payloads and annotations to the slide writers and compares the
 * resulting XML with exact coordinates, shape names and write order. The usual path is to build
 * the input, pass it to a static writer with a fresh PptxSlideBuilder, then search that builder's
 * bodyXml. The builder is the shared state: shape ids start at 2 and run on from one writer call
 * to the next, so an id in a shape name also tells how many shapes took theirs earlier. At scale 1
 * a pixel is 9525 EMU, which gives the large numbers in the expected strings. Drawing and
 * rasterizing are replaced by callbacks that record their calls.
 */
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxPlotItem.h"
#include "pptx_svg/PptxPlotParts.h"
#include "pptx_svg/PptxSlideBuilder.h"

#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotTransform.h"
#include "plots/PlotLabelGeometry.h"
#include "plots/PlotLabels.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "workspace_model/Layout.h"

#include "PackageCheck.h"
#include "../plots/NamedGateLabels.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kestrilo {
namespace {

using testing::contains;
using testing::count;

// The fill is the one style set, so stroke, opacity and text are left to the writer's handling of
// unset fields. Without z, cases rely on the order of the list for stacking.
Annotation rect(const std::string& id, double x, double y, double w, double h, std::optional<std::string> gid = {},
                std::optional<double> z = {}) {
    Annotation a;
    a.id = id;
    a.type = "rect";
    a.x = x;
    a.y = y;
    a.w = w;
    a.h = h;
    a.groupId = std::move(gid);
    a.z = z;
    a.fillColor = "#ff0000";
    return a;
}

PlotItem plotItem(const std::string& id, double x, double y, double w, double h) {
    PlotItem p;
    p.id = id;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    return p;
}

Layout layoutOf(std::vector<PlotItem> items, std::vector<Annotation> annots) {
    Layout l;
    l.setItemsv(CowList<PlotItem>(std::move(items)));
    l.setAnnotsv(CowList<Annotation>(std::move(annots)));
    return l;
}

TEST(PptxGroupRuns, OnlyContiguousCompleteGroupsBecomeGroupShapes) {
    using Ref = LayoutZOrder::Ref;
    struct Case {
        const char* name;
        std::vector<Annotation> annots;
        std::vector<PptxGroupRuns::Entry> expected;
    };
    // A group shape needs at least two members, all of them next to each other in the stacking
    // order. In the split case a1 and a2 do touch, but a3 at z 3 separates them from a4 at z 4, so
    // grouping the first two would give a partial G1. All four therefore come out as runs of one
    // without a group id, in unchanged order.
    const std::vector<Case> cases{
        {"no groups", {rect("a1", 0, 0, 1, 1), rect("a2", 0, 0, 1, 1)},
         {{std::nullopt, {Ref::annot("a1")}}, {std::nullopt, {Ref::annot("a2")}}}},
        {"two adjacent", {rect("a1", 0, 0, 1, 1, "G1"), rect("a2", 0, 0, 1, 1, "G1")},
         {{"G1", {Ref::annot("a1"), Ref::annot("a2")}}}},
        {"split by another object",
         {rect("a1", 0, 0, 1, 1, "G1", 1), rect("a2", 0, 0, 1, 1, "G1", 2), rect("a3", 0, 0, 1, 1, {}, 3),
          rect("a4", 0, 0, 1, 1, "G1", 4)},
         {{std::nullopt, {Ref::annot("a1")}}, {std::nullopt, {Ref::annot("a2")}}, {std::nullopt, {Ref::annot("a3")}},
          {std::nullopt, {Ref::annot("a4")}}}},
        {"a group of one", {rect("a1", 0, 0, 1, 1, "G1"), rect("a2", 0, 0, 1, 1)},
         {{std::nullopt, {Ref::annot("a1")}}, {std::nullopt, {Ref::annot("a2")}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout l = layoutOf({}, c.annots);
        EXPECT_EQ(PptxGroupRuns::compute(l.items, l.annots), c.expected);
    }
}

TEST(PptxPlotItem, FrameBoxOfAPlotItem) {
    PlotItem p = plotItem("L1", 10, 20, 300, 260);
    auto box = PptxPlotItem::frameBox(p);
    EXPECT_DOUBLE_EQ(box.l, 56);
    EXPECT_DOUBLE_EQ(box.t, 28);
    EXPECT_DOUBLE_EQ(box.r, 285);
    EXPECT_DOUBLE_EQ(box.b, 273);
    // With free aspect the frame is 230 by 200 and starts at 60, 8 inside the 300 by 260 item. The
    // pads then push the edges outward, in the order left, top, right, bottom: the right edge is
    // 10 + 60 + 230 + 3 = 303 and the bottom edge 20 + 8 + 200 + 4 = 232.
    p.freeAspect = true;
    p.framePad = FramePad(1, 2, 3, 4);
    box = PptxPlotItem::frameBox(p);
    EXPECT_DOUBLE_EQ(box.l, 10 + 60 - 1);
    EXPECT_DOUBLE_EQ(box.r, 10 + 60 + 230 + 3);
    EXPECT_DOUBLE_EQ(box.b, 20 + 8 + 200 + 4);
}

// Runs one buildSlideContent walk with callbacks that draw into its own slide and note the visited
// ids before drawing. The cancel callback counts its polls from 0 and answers true from poll
// cancelAfter on; the default is too large to be reached. Polls, ids and XML carry over, so use a
// new Walk for each layout.
struct Walk {
    PptxSlideBuilder slide{960, 540, 1};
    std::vector<std::string> drawn;
    int polls = 0;
    int cancelAfter = 1 << 30;
    bool run(const Layout& l) {
        return PptxPlotItem::buildSlideContent(
            l, slide,
            [&](const PlotItem& p) {
                drawn.push_back(*p.id);
                slide.addRectOrEllipse("rect", *p.x, *p.y, *p.w, *p.h, 0, "#000", 1, {}, {}, 1, {}, {}, {});
            },
            [&](const Annotation& a) {
                drawn.push_back(*a.id);
                PPTXExport::drawAnnot(slide, a, 0, 0);
            },
            [&] { return polls++ >= cancelAfter; });
    }
};

TEST(PptxPlotItem, SlideContentWalk) {
    Walk empty;
    EXPECT_TRUE(empty.run(Layout{}));
    EXPECT_EQ(empty.slide.bodyXml, "");

    // The group's box is the union of its members: x from 10 to 110 and y from 5 to 60, so 100 by
    // 55 px, or 952500 by 523875 EMU. Its id is 4 because the members take 2 and 3 first, although
    // the group element opens before them in the XML.
    Walk grouped;
    ASSERT_TRUE(grouped.run(layoutOf({}, {rect("a1", 10, 20, 30, 40, "G1"), rect("a2", 100, 5, 10, 10, "G1")})));
    const std::string& x = grouped.slide.bodyXml;
    EXPECT_TRUE(x.starts_with("<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"4\" name=\"Group 4\"/>"));
    EXPECT_TRUE(contains(x, "<a:off x=\"95250\" y=\"47625\"/><a:ext cx=\"952500\" cy=\"523875\"/>"));
    EXPECT_LT(x.find("name=\"Shape 2\""), x.find("name=\"Shape 3\""));

    // A plot item counts in the group's bounds by its frame box, not by its full rectangle. The
    // box ends at 285, 273, which gives 285 * 9525 = 2714625 and 273 * 9525 = 2600325; the full
    // item would end at 310, 280.
    Walk item;
    PlotItem p = plotItem("L1", 10, 20, 300, 260);
    p.groupId = "G1";
    ASSERT_TRUE(item.run(layoutOf({p}, {rect("a1", 0, 0, 5, 5, "G1")})));
    EXPECT_TRUE(contains(item.slide.bodyXml, "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"2714625\" cy=\"2600325\"/>"));

    // Members without bounds leave the group out; they stay as loose shapes.
    Walk unbounded;
    Annotation odd = rect("a1", 0, 0, 5, 5, "G2");
    odd.type = "squiggle";
    Annotation odd2 = odd;
    odd2.id = "a2";
    ASSERT_TRUE(unbounded.run(layoutOf({}, {odd, odd2})));
    EXPECT_EQ(unbounded.drawn, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_FALSE(contains(unbounded.slide.bodyXml, "grpSp"));

    // The walk polls before each object: polls 0 and 1 answer no, so a1 and a2 are drawn, and poll
    // 2 answers yes before a3. The false result tells the caller that the slide is incomplete.
    Walk cancelled;
    cancelled.cancelAfter = 2;
    EXPECT_FALSE(cancelled.run(layoutOf({}, {rect("a1", 0, 0, 1, 1), rect("a2", 0, 0, 1, 1), rect("a3", 0, 0, 1, 1)})));
    EXPECT_EQ(cancelled.drawn, (std::vector<std::string>{"a1", "a2"}));
}

TEST(PptxPlotItem, EmitOrderAndOptions) {
    PlotLabels::Label label("xlab", "FSC-A", 5, 100, 0, 10, "#000000", false, false);
    PlotValue::Dict payload{
        {"frame", PlotValue::Dict{{"border", PlotValue::Dict{{"x", 60.0}, {"y", 8.0}, {"w", 200.0}, {"h", 200.0}}},
                                  {"xTicks", PlotValue::List{PlotValue::Dict{{"pos", 100.0}, {"label", "50K"}}}}}},
        {"gates", PlotValue::List{PlotValue::Dict{{"pts", PlotValue::List{1.0, 2.0, 3.0, 4.0}}}}}};
    // With the options on, ticks and gates become text and freeforms built from the payload, which
    // is fetched once for both. With them off the payload is not fetched at all. The raster
    // callback receives the same two flags, so the picture can match what is written beside it.
    for (bool options : {false, true}) {
        SCOPED_TRACE(options);
        PptxSlideBuilder slide(960, 540, 1);
        int bodyCalls = 0, histCalls = 0;
        std::vector<std::string> media;
        PptxPlotItem::emit(
            slide, 10, 20, options, options,
            [&]() -> std::optional<PlotValue::Dict> {
                ++bodyCalls;
                return payload;
            },
            {label},
            [&](bool ticks, bool gates) -> std::optional<PptxPlotItem::Raster> {
                EXPECT_EQ(ticks, options);
                EXPECT_EQ(gates, options);
                return PptxPlotItem::Raster{{1, 2, 3}, 60, 8, 200, 200};
            },
            [&](const std::vector<uint8_t>&) {
                media.push_back("image1.png");
                return media.back();
            },
            [&] {
                ++histCalls;
                slide.addCustGeom(0, 0, 1, 1, 0, false, {}, "none", {}, "#000", 1.0, 1, {}, {}, {});
            });
        const std::string& x = slide.bodyXml;
        EXPECT_EQ(bodyCalls, options ? 1 : 0);
        EXPECT_EQ(histCalls, 1);
        EXPECT_EQ(media.size(), 1u);
        EXPECT_TRUE(contains(x, "<a:off x=\"666750\" y=\"266700\"/><a:ext cx=\"1905000\" cy=\"1905000\"/>"));
        // Later shapes cover earlier ones, so the order matters: picture, histogram curves,
        // labels, ticks, gates. With the options on they take the ids 2 to 6 in that order.
        const size_t picture = x.find("<p:pic>"), hist = x.find("name=\"Freeform 3\""), labelBox = x.find("FSC-A");
        EXPECT_LT(picture, hist);
        EXPECT_LT(hist, labelBox);
        EXPECT_EQ(contains(x, "<a:t>50K</a:t>"), options);
        EXPECT_EQ(count(x, "name=\"Freeform"), options ? 2u : 1u);
        if (options) {
            EXPECT_LT(labelBox, x.find("50K"));
            EXPECT_LT(x.find("50K"), x.find("name=\"Freeform 6\""));
        }
    }
}

TEST(PptxPlotLabels, PlacementLinesAndNoBox) {
    PlotLabels::Label turned("ylab", "CD4", 5, 100, -90, 10, "#112233", true, true);
    auto result = TextLayout::layout(PlotLabels::textModel(turned));
    ASSERT_TRUE(result);
    const double W = std::max(result->w, 1.0), H = std::max(result->bh, 1.0);
    PptxSlideBuilder slide(960, 540, 1);
    PptxPlotLabels::emit(slide, {turned, PlotLabels::Label("x", "", 0, 0, 0, 10, "#000", false, false)}, 0, 0);
    EXPECT_EQ(slide.nextShapeId, 3);  // the empty label writes nothing
    // The written offset is the corner of the box before it is turned, and the turn goes about the
    // box's centre. Turning by -90 degrees about the label's point 5, 100 moves the centre from
    // W/2, H/2 to H/2, -W/2 relative to that point; half the width and height are then taken off.
    // The angle is written as 270 degrees in 60000ths, 16200000.
    const int64_t x = std::llround((5 + H / 2 - W / 2) * 9525), y = std::llround((100 - W / 2 - H / 2) * 9525);
    EXPECT_TRUE(contains(slide.bodyXml, "<a:xfrm rot=\"16200000\"><a:off x=\"" + std::to_string(x) + "\" y=\"" +
                                            std::to_string(y) + "\"/>"))
        << slide.bodyXml;
    EXPECT_TRUE(contains(slide.bodyXml, "<a:noFill/><a:ln><a:noFill/></a:ln>"));
    EXPECT_EQ(count(slide.bodyXml, "<a:solidFill>"), 1u);  // the run colour only, no box fill
    EXPECT_TRUE(contains(slide.bodyXml, "b=\"1\""));

    PptxSlideBuilder lines(960, 540, 1);
    PptxPlotLabels::emit(lines, {PlotLabels::Label("s", "a\r\nb", 0, 0, 0, 9, "#000", false, true)}, 0, 0);
    EXPECT_EQ(count(lines.bodyXml, "<a:p>"), 2u);
    EXPECT_TRUE(contains(lines.bodyXml, "<a:t>a</a:t>"));
    EXPECT_TRUE(contains(lines.bodyXml, "<a:t>b</a:t>"));
}

// Each gate name and share of a plot with names shown is its own text box at its label's place.
TEST(PptxPlotLabels, GateNamesAndSharesEachAtTheirLabelsPlace) {
    const std::vector<PlotLabels::Label> labels = plot_testing::namedGateLabels();
    PptxSlideBuilder slide(960, 540, 1);
    const double ix = 30, iy = 40;
    PptxPlotLabels::emit(slide, labels, ix, iy);
    const std::string& xml = slide.bodyXml;
    for (const PlotLabels::Label& l : labels) {
        SCOPED_TRACE(l.role + " " + l.text);
        // The first hit counts, so the labels need distinct texts without characters that XML
        // escapes. The last offset before the text belongs to the same box, since a box's
        // transform is written ahead of its text.
        const size_t text = xml.find("<a:t>" + l.text + "</a:t>");
        ASSERT_NE(text, std::string::npos) << xml;
        const size_t off = xml.rfind("<a:off x=\"", text);
        ASSERT_NE(off, std::string::npos);
        const std::string expected = "<a:off x=\"" + std::to_string(std::llround((ix + l.x) * 9525)) + "\" y=\"" +
                                     std::to_string(std::llround((iy + l.y) * 9525)) + "\"/>";
        EXPECT_EQ(xml.substr(off, expected.size()), expected);
    }
    // Names and shares never print over each other: no text box shares interior with another.
    for (size_t i = 0; i < labels.size(); ++i)
        for (size_t j = i + 1; j < labels.size(); ++j) {
            const auto a = TextLayout::layout(PlotLabels::textModel(labels[i]));
            const auto b = TextLayout::layout(PlotLabels::textModel(labels[j]));
            ASSERT_TRUE(a && b);
            const PlotLabels::Label &p = labels[i], &q = labels[j];
            // Boxes overlap when they do so in x and in y at once; the strict comparisons let them
            // share an edge. The test takes x, y as the upper left corner, which holds for labels
            // that are not turned.
            EXPECT_FALSE(p.x < q.x + b->w && q.x < p.x + a->w && p.y < q.y + b->bh && q.y < p.y + a->bh)
                << p.text << " over " << q.text;
        }
}

TEST(PptxPlotLabels, TickLabels) {
    struct Case {
        std::string label;
        std::optional<std::string> exponent;
    };
    // An exponent is recognised when 10 is followed by superscript digits, with an optional
    // superscript minus, and nothing more. 10⁻ has a sign without a digit and 10³x has a tail, so
    // both give none.
    for (const Case& c : {Case{"10³", "3"}, Case{"10⁻²", "-2"}, Case{"10¹³", "13"}, Case{"100", std::nullopt},
                          Case{"10", std::nullopt}, Case{"10⁻", std::nullopt}, Case{"10³x", std::nullopt}}) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(PptxPlotLabels::powerOfTenExponent(c.label), c.exponent);
    }
    // Of the three x ticks one counts: the second has an empty label and the third no position.
    // With the single y tick that makes two text boxes, ids 2 and 3, and a next id of 4.
    PlotValue::Dict frame{
        {"border", PlotValue::Dict{{"x", 60.0}, {"y", 8.0}, {"w", 200.0}, {"h", 200.0}}},
        {"xTicks", PlotValue::List{PlotValue::Dict{{"pos", 100.0}, {"label", "10³"}},
                                   PlotValue::Dict{{"pos", 150.0}, {"label", ""}}, PlotValue::Dict{{"label", "x"}}}},
        {"yTicks", PlotValue::List{PlotValue::Dict{{"pos", 50.0}, {"label", "100"}}}}};
    PptxSlideBuilder slide(960, 540, 1);
    PptxPlotLabels::emitTicks(slide, frame, 0, 0, "#333333");
    EXPECT_EQ(slide.nextShapeId, 4);
    const std::string& x = slide.bodyXml;
    // The frame names no tickFont, so the default applies: 600 is 6 pt in hundredths of a point,
    // or 8 px at 0.75 pt per pixel.
    EXPECT_TRUE(contains(x, "<a:pPr algn=\"ctr\"></a:pPr><a:r><a:rPr lang=\"ja-JP\" sz=\"600\" b=\"0\" i=\"0\" "
                            "kern=\"400000\" dirty=\"0\">"
                            "<a:solidFill><a:srgbClr val=\"333333\"/>"));
    EXPECT_TRUE(contains(x, "sz=\"600\" b=\"0\" i=\"0\" baseline=\"30000\" kern=\"400000\" dirty=\"0\""));
    EXPECT_TRUE(contains(x, "<a:t>10</a:t>"));
    EXPECT_TRUE(contains(x, "<a:t>3</a:t>"));
    EXPECT_TRUE(contains(x, "algn=\"r\""));

    PlotValue::Dict noWidth = frame;
    (*noWidth["border"].asDict()).erase("w");
    PptxSlideBuilder none(960, 540, 1);
    PptxPlotLabels::emitTicks(none, noWidth, 0, 0, "#333333");
    EXPECT_EQ(none.bodyXml, "");
}

// A tick label on a slide is as large as the plot draws it (tickFont is in layout pixels): read back
// through LibreOffice and pdftotext, an 8 px label on a 400 px slide (300 pt) is a 6 pt word.
TEST(PptxPlotLabels, TickLabelsKeepThePlotsSizeInAnOutsideReader) {
    if (!testing::haveTool("soffice") || !testing::haveTool("pdftotext"))
        GTEST_SKIP() << "LibreOffice or pdftotext is not installed";
    PlotValue::Dict frame{{"border", PlotValue::Dict{{"x", 60.0}, {"y", 8.0}, {"w", 200.0}, {"h", 200.0}}},
                          {"tickFont", 8.0},
                          {"xTicks", PlotValue::List{PlotValue::Dict{{"pos", 100.0}, {"label", "1000"}}}}};
    PptxSlideBuilder slide(400, 300, 1);
    PptxPlotLabels::emitTicks(slide, frame, 0, 0, "#333333");
    const auto archive = PptxPackage::build({&slide}, {});
    ASSERT_TRUE(archive);
    kestrilo::testing::TempDir dir;
    kestrilo::testing::writeFileBytes(dir / "ticks.pptx", *archive);
    // HOME points into the temporary directory so that soffice keeps its profile there and leaves
    // the user's own alone. The chain of && makes a failed step show in the exit status tested
    // below.
    const std::string convert = "cd '" + dir.path().string() +
                                "' && HOME='" + dir.path().string() + "' timeout 300 soffice --headless --convert-to pdf ticks.pptx >/dev/null 2>&1"
                                " && pdftotext -bbox ticks.pdf ticks.html";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    const std::vector<uint8_t> html = kestrilo::testing::readFileBytes(dir / "ticks.html");
    const std::string text(html.begin(), html.end());
    const size_t word = text.find(">1000</word>");
    ASSERT_NE(word, std::string::npos) << text;
    const size_t open = text.rfind("<word", word);
    const auto attribute = [&](const std::string& name) {
        const size_t at = text.find(name + "=\"", open) + name.size() + 2;
        double value = 0;  // from_chars: the test also runs under a decimal-comma locale
        std::from_chars(text.data() + at, text.data() + text.size(), value);
        return value;
    };
    const double height = attribute("yMax") - attribute("yMin");
    // The limits leave room for the font's own line height around 6 pt but shut out wrong scales:
    // at about 9 pt of height for an 8 pt word, a 4 pt word would be about 4.5 pt high.
    EXPECT_GT(height, 4.5);
    EXPECT_LT(height, 8) << "an 8 pt word would be about 9 pt high";
}

// Two of the five outlines are written, hence a next id of 4. The second has five numbers, and the
// unpaired last one does not spoil it. The third has a single point, the fourth a text in place of
// a number and the fifth no points; these three leave no shape and use up no id.
TEST(PptxPlotGates, OutlinesAsFreeforms) {
    PlotValue::List outlines{
        PlotValue::Dict{{"pts", PlotValue::List{10.0, 10.0, 10.0, 50.0}}},
        PlotValue::Dict{{"pts", PlotValue::List{0.0, 0.0, 5.0, 5.0, 9.0}}, {"lineWidth", 2.0}, {"closed", true},
                        {"color", "#00ff00"}},
        PlotValue::Dict{{"pts", PlotValue::List{1.0, 2.0, 3.0}}},
        PlotValue::Dict{{"pts", PlotValue::List{1.0, "x", 3.0, 4.0}}},
        PlotValue::Dict{},
    };
    PptxSlideBuilder slide(960, 540, 1);
    PptxPlotGates::emit(slide, outlines, 0, 0);
    EXPECT_EQ(slide.nextShapeId, 4);
    const std::string& x = slide.bodyXml;
    EXPECT_TRUE(contains(x, "<a:ext cx=\"95\" cy=\"381000\"/>"));  // a vertical outline: 0.01 px wide
    EXPECT_TRUE(contains(x, "<a:noFill/><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"EE1111\"/>"));
    EXPECT_TRUE(contains(x, "<a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"00FF00\"/>"));
    EXPECT_EQ(count(x, "<a:close/>"), 1u);
}

TEST(PptxPlotHist, CurvesAsFreeforms) {
    PlotTransform linear;
    linear.toDisp = [](double v) { return v / 100; };
    PDFVectorExport::HistSeriesInput s{{10, 20, 20, 30}, "#ff0000", 0.5, "#0000ff", 0};
    PptxSlideBuilder slide(960, 540, 1);
    PptxPlotHist::emit(slide, {s, s}, linear, ViewRect{60, 8, 200, 100}, 0.85, "group-peak", 0, 0, 0);
    EXPECT_EQ(slide.nextShapeId, 6);
    const std::string& x = slide.bodyXml;
    EXPECT_EQ(count(x, "<a:close/>"), 2u);
    EXPECT_TRUE(contains(x, "<a:srgbClr val=\"FF0000\"><a:alpha val=\"50000\"/></a:srgbClr></a:solidFill><a:ln w=\"0\">"));
    EXPECT_TRUE(contains(x, "<a:noFill/><a:ln w=\"14288\"><a:solidFill><a:srgbClr val=\"0000FF\"/>"));
    // The two freeforms of a series differ in their segments. The open curve joins 200 points with
    // 199 lines; the closed area has 201, which fits a path that starts on the base line, runs
    // through the 200 points and comes back down.
    EXPECT_EQ(count(x, "<a:lnTo>"), 2u * (201 + 199));
    PptxSlideBuilder flat(960, 540, 1);
    PptxPlotHist::emit(flat, {s}, linear, ViewRect{60, 8, 0, 100}, 0.85, "group-peak", 0, 0, 0);
    EXPECT_EQ(flat.bodyXml, "");
}

TEST(PPTXExport, NativeShapesAndTheirStyles) {
    struct Case {
        const char* name;
        Annotation a;
        std::vector<std::string> present;
    };
    Annotation polygon;
    polygon.type = "polygon";
    polygon.points = std::vector<std::vector<double>>{{10, 10}, {1}, {20, 30}};
    Annotation faded = rect("r", 0, 0, 10, 10);
    faded.opacity = 0.5;
    faded.fillOpacity = 0.5;
    faded.color = "#000";
    Annotation bezier;
    bezier.type = "bezier";
    bezier.commands = std::vector<BezierCmd2>{{"M", 5.0, 6.0, {}, {}, {}, {}}, {"Z", {}, {}, {}, {}, {}, {}}};
    Annotation line;
    line.type = "line";
    line.x = 0, line.y = 0, line.x2 = 10, line.y2 = 0, line.color = "#000", line.lineDash = "longDash";
    Annotation arrow = line;
    arrow.type = "arrow", arrow.arrowHead = "both", arrow.arrowStyle = "slim", arrow.arrowSize = "large";
    Annotation plainArrow = line;
    plainArrow.type = "arrow";
    // Annotation line widths are in points, 12700 EMU each, unlike the pixel widths of gate
    // outlines: the polygon's default of 2 gives 25400. The lone bezier move has no extent, so
    // both sides are raised to 0.01 px, or 95 EMU. An arrow has its head at the line's end, the
    // format's tailEnd, unless arrowHead says both. The first arrow is copied from the dashed
    // line, which shows that arrows drop the dash.
    const std::vector<Case> cases{
        {"polygon default width 2, short point skipped", polygon,
         {"<a:ln w=\"25400\">", "<a:path w=\"95250\" h=\"190500\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo><a:lnTo>"
                                "<a:pt x=\"95250\" y=\"190500\"/></a:lnTo></a:path>"}},
        {"fill alpha is fill opacity × opacity", faded,
         {"<a:alpha val=\"25000\"/>", "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/>"}},
        {"bezier of one move", bezier, {"<a:off x=\"47625\" y=\"57150\"/><a:ext cx=\"95\" cy=\"95\"/>",
                                        "<a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo></a:path>"}},
        {"line with a dash", line, {"<a:prstDash val=\"lgDash\"/>", "<a:ln w=\"12700\">"}},
        {"arrow never dashed", arrow,
         {"<a:headEnd type=\"stealth\" w=\"lg\" len=\"lg\"/><a:tailEnd type=\"stealth\" w=\"lg\" len=\"lg\"/></a:ln>"}},
        {"arrow defaults", plainArrow, {"</a:solidFill><a:tailEnd type=\"triangle\" w=\"med\" len=\"med\"/></a:ln>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PptxSlideBuilder slide(960, 540, 1);
        EXPECT_TRUE(PPTXExport::drawAnnot(slide, c.a, 0, 0));
        for (const auto& p : c.present) EXPECT_TRUE(contains(slide.bodyXml, p)) << slide.bodyXml;
        // This check hangs on the case name: a new arrow case must have a name starting with arrow
        // to be tested for a missing dash.
        EXPECT_FALSE(contains(slide.bodyXml, "prstDash") && std::string(c.name).starts_with("arrow"));
    }
    // True means that the annotation was dealt with, even when nothing is written, as for a
    // polygon without points. False, as for an unset type or an image, means that this function
    // has no native shape for it.
    Annotation empty;
    empty.type = "polygon";
    PptxSlideBuilder slide(960, 540, 1);
    EXPECT_TRUE(PPTXExport::drawAnnot(slide, empty, 0, 0));
    EXPECT_EQ(slide.bodyXml, "");
    Annotation unknown;
    EXPECT_FALSE(PPTXExport::drawAnnot(slide, unknown, 0, 0));
    unknown.type = "image";
    EXPECT_FALSE(PPTXExport::drawAnnot(slide, unknown, 0, 0));
}

TEST(PPTXExport, TextBoxesAndShapeText) {
    Annotation t;
    t.type = "text";
    t.text = "Hello";
    t.x = 100;
    t.y = 50;
    t.size = 12;
    auto result = TextLayout::layout(LayoutRender::textModel(t));
    ASSERT_TRUE(result);
    const double W = result->w * 1.02, H = (result->bh - result->topInset) * 1.02;
    // The box is a little wider than the text, grown away from the side the text is set against,
    // so the text starts where the page draws it; its top is the text's.
    const double rise = 1.2 * 12 * (4.0 / 3.0) - (result->bh - result->topInset);
    // The anchor is at 100 and the box is 2 percent wider than the text. A text 50 px wide gets a
    // box of 51, whose left edge is at 100 for left, 99.5 for center and 99 for right.
    for (const auto& [align, left] : {std::pair{"left", 100.0}, std::pair{"center", 100 - (W - result->w) / 2},
                                      std::pair{"right", 100 - (W - result->w)}}) {
        SCOPED_TRACE(align);
        t.textAlign = align;
        PptxSlideBuilder slide(960, 540, 1);
        ASSERT_TRUE(PPTXExport::drawTextAnnot(slide, t));
        // 12 pt is 16 px, so a single line in the file is 1.2 * 16 = 19.2 px high. The measured
        // line may be lower; rise is the difference, and the box starts that much higher so that
        // the letters stay at the height of the page's own drawing.
        const std::string off = "<a:off x=\"" + std::to_string(std::llround(left * 9525)) + "\" y=\"" +
                                std::to_string(std::llround((50 - rise + result->topInset) * 9525)) + "\"/>";
        EXPECT_TRUE(contains(slide.bodyXml, off)) << off << "\n" << slide.bodyXml;
        EXPECT_TRUE(contains(slide.bodyXml, "<a:lnSpc><a:spcPct val=\"100000\"/></a:lnSpc>"));
    }
    t.textAlign.reset();

    t.rotation = 90;
    PptxSlideBuilder turned(960, 540, 1);
    ASSERT_TRUE(PPTXExport::drawTextAnnot(turned, t));
    // Turned a quarter, the box rises to the right: by the file's single line of 1.2 times the size
    // less the face's own line.
    const double X0 = 100 + rise;
    // This is again the edge of the unturned box: a quarter turn about the anchor puts the centre
    // half the height to the left of X0, and half the width is then taken off.
    EXPECT_TRUE(contains(turned.bodyXml, "<a:off x=\"" + std::to_string(std::llround((X0 - W / 2 - H / 2) * 9525)) + "\""));

    // One paragraph spacing is given for two paragraphs, so both rules show in one box: 18 pt is
    // written as 1800 hundredths, and the paragraph without an entry takes the line spacing of
    // 1.5, written as 150000.
    Annotation two = t;
    two.rotation.reset();
    two.text = "one\ntwo";
    two.editSpacing().paraLineSpacing = std::vector<ParaSpacing>{{"pt", 18.0}};
    two.lineSpacing = 1.5;
    PptxSlideBuilder spaced(960, 540, 1);
    ASSERT_TRUE(PPTXExport::drawTextAnnot(spaced, two));
    EXPECT_TRUE(contains(spaced.bodyXml, "<a:spcPts val=\"1800\"/>"));
    EXPECT_TRUE(contains(spaced.bodyXml, "<a:spcPct val=\"150000\"/>"));

    Annotation boxed = rect("r", 0, 0, 200, 100);
    boxed.text = "inside";
    PptxSlideBuilder shape(960, 540, 1);
    ASSERT_TRUE(PPTXExport::drawAnnot(shape, boxed, 0, 0));
    EXPECT_LT(shape.bodyXml.find("name=\"Shape 2\""), shape.bodyXml.find("name=\"TextBox 3\""));
}

// Records which callbacks the export calls and in what order, which shows the way a picture took
// to the slide. The flags make a rasterizer return nothing, as a failure would. The callbacks
// capture this, so the object must outlive the drawing and must not move.
struct Roads {
    std::vector<std::string> calls;
    PPTXExport::Callbacks callbacks(bool renderBounds = true, bool renderAnnot = true) {
        PPTXExport::Callbacks cb;
        // The rotation is logged because the export has to clear it before asking for the raster;
        // a turned raster inside a turned picture would be rotated twice.
        cb.rasterizeAnnot = [this, renderAnnot](const Annotation& a) -> std::optional<PPTXExport::Raster> {
            calls.push_back(std::string("rasterizeAnnot rot=") + (a.rotation ? "set" : "none"));
            if (!renderAnnot) return std::nullopt;
            return PPTXExport::Raster{{1}, 10, 20, 30, 40};
        };
        cb.rasterizeAtBounds = [this, renderBounds](double, double, double, double) -> std::optional<std::vector<uint8_t>> {
            calls.push_back("rasterizeAtBounds");
            if (!renderBounds) return std::nullopt;
            return std::vector<uint8_t>{1};
        };
        cb.addPng = [this](const std::vector<uint8_t>&) {
            calls.push_back("addPng");
            return std::string("image1.png");
        };
        cb.addSvg = [this](const std::vector<uint8_t>& svg) {
            calls.push_back("addSvg");
            EXPECT_TRUE(std::string(svg.begin(), svg.end()).starts_with("<?xml"));
            return std::string("image2.svg");
        };
        cb.addImageBytes = [this](const std::vector<uint8_t>&, std::string_view ext) {
            calls.push_back("addImageBytes " + std::string(ext));
            return "image3." + std::string(ext);
        };
        return cb;
    }
};

TEST(PPTXExport, PictureRoads) {
    const std::vector<uint8_t> png{0x89, 'P', 'N', 'G', 1, 2, 3};
    Annotation image;
    image.type = "image";
    image.x = 10, image.y = 10, image.w = 20, image.h = 20;
    image.dataUrl = "data:image/png;base64," + Base64::encode(png);
    image.flipH = true;
    image.opacity = 0.3;
    {
        Roads roads;
        PptxSlideBuilder slide(960, 540, 1);
        // The PNG bytes go straight into the package, with flip and opacity as properties of the
        // picture. The arguments 10, 0 are an origin that is subtracted from positions, so the
        // image at 10, 10 lands at 0 and 95250.
        PPTXExport::drawAnnotOrFallback(slide, image, 10, 0, roads.callbacks());
        EXPECT_EQ(roads.calls, (std::vector<std::string>{"addImageBytes png"}));
        EXPECT_TRUE(contains(slide.bodyXml, "<a:alphaModFix amt=\"30000\"/>"));
        EXPECT_TRUE(contains(slide.bodyXml, "<a:xfrm flipH=\"1\" rot=\"0\"><a:off x=\"0\" y=\"95250\"/>"));
        EXPECT_EQ(slide.imageRelTargets.front().second, "../media/image3.png");
    }
    for (const char* url : {"data:image/x-qv-rgba;w=1;h=1;base64,AAAAAA==", "data:image/png;base64,iVBO\nRw==",
                            "http://example.com/a.png"}) {
        SCOPED_TRACE(url);
        Annotation raw = image;
        raw.dataUrl = url;
        raw.rotation = 30;
        Roads roads;
        PptxSlideBuilder slide(960, 540, 1);
        PPTXExport::drawAnnotOrFallback(slide, raw, 0, 0, roads.callbacks());
        // Straight to the raster: an image never takes the SVG road, and the rotation goes to the picture.
        EXPECT_EQ(roads.calls, (std::vector<std::string>{"rasterizeAnnot rot=none", "addPng"}));
        // The position is the raster's own 10, 20, not the image's 10, 10. The angle is 30 * 60000
        // = 1800000.
        EXPECT_TRUE(contains(slide.bodyXml, "rot=\"1800000\"><a:off x=\"95250\" y=\"190500\"/>"));
    }
    Annotation other = rect("o", 10, 10, 50, 50);
    other.type = "pdf";
    {
        Roads roads;
        PptxSlideBuilder slide(960, 540, 1);
        PPTXExport::drawAnnotOrFallback(slide, other, 0, 0, roads.callbacks());
        // The PNG is added first and becomes rId1, the picture for readers without SVG support;
        // the SVG is rId2, in an extension of the same picture.
        EXPECT_EQ(roads.calls, (std::vector<std::string>{"rasterizeAtBounds", "addPng", "addSvg"}));
        EXPECT_TRUE(contains(slide.bodyXml, "<a:blip r:embed=\"rId1\"><a:extLst>"));
        EXPECT_TRUE(contains(slide.bodyXml, "r:embed=\"rId2\"/></a:ext>"));
    }
    {
        std::vector<std::string> lines;
        auto previous = Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
        Roads roads;
        PptxSlideBuilder slide(960, 540, 1);
        PPTXExport::drawAnnotOrFallback(slide, other, 0, 0, roads.callbacks(false, false));
        // The sink writes into lines, a local of this block, so the previous sink has to be back
        // before the block ends.
        Log::setSink(previous);
        // With both rasterizers failing there is no picture to place, so the annotation is left
        // out and one log line names it by its id.
        EXPECT_EQ(slide.bodyXml, "");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("[export] PPTX: annotation o"));
    }
}

}  // namespace
}  // namespace kestrilo
