/*
 * Tests the SVG reader from the smallest parts up to whole imports. Colours, path data,
 * transforms, the element tree and style lookup are checked alone first, mostly with tables of
 * input and expected result. The import tests then send small documents through
 * SVGImport::parseAnnotations and examine the Annotation records that come back, in document
 * order: geometry in page pixels, stroke widths and font sizes in points. Several tests use
 * documents that are very deep or that multiply their content, and check that the reader stops at
 * its bounds; where it reports what it left out, RepairLog::Capture collects the lines.
 */
#include "foundation/RepairLog.h"
#include "pptx_svg/SVGColor.h"
#include "pptx_svg/SVGElement.h"
#include "pptx_svg/SVGImport.h"
#include "pptx_svg/SVGPathData.h"
#include "pptx_svg/SVGTransform.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace kestrilo {
namespace {

// Two fallbacks must stay apart: an absent, blank or "none" colour is transparent, while a text
// that can't be read is black. "none" and "transparent" are matched by exact case, colour names
// and rgb in any case.
TEST(SVGColor, Table) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    // Three digits are doubled with their case kept, so #AbC gives #AAbbCC, while six digits come
    // out in lower case. Channels are clamped and rounded: in rgb(300, -5, 127.5) they become 255,
    // 0 and 128, hence #ff0080. Hues wrap, so -120deg is 240 and gives blue. Infinite or
    // overflowing numbers make the whole colour unreadable.
    const Case cases[] = {
        {std::nullopt, "transparent"}, {"", "transparent"}, {"   ", "transparent"}, {"none", "transparent"},
        {"transparent", "transparent"}, {"None", "#000000"}, {"TRANSPARENT", "#000000"},
        {"#FFF", "#FFFFFF"}, {"#fff", "#ffffff"}, {"#AbC", "#AAbbCC"}, {"#FFFFFF", "#ffffff"}, {"#ffff", "#000000"},
        {"#ffffffff", "#000000"}, {"#", "#000000"}, {"#ggg", "#000000"},
        {"rgb(255, 0, 0)", "#ff0000"}, {"RGB(255,0,0)", "#ff0000"}, {"rgba(0, 0, 255, 0.5)", "#0000ff"},
        {"rgb(300, -5, 127.5)", "#ff0080"}, {"rgb(100%, 0%, 0%)", "#ff0000"}, {"rgb(50%, 20%, 100%)", "#8033ff"},
        {"rgb(255 128 0 / 50%)", "#ff8000"}, {"rgb(1, 2)", "#000000"},
        {"rgb(1,,2,3)", "#010203"}, {"rgb (1,2,3)", "#000000"}, {"rgb(inf, 0, 0)", "#000000"},
        {"rgb(1e999, 0, 0)", "#000000"},
        {"hsl(120, 100%, 50%)", "#00ff00"}, {"hsl(-120deg, 100%, 50%)", "#0000ff"}, {"hsl(0, 0%, 50%)", "#808080"},
        {"hsla(240, 100, 25, 0.3)", "#000080"}, {"hsl(nan, 1, 1)", "#000000"},
        {"  Blue\n", "#0000ff"}, {"RebeccaPurple", "#663399"}, {"currentColor", "#000000"}, {"url(#g)", "#000000"},
        {"grey", "#808080"}, {"darkslategrey", "#2f4f4f"}, {"aqua", "#00ffff"}, {"fuchsia", "#ff00ff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.value_or("(absent)"));
        EXPECT_EQ(SVGColor::toHex(c.in ? std::optional<std::string_view>(*c.in) : std::nullopt), c.out);
    }
    // toHex drops the alpha part, so callers fetch it here. A colour that states none gives an
    // empty result, which is not the same as 1.
    EXPECT_EQ(SVGColor::alpha("rgba(0, 0, 255, 0.5)"), 0.5);
    EXPECT_EQ(SVGColor::alpha("rgb(255 128 0 / 25%)"), 0.25);
    EXPECT_EQ(SVGColor::alpha("#ff0000"), std::nullopt);
    EXPECT_TRUE(SVGColor::named("yellowgreen"));
    EXPECT_FALSE(SVGColor::named("transparent"));
}

// The lines it is used on run along y = 0, so the x values alone show the spacing.
std::vector<double> xs(const std::vector<SvgPoint>& pts) {
    std::vector<double> out;
    for (const auto& p : pts) out.push_back(p.x);
    return out;
}

TEST(SVGPathData, FlattenAndResample) {
    // An outline needs two points. A lone move gives none, and in the third text L has one number
    // of its pair, so the segment is not read and the move is alone again.
    EXPECT_TRUE(SVGPathData::flatten("").empty());
    EXPECT_TRUE(SVGPathData::flatten("M0 0").empty());
    EXPECT_TRUE(SVGPathData::flatten("M0 0 L10").empty());
    // The expected numbers fit a step of about 6 units, held between 8 and 240 steps: length 60
    // gives 10 steps of 6, length 10 would give 2 and gets 8 of 1.25, and length 3000 would give
    // 500 and gets 240 of 12.5.
    EXPECT_EQ(xs(SVGPathData::flatten("M0 0 L60 0")), (std::vector<double>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60}));
    EXPECT_EQ(xs(SVGPathData::flatten("M0 0 L10 0")), (std::vector<double>{0, 1.25, 2.5, 3.75, 5, 6.25, 7.5, 8.75, 10}));
    const auto long_ = SVGPathData::flatten("M0 0 L3000 0");
    ASSERT_EQ(long_.size(), 241u);
    EXPECT_DOUBLE_EQ(long_[1].x, 12.5);
    // Two subpaths in one list; the jump adds no length.
    const auto two = SVGPathData::flatten("M0 0 L30 0 M100 0 L130 0");
    // The drawn length is 30 + 30 = 60, so there are 10 steps of 6. Point 5 falls on the end of
    // the first line, and point 6 lies 6 units into the second, at 100 + 6.
    ASSERT_EQ(two.size(), 11u);
    EXPECT_DOUBLE_EQ(two[5].x, 30);
    EXPECT_DOUBLE_EQ(two[6].x, 106);
}

TEST(SVGPathData, CommandsAndNumbers) {
    auto pts = [](std::string_view d) {
        std::vector<std::pair<double, double>> out;
        for (const auto& v : SVGPathData::fineVertices(d)) out.emplace_back(v.pt.x, v.pt.y);
        return out;
    };
    using P = std::vector<std::pair<double, double>>;
    // Further pairs after M are read as lines. Z returns to the start of the subpath and takes no
    // numbers, so the 5 5 behind it is ignored.
    EXPECT_EQ(pts("M 10 10 20 20"), (P{{10, 10}, {20, 20}}));
    EXPECT_EQ(pts("M0,0L10,10z"), (P{{0, 0}, {10, 10}, {0, 0}}));
    EXPECT_EQ(pts("M0 0 L10 0 Z 5 5"), (P{{0, 0}, {10, 0}, {0, 0}}));
    // Numbers need no separator where a sign or a second decimal point can only begin a new one:
    // 0-5 is two numbers, and so is .5.5.
    EXPECT_EQ(pts("M0-5"), (P{{0, -5}}));
    EXPECT_EQ(pts("M.5.5"), (P{{0.5, 0.5}}));
    EXPECT_EQ(pts("M0 0L1e2 0"), (P{{0, 0}, {100, 0}}));
    EXPECT_EQ(pts("M0 0 L1e 0"), (P{{0, 0}}));  // "1e" reads 1, then "e" stops the reading
    // Lower-case commands add to the current point: (1, 1), then +2 gives (3, 1), h3 gives (6, 1)
    // and v4 gives (6, 5). H and V set one coordinate and keep the other.
    EXPECT_EQ(pts("m1 1 l2 0 h3 v4 H0 V0"), (P{{1, 1}, {3, 1}, {6, 1}, {6, 5}, {0, 5}, {0, 0}}));
    EXPECT_EQ(pts("M0 0 10-5"), (P{{0, 0}, {10, -5}}));
    // A cubic is cut into 32 pieces, plus the starting point. A quadratic, spelled out or
    // continued by T, gets 24, so two of them give 1 + 24 + 24 = 49.
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0").size(), 33u);
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 Q 5 10 10 0 T 20 0").size(), 49u);
    // S after a line starts at the current point; after C it mirrors the second control.
    const auto afterLine = SVGPathData::fineVertices("M0 0 L10 0 S 20 10 30 0");
    const auto explicitFirst = SVGPathData::fineVertices("M0 0 L10 0 C 10 0 20 10 30 0");
    ASSERT_EQ(afterLine.size(), explicitFirst.size());
    for (size_t i = 0; i < afterLine.size(); ++i) EXPECT_NEAR(afterLine[i].pt.y, explicitFirst[i].pt.y, 1e-12);
    // The second control (10, 10) mirrored about the curve's end (10, 0) is (10, -10), which the
    // spelled-out path gives as its first control.
    const auto mirrored = SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0");
    const auto spelled = SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0");
    ASSERT_EQ(mirrored.size(), spelled.size());
    for (size_t i = 0; i < mirrored.size(); ++i) EXPECT_NEAR(mirrored[i].pt.y, spelled[i].pt.y, 1e-12);
}

// The outline's lengths must stay the library's to the last bit, or every resampled point moves:
// the edges of the inline range, values past it on both sides, non-finite ones, and a spread of
// magnitudes and ratios.
TEST(SVGPathData, SegmentLengthIsTheLibrarysHypot) {
    // Comparing the bytes is stricter than ==: it tells -0.0 from 0, and it lets a NaN match a NaN
    // of the same bits.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Each limit comes with its neighbouring double on the far side, so a comparison that is off
    // by one representable value shows up. The loops pair every value with every other, itself
    // included.
    const std::vector<double> edges{0,          -0.0,        0x1p300,    std::nextafter(0x1p300, inf), 0x1p-300,
                                    std::nextafter(0x1p-300, 0.0), 0x1p-30, std::nextafter(0x1p-30, 0.0), 1, 3, -4,
                                    0x1p-1074, 1e308, -1e-308, inf, -inf, nan};
    for (double x : edges)
        for (double y : edges) EXPECT_TRUE(same(SVGPathData::length(x, y), std::hypot(x, y))) << x << " " << y;
    // A fixed seed repeats the same draws from run to run. The exponents go beyond 300 in both
    // directions, and the second number is between 2^40 times smaller and about 8 times larger
    // than the first, so the ratio also crosses the 2^-30 listed among the edges.
    std::mt19937_64 random(39);
    std::uniform_real_distribution<double> mantissa(1, 2);
    std::uniform_int_distribution<int> exponent(-320, 320), apart(-40, 3);
    // Differences are counted and checked once, so a broken formula gives one failure rather than
    // up to a million.
    size_t differ = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const int e = exponent(random);
        const double x = std::ldexp(mantissa(random), e), y = std::ldexp(mantissa(random), e + apart(random)) * (i % 2 ? -1 : 1);
        if (!same(SVGPathData::length(x, y), std::hypot(x, y))) ++differ;
    }
    EXPECT_EQ(differ, 0u);
}

