/*
 * Builds small decks around a single graphic frame, imports them, and checks the annotations that
 * come out: embedded PDF pages, charts and tables. Helpers compose the XML from the inside out, a
 * series into a plot area, that into a chart part, and the part with its relationship into a deck,
 * and slideAnnots returns what the slide draws in paint order. Tests then find annotations by
 * type, colour or text and compare their geometry in points, with y growing downwards. The last
 * group imports whole decks under a small work budget and checks that drawing stops at it with a
 * repair line.
 */
#include "PptxFixture.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFWorkBudget.h"
#include "render_records/LayoutRender.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

namespace frames_test {
using namespace kestrilo;
using namespace pptx_fixture;

// The frame sits at 127000 EMU, so (10, 10) in points, and measures 100 by 100 points unless ext
// says otherwise. That offset of 10 comes back in most expected coordinates below. The ext
// attributes are pasted in as they stand, so a test can leave cy out, and graphicData is not
// escaped either.
std::string frameXml(std::string_view graphicData, std::string_view ext = "cx='1270000' cy='1270000'") {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id='5' name='f'/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>"
           "<p:xfrm><a:off x='127000' y='127000'/><a:ext " + std::string(ext) + "/></p:xfrm><a:graphic><a:graphicData uri='u'>" +
           std::string(graphicData) + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// Takes pairs of a relationship id and "path|bytes", with the path relative to ppt/. The part is
// stored under that path and the slide gets a relationship of the given id to it, so the XML on
// the slide has to use the same id.
DeckOptions withParts(std::vector<std::pair<std::string, std::string>> idPartBytes) {
    DeckOptions options;
    // The relationships written below are the whole part for slide 1, so the link to its layout
    // has to be listed here along with the new ones.
    std::vector<std::pair<std::string, std::string>> rels = {{"rId1", "../slideLayouts/slideLayout1.xml|slideLayout"}};
    for (auto& [id, pathAndBytes] : idPartBytes) {
        // The split is at the first bar, so the bytes may hold bars of their own but the path may
        // not. An entry must have a bar: without one the whole string would serve as both path and
        // content.
        const size_t bar = pathAndBytes.find('|');
        const std::string path = pathAndBytes.substr(0, bar);
        options.extraParts["ppt/" + path] = pathAndBytes.substr(bar + 1);
        rels.push_back({id, "../" + path + "|package"});
    }
    options.extraParts["ppt/slides/_rels/slide1.xml.rels"] = relsXml(rels);
    return options;
}

std::string ole(const std::string& id) {
    return "<p:oleObj r:id='" + id + "' progId='Acrobat.Document'/>";
}

TEST(PptxGraphicFrames, EmbeddedPdfObjects) {
    // A page of 200 by 100 points goes into the 100 by 100 frame. It is scaled by 0.5 to 100 by
    // 50, and the 50 points left over are halved above and below, so y is 10 + 25 = 35.
    const std::string page = tinyPdf(200, 100, "0 1 0 rg 0 0 200 100 re f");
    {
        const auto annots = slideAnnots(frameXml(ole("rIdA")), withParts({{"rIdA", "embeddings/a.bin|" + page}}));
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_NEAR(num(annots[0], "x"), 10, 1e-6);
        EXPECT_NEAR(num(annots[0], "y"), 35, 1e-6) << "scale 0.5, centred vertically";
        EXPECT_NEAR(num(annots[0], "w"), 100, 1e-6);
    }
    // The spaces push the PDF header to offset 1100, beyond the stretch in which it is looked for,
    // so a page that opens in the case above draws nothing here.
    const std::string late = std::string(1100, ' ') + page;
    EXPECT_TRUE(slideAnnots(frameXml(ole("rIdA")), withParts({{"rIdA", "embeddings/a.bin|" + late}})).empty())
        << "%PDF after the first 1024 bytes";
    // The first object has a PDF header but no document behind it, so the header alone must not
    // settle the choice.
    const auto second = slideAnnots(frameXml(ole("rIdA") + ole("rIdB")),
                                    withParts({{"rIdA", "embeddings/a.bin|%PDF-1.4 garbage"}, {"rIdB", "embeddings/b.bin|" + page}}));
    EXPECT_EQ(second.size(), 1u) << "an object that does not open gives way to the next";
    EXPECT_TRUE(slideAnnots(frameXml(ole("rIdA"), "cx='1270000'"), withParts({{"rIdA", "embeddings/a.bin|" + page}})).empty())
        << "a frame without cy";
}

// The namespace c is declared on the root, and kNs supplies the others that a fragment may use.
// The fragment becomes the direct content of the plot area.
std::string chartPart(std::string_view plotArea) {
    return "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " + std::string(kNs) +
           "><c:chart><c:plotArea>" + std::string(plotArea) + "</c:plotArea></c:chart></c:chartSpace>";
}

// Each point is written with index 0 and no count is declared, so the tests that use this helper
// rely on values being taken in the order they stand in. The extra XML goes in front of the
// values, and the tag lets a scatter series use yVal in place of val.
std::string series(std::vector<double> values, std::string_view extra = {}, std::string_view tag = "val") {
    std::string pts;
    for (double value : values) pts += "<c:pt idx='0'><c:v>" + NumberText::shortest(value) + "</c:v></c:pt>";
    return "<c:ser>" + std::string(extra) + "<c:" + std::string(tag) + "><c:numRef><c:numCache>" + pts +
           "</c:numCache></c:numRef></c:" + std::string(tag) + "></c:ser>";
}

// The id here must be the one under which the chart part is handed to withParts.
const std::string kChartRef =
    "<c:chart xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' r:id='rIdC'/>";

// The frame is 200 by 100 points at (10, 10). Further content given as frameExtra follows the
// chart reference inside the same graphicData.
std::vector<JSONValue::Object> chartAnnots(const std::string& plotArea, std::string_view frameExtra = {}) {
    return slideAnnots(frameXml(kChartRef + std::string(frameExtra), "cx='2540000' cy='1270000'"),
                       withParts({{"rIdC", "charts/chart1.xml|" + chartPart(plotArea)}}));
}

// Points along a slice's outline: its corners, and each cubic segment at sixteen steps.
std::vector<std::pair<double, double>> outlinePoints(const JSONValue::Object& slice) {
    std::vector<std::pair<double, double>> out;
    // An annotation without commands gives an empty list, which the callers catch with an ASSERT
    // on the size before they index into it.
    const JSONValue::Array* commands = slice.count("commands") ? slice.at("commands").asArray() : nullptr;
    if (!commands) return out;
    for (const JSONValue& entry : *commands) {
        const JSONValue::Object& c = *entry.asObject();
        const std::pair<double, double> end{num(c, "x"), num(c, "y")};
        if (str(c, "cmd") == "C" && !out.empty()) {
            // The start of a cubic segment is the end of the command before it, which is the last
            // point in the list. The pair is copied, since push_back below may move the vector's
            // storage.
            const auto [x0, y0] = out.back();
            // The steps 1 to 15 lie strictly inside the segment. Its start is already in the list
            // and its end is added after the loop, so a cubic adds sixteen points and no point
            // appears twice.
            for (int k = 1; k < 16; ++k) {
                const double t = k / 16.0, u = 1 - t;
                // One coordinate of the cubic Bézier curve at t, from the start a, the control
                // points b and cc, and the end d.
                const auto at = [&](double a, double b, double cc, double d) {
                    return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * cc + t * t * t * d;
                };
                out.push_back({at(x0, num(c, "x1"), num(c, "x2"), end.first), at(y0, num(c, "y1"), num(c, "y2"), end.second)});
            }
        }
        out.push_back(end);
    }
    return out;
}

// Keeps the order in which the texts are painted, which for a value axis runs from its lowest tick
// to its highest, so front() and back() below are the two ends of the axis.
std::vector<std::string> labels(const std::vector<JSONValue::Object>& annots) {
    std::vector<std::string> out;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "text") out.push_back(str(annot, "text"));
    }
    return out;
}

TEST(PptxCharts, ColumnsAndValueAxis) {
    // The largest value, 7, with 5 % room is 7.35. Steps of 1 reach 8 in eight intervals, which is
    // within ten, so the labels run from 0 to 8.
    const auto annots = chartAnnots("<c:barChart><c:barDir val='col'/>" + series({3, 7, 5}) + "</c:barChart><c:valAx/>");
    EXPECT_EQ(labels(annots), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));
    int bars = 0;
    for (const auto& annot : annots) {
        // The fill tells the bars from the plot's frame, which is a rect as well but has a
        // transparent fill.
        if (str(annot, "type") == "rect" && str(annot, "fillColor") == "#4472C4") ++bars;
    }
    EXPECT_EQ(bars, 3);
    EXPECT_EQ(str(annots.back(), "textAlign"), "right");

    // 0.9 with its room is 0.945, so steps of 0.1 end at 1. The labels must read as short
    // decimals, without the tails that adding 0.1 in binary can leave, such as
    // 0.30000000000000004.
    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({0.3, 0.9}) + "</c:barChart>")),
              (std::vector<std::string>{"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"}));
    // 5 % room over the largest value, then the smallest step of 1, 2 or 5 in at most ten intervals, as
    // spreadsheet programs draw an automatic axis; a maximum of the chart's own is kept as it is.
    struct Case {
        std::vector<double> values;
        std::string valAx, top, step;
    };
    // 98 becomes 102.9: steps of 10 would take eleven intervals, so the step is 20 and the top
    // 120. 32 becomes 33.6: steps of 2 would take seventeen, so 5 and 35. 12.2 becomes 12.81, so 2
    // and 14. 100 becomes 105 and goes to 120 like 98. With a maximum of 100 given by the file no
    // room is added, and steps of 10 fit in exactly ten intervals.
    for (const Case& c : std::vector<Case>{{{98, 2}, "", "120", "20"},
                                           {{32, 12}, "", "35", "5"},
                                           {{12.2}, "", "14", "2"},
                                           {{100}, "", "120", "20"},
                                           {{98}, "<c:scaling><c:max val='100'/></c:scaling>", "100", "10"}}) {
        const auto axis = labels(chartAnnots("<c:barChart>" + series(c.values) + "</c:barChart><c:valAx>" + c.valAx + "</c:valAx>"));
        ASSERT_GE(axis.size(), 2u);
        EXPECT_EQ(axis.back(), c.top) << c.values.front();
        // The axis starts at 0 in these cases, so its second label equals the step.
        EXPECT_EQ(axis[1], c.step) << c.values.front();
    }
    // With negative values alone the axis still takes in zero, the line the bars hang from, and
    // ends one step above it.
    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({-4, -2}) + "</c:barChart>")),
              (std::vector<std::string>{"-4", "-3", "-2", "-1", "0", "1"}));
    // The value 12 lies outside the file's range of 2 to 5, and yet the axis starts at the minimum
    // the file gives and not at 0.
    EXPECT_EQ(labels(chartAnnots("<c:barChart>" + series({12}) + "</c:barChart><c:valAx><c:scaling><c:max val='5'/><c:min val='2'/></c:scaling></c:valAx>")).front(),
              "2");
    // The flag is written as "true" here, where other tests write "1"; both must hide the axis.
    const auto hidden = chartAnnots("<c:barChart>" + series({1}) + "</c:barChart><c:valAx><c:delete val='true'/></c:valAx>");
    EXPECT_TRUE(labels(hidden).empty());
    EXPECT_EQ(str(hidden.back(), "type"), "rect") << "the plot frame stays";
}

TEST(PptxCharts, HostileAxesAreBounded) {
    // A minimum of -1e15 against a value of 1 could ask for an enormous number of ticks. The axis
    // is still drawn, but ends after a thousand labels.
    const auto annots = chartAnnots("<c:barChart>" + series({1}) + "</c:barChart><c:valAx><c:scaling><c:min val='-1e15'/></c:scaling></c:valAx>");
    EXPECT_EQ(labels(annots).size(), 1000u) << "ticks are capped";
    // Bars are measured one by one, so two values of 1e308 still draw. As a pie the same two have
    // to be added up, which passes the largest double, about 1.8e308, and leaves no finite total
    // to take shares of.
    EXPECT_FALSE(chartAnnots("<c:barChart>" + series({1e308, 1e308}) + "</c:barChart>").empty());
    EXPECT_TRUE(chartAnnots("<c:pieChart>" + series({1e308, 1e308}) + "</c:pieChart>").empty()) << "an infinite total";
    // -1 and 1 add up to 0, so there is no total to divide the circle by.
    EXPECT_TRUE(chartAnnots("<c:pieChart>" + series({-1, 1}) + "</c:pieChart>").empty());
}

