/*
 * Pins down the slide XML that PptxSlideBuilder produces, mostly by looking for exact substrings
 * in its public bodyXml. The static helpers for units, colours, fills, glows and gradients are
 * checked first, since the shape calls write the same fragments. A builder takes the page size and
 * a scale; each add call then appends one element to bodyXml and takes the next shape id, so the
 * order of calls decides the ids expected here. Pictures also take relationship ids, which
 * slideRelsXml lists at the end. Groups swap bodyXml out and back around their members.
 */
#include "pptx_svg/PptxSlideBuilder.h"

#include "PackageCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace {

using Builder = PptxSlideBuilder;

using testing::contains;

// Angles are wrapped into one turn before they are written in 60000ths of a degree: -90 becomes
// 270, so 270 * 60000 = 16200000, and 720.25 keeps just its quarter degree, 15000. A pixel is 9525
// EMU and a point 12700, so 0.01 px is 95.25 and rounds to 95, and 0.75 pt equals one pixel.
TEST(PptxUnits, RoundingAndAngles) {
    struct Case {
        double degrees;
        int64_t expected;
    };
    for (const Case& c : {Case{-90, 16200000}, Case{360, 0}, Case{0.5, 30000}, Case{-0.5, 21570000}, Case{720.25, 15000}}) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(PptxUnits::rot60000(c.degrees), c.expected);
    }
    EXPECT_EQ(PptxUnits::emu(-10), -95250);
    EXPECT_EQ(PptxUnits::emu(0.01), 95);
    EXPECT_EQ(PptxUnits::emuPt(0.75), 9525);
    // The converters return an optional, and a number they can't express comes back empty. 1e300
    // is finite but far beyond a 64-bit integer, so testing for NaN and infinity alone would not
    // be enough.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(PptxUnits::emu(bad));
        EXPECT_FALSE(PptxUnits::rot60000(bad));
    }
}

// The result goes straight into an XML attribute, so anything but three or six hexadecimal digits,
// with at most one leading #, falls back to black. Three digits are doubled: #1a2 gives 11AA22.
// The output is upper case and carries no #.
TEST(PptxSlideBuilder, ColourTextsAreWhitelisted) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    const Case cases[] = {
        {"#1a2", "11AA22"}, {"#abcdef", "ABCDEF"}, {"abcdef", "ABCDEF"}, {std::nullopt, "000000"}, {"", "000000"},
        {"red", "000000"},  // a word is no hexadecimal colour
        {"#ab\"c", "000000"}, {"#abcd", "000000"}, {"#12345g", "000000"}, {"##abc", "000000"},
        {"#000\" onload=\"x", "000000"},
    };
    for (const Case& c : cases) {
        // The label tells an absent colour from an empty one, which would otherwise look alike in
        // a failure message.
        SCOPED_TRACE(c.in.value_or("(absent)"));
        EXPECT_EQ(Builder::hexColor(c.in), c.out);
    }
}