TEST(SVGPathData, Arcs) {
    // The end points are 20 apart and the radius is 10, so this is half a turn, cut into 32
    // pieces.
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 A10 10 0 0 1 20 0").size(), 1u + 32);
    // A radius of 1 can't span 100 units, so it is enlarged until it just does: to 50, with the
    // centre halfway at (50, 0).
    const auto scaled = SVGPathData::fineVertices("M0 0 A1 1 0 0 1 100 0");
    for (const auto& v : scaled) EXPECT_NEAR(std::hypot(v.pt.x - 50, v.pt.y), 50, 1e-9);
    // An arc that ends where it starts draws nothing. One with a radius of 0 is a straight line to
    // its end point, which is the one point returned.
    EXPECT_TRUE(SVGPathData::arcPoints(false, true, 5, 5, 10, 10, 0, 5, 5).empty());
    EXPECT_EQ(SVGPathData::arcPoints(false, true, 0, 0, 0, 10, 0, 5, 5), (std::vector<SvgPoint>{{5, 5}}));
    // Flags without separators: large-arc 1, sweep 1, end (20, 0) relative.
    const auto packed = SVGPathData::fineVertices("M0 0 a10 10 0 1120 0");
    // Arc flags are single digits and may touch what follows, so 1120 has to be read as 1, 1 and
    // 20. Read as one number it would leave the arc short of arguments.
    ASSERT_GT(packed.size(), 1u);
    EXPECT_NEAR(packed.back().pt.x, 20, 1e-9);
    // A sweep that is not a number stays within the point limit.
    EXPECT_LE(SVGPathData::fineVertices("M0 0 A1e308 1e308 0 0 1 1e308 -1e308").size(), 129u);
    // 1e400 is beyond a double, and one such point empties the whole outline. endsClosed looks at
    // the last command, ignoring white space behind it, so a Z followed by another line does not
    // count.
    EXPECT_TRUE(SVGPathData::flatten("M0 0 L1e400 0").empty());
    EXPECT_TRUE(SVGPathData::endsClosed("M0 0 L1 1 z  \n"));
    EXPECT_FALSE(SVGPathData::endsClosed("M0 0 Z L1 1"));
    EXPECT_FALSE(SVGPathData::endsClosed(""));
}

TEST(SVGTransform, Table) {
    struct Case {
        std::optional<std::string> text;
        double x, y, ex, ey;
    };
    // The rightmost function acts first: translate(10, 20) scale(2) takes (1, 1) to (2, 2) and
    // then to (12, 22), while the other order gives 2 * 11 and 2 * 21. A rotation's centre counts
    // when both coordinates are there, so rotate(90, 10) turns about the origin. A function with
    // units or the wrong number of values is skipped. A stray token between functions ends the
    // reading, so the 100 after the 7 is not applied.
    const Case cases[] = {
        {std::nullopt, 1, 1, 1, 1}, {"", 1, 1, 1, 1}, {"   ", 1, 1, 1, 1},
        {"translate(10)", 0, 0, 10, 0}, {"translate(10, 20) scale(2)", 1, 1, 12, 22},
        {"scale(2) translate(10, 20)", 1, 1, 22, 42}, {"rotate(90, 10, 10)", 20, 10, 10, 20},
        {"rotate(90, 10)", 1, 0, 0, 1}, {"skewX(45)", 0, 10, 10, 10}, {"skewY(45)", 10, 0, 10, 10},
        {"matrix(1 0 0 1 5)", 1, 1, 1, 1}, {"matrix(2,0,0,3,1,1)", 1, 1, 3, 4},
        {"translate(10px, 20px)", 1, 1, 1, 1}, {"translate(10-5)", 1, 1, 1, 1}, {"foo(1) translate(5)", 0, 0, 5, 0},
        {"Translate(5)", 0, 0, 0, 0}, {"translate (5, 6)", 0, 0, 5, 6}, {"translate(5", 0, 0, 5, 0},
        {"translate(5) 7 translate(100)", 0, 0, 5, 0}, {"translate(1)scale(2)", 1, 1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        const Affine t = SVGTransform::parse(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        const SvgPoint p = SVGTransform::apply(t, c.x, c.y);
        EXPECT_NEAR(p.x, c.ex, 1e-9);
        EXPECT_NEAR(p.y, c.ey, 1e-9);
    }
    // Shows the field order of Affine, a to f as in matrix(): the shift is in the last two.
    EXPECT_EQ(SVGTransform::parse("translate(10)"), (Affine{1, 0, 0, 1, 10, 0}));
}

TEST(SVGDOMParser, TreeTextAndRoots) {
    // Namespace prefixes are dropped from the tags, so svg:g is found as g. children() gives the
    // elements, while parts also holds the text between them, in document order.
    auto root = SVGDOMParser::parse("<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:g>\n  <svg:rect/></svg:g>"
                                    "<text>a<tspan>b</tspan>c<![CDATA[hidden]]></text></svg:svg>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->tag, "svg");
    const auto kids = root->children();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0]->tag, "g");
    // The white space before the rect stays as text (the parser may hand it over in pieces).
    std::string before;
    for (const auto& part : kids[0]->parts) {
        if (!std::holds_alternative<std::string>(part)) break;
        before += std::get<std::string>(part);
    }
    EXPECT_EQ(before, "\n  ");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<SVGElement>>(kids[0]->parts.back()));
    // The text runs through nested elements in reading order. The CDATA section is left out of the
    // tree's text.
    EXPECT_EQ(kids[1]->textContent(), "abc");
    EXPECT_TRUE(SVGDOMParser::parse("<SVG/>"));
    // Broken XML and a root that is not svg both give an empty result, so a caller has one
    // condition to test. The root's name is matched in any case, as the line above shows.
    for (const char* bad : {"", "<html/>", "<svg>", "not xml", "<svg><a></b></svg>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SVGDOMParser::parse(bad));
    }
}

TEST(SVGDOMParser, NoExternalEntitiesAndBoundedDepth) {
    testing::TempDir dir;
    testing::writeFileText(dir / "secret.txt", "SECRET");
    // The entity points at a real file, so the test would notice if the parser opened it. The
    // check asks just that the file's content is in no record, whether or not a text record comes
    // in.
    const std::string external = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" +
                                 (dir / "secret.txt").string() + "'>]><svg><text x='1' y='20'>&x;</text></svg>";
    for (const auto& a : SVGImport::parseAnnotations(external)) EXPECT_EQ(a.text.value_or("").find("SECRET"), std::string::npos);
    // The groups are never closed, so the document is broken as well as deep; the import has to
    // return with nothing and not exhaust the stack. The second document has 400 closed levels,
    // within the limit, and each moves the rectangle by 1, so it ends at x = 400.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<g>";
    deep = "<svg>" + deep + "<rect width='1' height='1'/>";
    EXPECT_TRUE(SVGImport::parseAnnotations(deep).empty());
    std::string nested = "<svg>";
    for (int i = 0; i < 400; ++i) nested += "<g transform='translate(1)'>";
    nested += "<rect width='1' height='1'/>";
    for (int i = 0; i < 400; ++i) nested += "</g>";
    nested += "</svg>";
    const auto found = SVGImport::parseAnnotations(nested);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_DOUBLE_EQ(*found[0].x, 400);
}

// Elements nested past the reader's depth are left out, and said so; what lies within it is imported.
TEST(SVGDOMParser, NestingPastTheReaderKeepsWhatIsWithinIt) {
    // The blue rectangle sits under 600 groups, beyond the 512 levels. The red rectangle before
    // that branch and the circle after it have to survive, which shows that reading goes on once
    // the deep part is over.
    std::string deep = "<rect width='1' height='1' fill='blue'/>";
    for (int i = 0; i < 600; ++i) deep = "<g>" + deep + "</g>";
    const std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
                            "<rect width='5' height='5' fill='red'/>" + deep + "<circle cx='5' cy='5' r='5'/></svg>";
    // The capture has to exist before the import runs, or the line is missed.
    RepairLog::Capture capture;
    const auto found = SVGImport::parseAnnotations(doc);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].fillColor, "#ff0000");
    const std::vector<std::string> lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    // The report counts 1, though about ninety nested elements lie below the limit: it does not
    // count each of them.
    EXPECT_EQ(lines[0], "[SVGImport] elements nested deeper than 512 levels left out: 1");
}