TEST(PptxCharts, LinesScatterPiesAndKinds) {
    const auto single = chartAnnots("<c:lineChart>" + series({4}) + "</c:lineChart>");
    for (const auto& annot : single) EXPECT_NE(str(annot, "type"), "polygon") << "one value draws no line";
    // A scatter series keeps its values in yVal. One point cannot make a line, but its marker is
    // still drawn.
    const auto scatter = chartAnnots("<c:scatterChart>" + series({4}, {}, "yVal") + "</c:scatterChart>");
    int markers = 0;
    for (const auto& annot : scatter) markers += str(annot, "type") == "ellipse";
    EXPECT_EQ(markers, 1);

    // The shares are a quarter, a quarter and a half of the turn, which gives the angles in ends
    // below.
    const auto pie = chartAnnots("<c:pieChart>" + series({1, 1, 2}) + "</c:pieChart>");
    ASSERT_EQ(pie.size(), 3u) << "slices only: no frame, no axis";
    // Each slice runs from the centre along the circle itself (chords would cut inside it), from twelve
    // o'clock clockwise, through its share of the turn.
    const auto firstSlice = outlinePoints(pie[0]);
    ASSERT_GE(firstSlice.size(), 2u) << "a slice drawn as a path of lines and cubic segments";
    // A slice's path begins at the centre and goes from there to the start of its arc, so the
    // first two points give the centre and the radius. Both are then used for the other slices and
    // for the doughnut.
    const auto centre = firstSlice[0];
    const double radius = std::hypot(firstSlice[1].first - centre.first, firstSlice[1].second - centre.second);
    ASSERT_GT(radius, 10);
    // With y growing downwards, -90 degrees is twelve o'clock and larger angles run clockwise.
    // Slice i goes from ends[i] to ends[i + 1]: 90 degrees, 90 degrees, then 180.
    const double ends[] = {-90, 0, 90, 270};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(str(pie[i], "type"), "bezier");
        EXPECT_TRUE(pie[i].at("closed").asBool().value_or(false));
        const auto points = outlinePoints(pie[i]);
        ASSERT_GE(points.size(), 3u);
        EXPECT_NEAR(points.front().first, centre.first, 1e-9);
        EXPECT_NEAR(points.front().second, centre.second, 1e-9);
        // From the second point on, the outline must stay on the circle. The tolerance of a
        // thousandth of the radius leaves room for the tiny error of a cubic arc, while a chord
        // across a quarter turn would cut inside by up to 29 % of it.
        for (size_t k = 1; k < points.size(); ++k)
            EXPECT_NEAR(std::hypot(points[k].first - centre.first, points[k].second - centre.second), radius, radius * 1e-3) << k;
        const auto angle = [&](const std::pair<double, double>& p) {
            return std::atan2(p.second - centre.second, p.first - centre.first) * 180 / M_PI;
        };
        EXPECT_NEAR(angle(points[1]), ends[i], 1e-6);
        // atan2 gives -90 where the last slice ends at 270, so the difference is taken modulo a
        // full turn before it is compared with 0.
        EXPECT_NEAR(std::remainder(angle(points.back()) - ends[i + 1], 360), 0, 1e-6);
    }
    // A doughnut's slices, in the same room, run along the outer circle and back along the hole's.
    const auto ring = chartAnnots("<c:doughnutChart><c:holeSize val='40'/>" + series({1, 3}) + "</c:doughnutChart>");
    ASSERT_EQ(ring.size(), 2u);
    for (const auto& slice : ring) {
        // Each point of the outline has to lie on one of two circles, the outer one or the hole's
        // at 40 % of its radius as holeSize asks. A slice still drawn from the centre would put a
        // point on neither and fail.
        size_t outer = 0, hole = 0;
        for (const auto& [px, py] : outlinePoints(slice)) {
            const double r = std::hypot(px - centre.first, py - centre.second);
            if (std::abs(r - radius) < radius * 1e-3) ++outer;
            else if (std::abs(r - 0.4 * radius) < radius * 1e-3) ++hole;
            else ADD_FAILURE() << "a point " << r << " from the centre";
        }
        // A quarter of the turn sampled at sixteen steps gives more than eight points, so both
        // edges are proved to be curved and not just touched at their corners.
        EXPECT_GT(outer, 8u);
        EXPECT_GT(hole, 8u);
    }
    // Without colours of their own the slices take the theme's accents in turn, where a bar series
    // has one colour for all its bars.
    EXPECT_EQ(str(pie[0], "fillColor"), "#4472C4");
    EXPECT_EQ(str(pie[1], "fillColor"), "#ED7D31");
    EXPECT_EQ(str(pie[2], "fillColor"), "#A5A5A5");

    const std::string red = "<c:spPr><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></c:spPr>";
    const auto combo = chartAnnots("<c:barChart>" + series({1}, red) + "</c:barChart><c:lineChart>" + series({1, 2}) + "</c:lineChart>");
    for (const auto& annot : combo) EXPECT_NE(str(annot, "type"), "polygon") << "a combination draws only the bars";
    // A kind the importer does not draw leaves the slide empty, without even a plot frame.
    EXPECT_TRUE(chartAnnots("<c:radarChart>" + series({1}) + "</c:radarChart>").empty());
    // A chart kind counts only as a direct child of the plot area, and here it sits one level
    // deeper.
    EXPECT_TRUE(chartAnnots("<c:layout><c:barChart>" + series({1}) + "</c:barChart></c:layout>").empty());
}

// A slice is outlined as its point's spPr says, else as its series' says; a file that says nothing
// gets thin white lines between the slices. A bar is outlined where its series' line names a colour.
TEST(PptxCharts, SlicesAndBarsTakeTheOutlineTheirFileGives) {
    // The width is in EMU, so the default of 25400 is 2 points and 38100 below is 3. The inner XML
    // is the line's fill or a noFill.
    const auto ln = [](const char* inner, int width = 25400) {
        return "<a:ln w='" + std::to_string(width) + "'>" + std::string(inner) + "</a:ln>";
    };
    // Gives one point its own green fill and, where spPrInner is not empty, its own line. With an
    // empty spPrInner the point has properties that say nothing of a line.
    const auto point = [](int idx, const std::string& spPrInner) {
        return "<c:dPt><c:idx val='" + std::to_string(idx) + "'/><c:spPr><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill>" +
               spPrInner + "</c:spPr></c:dPt>";
    };
    const std::string black = "<a:solidFill><a:srgbClr val='000000'/></a:solidFill>";
    const std::string red = "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>";
    struct Case {
        const char* name;
        std::string seriesExtra;
        std::vector<std::pair<std::string, double>> outlines;  // colour and width of each of three slices
    } cases[] = {
        {"nothing said", "", {{"#FFFFFF", 0.75}, {"#FFFFFF", 0.75}, {"#FFFFFF", 0.75}}},
        {"the series' line", "<c:spPr>" + ln(black.c_str()) + "</c:spPr>", {{"#000000", 2}, {"#000000", 2}, {"#000000", 2}}},
        {"no line", "<c:spPr>" + ln("<a:noFill/>") + "</c:spPr>", {{"transparent", 0}, {"transparent", 0}, {"transparent", 0}}},
        {"points of their own", "<c:spPr>" + ln(black.c_str()) + "</c:spPr>" + point(0, ln(red.c_str(), 38100)) +
                                    point(1, ln("<a:noFill/>")) + point(2, ""),
         {{"#FF0000", 3}, {"transparent", 0}, {"#000000", 2}}},
    };
    // The last case mixes the sources in one pie. Point 0 has a red line of 3 points, point 1 a
    // noFill that wins over the series, and point 2 just a fill, so it goes back to the series'
    // black line of 2 points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pie = chartAnnots("<c:pieChart>" + series({1, 1, 2}, c.seriesExtra) + "</c:pieChart>");
        ASSERT_EQ(pie.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(str(pie[i], "color"), c.outlines[i].first) << "slice " << i;
            // An outline that is switched off comes back as the colour "transparent" with a width
            // of 0, not as missing fields.
            EXPECT_EQ(num(pie[i], "size"), c.outlines[i].second) << "slice " << i;
        }
    }
    struct BarCase {
        const char* name;
        std::string spPrInner;
        std::string color;
        double width;
    } barCases[] = {
        {"nothing said", "", "transparent", 0},
        {"a line", ln(black.c_str()), "#000000", 2},
        {"a line of no width given", "<a:ln>" + black + "</a:ln>", "#000000", 0.75},
        {"no line", ln("<a:noFill/>"), "transparent", 0},
    };
    // Bars differ from slices when the file says nothing: they get no outline, not a thin white
    // one. A line with a colour but no width takes 0.75 points.
    for (const BarCase& c : barCases) {
        SCOPED_TRACE(std::string("bars, ") + c.name);
        const std::string spPr = "<c:spPr><a:solidFill><a:srgbClr val='00FF00'/></a:solidFill>" + c.spPrInner + "</c:spPr>";
        const auto annots = chartAnnots("<c:barChart><c:barDir val='col'/>" + series({3, 7}, spPr) + "</c:barChart><c:valAx/>");
        int bars = 0;
        for (const auto& annot : annots) {
            // The bars are picked out by the green fill set just above, which keeps the plot's
            // frame out of the count.
            if (str(annot, "type") != "rect" || str(annot, "fillColor") != "#00FF00") continue;
            ++bars;
            EXPECT_EQ(str(annot, "color"), c.color);
            EXPECT_EQ(num(annot, "size"), c.width);
        }
        EXPECT_EQ(bars, 2);
    }
}

// An area's points sit where the value axis says the categories are crossed: in the middle of each
// category ("between"), or with the first and last on the plot's edges ("midCat").
TEST(PptxCharts, AreaPointsFollowWhereTheAxisCrosses) {
    struct Case {
        const char* crossBetween;
        double firstOffset;  // of the first point from the plot's left edge, in category widths
    };
    // Four values in the middle of their categories split the width into four, the first lying
    // half a category in. With the first and last on the edges there are three gaps, so a category
    // is a third of the width. An axis that does not say is treated like midCat.
    for (const Case& c : {Case{"between", 0.5}, Case{"midCat", 0}, Case{nullptr, 0}}) {
        SCOPED_TRACE(c.crossBetween ? c.crossBetween : "absent");
        const std::string axis = c.crossBetween ? "<c:valAx><c:crossBetween val='" + std::string(c.crossBetween) + "'/></c:valAx>"
                                                : std::string("<c:valAx/>");
        const auto annots = chartAnnots("<c:areaChart>" + series({1, 2, 3, 4}) + "</c:areaChart>" + axis);
        const JSONValue::Object* area = nullptr;
        const JSONValue::Object* frame = nullptr;
        for (const auto& annot : annots) {
            // The first polygon is the area, and the rect with a transparent fill is the plot's
            // frame, whose left edge and width the offsets are measured by.
            if (str(annot, "type") == "polygon" && !area) area = &annot;
            if (str(annot, "type") == "rect" && str(annot, "fillColor") == "transparent") frame = &annot;
        }
        ASSERT_TRUE(area && frame);
        // The values come first, left to right, and the corners on the baseline last, so px(0) and
        // px(3) are the first and last value.
        const auto& points = *area->at("points").asArray();
        ASSERT_EQ(points.size(), 6u) << "four values and the two corners on the baseline";
        // Points are stored as [x, y] arrays. A coordinate that is no number becomes NAN, which
        // fails the comparisons below.
        auto px = [&](size_t i) { return points[i].asArray()->at(0).asDouble().value_or(NAN); };
        const double left = num(*frame, "x"), width = num(*frame, "w");
        // The offset doubles as the switch between the two layouts: above 0 the categories are
        // quarters of the width, otherwise thirds.
        const double category = c.firstOffset > 0 ? width / 4 : width / 3;
        EXPECT_NEAR(px(0) - left, c.firstOffset * category, 0.01);
        EXPECT_NEAR(px(1) - px(0), category, 0.01);
        EXPECT_NEAR(left + width - px(3), c.firstOffset * category, 0.01);
    }
}

