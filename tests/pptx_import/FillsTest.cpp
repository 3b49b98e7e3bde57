/*
 * Runs the importer's readers for shape frames, fills, gradients, lines and picture effects
 * directly on small XML snippets, without building a deck. Each test sets up a lambda that wraps a
 * fragment in the parent element the reader looks under, then compares the returned value with one
 * worked out by hand. State the reader takes from its surroundings, such as the group fill stack
 * or the theme's line widths, is written straight into the importer before the calls that need it.
 */
#include "PptxFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fills_test {
using namespace kestrilo;
using namespace pptx_fixture;

TEST(PptxFrames, ReadFromXfrm) {
    struct Row { const char* xml; std::optional<ShapeFrame> frame; };
    // Lengths are in EMU, 12700 to the point, so 914400 reads as 72; rotation is in 60000ths of a
    // degree, so 5400000 reads as 90. An unreadable rotation falls back to 0, but a missing extent
    // or an offset that is not a number leaves no frame at all.
    const Row rows[] = {
        {"<p:spPr><a:xfrm><a:off x='914400' y='457200'/><a:ext cx='1828800' cy='914400'/></a:xfrm></p:spPr>",
         ShapeFrame{72, 36, 144, 72, 0, false, false}},
        {"<p:spPr><a:xfrm rot='5400000' flipH='true' flipV='1'><a:off x='0' y='0'/><a:ext cx='12700' cy='12700'/></a:xfrm></p:spPr>",
         ShapeFrame{0, 0, 1, 1, 90, true, true}},
        {"<p:spPr><a:xfrm rot='junk'><a:off x='0' y='0'/><a:ext cx='12700' cy='12700'/></a:xfrm></p:spPr>",
         ShapeFrame{0, 0, 1, 1, 0, false, false}},
        {"<p:spPr><a:xfrm><a:off x='0' y='0'/></a:xfrm></p:spPr>", std::nullopt},
        {"<p:spPr><a:xfrm><a:off x='nan' y='0'/><a:ext cx='1' cy='1'/></a:xfrm></p:spPr>", std::nullopt},
        {"<p:spPr/>", std::nullopt},
    };
    for (const Row& row : rows) {
        const Snippet s = snippet(row.xml);
        EXPECT_EQ(SorPPTXImport::readShapeFrame(s.element), row.frame) << row.xml;
    }
    // An element that was not found is accepted and gives no frame.
    EXPECT_FALSE(SorPPTXImport::readShapeFrame(XmlElement()));
}

TEST(PptxFills, ColourNoFillGradientAndGroupFill) {
    auto importer = bareImporter();
    // The temporary snippet lives until the end of the full expression, so its element is still
    // there while resolveFillColor reads it.
    auto fill = [&](const char* xml) { return importer->resolveFillColor(snippet(xml).element); };
    // noFill wins over the solid fill beside it and sets the third member. That sets it apart from
    // a shape that says nothing, which gives a default FillProps.
    EXPECT_EQ(fill("<p:spPr><a:noFill/><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></p:spPr>"),
              (FillProps{std::nullopt, 1.0, true}));
    EXPECT_EQ(fill("<p:spPr><a:solidFill><a:srgbClr val='FF0000'><a:alpha val='50000'/></a:srgbClr></a:solidFill></p:spPr>"),
              (FillProps{"#FF0000", 0.5, false}));
    EXPECT_EQ(fill("<p:spPr><a:gradFill><a:gsLst><a:gs pos='100000'><a:srgbClr val='FF0000'/></a:gs>"
                   "<a:gs pos='0'><a:srgbClr val='0000FF'/></a:gs></a:gsLst></a:gradFill></p:spPr>"),
              (FillProps{"#FF0000", 1.0, false}))
        << "the first stop in the file, not the lowest";
    EXPECT_EQ(fill("<p:spPr><a:grpFill/></p:spPr>"), FillProps{});
    // With nested groups the innermost fill, last on the stack, is the one grpFill takes. The
    // empty stack just before gave no fill.
    importer->groupFillStack = {"#111111", "#222222"};
    EXPECT_EQ(fill("<p:spPr><a:grpFill/></p:spPr>"), (FillProps{"#222222", 1.0, false}));
    EXPECT_EQ(importer->resolveFillColor(XmlElement()), FillProps{});
}

