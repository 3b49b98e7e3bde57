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

TEST(SVGColor, Table) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    const Case cases[] = {
        {std::nullopt, "transparent"}, {"", "transparent"}, {"   ", "transparent"}, {"none", "transparent"},
        {"transparent", "transparent"}, {"None", "#000000"}, {"TRANSPARENT", "#000000"},
        {"#FFF", "#FFFFFF"}, {"#fff", "#ffffff"}, {"#AbC", "#AAbbCC"}, {"#FFFFFF", "#ffffff"}, {"#ffff", "#000000"},
        {"#ffffffff", "#000000"}, {"#", "#000000"}, {"#ggg", "#000000"},
        {"rgb(255, 0, 0)", "#ff0000"}, {"RGB(255,0,0)", "#ff0000"}, {"rgba(0, 0, 255, 0.5)", "#0000ff"},
        {"rgb(300, -5, 127.5)", "#ff0080"}, {"rgb(100%, 0%, 0%)", "#000000"}, {"rgb(1, 2)", "#000000"},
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
    EXPECT_TRUE(SVGColor::named("yellowgreen"));
    EXPECT_FALSE(SVGColor::named("transparent"));
}

std::vector<double> xs(const std::vector<SvgPoint>& pts) {
    std::vector<double> out;
    for (const auto& p : pts) out.push_back(p.x);
    return out;
}

TEST(SVGPathData, FlattenAndResample) {
    EXPECT_TRUE(SVGPathData::flatten("").empty());
    EXPECT_TRUE(SVGPathData::flatten("M0 0").empty());
    EXPECT_TRUE(SVGPathData::flatten("M0 0 L10").empty());
    EXPECT_EQ(xs(SVGPathData::flatten("M0 0 L60 0")), (std::vector<double>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60}));
    EXPECT_EQ(xs(SVGPathData::flatten("M0 0 L10 0")), (std::vector<double>{0, 1.25, 2.5, 3.75, 5, 6.25, 7.5, 8.75, 10}));
    const auto long_ = SVGPathData::flatten("M0 0 L3000 0");
    ASSERT_EQ(long_.size(), 241u);
    EXPECT_DOUBLE_EQ(long_[1].x, 12.5);
    // Two subpaths in one list; the jump adds no length.
    const auto two = SVGPathData::flatten("M0 0 L30 0 M100 0 L130 0");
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
    EXPECT_EQ(pts("M 10 10 20 20"), (P{{10, 10}, {20, 20}}));
    EXPECT_EQ(pts("M0,0L10,10z"), (P{{0, 0}, {10, 10}, {0, 0}}));
    EXPECT_EQ(pts("M0 0 L10 0 Z 5 5"), (P{{0, 0}, {10, 0}, {0, 0}}));
    EXPECT_EQ(pts("M0-5"), (P{{0, -5}}));
    EXPECT_EQ(pts("M.5.5"), (P{{0.5, 0.5}}));
    EXPECT_EQ(pts("M0 0L1e2 0"), (P{{0, 0}, {100, 0}}));
    EXPECT_EQ(pts("M0 0 L1e 0"), (P{{0, 0}}));  // "1e" reads 1, then "e" stops the reading
    EXPECT_EQ(pts("m1 1 l2 0 h3 v4 H0 V0"), (P{{1, 1}, {3, 1}, {6, 1}, {6, 5}, {0, 5}, {0, 0}}));
    EXPECT_EQ(pts("M0 0 10-5"), (P{{0, 0}, {10, -5}}));
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0").size(), 33u);
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 Q 5 10 10 0 T 20 0").size(), 49u);
    // S after a line starts at the current point; after C it mirrors the second control.
    const auto afterLine = SVGPathData::fineVertices("M0 0 L10 0 S 20 10 30 0");
    const auto explicitFirst = SVGPathData::fineVertices("M0 0 L10 0 C 10 0 20 10 30 0");
    ASSERT_EQ(afterLine.size(), explicitFirst.size());
    for (size_t i = 0; i < afterLine.size(); ++i) EXPECT_NEAR(afterLine[i].pt.y, explicitFirst[i].pt.y, 1e-12);
    const auto mirrored = SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0 S 20 -10 20 0");
    const auto spelled = SVGPathData::fineVertices("M0 0 C 0 10 10 10 10 0 C 10 -10 20 -10 20 0");
    ASSERT_EQ(mirrored.size(), spelled.size());
    for (size_t i = 0; i < mirrored.size(); ++i) EXPECT_NEAR(mirrored[i].pt.y, spelled[i].pt.y, 1e-12);
}