// Areas are as opaque as their series' fill says, and later series are drawn over earlier ones, as
// the office programs that write these files plot them.
TEST(PptxCharts, AreasTakeTheirFillsOpacityInPlotOrder) {
    // The second argument is pasted inside the colour element, so it can be empty for an opaque
    // fill or hold an alpha transform.
    auto fill = [](const char* rgb, const char* alpha) {
        return "<c:spPr><a:solidFill><a:srgbClr val='" + std::string(rgb) + "'>" + std::string(alpha) +
               "</a:srgbClr></a:solidFill></c:spPr>";
    };
    // The first series is opaque and far larger than the second. Drawn in the wrong order it would
    // cover the smaller one, so the order of the polygons matters as well as the opacity.
    const auto annots = chartAnnots("<c:areaChart>" + series({98, 95, 91}, fill("C0504D", "")) +
                                    series({2, 4, 8}, fill("4F81BD", "<a:alpha val='40000'/>")) + "</c:areaChart><c:valAx/>");
    std::vector<const JSONValue::Object*> areas;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "polygon") areas.push_back(&annot);
    }
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(str(*areas[0], "fillColor"), "#C0504D") << "the first series underneath";
    // The field is left out for an opaque fill, so the test asks for the key and not for a value
    // of 1.
    EXPECT_FALSE(areas[0]->contains("fillOpacity")) << "an opaque fill stays opaque";
    EXPECT_EQ(str(*areas[1], "fillColor"), "#4F81BD");
    ASSERT_TRUE(areas[1]->contains("fillOpacity"));
    EXPECT_NEAR(num(*areas[1], "fillOpacity"), 0.4, 1e-9);
}

// A pie's labels centred on their slices sit halfway out from the centre; others further out. A point's
// own label that names no position takes its series' (pptxgenjs writes one per point, the position once).
TEST(PptxCharts, PieLabelsCentredOnTheirSlicesSitHalfwayOut) {
    // Labels for both points that ask for a percentage but name no position. In the last case they
    // stand in front of the series' ctr, which they have to take over.
    const std::string ownLabels = "<c:dLbl><c:idx val='0'/><c:showPercent val='1'/></c:dLbl>"
                                  "<c:dLbl><c:idx val='1'/><c:showPercent val='1'/></c:dLbl>";
    // The second number is the distance of the label's centre from the pie's, as a share of the
    // radius: 0.5 when centred on the slice and 0.65 when the file names no position.
    for (const auto& [position, share] : {std::pair{std::string("<c:dLblPos val='ctr'/>"), 0.5}, std::pair{std::string(), 0.65},
                                          std::pair{ownLabels + "<c:dLblPos val='ctr'/>", 0.5}}) {
        SCOPED_TRACE(position);
        const std::string labels = "<c:dLbls>" + position + "<c:showPercent val='1'/></c:dLbls>";
        const auto annots = chartAnnots("<c:pieChart>" + series({1, 1}, labels) + "</c:pieChart>");
        // Two slices and at least their two labels. The slices come first, so annots[0] is the
        // right half of the circle.
        ASSERT_GE(annots.size(), 4u);
        const auto points = outlinePoints(annots[0]);
        ASSERT_GE(points.size(), 2u);
        const double cx = points[0].first, cy = points[0].second;
        const double radius = std::hypot(points[1].first - cx, points[1].second - cy);
        // Both halves are labelled "50%", so the text cannot tell them apart. The first slice runs
        // clockwise from the top, which puts its label on the right, and the larger x picks it.
        double rightmost = -INFINITY;  // the first slice's label, on the right at mid-height
        for (const auto& annot : annots) {
            if (str(annot, "type") == "text" && str(annot, "text") == "50%")
                rightmost = std::max(rightmost, num(annot, "x") + num(annot, "w") / 2);
        }
        EXPECT_NEAR(rightmost - cx, share * radius, 0.01);
    }
}

// Like chartPart, with room in front of the plot area for what belongs to the chart as a whole,
// such as its title and legend.
std::string chartPartWith(std::string_view chartChildren, std::string_view plotArea) {
    return "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " + std::string(kNs) +
           "><c:chart>" + std::string(chartChildren) + "<c:plotArea>" + std::string(plotArea) +
           "</c:plotArea></c:chart></c:chartSpace>";
}

// Writes a series with its name and category texts in cached string form. As in series, the points
// have index 0 and count in the order written. The texts are not escaped, so they must not hold
// XML's special characters.
std::string namedSeries(std::string_view name, std::vector<double> values, std::vector<std::string> cats,
                        std::string_view extra = {}) {
    std::string catPts;
    for (const std::string& cat : cats) catPts += "<c:pt idx='0'><c:v>" + cat + "</c:v></c:pt>";
    std::string body = "<c:tx><c:strRef><c:strCache><c:pt idx='0'><c:v>" + std::string(name) +
                       "</c:v></c:pt></c:strCache></c:strRef></c:tx>" + std::string(extra) +
                       "<c:cat><c:strRef><c:strCache>" + catPts + "</c:strCache></c:strRef></c:cat>";
    return series(std::move(values), body);
}

// The frame is 400 by 200 points at (10, 10), so its right and bottom edges are at 410 and 210.
// Those numbers return in the layout tests below.
std::vector<JSONValue::Object> chartAnnotsWith(std::string_view chartChildren, std::string_view plotArea) {
    return slideAnnots(frameXml(kChartRef, "cx='5080000' cy='2540000'"),
                       withParts({{"rIdC", "charts/chart1.xml|" + chartPartWith(chartChildren, plotArea)}}));
}

// Finds the first text in paint order that matches exactly, or null. The pointer refers into the
// caller's vector, so that vector has to outlive it; the tests keep it in a named variable and
// check the pointer before they use it.
const JSONValue::Object* textNamed(const std::vector<JSONValue::Object>& annots, std::string_view text) {
    for (const auto& annot : annots) {
        if (str(annot, "type") == "text" && str(annot, "text") == text) return &annot;
    }
    return nullptr;
}

TEST(PptxCharts, TitleLegendCategoriesGridlinesAndDataLabels) {
    const std::string title =
        "<c:title><c:tx><c:rich><a:p><a:r><a:rPr sz='1800'/><a:t>Cells per µL</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    // The format decides the label's text: with one decimal the value 25 is written "25.0". That
    // also keeps the data label apart from the axis's tick "25", which is looked up further down.
    const std::string labels = "<c:dLbls><c:numFmt formatCode='#,##0.0'/><c:showVal val='1'/></c:dLbls>";
    const auto annots = chartAnnotsWith(
        title + "<c:legend><c:legendPos val='b'/></c:legend>",
        "<c:barChart><c:barDir val='col'/>" + namedSeries("CD4", {12.5, 25}, {"Day 0", "Day 7"}, labels) +
            namedSeries("CD8", {8, 14.5}, {"Day 0", "Day 7"},
                        "<c:dLbls><c:numFmt formatCode='#,##0'/><c:showVal val='1'/><c:dLbl><c:idx val='0'/>"
                        "<c:showVal val='0'/></c:dLbl></c:dLbls>") +
            "</c:barChart><c:catAx/><c:valAx><c:majorGridlines/></c:valAx>");
    const JSONValue::Object* heading = textNamed(annots, "Cells per µL");
    ASSERT_TRUE(heading);
    EXPECT_DOUBLE_EQ(num(*heading, "size"), 18);
    EXPECT_EQ(str(*heading, "textAlign"), "center");
    for (const char* text : {"CD4", "CD8", "Day 0", "Day 7", "12.5", "25.0", "15"}) EXPECT_TRUE(textNamed(annots, text)) << text;  // 14.5 rounds up
    // The CD8 series shows its values, but its label entry for point 0 switches them off there.
    // The axis goes by fives, so no tick reads "8" that could be taken for the label.
    EXPECT_FALSE(textNamed(annots, "8")) << "a point's own label settings hide it";
    int gridlines = 0;
    for (const auto& annot : annots) gridlines += str(annot, "type") == "line" && str(annot, "color") == "#D9D9D9";
    // The largest value is 25, with its room 26.25. Steps of 2 would take fourteen intervals, so
    // the step is 5 and the axis ends at 30, which makes seven ticks and a gridline for each.
    EXPECT_EQ(gridlines, 7) << "one per tick, 0 to 30 by 5";
    // Axis labels keep to one line, wide enough for their text.
    const JSONValue::Object* tick = textNamed(annots, "25");
    ASSERT_TRUE(tick);
    EXPECT_EQ(tick->at("noWrap").asBool(), true);
    EXPECT_GT(num(*tick, "w"), num(*tick, "size"));
}

// The title and the plot keep a fiftieth of the chart's size in from its edges, and the title a band
// of about twice its size, where the office programs that write charts draw them; the plot starts six
// tenths of the labels' size right of its widest value label, however narrow, as LibreOffice lays it.
TEST(PptxCharts, TitleAndPlotKeepInFromTheChartsEdges) {
    const std::string title =
        "<c:title><c:tx><c:rich><a:p><a:r><a:rPr sz='1800'/><a:t>Time course</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    // A 400 × 200 pt frame at (10, 10): margins of 8 across and 4 up.
    const auto annots = chartAnnotsWith(title, "<c:lineChart>" + series({1, 2}) + "</c:lineChart><c:catAx><c:delete val='1'/></c:catAx><c:valAx/>");
    const JSONValue::Object* heading = textNamed(annots, "Time course");
    ASSERT_TRUE(heading);
    // The title is 18 points in size: below the frame's top at 10 and the margin of 4 comes 0.55 ×
    // 18 = 9.9, so it starts at 23.9.
    EXPECT_NEAR(num(*heading, "y"), 10 + 4 + 18 * 0.55, 0.01);
    const JSONValue::Object* frame = nullptr;
    for (const auto& annot : annots) {
        // The plot's frame is the rect with a transparent fill. Bars and legend keys have a fill
        // colour, so tests in this file find the frame this way.
        if (str(annot, "type") == "rect" && str(annot, "fillColor") == "transparent") frame = &annot;
    }
    ASSERT_TRUE(frame);
    const double fs = 10;  // the value axis's default size
    // Below the title's band, its fiftieth and half the top value label.
    EXPECT_NEAR(num(*frame, "y"), 10 + 4 + 18 * 1.94 + 4 + fs * 0.532, 0.01) << "below the title's band";
    // The frame ends at 410 and the margin is 8, a fiftieth of 400, so with no legend the plot
    // reaches 402.
    EXPECT_NEAR(num(*frame, "x") + num(*frame, "w"), 10 + 400 - 8, 0.01);
    const JSONValue::Object* widest = textNamed(annots, "1.5");  // labels 0 to 2 by halves
    ASSERT_TRUE(widest);
    // The box of "1.5" has to be measured from its text: wider than one text size, but less than
    // 1.6 of them, so not a fixed width that would push the plot to the right.
    EXPECT_GT(num(*widest, "w"), fs);
    EXPECT_LT(num(*widest, "w"), fs * 1.6) << "as wide as its three characters";
    EXPECT_NEAR(num(*frame, "x"), 10 + 8 + num(*widest, "w") + fs * 0.6, 0.01);
    // The category axis is deleted, so nothing below the plot needs room except the margin and 0.4
    // of the value labels' size: 210 - 4 - 4 = 202.
    EXPECT_NEAR(num(*frame, "y") + num(*frame, "h"), 10 + 200 - 4 - fs * 0.4, 0.01);
}

// A series as an office program writes it: each point with its index, a blank cell written as no
// point at all, the count of points declared; its own fill colour.
std::string indexedSeries(const std::string& color, size_t count, std::vector<std::pair<size_t, double>> points) {
    // The declared count can be larger than the number of points given. An index that is missing
    // below the count is a blank cell; a smaller count than the other series have makes a short
    // series.
    std::string pts = "<c:ptCount val='" + std::to_string(count) + "'/>";
    for (const auto& [idx, value] : points)
        pts += "<c:pt idx='" + std::to_string(idx) + "'><c:v>" + NumberText::shortest(value) + "</c:v></c:pt>";
    return "<c:ser><c:spPr><a:solidFill><a:srgbClr val='" + color + "'/></a:solidFill></c:spPr><c:val><c:numRef><c:numCache>" +
           pts + "</c:numCache></c:numRef></c:val></c:ser>";
}