TEST(PptxSlideBuilder, SolidFillsGlowsAndStops) {
    // Full opacity writes no alpha child at all. Below that the value is in 1000ths of a percent,
    // so 0.25 becomes 25000, and a negative opacity is held at 0 so that no negative number gets
    // into the file.
    EXPECT_EQ(Builder::solidFillXml("#ff0000", 1.0), "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>");
    EXPECT_EQ(Builder::solidFillXml("#ff0000", 0.25),
              "<a:solidFill><a:srgbClr val=\"FF0000\"><a:alpha val=\"25000\"/></a:srgbClr></a:solidFill>");
    EXPECT_TRUE(contains(Builder::solidFillXml("#ff0000", -0.5), "<a:alpha val=\"0\"/>"));
    // The two words for no paint are matched in exactly this case. "None" is therefore an
    // unreadable colour and paints black, which a change to case-blind matching would alter.
    for (const char* none : {"none", "transparent"}) EXPECT_EQ(Builder::solidFillXml(none, 0.5), "<a:noFill/>");
    EXPECT_EQ(Builder::solidFillXml(std::nullopt, std::nullopt), "<a:noFill/>");
    EXPECT_EQ(Builder::solidFillXml("None", std::nullopt), "<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill>");

    // A glow needs both a colour and a width; with either missing the whole effect list is left
    // out, not written empty. The radius is in points, 2 * 12700 = 25400, and the strength is a
    // percentage, so 40 gives an alpha of 40000 and 100 gives none.
    EXPECT_EQ(Builder::glowXml(Gloss("#fff", 0.0, 50.0)), "");
    EXPECT_EQ(Builder::glowXml(Gloss(std::nullopt, 3.0, 50.0)), "");
    EXPECT_EQ(Builder::glowXml(Gloss("#ffffff", 2.0, 100.0)),
              "<a:effectLst><a:glow rad=\"25400\"><a:srgbClr val=\"FFFFFF\"/></a:glow></a:effectLst>");
    EXPECT_EQ(Builder::glowXml(Gloss("#ffffff", 2.0, 40.0)),
              "<a:effectLst><a:glow rad=\"25400\"><a:srgbClr val=\"FFFFFF\"><a:alpha val=\"40000\"/></a:srgbClr>"
              "</a:glow></a:effectLst>");
    // Stop positions are clamped to 0...1 before scaling, so 1.5 is written as 100000 and -1 as 0.
    // Unlike solidFillXml, a stop without alpha still has separate opening and closing colour
    // tags, and the comparison is to the letter.
    EXPECT_EQ(Builder::gradientStopXml(1.5, "#000", 1), "<a:gs pos=\"100000\"><a:srgbClr val=\"000000\"></a:srgbClr></a:gs>");
    EXPECT_EQ(Builder::gradientStopXml(-1, "#000", 0.5),
              "<a:gs pos=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/></a:srgbClr></a:gs>");
}

TEST(PptxSlideBuilder, GradientFills) {
    Gradient linear;
    linear.stops = std::vector<GradientStop>{{0.0, "#ff0000", 1.0, 0.5}, {1.0, "#0000ff", 0.5, 0.5}};
    // No angle is set on this gradient, and the expected 5400000 is 90 degrees: the default runs
    // from top to bottom.
    EXPECT_EQ(Builder::gradFillXml(linear),
              "<a:gradFill flip=\"none\" rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\">"
              "</a:srgbClr></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"><a:alpha val=\"50000\"/></a:srgbClr>"
              "</a:gs></a:gsLst><a:lin ang=\"5400000\" scaled=\"1\"/></a:gradFill>");
    Gradient radial = linear;
    radial.type = "radial";
    radial.cx = 0.25;
    radial.radius = 0.5;
    // The rectangle is given as insets from the four sides. Radius 0.5 makes a box half the shape
    // wide around (0.25, 0.5): left 0.25 - 0.25 = 0, right 1 - 0.5 = 50000, top and bottom 25000
    // each. With the focus at 0.75 the same box moves right, to left 50000 and right 0.
    EXPECT_TRUE(contains(Builder::gradFillXml(radial),
                         "<a:path path=\"circle\"><a:fillToRect l=\"0\" t=\"25000\" r=\"50000\" b=\"25000\"/></a:path>"));
    radial.fx = 0.75;  // the focus off the centre: the path starts there
    radial.fy = 0.5;
    EXPECT_TRUE(contains(Builder::gradFillXml(radial),
                         "<a:path path=\"circle\"><a:fillToRect l=\"50000\" t=\"25000\" r=\"0\" b=\"25000\"/></a:path>"));
    Gradient biased = linear;
    (*biased.stops)[0].mid = 0.2;  // seven stops inserted between the two
    const std::string xml = Builder::gradFillXml(biased);
    size_t stops = 0;
    // Moving on by one after a hit keeps find from returning the same stop for ever. The space in
    // the searched text keeps the enclosing gsLst tag out of the count, which comes to 2 given
    // stops and 7 inserted ones.
    for (size_t at = 0; (at = xml.find("<a:gs ", at)) != std::string::npos; ++at) ++stops;
    EXPECT_EQ(stops, 9u);
}

