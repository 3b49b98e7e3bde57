/*
 * Checks the two stages that turn a gradient into PDF objects. resolve takes a Gradient, a box, a
 * rotation and a page height and gives sorted stops and page coordinates; buildPatternObject then
 * writes functions, shading and pattern into a PDFWriter. The object tests compare serialized text
 * and object numbers, so each starts from a fresh writer, and a change in the order of writing
 * breaks them. The last test also wraps its pattern in a one-page file and samples the raster
 * pdftoppm makes of it.
 */
#include "pdf_export/PDFGradientBuilder.h"

#include "pdf_export/PDFContentStream.h"

#include "PpmImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace kestrilo {
namespace {

GradientStop stop(double pos, std::string colour, std::optional<double> opacity = std::nullopt) {
    GradientStop s;
    s.pos = pos;
    s.color = std::move(colour);
    s.opacity = opacity;
    return s;
}

// The type stays at its default, which has to resolve to Linear geometry: std::get in the geometry
// test throws std::bad_variant_access otherwise.
Gradient linear(std::optional<double> angle, std::vector<GradientStop> stops) {
    Gradient g;
    g.angle = angle;
    g.stops = std::move(stops);
    return g;
}

void expectNear(const ResolvedGradient::Linear& l, double x1, double y1, double x2, double y2) {
    EXPECT_NEAR(l.x1, x1, 1e-9);
    EXPECT_NEAR(l.y1, y1, 1e-9);
    EXPECT_NEAR(l.x2, x2, 1e-9);
    EXPECT_NEAR(l.y2, y2, 1e-9);
}

TEST(PDFGradientResolve, StopsAndDefaults) {
    const PDFGradientBuilder::Box box{0, 0, 100, 50};
    // One stop is treated like none: the red stop at 0.3 is dropped and the default pair stands
    // in, instead of a flat red fill.
    for (const auto& stops : {std::vector<GradientStop>{}, std::vector<GradientStop>{stop(0.3, "#ff0000")}}) {
        const auto r = PDFGradientBuilder::resolve(linear(0, stops), box, 0, 1123);
        ASSERT_TRUE(r.has_value());
        ASSERT_EQ(r->stops.size(), 2u);  // the default white to blue
        EXPECT_EQ(r->stops[0], (ResolvedGradient::Stop{0, 1, 1, 1, 1}));
        EXPECT_NEAR(r->stops[1].b, 0xc0 / 255.0, 1e-6);
    }
    // Sorted stably by limited position; missing colour black; opacities limited.
    const auto r = PDFGradientBuilder::resolve(
        linear(0, {stop(0.9, "#00ff00"), stop(-2, "#ff0000", 3.0), stop(0.9, "#0000ff", -1.0), GradientStop{}}), box, 0, 100);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->stops.size(), 4u);
    // Position -2 is limited to 0 and opacity 3 to 1. The default-made stop also lands on 0 and
    // stays behind the red one because it came later in the input; green and blue at 0.9 keep
    // their order the same way.
    EXPECT_EQ(r->stops[0], (ResolvedGradient::Stop{0, 1, 0, 0, 1}));
    EXPECT_EQ(r->stops[1], (ResolvedGradient::Stop{0, 0, 0, 0, 1}));
    EXPECT_EQ(r->stops[2].g, 1);
    EXPECT_EQ(r->stops[3], (ResolvedGradient::Stop{0.9, 0, 0, 1, 0}));
    EXPECT_FALSE(r->isFullyOpaque());
    // NaN compares false with every number, so limiting and sorting cannot be left to plain
    // comparisons; it has to come out as position 0.
    const auto nan = PDFGradientBuilder::resolve(linear(0, {stop(std::nan(""), "#ff0000"), stop(1, "#000000")}), box, 0, 100);
    ASSERT_TRUE(nan.has_value());
    EXPECT_EQ(nan->stops[0].pos, 0);
}