// The outline's lengths must stay the library's to the last bit, or every resampled point moves:
// the edges of the inline range, values past it on both sides, non-finite ones, and a spread of
// magnitudes and ratios.
TEST(SVGPathData, SegmentLengthIsTheLibrarysHypot) {
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> edges{0,          -0.0,        0x1p300,    std::nextafter(0x1p300, inf), 0x1p-300,
                                    std::nextafter(0x1p-300, 0.0), 0x1p-30, std::nextafter(0x1p-30, 0.0), 1, 3, -4,
                                    0x1p-1074, 1e308, -1e-308, inf, -inf, nan};
    for (double x : edges)
        for (double y : edges) EXPECT_TRUE(same(SVGPathData::length(x, y), std::hypot(x, y))) << x << " " << y;
    std::mt19937_64 random(39);
    std::uniform_real_distribution<double> mantissa(1, 2);
    std::uniform_int_distribution<int> exponent(-320, 320), apart(-40, 3);
    size_t differ = 0;
    for (int i = 0; i < 1'000'000; ++i) {
        const int e = exponent(random);
        const double x = std::ldexp(mantissa(random), e), y = std::ldexp(mantissa(random), e + apart(random)) * (i % 2 ? -1 : 1);
        if (!same(SVGPathData::length(x, y), std::hypot(x, y))) ++differ;
    }
    EXPECT_EQ(differ, 0u);
}

TEST(SVGPathData, Arcs) {
    EXPECT_EQ(SVGPathData::fineVertices("M0 0 A10 10 0 0 1 20 0").size(), 1u + 32);
    const auto scaled = SVGPathData::fineVertices("M0 0 A1 1 0 0 1 100 0");
    for (const auto& v : scaled) EXPECT_NEAR(std::hypot(v.pt.x - 50, v.pt.y), 50, 1e-9);
    EXPECT_TRUE(SVGPathData::arcPoints(false, true, 5, 5, 10, 10, 0, 5, 5).empty());
    EXPECT_EQ(SVGPathData::arcPoints(false, true, 0, 0, 0, 10, 0, 5, 5), (std::vector<SvgPoint>{{5, 5}}));
    // Flags without separators: large-arc 1, sweep 1, end (20, 0) relative.
    const auto packed = SVGPathData::fineVertices("M0 0 a10 10 0 1120 0");
    ASSERT_GT(packed.size(), 1u);
    EXPECT_NEAR(packed.back().pt.x, 20, 1e-9);
    // A sweep that is not a number stays within the point limit.
    EXPECT_LE(SVGPathData::fineVertices("M0 0 A1e308 1e308 0 0 1 1e308 -1e308").size(), 129u);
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
    EXPECT_EQ(SVGTransform::parse("translate(10)"), (Affine{1, 0, 0, 1, 10, 0}));
}