// Each bar of a percent-stacked chart is its value's share of its category's total over every series:
// negative values count by size and stack below the line, a blank cell and the points past a short
// series' end add nothing, and nothing slides into the category of a blank.
TEST(PptxCharts, PercentStackedBarsAreEachValuesShareOfItsCategory) {
    // Three series over three categories, one with a gap in the middle and one that ends early.
    // Both axes are deleted, since the test is about the bars alone.
    const auto annots = chartAnnotsWith(
        "", "<c:barChart><c:barDir val='col'/><c:grouping val='percentStacked'/><c:overlap val='100'/>" +
                indexedSeries("AA0000", 3, {{0, 1}, {1, -2}, {2, 3}}) +
                indexedSeries("00AA00", 3, {{0, 3}, {2, 1}}) +  // the middle cell blank
                indexedSeries("0000AA", 2, {{0, 4}, {1, 6}}) +  // two points only
                "</c:barChart><c:catAx><c:delete val='1'/></c:catAx><c:valAx><c:delete val='1'/></c:valAx>");
    // Bars by category (their left edge, left to right), then by colour.
    std::map<double, std::map<std::string, const JSONValue::Object*>> bars;
    // With an overlap of 100 the bars of a category share their left edge, so that edge is the
    // key, rounded to a thousandth so that rounding noise does not split a category. Bars without
    // height are skipped, as a blank cell may leave one. The inner map finds a series by its
    // colour.
    for (const auto& annot : annots)
        if (str(annot, "type") == "rect" && str(annot, "color") == "transparent" && num(annot, "h") > 1e-9)
            bars[std::round(num(annot, "x") * 1000) / 1000][str(annot, "fillColor")] = &annot;
    ASSERT_EQ(bars.size(), 3u) << "three categories";
    // The map is ordered by its key, so copying its values gives the categories from left to
    // right.
    std::vector<std::map<std::string, const JSONValue::Object*>> category;
    for (const auto& [x, byColor] : bars) category.push_back(byColor);
    // The expected shares in percent: 1, 3, 4 of 8; -2, (blank), 6 of 8; 3, 1 of 4.
    const std::vector<std::map<std::string, double>> shares = {
        {{"#AA0000", 12.5}, {"#00AA00", 37.5}, {"#0000AA", 50}},
        {{"#AA0000", -25}, {"#0000AA", 75}},
        {{"#AA0000", 75}, {"#00AA00", 25}},
    };
    // The height of one percent, from the first category's bars, which fill 100 % together.
    double first = 0;
    // 12.5, 37.5 and 50 add up to 100, so the heights in the first category together are the full
    // scale. Measuring it from the bars keeps the test free of the plot's layout.
    for (const auto& [color, bar] : category[0]) first += num(*bar, "h");
    const double percent = first / 100;
    ASSERT_GT(percent, 0);
    for (size_t c = 0; c < shares.size(); ++c) {
        SCOPED_TRACE("category " + std::to_string(c));
        std::string seen;
        // Collects what was found as text, so that a wrong number of bars or a missing colour
        // fails with the shares that were drawn.
        for (const auto& [color, bar] : category[c]) seen += color + " " + std::to_string(num(*bar, "h") / percent) + "; ";
        ASSERT_EQ(category[c].size(), shares[c].size()) << seen;
        for (const auto& [color, share] : shares[c]) {
            ASSERT_TRUE(category[c].count(color)) << color << ": " << seen;
            // A height has no sign, so the share of -25 is compared as 25; that it lies below the
            // line is checked separately at the end.
            EXPECT_NEAR(num(*category[c].at(color), "h") / percent, std::abs(share), 1e-6) << color;
        }
    }
    // The negative share hangs from the line the positive one stands on.
    const JSONValue::Object& down = *category[1].at("#AA0000");
    const JSONValue::Object& up = *category[1].at("#0000AA");
    // y grows downwards: the lower edge of the positive bar, y + h, is the zero line, and the
    // negative bar begins there.
    EXPECT_NEAR(num(down, "y"), num(up, "y") + num(up, "h"), 1e-6);
}

TEST(PptxCharts, HorizontalStackedBarsRunUpAndAcross) {
    const auto annots = chartAnnotsWith(
        "", "<c:barChart><c:barDir val='bar'/><c:grouping val='stacked'/>" +
                namedSeries("A", {1, 2}, {"first", "second"}) + namedSeries("B", {3, 4}, {"first", "second"}) +
                "</c:barChart><c:catAx/><c:valAx/>");
    std::vector<const JSONValue::Object*> bars;
    for (const auto& annot : annots) {
        // Bars without a line in the file have a transparent outline, and that is what picks them
        // out here.
        if (str(annot, "type") == "rect" && str(annot, "color") == "transparent") bars.push_back(&annot);
    }
    ASSERT_EQ(bars.size(), 4u);
    // Category by category, series by series: A and B of one category share a row, B after A.
    EXPECT_DOUBLE_EQ(num(*bars[0], "y"), num(*bars[1], "y"));
    // In the first category A is 1 and B is 3. B starts at the right end of A, and is three times
    // as wide.
    EXPECT_NEAR(num(*bars[1], "x"), num(*bars[0], "x") + num(*bars[0], "w"), 1e-9);
    EXPECT_NEAR(num(*bars[1], "w"), 3 * num(*bars[0], "w"), 1e-9);
    EXPECT_GT(num(*bars[0], "y"), num(*bars[2], "y")) << "the first category at the bottom";
    // The value axis runs across below the bars: its labels centred under their ticks.
    const JSONValue::Object* zero = textNamed(annots, "0");
    const JSONValue::Object* top = textNamed(annots, "6");
    ASSERT_TRUE(zero && top);
    EXPECT_EQ(str(*zero, "textAlign"), "center");
    EXPECT_DOUBLE_EQ(num(*zero, "y"), num(*top, "y"));
    EXPECT_GT(num(*top, "x"), num(*zero, "x"));
    // The labels of the value axis are below the lowest bar, which belongs to the first category.
    EXPECT_GT(num(*zero, "y"), num(*bars[0], "y") + num(*bars[0], "h"));
    const JSONValue::Object* first = textNamed(annots, "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(str(*first, "textAlign"), "right");
}

TEST(PptxCharts, ScatterLinesAndMarkersFollowTheSeries) {
    // A line with noFill and a square marker of size 8: the series then shows as markers alone,
    // each 8 points wide.
    const std::string noLine = "<c:spPr><a:ln w='19050'><a:noFill/></a:ln></c:spPr>"
                               "<c:marker><c:symbol val='square'/><c:size val='8'/></c:marker>";
    auto scatter = [&](std::string_view style, std::string_view extra) {
        return chartAnnotsWith("", "<c:scatterChart><c:scatterStyle val='" + std::string(style) + "'/>" +
                                       series({1, 2, 3}, std::string(extra), "yVal") + "</c:scatterChart>");
    };
    auto count = [](const std::vector<JSONValue::Object>& annots, std::string_view type) {
        return std::count_if(annots.begin(), annots.end(), [&](const auto& a) { return str(a, "type") == type; });
    };
    const auto dots = scatter("lineMarker", noLine);
    EXPECT_EQ(count(dots, "polygon"), 0) << "a series whose line has no fill draws none";
    int squares = 0;
    // The width of 8 tells a square marker from the plot's frame, which is a rect too.
    for (const auto& annot : dots) squares += str(annot, "type") == "rect" && num(annot, "w") == 8;
    EXPECT_EQ(squares, 3);
    // The chart's style "marker" suppresses the lines even where the series says nothing of its
    // own, while the next check shows that "lineMarker" draws one.
    EXPECT_EQ(count(scatter("marker", ""), "polygon"), 0);
    EXPECT_EQ(count(scatter("lineMarker", ""), "polygon"), 1);
    const auto line = chartAnnotsWith("", "<c:lineChart><c:marker val='1'/>" + series({1, 2, 3}) + "</c:lineChart>");
    EXPECT_EQ(count(line, "ellipse"), 3) << "markers of a line chart that shows them";
}

// A legend at the side is centred on the whole chart, title or not; the key of a line is a stretch of
// the line with its marker, outlined as the file says; other kinds keep a square.
TEST(PptxCharts, SideLegendsAndTheirKeys) {
    const std::string title =
        "<c:title><c:tx><c:rich><a:p><a:r><a:rPr sz='1800'/><a:t>Time course</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    // The line is red and 2 points wide; the marker is filled in the same red but outlined in
    // 112233 at 0.75 points, so the key can be seen to take the outline from the marker and not
    // from the line.
    const std::string look = "<c:spPr><a:ln w='25400'><a:solidFill><a:srgbClr val='C0504D'/></a:solidFill></a:ln></c:spPr>"
                             "<c:marker><c:symbol val='circle'/><c:size val='6'/><c:spPr><a:solidFill><a:srgbClr val='C0504D'/>"
                             "</a:solidFill><a:ln w='9525'><a:solidFill><a:srgbClr val='112233'/></a:solidFill></a:ln></c:spPr></c:marker>";
    const std::string legend = "<c:legend><c:legendPos val='r'/></c:legend>";
    // A 400 × 200 pt frame at (10, 10); the legend's text is 10 pt in rows of 14.
    const auto lines = chartAnnotsWith(title + legend, "<c:lineChart>" + namedSeries("Viability", {98, 72}, {"0 h", "6 h"}, look) +
                                                           "</c:lineChart><c:catAx/><c:valAx/>");
    const JSONValue::Object* name = textNamed(lines, "Viability");
    ASSERT_TRUE(name);
    // The text's line is 12 points high at size 10, so its middle is 6 below its y. That must be
    // the middle of the frame, 110, with no shift for the title above the plot.
    EXPECT_NEAR(num(*name, "y") + 6, 10 + 100, 0.01) << "the row's middle on the chart's middle";
    const JSONValue::Object* stretch = nullptr;
    const JSONValue::Object* dot = nullptr;
    for (const auto& annot : lines) {
        // The series itself is drawn as a polygon, so the one thing of type "line" in its colour
        // is the stretch in the legend's key.
        if (str(annot, "type") == "line" && str(annot, "color") == "#C0504D") stretch = &annot;
        // The points in the plot have ellipses as markers too. The key's marker is the one that
        // lies at most 30 points left of the name's start or beyond.
        if (str(annot, "type") == "ellipse" && num(annot, "x") > num(*name, "x") - 30) dot = &annot;
    }
    ASSERT_TRUE(stretch && dot);
    // The key's line is 22 points long and level, on the same middle as the text, and ends before
    // the name begins.
    EXPECT_NEAR(num(*stretch, "x2") - num(*stretch, "x"), 22, 0.01);
    EXPECT_DOUBLE_EQ(num(*stretch, "y"), num(*stretch, "y2"));
    EXPECT_NEAR(num(*stretch, "y"), 10 + 100, 0.01);
    EXPECT_LT(num(*stretch, "x2"), num(*name, "x"));
    // The marker is 6 points wide, so x + 3 is its middle, which has to meet the middle of the
    // stretch.
    EXPECT_NEAR(num(*dot, "x") + 3, (num(*stretch, "x") + num(*stretch, "x2")) / 2, 0.01) << "the marker on the key's middle";
    EXPECT_DOUBLE_EQ(num(*dot, "w"), 6);
    EXPECT_EQ(str(*dot, "color"), "#112233");
    EXPECT_DOUBLE_EQ(num(*dot, "size"), 0.75);

    const auto bars = chartAnnotsWith(legend, "<c:barChart>" + namedSeries("CD4", {1, 2}, {"a", "b"}) + "</c:barChart><c:catAx/><c:valAx/>");
    int squares = 0;
    // Bars keep a key of 6 by 6 points. Checking both sides keeps the plot's bars and frame out of
    // the count.
    for (const auto& annot : bars) squares += str(annot, "type") == "rect" && num(annot, "w") == 6 && num(annot, "h") == 6;
    EXPECT_EQ(squares, 1);
}

// An axis's labels take their size and colour from the axis's own text properties, not from its title's.
TEST(PptxCharts, AxisLabelsTakeTheirOwnTextProperties) {
    // The title's properties name no size and come before the axis's own in the second axis. If
    // the reader took the first text properties it met, the labels would miss the 12 points and
    // the grey colour set below.
    const std::string axisTitle = "<c:title><c:tx><c:rich><a:p><a:pPr><a:defRPr b='0'/></a:pPr><a:r><a:rPr b='0'/><a:t>Y</a:t>"
                                  "</a:r></a:p></c:rich></c:tx></c:title>";
    const std::string labels = "<c:txPr><a:p><a:pPr><a:defRPr sz='1200'><a:solidFill><a:srgbClr val='404040'/></a:solidFill>"
                               "</a:defRPr></a:pPr></a:p></c:txPr>";
    // Two value axes: the first goes across and the second, the one with the title, goes up. Both
    // have the same label properties.
    const auto annots = chartAnnotsWith("", "<c:scatterChart>" + series({2, 4, 12}, {}, "yVal") + "</c:scatterChart>"
                                            "<c:valAx>" + labels + "</c:valAx><c:valAx>" + axisTitle + labels + "</c:valAx>");
    // The largest value, 12, has 12.6 with its room. Steps of 1 would take thirteen intervals, so
    // the step is 2 and the label at the top reads 14.
    const JSONValue::Object* top = textNamed(annots, "14");
    ASSERT_TRUE(top);
    EXPECT_DOUBLE_EQ(num(*top, "size"), 12);
    EXPECT_EQ(str(*top, "color"), "#404040");
    const JSONValue::Object* title = textNamed(annots, "Y");
    ASSERT_TRUE(title);
    // The title keeps its default of 10 points, and the labels' size of 12 must not reach it.
    EXPECT_DOUBLE_EQ(num(*title, "size"), 10);
    // Where LibreOffice puts the plot: the title's band of 2.6 times its size and the labels left of it,
    // and the plot's right end clear by half its last label across, centred on that end.
    const JSONValue::Object* frame = nullptr;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "rect" && str(annot, "fillColor") == "transparent") frame = &annot;
    }
    ASSERT_TRUE(frame);
    // From the left: the frame's 10, the margin of 8, the title's band of 10 × 2.6 = 26, the width
    // of the widest label, and a gap of 12 × 0.6 = 7.2.
    EXPECT_NEAR(num(*frame, "x"), 10 + 8 + 10 * 2.6 + num(*top, "w") + 12 * 0.6, 0.01);
    const JSONValue::Object* last = nullptr;  // the rightmost label across
    for (const auto& annot : annots) {
        // A label across is a text that starts below the plot's lower edge. Of these the one with
        // the largest x is the last tick's.
        if (str(annot, "type") == "text" && num(annot, "y") > num(*frame, "y") + num(*frame, "h") &&
            (!last || num(annot, "x") > num(*last, "x")))
            last = &annot;
    }
    ASSERT_TRUE(last);
    // The sum takes the label's box to be one text size, 12 points, wider than the text. Half of
    // the rest is what would stick out past the plot, so the plot ends that much before the margin
    // at 402.
    EXPECT_NEAR(num(*frame, "x") + num(*frame, "w"), 10 + 400 - 8 - (num(*last, "w") - 12) / 2, 0.01) << str(*last, "text");

    // An axis across without tick marks has its labels right under the plot, which reaches lower.
    const auto unmarked = chartAnnotsWith("", "<c:scatterChart>" + series({2, 4, 12}, {}, "yVal") + "</c:scatterChart>"
                                              "<c:valAx><c:majorTickMark val='none'/>" + labels + "</c:valAx><c:valAx>" +
                                              axisTitle + labels + "</c:valAx>");
    const JSONValue::Object* lower = nullptr;
    for (const auto& annot : unmarked) {
        if (str(annot, "type") == "rect" && str(annot, "fillColor") == "transparent") lower = &annot;
    }
    ASSERT_TRUE(lower);
    // Without marks the labels move up to the plot, and the plot uses the 4.25 points they took.
    EXPECT_NEAR(num(*lower, "y") + num(*lower, "h") - (num(*frame, "y") + num(*frame, "h")), 4.25, 0.01) << "the marks' length";
}

