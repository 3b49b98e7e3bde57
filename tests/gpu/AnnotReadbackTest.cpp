// Pixels of the annotation renderer: off-screen read-back (white page, region scale, non-zero fills,
// one y-down orientation), the canvas attachment set (multisampling, its one-sample fallback) and a
// canvas widget drawing the same list, plus a screenshot of every kind of annotation.
#include "AnnotTestSupport.h"
#include "foundation/Log.h"
#include "gpu/AnnotCanvasTarget.h"

#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace annot_readback_test {

using namespace sorvane;
using namespace sorvane::annot_testing;
using gpu_testing::Pixel;
using gpu_testing::Rendered;

kestrilo::Gradient twoStops(const std::string& from, const std::string& to, const std::string& type = "linear") {
    kestrilo::Gradient g;
    g.type = type;
    g.angle = 0;
    g.stops = std::vector<kestrilo::GradientStop>(2);
    (*g.stops)[0].color = from, (*g.stops)[0].pos = 0;
    (*g.stops)[1].color = to, (*g.stops)[1].pos = 1;
    return g;
}

kestrilo::Annotation ring(const std::string& id, double x, double y, double side) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "ellipse";
    a.x = x, a.y = y, a.w = side, a.h = side;
    a.color = "#000000";
    a.fillColor = "transparent";
    a.size = 3;
    return a;
}

bool grey(const Pixel& p) { return p.r > 30 && p.r < 225 && std::abs(p.r - p.g) < 8 && std::abs(p.r - p.b) < 8; }

// A frame drawn through the canvas attachment set in the device's own context over a clear of
// under (white unless given), read back; the region fills the target unless a scale (target pixels
// per region pixel) is given. beneath is passed on as the key of what lies under the band.
std::optional<Rendered> drawThroughTarget(AnnotRenderer& renderer, int width, int height, int samples, int* gotSamples,
                                          float scale = 0, std::array<float, 3> under = {1, 1, 1},
                                          std::optional<uint64_t> beneath = std::nullopt) {
    DeviceContextScope scope(*GpuDevice::shared());
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    AnnotCanvasTarget target;
    if (!target.ensure(gl, width, height, samples)) return std::nullopt;
    *gotSamples = target.samples();
    target.bind();
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor(under[0], under[1], under[2], 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    if (scale <= 0) scale = float(width) / renderer.tileSize().x;
    if (!renderer.drawFrame(gl, AnnotTransform::pageToPixels(scale, 0, 0, float(width), float(height)), target.samples() > 1,
                            beneath))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = target.readBGRA();
    if (!bytes) return std::nullopt;
    return Rendered{width, height, scale, std::move(*bytes)};
}

// The layout canvas in miniature: paper, then the band, through its own attachment set.
class TestCanvas final : public QOpenGLWidget {
public:
    explicit TestCanvas(AnnotRenderer& renderer) : renderer_(renderer) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        renderer_.needsDisplay = [this] { update(); };
    }
    ~TestCanvas() override {
        renderer_.needsDisplay = nullptr;
        makeCurrent();
        target_.release();
        doneCurrent();
    }
    bool drew = false;
    int samples = 0;
    int64_t programResolves = 0, driverResolves = 0;

protected:
    void initializeGL() override {
        // The context goes when the widget changes window; its attachments go first.
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
            makeCurrent();
            target_.release();
            doneCurrent();
        });
    }
    void paintGL() override {
        GL* gl = GpuDevice::currentGL();
        if (!gl) return;
        const int w = AnnotCanvasTarget::drawableSide(width(), devicePixelRatioF());
        const int h = AnnotCanvasTarget::drawableSide(height(), devicePixelRatioF());
        if (!target_.ensure(*gl, w, h, annotMSAASampleCount())) return;
        target_.bind();
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glClearColor(1, 1, 1, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        drew = renderer_.drawFrame(*gl, AnnotTransform::pageToPixels(float(w) / renderer_.tileSize().x, 0, 0, float(w), float(h)),
                                   target_.samples() > 1);
        samples = target_.samples();
        target_.blitInto(defaultFramebufferObject());
        programResolves = target_.programResolves(), driverResolves = target_.driverResolves();
    }

private:
    AnnotRenderer& renderer_;
    AnnotCanvasTarget target_;
};

// One annotation shown over a region and read back at width × height.
std::optional<Rendered> redSquareReadBack(AnnotRenderer& renderer, const kestrilo::Annotation& a, kestrilo::Float2 region,
                                          int width, int height) {
    Page page;
    page.add(a);
    page.commit();
    page.show(renderer, region);
    return readBack(renderer, width, height);
}

// Every kind the renderer draws: plain and gradient shapes, a glowing shape, lines and arrows,
// halo text, an image.
void fillShowcase(Page& page) {
    kestrilo::Annotation linear = rect("grad1", 20, 20, 160, 90);
    linear.fillGradient = twoStops("#ff4000", "#2040ff");
    page.add(linear);
    kestrilo::Annotation radial = rect("grad2", 200, 20, 110, 110);
    radial.type = "ellipse";
    radial.fillGradient = twoStops("#ffffff", "#008040", "radial");
    page.add(radial);
    kestrilo::Annotation glowing = rect("glow", 340, 30, 120, 70, "#ffd000");
    glowing.color = "#604000";
    glowing.size = 2;
    glowing.gloss = kestrilo::Gloss(std::string("#00c0ff"), 8.0, 0.8);
    page.add(glowing);
    kestrilo::Annotation line;
    line.id = "line", line.type = "line", line.x = 20, line.y = 160, line.x2 = 180, line.y2 = 200;
    line.color = "#202020", line.size = 3;
    page.add(line);
    kestrilo::Annotation arrow = line;
    arrow.id = "arrow", arrow.type = "arrow", arrow.y = 220, arrow.y2 = 180, arrow.color = "#c00000";
    page.add(arrow);
    page.add(polygon("star", concaveStarPoints(270, 210, 55), "#8000c0"));
    kestrilo::Annotation halo = text("halo", 340, 150, "Halo 光", 28);
    halo.color = "#ffffff";
    halo.gloss = kestrilo::Gloss(std::string("#000000"), 3.0, 0.3);
    page.add(halo);
    page.add(text("plain", 20, 250, "Plain text, underlined", 16));
    page.annotations.back().underline = "single";
    page.add(image("img", 340, 210, 120, 60, rgbaUrl(12, 6, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 20), uint8_t(y * 40), 200, 255};
    })));
    page.commit();
}


TEST(AnnotReadBack, WhitePagesSizesAndRegionScale) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    EXPECT_FALSE(renderer.renderOffscreenPixels(0, 10));
    const auto empty = renderer.renderOffscreenPixels(2, 2);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, std::vector<uint8_t>(16, 255));

    // The region (200 × 100) fills a 400 × 200 target: twice the layout scale.
    const auto image = redSquareReadBack(renderer, rect("r", 50, 25, 50, 25, "#ff0000"), {200, 100}, 400, 200);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->at(150, 75).near(255, 0, 0, 255)) << image->at(150, 75);
    EXPECT_TRUE(image->at(102, 52).near(255, 0, 0, 255));
    EXPECT_TRUE(image->at(98, 75).whiteOpaque()) << "left of the doubled box";
    EXPECT_TRUE(image->at(202, 75).whiteOpaque()) << "right of it";
}