TEST(PDFGradientResolve, GeometryOnThePage) {
    const PDFGradientBuilder::Box box{0, 0, 100, 50};
    const std::vector<GradientStop> two{stop(0, "#000000"), stop(1, "#ffffff")};
    // Box y runs down and page y runs up: the middle of the box at y 25 lies at 1123 - 25 = 1098.
    expectNear(std::get<ResolvedGradient::Linear>(PDFGradientBuilder::resolve(linear(0, two), box, 0, 1123)->geometry), 0,
               1098, 100, 1098);
    // Angle 90 runs down the box, from y 0 to y 50, so page y falls from 1123 to 1073.
    expectNear(std::get<ResolvedGradient::Linear>(PDFGradientBuilder::resolve(linear(90, two), box, 0, 1123)->geometry), 50,
               1123, 50, 1073);
    // Without an angle: top to bottom, as on screen.
    expectNear(std::get<ResolvedGradient::Linear>(PDFGradientBuilder::resolve(linear(std::nullopt, two), box, 0, 1123)->geometry),
               50, 1123, 50, 1073);
    // Turned 90 degrees about the centre (50, 25): the horizontal axis becomes vertical.
    expectNear(std::get<ResolvedGradient::Linear>(PDFGradientBuilder::resolve(linear(0, two), box, 90, 100)->geometry), 50,
               125, 50, 25);

    Gradient radial;
    radial.type = "radial";
    radial.stops = two;
    // The turn is about the centre, so 30 degrees leave it at (50, 200 - 25) and are handed on as
    // aspectRotationDeg. With no focus given, the focus falls on the centre.
    const auto r = std::get<ResolvedGradient::Radial>(PDFGradientBuilder::resolve(radial, box, 30, 200)->geometry);
    EXPECT_NEAR(r.cx, 50, 1e-9);
    EXPECT_NEAR(r.cy, 175, 1e-9);
    EXPECT_EQ(r.fx, r.cx);
    EXPECT_EQ(r.fy, r.cy);
    EXPECT_DOUBLE_EQ(r.r, 37.5);
    EXPECT_EQ(r.aspect, 1);
    EXPECT_EQ(r.aspectRotationDeg, 30);
}

// Serializes the object's value alone, without its "n 0 obj" frame. at() throws for a number the
// writer does not hold, so a wrong id fails the test instead of comparing with empty text.
std::string body(const PDFWriter& writer, int64_t id) {
    std::string out;
    PDFWriter::serialize(writer.objects().at(id), out);
    return out;
}

TEST(PDFGradientObjects, OpaquePairIsThreeObjects) {
    PDFWriter writer;
    // An opacity of 0.9995 still counts as opaque, so no soft mask is built and the numbers end at
    // 3: function, shading, pattern.
    const auto g = PDFGradientBuilder::resolve(linear(0, {stop(0, "#ff0000"), stop(1, "#0000ff", 0.9995)}), {0, 0, 100, 50}, 0, 100);
    const auto objects = PDFGradientBuilder::buildPatternObject(*g, 0.75, 0.75, writer);
    EXPECT_EQ(writer.nextId(), 4);
    EXPECT_EQ(objects.patternId, 3);
    EXPECT_FALSE(objects.smaskGStateId.has_value());
    EXPECT_EQ(body(writer, 1), "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>");
    // The axis stays in layout units, at y 100 - 25 = 75; the 0.75 scale to points sits in the
    // pattern's matrix.
    EXPECT_EQ(body(writer, 2), "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 75 100 75] /Function 1 0 R /Extend [true true] >>");
    EXPECT_EQ(body(writer, 3), "<< /Type /Pattern /PatternType 2 /Shading 2 0 R /Matrix [0.75 0 0 0.75 0 0] >>");
}

TEST(PDFGradientObjects, ThreeStopsWithOpacityAreElevenObjects) {
    PDFWriter writer;
    Gradient g;
    g.type = "radial";
    g.aspect = 0.5;
    // One stop at half opacity is enough for a second chain of objects. Colour takes 1 to 5 (two
    // segments, the stitching function, shading, pattern) and opacity 6 to 11 (two segments,
    // stitching, shading, form, graphics state).
    g.stops = {stop(0, "#ff0000"), stop(0.4, "#00ff00", 0.5), stop(1, "#0000ff")};
    const auto r = PDFGradientBuilder::resolve(g, {0, 0, 100, 100}, 0, 100);
    const auto objects = PDFGradientBuilder::buildPatternObject(*r, 0.75, 0.75, writer);
    EXPECT_EQ(writer.nextId(), 12);
    EXPECT_EQ(objects.patternId, 5);
    EXPECT_EQ(objects.smaskGStateId, std::optional<int64_t>(11));
    EXPECT_EQ(body(writer, 3), "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 2 0 R] /Bounds [0.4] /Encode [0 1 0 1] >>");
    // The aspect squeezes y about the centre at 50: the y scale is 0.75 * 0.5 = 0.375 and the
    // offset 0.75 * 50 * (1 - 0.5) = 18.75. The mask's form has the same squeeze without the 0.75,
    // hence its offset of 25.
    EXPECT_EQ(body(writer, 5), "<< /Type /Pattern /PatternType 2 /Shading 4 0 R /Matrix [0.75 0 0 0.375 0 18.75] >>");
    EXPECT_EQ(body(writer, 6), "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0.5] /N 1 >>");
    const std::string form = body(writer, 10);
    EXPECT_EQ(form.substr(0, form.find("/Length")),
              "<< /Type /XObject /Subtype /Form /FormType 1 /BBox [-10000000 -10000000 10000000 10000000] /Group << /Type "
              "/Group /S /Transparency /CS /DeviceGray /I true >> /Resources << /Shading << /ShA 9 0 R >> >> /Matrix [1 0 0 "
              "0.5 0 25] ");
    EXPECT_EQ(body(writer, 11), "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 10 0 R >> >>");
}