TEST(SVGStyleResolver, InheritanceAndLengths) {
    // The group has a style, attributes and display none at once, so each child shows where a
    // value comes from. Within one element the style beats the attribute. If a property is
    // declared twice the first one counts, so fill:red;fill:blue is red, and an empty first one
    // hands the question on to the parent.
    auto root = SVGDOMParser::parse(
        "<svg><g style='fill:#00F; visibility:hidden' stroke-width='3' display='none' font-size='20'>"
        "<rect id='a' style='fill: red' fill='blue'/>"
        "<rect id='b' style='fill: ; fill: blue'/>"
        "<rect id='c' fill='' visibility='visible'/>"
        "<rect id='d' style='fill:red;fill:blue' stroke-width='thin'/>"
        "<rect id='e' stroke-width='2px' font-size='150%' style='display:none'/>"
        "</g></svg>");
    ASSERT_TRUE(root);
    auto kids = root->children()[0]->children();
    ASSERT_EQ(kids.size(), 5u);
    EXPECT_EQ(SVGStyleResolver::fill(*kids[0]), "#ff0000");
    EXPECT_EQ(SVGStyleResolver::fill(*kids[1]), "#0000FF");  // no style value: the parent's style decides
    EXPECT_EQ(SVGStyleResolver::fill(*kids[2]), "#0000FF");
    EXPECT_EQ(SVGStyleResolver::fill(*kids[3]), "#ff0000");
    EXPECT_EQ(SVGStyleResolver::stroke(*kids[0]), "transparent");
    EXPECT_EQ(SVGStyleResolver::strokeWidth(*kids[0]), 3);
    // The keyword thin stands for 1.
    EXPECT_EQ(SVGStyleResolver::strokeWidth(*kids[3]), 1);
    EXPECT_EQ(SVGStyleResolver::strokeWidth(*kids[4]), 2);
    // The resolver reads just the number, so 150% gives 150 here. The import resolves percentages
    // against the parent's size, as the Lengths test shows.
    EXPECT_EQ(SVGStyleResolver::fontSize(*kids[4]), 150);
    EXPECT_EQ(SVGStyleResolver::fontSize(*kids[0]), 20);
    EXPECT_TRUE(SVGStyleResolver::isHidden(*kids[0]));
    // This child sets its own visibility and counts as shown, though its group has display none.
    // The resolver does not pass display down, so a caller has to stop at such a group itself.
    EXPECT_FALSE(SVGStyleResolver::isHidden(*kids[2]));
    EXPECT_TRUE(SVGStyleResolver::isHidden(*kids[4]));
    struct Len {
        const char* text;
        std::optional<double> value;
    };
    // The number ends where the unit begins, and no exponent is read: 1e3 is 1 with the rest taken
    // as a unit. A sign inside, as in 1-2, or a digit from outside ASCII makes the length
    // unreadable, while a no-break space before the unit is accepted.
    for (const Len& l : {Len{"12px", 12}, Len{"1.5em", 1.5}, Len{"50%", 50}, Len{"1e3", 1}, Len{"+2", 2},
                         Len{"-.5", -0.5}, Len{"1-2", std::nullopt}, Len{" \t7 ", 7}, Len{"px", std::nullopt},
                         Len{"", std::nullopt}, Len{"12\u0663px", std::nullopt}, Len{"4\u00b2", std::nullopt},
                         Len{"3\u00a0px", 3}}) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(SVGStyleResolver::parseLength(l.text), l.value);
    }
    // The search also goes into defs, so what is drawn and what is just defined are not told apart
    // here.
    EXPECT_EQ(SVGDOMParser::collectElements(
                  SVGDOMParser::parse("<svg><defs><rect/></defs><rect/></svg>"), {"rect"}).size(), 2u);
}

// Wraps a fragment in a root that binds the default and the xlink namespaces, so that tests can
// use either form of href. Extra attributes, such as viewBox, go on the root.
std::vector<Annotation> import(const std::string& body, const std::string& rootAttributes = "") {
    return SVGImport::parseAnnotations("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
                                       rootAttributes + ">" + body + "</svg>");
}

// Twice the signed area of a closed ring of points (positive clockwise on the page).
double ringArea(const std::vector<std::pair<double, double>>& ring) {
    // Shoelace sum: the square (0,0), (1,0), (1,1), (0,1) adds 0 + 1 + 1 + 0 = 2, twice its area,
    // and the reversed order gives -2. The tests use just the sign.
    double sum = 0;
    for (size_t i = 0; i < ring.size(); ++i) {
        const auto [x0, y0] = ring[i];
        // The remainder leads from the last point back to the first, so the ring need not repeat
        // its start.
        const auto [x1, y1] = ring[(i + 1) % ring.size()];
        sum += x0 * y1 - x1 * y0;
    }
    return sum;
}

// The subpaths of a bezier record as point rings (curve ends only).
std::vector<std::vector<std::pair<double, double>>> rings(const Annotation& a) {
    std::vector<std::vector<std::pair<double, double>>> out;
    // Each M opens a new ring, so a record has to begin with one: back() on an empty list is
    // undefined.
    for (const BezierCmd2& c : *a.commands) {
        if (c.cmd == "M") out.emplace_back();
        out.back().emplace_back(*c.x, *c.y);
    }
    return out;
}

TEST(SVGImport, ViewBoxesViewportsAndTransforms) {
    // The root's viewBox is mapped onto its width and height: 200 mm over 100 units.
    auto a = import("<rect x='10' y='20' width='5' height='5'/>", "viewBox='10 20 100 100' width='200mm' height='200mm'");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, "rect");
    // 200 mm is 200 * 96 / 25.4 pixels, about 755.9, spread over 100 units. The rectangle sits on
    // the viewBox origin (10, 20), so it lands at 0, 0 and just its size shows the factor.
    const double k = 200 * 96 / 25.4 / 100;
    EXPECT_NEAR(*a[0].x, 0, 1e-9);
    EXPECT_NEAR(*a[0].y, 0, 1e-9);
    EXPECT_NEAR(*a[0].w, 5 * k, 1e-9);
    EXPECT_NEAR(*a[0].h, 5 * k, 1e-9);
    // Without width and height the viewBox gives the size; a wider viewport centres the content.
    auto plain = import("<rect x='10' y='20' width='5' height='5'/>", "viewBox='10 20 100 100'");
    EXPECT_NEAR(*plain[0].x, 0, 1e-9);
    // The smaller of the two scales, 40 / 10 and 20 / 10, is used both ways, so the content is 20
    // wide and half of the spare 20 goes on its left. With preserveAspectRatio none each axis
    // takes its own scale, 4 and 2.
    auto centred = import("<rect width='10' height='10'/>", "viewBox='0 0 10 10' width='40' height='20'");
    EXPECT_NEAR(*centred[0].x, 10, 1e-9);
    EXPECT_NEAR(*centred[0].w, 20, 1e-9);
    auto stretched = import("<rect width='10' height='10'/>", "viewBox='0 0 10 10' width='40' height='20' preserveAspectRatio='none'");
    EXPECT_NEAR(*stretched[0].w, 40, 1e-9);
    EXPECT_NEAR(*stretched[0].h, 20, 1e-9);

    auto nested = import("<svg x='10' y='10' width='100' height='50' viewBox='0 0 10 10'><rect width='1' height='1'/></svg>");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_NEAR(*nested[0].x, 10 + 25, 1e-9);  // 5 to the unit, centred across the spare 50
    EXPECT_NEAR(*nested[0].y, 10, 1e-9);
    EXPECT_NEAR(*nested[0].w, 5, 1e-9);

    // The line's own scale comes before the group's shift: x = 1 * 2 + 5 = 7 and y = 1 * 2 = 2.
    // The stroke goes into color, and a line record has no fill at all. The line has no length and
    // still comes in.
    auto grouped = import("<g transform='translate(5,0)'><line x1='1' y1='1' x2='1' y2='1' stroke='red' transform='scale(2)'/></g>");
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_DOUBLE_EQ(*grouped[0].x, 7);
    EXPECT_DOUBLE_EQ(*grouped[0].y, 2);
    EXPECT_EQ(grouped[0].color, "#ff0000");
    EXPECT_FALSE(grouped[0].fillColor);
}

// User units are CSS pixels (0.75 pt); lengths with units are converted; stroke widths and font
// sizes are stored in points and follow the transform's scale.
TEST(SVGImport, Lengths) {
    // At 96 pixels to the inch, 12pt is 16 pixels and 10mm is 960 / 25.4. Percentages of a width
    // and a height refer to the root's 200 and 100. The stroke of 3px in a doubled group is 3 * 2
    // * 0.75 = 4.5 points, and 1pc is 12 points.
    auto r = import("<rect x='1in' y='12pt' width='2.54cm' height='10mm' stroke='#000' stroke-width='4'/>"
                    "<rect x='0' y='0' width='50%' height='25%' fill='red'/>"
                    "<g transform='scale(2)'><line x2='5' stroke='blue' stroke-width='3px'/></g>"
                    "<line x2='5' stroke='blue' stroke-width='1pc'/>",
                    "width='200' height='100'");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(*r[0].x, 96, 1e-9);
    EXPECT_NEAR(*r[0].y, 16, 1e-9);
    EXPECT_NEAR(*r[0].w, 96, 1e-9);
    EXPECT_NEAR(*r[0].h, 960 / 25.4, 1e-9);
    EXPECT_NEAR(*r[0].size, 3, 1e-9);
    EXPECT_NEAR(*r[1].w, 100, 1e-9);
    EXPECT_NEAR(*r[1].h, 25, 1e-9);
    EXPECT_NEAR(*r[2].size, 4.5, 1e-9);
    EXPECT_NEAR(*r[3].size, 12, 1e-9);

    // Relative sizes refer to the parent's 20px: 1.5em is 30px or 22.5 points, and 50% is 10px or
    // 7.5 points. The last text is 10 units at scale 3, again 22.5 points.
    auto t = import("<text y='40' font-size='16px'>a</text><g font-size='20px'><text y='40' font-size='1.5em'>b</text>"
                    "<text y='40' font-size='50%'>c</text></g><text y='40' font-size='12pt'>d</text>"
                    "<text y='40' font-size='10' transform='scale(3)'>e</text>");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_NEAR(*t[0].size, 12, 1e-9);
    EXPECT_NEAR(*t[1].size, 22.5, 1e-9);
    EXPECT_NEAR(*t[2].size, 7.5, 1e-9);
    EXPECT_NEAR(*t[3].size, 12, 1e-9);
    EXPECT_NEAR(*t[4].size, 22.5, 1e-9);
}