TEST(AnnotReadBack, OneYDownConventionFromPageToRows) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    const auto image = redSquareReadBack(renderer, rect("r", 0, 0, 10, 10, "#ff0000"), {100, 100}, 100, 100);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->countIn(0, 0, 100, 100, [](const Pixel& p) { return p.near(255, 0, 0, 255, 2); }), 100);
    EXPECT_TRUE(image->at(0, 0).near(255, 0, 0, 255));
    EXPECT_TRUE(image->at(9, 9).near(255, 0, 0, 255));
    EXPECT_TRUE(image->at(0, 10).whiteOpaque()) << "row 10 is below the square";
    EXPECT_TRUE(image->at(0, 90).whiteOpaque());
}

TEST(AnnotReadBack, ConcaveStarFillsByNonZeroWinding) {
    REQUIRE_GPU();
    // A gradient fill is a stencilled path; a solid one plain triangles, here half transparent so
    // that a centre drawn twice would show darker. Both fill the centre once.
    for (const bool gradient : {true, false}) {
        SCOPED_TRACE(gradient ? "gradient" : "solid");
        AnnotRenderer renderer;
        Page page;
        kestrilo::Annotation star = polygon("star", starPoints(100, 100, 80), "#0000ff");
        if (gradient) star.fillGradient = twoStops("#0000ff", "#0000ff");
        else star.fillOpacity = 0.5;
        page.add(star);
        page.commit();
        const auto drawn = page.show(renderer, {200, 200});
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(std::holds_alternative<DrawPath>(drawn[0]), gradient);
        const auto image = readBack(renderer, 200, 200);
        ASSERT_TRUE(image);
        const int light = gradient ? 0 : 128;
        EXPECT_TRUE(image->at(100, 100).near(light, light, 255, 255, 2)) << "the centre, wound twice: " << image->at(100, 100);
        EXPECT_TRUE(image->at(100, 30).near(light, light, 255, 255, 2)) << "inside the top point: " << image->at(100, 30);
        EXPECT_TRUE(image->at(40, 81).near(light, light, 255, 255, 2)) << "inside the left point";
        EXPECT_TRUE(image->at(100, 175).whiteOpaque()) << "between the lower points";
        EXPECT_TRUE(image->at(5, 5).whiteOpaque());
        // The stencil ends clean: a second frame draws the same.
        const auto again = readBack(renderer, 200, 200);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->bgra, image->bgra);
    }
}

// Opaque items drawn without blending and plain rectangles and opaque strokes drawn without the
// stencil must write exactly the samples the general route writes: the same page, at two scales,
// with edges off the pixel grid, over ground that any wrongly skipped blend or stencil would show.
TEST(AnnotReadBack, CheapRoutesOfOpaqueItemsAndRectanglesDrawTheGeneralRoutesPixels) {
    REQUIRE_GPU();
    Page page;
    kestrilo::Annotation base = rect("base", 0, 0, 240, 160);
    base.fillGradient = twoStops("#ffffff", "#204080");
    page.add(base);
    kestrilo::Annotation r1 = rect("r1", 10.3, 12.125, 40.7, 20.375, "#e04020");
    r1.color = "#203040", r1.size = 1.5;
    page.add(r1);
    kestrilo::Annotation e1 = rect("e1", 60.6, 8.4, 50, 30, "#20a040");
    e1.type = "ellipse", e1.color = "#000000", e1.size = 2;
    page.add(e1);
    kestrilo::Annotation s1 = polygon("s1", starPoints(150, 40, 25), "#4060c0");
    s1.color = "#102030", s1.size = 1;
    page.add(s1);
    page.add(image("img", 170.25, 60.5, 40, 20, rgbaUrl(16, 8, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 16), uint8_t(y * 30), 90, 255};
    })));
    page.add(image("seeThrough", 10, 100, 30, 15, rgbaUrl(16, 8, [](int x, int y) {
        return std::array<uint8_t, 4>{200, uint8_t(y * 30), 40, uint8_t(x * 16)};
    })));
    kestrilo::Annotation t1 = rect("t1", 30, 50, 60, 30, "#ff0000");
    t1.fillOpacity = 0.5, t1.color = "#000000", t1.strokeOpacity = 0.4, t1.size = 3;
    page.add(t1);
    kestrilo::Annotation g1 = rect("g1", 100.2, 70.6, 50.5, 40.25);
    g1.fillGradient = twoStops("#ff4000", "#2040ff"), g1.color = "#000000", g1.size = 2.5;
    page.add(g1);
    kestrilo::Annotation g2 = polygon("g2", concaveStarPoints(200, 120, 30), "#000000");
    g2.fillGradient = twoStops("#ffff00", "#00a0a0"), g2.color = "#400000", g2.strokeOpacity = 0.5, g2.size = 4;
    page.add(g2);
    kestrilo::Annotation g3 = rect("g3", 60, 110, 40, 30);
    g3.fillGradient = twoStops("#00ff00", "#800080"), g3.rotation = 30, g3.color = "#101010", g3.size = 2;
    page.add(g3);
    kestrilo::Annotation g4 = rect("g4", 5.5, 130.75, 70, 20);
    g4.fillGradient = twoStops("#ff0000", "#0000ff"), g4.fillOpacity = 0.6;
    page.add(g4);
    page.add(text("t", 120, 130, "Ag", 10));
    page.commit();

    AnnotRenderer cheap, general;
    general.generalRouteOnly = true;
    page.show(cheap, {240, 160});
    page.show(general, {240, 160});
    // The cheap routes are taken: an opaque geometry item, and rectangle fills and opaque strokes unstencilled.
    int opaqueGeometry = 0, directFills = 0, directStrokes = 0, stencilled = 0;
    for (const DrawItem& item : cheap.displayList()) {
        if (const auto* geom = std::get_if<DrawGeom>(&item)) opaqueGeometry += geom->opaque;
        if (const auto* path = std::get_if<DrawPath>(&item))
            for (const PathPart& part : path->parts) (part.direct ? part.isFill ? directFills : directStrokes : stencilled)++;
    }
    EXPECT_GE(opaqueGeometry, 1);
    EXPECT_EQ(directFills, 3) << "base, g1 and g4";
    EXPECT_EQ(directStrokes, 2) << "g1 and g3";
    EXPECT_EQ(stencilled, 3) << "g2's fill and stroke, g3's fill";
    for (const auto& [width, height] : {std::pair{240, 160}, std::pair{480, 320}, std::pair{331, 217}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto got = readBack(cheap, width, height), want = readBack(general, width, height);
        ASSERT_TRUE(got && want);
        int differ = 0;
        for (size_t i = 0; i < got->bgra.size(); i += 4)
            differ += !std::equal(got->bgra.begin() + i, got->bgra.begin() + i + 4, want->bgra.begin() + i);
        EXPECT_EQ(differ, 0);
        // Not a blank page: the see-through fill shows the gradient through it, the images their pixels.
        EXPECT_NE(want->atTile(40, 60).r, want->atTile(40, 60).b);
        EXPECT_EQ(want->atTile(171, 61).r, 0);
    }
}