TEST(PptxSlideBuilder, PresetShapesAndOutlines) {
    Builder b(960, 540, 1);
    // A width of 0 is written as 1 EMU, while the height 5 gives 5 * 9525 = 47625. The stroke
    // "none" switches the outline off in spite of its width of 2.
    b.addRectOrEllipse("rect", -10, 0, 0, 5, -90, "#00ff00", 1, "none", 2.0, 1, std::nullopt, std::nullopt,
                       std::nullopt);
    // The opposite case: the outline has a colour but a width of 0, and is written as no line just
    // the same.
    b.addRectOrEllipse("ellipse", 0, 0, 10, 10, 0, std::nullopt, 1, "#000", 0.0, 1, std::nullopt, std::nullopt,
                       std::nullopt);
    b.addRectOrEllipse("star\"/><evil/>", 0, 0, 10, 10, 0, std::nullopt, 1, "#123456", 1.5, 0.5, std::nullopt,
                       std::nullopt, std::nullopt);
    const std::string& x = b.bodyXml;
    EXPECT_TRUE(contains(x, "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Shape 2\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>\n"
                            "<p:spPr><a:xfrm rot=\"16200000\"><a:off x=\"-95250\" y=\"0\"/><a:ext cx=\"1\" cy=\"47625\"/>"
                            "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr "
                            "val=\"00FF00\"/></a:solidFill><a:ln w=\"0\"><a:noFill/></a:ln></p:spPr>\n"
                            "<p:txBody><a:bodyPr/><a:lstStyle/><a:p/></p:txBody></p:sp>"));
    EXPECT_TRUE(contains(x, "id=\"3\" name=\"Shape 3\""));
    EXPECT_TRUE(contains(x, "prst=\"ellipse\"><a:avLst/></a:prstGeom><a:noFill/><a:ln w=\"0\"><a:noFill/></a:ln>"));
    // An unknown preset becomes a rectangle; nothing of the text reaches the XML.
    EXPECT_FALSE(contains(x, "evil"));
    // The outline width is in points, 1.5 * 12700 = 19050, and the stroke opacity of 0.5 becomes
    // the alpha of the line colour.
    EXPECT_TRUE(contains(x, "<a:ln w=\"19050\"><a:solidFill><a:srgbClr val=\"123456\"><a:alpha val=\"50000\"/>"));
    // Ids start at 2 and each shape took one, so three shapes leave 5 as the next.
    EXPECT_EQ(b.nextShapeId, 5);
}

// Each call has one number that can't be written, in a different place: the frame, a path point, a
// line's end, a run's font size, a rotation. The element must be dropped as a whole, because a
// half-written one would spoil the slide.
TEST(PptxSlideBuilder, ShapesWithValuesThatCannotBeWrittenAreLeftOut) {
    Builder b(960, 540, 1);
    const double nan = std::nan("");
    b.addRectOrEllipse("rect", nan, 0, 10, 10, 0, "#fff", 1, std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt,
                       std::nullopt);
    b.addCustGeom(0, 0, 10, 10, 0, true, {Builder::PathCmd::moveTo(0, 1e300)}, "#fff", 1.0, std::nullopt,
                  std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt);
    b.addLineOrArrow(0, 0, std::numeric_limits<double>::infinity(), 0, "#000", 1.0, 1, false, false, "triangle",
                     "med", std::nullopt, std::nullopt, std::nullopt);
    b.addTextBox(0, 0, 10, 10, 0, "left", false, "#000", {{{"a", std::nullopt, false, false, std::nullopt, nan, std::nullopt}}}, {},
                 std::nullopt);
    b.addImage(0, 0, 10, 10, nan, "image1.png", false, false, std::nullopt);
    // A dropped element leaves no trace: no text in the body, no id used up and no picture
    // relationship. The last matters because a relationship registered before the check would stay
    // behind without a picture.
    EXPECT_EQ(b.bodyXml, "");
    EXPECT_EQ(b.nextShapeId, 2);
    EXPECT_TRUE(b.imageRelTargets.empty());
}