TEST(SVGDOMParser, TreeTextAndRoots) {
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
    EXPECT_EQ(kids[1]->textContent(), "abc");
    EXPECT_TRUE(SVGDOMParser::parse("<SVG/>"));
    for (const char* bad : {"", "<html/>", "<svg>", "not xml", "<svg><a></b></svg>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SVGDOMParser::parse(bad));
    }
}

TEST(SVGDOMParser, NoExternalEntitiesAndBoundedDepth) {
    testing::TempDir dir;
    testing::writeFileText(dir / "secret.txt", "SECRET");
    const std::string external = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x SYSTEM 'file://" +
                                 (dir / "secret.txt").string() + "'>]><svg><text x='1' y='20'>&x;</text></svg>";
    for (const auto& a : SVGImport::parseAnnotations(external)) EXPECT_EQ(a.text.value_or("").find("SECRET"), std::string::npos);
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

TEST(SVGStyleResolver, InheritanceAndLengths) {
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
    EXPECT_EQ(SVGStyleResolver::strokeWidth(*kids[3]), 1);
    EXPECT_EQ(SVGStyleResolver::strokeWidth(*kids[4]), 2);
    EXPECT_EQ(SVGStyleResolver::fontSize(*kids[4]), 150);
    EXPECT_EQ(SVGStyleResolver::fontSize(*kids[0]), 20);
    EXPECT_TRUE(SVGStyleResolver::isHidden(*kids[0]));
    EXPECT_FALSE(SVGStyleResolver::isHidden(*kids[2]));
    EXPECT_TRUE(SVGStyleResolver::isHidden(*kids[4]));
    struct Len {
        const char* text;
        std::optional<double> value;
    };
    for (const Len& l : {Len{"12px", 12}, Len{"1.5em", 1.5}, Len{"50%", 50}, Len{"1e3", 1}, Len{"+2", 2},
                         Len{"-.5", -0.5}, Len{"1-2", std::nullopt}, Len{" \t7 ", 7}, Len{"px", std::nullopt},
                         Len{"", std::nullopt}, Len{"12\u0663px", std::nullopt}, Len{"4\u00b2", std::nullopt},
                         Len{"3\u00a0px", 3}}) {
        SCOPED_TRACE(l.text);
        EXPECT_EQ(SVGStyleResolver::parseLength(l.text), l.value);
    }
    EXPECT_EQ(SVGDOMParser::collectElements(
                  SVGDOMParser::parse("<svg><defs><rect/></defs><rect/></svg>"), {"rect"}).size(), 2u);
}

std::vector<Annotation> import(const std::string& body, const std::string& rootAttributes = "") {
    return SVGImport::parseAnnotations("<svg xmlns='http://www.w3.org/2000/svg' " + rootAttributes + ">" + body + "</svg>");
}

TEST(SVGImport, ViewBoxesViewportsAndTransforms) {
    auto a = import("<rect x='10' y='20' width='5' height='5'/>", "viewBox='10 20 100 100' width='200mm' height='200mm'");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].type, "rect");
    EXPECT_EQ(a[0].x, 0.0);
    EXPECT_EQ(a[0].y, 0.0);
    EXPECT_EQ(a[0].w, 5.0);
    EXPECT_EQ(a[0].h, 5.0);
    EXPECT_EQ(import("<line x1='10' y1='20'/>", "viewBox='10,20'")[0].x, 0.0);
    EXPECT_EQ(import("<line x1='10' y1='20'/>", "viewBox='a b'")[0].x, 10.0);

    auto nested = import("<svg x='10' y='10' width='100' height='50' viewBox='0 0 10 10'><line x1='1' y1='1'/></svg>");
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_DOUBLE_EQ(*nested[0].x, 20);
    EXPECT_DOUBLE_EQ(*nested[0].y, 15);
    auto flat = import("<svg x='10' y='10' viewBox='0 0 0 10'><line x1='1' y1='1'/></svg>");
    EXPECT_DOUBLE_EQ(*flat[0].x, 11);

    auto grouped = import("<g transform='translate(5,0)'><line x1='1' y1='1' x2='1' y2='1' transform='scale(2)'/></g>");
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_DOUBLE_EQ(*grouped[0].x, 7);
    EXPECT_DOUBLE_EQ(*grouped[0].y, 2);
    EXPECT_EQ(grouped[0].color, "transparent");
    EXPECT_FALSE(grouped[0].fillColor);
}