// Geometry and text moved up past images they do not touch draw the in-order list's pixels; a
// rectangle over an image keeps its place above it.
TEST(AnnotReadBack, DrawsGroupedPastItemsApartFromThemKeepEverySample) {
    REQUIRE_GPU();
    auto seeThrough = [](int x, int y) { return std::array<uint8_t, 4>{200, uint8_t(y * 30), 40, uint8_t(60 + x * 10)}; };
    Page page;
    page.add(rect("r1", 10.5, 10.25, 20, 15, "#e04020"));
    page.add(image("i1", 40, 10, 20, 15, rgbaUrl(16, 8, seeThrough)));
    page.add(rect("r2", 70.25, 10.5, 20, 15, "#2040e0"));
    page.add(text("t1", 110, 8, "Ag", 10));
    page.add(image("i2", 10, 40, 30, 20, rgbaUrl(16, 8, seeThrough)));
    page.add(rect("r3", 25.5, 45.5, 30, 20, "#20a040"));  // over i2
    page.add(image("i3", 112, 42, 20, 15, rgbaUrl(16, 8, seeThrough)));
    page.add(text("t2", 110, 40, "Ag", 10));  // over i3
    page.commit();

    AnnotRenderer grouped, inOrder;
    inOrder.generalRouteOnly = true;
    page.show(grouped, {200, 80});
    page.show(inOrder, {200, 80});
    auto kinds = [](const std::vector<DrawItem>& items) {
        std::string out;
        for (const DrawItem& item : items) out += "GiTPg"[item.index()];  // geometry, indexed, texture, path, glyphs
        return out;
    };
    EXPECT_EQ(kinds(inOrder.displayList()), "GTGgTGTg");
    EXPECT_EQ(kinds(grouped.displayList()), "GGTTTgGg") << "r2 behind r1, the images together; r3 stays over i2 and t2 over i3";
    for (const auto& [width, height] : {std::pair{200, 80}, std::pair{413, 167}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto got = readBack(grouped, width, height), want = readBack(inOrder, width, height);
        ASSERT_TRUE(got && want);
        int differ = 0;
        for (size_t i = 0; i < got->bgra.size(); i += 4)
            differ += !std::equal(got->bgra.begin() + i, got->bgra.begin() + i + 4, want->bgra.begin() + i);
        EXPECT_EQ(differ, 0);
    }
}

// A page like a figure's: a grid of shapes, gradient rectangles with strokes, lines, arrows, text
// with and without halos and images, with a second layer shifted onto the first. Grouped, with
// paths apart into their parts and draws of buffers lying end to end joined, it draws the in-order
// list's every sample in far fewer GL draws and programs, its quads read from the list's buffer.
TEST(AnnotReadBack, AGroupedAndJoinedFigurePageKeepsEverySample) {
    REQUIRE_GPU();
    auto seeThrough = [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x * 15), uint8_t(y * 30), 90, uint8_t(90 + x * 9)}; };
    auto solid = [](int x, int y) { return std::array<uint8_t, 4>{uint8_t(x * 15), 40, uint8_t(y * 30), 255}; };
    Page page;
    for (int i = 0; i < 96; ++i) {
        const double x = 4 + (i % 8) * 29.0 + (i / 48) * 5.5, y = 4 + ((i / 8) % 6) * 26.0 + (i / 48) * 4.25;
        const std::string id = "a" + std::to_string(i);
        switch (i % 8) {
        case 0: {
            kestrilo::Annotation r = rect(id, x, y, 22, 15, "#e04020");
            r.color = "#203040", r.size = 1;
            page.add(r);
            break;
        }
        case 1: {
            kestrilo::Annotation g = rect(id, x + 0.3, y + 0.6, 22, 15);
            g.fillGradient = twoStops("#ffffff", "#1565c0"), g.color = "#101010", g.size = 1.5;
            page.add(g);
            break;
        }
        case 2: {
            kestrilo::Annotation e = rect(id, x, y, 20, 14, "#20a040");
            e.type = "ellipse", e.color = "#000000", e.size = 1;
            page.add(e);
            break;
        }
        case 3: {
            kestrilo::Annotation l;
            l.id = id, l.type = i % 16 == 3 ? "line" : "arrow", l.x = x, l.y = y, l.x2 = x + 22, l.y2 = y + 12;
            l.color = "#c00000", l.size = 1.5;
            page.add(l);
            break;
        }
        case 4: page.add(text(id, x, y, "Ag" + std::to_string(i), 7)); break;
        case 5: {
            kestrilo::Annotation t = text(id, x, y, "CD" + std::to_string(i), 7);
            t.color = "#ffffff", t.gloss = kestrilo::Gloss(std::string("#000000"), 1.5, 0.5);
            page.add(t);
            break;
        }
        case 6: page.add(image(id, x, y, 20, 12, rgbaUrl(16, 8, seeThrough))); break;
        default: page.add(image(id, x + 0.25, y, 21, 13, rgbaUrl(8, 4, solid))); break;
        }
    }
    page.commit();
    AnnotRenderer grouped, inOrder;
    inOrder.generalRouteOnly = true;
    page.show(grouped, {240, 160});
    page.show(inOrder, {240, 160});
    for (const auto& [width, height] : {std::pair{240, 160}, std::pair{517, 331}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto got = readBack(grouped, width, height);
        const AnnotEncoderCounts cheap = grouped.lastEncoderCounts;
        const auto want = readBack(inOrder, width, height);
        const AnnotEncoderCounts general = inOrder.lastEncoderCounts;
        ASSERT_TRUE(got && want);
        int differ = 0;
        for (size_t i = 0; i < got->bgra.size(); i += 4)
            differ += !std::equal(got->bgra.begin() + i, got->bgra.begin() + i + 4, want->bgra.begin() + i);
        EXPECT_EQ(differ, 0);
        EXPECT_GT(cheap.joined, 0);
        EXPECT_EQ(general.joined, 0);
        EXPECT_LT(cheap.draws * 2, general.draws) << cheap.draws << " against " << general.draws;
        EXPECT_LT(cheap.pipelines * 4, general.pipelines) << cheap.pipelines << " against " << general.pipelines;
        EXPECT_EQ(cheap.inlineUploads, 0) << "image and gradient quads come from the list's buffer";
        EXPECT_GT(general.inlineUploads, 0);
    }
}