TEST(SVGImport, WhatIsImported) {
    struct Case {
        const char* name;
        std::string body;
        size_t count;
    };
    // The counts are numbers of records. In the case with links and switches, the link gives its
    // rectangle and the switch one of its two, which makes 2. In "visibility overridden" a visible
    // child shows inside a hidden group, while display none on a group can't be undone from
    // within.
    const std::vector<Case> cases{
        {"containers of content never drawn by themselves",
         "<defs><rect width='1' height='1'/></defs><clipPath><g><circle r='1'/></g></clipPath>"
         "<mask><path d='M0 0L9 9Z'/></mask><pattern><rect width='1' height='1'/></pattern>"
         "<symbol id='s'><rect width='1' height='1'/></symbol><marker><rect width='1' height='1'/></marker>", 0},
        {"display none on a group hides what it holds", "<g display='none'><rect width='1' height='1'/></g>", 0},
        {"display none by a style sheet", "<style>.off{display:none}</style><g class='off'><rect width='1' height='1'/></g>", 0},
        {"display none on the shape", "<rect width='1' height='1' display='none'/><rect width='1' height='1' style='display:none'/>", 0},
        {"visibility overridden", "<g visibility='hidden'><rect width='1' height='1' visibility='visible'/></g>", 1},
        {"visibility by style", "<g style='visibility:hidden'><rect width='1' height='1'/></g>", 0},
        {"inherit keeps the parent's", "<g visibility='hidden'><rect width='1' height='1' visibility='inherit'/></g>", 0},
        {"pictures from files are never opened", "<image href='x.png' width='1' height='1'/><image href='file:///etc/passwd'/><foreignObject/>", 0},
        {"links and switches", "<a><rect width='1' height='1'/></a><switch><rect width='1' height='1'/><rect width='2' height='2'/></switch>", 2},
        {"shapes without geometry", "<rect width='10'/><rect width='10' height='0'/><rect width='-5' height='5'/>"
                                    "<ellipse/><circle r='0'/><polyline points='10,20'/><path d=''/>"
                                    "<path d='M0 0'/><text> \n </text>", 0},
        {"shapes that paint nothing", "<rect width='1' height='1' fill='none'/><line x2='4'/><path d='M0 0L5 5' fill='none' stroke='none'/>", 0},
        {"not finite", "<rect width='10' height='10' transform='scale(inf)'/><line x2='1' stroke='red' transform='matrix(nan 0 0 1 0 0)'/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.body).size(), c.count);
    }
    // Records follow document order through groups, which is also the painting order. A circle
    // becomes an ellipse record.
    auto order = import("<g><rect width='1' height='1'/><circle r='1'/></g><line x2='1' stroke='red'/>");
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].type, "rect");
    EXPECT_EQ(order[1].type, "ellipse");
    EXPECT_EQ(order[2].type, "line");
    // Input that is not SVG gives an empty list, not an error.
    EXPECT_TRUE(SVGImport::parseAnnotations("plain text").empty());
    EXPECT_TRUE(SVGImport::parseAnnotations("<html><rect width='1' height='1'/></html>").empty());
}

TEST(SVGImport, Paints) {
    auto a = import(
        "<defs><linearGradient id='h'><stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
        "<linearGradient id='v' xlink:href='#h' x2='0' y2='1'/>"
        "<linearGradient id='u' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='0' y2='200'>"
        "<stop offset='0' style='stop-color:#000'/><stop offset='100%' style='stop-color:#fff;stop-opacity:0.5'/></linearGradient>"
        "<radialGradient id='r'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='#036'/></radialGradient></defs>"
        "<rect width='100' height='50' fill='url(#h)'/>"
        "<rect width='100' height='50' fill='url(#v)'/>"
        "<rect y='50' width='100' height='100' fill='url(#u)'/>"
        "<circle cx='50' cy='50' r='50' fill='url(#r)'/>"
        "<rect width='10' height='10' fill='url(#missing)' stroke='url(#missing) #333'/>"
        "<g color='#0a6'><rect width='10' height='10' fill='currentColor'/></g>"
        "<rect width='10' height='10' fill='rgb(100%, 50%, 0%)'/>"
        "<g opacity='0.5'><rect width='10' height='10' fill='#06c' fill-opacity='0.5' stroke='black' stroke-opacity='0.4'/></g>"
        "<rect width='10' height='10' fill='rgba(0,0,255,0.25)'/>");
    // Each of the nine shapes gives one record in order, so the indices below follow the markup.
    // The gradients in defs give none.
    ASSERT_EQ(a.size(), 9u);
    ASSERT_TRUE(a[0].fillGradient);
    EXPECT_EQ(a[0].fillGradient->type, "linear");
    EXPECT_NEAR(*a[0].fillGradient->angle, 0, 1e-9);
    ASSERT_EQ(a[0].fillGradient->stops->size(), 2u);
    EXPECT_EQ((*a[0].fillGradient->stops)[0].color, "#ff0000");
    EXPECT_EQ((*a[0].fillGradient->stops)[1].color, "#0000ff");
    EXPECT_NEAR(*(*a[0].fillGradient->stops)[1].pos, 1, 1e-9);
    // A record with a gradient also has a plain colour; here it is that of the first stop.
    EXPECT_EQ(a[0].fillColor, "#ff0000");
    // The stops come through href; the vector runs down.
    ASSERT_TRUE(a[1].fillGradient);
    EXPECT_NEAR(*a[1].fillGradient->angle, 90, 1e-9);
    EXPECT_EQ((*a[1].fillGradient->stops)[1].color, "#0000ff");
    // A gradient over the page's 0...200, on a shape from 50 to 150: the shape shows 0.25 to 0.75.
    ASSERT_TRUE(a[2].fillGradient);
    const auto& stops = *a[2].fillGradient->stops;
    ASSERT_EQ(stops.size(), 2u);
    // The gradient runs from black to white over 200 units, so at a quarter it is 0.25 * 255 =
    // 63.75, rounded to 64 or 0x40, and at three quarters 191 or 0xbf. The opacity falls from 1 to
    // 0.5 over the same way, giving 0.875 and 0.625.
    EXPECT_EQ(stops[0].color, "#404040");
    EXPECT_EQ(stops[1].color, "#bfbfbf");
    EXPECT_NEAR(*stops[0].opacity, 0.875, 1e-9);
    EXPECT_NEAR(*stops[1].opacity, 0.625, 1e-9);
    ASSERT_TRUE(a[3].fillGradient);
    EXPECT_EQ(a[3].fillGradient->type, "radial");
    EXPECT_NEAR(*a[3].fillGradient->cx, 0.5, 1e-9);
    // The default radius is half of the box, 50 units here, and the record stores 1: its radius
    // counts in halves of the shape's size.
    EXPECT_NEAR(*a[3].fillGradient->radius, 1, 1e-9);
    // An unknown reference paints nothing; one with a fallback paints the fallback.
    EXPECT_EQ(a[4].fillColor, "transparent");
    EXPECT_EQ(a[4].color, "#333333");
    EXPECT_EQ(a[5].fillColor, "#00aa66");
    EXPECT_EQ(a[6].fillColor, "#ff8000");
    // The group's opacity multiplies into both paints, 0.5 * 0.5 and 0.5 * 0.4. The last shape
    // shows that the alpha of an rgba colour ends up in the same field.
    EXPECT_NEAR(*a[7].fillOpacity, 0.25, 1e-9);
    EXPECT_NEAR(*a[7].strokeOpacity, 0.2, 1e-9);
    EXPECT_EQ(a[8].fillColor, "#0000ff");
    EXPECT_NEAR(*a[8].fillOpacity, 0.25, 1e-9);
}

TEST(SVGImport, PathsKeepCurvesSubpathsAndFillRule) {
    auto a = import("<path d='M0 0 C 10 0 10 10 0 10 Z' stroke='red'/>"
                    "<path d='M0 0 L10 0 L10 10 Z'/>"
                    "<path d='M0 0 A10 10 0 0 1 20 0' fill='none' stroke='#000'/>"
                    "<path d='M0 0 Q 10 10 20 0' fill='none' stroke='#000'/>"
                    "<rect width='20' height='10' rx='3'/>");
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(a[0].type, "bezier");
    // Just the move and the curve are commands; Z is kept as the closed flag.
    ASSERT_EQ(a[0].commands->size(), 2u);
    EXPECT_EQ((*a[0].commands)[1].cmd, "C");
    EXPECT_EQ((*a[0].commands)[1].x1, 10.0);
    EXPECT_EQ((*a[0].commands)[1].y2, 10.0);
    EXPECT_EQ((*a[0].commands)[1].y, 10.0);
    EXPECT_EQ(a[0].closed, true);
    // Straight outlines keep their corners, nothing resampled.
    EXPECT_EQ(a[1].type, "polygon");
    EXPECT_EQ(*a[1].points, (std::vector<std::vector<double>>{{0, 0}, {10, 0}, {10, 10}}));
    // A half circle of radius 10 through (10, -10), ending exactly on its end point.
    ASSERT_EQ(a[2].type, "bezier");
    // A move and two cubics, one for each quarter turn. The end point is compared exactly, because
    // the last curve has to take it from the file and not from the computed angle.
    ASSERT_EQ(a[2].commands->size(), 3u);
    EXPECT_NEAR(*(*a[2].commands)[1].x, 10, 1e-9);
    EXPECT_NEAR(*(*a[2].commands)[1].y, -10, 1e-9);
    EXPECT_EQ((*a[2].commands)[2].x, 20.0);
    EXPECT_EQ((*a[2].commands)[2].y, 0.0);
    EXPECT_EQ(a[2].closed, false);
    // A quadratic raised to the cubic of the same curve.
    EXPECT_NEAR(*(*a[3].commands)[1].x1, 20.0 / 3, 1e-9);
    EXPECT_NEAR(*(*a[3].commands)[1].y1, 20.0 / 3, 1e-9);
    EXPECT_EQ(a[4].type, "bezier");

    // Holes: the inner ring turns against the outer one, so the record fills as the rule says
    // under either winding; islands inside holes stay filled. No seam joins the rings.
    const std::string square = "M0 0 H100 V100 H0 Z M30 30 H70 V70 H30 Z";
    // Both squares are written in the same direction. Under evenodd the import has to turn one of
    // them round, so the products of the signed areas differ in sign; under nonzero the directions
    // stay as they are.
    for (const char* rule : {"evenodd", "nonzero"}) {
        SCOPED_TRACE(rule);
        auto holed = import("<path fill-rule='" + std::string(rule) + "' d='" + square + "'/>");
        ASSERT_EQ(holed.size(), 1u);
        ASSERT_EQ(holed[0].type, "bezier");
        const auto r = rings(holed[0]);
        ASSERT_EQ(r.size(), 2u);
        if (std::string(rule) == "evenodd") EXPECT_LT(ringArea(r[0]) * ringArea(r[1]), 0);
        else EXPECT_GT(ringArea(r[0]) * ringArea(r[1]), 0);  // both turn one way: the inner square is filled
    }
    // The three nested squares are also written in one direction, which would add up to 3. With
    // every second ring turned round the sum is 1 or -1, so the innermost square is filled
    // whichever fill rule draws the record.
    auto island = import("<path fill-rule='evenodd' d='M0 0 H100 V100 H0 Z M20 20 H80 V80 H20 Z M40 40 H60 V60 H40 Z'/>");
    const auto r = rings(island[0]);
    ASSERT_EQ(r.size(), 3u);
    double winding = 0;  // at (50, 50), inside all three: +1 -1 +1
    for (const auto& ring : r) winding += ringArea(ring) > 0 ? 1 : -1;
    EXPECT_EQ(std::abs(winding), 1);
    // An open stroked subpath beside a filled ring: the fill and the outline are drawn apart.
    auto mixed = import("<path d='M0 0 H10 V10 H0 Z M20 20 L30 30' fill='red' stroke='blue'/>");
    EXPECT_EQ(mixed.size(), 1u);
}