// Charts as pptxgenjs writes them (12 pt Arial on the axes, an 18 pt Arial title, a legend in the theme's
// Calibri), each plot where LibreOffice lays it out in its render of the same chart, measured from that
// render to within three quarters of a point: the plot's sides, or the circle of a pie.
TEST(PptxCharts, PlotsSitWhereLibreOfficeLaysThemOut) {
    // The measured positions depend on text widths. The test is skipped unless both font files are
    // present, since another face would shift the plot without anything being wrong.
    for (const char* file : {"/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"}) {
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed: the labels would measure in another face";
    }
    const std::string arial = "<a:latin typeface='Arial'/>";
    // The size is given in points and written in hundredths of a point, as the format wants it.
    auto textProps = [&](int size) {
        return "<c:txPr><a:bodyPr/><a:p><a:pPr><a:defRPr sz='" + std::to_string(size * 100) + "'>" + arial +
               "</a:defRPr></a:pPr></a:p></c:txPr>";
    };
    auto title = [&](const char* text) {
        return "<c:title><c:tx><c:rich><a:p><a:pPr><a:defRPr sz='1800'>" + arial + "</a:defRPr></a:pPr><a:r><a:rPr sz='1800'>" +
               arial + "</a:rPr><a:t>" + text + "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    };
    auto legend = [](const char* pos) { return "<c:legend><c:legendPos val='" + std::string(pos) + "'/></c:legend>"; };
    const std::string axes = "<c:catAx><c:majorTickMark val='out'/>" + textProps(12) + "</c:catAx><c:valAx><c:majorGridlines/>"
                             "<c:majorTickMark val='out'/>" + textProps(12) + "</c:valAx>";
    const std::vector<std::string> days = {"Day 0", "Day 7", "Day 14", "Day 21"}, hours = {"0 h", "6 h", "12 h", "24 h", "48 h"};
    const std::string cells = namedSeries("CD4", {12.5, 25.1, 31.7, 28.4}, days) + namedSeries("CD8", {8.2, 14.9, 22.3, 19.6}, days);
    struct Case {
        const char* name;
        double w, h;  // the frame, in points
        std::string chart, plotArea;
        double left, top, right, bottom;  // LibreOffice's plot, from the frame's corner
    } cases[] = {
        {"columns", 331.2, 345.6, title("Cells per µL") + legend("b"),
         "<c:barChart><c:barDir val='col'/>" + cells + "</c:barChart>" + axes, 27.21, 55.11, 324.57, 298.12},
        {"stacked bars", 331.2, 345.6, title("Stacked") + legend("r"),
         "<c:barChart><c:barDir val='bar'/><c:grouping val='stacked'/><c:overlap val='100'/>" + cells + "</c:barChart>" + axes,
         51.96, 48.67, 279.87, 318.81},
        {"lines", 331.2, 180, title("Time course") + legend("r"),
         "<c:lineChart>" + namedSeries("Viability", {98, 95, 91, 84, 72}, hours) +
             namedSeries("Apoptosis", {2, 4, 8, 14, 25}, hours) + "</c:lineChart>" + axes,
         33.96, 48.5, 246.73, 156.5},
        {"pie", 216, 180, legend("r"),
         "<c:pieChart>" + namedSeries("Subsets", {62, 18, 12, 8}, {"T", "B", "NK", "Other"}) + "</c:pieChart>",
         4.31, 8.59, 167.05, 171.33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The part is built for each case, since the title, the legend and the plot area differ,
        // and so does the frame's size below.
        DeckOptions options = withParts({{"rIdC", "charts/chart1.xml|" + chartPartWith(c.chart, c.plotArea)}});
        // Replaces the deck's theme with one whose body face is Calibri. The legend names no face
        // of its own, so its width, and with it the room left for the plot, follows from this
        // theme.
        options.extraParts["ppt/theme/theme1.xml"] =
            themeXml(options.themeColors, "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Calibri Light'/></a:majorFont>"
                                          "<a:minorFont><a:latin typeface='Calibri'/></a:minorFont></a:fontScheme>");
        // Points become EMU at 12700 each. The product is rounded because sizes such as 331.2 have
        // no exact binary form, and cutting it off could lose a unit.
        const std::string ext = "cx='" + std::to_string(int64_t(std::lround(c.w * 12700))) + "' cy='" +
                                std::to_string(int64_t(std::lround(c.h * 12700))) + "'";
        const auto annots = slideAnnots(frameXml(kChartRef, ext), options);
        // The extremes start out at infinity, so a chart in which neither a slice nor a plot frame
        // turns up fails the comparisons below instead of passing by chance.
        double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (const auto& annot : annots) {
            // A pie has no plot frame, so its box is gathered from the points along the outlines
            // of its slices.
            if (std::string(c.name) == "pie") {
                if (str(annot, "type") != "bezier") continue;
                for (const auto& [px, py] : outlinePoints(annot)) {
                    left = std::min(left, px), right = std::max(right, px), top = std::min(top, py), bottom = std::max(bottom, py);
                }
            } else if (str(annot, "type") == "rect" && str(annot, "fillColor") == "transparent") {
                left = num(annot, "x"), top = num(annot, "y"), right = left + num(annot, "w"), bottom = top + num(annot, "h");
            }
        }
        // The expected sides are counted from the frame's corner, which lies at (10, 10) on the
        // slide.
        EXPECT_NEAR(left - 10, c.left, 0.75);
        EXPECT_NEAR(top - 10, c.top, 0.75);
        EXPECT_NEAR(right - 10, c.right, 0.75);
        EXPECT_NEAR(bottom - 10, c.bottom, 0.75);
        if (std::string(c.name) != "lines") continue;
        // The labels as far from the axes as LibreOffice sets them: the values' right ends 7.2 pt left of
        // the axis up, the categories' boxes 6.75 pt below the plot (the marks and a little room).
        const JSONValue::Object* top120 = textNamed(annots, "120");
        const JSONValue::Object* first = textNamed(annots, "0 h");
        ASSERT_TRUE(top120 && first);
        // The right end of the value label stands 12 × 0.6 = 7.2 points left of the plot, while
        // the categories start 4.25 + 2.5 = 6.75 points below it.
        EXPECT_NEAR(num(*top120, "x") + num(*top120, "w"), left - 12 * 0.6, 0.01);
        EXPECT_NEAR(num(*first, "y"), bottom + 4.25 + 2.5, 0.01);
    }
}

// A chart's text is set in the face its own properties name, else the chart's, else the theme's body
// face, as a slide's run that names none; never in the default sans when the deck names a face.
TEST(PptxCharts, TextsTakeTheFaceTheyNameElseTheChartsElseTheThemes) {
    // The heading and body faces have different names, neither a likely default, so a wrong choice
    // shows in the result.
    const std::string fonts = "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Head Face'/></a:majorFont>"
                              "<a:minorFont><a:latin typeface='Body Face'/></a:minorFont></a:fontScheme>";
    // The chart's own text properties, if there are any, go behind the chart element. The category
    // axis names Liberation Mono itself, and the legend and the value axis name nothing, so the
    // three sources can be told apart in one chart.
    auto chart = [&](std::string_view chartText) {
        const std::string plotArea = "<c:barChart>" + namedSeries("CD4", {3, 7}, {"Day 0", "Day 7"}) +
                                     "</c:barChart><c:catAx><c:txPr><a:p><a:pPr><a:defRPr><a:latin typeface='Liberation Mono'/>"
                                     "</a:defRPr></a:pPr></a:p></c:txPr></c:catAx><c:valAx/>";
        const std::string part = "<c:chartSpace xmlns:c='http://schemas.openxmlformats.org/drawingml/2006/chart' " +
                                 std::string(kNs) + "><c:chart><c:legend><c:legendPos val='b'/></c:legend><c:plotArea>" +
                                 plotArea + "</c:plotArea></c:chart>" + std::string(chartText) + "</c:chartSpace>";
        DeckOptions options = withParts({{"rIdC", "charts/chart1.xml|" + part}});
        options.extraParts["ppt/theme/theme1.xml"] = themeXml(options.themeColors, fonts);
        return slideAnnots(frameXml(kChartRef, "cx='5080000' cy='2540000'"), options);
    };
    const auto themed = chart("");
    struct Case { const char* text; const char* face; bool mono; };
    // "CD4" is the legend's entry and "5" a tick of the value axis; both fall back to the theme's
    // body face. "Day 7" is on the category axis, whose own face is marked as monospaced as well.
    for (const Case& c : {Case{"CD4", "Body Face", false}, Case{"5", "Body Face", false}, Case{"Day 7", "Liberation Mono", true}}) {
        const JSONValue::Object* label = textNamed(themed, c.text);
        ASSERT_TRUE(label) << c.text;
        EXPECT_EQ(str(*label, "fontName"), c.face) << c.text;
        EXPECT_EQ(has(*label, "mono"), c.mono) << c.text;
    }
    // "+mj-lt" stands for the theme's heading face in Latin text, so the name has to be looked up
    // in the theme and not passed on as it is.
    const auto own = chart("<c:txPr><a:p><a:pPr><a:defRPr><a:latin typeface='+mj-lt'/></a:defRPr></a:pPr></a:p></c:txPr>");
    const JSONValue::Object* legend = textNamed(own, "CD4");
    ASSERT_TRUE(legend);
    EXPECT_EQ(str(*legend, "fontName"), "Head Face") << "the chart's own text properties, naming the theme's heading face";
    const JSONValue::Object* category = textNamed(own, "Day 0");
    ASSERT_TRUE(category);
    // The category axis still has its own face although the chart now names one: the closer
    // setting wins.
    EXPECT_EQ(str(*category, "fontName"), "Liberation Mono");
}

// The category axis is drawn in its own line with the tick marks its file asks for: between the
// categories, outside, inside or across the plot's edge; none are drawn where it says "none".
TEST(PptxCharts, TheCategoryAxisHasItsLineAndTickMarks) {
    // The grey 888888 marks what belongs to the axis. The gridlines and the other axis have other
    // colours, so a search by this one finds the axis and its marks alone.
    const std::string catLine = "<c:spPr><a:ln w='12700'><a:solidFill><a:srgbClr val='888888'/></a:solidFill></a:ln></c:spPr>";
    struct Case {
        const char* barDir;
        const char* mark;
        double outside, inside;
    };
    // Marks 4.25 pt long, LibreOffice's 1.5 mm.
    for (const Case& c : {Case{"col", "out", 4.25, 0}, Case{"col", "in", 0, 4.25}, Case{"col", "cross", 4.25, 4.25},
                          Case{"bar", "out", 4.25, 0}, Case{"col", "none", 0, 0}}) {
        SCOPED_TRACE(std::string(c.barDir) + " " + c.mark);
        const auto annots = chartAnnotsWith(
            "", std::string("<c:barChart><c:barDir val='") + c.barDir + "'/>" +
                    namedSeries("A", {1, 2, 3}, {"one", "two", "three"}) + "</c:barChart><c:catAx><c:majorTickMark val='" +
                    c.mark + "'/>" + catLine + "</c:catAx><c:valAx/>");
        // In a column chart the category axis goes across, in a bar chart it goes up. The
        // measurements below swap x and y accordingly.
        const bool across = std::string_view(c.barDir) == "col";
        std::vector<const JSONValue::Object*> axis, marks;
        for (const auto& annot : annots) {
            if (str(annot, "type") != "line" || str(annot, "color") != "#888888") continue;
            // The extent is taken along the axis: the axis line is far longer than 10 points,
            // while a mark stands at right angles to it and has no extent in that direction.
            const double along = across ? std::abs(num(annot, "x2") - num(annot, "x")) : std::abs(num(annot, "y2") - num(annot, "y"));
            (along > 10 ? axis : marks).push_back(&annot);
        }
        ASSERT_EQ(axis.size(), 1u) << "the axis line in its own colour";
        EXPECT_DOUBLE_EQ(num(*axis[0], "size"), 1);
        // With "none" the axis line is still there, but without marks, so there is nothing more to
        // measure.
        if (c.outside + c.inside == 0) {
            EXPECT_TRUE(marks.empty());
            continue;
        }
        // The marks stand between the categories and not on their middles, so three categories
        // have four of them.
        ASSERT_EQ(marks.size(), 4u) << "one at each side of each of three categories";
        // Marks evenly spaced along the axis, from its one end to the other.
        auto at = [&](const JSONValue::Object& m) { return across ? num(m, "x") : num(m, "y"); };
        // The line may be drawn from either end, so the smaller and the larger coordinate are
        // taken as its start and end.
        const double start = across ? std::min(num(*axis[0], "x"), num(*axis[0], "x2")) : std::min(num(*axis[0], "y"), num(*axis[0], "y2"));
        const double end = across ? std::max(num(*axis[0], "x"), num(*axis[0], "x2")) : std::max(num(*axis[0], "y"), num(*axis[0], "y2"));
        EXPECT_NEAR(at(*marks.front()), start, 1e-9);
        EXPECT_NEAR(at(*marks.back()), end, 1e-9);
        EXPECT_NEAR(at(*marks[1]) - at(*marks[0]), (end - start) / 3, 1e-9);
        // Outside is below a column chart's axis and left of a bar chart's.
        const double axisAt = across ? num(*axis[0], "y") : num(*axis[0], "x");
        // lo and hi are the two ends of the first mark at right angles to the axis, whichever way
        // it was drawn.
        const double lo = across ? std::min(num(*marks[0], "y"), num(*marks[0], "y2")) : std::min(num(*marks[0], "x"), num(*marks[0], "x2"));
        const double hi = across ? std::max(num(*marks[0], "y"), num(*marks[0], "y2")) : std::max(num(*marks[0], "x"), num(*marks[0], "x2"));
        // Below a column chart's axis means a larger y, left of a bar chart's a smaller x, so the
        // side that counts as outside changes from hi to lo. For "out" this gives 4.25 here and 0
        // on the other side.
        EXPECT_NEAR(across ? hi - axisAt : axisAt - lo, c.outside, 1e-9);
        EXPECT_NEAR(across ? axisAt - lo : hi - axisAt, c.inside, 1e-9);
    }
}

// A value axis has the tick marks its file asks for (outside when it names none), and its labels up
// stand 0.6 of their size off the marks outside, as LibreOffice sets them: closer to an axis whose
// marks are not outside. A scatter chart's axis across is a value axis too.
TEST(PptxCharts, ValueAxesHaveTheTickMarksTheirFileAsksFor) {
    const std::string valLine = "<c:spPr><a:ln w='12700'><a:solidFill><a:srgbClr val='888888'/></a:solidFill></a:ln></c:spPr>";
    // An empty name writes no element at all, which tests the default and not an empty value.
    auto markOf = [](const char* mark) { return *mark ? std::string("<c:majorTickMark val='") + mark + "'/>" : std::string(); };
    // Collects the marks of one axis. Marks of the axis up are level lines and marks of the axis
    // across are upright ones, and the limit of 10 points leaves out the axis lines, which have
    // the same colour.
    auto shortLines = [](const std::vector<JSONValue::Object>& annots, bool across) {
        std::vector<const JSONValue::Object*> out;
        for (const auto& a : annots) {
            if (str(a, "type") != "line" || str(a, "color") != "#888888") continue;
            const double dx = std::abs(num(a, "x2") - num(a, "x")), dy = std::abs(num(a, "y2") - num(a, "y"));
            if ((across ? dy == 0 : dx == 0) && std::max(dx, dy) <= 10) out.push_back(&a);
        }
        return out;
    };
    struct Case {
        const char* mark;
        double outside, inside;
    };
    // A name that the format does not know, such as "sideways", is treated like a missing one: the
    // marks go outside.
    for (const Case& c : {Case{"", 4.25, 0}, Case{"out", 4.25, 0}, Case{"in", 0, 4.25}, Case{"cross", 4.25, 4.25},
                          Case{"none", 0, 0}, Case{"sideways", 4.25, 0}}) {
        SCOPED_TRACE(std::string("mark '") + c.mark + "'");
        const auto annots = chartAnnotsWith("", "<c:barChart><c:barDir val='col'/>" + namedSeries("A", {1, 2, 3}, {"one", "two", "three"}) +
                                                    "</c:barChart><c:catAx/><c:valAx>" + markOf(c.mark) + valLine + "</c:valAx>");
        const JSONValue::Object* axis = nullptr;
        // The axis line is the upright one longer than 10 points; the marks in the same colour are
        // level.
        for (const auto& a : annots)
            if (str(a, "type") == "line" && str(a, "color") == "#888888" && num(a, "x") == num(a, "x2") &&
                std::abs(num(a, "y2") - num(a, "y")) > 10)
                axis = &a;
        ASSERT_TRUE(axis);
        const double axisX = num(*axis, "x");
        const auto marks = shortLines(annots, true);
        std::vector<const JSONValue::Object*> labels;
        // Labels set to the right belong to the value axis up. The categories' labels below the
        // plot are set otherwise, so they stay out of the list.
        for (const auto& a : annots)
            if (str(a, "type") == "text" && str(a, "textAlign") == "right") labels.push_back(&a);
        ASSERT_GE(labels.size(), 3u);
        // There is one mark for each label, or no mark at all when the file says "none".
        EXPECT_EQ(marks.size(), c.outside + c.inside > 0 ? labels.size() : 0u);
        for (const JSONValue::Object* m : marks) {
            EXPECT_NEAR(std::min(num(*m, "x"), num(*m, "x2")), axisX - c.outside, 1e-9);
            EXPECT_NEAR(std::max(num(*m, "x"), num(*m, "x2")), axisX + c.inside, 1e-9);
        }
        // The gap is 6 points, 0.6 of the size of 10, when the marks are 4.25 long outside. Where
        // no mark is outside the labels move in by that length, to a gap of 1.75.
        for (const JSONValue::Object* label : labels)
            EXPECT_NEAR(axisX - (num(*label, "x") + num(*label, "w")), 10 * 0.6 - 4.25 + c.outside, 1e-9) << str(*label, "text");
    }
    // Both axes of a scatter chart get the same setting. Upright marks belong to the axis across
    // and level ones to the axis up, so each is checked by itself.
    for (const char* mark : {"out", "none"}) {
        SCOPED_TRACE(std::string("scatter ") + mark);
        const auto annots = chartAnnotsWith("", "<c:scatterChart><c:scatterStyle val='marker'/>" + series({1, 2, 3}, "", "yVal") +
                                                    "</c:scatterChart><c:valAx>" + markOf(mark) + valLine + "</c:valAx><c:valAx>" +
                                                    markOf(mark) + valLine + "</c:valAx>");
        const bool none = std::string_view(mark) == "none";
        EXPECT_EQ(shortLines(annots, false).empty(), none) << "marks below the axis across";
        EXPECT_EQ(shortLines(annots, true).empty(), none) << "marks left of the axis up";
    }
}

// A scatter chart's axis across has its own line and marks in the colour and width its file gives,
// painted over the gridline at the bottom of the plot, as the value axis up has; none when its line
// is noFill, or when the axis is deleted.
TEST(PptxCharts, AScatterChartsAxisAcrossHasItsOwnLine) {
    // The gridlines are in D9D9D9 and the axis up in 222222, so a line in 888888 can only come
    // from the axis across that each case sets up.
    const std::string grid = "<c:majorGridlines><c:spPr><a:ln w='12700'><a:solidFill><a:srgbClr val='D9D9D9'/></a:solidFill></a:ln>"
                             "</c:spPr></c:majorGridlines>";
    auto lineOf = [](const char* fill) { return std::string("<c:spPr><a:ln w='25400'>") + fill + "</a:ln></c:spPr>"; };
    const std::string upAxis = "<c:valAx><c:axPos val='l'/>" + grid + lineOf("<a:solidFill><a:srgbClr val='222222'/></a:solidFill>") +
                               "</c:valAx>";
    struct Case {
        const char* name;
        std::string across;
        bool drawn;
    };
    for (const Case& c : {Case{"coloured", lineOf("<a:solidFill><a:srgbClr val='888888'/></a:solidFill>"), true},
                          Case{"noFill", lineOf("<a:noFill/>"), false},
                          Case{"deleted", "<c:delete val='1'/>" + lineOf("<a:solidFill><a:srgbClr val='888888'/></a:solidFill>"), false}}) {
        SCOPED_TRACE(c.name);
        const auto annots = chartAnnotsWith("", "<c:scatterChart><c:scatterStyle val='marker'/>" + series({2, 4, 6}, "", "yVal") +
                                                    "</c:scatterChart><c:valAx><c:axPos val='b'/><c:majorTickMark val='out'/>" +
                                                    c.across + "</c:valAx>" + upAxis);
        // The lowest gridline across is the one the axis lies on.
        std::optional<size_t> lowestGrid;
        // Works with indices and not with pointers, since the place in the list is the order of
        // painting, which is compared further down. The largest y is the lowest line.
        for (size_t i = 0; i < annots.size(); ++i) {
            const auto& a = annots[i];
            if (str(a, "type") == "line" && str(a, "color") == "#D9D9D9" && num(a, "y") == num(a, "y2") &&
                (!lowestGrid || num(a, "y") > num(annots[*lowestGrid], "y")))
                lowestGrid = i;
        }
        ASSERT_TRUE(lowestGrid);
        const auto& gridLine = annots[*lowestGrid];
        std::vector<size_t> axis, marks;
        for (size_t i = 0; i < annots.size(); ++i) {
            const auto& a = annots[i];
            if (str(a, "type") != "line" || str(a, "color") != "#888888") continue;
            (std::abs(num(a, "x2") - num(a, "x")) > 10 ? axis : marks).push_back(i);
        }
        // With noFill, or when the axis is deleted, no long line in its colour may appear. The
        // gridline at the bottom is still there, as the ASSERT above has shown.
        if (!c.drawn) {
            EXPECT_TRUE(axis.empty());
            continue;
        }
        ASSERT_EQ(axis.size(), 1u);
        const auto& across = annots[axis[0]];
        // A larger index means painted later, so the axis covers the gridline that lies in the
        // same place.
        EXPECT_GT(axis[0], *lowestGrid) << "painted over the gridline";
        // 25400 EMU is 2 points, and the marks at the end take the same width as the line.
        EXPECT_DOUBLE_EQ(num(across, "size"), 2);
        EXPECT_NEAR(num(across, "y"), num(gridLine, "y"), 1e-9);
        EXPECT_NEAR(num(across, "y2"), num(gridLine, "y2"), 1e-9);
        // The ends are compared by the smaller and the larger x, so it does not matter in which
        // direction either line is drawn.
        EXPECT_NEAR(std::min(num(across, "x"), num(across, "x2")), std::min(num(gridLine, "x"), num(gridLine, "x2")), 1e-9);
        EXPECT_NEAR(std::max(num(across, "x"), num(across, "x2")), std::max(num(gridLine, "x"), num(gridLine, "x2")), 1e-9);
        EXPECT_FALSE(marks.empty()) << "its tick marks in its own colour too";
        for (size_t m : marks) EXPECT_DOUBLE_EQ(num(annots[m], "size"), 2);
    }
}

// An axis title reads upwards beside the labels up, its middle level with the plot's, or across
// below the labels across, within the plot's width; the plot makes room for both. A text turns about
// its origin, so the box it draws is found from its layout.
TEST(PptxCharts, AxisTitlesStandBesideAndBelowTheirLabels) {
    const auto title = [](const char* text) {
        return "<c:title><c:tx><c:rich><a:p><a:r><a:rPr sz='1000'/><a:t>" + std::string(text) +
               "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    };
    // The gridlines are drawn in a colour of their own, so that the test can read the plot's
    // extent from them.
    const std::string grid = "<c:majorGridlines><c:spPr><a:ln w='12700'><a:solidFill><a:srgbClr val='D9D9D9'/></a:solidFill>"
                             "</a:ln></c:spPr></c:majorGridlines>";
    const std::string up = title("Events per µL"), across = title("Days after stain");
    const std::string columns = namedSeries("A", {10, 20, 35}, {"one", "two", "three"});
    // The axis that goes up is the value axis of a column chart, the category axis of a bar chart
    // and the second value axis of a scatter chart. The title "Events per µL" goes with it in each
    // case.
    struct Case {
        const char* name;
        std::string plotArea;
    } cases[] = {
        {"columns", "<c:barChart><c:barDir val='col'/>" + columns + "</c:barChart><c:catAx>" + across + "</c:catAx><c:valAx>" + grid +
                        up + "</c:valAx>"},
        {"bars", "<c:barChart><c:barDir val='bar'/>" + columns + "</c:barChart><c:catAx>" + up + "</c:catAx><c:valAx>" + grid +
                     across + "</c:valAx>"},
        {"scatter", "<c:scatterChart><c:scatterStyle val='marker'/>" + series({2, 4, 12}, "", "yVal") + "</c:scatterChart><c:valAx>" +
                        grid + across + "</c:valAx><c:valAx>" + grid + up + "</c:valAx>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto annots = chartAnnotsWith("", c.plotArea);  // a 400 × 200 frame at (10, 10)
        const JSONValue::Object* upTitle = textNamed(annots, "Events per µL");
        const JSONValue::Object* acrossTitle = textNamed(annots, "Days after stain");
        ASSERT_TRUE(upTitle && acrossTitle);
        ASSERT_NEAR(num(*upTitle, "rotation"), -90, 1e-9);
        EXPECT_FALSE(has(*acrossTitle, "rotation"));
        // Lines across give the plot's width by their length and its height by their places, and
        // lines up the other way round. So one set of gridlines is enough for all four sides.
        double gridTop = INFINITY, gridBottom = -INFINITY, gridLeft = INFINITY, gridRight = -INFINITY;
        double upLabelsLeft = INFINITY, acrossLabelsBottom = -INFINITY;
        std::vector<const JSONValue::Object*> upLabels;
        for (const auto& a : annots) {
            if (str(a, "type") == "line" && str(a, "color") == "#D9D9D9") {
                gridTop = std::min({gridTop, num(a, "y"), num(a, "y2")}), gridBottom = std::max({gridBottom, num(a, "y"), num(a, "y2")});
                gridLeft = std::min({gridLeft, num(a, "x"), num(a, "x2")}), gridRight = std::max({gridRight, num(a, "x"), num(a, "x2")});
            }
            // The titles are texts as well. Counted among the labels they would be compared with
            // themselves, so they are left out first.
            if (&a == upTitle || &a == acrossTitle || str(a, "type") != "text") continue;
            // Right-aligned labels stand beside the axis up. The others are below the plot, and
            // their lower edge is taken as 1.2 times the text size under y.
            if (str(a, "textAlign") == "right") upLabels.push_back(&a);
            else acrossLabelsBottom = std::max(acrossLabelsBottom, num(a, "y") + 1.2 * num(a, "size"));
        }
        // Laid out as on the page, where a point of the slide is PT_TO_PX pixels; lengths back in points.
        const auto laid = [](const JSONValue::Object& annot) {
            // Builds the record the page would lay out. The width is converted to pixels and the
            // size stays in points; a fixed width without wrapping gives one line in the box the
            // importer chose.
            Annotation record;
            record.type = "text";
            record.size = num(annot, "size");
            record.w = num(annot, "w") * TextLayout::PT_TO_PX;
            record.text = std::optional<std::string>(str(annot, "text"));
            record.textAlign = std::optional<std::string>(str(annot, "textAlign"));
            record.autoWidth = false;
            record.noWrap = true;
            return TextLayout::layout(LayoutRender::textModel(record));
        };
        const auto laidHeight = [&](const JSONValue::Object& annot) {
            const std::optional<TextLayout::Result> result = laid(annot);
            // If the text cannot be laid out the height is NAN, every comparison with it is false,
            // and the checks below fail.
            return result ? result->bh / TextLayout::PT_TO_PX : NAN;
        };
        // A label up is set right in its box: its ink starts where its first run does.
        for (const JSONValue::Object* label : upLabels) {
            const std::optional<TextLayout::Result> result = laid(*label);
            // lx is where the run starts inside the box, in pixels. Since the label is set to the
            // right, the box may begin well before the text does, and the title only has to keep
            // clear of the text.
            if (result && !result->runsLocal.empty()) upLabelsLeft = std::min(upLabelsLeft, num(*label, "x") + result->runsLocal.front().lx / TextLayout::PT_TO_PX);
        }
        ASSERT_LT(gridTop, gridBottom);
        // Both must have been found. Left at infinity they would let the checks on clearance pass
        // without a label to compare.
        ASSERT_TRUE(std::isfinite(upLabelsLeft) && std::isfinite(acrossLabelsBottom));
        // Up: turned a quarter back about (x, y), the box runs up from the origin and right by its height.
        const double ux = num(*upTitle, "x"), uy = num(*upTitle, "y");
        EXPECT_GE(ux, 10 - 1e-9) << "inside the frame";
        EXPECT_LE(ux + laidHeight(*upTitle), upLabelsLeft) << "clear of the labels up";
        // After the turn the title's width runs upwards from uy, so its middle is uy - w / 2. It
        // may be off the plot's middle by a tenth of the plot's height.
        EXPECT_NEAR(uy - num(*upTitle, "w") / 2, (gridTop + gridBottom) / 2, 0.1 * (gridBottom - gridTop));
        // Across: below the labels across, inside the frame, its middle over the plot.
        const double ay = num(*acrossTitle, "y");
        EXPECT_GE(ay, acrossLabelsBottom) << "clear of the labels across";
        // 210 is the lower edge of the frame: 10 for its place and 200 for its height.
        EXPECT_LE(ay + laidHeight(*acrossTitle), 210 + 1e-9) << "inside the frame";
        const double middle = num(*acrossTitle, "x") + num(*acrossTitle, "w") / 2;
        EXPECT_GT(middle, gridLeft);
        EXPECT_LT(middle, gridRight);
    }
}

// The grid holds the column definitions and the rows hold the cells. Both are pasted in as they
// stand, so a test can leave out the columns altogether.
std::string tableXml(std::string_view grid, std::string_view rows) {
    return "<a:tbl><a:tblPr/><a:tblGrid>" + std::string(grid) + "</a:tblGrid>" + std::string(rows) + "</a:tbl>";
}

TEST(PptxTables, RowsGrowToTheirTextInsideTheCellMargins) {
    // Rows of height 0, as pptxgenjs writes them, each cell with its own margins.
    auto cell = [](std::string_view text) {
        return "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:rPr sz='1400'/><a:t>" + std::string(text) +
               "</a:t></a:r></a:p></a:txBody><a:tcPr marL='127000' marR='127000' marT='63500' marB='63500'/></a:tc>";
    };
    const std::string rows = "<a:tr h='0'>" + cell("first") + "</a:tr><a:tr h='0'>" + cell("second") + "</a:tr>";
    // The frame has a height of 0 like the rows, so whatever height the table gets comes from its
    // text. The column of 2540000 EMU is 200 points wide, just as the frame.
    const auto annots = slideAnnots(frameXml(tableXml("<a:gridCol w='2540000'/>", rows), "cx='2540000' cy='0'"));
    std::vector<const JSONValue::Object*> texts, lefts;
    for (const auto& annot : annots) {
        if (str(annot, "type") == "text") texts.push_back(&annot);
        // The left border of a cell in the first column is an upright line at the frame's x of 10.
        // There is one for each row, and its two ends give the row's top and bottom.
        if (str(annot, "type") == "line" && num(annot, "x") == num(annot, "x2") && num(annot, "x") == 10) lefts.push_back(&annot);
    }
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(lefts.size(), 2u);
    // The margins are 127000 EMU, 10 points, at the sides and 63500, 5 points, above and below,
    // each added to the frame's corner at (10, 10).
    EXPECT_DOUBLE_EQ(num(*texts[0], "x"), 10 + 10) << "the cell's left margin, not the body's default";
    EXPECT_DOUBLE_EQ(num(*texts[0], "y"), 10 + 5);
    const double rowHeight = num(*lefts[0], "y2") - num(*lefts[0], "y");
    // The row must hold 14-point text and twice 5 points of margin, so more than 24. The upper
    // limit of 14 × 1.6 + 10 = 32.4 makes sure that there is one line and no second margin.
    EXPECT_GT(rowHeight, 14 + 10) << "a line of 14-point text and both margins";
    EXPECT_LT(rowHeight, 14 * 1.6 + 10);
    EXPECT_DOUBLE_EQ(num(*lefts[1], "y"), num(*lefts[0], "y2")) << "the second row starts where the first ends";
    // The second text is placed from where the first row ended after it had grown, and not from
    // the heights of 0 in the file.
    EXPECT_DOUBLE_EQ(num(*texts[1], "y"), num(*lefts[1], "y") + 5);

    // A cell without margins of its own has the format's, whatever insets its body gives.
    const std::string bare = "<a:tr h='0'><a:tc><a:txBody><a:bodyPr lIns='0' rIns='0' tIns='0' bIns='0'/><a:p><a:r><a:rPr sz='1400'/>"
                             "<a:t>bare</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc></a:tr>";
    const auto defaults = slideAnnots(frameXml(tableXml("<a:gridCol w='2540000'/>", bare), "cx='2540000' cy='0'"));
    const JSONValue::Object* bareText = textNamed(defaults, "bare");
    ASSERT_TRUE(bareText);
    // The format's default margins are 7.2 points at the sides and 3.6 above and below. The body's
    // insets of 0 must not replace them in a table cell.
    EXPECT_DOUBLE_EQ(num(*bareText, "x"), 10 + 7.2);
    EXPECT_DOUBLE_EQ(num(*bareText, "y"), 10 + 3.6);

    // A row the file makes taller than its text keeps its height; a centred cell centres its text.
    const std::string tall = "<a:tr h='1270000'><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:rPr sz='1000'/><a:t>x</a:t></a:r></a:p>"
                             "</a:txBody><a:tcPr anchor='ctr'/></a:tc></a:tr>";
    const auto centred = slideAnnots(frameXml(tableXml("<a:gridCol w='1270000'/>", tall)));
    ASSERT_TRUE(textNamed(centred, "x"));
    // The row is 100 points high. Set at the top the text would begin at 13.6, so a y beyond 50
    // shows that it was centred.
    EXPECT_GT(num(*textNamed(centred, "x"), "y"), 10 + 40);
    EXPECT_EQ(num(centred[0], "y2") - num(centred[0], "y"), 100) << "the left border spans the row";
}

TEST(PptxTables, GridCellsBordersAndText) {
    const std::string grid = "<a:gridCol w='1000000'/><a:gridCol w='3000000'/>";
    // The cell's fill, a half transparent red line on the left, none on the right and a very thin
    // blue one at the top. The bottom is not mentioned and gets the default grey.
    const std::string fill = "<a:tcPr><a:solidFill><a:srgbClr val='FFFF00'/></a:solidFill>"
                             "<a:lnL w='3175'><a:solidFill><a:srgbClr val='FF0000'><a:alpha val='50000'/></a:srgbClr></a:solidFill></a:lnL>"
                             "<a:lnR><a:noFill/></a:lnR><a:lnT w='1270'><a:solidFill><a:srgbClr val='0000FF'/></a:solidFill></a:lnT></a:tcPr>";
    const std::string rows = "<a:tr h='635000'><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>cell</a:t></a:r></a:p></a:txBody>" + fill +
                             "</a:tc><a:tc hMerge='1'/></a:tr>";
    const auto annots = slideAnnots(frameXml(tableXml(grid, rows), "cx='2540000' cy='1270000'"));
    // Background, three borders (right has noFill), the text; the merged cell draws nothing.
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_EQ(str(annots[0], "fillColor"), "#FFFF00");
    // The columns are in the proportion 1 to 3 and together wider than the frame. Scaled to its
    // 200 points, the first takes a quarter, 50.
    EXPECT_EQ(num(annots[0], "w"), 50) << "columns stretched to the 200-point frame";
    // Borders are drawn left, top, right, bottom. The left one has 3175 EMU, 0.25 points; the top
    // one asks for 0.1 and is raised to the same 0.25.
    EXPECT_EQ(num(annots[1], "size"), 0.25);
    EXPECT_EQ(num(annots[1], "strokeOpacity"), 0.5);
    EXPECT_EQ(num(annots[2], "size"), 0.25);
    // With the right border gone the fourth annotation is the bottom one, in the default grey.
    EXPECT_EQ(str(annots[3], "color"), "#808080");
    EXPECT_EQ(str(annots[4], "type"), "text");

    // The second cell starts in the second of three columns and asks for three, one more than
    // there are. The span has to be cut at the grid's end and not read beyond it.
    const auto span = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/><a:gridCol w='100'/><a:gridCol w='100'/>",
                                                    "<a:tr h='100'><a:tc/><a:tc gridSpan='3'/></a:tr>")));
    ASSERT_EQ(span.size(), 8u) << "two cells of four grey borders";
    // The second cell's borders are 4 to 7, so number 6 is its right one. It lies at the table's
    // edge, the frame's 10 and its width of 100.
    EXPECT_NEAR(num(span[6], "x"), 10 + 100, 1e-9) << "the span ends at the last column line";
    EXPECT_EQ(str(span[4], "color"), "#808080");
    EXPECT_EQ(num(span[4], "size"), 0.75);

    // The row has no height either, and still the cell is drawn with its four borders.
    const auto negative = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/>", "<a:tr><a:tc gridSpan='-5' rowSpan='0'/></a:tr>")));
    EXPECT_EQ(negative.size(), 4u) << "spans below one count as one";
    // Without the merge there would be eight borders. The continued cell draws nothing, as the
    // first one covers its place.
    const auto merged = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/><a:gridCol w='100'/>",
                                                      "<a:tr h='100'><a:tc gridSpan='2'/><a:tc hMerge='true'/></a:tr>")));
    EXPECT_EQ(merged.size(), 4u) << "hMerge true is a merge too";
    const auto flat = slideAnnots(frameXml(tableXml("<a:gridCol w='100'/>", "<a:tr/><a:tr/>")));
    EXPECT_TRUE(flat.empty()) << "rows without cells";
    // A cell for which the grid has no column cannot be placed and draws nothing.
    EXPECT_TRUE(slideAnnots(frameXml(tableXml("", "<a:tr><a:tc/></a:tr>"))).empty());
}