// Draws join only where the next reads the vertices right after the last in the same GL buffer.
TEST(AnnotFrame, OnlyDrawsOfBuffersLyingEndToEndJoin) {
    REQUIRE_GPU();
    auto square = [](float x) {
        std::vector<kestrilo::GeomVertexGPU> v;
        for (const kestrilo::Float2 p : {kestrilo::Float2{x, 2}, {x + 6, 2}, {x + 6, 8}, {x, 2}, {x + 6, 8}, {x, 8}}) {
            kestrilo::GeomVertexGPU g;
            g.position = p, g.packedColor = 0xff2040e0u;
            v.push_back(g);
        }
        return v;
    };
    const float lefts[3] = {2, 12, 22};
    std::vector<std::vector<kestrilo::GeomVertexGPU>> squares = {square(lefts[0]), square(lefts[1]), square(lefts[2])};
    auto item = [&](int i, const GpuBufferRef& buffer) {
        return DrawItem{DrawGeom{buffer, 6, true, DrawBounds{lefts[i], 2, lefts[i] + 6, 8}}};
    };
    struct Case {
        const char* what;
        bool middleUploadedAlone;
        int64_t draws, joined;
    };
    for (const Case& c : {Case{"uploaded together, end to end: one draw", false, 1, 2},
                          Case{"the middle one uploaded before, on its own: three", true, 3, 0}}) {
        SCOPED_TRACE(c.what);
        std::vector<GpuBufferRef> buffers;
        for (const auto& v : squares)
            buffers.push_back(GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0]}, false));
        if (c.middleUploadedAlone) {
            DeviceContextScope scope(*GpuDevice::shared());
            ASSERT_TRUE(scope.ok());
            ASSERT_NE(buffers[1]->glName(scope.gl()), 0u);
        }
        AnnotRenderer renderer;
        renderer.setDisplayList({item(0, buffers[0]), item(1, buffers[1]), item(2, buffers[2])}, {}, {32, 10}, {0, 0});
        const auto image = readBack(renderer, 32, 10);
        ASSERT_TRUE(image);
        EXPECT_EQ(renderer.lastEncoderCounts.draws, c.draws);
        EXPECT_EQ(renderer.lastEncoderCounts.joined, c.joined);
        for (int x : {4, 14, 24}) EXPECT_TRUE(image->at(x, 5).near(0xe0, 0x40, 0x20, 255, 1)) << x << ": " << image->at(x, 5);
        EXPECT_TRUE(image->at(10, 5).whiteOpaque());
    }
}

// Recorded runs of opaque geometry replay without blending and give the blended frame's pixels.
TEST(AnnotFrame, RecordedOpaqueRunsDrawTheBlendedRunsPixels) {
    REQUIRE_GPU();
    auto triangles = [](float dx, uint32_t alpha) {
        std::vector<kestrilo::GeomVertexGPU> v;
        for (const kestrilo::Float2 p : {kestrilo::Float2{1.3f + dx, 1.1f}, {17.6f + dx, 3.2f}, {6.2f + dx, 18.9f},
                                         {4.1f + dx, 16.4f}, {19.7f + dx, 9.3f}, {12.5f + dx, 19.2f}}) {
            kestrilo::GeomVertexGPU g;
            g.position = p;
            g.packedColor = (alpha << 24) | (uint32_t(dx * 9) << 8) | 0x2000c0u;
            v.push_back(g);
        }
        return v;
    };
    std::vector<DrawItem> items;
    for (int i = 0; i < 6; ++i) {
        const auto v = triangles(float(i) * 2.7f, i == 3 ? 0x80 : 0xff);
        items.push_back(DrawGeom{GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0]}, false),
                                 int64_t(v.size()), i != 3});
    }
    std::optional<Rendered> frames[2];
    for (int general = 0; general < 2; ++general) {
        AnnotRenderer renderer;
        renderer.generalRouteOnly = general == 1;
        renderer.setDisplayList(items, {}, {40, 24}, {0, 0});
        int samples = 0;
        frames[general] = drawThroughTarget(renderer, 80, 48, annotMSAASampleCount(), &samples, 2, {0.9f, 0.6f, 0.1f});
        ASSERT_TRUE(frames[general]);
        EXPECT_TRUE(renderer.lastFrameUsedIndirect);
    }
    EXPECT_EQ(frames[0]->bgra, frames[1]->bgra);
    EXPECT_NE(frames[0]->at(10, 10).b, frames[0]->at(79, 47).b) << "the triangles are drawn";
}

TEST(AnnotCanvasSet, MultisamplingSoftensEdgesAndFallsBackToOneSample) {
    REQUIRE_GPU();
    const int msaa = annotMSAASampleCount();
    if (msaa < 2) GTEST_SKIP() << "the device has no multisampling";
    AnnotRenderer renderer;
    Page page;
    page.add(ring("ring", 10, 10, 80));
    page.commit();
    page.show(renderer, {100, 100});
    int got4 = 0, got1 = 0, gotForced = 0;
    const auto smooth = drawThroughTarget(renderer, 100, 100, msaa, &got4);
    const auto hard = drawThroughTarget(renderer, 100, 100, 1, &got1);
    ASSERT_TRUE(smooth && hard);
    EXPECT_EQ(got4, msaa);
    EXPECT_EQ(got1, 1);
    const int smoothGrey = smooth->countIn(0, 0, 100, 100, grey), hardGrey = hard->countIn(0, 0, 100, 100, grey);
    EXPECT_GT(smoothGrey, 2 * hardGrey) << smoothGrey << " against " << hardGrey;

    // A set the driver cannot make at the asked count is made at one sample, and still draws.
    const auto forced = drawThroughTarget(renderer, 100, 100, GpuDevice::shared()->maxSamples() * 2, &gotForced);
    ASSERT_TRUE(forced);
    EXPECT_EQ(gotForced, 1);
    EXPECT_EQ(forced->bgra, hard->bgra);
}

TEST(AnnotFrame, LogsMultisampledFramesOnlyWhenAsked) {
    REQUIRE_GPU();
    if (annotMSAASampleCount() < 2) GTEST_SKIP() << "the device has no multisampling";
    AnnotRenderer renderer;
    Page page;
    for (const char* id : {"a", "b", "c"}) page.add(rect(id, 0, 0, 5, 5));
    page.annotations[1].type = "image";  // keeps the three items apart
    page.annotations[1].dataUrl = kestrilo::SharedText(rgbaUrl(1, 1, [](int, int) { return std::array<uint8_t, 4>{0, 0, 0, 255}; }));
    page.commit();
    page.show(renderer, {10, 10});
    ASSERT_EQ(renderer.displayList().size(), 3u);
    std::vector<std::string> lines;
    const kestrilo::Log::Sink previous = kestrilo::Log::setSink([&](std::string_view line) { lines.emplace_back(line); });
    int samples = 0;
    unsetenv("QV_LOG_ICB_MSAA");
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, annotMSAASampleCount(), &samples));
    setenv("QV_LOG_ICB_MSAA", "1", 1);
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, annotMSAASampleCount(), &samples));
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, 1, &samples));  // one sample: no line
    unsetenv("QV_LOG_ICB_MSAA");
    kestrilo::Log::setSink(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"SELFCHECK icb-msaa displayList=3 engaged=no"});
}

// Waits until the GPU has finished the frame of every slot that holds a fence, so that the next frame
// finds them finished however busy the machine is.
void waitForHeldFrames(AnnotRenderer& renderer) {
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    for (const IndirectSlot& slot : renderer.indirectSlots())
        if (slot.fence)
            ASSERT_NE(scope.gl().glClientWaitSync(static_cast<GLsync>(slot.fence), GL_SYNC_FLUSH_COMMANDS_BIT,
                                                  std::numeric_limits<GLuint64>::max()),
                      GLenum(GL_WAIT_FAILED));
}