TEST(PptxFills, Gradients) {
    auto importer = bareImporter();
    auto gradient = [&](const std::string& inner) {
        return importer->readGradientFill(snippet("<p:spPr><a:gradFill>" + inner + "</a:gradFill></p:spPr>").element);
    };
    // The stops are written from last to first, so the checks on stops[0] and stops[1] below also
    // prove that the reader sorts them by position.
    const std::string twoStops =
        "<a:gsLst><a:gs pos='100000'><a:srgbClr val='FF0000'/></a:gs><a:gs pos='0'><a:srgbClr val='0000FF'>"
        "<a:alpha val='40000'/></a:srgbClr></a:gs></a:gsLst>";
    const auto linear = gradient(twoStops + "<a:lin ang='2700000'/>");
    ASSERT_TRUE(linear);
    EXPECT_EQ(str(*linear, "type"), "linear");
    EXPECT_DOUBLE_EQ(num(*linear, "angle"), 45.0);
    const auto& stops = *linear->at("stops").asArray();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(str(*stops[0].asObject(), "color"), "#0000FF");
    EXPECT_DOUBLE_EQ(num(*stops[0].asObject(), "opacity"), 0.4);
    EXPECT_DOUBLE_EQ(num(*stops[1].asObject(), "pos"), 1.0);
    EXPECT_DOUBLE_EQ(num(*stops[1].asObject(), "mid"), 0.5);

    EXPECT_DOUBLE_EQ(num(*gradient(twoStops), "angle"), 90.0) << "neither lin nor path";
    const auto radial = gradient(twoStops + "<a:path path='circle'/>");
    EXPECT_EQ(str(*radial, "type"), "radial");
    EXPECT_DOUBLE_EQ(num(*radial, "cx"), 0.5);
    // The radius counts in halves of the longer side and reaches the box's corners.
    EXPECT_NEAR(num(*radial, "radius"), std::sqrt(2.0), 1e-12);
    // A 200 by 100 box has its corners hypot(100, 50) = 111.8 from the centre; over 100, half the
    // longer side, the radius is 1.118.
    const auto wide = importer->readGradientFill(
        snippet("<p:spPr><a:gradFill>" + twoStops + "<a:path path='circle'/></a:gradFill></p:spPr>").element, 200, 100);
    EXPECT_NEAR(num(*wide, "radius"), std::hypot(100.0, 50.0) / 100, 1e-12);
    const auto offCentre = gradient(twoStops + "<a:path><a:fillToRect l='100000' t='100000'/></a:path>");
    // With l and t at 100 % and r and b left out, the centre lies at 0.75 both ways. The farthest
    // corner is then hypot(0.75, 0.75) = 1.06 sides away, which is 2.12 in halves of a side.
    EXPECT_DOUBLE_EQ(num(*offCentre, "cx"), 0.75);
    EXPECT_DOUBLE_EQ(num(*offCentre, "fy"), 0.75);
    EXPECT_NEAR(num(*offCentre, "radius"), 2 * std::hypot(0.75, 0.75), 1e-12);
    EXPECT_DOUBLE_EQ(num(*offCentre, "aspect"), 1.0);

    // One stop is too few for a gradient.
    EXPECT_FALSE(gradient("<a:gsLst><a:gs pos='0'><a:srgbClr val='FF0000'/></a:gs></a:gsLst>"));
    // A stop without a colour counts as black and one with an unreadable position still counts, so
    // there are two and the gradient stands.
    const auto black = gradient("<a:gsLst><a:gs pos='0'/><a:gs pos='x'><a:srgbClr val='FFFFFF'/></a:gs></a:gsLst>");
    ASSERT_TRUE(black);
    EXPECT_EQ(str(*black->at("stops").asArray()->at(0).asObject(), "color"), "#000000");
}

