/*
 * Turns small pieces of slide markup into annotations and checks what shapes, groups and
 * connectors become. The XML builders take points and write EMU, and the expected values are in
 * points again. The group transform test asks SorPPTXImport::groupChildTransform directly; the
 * others import a slide tree and look at the results by index, so the order of the annotations is
 * part of what they check. Two tests also hold a RepairLog::Capture during the import to compare
 * the lines logged about nesting that was cut off.
 */
#include "PptxFixture.h"

#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"

#include <gtest/gtest.h>

#include <cmath>

namespace shape_tree_test {
using namespace kestrilo;
using namespace pptx_fixture;

// A point is 12700 EMU, so 10 points become 127000. Rounding to the nearest integer keeps a
// fraction such as 0.1 points from losing a unit to truncation.
std::string emu(double points) { return kestrilo::NumberText::integer(int64_t(std::llround(points * 12700))); }

// A group placing child space (chx, chy, chw, chh) onto (x, y, w, h), in points.
std::string groupXml(double x, double y, double w, double h, double chx, double chy, double chw, double chh,
                     std::string_view children, std::string_view xfrmAttributes = {}, std::string_view fill = {}) {
    // The attributes go inside the opening xfrm tag, which is how a test adds rot or flipH. The
    // fill lands after the transform in the group's own properties, where a child's grpFill finds
    // it, and the children are pasted in as ready XML, so groups nest by passing one result to the
    // next call.
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id='9' name='g'/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm " +
           std::string(xfrmAttributes) + "><a:off x='" + emu(x) + "' y='" + emu(y) + "'/><a:ext cx='" + emu(w) +
           "' cy='" + emu(h) + "'/><a:chOff x='" + emu(chx) + "' y='" + emu(chy) + "'/><a:chExt cx='" + emu(chw) +
           "' cy='" + emu(chh) + "'/></a:xfrm>" + std::string(fill) + "</p:grpSpPr>" + std::string(children) + "</p:grpSp>";
}

// Both mapX and mapY need the whole point: once a group is turned, each output coordinate depends
// on x and on y.
void expectPoint(const PlacementTransform& t, double x, double y, double ex, double ey, const char* what) {
    EXPECT_NEAR(t.mapX(x, y), ex, 1e-9) << what;
    EXPECT_NEAR(t.mapY(x, y), ey, 1e-9) << what;
}

// The numbers can be followed by hand. The doubled group scales by 200/100, so (10, 10) lands on
// (20, 20). The turned one rotates 90 degrees clockwise about its centre (50, 25): a point 50 to
// the right of the centre ends 50 below it, at (50, 75). The flip mirrors x about 50, so 0 becomes
// 100 while y stays 10.
TEST(PptxGroupTransform, ScalesTurnsAndFlips) {
    const PlacementTransform identity;
    // Without a second argument the parent is the identity, so the result is the group's own map
    // alone. Passing a parent gives the map from the group's child space all the way out.
    auto child = [&](const std::string& group, const PlacementTransform& parent = {}) {
        return SorPPTXImport::groupChildTransform(snippet(group).element, parent);
    };
    // Child space and placement are the same rectangle, so the group must add nothing, not even a
    // rounding error: the comparison is exact.
    EXPECT_EQ(child(groupXml(10, 20, 30, 40, 10, 20, 30, 40, "")), identity);
    const PlacementTransform doubled = child(groupXml(0, 0, 200, 100, 0, 0, 100, 50, ""));
    expectPoint(doubled, 10, 10, 20, 20, "ext twice chExt doubles distances from chOff");
    const PlacementTransform turned = child(groupXml(0, 0, 100, 50, 0, 0, 100, 50, "", "rot='5400000'"));
    expectPoint(turned, 100, 25, 50, 75, "right edge centre to bottom edge centre");
    const PlacementTransform flipped = child(groupXml(0, 0, 100, 50, 0, 0, 100, 50, "", "flipH='1'"));
    expectPoint(flipped, 0, 10, 100, 10, "flipH");
    EXPECT_EQ(child(groupXml(0, 0, 100, 50, 0, 0, 100, 50, "", "flipH='true'")), child(groupXml(0, 0, 100, 50, 0, 0, 100, 50, "", "flipH='1'")))
        << "xsd:boolean true flips too";
    // Angles count 60000 to the degree, so 50 is less than a thousandth of a degree. Such a turn
    // is dropped completely and the result equals the identity exactly.
    EXPECT_EQ(child(groupXml(0, 0, 100, 50, 0, 0, 100, 50, "", "rot='50'")), identity);
    // A child extent of zero would be a divisor in the scale. The group then adds no map of its
    // own and its children are placed by the parent's, which the doubled parent makes visible.
    EXPECT_EQ(child(groupXml(0, 0, 100, 50, 0, 0, 0, 50, ""), doubled), doubled) << "chExt cx of 0";
    // A group with no transform at all is treated the same way: the parent's map comes back
    // unchanged.
    EXPECT_EQ(child("<p:grpSp/>", doubled), doubled);
    EXPECT_EQ(child(groupXml(0, 0, 1e308, 1e308, 0, 0, 1e-300, 1e-300, "")), identity) << "non-finite result";

    // Nested: inner group doubles, outer moves by 5 points; the inner map applies first.
    const std::string nested = groupXml(5, 0, 100, 100, 0, 0, 100, 100, groupXml(0, 0, 20, 20, 0, 0, 10, 10, ""));
    // The inner group's map has to be built on the outer one, as the importer does while it walks
    // down the tree.
    const PlacementTransform outer = child(nested);
    const PlacementTransform inner =
        SorPPTXImport::groupChildTransform(snippet(nested).element.firstChild("grpSp"), outer);
    // The point (1, 1) is first doubled to (2, 2) and then moved by 5 to (7, 2). Composed the
    // other way round it would be moved first and then doubled, ending at x = 12.
    expectPoint(inner, 1, 1, 7, 2, "nested groups compose");
}

// The shapes have different widths so that each annotation can be traced to its source: 1 before
// the group, 10 inside it, 2 and 3 in the two branches, 4 at the end. Both shapes inside the
// groups ask for the group's fill, one directly and one from a nested group that has none itself.
TEST(PptxShapeTree, OrderGroupsFillsAndAlternateContent) {
    const std::string grpFilled = shapeXml(0, 0, 10, 10, "<a:grpFill/>");
    const std::string tree =
        shapeXml(0, 0, 1, 1) + "<p:extLst/>" +
        groupXml(0, 0, 100, 100, 0, 0, 50, 50, grpFilled + groupXml(0, 0, 50, 50, 0, 0, 50, 50, grpFilled), "",
                 "<a:solidFill><a:srgbClr val='00FF00'/></a:solidFill>") +
        "<mc:AlternateContent xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'><mc:Choice Requires='x'>" +
        shapeXml(0, 0, 2, 2) + "</mc:Choice><mc:Fallback>" + shapeXml(0, 0, 3, 3) + "</mc:Fallback></mc:AlternateContent>" +
        shapeXml(0, 0, 4, 4, "<a:grpFill/>");
    const auto annots = slideAnnots(tree);
    // One plain shape, two from the groups, one from the alternate content and the last one. The
    // extension list between them yields nothing and does not stop the walk.
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_EQ(num(annots[0], "w"), 1);
    EXPECT_EQ(str(annots[1], "fillColor"), "#00FF00");
    // The group maps a child space 50 wide onto 100, so the shape's width of 10 doubles.
    EXPECT_EQ(num(annots[1], "w"), 20) << "group scale applies";
    EXPECT_EQ(str(annots[2], "fillColor"), "#00FF00") << "an unfilled inner group hands down the outer fill";
    EXPECT_EQ(num(annots[3], "w"), 3) << "the fallback branch only";
    // The green of the group before it must not leak out to a later sibling.
    EXPECT_EQ(str(annots[4], "fillColor"), "transparent") << "grpFill outside any filled group";
}

// The extents are written as raw text here and not through emu(), which goes through a 64-bit
// integer. The group scales x by 1e308, and the shape's offset of 1000 points then passes the
// largest double, about 1.8e308, and becomes infinite.
TEST(PptxShapeTree, OverflowingPlacementsAreLeftOut) {
    const std::string huge =
        "<p:grpSp><p:grpSpPr><a:xfrm><a:off x='0' y='0'/><a:ext cx='1e308' cy='1'/><a:chOff x='0' y='0'/>"
        "<a:chExt cx='1' cy='1'/></a:xfrm></p:grpSpPr>" + shapeXml(1000, 0, 10, 10) + "</p:grpSp>";
    const auto annots = slideAnnots(huge + shapeXml(1, 1, 1, 1));
    ASSERT_EQ(annots.size(), 1u) << "the shape placed at infinity is dropped, the next one stays";
    EXPECT_EQ(num(annots[0], "w"), 1);
}

// The groups carry no properties, so they change nothing but the depth. With 200 levels around it
// the one shape lies beyond the limit of 64 and is lost. The walk stops at one group and does not
// descend further, so the log counts 1 and not the 136 levels that are left.
TEST(PptxShapeTree, DeepNestingStops) {
    std::string tree = shapeXml(0, 0, 1, 1);
    for (int i = 0; i < 200; ++i) tree = "<p:grpSp>" + tree + "</p:grpSp>";
    // The capture has to exist before the import runs, since the lines are compared from what it
    // collected.
    RepairLog::Capture capture;
    EXPECT_TRUE(slideAnnots(tree).empty());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[PPTXImport] groups nested deeper than 64 levels left out: 1"});
}

// A slide nested past the XML reader's depth keeps its page and what lies within the limits.
TEST(PptxShapeTree, SlideNestedPastTheReaderKeepsItsPage) {
    // Three depths on one slide: a shape at the top, one below 1000 groups, which passes both the
    // reader's limit of 512 and the walk's limit of 64, and one below 10 groups, which passes
    // neither.
    std::string deep = shapeXml(0, 0, 1, 1);
    for (int i = 0; i < 1000; ++i) deep = "<p:grpSp>" + deep + "</p:grpSp>";
    std::string shallow = shapeXml(5, 5, 10, 10);
    for (int i = 0; i < 10; ++i) shallow = "<p:grpSp>" + shallow + "</p:grpSp>";
    RepairLog::Capture capture;
    const auto pages = importPages({shapeXml(20, 20, 10, 10) + deep + shallow});
    ASSERT_EQ(pages.size(), 1u);
    // The top shape and the one below 10 groups remain. The shallow stack stands after the deep
    // one, so this also shows that reading goes on past the cut.
    EXPECT_EQ(pages[0].at("annots").asArray()->size(), 2u);
    const std::vector<std::string> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // a prefix. The count that follows in the line is left open. The reader reports first, because
    // the tree is parsed before its groups are walked.
    EXPECT_EQ(lines[0].rfind("[PPTXImport] ppt/slides/slide1.xml: elements nested deeper than 512 levels left out: ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "[PPTXImport] groups nested deeper than 64 levels left out: 1");
}

// Where a shape gets its fill and outline from, and what is left out. A shape with no line of its
// own takes the one its style refers to, an explicit noFill blocks that, and with neither the
// outline is transparent.
TEST(PptxShapes, OutlineStyle) {
    const std::string red = "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>";
    {
        const auto annots = slideAnnots(shapeXml(10, 20, 100, 50, red));
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(str(annots[0], "type"), "rect");
        EXPECT_EQ(str(annots[0], "fillColor"), "#FF0000");
        EXPECT_EQ(str(annots[0], "color"), "transparent");
        // Opacity and dash are written just when they differ from opaque and solid, so a plain
        // shape carries none of the three keys.
        EXPECT_FALSE(has(annots[0], "fillOpacity") || has(annots[0], "strokeOpacity") || has(annots[0], "lineDash"));
    }
    {
        const auto annots = slideAnnots(
            shapeXml(0, 0, 10, 10, "<a:solidFill><a:srgbClr val='FF0000'><a:alpha val='50000'/></a:srgbClr></a:solidFill>"));
        // Alpha is given in thousandths of a percent: 50000 is 50 %, stored as the fraction 0.5.
        EXPECT_EQ(num(annots.at(0), "fillOpacity"), 0.5);
    }
    const std::string style = "<p:style><a:lnRef idx='1'><a:schemeClr val='accent1'/></a:lnRef></p:style>";
    {
        const auto annots = slideAnnots(shapeXml(0, 0, 10, 10, red, style));
        EXPECT_EQ(str(annots.at(0), "color"), "#4472C4");
        // The style names a colour but no width, and the outline still comes out 1 point wide.
        EXPECT_EQ(num(annots.at(0), "size"), 1.0);
    }
    {
        const auto annots = slideAnnots(shapeXml(0, 0, 10, 10, red + "<a:ln><a:noFill/></a:ln>", style));
        EXPECT_EQ(str(annots.at(0), "color"), "transparent") << "noFill keeps the style away";
    }
    {
        const auto annots = slideAnnots(shapeXml(0, 0, 10, 10));
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(str(annots[0], "fillColor"), "transparent");
        EXPECT_EQ(str(annots[0], "color"), "transparent");
    }
    {
        const auto annots = slideAnnots(shapeXml(
            0, 0, 10, 10, red + "<a:ln w='12700'><a:solidFill><a:srgbClr val='0000FF'><a:alpha val='25000'/></a:srgbClr></a:solidFill><a:prstDash val='dash'/></a:ln>"));
        // The alpha of the line's colour goes to the stroke, apart from the fill's: 25000 becomes
        // 0.25 and the red fill stays opaque.
        EXPECT_EQ(num(annots.at(0), "strokeOpacity"), 0.25);
        EXPECT_EQ(str(annots.at(0), "lineDash"), "shortDash");
    }
}

// One shape can give an outline and a text. Each is dropped by itself when there is nothing to
// draw for it, and the outline comes first so that the text lies on top.
TEST(PptxShapes, TextAndMissingFrames) {
    const std::string body = "<p:txBody><a:bodyPr/><a:p><a:r><a:t>Hi</a:t></a:r></a:p></p:txBody>";
    {
        const auto annots = slideAnnots(shapeXml(0, 0, 100, 20, "<a:noFill/>", body));
        ASSERT_EQ(annots.size(), 1u) << "a text box is text only";
        EXPECT_EQ(str(annots[0], "type"), "text");
    }
    {
        const auto annots = slideAnnots(shapeXml(0, 0, 100, 20, "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>", body));
        ASSERT_EQ(annots.size(), 2u);
        EXPECT_EQ(str(annots[0], "type"), "rect");
        EXPECT_EQ(str(annots[1], "type"), "text");
    }
    // With no transform in its properties the shape has no frame of its own, yet its text is still
    // imported. The same shape without a text body gives nothing, as checked below.
    const std::string noFrame = "<p:sp><p:spPr/>" + body + "</p:sp>";
    const auto annots = slideAnnots(noFrame);
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(str(annots[0], "type"), "text");
    EXPECT_TRUE(slideAnnots("<p:sp><p:spPr/></p:sp>").empty());
    // The path's width and a point's x are not numbers, so no outline can be made although the
    // fill is valid.
    const auto custom = slideAnnots(shapeXml(0, 0, 10, 10,
                                             "<a:custGeom><a:pathLst><a:path w='x'><a:lnTo><a:pt x='g' y='1'/></a:lnTo>"
                                             "</a:path></a:pathLst></a:custGeom><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>",
                                             body));
    ASSERT_EQ(custom.size(), 1u) << "unreadable custom paths remove the outline, not the text";
    EXPECT_EQ(str(custom[0], "type"), "text");
}

// The shape is turned by 1800000/60000 = 30 degrees and its group by 15, so a gradient at angle 0
// has to come out at 45. The stops are listed from the last position to the first, which makes the
// sorting visible in the fill colour.
TEST(PptxShapes, GradientAngleFollowsRotation) {
    const std::string grad =
        "<a:gradFill><a:gsLst><a:gs pos='100000'><a:srgbClr val='0000FF'/></a:gs><a:gs pos='0'><a:srgbClr val='00FF00'/></a:gs>"
        "</a:gsLst><a:lin ang='0'/></a:gradFill>";
    const std::string rotated = shapeXml(0, 0, 10, 10, grad, {}, "rot='1800000'");
    const auto annots = slideAnnots(groupXml(0, 0, 100, 100, 0, 0, 100, 100, rotated, "rot='900000'"));
    ASSERT_FALSE(annots.empty());
    const JSONValue::Object& gradient = *annots[0].at("fillGradient").asObject();
    EXPECT_NEAR(num(gradient, "angle"), 45, 1e-9);
    EXPECT_EQ(str(annots[0], "fillColor"), "#00FF00") << "the first stop after sorting";
    EXPECT_EQ(num(*slideAnnots(shapeXml(0, 0, 10, 10, grad))[0].at("fillGradient").asObject(), "angle"), 0);
    // A path gradient has a centre where a linear one has an angle. The centre stays in the middle
    // of the shape when the shape is turned.
    const std::string radial =
        "<a:gradFill><a:gsLst><a:gs pos='0'><a:srgbClr val='0000FF'/></a:gs><a:gs pos='1'><a:srgbClr val='00FF00'/></a:gs>"
        "</a:gsLst><a:path/></a:gradFill>";
    const auto radialAnnots = slideAnnots(shapeXml(0, 0, 10, 10, radial, {}, "rot='1800000'"));
    EXPECT_EQ(num(*radialAnnots[0].at("fillGradient").asObject(), "cx"), 0.5);
}

std::string connectorXml(double x, double y, double w, double h, std::string_view xfrmAttributes, std::string_view ln,
                         std::string_view style = {}) {
    // Two tests below search this text for the straightConnector1 preset and replace it by its
    // exact length: 18 characters for the name and 39 for the whole self-closed element. Changing
    // how the element is written here means changing them too.
    return "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id='3' name='c'/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm " +
           std::string(xfrmAttributes) + "><a:off x='" + emu(x) + "' y='" + emu(y) + "'/><a:ext cx='" + emu(w) +
           "' cy='" + emu(h) + "'/></a:xfrm><a:prstGeom prst='straightConnector1'/>" + std::string(ln) + "</p:spPr>" +
           std::string(style) + "</p:cxnSp>";
}

TEST(PptxConnectors, EndsArrowsAndWidths) {
    const std::string black = "<a:solidFill><a:srgbClr val='000000'/></a:solidFill>";
    {
        // A connector runs from the left to the right of its box, here from 10 to 110. The flip
        // swaps the ends themselves and not just the box, so the start is at 110.
        const auto annots = slideAnnots(connectorXml(10, 20, 100, 0, "flipH='1'", "<a:ln>" + black + "</a:ln>"));
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(str(annots[0], "type"), "line");
        EXPECT_NEAR(num(annots[0], "x"), 110, 1e-9);
        EXPECT_NEAR(num(annots[0], "x2"), 10, 1e-9);
        EXPECT_NEAR(num(annots[0], "y2"), 20, 1e-9);
    }
    {
        // Turned by 90 degrees about its centre (50, 0), the start 50 to the left of the centre
        // goes 50 above it, and the end goes 50 below.
        const auto annots = slideAnnots(connectorXml(0, 0, 100, 0, "rot='5400000'", "<a:ln>" + black + "</a:ln>"));
        EXPECT_NEAR(num(annots.at(0), "x"), 50, 1e-9);
        EXPECT_NEAR(num(annots.at(0), "y"), -50, 1e-9);
        EXPECT_NEAR(num(annots.at(0), "y2"), 50, 1e-9);
    }
    struct Row { const char* ends; const char* head; const char* style; const char* size; };
    // The tail end of the file is the arrow's "end" and the head end its "start". When both have
    // arrowheads, the tail's style is the one kept, as the triangle and stealth row shows. An oval
    // is no arrowhead, so the last row is an arrow at one end. An end that gives no size is
    // medium.
    const Row rows[] = {
        {"<a:tailEnd type='triangle' w='lg' len='lg'/>", "end", "classic", "large"},
        {"<a:headEnd type='stealth'/>", "start", "slim", "medium"},
        {"<a:tailEnd type='arrow' w='sm' len='med'/>", "end", "slim", "small"},
        {"<a:headEnd type='triangle'/><a:tailEnd type='stealth'/>", "both", "slim", "medium"},
        {"<a:headEnd type='oval'/><a:tailEnd type='arrow'/>", "end", "slim", "medium"},
    };
    for (const Row& row : rows) {
        const auto annots = slideAnnots(connectorXml(0, 0, 10, 10, "", "<a:ln>" + black + row.ends + "</a:ln>"));
        EXPECT_EQ(str(annots.at(0), "type"), "arrow") << row.ends;
        EXPECT_EQ(str(annots[0], "arrowHead"), row.head) << row.ends;
        EXPECT_EQ(str(annots[0], "arrowStyle"), row.style) << row.ends;
        EXPECT_EQ(str(annots[0], "arrowSize"), row.size) << row.ends;
    }
    EXPECT_EQ(str(slideAnnots(connectorXml(0, 0, 10, 10, "", "<a:ln>" + black + "<a:headEnd type='none'/></a:ln>")).at(0), "type"),
              "line");
    // 3175 EMU is a quarter of a point, and the size is raised to the smallest line width of 0.5.
    EXPECT_EQ(num(slideAnnots(connectorXml(0, 0, 10, 10, "", "<a:ln w='3175'>" + black + "</a:ln>")).at(0), "size"), 0.5);
    // Unlike a shape, which has no outline when it names none, a connector without a line is still
    // drawn, black and at the smallest width.
    const auto bare = slideAnnots(connectorXml(0, 0, 10, 10, "", ""));
    EXPECT_EQ(str(bare.at(0), "color"), "#000000");
    EXPECT_EQ(num(bare.at(0), "size"), 0.5);
    // Width and colour can come from different places: 38100 EMU, or 3 points, from the
    // connector's own line and the colour from its style.
    const auto styled = slideAnnots(connectorXml(0, 0, 10, 10, "", "<a:ln w='38100'/>",
                                                 "<p:style><a:lnRef idx='1'><a:schemeClr val='accent1'/></a:lnRef></p:style>"));
    EXPECT_EQ(str(styled.at(0), "color"), "#4472C4");
    EXPECT_EQ(num(styled.at(0), "size"), 3);
    EXPECT_TRUE(slideAnnots(connectorXml(0, 0, 10, 10, "", "<a:ln><a:noFill/></a:ln>")).empty())
        << "a connector whose line says noFill draws nothing";
    EXPECT_TRUE(slideAnnots("<p:cxnSp><p:spPr/></p:cxnSp>").empty());
}

TEST(PptxConnectors, OvalAndDiamondEndsAreMarksNotArrowheads) {
    const std::string ln = "<a:ln w='25400'><a:solidFill><a:srgbClr val='1F4E79'/></a:solidFill>"
                           "<a:headEnd type='oval'/><a:tailEnd type='diamond' w='lg' len='lg'/></a:ln>";
    const auto annots = slideAnnots(connectorXml(0, 0, 100, 0, "", ln));
    // The line, then the mark at its start, then the mark at its end. The line is 25400 EMU or 2
    // points wide, so the oval of medium size is 6 across, centred on x = 0.
    ASSERT_EQ(annots.size(), 3u);
    EXPECT_EQ(str(annots[0], "type"), "line");
    EXPECT_EQ(str(annots[1], "type"), "ellipse");
    EXPECT_EQ(str(annots[1], "fillColor"), "#1F4E79");
    EXPECT_NEAR(num(annots[1], "x") + num(annots[1], "w") / 2, 0, 1e-9) << "centred on the start";
    EXPECT_NEAR(num(annots[1], "w"), 6, 1e-9) << "three line widths";
    EXPECT_EQ(str(annots[2], "type"), "polygon");
    EXPECT_EQ(annots[2].at("points").asArray()->size(), 4u);

    // A drawn line (a shape, not a connector) keeps its ends too.
    const auto shape = slideAnnots(shapeXml(0, 0, 100, 50,
                                            "<a:prstGeom prst='line'/><a:ln w='25400'><a:solidFill><a:srgbClr val='1F4E79'/>"
                                            "</a:solidFill><a:headEnd type='oval'/><a:tailEnd type='triangle'/></a:ln>"));
    ASSERT_EQ(shape.size(), 2u);
    EXPECT_EQ(str(shape[0], "type"), "arrow");
    EXPECT_EQ(str(shape[0], "arrowHead"), "end");
    EXPECT_EQ(str(shape[1], "type"), "ellipse");
}

TEST(PptxConnectors, BentAndCurvedConnectorsKeepTheirPath) {
    const std::string ln = "<a:ln><a:solidFill><a:srgbClr val='000000'/></a:solidFill><a:tailEnd type='triangle'/></a:ln>";
    auto connector = [&](std::string_view preset) {
        // The straight connector's preset name is swapped for the wanted one, leaving no adjust
        // values, so the bend sits at its default half way along.
        std::string xml = connectorXml(0, 0, 100, 40, "", ln);
        const size_t at = xml.find("straightConnector1");
        return slideAnnots(xml.replace(at, 18, preset));
    };
    const auto bent = connector("bentConnector3");
    ASSERT_EQ(bent.size(), 2u);
    // The path is an open polygon through (0, 0), (50, 0), (50, 40) and (100, 40). Its arrowhead
    // is an annotation of its own.
    EXPECT_EQ(str(bent[0], "type"), "polygon");
    EXPECT_EQ(bent[0].at("closed").asBool(), false);
    ASSERT_EQ(bent[0].at("points").asArray()->size(), 4u);
    EXPECT_EQ(*bent[0].at("points").asArray()->at(1).asArray()->at(0).asDouble(), 50);
    EXPECT_EQ(str(bent[1], "type"), "polygon") << "the arrowhead at the end";
    const auto curved = connector("curvedConnector3");
    ASSERT_EQ(curved.size(), 2u);
    EXPECT_EQ(str(curved[0], "type"), "bezier");
    // One move to the start and two curves that meet in the middle.
    EXPECT_EQ(curved[0].at("commands").asArray()->size(), 3u);
}

// A curved connector runs through the points its handles sit at, leaving its start across and
// meeting its end across (an odd number of bends) or upright (an even one), as its preset draws it.
TEST(PptxConnectors, CurvedConnectorsPassWhereTheirHandlesSit) {
    // All cases get the same three handles, at 30 % of the width, 80 % of the height and 70 % of
    // the width: x = 40, y = 52 and x = 80 in this box. A curve ends half way along each inner
    // stretch, so the four-bend case passes (40, 36), midway from 20 to 52, and (75, 52), midway
    // from 40 to 110. The preset with two bends has no handle and ignores them.
    const std::string ln = "<a:ln><a:solidFill><a:srgbClr val='000000'/></a:solidFill></a:ln>";
    const std::string adjusts = "<a:avLst><a:gd name='adj1' fmla='val 30000'/><a:gd name='adj2' fmla='val 80000'/>"
                                "<a:gd name='adj3' fmla='val 70000'/></a:avLst>";
    struct Case {
        const char* preset;
        std::vector<std::pair<double, double>> through;  // the ends of the curves, in the 100 × 40 box at (10, 20)
        bool endsUpright;
    } cases[] = {
        {"curvedConnector2", {{110, 60}}, true},
        {"curvedConnector3", {{40, 40}, {110, 60}}, false},
        {"curvedConnector4", {{40, 36}, {75, 52}, {110, 60}}, true},
        {"curvedConnector5", {{40, 36}, {60, 52}, {80, 56}, {110, 60}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        std::string xml = connectorXml(10, 20, 100, 40, "", ln);
        xml.replace(xml.find("<a:prstGeom prst='straightConnector1'/>"), 39,
                    std::string("<a:prstGeom prst='") + c.preset + "'>" + adjusts + "</a:prstGeom>");
        const auto annots = slideAnnots(xml);
        ASSERT_EQ(annots.size(), 1u);
        ASSERT_EQ(str(annots[0], "type"), "bezier");
        const JSONValue::Array& commands = *annots[0].at("commands").asArray();
        // The first command sets the start and each of the others draws one curve, so command i +
        // 1 belongs to entry i of the list.
        ASSERT_EQ(commands.size(), c.through.size() + 1);
        const auto at = [&](size_t i, const char* x, const char* y) {
            const JSONValue::Object& command = *commands[i].asObject();
            return std::pair{num(command, x), num(command, y)};
        };
        EXPECT_EQ(at(0, "x", "y"), (std::pair{10.0, 20.0}));
        for (size_t i = 0; i < c.through.size(); ++i) {
            const auto [x, y] = at(i + 1, "x", "y");
            EXPECT_NEAR(x, c.through[i].first, 1e-9) << "curve " << i;
            EXPECT_NEAR(y, c.through[i].second, 1e-9) << "curve " << i;
        }
        // A first control point at the start's height makes the curve leave horizontally. In the
        // same way, a last control point sharing x with the end makes it arrive vertically, and
        // one sharing y horizontally.
        EXPECT_NEAR(at(1, "x1", "y1").second, 20, 1e-9) << "leaves its start across";
        const auto lastControl = at(commands.size() - 1, "x2", "y2");
        if (c.endsUpright) EXPECT_NEAR(lastControl.first, 110, 1e-9) << "meets its end upright";
        else EXPECT_NEAR(lastControl.second, 60, 1e-9) << "meets its end across";
    }
}

}  // namespace shape_tree_test