TEST(AnnotFrame, FramesTakeTheFirstFreeSlotAndReplayUnchangedLists) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    std::vector<DrawItem> items;
    for (int i = 0; i < 5; ++i) items.push_back(DrawGeom{geomBuffer(3), 3});
    renderer.setDisplayList(items, {}, {10, 10}, {0, 0});
    int samples = 0;
    auto& held = renderer.indirectSlots();
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, 1, &samples));
    EXPECT_EQ(held[0].commandsEncoded, 5);
    waitForHeldFrames(renderer);
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, 1, &samples));
    EXPECT_EQ(held[0].commandsEncoded, 5) << "the finished slot is taken again and re-encodes nothing";
    EXPECT_EQ(held[1].commandsEncoded, 0);
    held[0].inFlight = true;  // as while the GPU still reads it
    void* fence = std::exchange(held[0].fence, nullptr);
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, 1, &samples));
    EXPECT_EQ(held[1].commandsEncoded, 5);
    held[0].fence = fence;
    waitForHeldFrames(renderer);
    // The next frame retires both finished slots and takes the first again: the second stays free.
    ASSERT_TRUE(drawThroughTarget(renderer, 10, 10, 1, &samples));
    EXPECT_TRUE(held[0].inFlight);
    EXPECT_FALSE(held[1].inFlight);
    EXPECT_EQ(held[1].fence, nullptr);
    EXPECT_EQ(held[0].commandsEncoded, 5);
}

TEST(AnnotCanvasSet, RemadeOnlyWhenSizeOrSamplesChange) {
    REQUIRE_GPU();
    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    AnnotCanvasTarget target;
    ASSERT_TRUE(target.ensure(scope.gl(), 64, 32, 1));
    ASSERT_TRUE(target.ensure(scope.gl(), 64, 32, 1));
    EXPECT_EQ(target.rebuilds(), 1);
    ASSERT_TRUE(target.ensure(scope.gl(), 65, 32, 1));
    ASSERT_TRUE(target.ensure(scope.gl(), 65, 32, annotMSAASampleCount()));
    EXPECT_EQ(target.rebuilds(), annotMSAASampleCount() > 1 ? 3 : 2);
    EXPECT_EQ(AnnotCanvasTarget::drawableSide(533, 1.5), 800);  // ceil(799.5)
    EXPECT_EQ(AnnotCanvasTarget::drawableSide(0, 2), 1);
}

// Pixels of a canvas frame and of an off-screen read-back, at most 1 apart in any channel.
void expectSamePixels(const QImage& frame, const Rendered& offscreen) {
    int differing = 0, worst = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QColor c = frame.pixelColor(x, y);
            const Pixel p = offscreen.at(x, y);
            const int d = std::max({std::abs(c.red() - p.r), std::abs(c.green() - p.g), std::abs(c.blue() - p.b)});
            worst = std::max(worst, d);
            differing += d > 1;
        }
    EXPECT_EQ(differing, 0) << "largest difference " << worst;
}

void expectSamePixels(const Rendered& a, const Rendered& b) {
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    int differing = 0, worst = 0;
    for (size_t i = 0; i < a.bgra.size() && i < b.bgra.size(); ++i) {
        const int d = std::abs(int(a.bgra[i]) - int(b.bgra[i]));
        worst = std::max(worst, d);
        differing += d > 1;
    }
    EXPECT_EQ(differing, 0) << "largest difference " << worst;
}

TEST(AnnotCanvasWidget, DrawsTheSamePixelsAsTheOffscreenReadBack) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    Page page;
    fillShowcase(page);
    page.show(renderer, {480, 300});
    TestCanvas canvas(renderer);
    canvas.resize(480, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    const QImage frame = canvas.grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
    ASSERT_TRUE(canvas.drew);
    ASSERT_EQ(frame.size(), QSize(480, 300));
    // Read back after the canvas drew: the buffers and textures it uploaded serve the device context.
    const auto offscreen = readBack(renderer, 480, 300);
    ASSERT_TRUE(offscreen);
    expectSamePixels(frame, *offscreen);
    EXPECT_EQ(canvas.samples, annotMSAASampleCount());
    // Its samples resolved by the program linked ahead, to the pixels the driver's own resolve gives.
    if (canvas.samples > 1) {
        EXPECT_GE(canvas.programResolves, 1);
        EXPECT_EQ(canvas.driverResolves, 0) << "a frame was resolved by the driver";
    }
    // A second canvas frame of an unchanged list replays its geometry and draws the same.
    expectSamePixels(canvas.grabFramebuffer().convertToFormat(QImage::Format_ARGB32), *offscreen);

    // Moved into another window (where Qt may give it a new context) it draws the same.
    QWidget window;
    window.resize(480, 300);
    canvas.setParent(&window);
    canvas.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    canvas.show();
    expectSamePixels(canvas.grabFramebuffer().convertToFormat(QImage::Format_ARGB32), *offscreen);
    canvas.setParent(nullptr);
}