TEST(PptxGraphicFrames, ChartBeforeTable) {
    // One frame holds both a chart and a table. The chart can be read, so its single slice is the
    // only thing drawn.
    const auto annots = slideAnnots(
        frameXml(kChartRef + tableXml("<a:gridCol w='100'/>", "<a:tr h='1'><a:tc/></a:tr>"), "cx='2540000' cy='1270000'"),
        withParts({{"rIdC", "charts/chart1.xml|" + chartPart("<c:pieChart>" + series({1}) + "</c:pieChart>")}}));
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(str(annots[0], "type"), "bezier");
    // The same frame with a chart part that is not well-formed XML: now the table's one cell
    // shows, with its four borders.
    const auto fallsThrough = slideAnnots(
        frameXml(kChartRef + tableXml("<a:gridCol w='100'/>", "<a:tr h='1'><a:tc/></a:tr>")),
        withParts({{"rIdC", "charts/chart1.xml|<broken"}}));
    EXPECT_EQ(fallsThrough.size(), 4u) << "an unreadable chart part falls through to the table";
}

}  // namespace frames_test

namespace frames_test {

// One work budget covers the whole import, however the deck repeats or nests what it draws.
// Each case builds a deck whose frames, tables or slide list multiply a small part many times
// over; with a small budget the import stops at it and says so, instead of drawing every copy.
struct BudgetedImport {
    // The annotations of the pages follow one another in a single list, so their number can be
    // held against the budget directly.
    std::vector<JSONValue::Object> annots;  // of every page
    size_t pages = 0;
    std::vector<std::string> repairs;
};

BudgetedImport importWithin(std::vector<uint8_t> deck, uint64_t objects) {
    // The capture has to exist before the importer does, so that lines written while the deck is
    // opened are kept as well as those from the import.
    RepairLog::Capture capture;
    auto importer = SorPPTXImport::create(std::move(deck));
    // Throwing ends the test with a clear reason, where going on would dereference a null
    // importer.
    if (!importer) throw std::runtime_error("deck does not open");
    PDFWorkBudget::Limits limits;
    limits.objects = objects;
    // The budget is replaced before extractPages runs, as that call does the work being counted.
    // Only the limit on objects is changed; the others keep their defaults.
    importer->workBudget = std::make_shared<PDFWorkBudget>(limits);
    BudgetedImport out;
    const auto pages = importer->extractPages(0, 0, false);
    out.pages = pages.size();
    for (const auto& page : pages)
        for (const auto& value : *page.at("annots").asArray()) out.annots.push_back(*value.asObject());
    // Read while the capture is still alive, after the pages have been extracted.
    out.repairs = capture.lines();
    return out;
}

// Looks for part of the message and not the whole line, so the tests do not depend on its exact
// wording.
bool saysTooComplex(const std::vector<std::string>& repairs) {
    return std::any_of(repairs.begin(), repairs.end(), [](const std::string& line) {
        return line.find("too complex") != std::string::npos;
    });
}

// The frames are alike in place, size and content, so a part is referred to many times over while
// the deck itself stays small.
std::string framesDrawing(std::string_view graphicData, int frames) {
    std::string tree;
    for (int i = 0; i < frames; ++i) tree += frameXml(graphicData, "cx='2540000' cy='1270000'");
    return tree;
}

TEST(PptxImportBudget, ManyFramesOfOneChartShareTheBudgetAndReadTheChartOnce) {
    // A hundred bars in each of 40 frames would be 4000 objects before counting axes and frames,
    // four times the budget of 1000.
    std::vector<double> values(100, 3.0);
    // Nested past the reader's depth limit: every reading of the part says so in a repair line.
    std::string deep = "<c:extLst>";
    // The nesting serves as a counter: each time the part is parsed it leaves a repair line that
    // names it, so the number of those lines is the number of readings.
    for (int i = 0; i < 600; ++i) deep += "<c:ext>";
    for (int i = 0; i < 600; ++i) deep += "</c:ext>";
    deep += "</c:extLst>";
    const std::string chart = chartPart("<c:barChart>" + series(values) + "</c:barChart><c:valAx/>" + deep);
    const BudgetedImport result =
        importWithin(buildDeck({framesDrawing(kChartRef, 40)}, withParts({{"rIdC", "charts/chart1.xml|" + chart}})), 1000);
    EXPECT_LE(result.annots.size(), 1000u);
    // The lower limit guards against an import that gives up at once: at least nine tenths of the
    // budget must have been drawn.
    EXPECT_GE(result.annots.size(), 900u) << "the budget is used, not refused whole";
    EXPECT_TRUE(saysTooComplex(result.repairs));
    const auto readings = std::count_if(result.repairs.begin(), result.repairs.end(), [](const std::string& line) {
        return line.find("charts/chart1.xml") != std::string::npos;
    });
    EXPECT_EQ(readings, 1) << "the chart part is parsed once for all its frames";
}

TEST(PptxImportBudget, RepeatsAndNestingAllDrawOnOneBudget) {
    // The page draws five small rectangles. In 40 frames that makes 200, twice the budget of 100
    // that the case is given.
    const std::string pdf = tinyPdf(100, 100, "0 0 1 1 re f 2 2 1 1 re f 4 4 1 1 re f 6 6 1 1 re f 8 8 1 1 re f");
    std::string cells;
    // 60 cells in each of 60 rows are 3600 cells, each with its text and borders, against a budget
    // of 1000 objects.
    for (int c = 0; c < 60; ++c) cells += "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>x</a:t></a:r></a:p></a:txBody></a:tc>";
    std::string rows, grid;
    for (int c = 0; c < 60; ++c) grid += "<a:gridCol w='12700'/>";
    for (int r = 0; r < 60; ++r) rows += "<a:tr h='12700'>" + cells + "</a:tr>";
    const std::string table = "<a:tbl><a:tblGrid>" + grid + "</a:tblGrid>" + rows + "</a:tbl>";
    std::string shapes;
    for (int i = 0; i < 50; ++i) shapes += shapeXml(i, i, 5, 5, "<a:prstGeom prst='rect'/><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>");
    // The presentation part is replaced by one that lists the same slide 20 times. The entries
    // have ids of their own but one relationship, so 50 shapes in the file stand for 1000 on the
    // pages.
    DeckOptions sameSlide;
    std::string list;
    for (int i = 0; i < 20; ++i) list += "<p:sldId id='" + std::to_string(256 + i) + "' r:id='rIdS1'/>";
    sameSlide.presentation = "<p:presentation " + std::string(kNs) + "><p:sldIdLst>" + list +
                             "</p:sldIdLst><p:sldSz cx='9144000' cy='6858000'/></p:presentation>";
    struct Case {
        std::string name;
        std::vector<uint8_t> deck;
        uint64_t budget;
    };
    // Each budget is well below what its deck would draw in full, so the limit must be reached in
    // all three ways of repeating: frames, cells and pages.
    const Case cases[] = {
        {"a PDF embedded in 40 frames", buildDeck({framesDrawing(ole("rIdA"), 40)}, withParts({{"rIdA", "embeddings/a.bin|" + pdf}})), 100},
        {"a table of 60 x 60 cells", buildDeck({frameXml(table)}), 1000},
        {"one slide listed 20 times", buildDeck({shapes}, sameSlide), 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BudgetedImport result = importWithin(c.deck, c.budget);
        // An embedded page finishes the operator that passes the budget: one object over it at most.
        EXPECT_LE(result.annots.size() + result.pages, c.budget + 1);
        // Half the budget is enough here, as a single item may bring several objects and be left
        // out as a whole when it no longer fits.
        EXPECT_GE(result.annots.size(), c.budget / 2) << "what fits is drawn";
        EXPECT_TRUE(saysTooComplex(result.repairs));
    }
    // Within the budget a repeated slide is a page each time, and nothing is said.
    const BudgetedImport whole = importWithin(buildDeck({shapes}, sameSlide), 10000);
    // 20 pages with 50 shapes each are 1000 annotations, far below the 10000 allowed, so nothing
    // is cut and no repair line about it may appear.
    EXPECT_EQ(whole.pages, 20u);
    EXPECT_EQ(whole.annots.size(), 20u * 50u);
    EXPECT_FALSE(saysTooComplex(whole.repairs));
}

}  // namespace frames_test