TEST(SVGImport, UseSymbolsAndStyleSheets) {
    auto a = import("<defs><circle id='c' r='5'/><g id='pair'><rect width='2' height='2'/><use href='#c' x='10'/></g></defs>"
                    "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10' fill='green'/></symbol>"
                    "<use xlink:href='#c' x='10' y='20' fill='blue'/>"
                    "<use href='#pair' transform='translate(100 0)'/>"
                    "<use href='#s' x='5' y='5' width='20' height='20'/>"
                    "<use href='#nothing'/>");
    // One record comes from the first use, two from the group, one from the symbol, and none from
    // the reference that leads nowhere. The definitions themselves add nothing.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].type, "ellipse");
    // The circle of radius 5 is centred on (10, 20), and a record stores the box's corner, hence
    // (5, 15). Its blue is inherited from the use element.
    EXPECT_NEAR(*a[0].x, 5, 1e-9);
    EXPECT_NEAR(*a[0].y, 15, 1e-9);
    EXPECT_EQ(a[0].fillColor, "#0000ff");
    EXPECT_NEAR(*a[1].x, 100, 1e-9);
    EXPECT_NEAR(*a[2].x, 105, 1e-9);  // the nested use: (10, 0) in the group, moved by the outer one
    EXPECT_EQ(a[3].type, "rect");
    // The symbol's viewBox of 10 units is fitted to the 20 given on the use, so its rectangle is
    // twice as large.
    EXPECT_NEAR(*a[3].x, 5, 1e-9);
    EXPECT_NEAR(*a[3].w, 20, 1e-9);
    EXPECT_EQ(a[3].fillColor, "#008000");

    // A use that reaches itself, and uses that multiply, end within bounds.
    EXPECT_LE(import("<g id='loop'><rect width='1' height='1'/><use href='#loop' x='1'/></g>").size(), 17u);
    std::string bomb = "<defs><rect id='l0' width='1' height='1'/>";
    // Each level holds ten uses of the one below, so twelve levels would stand for 10^12
    // rectangles. The import has to stop at its bound, and the test accepts at most 2^18 records.
    for (int i = 1; i <= 12; ++i)
        bomb += "<g id='l" + std::to_string(i) + "'>" + std::string(10, ' ') + [&] {
            std::string uses;
            for (int k = 0; k < 10; ++k) uses += "<use href='#l" + std::to_string(i - 1) + "'/>";
            return uses;
        }() + "</g>";
    bomb += "</defs><use href='#l12'/>";
    EXPECT_LE(import(bomb).size(), size_t(1) << 18);

    // The rules meet in pairs. rect.warn is more specific than .box and wins on the second
    // rectangle, and an id wins over both on the third. The descendant rule reaches the rectangle
    // inside the group and sets its fill opacity.
    auto css = import("<style type='text/css'><![CDATA[ /* sheet */ .box { fill: #3a7; stroke: #134; stroke-width: 4px }"
                      " rect.warn { fill: #e33 } #special { fill: gold } circle { fill: #36c }"
                      " g.dim rect { fill-opacity: 0.5 } a:hover { fill: red } @media print { rect { fill: black } } ]]></style>"
                      "<rect class='box' width='1' height='1'/><rect class='box warn' width='1' height='1'/>"
                      "<rect class='box warn' id='special' width='1' height='1'/><circle r='1' style='fill:#c3c'/>"
                      "<circle r='1' fill='red'/><g class='dim'><rect width='1' height='1'/></g>");
    ASSERT_EQ(css.size(), 6u);
    EXPECT_EQ(css[0].fillColor, "#33aa77");
    EXPECT_EQ(css[0].color, "#113344");
    // The sheet's width of 4px is stored as 3 points, like one from an attribute.
    EXPECT_NEAR(*css[0].size, 3, 1e-9);
    EXPECT_EQ(css[1].fillColor, "#ee3333");
    EXPECT_EQ(css[2].fillColor, "#ffd700");
    EXPECT_EQ(css[3].fillColor, "#cc33cc");  // the style attribute over the sheet
    EXPECT_EQ(css[4].fillColor, "#3366cc");  // the sheet over the presentation attribute
    EXPECT_NEAR(*css[5].fillOpacity, 0.5, 1e-9);
}

// Use counts what the elements it draws again bring: a long path used ten thousand times is held
// to the budget of points, with a repair line, while the same uses of a small shape all come in.
TEST(SVGImport, UsedContentIsBoundedByThePointsItBrings) {
    // Four levels of ten uses give 10 * 10 * 10 * 10 = 10000 copies of the shape named l0.
    const auto usedTenThousandTimes = [](const std::string& shape) {
        std::string svg = "<defs>" + shape;
        for (int i = 1; i <= 4; ++i) {
            svg += "<g id='l" + std::to_string(i) + "'>";
            for (int k = 0; k < 10; ++k) svg += "<use href='#l" + std::to_string(i - 1) + "'/>";
            svg += "</g>";
        }
        return svg + "</defs><use href='#l4'/>";
    };
    // The path has 1000 points, so 10000 copies would bring ten million, more than twice the
    // budget of 2^22, which is 4194304.
    std::string d = "M0 0";
    for (int i = 1; i < 1000; ++i) d += " L" + std::to_string(i) + " " + std::to_string(i % 7);
    RepairLog::Capture capture;
    const std::vector<Annotation> paths = import(usedTenThousandTimes("<path id='l0' fill='none' stroke='black' d='" + d + "'/>"));
    size_t points = 0;
    for (const Annotation& a : paths) points += a.points ? a.points->size() : 0;
    EXPECT_GT(points, size_t(1) << 21) << "the budget is used";
    // The budget may be overrun by the path that crosses it, at most its 1000 points. The lower
    // limit above makes sure that the import doesn't pass by giving up early.
    EXPECT_LE(points, (size_t(1) << 22) + 1000);
    const std::vector<std::string> lines = capture.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("through use") != std::string::npos; }));

    // The same number of uses brings few points here, so none may be missing: the bound is on what
    // is drawn, not on how often use appears.
    EXPECT_EQ(import(usedTenThousandTimes("<rect id='l0' width='1' height='1'/>")).size(), 10000u);

    // A pattern's tiles draw its content again too: 20 shapes of 400 tiles each of a long path.
    std::string small = "M0 0";
    for (int i = 1; i < 1000; ++i)  // x = i / 100, written without the locale's decimal sign
        small += " L" + std::to_string(i / 100) + "." + std::to_string(i / 10 % 10) + std::to_string(i % 10) + " " +
                 std::to_string(i % 7);
    std::string tiled = "<defs><pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'>"
                        "<path fill='none' stroke='black' d='" + small + "'/></pattern></defs>";
    // Each square holds 20 by 20 tiles of 10 units, so twenty squares would bring 20 * 400 * 1000
    // = 8 million points. Tiles are held to the same limits as use.
    for (int i = 0; i < 20; ++i) tiled += "<rect width='200' height='200' fill='url(#p)'/>";
    size_t tilePoints = 0;
    for (const Annotation& a : import(tiled)) tilePoints += a.points ? a.points->size() : 0;
    EXPECT_GT(tilePoints, size_t(1) << 21);
    EXPECT_LE(tilePoints, (size_t(1) << 22) + 1000);
}

// Many descendant rules over a deep document: matching stops at its bound and every shape still
// comes in (unbounded, this is thousands of rules times thousands of shapes times hundreds of levels).
TEST(SVGImport, StyleSheetWorkIsBounded) {
    std::string css, body;
    // No element has any of these classes. The last three parts of each selector match every
    // rectangle, though, so a matcher has to climb through the 300 groups before it can give up on
    // a rule.
    for (int i = 0; i < 3000; ++i) css += ".c" + std::to_string(i) + " g g rect { fill: red }\n";
    for (int i = 0; i < 300; ++i) body += "<g>";
    for (int i = 0; i < 2000; ++i) body += "<rect width='1' height='1'/>";
    for (int i = 0; i < 300; ++i) body += "</g>";
    // The rectangles need no rule to be painted, since the default fill is black. Giving up on the
    // sheet may cost colours but no shapes.
    EXPECT_EQ(import("<style>" + css + "</style>" + body).size(), 2000u);
}

TEST(SVGImport, PatternFillsComeInAsWhatTheyPaintCutToTheShape) {
    // A hatched bar as a plotting program writes it: a pattern of a coloured tile and diagonal
    // strokes fills the bar, and comes in as what it paints there, cut to the bar; the bar's outline follows.
    // Also under the plot's clip, the bar drawn up to its lower edge.
    for (const char* clip : {"", " clip-path='url(#axes)'"}) {
        SCOPED_TRACE(clip);
        auto hatched = import("<defs><pattern id='h' patternUnits='userSpaceOnUse' x='0' y='0' width='20' height='20'>"
                              "<rect width='21' height='21' fill='#1f77b4'/>"
                              "<path d='M -10 10 L 10 -10 M 0 20 L 20 0 M 10 30 L 30 10' style='fill:none;stroke:#000;stroke-width:1'/>"
                              "</pattern><clipPath id='axes'><rect x='10' y='10' width='100' height='70'/></clipPath></defs>"
                              "<path d='M 30 20 L 70 20 L 70 80 L 30 80 z'" + std::string(clip) + " style='fill:url(#h);stroke:#000000'/>");
        size_t tiles = 0, hatches = 0;
        for (const Annotation& a : hatched) {
            // Fill tells the tiles from the hatches. The hatches are strokes of 1 unit, stored as
            // 0.75 points, hence the limit of 1.
            if (a.fillColor == std::optional<std::string>("#1f77b4")) ++tiles;
            else if (a.color == std::optional<std::string>("#000000") && a.size && *a.size < 1) ++hatches;
            else continue;
            // A record with neither points nor a box would slip past the limits below unchecked.
            ASSERT_TRUE(a.points || (a.x && a.w));
            if (a.points) {
                for (const auto& p : *a.points) {
                    EXPECT_GE(p[0], 30 - 1e-6);
                    EXPECT_LE(p[0], 70 + 1e-6);
                    EXPECT_GE(p[1], 20 - 1e-6);
                    EXPECT_LE(p[1], 80 + 1e-6);
                }
            } else {
                EXPECT_GE(*a.x, 30 - 1e-6);
                EXPECT_LE(*a.x + *a.w, 70 + 1e-6);
            }
        }
        // The bar covers x 30 to 70 and y 20 to 80. Tiles of 20 units meet it in the columns from
        // 20, 40 and 60 and in the rows from 20, 40 and 60. The coloured square is 21 high, but
        // its overhang from the row above is cut at the tile's edge and gives no tenth piece.
        EXPECT_EQ(tiles, 3u * 3u) << "every tile that meets the bar, each cut to it";
        EXPECT_GE(hatches, 6u);
        ASSERT_FALSE(hatched.empty());
        // The outline is a record of its own without fill, and it comes last so that it lies over
        // the tiles.
        EXPECT_EQ(hatched.back().fillColor, "transparent");
        EXPECT_EQ(hatched.back().color, "#000000");
    }
}