// The device context draws at one scale, a canvas context at another, then the device context at
// the canvas's scale: the programs are shared, so the last transform the device context sends equals
// the value the canvas stored. The stencil pass must still use it, not the device's earlier one.
TEST(AnnotCanvasWidget, FirstReadBackAfterACanvasUploadedThePaths) {
    REQUIRE_GPU();
    {
        AnnotRenderer earlier;
        Page plain;
        plain.add(rect("r", 5, 5, 20, 20));
        plain.commit();
        plain.show(earlier, {100, 100});
        ASSERT_TRUE(readBack(earlier, 100, 100));
    }
    AnnotRenderer renderer;
    Page page;
    kestrilo::Annotation graded = rect("grad1", 20, 20, 160, 90);
    graded.fillGradient = twoStops("#ff4000", "#2040ff");
    page.add(graded);
    page.commit();
    page.show(renderer, {480, 300});
    TestCanvas canvas(renderer);
    canvas.resize(480, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    const QImage frame = canvas.grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
    const auto offscreen = readBack(renderer, 480, 300);
    ASSERT_TRUE(offscreen);
    expectSamePixels(frame, *offscreen);
}

// The showcase with a red rectangle ("late") that the kept-layer tests recolour, shown at 480 × 300.
void showKeptLayerPage(AnnotRenderer& renderer, Page& page) {
    fillShowcase(page);
    page.add(rect("late", 100, 120, 40, 20, "#ff0000"));
    page.commit();
    page.show(renderer, {480, 300});
}

bool red(const Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool blue(const Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; }

// Two repeats of the frame before: each comes from the kept layer (copied or blended), drawn into it
// once, and shows what the direct frame showed.
void expectRepeatsFromTheLayer(AnnotRenderer& renderer, const Rendered& direct,
                               const std::function<std::optional<Rendered>()>& draw, bool copied) {
    for (int repeat = 0; repeat < 2; ++repeat) {
        const auto kept = draw();
        ASSERT_TRUE(kept);
        EXPECT_TRUE(renderer.lastFrameFromKeptLayer);
        EXPECT_EQ(renderer.lastFrameCopiedKeptLayer, copied);
        EXPECT_EQ(renderer.keptLayerDraws(), 1) << "the layer is drawn once and then only " << (copied ? "copied" : "blended in");
        expectSamePixels(direct, *kept);
    }
}

// A frame that repeats the one before is blended from the kept layer and shows what the direct
// frame showed; a new list, a new image under the same id or another transform shows at once.
TEST(AnnotFrame, RepeatsComeFromTheKeptLayerAndAnyChangeShowsAtOnce) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    Page page;
    showKeptLayerPage(renderer, page);
    ASSERT_GE(int64_t(renderer.displayList().size()), AnnotRenderer::kKeptLayerMinItems);
    const int samples = annotMSAASampleCount();
    int got = 0;
    const auto direct = drawThroughTarget(renderer, 480, 300, samples, &got);
    ASSERT_TRUE(direct);
    EXPECT_FALSE(renderer.lastFrameFromKeptLayer);
    expectRepeatsFromTheLayer(renderer, *direct, [&] { return drawThroughTarget(renderer, 480, 300, samples, &got); }, false);
    EXPECT_TRUE(red(direct->atTile(120, 130)));

    // Each change, then a repeat of it (drawn into the layer again): both show the change.
    struct Row {
        const char* what;
        std::function<void()> change;
        float scale;  // target pixels per page pixel
        std::function<bool(const Rendered&)> shows;
    };
    const std::vector<Row> rows = {
        {"an edit", [&] {
             page.replace(rect("late", 100, 120, 40, 20, "#0000ff"));
             page.show(renderer, {480, 300});
         }, 1, [&](const Rendered& r) { return blue(r.atTile(120, 130)); }},
        {"a new image under the same id", [&] {
             renderer.makeImageTexture("img", rgbaUrl(12, 6, [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; }), 1);
         }, 1, [&](const Rendered& r) { return red(r.atTile(400, 240)); }},
        {"a zoom", [] {}, 2, [&](const Rendered& r) {
             return blue(r.at(240, 260)) && !blue(r.at(120, 130)); }},
        {"the edit undone", [&] {
             page.replace(rect("late", 100, 120, 40, 20, "#ff0000"));
             page.show(renderer, {480, 300});
         }, 1, [&](const Rendered& r) { return red(r.atTile(120, 130)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        const int64_t draws = renderer.keptLayerDraws();
        for (int frame = 0; frame < 2; ++frame) {
            const auto drawn = drawThroughTarget(renderer, 480, 300, samples, &got, row.scale);
            ASSERT_TRUE(drawn);
            EXPECT_EQ(renderer.lastFrameFromKeptLayer, frame == 1);
            EXPECT_TRUE(row.shows(*drawn)) << "frame " << frame;
        }
        EXPECT_EQ(renderer.keptLayerDraws(), draws + 1);
    }
}

// Told what lies beneath, a repeat copies the kept frame (what was beneath with the list over it)
// and shows what the direct frame showed; new ground under the same list, an edit and a zoom each
// show at once. Without the key the layer is blended as before.
TEST(AnnotFrame, OverAKnownBeneathRepeatsCopyTheKeptFrameAndAnyChangeShowsAtOnce) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    Page page;
    showKeptLayerPage(renderer, page);
    ASSERT_GE(int64_t(renderer.displayList().size()), AnnotRenderer::kKeptLayerMinItems);
    const int samples = annotMSAASampleCount();
    const std::array<float, 3> white{1, 1, 1}, green{0, 1, 0};
    int got = 0;
    const auto direct = drawThroughTarget(renderer, 480, 300, samples, &got, 0, white, 7);
    ASSERT_TRUE(direct);
    EXPECT_FALSE(renderer.lastFrameFromKeptLayer);
    expectRepeatsFromTheLayer(
        renderer, *direct, [&] { return drawThroughTarget(renderer, 480, 300, samples, &got, 0, white, 7); }, true);
    EXPECT_EQ(renderer.keptFrameBytes(), 480 * 300 * 4) << "the kept frame holds more than a sample a pixel";
    auto isGreen = [](const Pixel& p) { return p.g > 200 && p.r < 60 && p.b < 60; };
    auto isWhite = [](const Pixel& p) { return p.r > 245 && p.g > 245 && p.b > 245; };
    const int clearX = 470, clearY = 5;  // no annotation there
    ASSERT_TRUE(isWhite(direct->at(clearX, clearY)));

    struct Row {
        const char* what;
        std::function<void()> change;
        float scale;
        std::array<float, 3> under;
        std::optional<uint64_t> beneath;
        bool copies;  // the repeat copies the kept frame (else blends the layer)
        std::function<bool(const Rendered&)> shows;
    };
    const std::vector<Row> rows = {
        {"new ground under the same list", [] {}, 1, green, 8, true,
         [&](const Rendered& r) { return isGreen(r.at(clearX, clearY)) && red(r.atTile(120, 130)); }},
        {"an edit", [&] {
             page.replace(rect("late", 100, 120, 40, 20, "#0000ff"));
             page.show(renderer, {480, 300});
         }, 1, green, 8, true, [&](const Rendered& r) { return isGreen(r.at(clearX, clearY)) && blue(r.atTile(120, 130)); }},
        {"a zoom", [] {}, 2, green, 8, true, [&](const Rendered& r) {
             return blue(r.at(240, 260)) && !blue(r.at(120, 130)); }},
        {"ground it is told nothing about", [] {}, 1, white, std::nullopt, false,
         [&](const Rendered& r) { return isWhite(r.at(clearX, clearY)) && blue(r.atTile(120, 130)); }},
        {"known ground again", [] {}, 1, green, 9, true,
         [&](const Rendered& r) { return isGreen(r.at(clearX, clearY)) && blue(r.atTile(120, 130)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        const int64_t draws = renderer.keptLayerDraws();
        std::optional<Rendered> first;
        for (int frame = 0; frame < 3; ++frame) {
            const auto drawn = drawThroughTarget(renderer, 480, 300, samples, &got, row.scale, row.under, row.beneath);
            ASSERT_TRUE(drawn);
            EXPECT_EQ(renderer.lastFrameFromKeptLayer, frame > 0) << "frame " << frame;
            EXPECT_EQ(renderer.lastFrameCopiedKeptLayer, frame > 0 && row.copies) << "frame " << frame;
            EXPECT_TRUE(row.shows(*drawn)) << "frame " << frame;
            if (first) expectSamePixels(*first, *drawn);
            else first = drawn;
        }
        EXPECT_EQ(renderer.keptLayerDraws(), draws + 1);
    }
}

// Points inside objects of the kept-layer page (tile pixels), away from their edges: the gradient
// rectangle and ellipse, "late", the glowing box and the star.
const std::vector<std::array<float, 2>> kObjectProbes = {{100, 65}, {230, 75}, {120, 130}, {400, 65}, {270, 210}};

// Whether frame shows at every probe what whole shows there: a frame of the list in part lacks some.
bool showsEveryObject(const Rendered& frame, const Rendered& whole) {
    for (const auto& [x, y] : kObjectProbes) {
        const Pixel a = frame.atTile(x, y), b = whole.atTile(x, y);
        if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 40) return false;
    }
    return true;
}

// The kept-layer page drawn 480 wide (300 high unless given) over white at a scale and a beneath
// value, its "late" recoloured.
struct KeptFramePage {
    explicit KeptFramePage(AnnotRenderer& r) : renderer(r) { showKeptLayerPage(renderer, page); }
    std::optional<Rendered> draw(float scale, std::optional<uint64_t> beneath, int height = 300) {
        int got = 0;
        return drawThroughTarget(renderer, 480, height, annotMSAASampleCount(), &got, scale, {1, 1, 1}, beneath);
    }
    void recolour(const char* colour) {
        page.replace(rect("late", 100, 120, 40, 20, colour));
        page.show(renderer, {480, 300});
    }
    AnnotRenderer& renderer;
    Page page;
};

// Over a known beneath, a list of more vertices than the frame's budget is drawn a part a frame into
// the kept frame: every frame but the last says parts are left, the last and its repeats show what
// the list drawn whole shows. Until then each frame shows the last whole frame, moved and scaled as
// the transform changed since, so a page once whole never shows in part; only a list with no whole
// frame before shows its parts so far. An edit between two parts begins the parts again; without a
// beneath value the list is drawn whole at once.
TEST(AnnotFrame, AHeavyListIsDrawnAPartAFrameUntilWhole) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    KeptFramePage page(renderer);
    const auto recolour = [&](const char* colour) { page.recolour(colour); };
    const auto whole = page.draw(1, 7);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(renderer.lastFrameWasPartial);
    struct Row {
        const char* what;
        float scale;  // each zooms in on the one before: what a zoom out uncovers is not in the last frame
        std::function<void()> betweenParts;  // after the first part
        bool frameBefore;                    // a whole frame of the list as it begins is kept from the row before
        int height = 300;                    // of the target
    };
    const std::vector<Row> rows = {
        {"the first drawing", 1, {}, false},
        {"a zoom", 2, {}, true},
        {"a zoom that shows a scroll bar", 2.5f, {}, true, 284},
        {"an edit between parts", 2.5f, [&] { recolour("#0000ff"); }, true},
    };
    uint64_t beneath = 8;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto draw = [&](float scale, std::optional<uint64_t> at) { return page.draw(scale, at, row.height); };
        recolour("#ff0000");
        renderer.frameVertexBudget = 0;
        // The list as it stands at this transform (what the kept frame shows scaled), and as it ends.
        const auto before = draw(row.scale, ++beneath);
        ASSERT_TRUE(before);
        if (row.betweenParts) row.betweenParts();
        const auto after = draw(row.scale, ++beneath);
        ASSERT_TRUE(after);
        recolour("#ff0000");
        renderer.frameVertexBudget = 1;  // a part for every item
        const int64_t parts = renderer.partialFramesDrawn();
        std::optional<Rendered> last;
        int frames = 0, inPart = 0;
        ++beneath;
        do {
            last = draw(row.scale, beneath);
            ASSERT_TRUE(last);
            if (++frames == 1) {
                EXPECT_TRUE(renderer.lastFrameWasPartial) << "the list was drawn whole at once";
                if (row.betweenParts) row.betweenParts();
            }
            if (renderer.lastFrameWasPartial) {
                EXPECT_EQ(renderer.lastFrameScaledKeptFrame, row.frameBefore) << "frame " << frames;
                inPart += !showsEveryObject(*last, *before);
            }
            ASSERT_LT(frames, 1000) << "the parts never end";
        } while (renderer.lastFrameWasPartial);
        if (row.frameBefore) EXPECT_EQ(inPart, 0) << "frames showed the list in part over a whole frame kept";
        else EXPECT_GT(inPart, 0) << "with no whole frame before, the first parts showed the whole list";
        EXPECT_GT(frames, 3);
        EXPECT_EQ(renderer.partialFramesDrawn() - parts, frames);
        expectSamePixels(*after, *last);
        EXPECT_EQ(renderer.keptFrameBytes(), 480 * row.height * 4) << "the whole list in, its frame still holds every sample";
        const int64_t layers = renderer.keptLayerDraws();
        const auto repeat = draw(row.scale, beneath);
        ASSERT_TRUE(repeat);
        EXPECT_TRUE(renderer.lastFrameCopiedKeptLayer);
        EXPECT_FALSE(renderer.lastFrameWasPartial);
        EXPECT_EQ(renderer.keptLayerDraws(), layers) << "the whole list was drawn again";
        expectSamePixels(*after, *repeat);
    }
    const auto unknown = page.draw(1, std::nullopt);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(renderer.lastFrameWasPartial);
}

// While a list is awaited (a zoom's build), a heavy list's frames at a new transform show the last
// whole frame scaled to it, encode nothing of the list about to go and ask for no further frame. The
// list installed ends the wait and is drawn once, a part a frame, the scaled frame shown until it is
// whole. A list light enough to draw in one frame is drawn at once, awaited or not.
TEST(AnnotFrame, WhileAListIsAwaitedAHeavyPageShowsItsLastWholeFrameScaledAndDrawsNothing) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    KeptFramePage page(renderer);
    const auto draw = [&](float scale, std::optional<uint64_t> beneath) { return page.draw(scale, beneath); };
    const auto recolour = [&](const char* colour) { page.recolour(colour); };
    recolour("#0000ff");
    const auto settled = draw(2, 1);  // the list the zoom's build brings
    recolour("#ff0000");
    const auto zoomed = draw(2, 2);  // the list before, whole at the new zoom
    ASSERT_TRUE(settled && zoomed);
    ASSERT_TRUE(blue(settled->atTile(120, 130)) && red(zoomed->atTile(120, 130)));
    renderer.frameVertexBudget = 1;
    int frames = 0;
    do ASSERT_LT(++frames, 1000) << "the parts never end";
    while (draw(1, 3) && renderer.lastFrameWasPartial);

    renderer.listAwaited = true;
    const int64_t encoded = renderer.frameItemsEncoded();
    for (uint64_t beneath = 4; beneath < 7; ++beneath) {  // the paper moves with each step
        const auto frame = draw(2, beneath);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(renderer.lastFrameScaledKeptFrame);
        EXPECT_FALSE(renderer.lastFrameWasPartial) << "a frame asked for another while the list is awaited";
        EXPECT_TRUE(showsEveryObject(*frame, *zoomed)) << "frame over " << beneath;
    }
    EXPECT_EQ(renderer.frameItemsEncoded(), encoded) << "frames drew the list that is about to go";

    recolour("#0000ff");
    EXPECT_FALSE(renderer.listAwaited) << "the list installed did not end the wait";
    std::optional<Rendered> last;
    frames = 0;
    do {
        last = draw(2, 7);
        ASSERT_TRUE(last);
        if (renderer.lastFrameWasPartial) {
            EXPECT_TRUE(renderer.lastFrameScaledKeptFrame);
            EXPECT_TRUE(showsEveryObject(*last, *zoomed)) << "frame " << frames;
        }
        ASSERT_LT(++frames, 1000) << "the parts never end";
    } while (renderer.lastFrameWasPartial);
    EXPECT_EQ(renderer.frameItemsEncoded() - encoded, int64_t(renderer.displayList().size()))
        << "the new list was not drawn exactly once";
    expectSamePixels(*settled, *last);

    renderer.frameVertexBudget = 0;
    renderer.listAwaited = true;
    const int64_t before = renderer.frameItemsEncoded();
    const auto light = draw(1, 8);
    ASSERT_TRUE(light);
    EXPECT_FALSE(renderer.lastFrameScaledKeptFrame);
    EXPECT_EQ(renderer.frameItemsEncoded() - before, int64_t(renderer.displayList().size()));
    EXPECT_TRUE(blue(light->atTile(120, 130)));
}

// A heavy list drawn a part a frame uploads each part's buffers in the frame that draws it: the first
// frame after the list changed uploads what its part draws, not every buffer of the list, and once
// whole every buffer was uploaded once and the frame is the one the list drawn whole gives.
TEST(AnnotFrame, AListDrawnInPartsUploadsEachPartsBuffersInItsFrame) {
    REQUIRE_GPU();
    const auto squares = [] {
        std::vector<DrawItem> items;
        for (int i = 0; i < 24; ++i) {
            const float x = 10 + float(i % 8) * 55, y = 10 + float(i / 8) * 90;
            std::vector<kestrilo::GeomVertexGPU> v;
            for (const kestrilo::Float2 p : {kestrilo::Float2{x, y}, {x + 40, y}, {x + 40, y + 60}, {x, y}, {x + 40, y + 60}, {x, y + 60}}) {
                kestrilo::GeomVertexGPU g;
                g.position = p;
                g.packedColor = 0xff0000ffu | uint32_t(i * 9) << 8;
                v.push_back(g);
            }
            items.push_back(DrawGeom{GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0]}, false),
                                     int64_t(v.size()), true, DrawBounds{x, y, x + 40, y + 60}});
        }
        return items;
    };
    int got = 0;
    AnnotRenderer whole;
    whole.setDisplayList(squares(), {}, {480, 300}, {0, 0});
    const int64_t wholeBefore = whole.buffersUploaded();
    const auto expected = drawThroughTarget(whole, 480, 300, annotMSAASampleCount(), &got, 1, {1, 1, 1}, 1);
    ASSERT_TRUE(expected);
    ASSERT_FALSE(whole.lastFrameWasPartial);
    EXPECT_EQ(whole.buffersUploaded() - wholeBefore, 24) << "a list drawn whole uploads its buffers together";

    AnnotRenderer renderer;
    renderer.frameVertexBudget = 24;  // four squares a part
    renderer.setDisplayList(squares(), {}, {480, 300}, {0, 0});
    std::optional<Rendered> last;
    int frames = 0;
    int64_t uploaded = renderer.buffersUploaded();
    do {
        last = drawThroughTarget(renderer, 480, 300, annotMSAASampleCount(), &got, 1, {1, 1, 1}, 1);
        ASSERT_TRUE(last);
        const int64_t now = renderer.buffersUploaded();
        if (renderer.lastFrameWasPartial)
            EXPECT_LE(now - uploaded, 8) << "frame " << frames << " uploaded more than its part draws";
        uploaded = now;
        ASSERT_LT(++frames, 100) << "the parts never end";
    } while (renderer.lastFrameWasPartial);
    EXPECT_GT(frames, 3) << "the list was not drawn in parts";
    EXPECT_LE(renderer.buffersUploaded(), 24) << "a buffer was uploaded twice";
    expectSamePixels(*expected, *last);
}