TEST(PptxLines, PropertiesAndStyleReference) {
    auto importer = bareImporter();
    auto line = [&](const std::string& ln) { return importer->readLineProperties(snippet("<p:spPr>" + ln + "</p:spPr>").element); };
    const std::string red = "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>";
    EXPECT_EQ(line("<a:ln w='12700'>" + red + "</a:ln>"), (LineProps{"#FF0000", 1.0, 1.0, std::nullopt}));
    // 1270 EMU is 0.1 point, which is raised to the thinnest width of 0.2.
    EXPECT_EQ(line("<a:ln w='1270'>" + red + "</a:ln>").width, 0.2);
    EXPECT_EQ(line("<a:ln>" + red + "</a:ln>").width, 0.75);
    EXPECT_EQ(line("<a:ln w='25400'><a:noFill/></a:ln>"), LineProps{});
    EXPECT_EQ(line("<a:ln w='25400'/>"), LineProps{}) << "no colour: no line, whatever the width";
    EXPECT_EQ(line("<a:ln>" + red + "<a:prstDash val='sysDash'/></a:ln>").dash, "shortDash");
    EXPECT_EQ(line("<a:ln>" + red + "<a:prstDash val='solid'/></a:ln>").dash, std::nullopt);
    // Custom dashes, in thousandths of a percent of the width, read as the nearest style.
    auto custom = [&](const std::string& stops) { return line("<a:ln>" + red + "<a:custDash>" + stops + "</a:custDash></a:ln>").dash; };
    // 100000 is one line width, so this is a dash and a gap of one width each. Unreadable or
    // negative lengths, as in the last case, give no dash style.
    EXPECT_EQ(custom("<a:ds d='100000' sp='100000'/>"), "fineDot");
    EXPECT_EQ(custom("<a:ds d='400000' sp='300000'/>"), "shortDash");
    EXPECT_EQ(custom("<a:ds d='800000' sp='300000'/>"), "longDash");
    EXPECT_EQ(custom("<a:ds d='800000' sp='300000'/><a:ds d='100000' sp='300000'/>"), "dashDot");
    EXPECT_EQ(custom("<a:ds d='x' sp='-5'/>"), std::nullopt);

    // The style index counts from 1: "2" takes the second width, 1.5. An index past the list falls
    // back to 1.0, while 0, an unreadable index or an unresolved colour gives no line.
    importer->themeLineWidths = {0.75, 1.5, 2.25};
    auto style = [&](const std::string& idx, const std::string& color = "<a:schemeClr val='accent1'/>") {
        return importer->styleLineReference(
            snippet("<p:sp><p:style><a:lnRef idx='" + idx + "'>" + color + "</a:lnRef></p:style></p:sp>").element);
    };
    EXPECT_EQ(style("2"), (StyleLine{"#4472C4", 1.5, 1.0}));
    EXPECT_EQ(style("5")->width, 1.0);
    EXPECT_FALSE(style("0"));
    EXPECT_FALSE(style("x"));
    EXPECT_FALSE(style("1", "<a:schemeClr val='accent9'/>"));
}

TEST(PptxBlipEffects, RecolourPixels) {
    auto importer = bareImporter();
    // The bytes are RGBA and form an image one pixel high, so the width is a quarter of their
    // count.
    auto apply = [&](const std::string& effects, std::vector<uint8_t> pixels) {
        const Snippet blip = snippet("<a:blip>" + effects + "</a:blip>");
        return importer->applyBlipEffects(pixels, int64_t(pixels.size() / 4), 1, blip.element);
    };
    EXPECT_FALSE(apply("", {1, 2, 3, 4})) << "no effect, no new pixels";
    const std::string duotone = "<a:duotone><a:srgbClr val='000000'/><a:srgbClr val='FFFFFF'/></a:duotone>";
    // Pure red has a luminance of about 0.299 × 255 = 76, which lies at that same grey between
    // black and white. Alpha passes through unchanged.
    EXPECT_EQ(apply(duotone, {255, 0, 0, 200}), (std::vector<uint8_t>{76, 76, 76, 200}));
    EXPECT_FALSE(apply("<a:duotone><a:srgbClr val='000000'/></a:duotone>", {1, 2, 3, 4}));
    // The cut at 50 % falls between 127 and 128.
    EXPECT_EQ(apply("<a:biLevel thresh='50000'/>", {128, 128, 128, 255, 127, 127, 127, 255}),
              (std::vector<uint8_t>{255, 255, 255, 255, 0, 0, 0, 255}));
    EXPECT_FALSE(apply("<a:biLevel/>", {1, 2, 3, 4}));
    EXPECT_EQ(apply("<a:grayscl/><a:biLevel thresh='50000'/>", {200, 200, 200, 255}),
              (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(apply("<a:grayscl/>" + duotone, {255, 0, 0, 255}), (std::vector<uint8_t>{76, 76, 76, 255}));
    // Halves round up: 255 × 0.5 gives 128, and 1 × 0.5 stays 1 instead of vanishing.
    EXPECT_EQ(apply("<a:alphaModFix amt='50000'/>", {10, 20, 30, 255, 10, 20, 30, 1}),
              (std::vector<uint8_t>{10, 20, 30, 128, 10, 20, 30, 1}));

    // One byte short of the 400 that 10 × 10 RGBA pixels take. The call with sides of 2^62 has a
    // byte count that does not fit in 64 bits, and must be refused as well.
    std::vector<uint8_t> short399(399, 7);
    const Snippet blip = snippet("<a:blip><a:grayscl/></a:blip>");
    EXPECT_FALSE(importer->applyBlipEffects(short399, 10, 10, blip.element));
    EXPECT_FALSE(importer->applyBlipEffects(short399, int64_t(1) << 62, int64_t(1) << 62, blip.element));
}

}  // namespace fills_test