TEST(PDFGradientObjects, StopsInsideTheAxisKeepTheirEndColours) {
    PDFWriter writer;
    const auto g = PDFGradientBuilder::resolve(linear(0, {stop(0.2, "#ff0000"), stop(0.8, "#0000ff")}), {0, 0, 100, 50}, 0, 100);
    const auto objects = PDFGradientBuilder::buildPatternObject(*g, 1, 1, writer);
    // Two stops give three segments here, since 0 to 0.2 and 0.8 to 1 need constant pieces around
    // the blend.
    EXPECT_EQ(body(writer, 4), "<< /FunctionType 3 /Domain [0 1] /Functions [1 0 R 2 0 R 3 0 R] /Bounds [0.2 0.8] /Encode [0 1 0 1 0 1] >>");
    EXPECT_EQ(body(writer, 1), "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >>");

    // Drawn by a reader: red up to 20 % of the width, blue from 80 %, a blend between.
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    PDFContentStream content;
    content.setFillPattern("P1");
    // The axis lies at y 75, above this page of height 50, but a horizontal axis colours by x
    // alone, so the page still shows the whole ramp.
    content.rect(0, 0, 100, 50);
    content.fill(false);
    const int64_t contentId = writer.addObject(PDFValue::stream({}, content.bytes()));
    // The page names its parent and the tree names its page, so the tree's number is reserved
    // first and its value set once the page exists.
    const int64_t pages = writer.newObject();
    const int64_t page = writer.addObject(PDFValue::dict(
        {{"Type", PDFValue::name("Page")}, {"Parent", PDFValue::ref(pages)},
         {"MediaBox", PDFValue::array({PDFValue::integer(0), PDFValue::integer(0), PDFValue::integer(100), PDFValue::integer(50)})},
         {"Resources", PDFValue::dict({{"Pattern", PDFValue::dict({{"P1", PDFValue::ref(objects.patternId)}})}})},
         {"Contents", PDFValue::ref(contentId)}}));
    writer.setObject(pages, PDFValue::dict({{"Type", PDFValue::name("Pages")}, {"Kids", PDFValue::array({PDFValue::ref(page)})}, {"Count", PDFValue::integer(1)}}));
    const int64_t catalog = writer.addObject(PDFValue::dict({{"Type", PDFValue::name("Catalog")}, {"Pages", PDFValue::ref(pages)}}));
    const auto bytes = writer.build(catalog);
    const auto dir = std::filesystem::temp_directory_path() / ("gradient-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // pdftoppm opens it.
    std::ofstream(dir / "g.pdf", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // At 72 dpi one point is one pixel, which makes the 100 point page 100 pixels wide.
    const std::string command = "pdftoppm -r 72 '" + (dir / "g.pdf").string() + "' '" + (dir / "g").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const testing::PpmImage image = testing::readPpm(dir / "g-1.ppm");
    const int w = image.width;
    ASSERT_EQ(w, 100);
    const auto at = [&](int x) { return image.at(x, 25); };
    const auto near = [](const uint8_t* p, int r, int g, int b) {
        return std::abs(p[0] - r) <= 12 && std::abs(p[1] - g) <= 12 && std::abs(p[2] - b) <= 12;
    };
    for (const int x : {1, 10, 18}) EXPECT_TRUE(near(at(x), 255, 0, 0)) << x << ": " << int(at(x)[0]) << " " << int(at(x)[1]) << " " << int(at(x)[2]);
    for (const int x : {82, 90, 98}) EXPECT_TRUE(near(at(x), 0, 0, 255)) << x << ": " << int(at(x)[0]) << " " << int(at(x)[1]) << " " << int(at(x)[2]);
    // Halfway along the axis the blend stands at (0.5 - 0.2) / 0.6 = 0.5, equal parts of red and
    // blue.
    EXPECT_TRUE(near(at(50), 128, 0, 128)) << int(at(50)[0]) << " " << int(at(50)[1]) << " " << int(at(50)[2]);
    // After a failure the PDF and its raster stay on disk for inspection.
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrilo
