// Layers of translucent groups in the annotation renderer: members drawn at full strength into a layer
// laid over the target at the group's opacity, so overlaps inside come out as light as the rest;
// layers nest, keep their place in the list, are clipped to the target and balanced when the list is set.
#include "AnnotTestSupport.h"
#include "gpu/AnnotCanvasTarget.h"

#include <QOpenGLFunctions_4_3_Core>
#include <gtest/gtest.h>

#include <functional>

namespace annot_group_layer_test {

using namespace sorvane;
using namespace sorvane::annot_testing;
using gpu_testing::Pixel;
using gpu_testing::Rendered;

// The page's items with layers of these opacities around the items [from, to).
std::vector<DrawItem> wrapped(std::vector<DrawItem> items, size_t from, size_t to, std::vector<float> opacities) {
    std::vector<DrawItem> out(items.begin(), items.begin() + ptrdiff_t(from));
    for (const float opacity : opacities) out.push_back(DrawLayerOpen{opacity, std::nullopt});
    out.insert(out.end(), items.begin() + ptrdiff_t(from), items.begin() + ptrdiff_t(to));
    for (size_t i = 0; i < opacities.size(); ++i) out.push_back(DrawLayerClose{});
    out.insert(out.end(), items.begin() + ptrdiff_t(to), items.end());
    return out;
}

// Drawn into a canvas attachment set of the device's samples over white, as a canvas frame is; with
// beneath, as the canvas draws its first band (a heavy list a part a frame).
std::optional<Rendered> drawFrame(AnnotRenderer& renderer, int width, int height,
                                  std::optional<uint64_t> beneath = std::nullopt) {
    DeviceContextScope scope(*GpuDevice::shared());
    if (!scope.ok()) return std::nullopt;
    GL& gl = scope.gl();
    AnnotCanvasTarget target;
    if (!target.ensure(gl, width, height, annotMSAASampleCount())) return std::nullopt;
    target.bind();
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glClearColor(1, 1, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    const float scale = float(width) / renderer.tileSize().x;
    if (!renderer.drawFrame(gl, AnnotTransform::pageToPixels(scale, 0, 0, float(width), float(height)), target.samples() > 1,
                            beneath))
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = target.readBGRA();
    if (!bytes) return std::nullopt;
    return Rendered{width, height, scale, std::move(*bytes)};
}

int level(const Pixel& p) { return (int(p.r) + int(p.g) + int(p.b)) / 3; }

// Two opaque black squares overlapping in the middle, between a blue square below and a red one above.
struct Fixture {
    Page page;
    Fixture() {
        page.add(rect("under", 10, 60, 30, 30, "#0000ff"));
        page.add(rect("a", 20, 20, 60, 60, "#000000"));
        page.add(rect("b", 50, 50, 60, 60, "#000000"));
        page.add(rect("over", 90, 90, 20, 20, "#ff0000"));
        page.commit();
    }
};

// Each way a frame reaches pixels: read back off screen, a canvas frame, and its repeat from the kept layer.
TEST(AnnotGroupLayer, OverlapsInsideAHalfLayerAreAsLightAsTheRestOnEveryRoute) {
    REQUIRE_GPU();
    struct Route {
        const char* name;
        bool generalOnly;
        std::function<std::optional<Rendered>(AnnotRenderer&)> draw;
    };
    const std::vector<Route> routes = {
        {"read back", false, [](AnnotRenderer& r) { return readBack(r, 160, 160); }},
        {"read back, general route", true, [](AnnotRenderer& r) { return readBack(r, 160, 160); }},
        {"canvas frame", false, [](AnnotRenderer& r) { return drawFrame(r, 320, 320); }},
        {"repeated frame", false, [](AnnotRenderer& r) {
             (void)drawFrame(r, 320, 320);
             return drawFrame(r, 320, 320);
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        AnnotRenderer renderer;
        renderer.generalRouteOnly = route.generalOnly;
        Fixture f;
        std::vector<DrawItem> items = f.page.show(renderer, {160, 160});
        ASSERT_EQ(items.size(), 1u) << "the four squares are one geometry run";
        // The run split as the surface splits it: the group's two squares apart from the others.
        f.page.order = {"under"};
        std::vector<DrawItem> under = f.page.show(renderer, {160, 160});
        f.page.order = {"a", "b"};
        std::vector<DrawItem> group = f.page.show(renderer, {160, 160});
        f.page.order = {"over"};
        std::vector<DrawItem> over = f.page.show(renderer, {160, 160});
        std::vector<DrawItem> list = under;
        list.insert(list.end(), group.begin(), group.end());
        list.insert(list.end(), over.begin(), over.end());
        // The kept layer needs a list of some length: the red square again, beneath all.
        for (int i = 0; i < 8; ++i) {
            f.page.order = {"over"};
            std::vector<DrawItem> pad = f.page.show(renderer, {160, 160});
            list.insert(list.begin(), pad.begin(), pad.end());
        }
        const size_t groupAt = list.size() - over.size() - group.size();
        renderer.setDisplayList(wrapped(list, groupAt, groupAt + group.size(), {0.5f}), {}, {160, 160}, {0, 0});
        const std::optional<Rendered> drawn = route.draw(renderer);
        ASSERT_TRUE(drawn);
        const int single = level(drawn->atTile(30, 30)), overlap = level(drawn->atTile(65, 65));
        EXPECT_NEAR(single, 128, 4);
        EXPECT_NEAR(overlap, single, 2) << "the overlap is as light as the rest of the group";
        // The layer keeps its place: over the blue square, under the red one.
        const Pixel onBlue = drawn->atTile(25, 75);
        EXPECT_NEAR(onBlue.b, 128, 4);
        EXPECT_LT(onBlue.r, 8);
        const Pixel onTop = drawn->atTile(100, 100);
        EXPECT_GT(onTop.r, 240);
        EXPECT_LT(onTop.g, 8);
        EXPECT_GT(level(drawn->atTile(140, 20)), 250) << "outside the group the page is untouched";
    }
}

// Nested layers multiply; a layer of opacity 0, or lying off the target, shows nothing and what comes
// after it still draws; a layer across the target's edge keeps its visible part.
TEST(AnnotGroupLayer, NestedLayersMultiplyAndLayersAreClippedToTheTarget) {
    REQUIRE_GPU();
    struct Row {
        const char* name;
        double x, y;  // where the two squares go (each 60 wide, the second 30 further)
        std::vector<float> opacities;
        int expected;  // the level of the group's pixel at (x + 10, y + 10) and of the overlap
    };
    const std::vector<Row> rows = {
        {"two halves", 20, 20, {0.5f, 0.5f}, 191},
        {"a quarter in a half", 20, 20, {0.5f, 0.25f}, 223},
        {"nothing", 20, 20, {0.0f}, 255},
        {"nothing inside a half", 20, 20, {0.5f, 0.0f}, 255},
        {"across the left edge", -40, 20, {0.5f}, 128},
        {"off the target", 400, 400, {0.5f}, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnnotRenderer renderer;
        Page page;
        page.add(rect("a", row.x, row.y, 60, 60, "#000000"));
        page.add(rect("b", row.x + 30, row.y + 30, 60, 60, "#000000"));
        page.add(rect("after", 120, 120, 20, 20, "#ff0000"));
        page.commit();
        page.order = {"a", "b"};
        std::vector<DrawItem> list = page.show(renderer, {160, 160});
        page.order = {"after"};
        std::vector<DrawItem> after = page.show(renderer, {160, 160});
        const size_t groupEnd = list.size();
        list.insert(list.end(), after.begin(), after.end());
        renderer.setDisplayList(wrapped(list, 0, groupEnd, row.opacities), {}, {160, 160}, {0, 0});
        const std::optional<Rendered> drawn = readBack(renderer, 160, 160);
        ASSERT_TRUE(drawn);
        const double probeX = std::clamp(row.x + 50.0, 1.0, 158.0), probeY = std::clamp(row.y + 10.0, 1.0, 158.0);
        EXPECT_NEAR(level(drawn->atTile(float(probeX), float(probeY))), row.expected, 4);
        if (row.x >= 0 && row.x < 160) EXPECT_NEAR(level(drawn->atTile(float(row.x + 45), float(row.y + 45))), row.expected, 4);
        EXPECT_GT(drawn->atTile(130, 130).r, 240) << "what follows the layer draws";
        EXPECT_LT(drawn->atTile(130, 130).g, 8);
    }
}

// The encoder is told where a layer begins and ends, with the box of what it holds; a group of no
// opacity is passed over whole.
TEST(AnnotGroupLayer, TheEncoderGetsEachLayerWithItsBoundsAndNothingOfAnInvisibleOne) {
    REQUIRE_GPU();
    Page page;
    page.add(rect("a", 10, 20, 30, 40, "#000000"));
    page.add(rect("b", 100, 100, 10, 10, "#000000"));
    page.commit();
    AnnotRenderer renderer;
    page.order = {"a"};
    std::vector<DrawItem> a = page.show(renderer, {200, 200});
    page.order = {"b"};
    std::vector<DrawItem> b = page.show(renderer, {200, 200});
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    const auto encode = [&](std::vector<DrawItem> list) {
        renderer.setDisplayList(std::move(list), {}, {200, 200}, {0, 0});
        RecordingEncoder encoder;
        renderer.encodeDisplayList(encoder, nullptr, AnnotTransform{}, false, false);
        std::vector<std::string> kept;
        for (const std::string& line : encoder.log)
            if (line.rfind("layer", 0) == 0 || line.rfind("draw", 0) == 0) kept.push_back(line);
        return kept;
    };
    EXPECT_EQ(encode({DrawLayerOpen{0.5f, std::nullopt}, a[0], DrawLayerClose{}, b[0]}),
              (std::vector<std::string>{"layer 0.5 10.0 20.0 40.0 60.0", "draw 6", "layer end", "draw 6"}));
    EXPECT_EQ(encode({DrawLayerOpen{0.0f, std::nullopt}, a[0], DrawLayerOpen{0.5f, std::nullopt}, a[0], DrawLayerClose{},
                      DrawLayerClose{}, b[0]}),
              (std::vector<std::string>{"draw 6"}));
}

// A close without its open is dropped, an open without its close is closed at the end, and each open
// holds the box of everything inside it, nested layers included.
TEST(AnnotGroupLayer, ListsAreBalancedAndEachLayerBoundsWhatItHolds) {
    const auto geom = [](float x0, float y0, float x1, float y1) {
        return DrawItem(DrawGeom{nullptr, 3, true, DrawBounds{x0, y0, x1, y1}});
    };
    std::vector<DrawItem> items = {DrawLayerClose{},          geom(0, 0, 1, 1),    DrawLayerOpen{0.5f, std::nullopt},
                                   geom(10, 10, 20, 20),      DrawLayerOpen{0.5f, std::nullopt}, geom(30, 5, 40, 15),
                                   DrawLayerClose{},          geom(12, 40, 14, 50)};
    AnnotRenderer::boundLayers(items);
    std::string shape;
    for (const DrawItem& item : items)
        shape += std::holds_alternative<DrawLayerOpen>(item) ? '(' : std::holds_alternative<DrawLayerClose>(item) ? ')' : 'g';
    EXPECT_EQ(shape, "g(g(g)g)");
    ASSERT_TRUE(std::get<DrawLayerOpen>(items[1]).bounds);
    EXPECT_EQ(*std::get<DrawLayerOpen>(items[1]).bounds, (DrawBounds{10, 5, 40, 50}));
    EXPECT_EQ(*std::get<DrawLayerOpen>(items[3]).bounds, (DrawBounds{30, 5, 40, 15}));
    // An item of unknown box leaves its layer unbounded: the whole target.
    std::vector<DrawItem> unknown = {DrawLayerOpen{0.5f, std::nullopt}, DrawItem(DrawGeom{nullptr, 3, false, std::nullopt}),
                                     DrawLayerClose{}};
    AnnotRenderer::boundLayers(unknown);
    EXPECT_FALSE(std::get<DrawLayerOpen>(unknown[0]).bounds);
}

// A translucent group heavier than a frame's budget is drawn a part a frame like the rest of a heavy
// list: no frame draws more than its part (a part of one item here), whatever layers other lists
// open between two frames, and the last shows what the list drawn whole shows, its overlaps as
// light as the rest and a layer nested in it at both opacities.
TEST(AnnotGroupLayer, AHeavyGroupIsDrawnAPartAFrameIntoALayerKeptBetweenThem) {
    REQUIRE_GPU();
    struct Row {
        const char* name;
        float opacity;
        int group, nested;  // the levels expected of a square of the group and of the one nested in it
    };
    const std::vector<Row> rows = {{"a half", 0.5f, 128, 191}, {"nothing", 0.0f, 255, 255}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AnnotRenderer renderer;
        Page page;
        page.add(rect("a", 20, 20, 60, 60, "#000000"));
        page.add(rect("b", 50, 50, 60, 60, "#000000"));
        page.add(rect("c", 120, 20, 30, 30, "#000000"));
        page.add(rect("after", 120, 120, 20, 20, "#ff0000"));
        page.commit();
        const auto one = [&](const std::string& id) {
            page.order = {id};
            return page.show(renderer, {160, 160});
        };
        // Each square its own item, a and b over each other four times, c in a half layer of its own.
        std::vector<DrawItem> list = {DrawLayerOpen{row.opacity, std::nullopt}};
        for (int i = 0; i < 4; ++i)
            for (const char* id : {"a", "b"}) {
                std::vector<DrawItem> square = one(id);
                list.insert(list.end(), square.begin(), square.end());
            }
        list.push_back(DrawLayerOpen{0.5f, std::nullopt});
        for (DrawItem& item : one("c")) list.push_back(std::move(item));
        list.push_back(DrawLayerClose{});
        for (DrawItem& item : one("a")) list.push_back(std::move(item));
        list.push_back(DrawLayerClose{});
        for (DrawItem& item : one("after")) list.push_back(std::move(item));
        renderer.setDisplayList(list, {}, {160, 160}, {0, 0});
        const auto whole = drawFrame(renderer, 320, 320, 1);
        ASSERT_TRUE(whole);
        ASSERT_FALSE(renderer.lastFrameWasPartial);
        EXPECT_NEAR(level(whole->atTile(30, 30)), row.group, 4);
        EXPECT_NEAR(level(whole->atTile(65, 65)), row.group, 4) << "the overlap is as light as the rest of the group";
        EXPECT_NEAR(level(whole->atTile(135, 35)), row.nested, 4);

        renderer.frameVertexBudget = 1;  // a part for every item
        // Another page with a group of its own, drawn between two frames: it opens layers of its own.
        AnnotRenderer other;
        Page otherPage;
        otherPage.add(rect("x", 0, 0, 160, 160, "#00ff00"));
        otherPage.commit();
        std::vector<DrawItem> otherList = otherPage.show(other, {160, 160});
        other.setDisplayList(wrapped(otherList, 0, otherList.size(), {0.5f, 0.5f}), {}, {160, 160}, {0, 0});
        std::optional<Rendered> last;
        int frames = 0;
        do {
            last = drawFrame(renderer, 320, 320, 2);
            ASSERT_TRUE(last);
            EXPECT_LE(renderer.lastEncoderCounts.draws, 1) << "frame " << frames << " drew more than its part";
            ASSERT_TRUE(readBack(other, 320, 320));
            ASSERT_LT(++frames, 100) << "the parts never end";
        } while (renderer.lastFrameWasPartial);
        EXPECT_GT(frames, 8) << "the group was drawn in one part";
        ASSERT_EQ(whole->bgra.size(), last->bgra.size());
        int differing = 0;
        for (size_t i = 0; i < whole->bgra.size(); ++i) differing += std::abs(int(whole->bgra[i]) - int(last->bgra[i])) > 1;
        EXPECT_EQ(differing, 0) << "the list drawn in parts differs from the list drawn whole";
        EXPECT_GT(last->atTile(130, 130).r, 240) << "what follows the group draws";
        EXPECT_LT(last->atTile(130, 130).g, 8);
    }
}

}  // namespace annot_group_layer_test