// A radial gradient's circle under a gradient's or an element's transform is drawn as an ellipse
// with its axes along x and y: its reach along each axis is the transformed circle's, and its focus
// is placed so that it lands where the file puts it once the ellipse is squashed.
TEST(SVGImport, RadialGradientsUnderTransforms) {
    struct Case {
        const char* name;
        std::string body;
        double cx, cy, fy, radius, aspect;
    };
    // In the first case a circle of 50 becomes 50 by 25, so the aspect is 0.5. The focus at 25
    // moves to 37.5, and the record stores 0.5 - 0.125 / 0.5 = 0.25, which lands there once
    // squashed. In the second, 20 stretched to 40 and turned reaches 20 along x and 40 along y:
    // radius 20 / 50 = 0.4, aspect 2. In the last, the default radius is half the page's 200.
    const Case cases[] = {
        {"squashed about its centre, focus above it",
         "<defs><radialGradient id='g' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='50' fx='50' fy='25' "
         "gradientTransform='translate(50 50) scale(1 0.5) translate(-50 -50)'>"
         "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/></radialGradient></defs>"
         "<rect width='100' height='100' fill='url(#g)'/>",
         0.5, 0.5, 0.25, 1, 0.5},
        {"stretched, then turned a quarter",
         "<defs><radialGradient id='g' gradientUnits='userSpaceOnUse' cx='50' cy='50' r='20' "
         "gradientTransform='rotate(90 50 50) translate(50 50) scale(2 1) translate(-50 -50)'>"
         "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/></radialGradient></defs>"
         "<rect width='100' height='100' fill='url(#g)'/>",
         0.5, 0.5, 0.5, 0.4, 2},
        {"in the bounds of an outline its group turns",
         "<defs><radialGradient id='g'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
         "</radialGradient></defs>"
         "<g transform='rotate(90)'><path d='M0 0 H100 V50 H0 Z' fill='url(#g)'/></g>",
         0.5, 0.5, 0.5, 0.5, 2},
        {"of the default radius in the page's units",
         "<defs><radialGradient id='g' gradientUnits='userSpaceOnUse' cx='100' cy='100'>"
         "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/></radialGradient></defs>"
         "<rect width='200' height='200' fill='url(#g)'/>",
         0.5, 0.5, 0.5, 1, 1},
    };
    // A shape beyond the end circle of a gradient centred far from it shows the last stop alone.
    auto beyond = import("<defs><radialGradient id='g' gradientUnits='userSpaceOnUse' cx='100' cy='200' r='60'>"
                         "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='#036'/></radialGradient></defs>"
                         "<g transform='translate(230 150) scale(2 1)'><circle r='25' fill='url(#g)'/></g>");
    // The stretched circle spans x from 180 to 280, and the gradient's end circle reaches x = 160
    // at most. The whole shape is past the last stop, so every stop left has that colour.
    ASSERT_EQ(beyond.size(), 1u);
    ASSERT_TRUE(beyond[0].fillGradient);
    for (const GradientStop& stop : *beyond[0].fillGradient->stops) EXPECT_EQ(stop.color, "#003366");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = import(c.body, "width='200' height='200'");
        ASSERT_EQ(a.size(), 1u);
        ASSERT_TRUE(a[0].fillGradient);
        const Gradient& g = *a[0].fillGradient;
        EXPECT_EQ(g.type, "radial");
        EXPECT_NEAR(*g.cx, c.cx, 1e-9);
        EXPECT_NEAR(*g.cy, c.cy, 1e-9);
        // An absent focus means the centre, and an absent aspect means a true circle.
        EXPECT_NEAR(g.fy.value_or(*g.cy), c.fy, 1e-9);
        EXPECT_NEAR(*g.radius, c.radius, 1e-9);
        EXPECT_NEAR(g.aspect.value_or(1), c.aspect, 1e-9);
    }
}

// A shape that comes in as a turned rectangle or ellipse has its gradient in its own frame, as the
// record is drawn unturned and then turned: a gradient down the shape stays down it.
TEST(SVGImport, GradientsOfTurnedShapesAreInTheirOwnFrame) {
    auto a = import("<defs><linearGradient id='down' x2='0' y2='1'><stop offset='0' stop-color='white'/>"
                    "<stop offset='1' stop-color='black'/></linearGradient>"
                    "<radialGradient id='round'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
                    "</radialGradient></defs>"
                    "<g transform='rotate(30 50 25)'><rect width='100' height='50' fill='url(#down)'/>"
                    "<ellipse cx='50' cy='25' rx='50' ry='25' fill='url(#round)' stroke='url(#down)'/></g>");
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(a[0].type, "rect");
    // The turn is stored as the record's rotation, so the gradient's angle stays at 90. An angle
    // of 120 would count the 30 degrees twice when the record is drawn.
    EXPECT_NEAR(*a[0].rotation, 30, 1e-9);
    ASSERT_TRUE(a[0].fillGradient);
    EXPECT_NEAR(*a[0].fillGradient->angle, 90, 1e-9);
    ASSERT_EQ(a[0].fillGradient->stops->size(), 2u);
    EXPECT_EQ((*a[0].fillGradient->stops)[0].color, "#ffffff");
    EXPECT_EQ((*a[0].fillGradient->stops)[1].color, "#000000");
    ASSERT_EQ(a[1].type, "ellipse");
    ASSERT_TRUE(a[1].fillGradient);
    const Gradient& g = *a[1].fillGradient;
    EXPECT_NEAR(*g.cx, 0.5, 1e-9);
    EXPECT_NEAR(*g.cy, 0.5, 1e-9);
    // The ellipse is 100 by 50, and its gradient fills the box: radius 1 along x and an aspect of
    // 0.5 for half the reach along y. The stroke's gradient follows the same rule as the fill's.
    EXPECT_NEAR(*g.radius, 1, 1e-9);
    EXPECT_NEAR(g.aspect.value_or(1), 0.5, 1e-9);
    ASSERT_TRUE(a[1].strokeGradient);
    EXPECT_NEAR(*a[1].strokeGradient->angle, 90, 1e-9);
}

// A shape's fill, stroke and group opacity fade its gradient's stops: the record's own opacities
// stay for plain colours, which a gradient's painter does not take.
TEST(SVGImport, GradientsCarryTheShapesOpacity) {
    auto a = import("<defs><linearGradient id='g'><stop offset='0' stop-color='red'/>"
                    "<stop offset='1' stop-color='blue' stop-opacity='0.5'/></linearGradient></defs>"
                    "<g opacity='0.5'><rect width='100' height='50' fill='url(#g)' fill-opacity='0.5'/></g>"
                    "<rect width='100' height='50' fill='none' stroke='url(#g)' stroke-width='4' stroke-opacity='0.4'/>"
                    "<rect width='100' height='50' fill='url(#g)'/>");
    ASSERT_EQ(a.size(), 3u);
    struct Case {
        // A reference into the list a, so a has to stay alive and unchanged while the table is in
        // use.
        const std::optional<Gradient>& gradient;
        double first, last;
    };
    // For the first shape the group and the fill give 0.5 * 0.5 = 0.25, and the last stop's own
    // 0.5 halves that to 0.125. The second has its stroke opacity 0.4, halved to 0.2 at the end.
    const Case cases[] = {{a[0].fillGradient, 0.25, 0.125}, {a[1].strokeGradient, 0.4, 0.2}, {a[2].fillGradient, 1, 0.5}};
    for (const Case& c : cases) {
        ASSERT_TRUE(c.gradient);
        ASSERT_EQ(c.gradient->stops->size(), 2u);
        EXPECT_NEAR((*c.gradient->stops)[0].opacity.value_or(1), c.first, 1e-9);
        EXPECT_NEAR((*c.gradient->stops)[1].opacity.value_or(1), c.last, 1e-9);
    }
    // The record's own opacities stay unset, because the stops hold them already.
    EXPECT_FALSE(a[0].fillOpacity);
    EXPECT_FALSE(a[1].strokeOpacity);
}