TEST(PptxSlideBuilder, FreeformPath) {
    // The scale of 0.5 applies to both pixels and points. Ten pixels become 10 * 0.5 * 9525 =
    // 47625, the control point at 5 gives 23812.5 and rounds up to 23813, and the 1 pt outline is
    // written as 6350. Path points count from the frame's corner, so the position (2, 4) does not
    // show up in them.
    Builder b(960, 540, 0.5);
    b.addCustGeom(2, 4, 10, 20, 0, true,
                  {Builder::PathCmd::moveTo(0, 0), Builder::PathCmd::lineTo(10, 0),
                   Builder::PathCmd::cubicTo(10, 5, 5, 20, 0, 20)},
                  "#abc", std::nullopt, "#000", 1.0, 1, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(contains(b.bodyXml, "name=\"Freeform 2\""));
    EXPECT_TRUE(contains(b.bodyXml,
                         "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"0\" t=\"0\" r=\"0\" b=\"0\"/>"
                         "<a:pathLst><a:path w=\"47625\" h=\"95250\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
                         "<a:lnTo><a:pt x=\"47625\" y=\"0\"/></a:lnTo><a:cubicBezTo><a:pt x=\"47625\" y=\"23813\"/>"
                         "<a:pt x=\"23813\" y=\"95250\"/><a:pt x=\"0\" y=\"95250\"/></a:cubicBezTo><a:close/></a:path>"
                         "</a:pathLst></a:custGeom><a:solidFill><a:srgbClr val=\"AABBCC\"/></a:solidFill>"
                         "<a:ln w=\"6350\">"));
}

TEST(PptxSlideBuilder, LinesAndArrows) {
    struct Case {
        double x1, y1, x2, y2;
        std::string xfrm;
    };
    // A line is stored as a box with flips for its direction. From (100, 50) to (40, 80) the box
    // starts at (40, 50), measures 60 by 30, and flipH records that x runs backwards. A level or
    // upright line has one side of 0, which is written as 95 EMU, a hundredth of a pixel.
    const Case cases[] = {
        {100, 50, 40, 80, "<a:xfrm flipH=\"1\"><a:off x=\"381000\" y=\"476250\"/><a:ext cx=\"571500\" cy=\"285750\"/>"},
        {10, 20, 110, 20, "<a:xfrm><a:off x=\"95250\" y=\"190500\"/><a:ext cx=\"952500\" cy=\"95\"/>"},
        {5, 9, 5, 1, "<a:xfrm flipV=\"1\"><a:off x=\"47625\" y=\"9525\"/><a:ext cx=\"95\" cy=\"76200\"/>"},
        {9, 9, 1, 1, "<a:xfrm flipH=\"1\" flipV=\"1\"><a:off x=\"9525\" y=\"9525\"/>"},
    };
    for (const Case& c : cases) {
        Builder b(960, 540, 1);
        b.addLineOrArrow(c.x1, c.y1, c.x2, c.y2, "#000", 1.0, 1, false, false, "triangle", "med", std::nullopt,
                         std::nullopt, std::nullopt);
        EXPECT_TRUE(contains(b.bodyXml, c.xfrm)) << b.bodyXml;
    }
    Builder b(960, 540, 1);
    b.addLineOrArrow(0, 0, 10, 10, "#00f", 2.0, 0.5, true, true, "stealth", "lg", "lgDash", std::nullopt, std::nullopt);
    // Connectors share the id sequence with shapes but are written as cxnSp and named Line. In the
    // outline, the order fill, dash, head end, tail end is the sequence the DrawingML schema
    // demands, so these parts can't be swapped.
    EXPECT_TRUE(contains(b.bodyXml, "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"2\" name=\"Line 2\"/><p:cNvCxnSpPr/><p:nvPr/>"
                                    "</p:nvCxnSpPr>\n<p:spPr><a:xfrm>"));
    EXPECT_TRUE(contains(b.bodyXml, "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"0000FF\"><a:alpha val=\"50000\"/>"
                                    "</a:srgbClr></a:solidFill><a:prstDash val=\"lgDash\"/><a:headEnd type=\"stealth\" "
                                    "w=\"lg\" len=\"lg\"/><a:tailEnd type=\"stealth\" w=\"lg\" len=\"lg\"/></a:ln>"));
    // Words outside the DrawingML vocabularies are never written.
    Builder odd(960, 540, 1);
    // The second of the two flags asks for the tail end. An unknown arrow type falls back to
    // triangle and an unknown size to med, while an unknown dash is left out, which gives a solid
    // line.
    odd.addLineOrArrow(0, 0, 10, 10, "#000", 1.0, 1, false, true, "x\"/>", "huge", "zigzag", std::nullopt,
                       std::nullopt);
    EXPECT_TRUE(contains(odd.bodyXml, "<a:tailEnd type=\"triangle\" w=\"med\" len=\"med\"/>"));
    EXPECT_FALSE(contains(odd.bodyXml, "prstDash"));
    Builder none(960, 540, 1);
    none.addLineOrArrow(0, 0, 10, 10, "transparent", 1.0, 1, false, true, "triangle", "med", "dot", std::nullopt,
                        std::nullopt);
    // With no paint the line also loses its dash and its arrowhead: the outline closes right after
    // noFill.
    EXPECT_TRUE(contains(none.bodyXml, "<a:ln w=\"0\"><a:noFill/></a:ln></p:spPr>"));
}

TEST(PptxSlideBuilder, TextBoxes) {
    using Run = Builder::TextRun;
    Builder b(960, 540, 0.5);
    // This one box covers the run rules at scale 0.5. A run without a colour takes the box's, "
    // Double " is trimmed and matched without regard to case, and the true after "center" selects
    // the fixed-width face. There are two lines but one spacing entry, so the second line gets
    // none.
    b.addTextBox(0, 0, 100, 20, 0, "center", true, "#0f0",
                 {{Run{"a", std::nullopt, true, false, " Double ", 12, std::nullopt}, Run{"", "#f00", false, false, {}, 12, std::nullopt},
                   Run{"<&\"'&amp;", "#0f0", false, true, "wavy", 12, "sup"}},
                  {Run{"", std::nullopt, false, false, "none", 10, "sub"}}},
                 {ParaSpacing{"pt", 14.0}}, std::nullopt);
    const std::string& x = b.bodyXml;
    EXPECT_TRUE(contains(x, "<p:cNvPr id=\"2\" name=\"TextBox 2\"/><p:cNvSpPr txBox=\"1\"/>"));
    // Font sizes and point spacing are in hundredths of a point and follow the scale: 12 * 0.5 *
    // 100 = 600 and 14 * 0.5 * 100 = 700.
    EXPECT_TRUE(contains(x, "<a:p><a:pPr algn=\"ctr\"><a:lnSpc><a:spcPts val=\"700\"/></a:lnSpc></a:pPr>"
                            "<a:r><a:rPr lang=\"ja-JP\" sz=\"600\" b=\"1\" i=\"0\" u=\"dbl\" kern=\"400000\" dirty=\"0\"><a:solidFill>"
                            "<a:srgbClr val=\"00FF00\"/></a:solidFill><a:latin typeface=\"Courier New\"/>"
                            "<a:ea typeface=\"Meiryo\"/><a:cs typeface=\"Courier New\"/></a:rPr><a:t>a</a:t></a:r>"));
    // An underline word that is not known still underlines, as a single line. Superscript raises
    // the run by 30000, that is 30 percent.
    EXPECT_TRUE(contains(x, "i=\"1\" u=\"sng\" baseline=\"30000\" kern=\"400000\" dirty=\"0\""));
    // Text is taken as plain characters, so an &amp; already in it is escaped once more and shows
    // on the slide as typed. The apostrophe needs no escape here.
    EXPECT_TRUE(contains(x, "<a:t>&lt;&amp;&quot;'&amp;amp;</a:t>"));
    EXPECT_FALSE(contains(x, "val=\"FF0000\""));  // the empty middle run is skipped
    // The second line: its only run, empty, stays; no spacing entry for it.
    EXPECT_TRUE(contains(x, "<a:p><a:pPr algn=\"ctr\"></a:pPr><a:r><a:rPr lang=\"ja-JP\" sz=\"500\" b=\"0\" i=\"0\" "
                            "baseline=\"-25000\" kern=\"400000\" dirty=\"0\">"));
    EXPECT_TRUE(contains(x, "<a:bodyPr wrap=\"none\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" anchor=\"t\">"));
    Builder serif(960, 540, 0.5);
    serif.addTextBox(0, 0, 100, 20, 0, "left", false, "#000", {{Run{"Serif", std::nullopt, false, false, {}, 12, std::nullopt}}},
                     {}, std::nullopt, true);
    EXPECT_TRUE(contains(serif.bodyXml, "<a:latin typeface=\"Times New Roman\"/>"));
    EXPECT_FALSE(contains(serif.bodyXml, "typeface=\"Arial\""));
    // An installed family a text is set in is named as itself, written as an attribute.
    Builder named(960, 540, 0.5);
    named.addTextBox(0, 0, 100, 20, 0, "left", false, "#000", {{Run{"Named", std::nullopt, false, false, {}, 12, std::nullopt}}},
                     {}, std::nullopt, false, "Sans & \"Co\"");
    EXPECT_TRUE(contains(named.bodyXml, "<a:latin typeface=\"Sans &amp; &quot;Co&quot;\"/>")) << named.bodyXml;
    EXPECT_TRUE(contains(named.bodyXml, "<a:cs typeface=\"Sans &amp; &quot;Co&quot;\"/>"));

    Builder empty(960, 540, 1);
    // A box without lines still gets one empty paragraph, since a text body needs at least one.
    // "justify" is not among the alignments written and becomes left.
    empty.addTextBox(0, 0, 10, 10, 0, "justify", false, "#000", {}, {}, std::nullopt);
    EXPECT_TRUE(contains(empty.bodyXml, "<a:lstStyle/><a:p><a:pPr algn=\"l\"/></a:p></p:txBody></p:sp>"));
    // A multiple is written in 1000ths of a percent, 1.15 as 115000. A zero value or a missing
    // mode gives an empty string, which leaves the line spacing at its default.
    EXPECT_EQ(empty.lineSpacingXml(ParaSpacing{"mult", 1.15}), "<a:lnSpc><a:spcPct val=\"115000\"/></a:lnSpc>");
    EXPECT_EQ(empty.lineSpacingXml(ParaSpacing{"pt", 0.0}), "");
    EXPECT_EQ(empty.lineSpacingXml(ParaSpacing{std::nullopt, 1.0}), "");
}

TEST(PptxSlideBuilder, ControlCharactersNeverReachTheText) {
    using Run = Builder::TextRun;
    Builder b(960, 540, 1);
    // The literal is split after \x1b because the following b is a hexadecimal digit and would be
    // read into the escape. The explicit length of 7 counts a, two control bytes, b, tab, c and
    // 0xFF. XML 1.0 allows the tab but not the two controls, and 0xFF is no UTF-8, so it becomes
    // U+FFFD.
    b.addTextBox(0, 0, 10, 10, 0, "left", false, "#000",
                 {{Run{std::string("a\x01\x1b" "b\tc\xff", 7), std::nullopt, false, false, {}, 10, std::nullopt}}}, {}, std::nullopt);
    EXPECT_TRUE(contains(b.bodyXml, "<a:t>ab\tc\xEF\xBF\xBD</a:t>"));
    // The skip comes after the byte check, so that check still runs on a machine without the tool.
    if (!testing::haveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(testing::xmllintProblems(b.slideXml()), "");
}

TEST(PptxSlideBuilder, PicturesAndRelationships) {
    Builder b(960, 540, 1);
    // Relationship ids run apart from shape ids. The SVG picture takes two, rId2 for its bitmap
    // and rId3 for the drawing, so the third picture has shape id 4 and rId4 as well.
    b.addImage(0, 0, 0, 10, -90, "image1.png", true, true, 0.4);
    b.addSvgImage(1, 2, 3, 4, 0, "image2.png", "image3.svg");
    b.addImage(0, 0, 10, 10, 0, "image4.png", false, false, 1.0);
    EXPECT_TRUE(contains(b.bodyXml, "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Picture 2\"/><p:cNvPicPr/><p:nvPr/>"
                                    "</p:nvPicPr>\n<p:blipFill><a:blip r:embed=\"rId1\"><a:alphaModFix amt=\"40000\"/>"
                                    "</a:blip><a:stretch><a:fillRect/></a:stretch></p:blipFill>\n<p:spPr><a:xfrm "
                                    "flipH=\"1\" flipV=\"1\" rot=\"16200000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" "
                                    "cy=\"95250\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>"));
    // The blip itself embeds the PNG, and the SVG hangs in an extension, so a reader that doesn't
    // know the extension still shows a picture.
    EXPECT_TRUE(contains(b.bodyXml, "name=\"Picture 3\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>\n<p:blipFill><a:blip "
                                    "r:embed=\"rId2\"><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\">"
                                    "<asvg:svgBlip xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" "
                                    "r:embed=\"rId3\"/></a:ext></a:extLst></a:blip>"));
    // Full opacity writes no alphaModFix, and the blip closes at once.
    EXPECT_TRUE(contains(b.bodyXml, "<a:blip r:embed=\"rId4\"/>"));
    const std::string rels = b.slideRelsXml();
    EXPECT_TRUE(contains(rels, "<Relationship Id=\"rIdLayout\" Type=\"http://schemas.openxmlformats.org/"
                               "officeDocument/2006/relationships/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
                               "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                               "relationships/image\" Target=\"../media/image1.png\"/>"));
    EXPECT_TRUE(contains(rels, "Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                               "image\" Target=\"../media/image3.svg\"/>"));
    // A slide without pictures still needs its link to the layout. That link has a name of its own
    // outside the rId numbers, so it can't collide with a picture's.
    Builder plain(960, 540, 1);
    EXPECT_EQ(plain.slideRelsXml(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas."
              "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdLayout\" Type=\"http://schemas."
              "openxmlformats.org/officeDocument/2006/relationships/slideLayout\" Target=\"../slideLayouts/"
              "slideLayout1.xml\"/></Relationships>");
}

TEST(PptxSlideBuilder, Groups) {
    Builder b(960, 540, 1);
    b.addRectOrEllipse("rect", 0, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
    const std::string before = b.bodyXml;
    // beginGroup hands the caller the body written so far and leaves bodyXml empty, so that the
    // members collect on their own. The caller has to hold on to that text and give it back to
    // endGroup or cancelGroup, or the earlier shapes are lost.
    std::string outer = b.beginGroup();
    EXPECT_EQ(b.bodyXml, "");
    b.addRectOrEllipse("rect", 0, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
    b.addRectOrEllipse("ellipse", 0, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
    const std::string members = b.bodyXml;
    // The box is given as left, top, right, bottom: 10 to 10 is no width and is written as 1 EMU,
    // and 20 to 30 is 95250 high. The child offset and extent equal the outer ones, so members
    // keep their slide coordinates. The group takes its id at the end, 5 after the members' 3 and
    // 4.
    b.endGroup(std::move(outer), {10, 20, 10, 30});
    EXPECT_EQ(b.bodyXml, before + "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"Group 5\"/><p:cNvGrpSpPr/><p:nvPr/>"
                                  "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"95250\" y=\"190500\"/><a:ext cx=\"1\" "
                                  "cy=\"95250\"/><a:chOff x=\"95250\" y=\"190500\"/><a:chExt cx=\"1\" cy=\"95250\"/>"
                                  "</a:xfrm></p:grpSpPr>" + members + "</p:grpSp>");

    Builder loose(960, 540, 1), cancelled(960, 540, 1);
    for (Builder* x : {&loose, &cancelled}) x->addRectOrEllipse("rect", 0, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
    std::string saved = cancelled.beginGroup();
    for (Builder* x : {&loose, &cancelled}) {
        x->addRectOrEllipse("rect", 1, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
        x->addRectOrEllipse("rect", 2, 0, 1, 1, 0, "#fff", 1, {}, {}, 1, {}, {}, {});
    }
    // Cancelling joins the saved text and the members as if no group had been opened, and uses up
    // no id. The two builders received the same shapes, so both body and next id must agree.
    cancelled.cancelGroup(std::move(saved));
    EXPECT_EQ(cancelled.bodyXml, loose.bodyXml);
    EXPECT_EQ(cancelled.nextShapeId, loose.nextShapeId);
}

}  // namespace
}  // namespace kestrilo