TEST(SVGImport, WhatIsImported) {
    struct Case {
        const char* name;
        std::string body;
        size_t count;
    };
    const std::vector<Case> cases{
        {"excluded containers", "<defs><rect width='1' height='1'/></defs><clipPath><g><circle r='1'/></g></clipPath>"
                                "<mask><path d='M0 0L9 9'/></mask><pattern><line/></pattern><symbol id='s'><line/></symbol>"
                                "<marker><line/></marker><use href='#s'/>", 0},
        {"display none on a group", "<g display='none'><rect width='1' height='1'/></g>", 1},
        {"display none on the shape", "<rect width='1' height='1' display='none'/><rect width='1' height='1' style='display:none'/>", 0},
        {"visibility overridden", "<g visibility='hidden'><rect width='1' height='1' visibility='visible'/></g>", 1},
        {"visibility by style", "<g style='visibility:hidden'><rect width='1' height='1'/></g>", 0},
        {"inherit ends the search", "<g visibility='hidden'><rect width='1' height='1' visibility='inherit'/></g>", 1},
        {"images and foreign objects", "<image href='x.png' width='1' height='1'/><foreignObject/>", 0},
        {"links and switches", "<a><rect width='1' height='1'/></a><switch><rect width='1' height='1'/></switch>", 2},
        {"shapes without geometry", "<rect width='10'/><rect width='10' height='0'/><rect width='-5' height='5'/>"
                                    "<ellipse rx='5'/><circle r='0'/><polyline points='10,20'/><path d=''/>"
                                    "<path d='M0 0'/><text> \n </text>", 0},
        {"not finite", "<rect width='10' height='10' transform='scale(inf)'/><line x2='1' transform='matrix(nan 0 0 1 0 0)'/>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.body).size(), c.count);
    }
    auto order = import("<g><rect width='1' height='1'/><circle r='1'/></g><line/>");
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0].type, "rect");
    EXPECT_EQ(order[1].type, "ellipse");
    EXPECT_EQ(order[2].type, "line");
    EXPECT_TRUE(SVGImport::parseAnnotations("plain text").empty());
    EXPECT_TRUE(SVGImport::parseAnnotations("<html><rect width='1' height='1'/></html>").empty());
}

TEST(SVGImport, Shapes) {
    auto r = import("<rect x='1' y='2' width='10' height='20'/>");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].color, "transparent");
    EXPECT_EQ(r[0].fillColor, "#000000");
    EXPECT_EQ(r[0].size, 1.0);
    EXPECT_FALSE(r[0].id);
    EXPECT_FALSE(r[0].z);
    auto rounded = import("<rect width='10' height='20' rx='15'/>");
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_EQ(rounded[0].type, "polygon");
    EXPECT_EQ(rounded[0].closed, true);
    double maxX = 0;
    for (const auto& p : *rounded[0].points) maxX = std::max(maxX, p[0]);
    EXPECT_LE(maxX, 10 + 1e-9);  // corner radii limited to 5 and 10: the outline stays inside the box
    EXPECT_GT(maxX, 9.9);
    EXPECT_EQ(import("<rect width='10' height='20' rx='-3'/>")[0].type, "rect");
    // Turned rectangles keep their shape as a polygon of the four mapped corners.
    auto turned = import("<rect width='10' height='20' transform='rotate(90)'/>");
    ASSERT_EQ(turned.size(), 1u);
    EXPECT_EQ(turned[0].type, "polygon");
    ASSERT_EQ(turned[0].points->size(), 4u);
    EXPECT_NEAR((*turned[0].points)[2][0], -20, 1e-9);
    EXPECT_NEAR((*turned[0].points)[2][1], 10, 1e-9);

    auto c = import("<circle cx='5' cy='5' r='5'/><circle cx='5' cy='5' r='5' transform='scale(2,1)'/>"
                    "<circle cx='0' cy='0' r='5' transform='rotate(30)'/>");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].type, "ellipse");
    EXPECT_EQ(c[0].x, 0.0);
    EXPECT_EQ(c[0].w, 10.0);
    EXPECT_EQ(c[0].rotation, 0.0);
    EXPECT_DOUBLE_EQ(*c[1].w, 20);
    EXPECT_DOUBLE_EQ(*c[1].h, 10);
    EXPECT_NEAR(*c[2].w, 10, 1e-9);
    EXPECT_NEAR(*c[2].rotation, 30, 1e-9);

    struct Poly {
        const char* points;
        std::vector<std::vector<double>> expected;
    };
    for (const Poly& p : {Poly{"10,20 30,40 50", {{10, 20}, {30, 40}}}, Poly{"10 20 x 40 50 60", {{10, 20}, {50, 60}}},
                          Poly{"1e1,2 3,4", {{10, 2}, {3, 4}}}}) {
        SCOPED_TRACE(p.points);
        auto a = import(std::string("<polyline points='") + p.points + "'/>");
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(*a[0].points, p.expected);
        EXPECT_EQ(a[0].closed, false);
        EXPECT_EQ(a[0].fillColor, "#000000");
    }
    auto path = import("<path d='M0 0 L10 0 L10 10 Z' stroke='#f00' stroke-width='2px' transform='scale(3)'/>"
                       "<path d='M0 0 L10 0 L10 10' fill='url(#g)' class='x'/>");
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0].closed, true);
    EXPECT_EQ(path[1].closed, false);
    EXPECT_EQ(path[0].size, 2.0);
    EXPECT_EQ(path[0].color, "#ff0000");
    EXPECT_EQ(path[1].fillColor, "#000000");
    EXPECT_EQ(path[0].points->size(), SVGPathData::flatten("M0 0 L10 0 L10 10 Z").size());
}