// A translucent group of several elements comes in, where the caller takes layers, as a group of its
// own: members at full strength (the group's opacity on the layer, a group inside it nested), while a
// group of one element, or a caller without layers, fades the members themselves.
TEST(SVGImport, TranslucentGroupsComeInAsLayers) {
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<g opacity='0.5'><rect width='60' height='60' fill='red'/><rect x='30' y='30' width='60' height='60' fill='green'/>"
        "<g opacity='0.4'><circle r='5' fill='blue'/><circle cx='20' r='5' fill='blue' fill-opacity='0.5'/></g></g>"
        "<g opacity='0.5'><rect width='10' height='10' fill='black'/></g>"
        "<rect width='5' height='5' fill='gray'/></svg>";
    std::map<std::string, double> layers;
    // Passing a map is how a caller asks for layers. The import fills it with the opacity of each
    // group it makes, keyed by the group's id.
    const auto a = SVGImport::parseAnnotations(svg, nullptr, &layers);
    ASSERT_EQ(a.size(), 6u);
    // The outer group and the one inside it become layers. The group with a single rectangle does
    // not.
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_TRUE(a[0].groupId && a[3].groupId);
    const std::string outer = *a[0].groupId;
    EXPECT_EQ(layers.at(outer), 0.5);
    for (int i : {0, 1}) {
        EXPECT_EQ(a[i].groupId, outer);
        EXPECT_EQ(a[i].opacity, std::nullopt) << i;
        EXPECT_EQ(a[i].fillOpacity, std::nullopt) << i;
        EXPECT_EQ(a[i].groupStack, std::nullopt) << i;
    }
    for (int i : {2, 3}) {
        // groupId names the outermost group, and groupStack lists the ones further in, so a member
        // of the inner group has both.
        EXPECT_EQ(a[i].groupId, outer);
        ASSERT_TRUE(a[i].groupStack && a[i].groupStack->size() == 1) << i;
        EXPECT_NEAR(layers.at(a[i].groupStack->at(0)), 0.4, 1e-9);
        EXPECT_EQ(a[i].opacity, std::nullopt) << i;
    }
    EXPECT_EQ(a[2].fillOpacity, std::nullopt);
    // Multiplies the record's two opacities, with an absent one as 1, so the checks don't depend
    // on which of them the import uses.
    const auto faded = [](const Annotation& x) { return x.opacity.value_or(1) * x.fillOpacity.value_or(1); };
    EXPECT_NEAR(faded(a[0]), 1, 1e-9);
    EXPECT_NEAR(faded(a[3]), 0.5, 1e-9);  // the member's own opacity stays its own
    EXPECT_FALSE(a[4].groupId);            // one element: faded itself
    EXPECT_NEAR(faded(a[4]), 0.5, 1e-9);
    EXPECT_FALSE(a[5].groupId);

    // Inkscape's own nesting: the translucent group holds one group holding the shapes.
    std::map<std::string, double> nested;
    const auto ink = SVGImport::parseAnnotations("<svg xmlns='http://www.w3.org/2000/svg'><g opacity='0.5'><g>"
                                                 "<rect width='6' height='6'/><rect x='3' width='6' height='6'/></g></g></svg>",
                                                 nullptr, &nested);
    ASSERT_EQ(ink.size(), 2u);
    // Just the group with an opacity makes a layer; the plain group between it and the shapes adds
    // none.
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(ink[0].groupId, ink[1].groupId);
    EXPECT_EQ(ink[0].opacity, std::nullopt);

    const auto flat = SVGImport::parseAnnotations(svg);
    ASSERT_EQ(flat.size(), 6u);
    for (const Annotation& f : flat) EXPECT_FALSE(f.groupId);
    // Without the map the opacity goes into the members: 0.5 in the outer group and 0.5 * 0.4 =
    // 0.2 in the inner one.
    EXPECT_NEAR(faded(flat[0]), 0.5, 1e-9);
    EXPECT_NEAR(faded(flat[2]), 0.2, 1e-9);
}

// A curve cut by a clip keeps its roundness: no chord of what is left strays visibly from the circle.
TEST(SVGImport, CurvesCutByAClipStayRound) {
    struct Case {
        const char* name;
        const char* shape;
    };
    const Case cases[] = {
        {"a filled disc", "<circle cx='0' cy='0' r='200' fill='blue'/>"},
        {"a stroked arc", "<path d='M-200 0 A200 200 0 0 1 200 0' fill='none' stroke='black'/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = import(std::string("<defs><clipPath id='c'><rect x='-300' y='-300' width='300' height='600'/></clipPath></defs>"
                                    "<g clip-path='url(#c)'>") + c.shape + "</g>");
        ASSERT_EQ(a.size(), 1u);
        ASSERT_TRUE(a[0].points);
        const auto& pts = *a[0].points;
        size_t onCircle = 0;
        double worst = 0;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const double x0 = pts[i][0], y0 = pts[i][1], x1 = pts[i + 1][0], y1 = pts[i + 1][1];
            EXPECT_LE(std::max(x0, x1), 1e-9) << "the right half is cut away";
            const double r0 = std::hypot(x0, y0), r1 = std::hypot(x1, y1);
            // The clip's own edge along x = 0 is straight.
            if (std::abs(r0 - 200) > 0.2 || std::abs(r1 - 200) > 0.2 || std::max(std::abs(x0), std::abs(x1)) < 1e-6) continue;
            ++onCircle;
            // Compares the mean distance of a chord's ends from the centre with that of its
            // middle. The limit of 0.1 at radius 200 allows chords of about 12.6 units, the root
            // of 8 * 200 * 0.1.
            worst = std::max(worst, (r0 + r1) / 2 - std::hypot((x0 + x1) / 2, (y0 + y1) / 2));
        }
        // Keeps the test from passing with every segment skipped above.
        EXPECT_GT(onCircle, 8u);
        EXPECT_LT(worst, 0.1) << "a chord strays this far inside the circle";
    }
}

TEST(SVGImport, ClipsDashesMarkersAndPictures) {
    auto clipped = import("<defs><clipPath id='c'><rect x='0' y='0' width='100' height='50'/></clipPath></defs>"
                          "<g clip-path='url(#c)'><rect x='10' y='10' width='20' height='20'/>"
                          "<circle cx='300' cy='300' r='5'/>"
                          "<polyline points='-50,25 150,25' fill='none' stroke='red'/>"
                          "<rect x='80' y='10' width='40' height='20' fill='blue'/></g>");
    // Of the four shapes the circle at 300 lies outside the clip and is dropped. One shape lies
    // within it and keeps its record type, and the other two are cut at x = 100.
    ASSERT_EQ(clipped.size(), 3u);
    EXPECT_EQ(clipped[0].type, "rect");  // inside: as it was
    EXPECT_EQ(*clipped[1].points, (std::vector<std::vector<double>>{{0, 25}, {100, 25}}));
    double right = 0;
    for (const auto& p : *clipped[2].points) right = std::max(right, p[0]);
    EXPECT_NEAR(right, 100, 1e-9);
    // A clip in units of the clipped element's bounds: the left half of each, a group's as a whole.
    auto halves = import("<defs><clipPath id='h' clipPathUnits='objectBoundingBox'><rect width='0.5' height='1'/></clipPath></defs>"
                         "<rect x='100' y='20' width='80' height='40' fill='blue' clip-path='url(#h)'/>"
                         "<g clip-path='url(#h)'><rect x='0' y='100' width='40' height='20' fill='red'/>"
                         "<rect x='60' y='100' width='40' height='20' fill='green'/></g>");
    // The first rectangle runs from 100 to 180 and is cut at 140. The group's bounds are 0 to 100,
    // so its left half ends at 50: it holds the red rectangle, which ends at 40, and drops the
    // green one, which starts at 60.
    ASSERT_EQ(halves.size(), 2u);
    double low = 1e9, high = -1e9;
    for (const auto& p : *halves[0].points) low = std::min(low, p[0]), high = std::max(high, p[0]);
    EXPECT_NEAR(low, 100, 1e-9);
    EXPECT_NEAR(high, 140, 1e-9);
    EXPECT_EQ(halves[1].fillColor, "#ff0000") << "the group's left half holds its first rectangle, not its second";

    auto dashed = import("<line x2='100' stroke='black' stroke-width='2' stroke-dasharray='8 4'/>"
                         "<line x2='100' stroke='black' stroke-width='2' stroke-dasharray='2,4'/>"
                         "<line x2='100' stroke='black' stroke-width='2' stroke-dasharray='none'/>");
    ASSERT_EQ(dashed.size(), 3u);
    EXPECT_TRUE(dashed[0].lineDash);
    EXPECT_TRUE(dashed[1].lineDash);
    // The two patterns have to stay distinguishable in the records, and the keyword none leaves
    // the line solid.
    EXPECT_NE(dashed[0].lineDash, dashed[1].lineDash);
    EXPECT_FALSE(dashed[2].lineDash);

    auto marked = import("<defs><marker id='m' viewBox='0 0 10 10' refX='10' refY='5' markerWidth='5' markerHeight='5' orient='auto'>"
                         "<path d='M0 0 L10 5 L0 10 z' fill='red'/></marker></defs>"
                         "<line x1='0' y1='0' x2='0' y2='100' stroke='black' stroke-width='2' marker-end='url(#m)'/>");
    // The marker follows its line as a record of its own. Marker units are stroke widths, so 5 of
    // them are 10 units and the viewBox of 10 keeps its size. The reference point (10, 5) lands on
    // the line's end, and the base lies 10 units back at y = 90.
    ASSERT_EQ(marked.size(), 2u);
    ASSERT_EQ(marked[1].type, "polygon");
    EXPECT_EQ(marked[1].fillColor, "#ff0000");
    // The head's tip on the line's end, pointing down the line; ten units of stroke width 2 long.
    const auto& tip = (*marked[1].points)[1];
    EXPECT_NEAR(tip[0], 0, 1e-9);
    EXPECT_NEAR(tip[1], 100, 1e-9);
    EXPECT_NEAR((*marked[1].points)[0][1], 90, 1e-9);

    // A 4 x 2 picture in a 40 x 40 box: fitted, centred, its size known.
    const std::string png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAACCAIAAAASFvFNAAAAEklEQVR4nGP4z8DAwMDAxMDAAAAhPQIDsDwxNQAAAABJRU5ErkJggg==";
    auto pictures = import("<image x='0' y='0' width='40' height='40' href='" + png + "'/>"
                           "<image width='40' height='40' preserveAspectRatio='none' xlink:href='" + png + "' opacity='0.5'/>");
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].type, "image");
    EXPECT_EQ(pictures[0].dataUrl->str(), png);
    // Four by two pixels in a box of 40 fit at a scale of 10, which gives 40 by 20 with 10 spare
    // above. With preserveAspectRatio none the picture fills the whole height.
    EXPECT_NEAR(*pictures[0].y, 10, 1e-9);
    EXPECT_NEAR(*pictures[0].h, 20, 1e-9);
    EXPECT_EQ(pictures[0].image().imgPxW, 4.0);
    EXPECT_NEAR(*pictures[1].h, 40, 1e-9);
    EXPECT_NEAR(*pictures[1].opacity, 0.5, 1e-9);
    // Base64 broken into lines, as writers do, still reads.
    const std::string wrapped = png.substr(0, 40) + "\n  " + png.substr(40);
    auto broken = import("<image width='4' height='2' href='" + wrapped + "'/>");
    ASSERT_EQ(broken.size(), 1u);
    // The white space is taken out of the stored data, so a wrapped picture and an unwrapped one
    // give the same text.
    EXPECT_EQ(broken[0].dataUrl->str(), png);
}