TEST(AnnotScreenshot, EveryKindOfAnnotation) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    Page page;
    fillShowcase(page);
    const auto drawn = page.show(renderer, {480, 300}, 2);
    const auto image = readBack(renderer, 960, 600);
    ASSERT_TRUE(image);
    ASSERT_TRUE(gpu_testing::savePng(*image, "annot_every_kind.png"));
    std::set<size_t> kinds;
    for (const DrawItem& item : drawn) kinds.insert(item.index());
    EXPECT_EQ(kinds, (std::set<size_t>{0, 2, 3, 4})) << "geometry, image, paths and glyphs";
    // Spot checks at 2 pixels a unit: the gradient runs from orange to blue, the image is drawn.
    const Pixel left = image->atTile(25, 60), right = image->atTile(175, 60);
    EXPECT_GT(left.r, 200);
    EXPECT_GT(right.b, 200);
    EXPECT_FALSE(image->atTile(400, 240).whiteOpaque()) << "the image";
    EXPECT_TRUE(image->atTile(470, 5).whiteOpaque());
}

// A scatter's markers: one outline (a 16-sided ring) at each place, each in a colour of its own and
// with the rounding of its own position, one translucent. They are drawn as instances of one form,
// held once however many markers there are, to the same pixels as the markers' own vertices.
TEST(AnnotCanvasSet, EqualMarkersDrawAsInstancesOfOneFormToTheSamePixels) {
    REQUIRE_GPU();
    const auto markerPage = [](int markers, Page& page) {
        for (int i = 0; i < markers; ++i) {
            const double cx = 6.37 + (i % 20) * 4.913, cy = 5.11 + (i / 20) * 4.271;
            std::vector<std::vector<double>> points;
            for (int k = 0; k < 16; ++k)
                points.push_back({cx + 1.7 * std::cos(k * M_PI / 8), cy + 1.7 * std::sin(k * M_PI / 8)});
            static const char* fills[] = {"#d02020", "#2050e0", "#10a040", "#202020", "#e0a000"};
            kestrilo::Annotation a = polygon("m" + std::to_string(i), points, fills[i % 5]);
            if (i == 250) a.opacity = 0.5;  // one translucent instance: the run is blended
            page.add(a);
        }
        page.commit();
    };
    size_t formVertices[2] = {0, 0};
    for (int n : {0, 1}) {
        const int markers = n == 0 ? 20 : 300;
        Page page;
        markerPage(markers, page);
        AnnotRenderer renderer;
        const std::vector<DrawItem> drawn = page.show(renderer, {100, 70});
        int64_t instances = 0;
        size_t formsDrawn = 0;
        for (const DrawItem& item : drawn)
            if (const auto* geom = std::get_if<DrawGeom>(&item); geom && geom->instances) {
                instances += geom->instanceCount;
                formVertices[n] = size_t(geom->count);
                ++formsDrawn;
            }
        const std::vector<kestrilo::GeomVertexGPU> flat = page.store.residentGeometryVertices(page.order);
        EXPECT_EQ(instances, markers) << "every marker is an instance";
        EXPECT_EQ(formsDrawn, 1u) << "one run of one form";
        ASSERT_GT(formVertices[n], 0u);
        EXPECT_EQ(flat.size(), formVertices[n] * size_t(markers));
        EXPECT_EQ(page.store.formCount(), 1u);
        const std::optional<Rendered> instanced = readBack(renderer, 200, 140);
        AnnotRenderer reference;
        reference.setDisplayList({DrawGeom{GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(flat.data()),
                                                                    flat.size() * sizeof flat[0]},
                                                                   false),
                                           int64_t(flat.size())}},
                                 {}, {100, 70}, {0, 0});
        const std::optional<Rendered> placed = readBack(reference, 200, 140);
        ASSERT_TRUE(instanced && placed);
        EXPECT_EQ(instanced->bgra, placed->bgra) << markers << " markers";
        EXPECT_NE(instanced->at(13, 10).b, instanced->at(199, 139).b) << "the markers are drawn";
        int samples = 0;
        // Through a multisampled target too.
        const auto instancedMSAA = drawThroughTarget(renderer, 200, 140, annotMSAASampleCount(), &samples);
        const auto placedMSAA = drawThroughTarget(reference, 200, 140, annotMSAASampleCount(), &samples);
        ASSERT_TRUE(instancedMSAA && placedMSAA);
        EXPECT_EQ(instancedMSAA->bgra, placedMSAA->bgra) << markers << " markers, multisampled";
    }
    EXPECT_EQ(formVertices[0], formVertices[1]) << "the form held does not grow with the markers";
}

}  // namespace annot_readback_test