TEST(SVGImport, Text) {
    auto t = import("<text x='10' y='20' font-size='10'>Hi</text>");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].type, "text");
    EXPECT_EQ(t[0].text, "Hi");
    EXPECT_EQ(t[0].x, 10.0);
    EXPECT_DOUBLE_EQ(*t[0].y, 11.5);
    EXPECT_EQ(t[0].size, 10.0);
    EXPECT_EQ(t[0].w, 2.0);
    EXPECT_EQ(t[0].autoWidth, true);
    EXPECT_EQ(t[0].textAlign, "left");
    EXPECT_EQ(t[0].color, "#000000");
    EXPECT_EQ(t[0].fillColor, "transparent");
    EXPECT_EQ(t[0].rotation, 0.0);
    EXPECT_FALSE(t[0].h);
    struct Case {
        std::string body;
        std::string text;
        double size;
        double x, y;
    };
    const std::vector<Case> cases{
        {"<text font-size='4'>a</text>", "a", 6, 0, 0},
        {"<text y='5'>a</text>", "a", 12, 0, 0},
        {"<text x='-3' y='50'>a</text>", "a", 12, -3, 50 - 10.2},
        {"<g font-size='20'><text y='100'>a</text></g>", "a", 20, 0, 83},
        {"<text y='50'><tspan>Hello</tspan><tspan> World</tspan></text>", "Hello World", 12, 0, 39.8},
        {"<text x='10 20 30' y='5 6'>a</text>", "a", 12, 10, 0},
        {"<text y='50' transform='scale(2)'>a</text>", "a", 12, 0, 100 - 10.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto a = import(c.body);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0].text, c.text);
        EXPECT_DOUBLE_EQ(*a[0].size, c.size);
        EXPECT_NEAR(*a[0].x, c.x, 1e-9);
        EXPECT_NEAR(*a[0].y, c.y, 1e-9);
    }
    auto turned = import("<text y='50' fill='red' transform='rotate(90)'>a</text><text fill='none'>b</text>");
    ASSERT_EQ(turned.size(), 2u);
    EXPECT_NEAR(*turned[0].rotation, 90, 1e-9);
    EXPECT_EQ(turned[0].color, "#ff0000");
    EXPECT_EQ(turned[1].color, "transparent");
}

}  // namespace
}  // namespace kestrilo

namespace kestrilo {
namespace {

TEST(SVGDOMParser, DocumentsOfTooManyNodesDoNotRead) {
    std::string wide = "<svg>";
    wide.reserve(2200000 * 4 + 16);
    for (int i = 0; i < 2200000; ++i) wide += "<g/>";
    EXPECT_FALSE(SVGDOMParser::parse(wide + "</svg>"));
    EXPECT_TRUE(SVGDOMParser::parse("<svg>" + std::string(100000 * 4, ' ') + "<g/></svg>"));
}

}  // namespace
}  // namespace kestrilo