// Records of one import share their repeated texts; a write to one leaves the others as they were.
TEST(SVGImport, SharedTextsAreCopiedOnWrite) {
    auto a = import("<rect width='1' height='1' fill='red'/><rect width='2' height='2' fill='red'/>");
    ASSERT_EQ(a.size(), 2u);
    // Has to be checked before the first write, which ends the sharing. A record changed through
    // its pointer-like field must not recolour its neighbour.
    EXPECT_TRUE(a[0].fillColor.sharesStorageWith(a[1].fillColor));
    *a[0].fillColor = "#00ff00";
    EXPECT_EQ(a[0].fillColor, "#00ff00");
    EXPECT_EQ(a[1].fillColor, "#ff0000");
    a[1].type->append("x");
    EXPECT_EQ(a[0].type, "rect");
    EXPECT_EQ(a[1].type, "rectx");
}

TEST(SVGImport, Shapes) {
    auto r = import("<rect x='1' y='2' width='10' height='20'/>");
    ASSERT_EQ(r.size(), 1u);
    // These are SVG's own defaults, no stroke and a black fill. The id and the z order are left
    // unset by the import.
    EXPECT_EQ(r[0].color, "transparent");
    EXPECT_EQ(r[0].fillColor, "#000000");
    EXPECT_FALSE(r[0].id);
    EXPECT_FALSE(r[0].z);
    EXPECT_EQ(import("<rect width='10' height='20' rx='-3'/>")[0].type, "rect");
    // A rectangle turned by a rotation stays a rectangle with that rotation; a skewed one becomes
    // the polygon of its four corners.
    auto turned = import("<rect width='10' height='20' transform='rotate(90)'/><rect width='10' height='20' transform='skewX(30)'/>");
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_EQ(turned[0].type, "rect");
    // The record stores the box before its turn, about the same centre. The centre (5, 10) turns
    // to (-10, 5), and a box of 10 by 20 around it starts at (-15, -5), with the width still 10.
    EXPECT_NEAR(*turned[0].x, -15, 1e-9);
    EXPECT_NEAR(*turned[0].y, -5, 1e-9);
    EXPECT_NEAR(*turned[0].w, 10, 1e-9);
    EXPECT_NEAR(*turned[0].rotation, 90, 1e-9);
    EXPECT_EQ(turned[1].type, "polygon");
    ASSERT_EQ(turned[1].points->size(), 4u);

    auto c = import("<circle cx='5' cy='5' r='5'/><circle cx='5' cy='5' r='5' transform='scale(2,1)'/>"
                    "<circle cx='0' cy='0' r='5' transform='rotate(30)'/><ellipse rx='4' ry='2' transform='skewX(40)'/>");
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].type, "ellipse");
    EXPECT_EQ(c[0].x, 0.0);
    EXPECT_EQ(c[0].w, 10.0);
    EXPECT_EQ(c[0].rotation, 0.0);
    EXPECT_DOUBLE_EQ(*c[1].w, 20);
    EXPECT_DOUBLE_EQ(*c[1].h, 10);
    EXPECT_NEAR(*c[2].w, 10, 1e-9);
    // A turned circle looks the same, yet the angle is kept on the record.
    EXPECT_NEAR(*c[2].rotation, 30, 1e-9);
    EXPECT_EQ(c[3].type, "bezier");  // skewed: no ellipse record holds it

    struct Poly {
        const char* points;
        std::vector<std::vector<double>> expected;
    };
    // Coordinates are paired before they are judged: in the second text the pair x, 40 is dropped
    // as a whole and 50, 60 still belong together. Skipping just the x would shift every later
    // pair.
    for (const Poly& p : {Poly{"10,20 30,40 50", {{10, 20}, {30, 40}}}, Poly{"10 20 x 40 50 60", {{10, 20}, {50, 60}}},
                          Poly{"1e1,2 3,4", {{10, 2}, {3, 4}}}}) {
        SCOPED_TRACE(p.points);
        auto a = import(std::string("<polyline points='") + p.points + "'/>");
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(*a[0].points, p.expected);
        // An open polyline is still filled, black by default, without being closed.
        EXPECT_EQ(a[0].closed, false);
        EXPECT_EQ(a[0].fillColor, "#000000");
    }
}

TEST(SVGImport, Text) {
    auto t = import("<text x='10' y='20' font-size='16'>Hi</text>");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].type, "text");
    EXPECT_EQ(t[0].text, "Hi");
    EXPECT_EQ(t[0].x, 10.0);
    EXPECT_EQ(t[0].size, 12.0);  // 16 px
    EXPECT_EQ(t[0].autoWidth, true);
    EXPECT_EQ(t[0].color, "#000000");
    // Text in one style needs no markup, so html is unset, and a reader has to fall back to text.
    EXPECT_FALSE(t[0].html);
    // The baseline at y 20: the box's top above it by the layout's own ascent.
    EXPECT_LT(*t[0].y, 20 - 0.6 * 16);
    EXPECT_GT(*t[0].y, 20 - 1.1 * 16);

    // Lines of tspans with x and dy come apart, in order down the page.
    auto lines = import("<text x='20' y='90' font-size='18'><tspan x='20' dy='0'>First</tspan>"
                        "<tspan x='20' dy='24'>Second</tspan><tspan x='20' dy='24'>Third</tspan></text>");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "First");
    EXPECT_EQ(lines[2].text, "Third");
    // The gap between the boxes is the dy of 24 and doesn't depend on the font's measures.
    EXPECT_NEAR(*lines[1].y - *lines[0].y, 24, 1e-9);

    // Runs keep their weight, style and colour; the anchor moves the start.
    auto runs = import("<text y='40' font-size='20'>Plain and more <tspan font-weight='bold' fill='#c00'>bold</tspan> "
                       "<tspan font-style='italic'>italic</tspan></text>");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "Plain and more bold italic");
    ASSERT_TRUE(runs[0].html);
    const std::string html = runs[0].html->str();
    // A span names just what differs from the text around it: the second one has no colour because
    // it has the same as the rest.
    EXPECT_NE(html.find("<span style=\"color:#cc0000;font-weight:bold;\">bold</span>"), std::string::npos) << html;
    EXPECT_NE(html.find("<span style=\"font-style:italic;\">italic</span>"), std::string::npos) << html;
    auto anchored = import("<text x='200' y='40'>Centre</text><text x='200' y='40' text-anchor='middle'>Centre</text>"
                           "<text x='200' y='40' style='text-anchor:end'>Centre</text>");
    ASSERT_EQ(anchored.size(), 3u);
    // The width is taken from the results themselves, start against end anchor, so the test
    // doesn't depend on a font. The middle anchor has to move the text by half of it.
    const double width = *anchored[0].x - *anchored[2].x;
    EXPECT_GT(width, 20);
    EXPECT_NEAR(*anchored[0].x - *anchored[1].x, width / 2, 1e-9);

    // Raised smaller runs are superscripts, by baseline-shift or by dy.
    for (const char* body : {"<text y='50' font-size='24'>10<tspan baseline-shift='super' font-size='14'>4</tspan> events</text>",
                             "<text y='50' font-size='24'>10<tspan dy='-8' font-size='14'>4</tspan><tspan dy='8'> events</tspan></text>",
                             // glyphs placed one by one, as mathematics is written
                             "<text><tspan x='0 14' y='50' font-size='24'>10</tspan><tspan x='28' y='42' font-size='14'>4</tspan>"
                             "<tspan x='46' y='50' font-size='24'>events</tspan></text>"}) {
        SCOPED_TRACE(body);
        auto sup = import(body);
        ASSERT_EQ(sup.size(), 1u);
        // All three spellings have to give the same text and the same markup. In the third no
        // space is written: the one before events comes from the gap between the glyph positions.
        EXPECT_EQ(sup[0].text, "104 events");
        ASSERT_TRUE(sup[0].html);
        EXPECT_EQ(sup[0].html->str(), "10<sup>4</sup> events");
    }
    // A tick label's exponent as a plotting program writes it: pieces at their own places, white
    // space between the elements, widths of a face other than ours. The exponent is not set apart.
    auto tick = import("<g transform='translate(2.4 126.9)'><text>\n  <tspan style=\"font: 10px 'DejaVu Sans'\" "
                       "x='0 6.362305' y='-0.9765625'>10</tspan>\n  <tspan style=\"font: 7px 'DejaVu Sans'\" "
                       "x='12.820312' y='-4.8046875'>3</tspan>\n </text></g>");
    ASSERT_EQ(tick.size(), 1u);
    EXPECT_EQ(tick[0].text, "103");
    ASSERT_TRUE(tick[0].html);
    EXPECT_EQ(tick[0].html->str(), "10<sup>3</sup>");
    // Markup text is escaped; the font shorthand is read.
    auto shorthand = import("<text y='50' style='font: bold italic 16px serif; fill: #060'>a &lt; b</text>");
    ASSERT_EQ(shorthand.size(), 1u);
    // The entity is decoded in the plain text, and the weight, slant and size come from the
    // shorthand, with 16px as 12 points.
    EXPECT_EQ(shorthand[0].text, "a < b");
    EXPECT_EQ(shorthand[0].bold, true);
    EXPECT_EQ(shorthand[0].italic, true);
    EXPECT_EQ(shorthand[0].size, 12.0);
    EXPECT_EQ(shorthand[0].color, "#006600");

    auto turned = import("<text y='50' fill='red' transform='rotate(90)'>a</text><text fill='none'>b</text>");
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(*turned[0].rotation, 90, 1e-9);
    EXPECT_EQ(turned[0].color, "#ff0000");
    // A text without fill still comes in, marked transparent, while shapes that paint nothing are
    // left out.
    EXPECT_EQ(turned[1].color, "transparent");
}

}  // namespace
}  // namespace kestrilo

namespace kestrilo {
namespace {

TEST(SVGDOMParser, DocumentsOfTooManyNodesDoNotRead) {
    std::string wide = "<svg>";
    // Four characters for each element and a little for the root, so the long text is built
    // without being copied as it grows.
    wide.reserve(2200000 * 4 + 16);
    for (int i = 0; i < 2200000; ++i) wide += "<g/>";
    EXPECT_FALSE(SVGDOMParser::parse(wide + "</svg>"));
    // The limit is on nodes, not on length: 400000 blanks make a long document with hardly any
    // nodes, and it reads.
    EXPECT_TRUE(SVGDOMParser::parse("<svg>" + std::string(100000 * 4, ' ') + "<g/></svg>"));
}

}  // namespace
}  // namespace kestrilo
