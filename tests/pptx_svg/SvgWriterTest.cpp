/*
 * Checks the SVG writer and its import, mostly against exact markup. The drawing context holds
 * three strings: path commands add to d, F and S turn d into elements in body, and gradient paints
 * add to defs; toSVGString joins them. The annotation and plot drawing functions write into that
 * same context, so a path left in d by one call can reach the next, and checks that need a fresh
 * start take a new context or clear body. Some checks write a document and read it back, some have
 * rsvg-convert or xmllint judge it where installed, and one also looks at slide XML.
 */
#include "image/ImageDataUrlBytes.h"
#include "image/ImagePixelSize.h"
#include "image/RGBADataURL.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "pptx_svg/SVGExport.h"
#include "pptx_svg/SVGImport.h"
#include "pptx_svg/SVGPlotExport.h"
#include "pptx_svg/SvgCtx.h"

#include "PackageCheck.h"
#include "support/PngPixels.h"
#include "support/TestSupport.h"
#include "annotations/AnnotBBoxGeneral.h"
#include "gating/ViewRect.h"
#include "plot_axes/PlotAxis.h"
#include "plot_axes/PlotTransform.h"
#include "plots/PlotLabels.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>

namespace kestrilo {
namespace {

using testing::contains;
using testing::count;

// Sets only the type and the box. Colours, size and rotation keep their defaults, which the
// expected outlines of #000 and 1.33 below rest on.
Annotation shape(const char* type, double x, double y, double w, double h) {
    Annotation a;
    a.type = type;
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

TEST(SvgCtx, DocumentNumbersAndPaths) {
    SvgCtx ctx(100, 50);
    // A new context already gives a whole document. It has no defs element, which is written only
    // once a gradient has been used.
    EXPECT_EQ(ctx.toSVGString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100.00\" height=\"50.00\" viewBox=\"0 0 100.00 "
              "50.00\">\n</svg>\n");
    struct Num {
        double v;
        const char* text;
    };
    // Two decimals, rounded on the stored binary value: 2.675 is held slightly below itself, so it
    // gives 2.67 and not 2.68. The sign outlives rounding to zero, and NaN and infinity become
    // 0.00, since SVG has no number for them.
    for (const Num& n : {Num{-0.0, "-0.00"}, Num{-0.001, "-0.00"}, Num{2.675, "2.67"}, Num{1e6, "1000000.00"},
                         Num{std::nan(""), "0.00"}, Num{std::numeric_limits<double>::infinity(), "0.00"}})
        EXPECT_EQ(SvgCtx::num(n.v), n.text);
    // Blank path data writes no element, and then neither F nor S empties d. The spaces would
    // otherwise lead the next path, hence the clear below.
    ctx.d = " \t ";
    ctx.F();
    ctx.S();
    EXPECT_EQ(ctx.body, "");
    EXPECT_EQ(ctx.d, " \t ");
    ctx.d.clear();
    // Opacity 1.5 writes no fill-opacity attribute, just as full opacity does; the 0.25 further
    // down is written out.
    ctx.fillc("#f00", 1.5);
    ctx.rectS(0, 0, 10, 5);
    ctx.F();
    ctx.fillc("#f00", 0.25);
    // The expected text of this path begins at its own M: the rectangle filled before it is gone
    // from d, so a path is written once.
    ctx.M(1, 2);
    ctx.C(3, 4, 5, 6, 7, 8);
    ctx.F();
    // NaN must not reach the markup. As an opacity it leaves no attribute, and as a width it is
    // written 0.00.
    ctx.stroke("#00f", std::nan(""));
    ctx.lineWidth = std::nan("");
    ctx.M(0, 0);
    ctx.L(1, 1);
    ctx.S();
    EXPECT_EQ(ctx.body, "<path d=\"M 0.00 0.00 L 10.00 0.00 L 10.00 5.00 L 0.00 5.00 Z\" fill=\"#f00\" stroke=\"none\"/>\n"
                        "<path d=\"M 1.00 2.00 C 3.00 4.00 5.00 6.00 7.00 8.00\" fill=\"#f00\" fill-opacity=\"0.25\" "
                        "stroke=\"none\"/>\n"
                        "<path d=\"M 0.00 0.00 L 1.00 1.00\" fill=\"none\" stroke=\"#00f\" stroke-width=\"0.00\"/>\n");
}

TEST(SvgCtx, Gradients) {
    Gradient g;
    // Stops that are present but empty write no definition, and with no plain colour given either,
    // the fill falls to #000.
    g.stops = std::vector<GradientStop>{};
    SvgCtx ctx(10, 10);
    ctx.applyFill(std::nullopt, 1, g, {0, 0, 100, 50});
    EXPECT_EQ(ctx.fillColor, "#000");
    EXPECT_EQ(ctx.defs, "");
    g.stops = std::vector<GradientStop>{{0.5, "#ff0000", 0.25, 0.5}};
    // Fill and stroke paints share one counter, so the second definition is sg2, not sg1, and the
    // gradient wins over the plain #123. With no angle set the line runs down the middle of the
    // 100 by 50 box: x is 50 at both ends and y goes from 0 to 50.
    ctx.applyFill("#123", 1, g, {0, 0, 100, 50});
    ctx.applyStroke("#123", 1, g, {0, 0, 100, 50});
    EXPECT_EQ(ctx.fillColor, "url(#fg1)");
    EXPECT_EQ(ctx.strokeColor, "url(#sg2)") << ctx.defs;
    // A lone stop becomes the default ramp.
    EXPECT_TRUE(contains(ctx.defs, "<linearGradient id=\"fg1\" gradientUnits=\"userSpaceOnUse\" x1=\"50.00\" y1=\"0.00\" "
                                   "x2=\"50.00\" y2=\"50.00\"><stop offset=\"0.00%\" stop-color=\"rgb(255,255,255)\"/>"
                                   "<stop offset=\"100.00%\" stop-color=\"rgb(21,101,192)\"/></linearGradient>\n")) << ctx.defs;
    // Offsets are written in percent with two decimals, so 0.5 gives 50.00%, while stop opacity
    // has three decimals.
    EXPECT_EQ(SvgCtx::stopMarkup(0.5, "#ff0000", 0.25), "<stop offset=\"50.00%\" stop-color=\"rgb(255,0,0)\" stop-opacity=\"0.250\"/>");
    Gradient radial;
    radial.type = "radial";
    radial.stops = std::vector<GradientStop>{{0.0, "#000", 1.0, 0.5}, {1.0, "#fff", 1.0, 0.5}};
    // An aspect this near to 1 counts as round and gets no transform. At 2 the circle is stretched
    // in y about the box's centre (50, 25): move to the origin, scale, move back, so that the
    // centre stays where it was. The radius of 37.50 is a quarter of 100 + 50.
    radial.aspect = 1.005;
    EXPECT_FALSE(contains(SVGExport::gradientMarkup(radial, "r", {0, 0, 100, 50}), "gradientTransform"));
    radial.aspect = 2;
    EXPECT_TRUE(contains(SVGExport::gradientMarkup(radial, "r", {0, 0, 100, 50}),
                         "cx=\"50.00\" cy=\"25.00\" r=\"37.50\" fx=\"50.00\" fy=\"25.00\" gradientTransform=\"translate("
                         "50.00 25.00) scale(1 2.00) translate(-50.00 -25.00)\""));
}

TEST(SvgCtx, TextAndImages) {
    SvgCtx ctx(10, 10);
    // The baseline sits 0.8 of the size below the given point, here 8. Turned by 90 degrees about
    // (10, 20), the offset (0, 8) becomes (-8, 0), so the text starts at (2, 20), and the rotate
    // is written about that same start.
    ctx.text(10, 20, 10, "#000", "a<b&c>d\"e", 90, {});
    EXPECT_EQ(ctx.body, "<text x=\"2.00\" y=\"20.00\" font-size=\"10.00\" font-family=\"Arial,Helvetica,sans-serif\" "
                        "fill=\"#000\" transform=\"rotate(90.00 2.00 20.00)\">a&lt;b&amp;c&gt;d&quot;e</text>\n");
    ctx.body.clear();
    SvgCtx::TextOpts opts;
    opts.mono = opts.bold = opts.italic = true;
    opts.flipH = true;
    // With an explicit offset of 0 the given y is the baseline itself, so 5 stays 5.00. The flip
    // is about the text's start point, and the paint order puts the gloss stroke under the glyph's
    // fill.
    opts.baselineOffset = 0;
    opts.gloss = SvgCtx::TextGloss{"#fff", 3, 0.5};
    ctx.text(0, 5, 8, "#111", "x", 0, opts);
    EXPECT_EQ(ctx.body, "<text x=\"0.00\" y=\"5.00\" font-size=\"8.00\" font-family=\"'Courier New',Courier,monospace\" "
                        "font-weight=\"bold\" font-style=\"italic\" fill=\"#111\" stroke=\"#fff\" stroke-width=\"3.00\" "
                        "stroke-opacity=\"0.50\" stroke-linejoin=\"round\" paint-order=\"stroke\" transform=\"translate("
                        "0.00 5.00) scale(-1.00 1.00) translate(-0.00 -5.00)\">x</text>\n");
    ctx.body.clear();
    // Opacity below 0 is written as 0.00. The horizontal flip mirrors about the image's centre (5,
    // 5), so the picture still covers the same box.
    ctx.addImage("data:image/png;base64,AAAA", 0, 0, 10, 10, -0.5, 0, true, false);
    EXPECT_EQ(ctx.body, "<image x=\"0.00\" y=\"0.00\" width=\"10.00\" height=\"10.00\" href=\"data:image/png;base64,AAAA\" "
                        "preserveAspectRatio=\"none\" opacity=\"0.00\" transform=\"translate(5.00 5.00) scale(-1.00 1.00) "
                        "translate(-5.00 -5.00)\"/>\n");
    ctx.body.clear();
    // A web address is not a data URL, and the image is left out whole rather than linked.
    ctx.addImage("http://example.com/track.png", 0, 0, 10, 10, 1, 0, false, false);
    EXPECT_EQ(ctx.body, "");
}

TEST(SvgCtx, DocumentStringsCannotAddMarkup) {
    struct Case {
        const char* paint;
        const char* written;
    };
    // A paint is written as given or replaced whole by #000; a valid beginning is not kept.
    // Keywords match by case, so None is replaced where none passes. The named colour red is
    // replaced as well, and of the two urls only the reference to an id in the document passes.
    const Case cases[] = {
        {"#000\" onload=\"alert(1)", "#000"}, {"red", "#000"}, {"None", "#000"}, {"#abc", "#abc"}, {"#AABBCCDD", "#AABBCCDD"},
        {"rgb(1, 2, 3)", "rgb(1, 2, 3)"}, {"rgb(1,2,3)\"/><script>", "#000"}, {"url(#fg1)", "url(#fg1)"},
        {"url(javascript:x)", "#000"}, {"none", "none"}, {"transparent", "transparent"}, {"#", "#000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paint);
        EXPECT_EQ(SvgCtx::safePaint(c.paint), c.written);
    }
    SvgCtx ctx(10, 10);
    // Strings that would end an attribute or an element go in as paint, text, text colour, image
    // URL and shape colours, because each has its own way into the markup. The control character
    // in the text matters to the XML parse at the end, as XML 1.0 does not allow it.
    ctx.fillc("#000\" onload=\"alert(1)", 1);
    ctx.rectS(0, 0, 1, 1);
    ctx.F();
    ctx.text(0, 0, 8, "#fff' x='1", "</text><script>alert(1)</script>\x01", 0, {});
    ctx.addImage("data:image/png;base64,A\" onerror=\"x", 0, 0, 1, 1, 1, 0, false, false);
    Annotation a = shape("rect", 0, 0, 10, 10);
    a.fillColor = "#f00\"/><script>alert(1)</script><path d=\"";
    a.color = "blue' onclick='x";
    SVGExport::drawAnnot(ctx, a, 0, 0);
    const std::string svg = ctx.toSVGString();
    EXPECT_FALSE(contains(svg, "<script"));
    EXPECT_FALSE(contains(svg, "onload=\""));
    EXPECT_FALSE(contains(svg, "onerror=\""));
    EXPECT_FALSE(contains(svg, "onclick"));
    // One path comes from the rectangle filled by hand and two from the annotation, its fill and
    // its outline. A fourth would mean that the path inside the fill colour had become an element.
    EXPECT_EQ(count(svg, "<path"), 3u);
    // The parse comes last, so that the string checks above run even where xmllint is not
    // installed.
    if (!testing::haveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed";
    EXPECT_EQ(testing::xmllintProblems(svg), "");
}

TEST(SVGExport, ShapesFillThenStroke) {
    SvgCtx ctx(200, 200);
    Annotation r = shape("rect", 10, 10, 100, 50);
    r.fillColor = "#ff0000";
    // A plain filled shape is two elements with the same path data. The fill goes first, so that
    // the outline lies over its edge.
    SVGExport::drawAnnot(ctx, r, 0, 0);
    EXPECT_EQ(ctx.body, "<path d=\"M 10.00 10.00 L 110.00 10.00 L 110.00 60.00 L 10.00 60.00 Z\" fill=\"#ff0000\" "
                        "stroke=\"none\"/>\n<path d=\"M 10.00 10.00 L 110.00 10.00 L 110.00 60.00 L 10.00 60.00 Z\" "
                        "fill=\"none\" stroke=\"#000\" stroke-width=\"1.33\"/>\n");
    struct Case {
        const char* name;
        Annotation a;
        // Each case lists text that must be in the body, text that must not, and the exact number
        // of path elements. The count catches an extra fill or outline that the text checks would
        // let through.
        std::vector<std::string> present;
        std::vector<std::string> absent;
        size_t paths;
    };
    // The corners are turned about the centre (60, 35) and written as plain coordinates, with no
    // transform. The corner (10, 10) is (-50, -25) from the centre; 30 degrees takes that to
    // (-30.80, -46.65), which gives (29.20, -11.65).
    Annotation turned = r;
    turned.rotation = 30;
    Annotation none = r;
    none.fillColor = "transparent";
    Annotation ellipse = shape("ellipse", 0, 0, 20, 10);
    ellipse.fillColor = "#00f";
    // The closed flag is left unset, so the last point is not joined to the first and no Z is
    // written.
    Annotation open;
    open.type = "polygon";
    open.points = std::vector<std::vector<double>>{{0, 0}, {10, 0}, {10, 10}};
    Annotation bez;
    bez.type = "bezier";
    // A command holds its end point first and its control points after it, while path data has the
    // end point last: 9, 9, 1, 2, 3, 4 is written as C 1 2 3 4 9 9.
    bez.commands = std::vector<BezierCmd2>{{"M", 0.0, 0.0, {}, {}, {}, {}}, {"c", 9.0, 9.0, 1.0, 2.0, 3.0, 4.0},
                                           {"z", {}, {}, {}, {}, {}, {}}};
    Annotation dotted = r;
    dotted.lineDash = "dot";
    // Cleared because the copy of r brought a red fill along, which would add a second path. The
    // unknown dash case copies this one and so has no fill either.
    dotted.fillColor.reset();
    Annotation filledDots = dotted;
    filledDots.fillColor = "#ff0000";
    Annotation unknownDash = dotted;
    unknownDash.lineDash = "wiggle";
    Annotation arrow;
    arrow.type = "arrow";
    // The dot pattern has no effect on the shaft, which stays one line from (0, 0). The gradient
    // is defined twice because one path is stroked with it and the other filled, and each kind of
    // paint gets an id of its own.
    arrow.x = 0, arrow.y = 0, arrow.x2 = 100, arrow.y2 = 0, arrow.lineDash = "dot";
    arrow.strokeGradient = Gradient();
    arrow.strokeGradient->stops = std::vector<GradientStop>{{0.0, "#000", 1.0, 0.5}, {1.0, "#f00", 1.0, 0.5}};
    // Six rings, the fill and the outline make the eight paths. With the gloss opacity unset the
    // rings carry no stroke-opacity.
    Annotation glossy = r;
    glossy.gloss = Gloss("#ffff00", 3.0, std::nullopt);
    // A gloss of size 0 draws no ring even with an opacity set, so the two usual paths remain.
    Annotation flat = r;
    flat.gloss = Gloss("#ffff00", 0.0, 50.0);
    // The shape's opacity multiplies the stroke's own: 0.5 × 0.5 is written as 0.25, while the
    // fill takes just the one 0.5.
    Annotation half = r;
    half.opacity = 0.5;
    half.strokeOpacity = 0.5;
    const std::vector<Case> cases{
        {"rotated rect through its corners", turned, {"M 29.20 -11.65 L 115.80 38.35 L 90.80 81.65 L 4.20 31.65 Z"}, {}, 2},
        {"transparent fill writes no fill", none, {}, {"fill=\"transparent\""}, 1},
        {"ellipse as four quarter arcs", ellipse,
         {"d=\"M 20.00 5.00 A 10.00 5.00 0.00 0 1 10.00 10.00 A 10.00 5.00 0.00 0 1 0.00 5.00 "
          "A 10.00 5.00 0.00 0 1 10.00 0.00 A 10.00 5.00 0.00 0 1 20.00 5.00 Z\""}, {"L "}, 2},
        {"open polygon", open, {"d=\"M 0.00 0.00 L 10.00 0.00 L 10.00 10.00\" fill=\"none\""}, {"Z\""}, 1},
        {"bezier: c absolute, z skipped", bez, {"M 0.00 0.00 C 1.00 2.00 3.00 4.00 9.00 9.00\" fill=\"none\""}, {"Z\""}, 1},
        {"dotted rect", dotted, {"stroke-width=\"1.33\""}, {"Z"}, 1},
        {"unknown dash is solid", unknownDash, {"Z\" fill=\"none\""}, {}, 1},
        {"filled dotted rect: the fill is the body, the outline its dashes", filledDots,
         {"d=\"M 10.00 10.00 L 110.00 10.00 L 110.00 60.00 L 10.00 60.00 Z\" fill=\"#ff0000\""}, {"Z\" fill=\"none\"", "Z M "}, 2},
        {"arrow: solid shaft, gradient twice", arrow, {"url(#sg1)", "url(#fg2)", "M 0.00 0.00 L"}, {}, 2},
        {"gloss: six opaque rings", glossy, {"stroke=\"#ffff00\" stroke-width=\"8.00\""}, {"stroke-opacity"}, 8},
        {"gloss of size 0", flat, {}, {"#ffff00"}, 2},
        {"opacity folds into the paints", half, {"fill-opacity=\"0.50\"", "stroke-opacity=\"0.25\""}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SvgCtx one(200, 200);
        SVGExport::drawAnnot(one, c.a, 0, 0);
        for (const auto& p : c.present) EXPECT_TRUE(contains(one.body, p)) << one.body;
        for (const auto& p : c.absent) EXPECT_FALSE(contains(one.body, p)) << one.body;
        EXPECT_EQ(count(one.body, "<path"), c.paths) << one.body;
    }
    // A dotted outline is one path made of many separate pieces, each with its own move. The bound
    // is loose: an outline 300 long has to break into more than 20 of them.
    SvgCtx dots(200, 200);
    SVGExport::drawAnnot(dots, dotted, 0, 0);
    EXPECT_GT(count(dots.body, "M "), 20u);
}

TEST(SvgCtx, AppendedNumbersAreTheFormattersText) {
    // A fixed seed gives the same values on each run, so a mismatch can be seen again.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<double> values{0.005, 0.015, 0.125, 0.375, -0.125, 2.675, 1.005, 999999.995, 1e7 - 0.005, 1e7, 1e9,
                               1e300, -1e300, 5e-324, -0.0, 0.0, std::nan(""), -std::numeric_limits<double>::infinity()};
    // Ties on the exact binary value, carries into a new digit, every integer length the fast path
    // writes, the edge of that path (hundredths near 1e9), and signs that round to zero.
    for (const double v : {0.625, 0.875, 1.125, 1234.125, -1234.375, 9.995, 99.995, 99.999, 9999999.99, 9999999.994,
                           9999999.995, 9999999.996, 1234567.891, -7654321.015, -0.004, -0.005, -0.0049999,
                           4503599627370495.5, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                           std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
                           -std::nan(""), std::numeric_limits<double>::infinity()})
        values.push_back(v);
    // Near a power of ten, rounding can add a digit: 9.996 becomes 10.00. Nine powers, nine
    // offsets, the value with its two nearest neighbours, and both signs give 486 values.
    for (double power = 1; power <= 1e8; power *= 10)
        for (const double delta : {-0.006, -0.005, -0.004, -0.001, 0.0, 0.001, 0.004, 0.005, 0.006})
            for (const double v : {power + delta, std::nextafter(power + delta, 0.0), std::nextafter(power + delta, 1e300)})
                values.push_back(v), values.push_back(-v);
    for (int i = 0; i < 200000; ++i) {
        // The remainder runs from 0 to 11, so the scale goes from 1e-3 to 1e8. The second value
        // below is rounded to thousandths, and one that ends in 5 lies next to a tie between two
        // hundredths.
        const double scale = std::pow(10.0, double(i % 12) - 3);
        values.push_back(unit(random) * scale);
        values.push_back(std::round(unit(random) * scale * 1000) / 1000);  // many near ties
    }
    for (const double v : values) {
        // The leading x shows that appendNum adds to the string and leaves what is there. The
        // assertion stops at the first mismatch, which keeps some 400,000 values from filling the
        // log.
        std::string appended = "x";
        SvgCtx::appendNum(appended, v);
        ASSERT_EQ(appended, "x" + SvgCtx::num(v)) << v;
    }
}

// Path data as the commands write it, token by token with the formatter, over paths long enough to
// pass any buffer the writer keeps, with numbers the fast path leaves to the library among them.
TEST(SvgCtx, PathCommandsWriteTheFormattersNumbers) {
    std::mt19937_64 random(5);
    const double odd[] = {1e300, -1e300, std::nan(""), -std::numeric_limits<double>::infinity(), 0.125, -0.0,
                          9999999.995, 1e7};
    std::uniform_real_distribution<double> coordinate(-3000, 3000);
    // About one draw in nine is an odd value, so such numbers turn up between ordinary coordinates
    // and in any position of a command.
    auto next = [&] { return random() % 9 == 0 ? odd[random() % std::size(odd)] : coordinate(random); };
    SvgCtx ctx(10, 10);
    std::string expected;
    // Each token ends with a space, as in d itself. F leaves off the last one, which is why the
    // final check cuts one character.
    auto token = [&](double v) { expected += SvgCtx::num(v) + " "; };
    for (int i = 0; i < 3000; ++i) {
        // Seven numbers are drawn for each command whether it uses them or not, and the braces
        // draw them from left to right. The context and the expected text then work from the same
        // stored values.
        const double v[7] = {next(), next(), next(), next(), next(), next(), next()};
        switch (random() % 5) {
            case 0: ctx.M(v[0], v[1]), expected += "M ", token(v[0]), token(v[1]); break;
            case 1: ctx.L(v[0], v[1]), expected += "L ", token(v[0]), token(v[1]); break;
            case 2:
                ctx.C(v[0], v[1], v[2], v[3], v[4], v[5]);
                expected += "C ";
                for (int k = 0; k < 6; ++k) token(v[k]);
                break;
            case 3:
                // The two flags follow i by 2 and by 3, so they often differ, and writing them in
                // the wrong order would show.
                ctx.A(v[0], v[1], v[2], i % 2 == 0, i % 3 == 0, v[3], v[4]);
                expected += "A ", token(v[0]), token(v[1]), token(v[2]);
                expected += i % 2 == 0 ? "1 " : "0 ";
                expected += i % 3 == 0 ? "1 " : "0 ";
                token(v[3]), token(v[4]);
                break;
            default: ctx.h(), expected += "Z ";
        }
    }
    ASSERT_EQ(ctx.d, expected);
    ctx.F();
    EXPECT_EQ(ctx.body, "<path d=\"" + expected.substr(0, expected.size() - 1) + "\" fill=\"#000\" stroke=\"none\"/>\n");
}

// A filled shape's outline follows the fill's own path data, however long, and a gradient spans the
// bounds of the shape as drawn (shifted).
TEST(SVGExport, OutlinesFollowTheFillAndGradientsTheShapesBounds) {
    Annotation poly;
    poly.type = "polygon";
    poly.closed = true;
    poly.fillColor = "#00ff00";
    std::vector<std::vector<double>> pts;
    std::string path = "";
    for (int k = 0; k < 60; ++k) {
        // Two points in the middle of the path leave the ordinary range, one by its size and one
        // as NaN, so the outline's path data is checked across them too. The y step of 0.005
        // brings in values next to a rounding tie.
        const double x = k == 7 ? 1e300 : 10 + k * 3.125, y = k == 9 ? std::nan("") : 20 - k * 0.005;
        pts.push_back({x, y});
        path += (k == 0 ? "M " : "L ") + SvgCtx::num(x) + " " + SvgCtx::num(y) + " ";
    }
    poly.points = pts;
    SvgCtx ctx(200, 200);
    SVGExport::drawAnnot(ctx, poly, 0, 0);
    // The same string is expected in both elements, so any difference in rounding between fill and
    // outline would show. The width of 2.67 is what a polygon gets with no size set, where the
    // rectangles get 1.33.
    EXPECT_EQ(ctx.body, "<path d=\"" + path + "Z\" fill=\"#00ff00\" stroke=\"none\"/>\n<path d=\"" + path +
                            "Z\" fill=\"none\" stroke=\"#000\" stroke-width=\"2.67\"/>\n");

    // A path the caller left pending is filled with the shape, and the outline is the shape's alone.
    SvgCtx pending(200, 200);
    pending.M(0, 0);
    pending.L(1, 1);
    Annotation square = shape("rect", 10, 10, 5, 5);
    square.fillColor = "#123";
    SVGExport::drawAnnot(pending, square, 0, 0);
    EXPECT_EQ(pending.body, "<path d=\"M 0.00 0.00 L 1.00 1.00 M 10.00 10.00 L 15.00 10.00 L 15.00 15.00 L 10.00 15.00 Z\" "
                            "fill=\"#123\" stroke=\"none\"/>\n<path d=\"M 10.00 10.00 L 15.00 10.00 L 15.00 15.00 L 10.00 "
                            "15.00 Z\" fill=\"none\" stroke=\"#000\" stroke-width=\"1.33\"/>\n");

    Gradient down;  // no angle: top to bottom of the box
    down.stops = std::vector<GradientStop>{{0.0, "#000", 1.0, 0.5}, {1.0, "#f00", 1.0, 0.5}};
    struct Case {
        const char* name;
        Annotation a;
        // Taken away from the coordinates: with 5, the box from 10 to 110 moves to 5 to 105, and
        // the gradient line in its middle from 60 to 55.
        double offset;
        std::string gradient;
    };
    Annotation rect = shape("rect", 10, 10, 100, 50);
    rect.fillGradient = down;
    Annotation bez;
    bez.type = "bezier";
    // The bounds take in the control points, so y goes to 80 although the curve itself stays below
    // 50. The x range of 0 to 40 puts the gradient line at 20.
    bez.commands = std::vector<BezierCmd2>{{"M", 0.0, 0.0, {}, {}, {}, {}}, {"C", 40.0, 30.0, 20.0, 10.0, 30.0, 80.0}};
    bez.strokeGradient = down;
    Annotation line;
    line.type = "line";
    // The line runs from y 70 to y 30, yet its gradient goes from 30 to 70, since it follows the
    // bounds and not the direction of drawing.
    line.x = 5, line.y = 70, line.x2 = 45, line.y2 = 30;
    line.strokeGradient = down;
    const std::vector<Case> cases{
        {"rect fill", rect, 0, "id=\"fg1\" gradientUnits=\"userSpaceOnUse\" x1=\"60.00\" y1=\"10.00\" x2=\"60.00\" y2=\"60.00\""},
        {"rect fill, shifted", rect, 5, "x1=\"55.00\" y1=\"5.00\" x2=\"55.00\" y2=\"55.00\""},
        {"bezier stroke over its control points", bez, 0, "id=\"sg1\" gradientUnits=\"userSpaceOnUse\" x1=\"20.00\" y1=\"0.00\" x2=\"20.00\" y2=\"80.00\""},
        {"line stroke", line, 0, "id=\"sg1\" gradientUnits=\"userSpaceOnUse\" x1=\"25.00\" y1=\"30.00\" x2=\"25.00\" y2=\"70.00\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SvgCtx one(200, 200);
        SVGExport::drawAnnot(one, c.a, c.offset, c.offset);
        EXPECT_TRUE(contains(one.defs, c.gradient)) << one.defs;
    }
}

TEST(SvgCtx, TheDocumentTakenFromTheContextIsTheDocumentCopied) {
    for (const bool gradient : {false, true}) {
        SvgCtx ctx(120, 80);
        Gradient g;
        g.stops = std::vector<GradientStop>{{0.0, "#000", 1.0, 0.5}, {1.0, "#f00", 1.0, 0.5}};
        if (gradient) ctx.applyFill("#123", 1, g, {0, 0, 10, 10});
        ctx.rectS(1, 2, 3, 4);
        ctx.F();
        // The copying call comes first and must leave the context whole. Once the context has been
        // moved from, nothing more may be read out of it.
        const std::string copied = ctx.toSVGString();
        EXPECT_EQ(contains(copied, "<defs>"), gradient);
        EXPECT_EQ(std::move(ctx).toSVGString(), copied);
    }
}

// rsvg-convert's pixels of an SVG document, as RGBA.
std::optional<std::vector<uint8_t>> rasterize(const std::string& svg, uint32_t& width, uint32_t& height) {
    // This object has to live until the read at the end, as both files are in its directory.
    kestrilo::testing::TempDir dir;
    kestrilo::testing::writeFileText(dir / "in.svg", svg);
    const std::string command = "rsvg-convert -f png -o '" + (dir / "out.png").string() + "' '" + (dir / "in.svg").string() + "'";
    // An exit status other than 0 gives no picture. Callers ask for the tool first, so an empty
    // result means that the conversion itself failed.
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return kestrilo::testing::decodePngRGBA(kestrilo::testing::readFileBytes(dir / "out.png"), width, height);
}

TEST(SVGExport, EllipsesDrawAsTheEllipseElementDoes) {
    if (!testing::haveTool("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
    struct Case {
        double x, y, w, h, rotation;
    };
    // The third box has negative width and height: its centre is (110, 105), and the radii 70 and
    // 45 come from the absolute sizes. The last is so small that nearly all of it is edge.
    for (const Case& c : {Case{20, 30, 150, 80, 0}, Case{40, 20, 120, 160, 30}, Case{180, 150, -140, -90, -75},
                          Case{100, 100, 3, 2, 0}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.rotation));
        Annotation a = shape("ellipse", c.x, c.y, c.w, c.h);
        a.fillColor = "#2060c0";
        a.rotation = c.rotation;
        a.size = 2;
        SvgCtx ours(200, 200);
        SVGExport::drawAnnot(ours, a, 0, 0);
        const double cx = c.x + c.w / 2, cy = c.y + c.h / 2;
        SvgCtx reference(200, 200);
        // The reference puts a real ellipse element straight into the body, past the path
        // commands. Its stroke width of 2.67 is the size of 2 times 4/3.
        reference.body = "<ellipse cx=\"" + SvgCtx::num(cx) + "\" cy=\"" + SvgCtx::num(cy) + "\" rx=\"" +
                         SvgCtx::num(std::abs(c.w) / 2) + "\" ry=\"" + SvgCtx::num(std::abs(c.h) / 2) +
                         "\" transform=\"rotate(" + SvgCtx::num(c.rotation) + " " + SvgCtx::num(cx) + " " + SvgCtx::num(cy) +
                         ")\" fill=\"#2060c0\" stroke=\"#000\" stroke-width=\"2.67\"/>\n";
        uint32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        const auto got = rasterize(ours.toSVGString(), w1, h1), want = rasterize(reference.toSVGString(), w2, h2);
        ASSERT_TRUE(got && want);
        // The sizes must agree before the loop below, which reads both pictures at the same index.
        ASSERT_EQ(w1, w2);
        ASSERT_EQ(h1, h2);
        size_t differing = 0, inked = 0;
        for (size_t i = 0; i < got->size(); i += 4) {
            // A pixel is judged by its worst channel, alpha included. More than 24 levels apart
            // counts as a difference; smaller gaps are put down to edge smoothing.
            int worst = 0;
            for (size_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int((*got)[i + k]) - int((*want)[i + k])));
            differing += worst > 24;
            inked += (*want)[i + 3] > 0;
        }
        // Two empty pictures would agree, so something must have been drawn. The limit is half a
        // percent plus 2: 10,000 inked pixels allow 52, and the 2 leaves room for the tiny
        // ellipse.
        EXPECT_GT(inked, 0u);
        EXPECT_LE(differing, inked / 200 + 2) << differing << " of " << inked << " inked pixels differ\n" << ours.body;
    }
}

TEST(SVGExport, ImagesTextAndSingleMarkup) {
    SvgCtx ctx(100, 100);
    // An image with no data yet leaves the body empty, and so does a group.
    Annotation img = shape("image", 10, 10, 20, 20);
    SVGExport::drawAnnot(ctx, img, 0, 0);
    Annotation group = shape("group", 0, 0, 1, 1);
    SVGExport::drawAnnot(ctx, group, 0, 0);
    EXPECT_EQ(ctx.body, "");
    img.dataUrl = "data:image/png;base64,AAAA";
    img.opacity = 0.5;
    SVGExport::drawAnnot(ctx, img, 5, 5);
    EXPECT_TRUE(contains(ctx.body, "<image x=\"5.00\" y=\"5.00\" width=\"20.00\""));
    EXPECT_TRUE(contains(ctx.body, "opacity=\"0.50\""));

    // Raw pixels go out as PNG, which other readers show and ours reads back.
    const std::vector<uint8_t> rgba{255, 0, 0, 255, 0, 0, 255, 128};
    Annotation raw = shape("image", 0, 0, 20, 10);
    // Two pixels side by side, opaque red and half-transparent blue, as a raw pixel URL. The
    // checks below follow it through the change of form, its kind, its size of 2 by 1, and the way
    // back in.
    raw.dataUrl = SorPDFImport::imageDataURL(rgba, 2, 1);
    SvgCtx pictures(40, 20);
    SVGExport::drawAnnot(pictures, raw, 0, 0);
    EXPECT_FALSE(contains(pictures.body, "x-qv-rgba"));
    const size_t at = pictures.body.find("href=\"data:image/png;base64,");
    ASSERT_NE(at, std::string::npos) << pictures.body;
    // The 6 skips the attribute name, the equals sign and the quote, so the URL runs from there up
    // to the closing quote.
    const std::string url = pictures.body.substr(at + 6, pictures.body.find('"', at + 6) - at - 6);
    const auto file = ImageDataUrlBytes::decode(url);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ext, "png");
    EXPECT_EQ(ImagePixelSize::of(std::string_view(url)), ImagePixelSize::Size(2, 1));
    const auto back = SVGImport::parseAnnotations(pictures.toSVGString());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].type, "image");
    // The reader hands the URL back character for character; it does not encode the picture again.
    EXPECT_EQ(back[0].dataUrl->str(), url);
    EXPECT_EQ(SVGExport::portableImageURL("data:image/jpeg;base64,AAAA"), "data:image/jpeg;base64,AAAA");

    Annotation text;
    text.type = "text";
    text.text = "Hi";
    text.x = 100, text.y = 100, text.size = 12, text.color = "#ff8000", text.mono = true, text.underline = "single";
    text.opacity = 0.5;
    SvgCtx t(300, 300);
    SVGExport::drawAnnot(t, text, 0, 0);
    EXPECT_TRUE(contains(t.body, "font-family=\"'Courier New',Courier,monospace\" fill=\"#ff8000\" fill-opacity=\"0.50\">Hi</text>"));
    // The underline is a filled path of its own, written after the text, and it carries the same
    // opacity as the glyphs.
    EXPECT_LT(t.body.find("</text>"), t.body.find("<path"));
    EXPECT_TRUE(contains(t.body, "fill-opacity=\"0.50\" stroke=\"none\"/>"));
    EXPECT_FALSE(contains(t.body, "xml:space")) << "a text without spaces to keep says nothing of them";
    // A run's spaces part it from the run before and after: readers keep them only when told.
    for (const char* spaced : {" raises ", "flux ", "a  b"}) {
        SvgCtx kept(300, 300);
        kept.text(10, 10, 12, "#000000", spaced, 0, {});
        EXPECT_TRUE(contains(kept.body, "xml:space=\"preserve\">" + std::string(spaced) + "</text>")) << kept.body;
    }
    text.rotation = 90;
    text.underline.reset();
    SvgCtx r(300, 300);
    SVGExport::drawAnnot(r, text, 0, 0);
    EXPECT_TRUE(contains(r.body, "transform=\"rotate(90.00 "));

    auto m = SVGExport::singleAnnotMarkup([] {
        Annotation a = shape("rect", 0, 0, 100, 50);
        a.size = 2;
        return a;
    }());
    ASSERT_TRUE(m);
    // The page bounds carry half the stroke; the pad is 4 (size × 0.5 + 1 = 2, raised to 4).
    Annotation sized = shape("rect", 0, 0, 100, 50);
    sized.size = 2;
    const auto box = AnnotBBoxGeneral::compute(sized);
    ASSERT_TRUE(box);
    EXPECT_DOUBLE_EQ(m->x, box->l - 4);
    EXPECT_DOUBLE_EQ(m->y, box->t - 4);
    // The pad of 4 counts on both sides, hence 8 here, while the corner above moves by 4 alone.
    EXPECT_DOUBLE_EQ(m->w, box->r - box->l + 8);
    EXPECT_DOUBLE_EQ(m->h, box->b - box->t + 8);
    // The markup's own origin is the padded corner, so the rectangle's corner at (0, 0) is written
    // at (-x, -y).
    EXPECT_TRUE(contains(m->svg, "<path d=\"M " + SvgCtx::num(-m->x) + " " + SvgCtx::num(-m->y) + " L"));
    // An annotation with nothing set gives no result at all, rather than an empty picture.
    EXPECT_FALSE(SVGExport::singleAnnotMarkup(Annotation{}));
}

TEST(SVGPlotExport, FrameTicksHistogramAndLabels) {
    PlotAxis axis = PlotAxis::make("lin", {}, 1000);
    SvgCtx ctx(400, 400);
    // Left, top, width and height: the right edge is 60 + 200 = 260 and the bottom 8 + 200 = 208,
    // which the tick positions below build on.
    const ViewRect area{60, 8, 200, 200};
    SVGPlotExport::drawFrame(ctx, area, 2);
    EXPECT_EQ(ctx.body, "<path d=\"M 60.00 8.00 L 260.00 8.00 L 260.00 208.00 L 60.00 208.00 Z\" fill=\"none\" "
                        "stroke=\"#333333\" stroke-width=\"2.00\"/>\n");
    ctx.body.clear();
    SVGPlotExport::drawXTicks(ctx, area, axis, true, 1);
    // Without this the two counts could agree at 0 and show nothing.
    ASSERT_FALSE(axis.ticks.empty());
    EXPECT_EQ(count(ctx.body, "<path"), count(ctx.body, "<text"));
    EXPECT_TRUE(contains(ctx.body, "y=\"219.40\" font-size=\"8.00\""));  // frame bottom + 5, baseline 6.4 lower
    ctx.body.clear();
    SVGPlotExport::drawYTicks(ctx, area, axis, false, 1);
    EXPECT_EQ(count(ctx.body, "<text"), 0u);

    PlotAxis log = PlotAxis::make("log", {}, 262144);
    SvgCtx logs(400, 400);
    SVGPlotExport::drawXTicks(logs, area, log, true, 1);
    EXPECT_TRUE(contains(logs.body, ">10³</text>"));
    const double W = AnnotFontResolver::shared().measure("10³", 0, false, false, 8);
    // The label is centred on its tick, so its text starts half the measured width to the left.
    // The width is measured here rather than fixed, because it depends on the font in use.
    const double px = area.x + area.w * log.toDisp(1000);
    EXPECT_TRUE(contains(logs.body, "<text x=\"" + SvgCtx::num(px - W / 2) + "\""));
    SvgCtx minors(400, 400);
    // At scale 2 a minor mark is 1.00 wide and 2.25 long, from the frame's bottom at 208 to
    // 210.25.
    SVGPlotExport::drawXMinorTicks(minors, area, log, 2);
    EXPECT_TRUE(contains(minors.body, "stroke-width=\"1.00\""));
    EXPECT_TRUE(contains(minors.body, "L " + SvgCtx::num(area.x + area.w * log.toDisp(50)) + " 210.25"));

    PlotTransform linear;
    linear.toDisp = [](double v) { return v / 100; };
    SvgCtx hist(400, 400);
    // Opacities outside 0 to 1 are held to that range: 1.4 writes no fill-opacity, and -0.2 writes
    // 0.00. The first item's last field is 0, yet its outline is still drawn, at 1.50.
    SVGPlotExport::drawHistItem(hist, area, linear,
                                {{{10, 20, 20}, "#ff0000", 1.4, "#0000ff", 0}, {{50}, "#00ff00", -0.2, "#000", 3}}, 0.85,
                                "group-peak", 0, 1);
    EXPECT_EQ(count(hist.body, "<path"), 5u);
    EXPECT_TRUE(contains(hist.body, "fill=\"#ff0000\" stroke=\"none\""));
    EXPECT_TRUE(contains(hist.body, "fill=\"#00ff00\" fill-opacity=\"0.00\""));
    EXPECT_TRUE(contains(hist.body, "stroke=\"#0000ff\" stroke-width=\"1.50\""));

    SvgCtx gate(10, 10);
    // Coordinates are read in pairs. Three numbers make one point, too few for a line, so nothing
    // is written; five make two points and the odd one is dropped. With no colour given the
    // outline is #000000.
    SVGPlotExport::strokeGateOutline(gate, {1, 2, 3}, true, std::nullopt, 1);
    EXPECT_EQ(gate.body, "");
    SVGPlotExport::strokeGateOutline(gate, {1, 2, 3, 4, 5}, true, std::nullopt, 1);
    EXPECT_EQ(gate.body, "<path d=\"M 1.00 2.00 L 3.00 4.00 Z\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.00\"/>\n");

    // Here the offset is added, not taken away as it is for annotations: 10 + 100 and 20 + 100
    // give the box corner (110, 120).
    PlotLabels::Label boxed("gstat_all", "42%", 10, 20, 0, 9, "#000000", false, true);
    SvgCtx lab(400, 400);
    SVGPlotExport::drawLabel(lab, boxed, 100, 100);
    EXPECT_TRUE(lab.body.starts_with("<path d=\"M 110.00 120.00 L"));
    EXPECT_TRUE(contains(lab.body, ">42%</text>"));
    // A turned label keeps its text but is written without its box.
    boxed.rotate = 90;
    SvgCtx turned(400, 400);
    SVGPlotExport::drawLabel(turned, boxed, 100, 100);
    EXPECT_FALSE(contains(turned.body, "<path"));
    EXPECT_TRUE(contains(turned.body, "rotate(90.00 "));
}

// A plot's axis names and captions lie in their laid-out boxes, as on screen and in the PDF: the turned
// y name stays left of its anchor (clear of the tick labels) and a caption does not drop below its box.
TEST(SVGPlotExport, LabelsInkStaysInTheirLaidOutBoxes) {
    struct Case {
        const char* text;
        double rotate;
    };
    for (const Case& c : {Case{"channel_B", -90}, Case{"Caption gjpq", 0}}) {
        SCOPED_TRACE(c.text);
        const PlotLabels::Label label("ylab", c.text, 40, 120, c.rotate, 12, "#000000", false, false);
        const auto laid = TextLayout::layout(PlotLabels::textModel(label));
        ASSERT_TRUE(laid);
        // The first run is read below, and front must not be called on an empty list.
        ASSERT_FALSE(laid->runsLocal.empty());
        SvgCtx ctx(200, 200);
        SVGPlotExport::drawLabel(ctx, label, 0, 0);
        // The baseline written is the run's own, turned about the anchor.
        const TextLayout::Run& run = laid->runsLocal.front();
        // A turn of -90 about the anchor (40, 120) takes a local point (lx, ly) to (ly, -lx). The
        // baseline then starts ly to the right of the anchor and lx above it.
        const double bx = c.rotate == 0 ? 40 + run.lx : 40 + run.ly, by = c.rotate == 0 ? 120 + run.ly : 120 - run.lx;
        EXPECT_TRUE(contains(ctx.body, "<text x=\"" + SvgCtx::num(bx) + "\" y=\"" + SvgCtx::num(by) + "\"")) << ctx.body;
        // Where the reader draws it: within the box turned about the anchor (a pixel of slack for its font).
        const double l = 40, t = c.rotate == 0 ? 120 : 120 - laid->w;
        const double r = c.rotate == 0 ? 40 + laid->w : 40 + laid->bh, b = c.rotate == 0 ? 120 + laid->bh : 120;
        // Without the tool just the pixel part is left out. Skipping the test here would end it
        // before the second label's baseline was checked.
        if (!testing::haveTool("rsvg-convert")) {
            std::cout << "rsvg-convert is not installed: the drawn ink is not checked\n";
            continue;
        }
        uint32_t w = 0, h = 0;
        const auto pixels = rasterize(ctx.toSVGString(), w, h);
        ASSERT_TRUE(pixels);
        // The starting values lie outside the picture, so the first inked pixel replaces them, and
        // a maxX still at -1 means that there was none. Alpha of 64 or less is taken as edge
        // smoothing and not counted.
        double minX = 1e9, minY = 1e9, maxX = -1, maxY = -1;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                if ((*pixels)[(size_t(y) * w + x) * 4 + 3] > 64) {
                    // Pixel x covers the span from x to x + 1, so the far edge is one more than
                    // the index.
                    minX = std::min(minX, double(x)), maxX = std::max(maxX, double(x) + 1);
                    minY = std::min(minY, double(y)), maxY = std::max(maxY, double(y) + 1);
                }
        ASSERT_GE(maxX, 0) << "nothing drawn";
        EXPECT_GE(minX, l - 1);
        EXPECT_LE(maxX, r + 1);
        EXPECT_GE(minY, t - 1);
        EXPECT_LE(maxY, b + 1);
    }
}

}  // namespace
}  // namespace kestrilo

#include "gating/GateCtx.h"
#include "plots/PayloadFixture.h"
#include "plots/PlotPayloadBuilder.h"
#include "workspace_model/PlotItem.h"

namespace kestrilo {
namespace {

TEST(SVGPlotExport, GateOutlinesTakeTheItemsGateStyleElseTheGatesColourAtOnePixel) {
    using namespace kestrilo::testing;
    const auto chans = payloadChannels();
    const FlowWorkspace ws = payloadWorkspace();
    FileWs fileWs;
    GateGeom box;
    // All three gates share this box, so their outlines can be told apart only by colour and
    // width.
    box.x0 = 100, box.x1 = 500, box.y0 = 100, box.y1 = 500;
    GateObj coloured = makeGate("g1", "rect", kChanX, kChanY, box);
    coloured.color = "#2ca02c";
    addGate(fileWs, coloured);
    GateObj plain = makeGate("g2", "rect", kChanX, kChanY, box);
    plain.color = "#1f77b4";
    addGate(fileWs, plain);
    // No colour of its own: the default the page draws it in (#e11), not black.
    addGate(fileWs, makeGate("g3", "rect", kChanX, kChanY, box));
    PlotItem item;
    item.xChan = kChanX;
    item.yChan = kChanY;
    // Keyed by gate id. The entry for g1 takes the place of its own #2ca02c, which must not show
    // up in either pass; g2 and g3 have no entry.
    item.gateStyle = std::map<std::string, GateStyleOverride>{{"g1", {"#ff0000", 3.0}}};
    const ViewRect area{60, 18, 160, 160};
    const auto tx = PlotPayloadBuilder::axis(kChanX, chans, ws);
    const auto ty = PlotPayloadBuilder::axis(kChanY, chans, ws);
    ASSERT_TRUE(tx && ty);
    // Black replaces the colours but not the widths: in both passes one outline is 3.00 wide and
    // two are 1.00.
    for (bool black : {false, true}) {
        SCOPED_TRACE(black);
        SvgCtx ctx(300, 300);
        SVGPlotExport::drawGateOutlinesForItem(ctx, item, fileWs, chans, ws, area, *tx, ty, false, black);
        EXPECT_EQ(count(ctx.body, "<path"), 3u);
        EXPECT_EQ(count(ctx.body, "stroke-width=\"3.00\""), 1u);  // the styled gate
        EXPECT_EQ(count(ctx.body, "stroke-width=\"1.00\""), 2u);  // the plot window's 2 px is not used
        EXPECT_EQ(contains(ctx.body, "stroke=\"#ff0000\""), !black);
        EXPECT_EQ(contains(ctx.body, "stroke=\"#1f77b4\""), !black);
        EXPECT_EQ(contains(ctx.body, "stroke=\"#e11\""), !black) << ctx.body;
        EXPECT_FALSE(contains(ctx.body, "#2ca02c"));
        EXPECT_EQ(count(ctx.body, "stroke=\"#000000\""), black ? 3u : 0u);
        EXPECT_TRUE(contains(ctx.body, "Z\" fill=\"none\""));
    }
}

}  // namespace
TEST(SVGExport, TextKeepsItsFamilyThroughTheFile) {
    // An installed family is named first, ahead of the generic names a reader without it falls to.
    struct Case { const char* fontName; bool mono; const char* file; const char* generic; bool serif; };
    // A null file marks a family that is not installed. Its name is not written, just the generic
    // list, so on the way back only the serif kind is checked and not the name.
    for (const Case& c : {Case{"Liberation Serif", false, "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                               "'Times New Roman',Times,serif", true},
                          Case{"DejaVu Sans", false, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                               "Arial,Helvetica,sans-serif", false},
                          Case{"Liberation Mono", true, "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
                               "'Courier New',Courier,monospace", false},
                          Case{"Qzxv Serif", false, nullptr, "'Times New Roman',Times,serif", true}}) {
        SCOPED_TRACE(c.fontName);
        // A face that is not there is passed over by itself, so the other faces and the null case
        // still run.
        if (c.file && !std::filesystem::exists(c.file)) {
            std::cout << "[ SKIPPED  ] " << c.fontName << ": " << c.file << " is not installed\n";
            continue;
        }
        Annotation text;
        text.type = "text";
        text.text = "Heading";
        text.x = 20, text.y = 20, text.size = 18, text.color = "#000000", text.fontName = c.fontName, text.mono = c.mono;
        SvgCtx ctx(300, 100);
        SVGExport::drawAnnot(ctx, text, 0, 0);
        const std::string family = (c.file ? std::string("'") + c.fontName + "'," : std::string()) + c.generic;
        EXPECT_TRUE(contains(ctx.body, "font-family=\"" + family + "\"")) << ctx.body;
        const auto back = SVGImport::parseAnnotations(ctx.toSVGString());
        ASSERT_EQ(back.size(), 1u);
        // Checked first because the name is dereferenced below, in the null case as well.
        ASSERT_TRUE(back[0].fontName);
        if (c.file) EXPECT_EQ(*back[0].fontName, c.fontName);
        EXPECT_EQ(TextLayout::serifFontName(*back[0].fontName), c.serif) << *back[0].fontName;
        EXPECT_EQ(back[0].mono.value_or(false), c.mono);
    }
}

// Runs set in a face of their own keep it, in PowerPoint and SVG alike: a serif and a mono word
// inside sans text.
TEST(SVGExport, RunsInAFaceOfTheirOwnAreNamedSo) {
    // One text holds both faces, so the whole test is skipped if either file is absent.
    for (const char* file : {"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"})
        if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not installed";
    Annotation text;
    text.type = "text";
    // The same words as in the HTML, which alone carries the faces.
    text.text = "Plain Times and mono";
    text.html = "Plain <span style=\"font-family:'Liberation Serif'\">Times</span> and "
                "<span style=\"font-family:'Liberation Mono'\">mono</span>";
    text.x = 20, text.y = 20, text.size = 18, text.color = "#000000", text.noWrap = true, text.autoWidth = true;
    SvgCtx ctx(400, 100);
    SVGExport::drawAnnot(ctx, text, 0, 0);
    // Finds the word as the whole content of an element, then goes back to the nearest font-family
    // before it, which is that element's own. The 13 is the length of the attribute name with its
    // equals sign and quote. A word that was split or joined to another run is not found, and the
    // returned text says so.
    const auto familyOf = [&](const std::string& word) {
        const size_t at = ctx.body.find(">" + word + "<");
        if (at == std::string::npos) return std::string("(not written)");
        const size_t open = ctx.body.rfind("font-family=\"", at);
        return ctx.body.substr(open + 13, ctx.body.find('"', open + 13) - open - 13);
    };
    EXPECT_EQ(familyOf("Times"), "'Liberation Serif','Times New Roman',Times,serif") << ctx.body;
    EXPECT_EQ(familyOf("mono"), "'Liberation Mono','Courier New',Courier,monospace") << ctx.body;
    // The run keeps its trailing space, so the search must have it too.
    EXPECT_EQ(familyOf("Plain "), "Arial,Helvetica,sans-serif") << ctx.body;

    PptxSlideBuilder slide(960, 540, 1);
    ASSERT_TRUE(PPTXExport::drawAnnot(slide, text, 0, 0));
    const std::string& xml = slide.bodyXml;
    // Arial is the face of the plain words, which name none themselves.
    for (const char* face : {"Liberation Serif", "Liberation Mono", "Arial"})
        EXPECT_NE(xml.find(std::string("<a:latin typeface=\"") + face + "\"/>"), std::string::npos) << face << "\n" << xml;
}

}  // namespace kestrilo
