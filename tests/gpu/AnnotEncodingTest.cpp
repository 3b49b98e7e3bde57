// The display list as render commands, on an encoder that records them: pipelines and stencil states
// issued only on change, the unified style, samplers for magnified images, stencil-then-cover paths,
// and runs of plain geometry replayed from the recorded command lists.
#include "AnnotTestSupport.h"
#include "foundation/Resources.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

namespace annot_encoding_test {

using namespace sorvane;
using namespace sorvane::annot_testing;

int64_t generation() {
    AnnotGlyphAtlas* atlas = GLPlotPipelines::shared().annotGlyphAtlas.get();
    return atlas ? atlas->generation() : -1;
}

DrawItem geom(int64_t n = 3) { return DrawGeom{geomBuffer(n), n}; }
DrawItem glyphs(int64_t n, int64_t gen) { return DrawGlyphs{glyphBuffer(n), n, gen}; }

void install(AnnotRenderer& renderer, std::vector<DrawItem> items, std::set<std::string> ids = {}) {
    renderer.setDisplayList(std::move(items), ids, {100, 100}, {0, 0});
}

std::vector<std::string> encode(AnnotRenderer& renderer, IndirectSlot* slot = nullptr, bool msaa = false) {
    RecordingEncoder encoder;
    renderer.encodeDisplayList(encoder, slot, AnnotTransform::forRegion(0, 0, 100, 100), false, msaa);
    return encoder.log;
}

size_t countOf(const std::vector<std::string>& log, const std::string& line) {
    return size_t(std::count(log.begin(), log.end(), line));
}


TEST(AnnotEncoding, StateChangesOnlyWhenTheyDiffer) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    install(renderer, {geom(), geom(), geom(6)});
    const auto log = encode(renderer);
    EXPECT_EQ(log.front(), "transform 0.02 -0.02 -1.0 1.0");
    EXPECT_EQ(countOf(log, "pipeline vertex_annotgeom"), 1u);
    EXPECT_EQ(countOf(log, "stencil noOp"), 1u);
    EXPECT_EQ(countOf(log, "draw 3"), 2u);
    EXPECT_EQ(countOf(log, "draw 6"), 1u);
    EXPECT_TRUE(linesWith(log, "texture").empty()) << "no glyphs: the atlas is never bound";
}

TEST(AnnotEncoding, UnifiedStyleNeedsAGlyphItemOfTheCurrentAtlas) {
    REQUIRE_GPU();
    if (generation() < 0) GTEST_SKIP() << "no annotation atlas";
    AnnotRenderer renderer;
    // A stale glyph item draws nothing and leaves geometry on the plain pipeline.
    install(renderer, {geom(), glyphs(6, generation() + 7)});
    auto log = encode(renderer);
    EXPECT_EQ(countOf(log, "pipeline vertex_annotgeom"), 1u);
    EXPECT_EQ(countOf(log, "pipeline vertex_annotunified"), 0u);
    EXPECT_EQ(countOf(log, "draw 6"), 0u);

    // Geometry and text then share one pipeline; the atlas is bound once, up front.
    install(renderer, {geom(), glyphs(6, generation()), geom()});
    log = encode(renderer);
    EXPECT_EQ(countOf(log, "pipeline vertex_annotunified"), 1u);
    EXPECT_EQ(countOf(log, "texture atlas"), 1u);
    EXPECT_EQ(countOf(log, "draw 3 base 0"), 2u);
    EXPECT_EQ(countOf(log, "draw 6 base 1"), 1u);
}

TEST(AnnotEncoding, MagnifiedImagesSampleNearest) {
    REQUIRE_GPU();
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    ASSERT_TRUE(pipelines.nearestSampler && pipelines.glyphSampler);
    struct Case {
        int imageWidth;
        uint32_t sampler;
    };
    for (const Case& c : {Case{200, *pipelines.nearestSampler}, Case{400, *pipelines.glyphSampler}}) {
        SCOPED_TRACE(c.imageWidth);
        AnnotRenderer renderer;
        ASSERT_TRUE(renderer.makeImageTexture("img", rgbaUrl(c.imageWidth, 100, [](int, int) {
            return std::array<uint8_t, 4>{0, 0, 255, 255};
        }), 1));
        install(renderer, {DrawTex{"img", {{{0, 0}, {300, 0}, {300, 50}, {0, 50}}}}, DrawTex{"gone", {}}}, {"img"});
        const auto log = encode(renderer);
        EXPECT_EQ(countOf(log, "sampler " + std::to_string(c.sampler)), 1u);
        const auto quads = linesWith(log, "buffer ");
        ASSERT_EQ(quads.size(), 1u) << "the missing texture's quad is skipped";
        EXPECT_NE(quads[0].find(" from 0"), std::string::npos) << quads[0];
        EXPECT_TRUE(linesWith(log, "bytes").empty()) << "the quads are the list's buffer";
        EXPECT_EQ(countOf(log, "draw 6"), 1u);
    }
}

TEST(AnnotEncoding, PathsMarkThenCoverEachPart) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    PathPart fill{geomBuffer(9), 9, {}, true, std::string("grad:none"), {DensityVertexGPU{}, {}, {}, {}, {}, {}}};
    PathPart stroke{geomBuffer(12), 12, std::vector<kestrilo::GeomVertexGPU>(6), false, std::nullopt, {}};
    PathPart empty{geomBuffer(1), 0, std::vector<kestrilo::GeomVertexGPU>(6), false, std::nullopt, {}};
    install(renderer, {DrawPath{{fill, stroke, empty}}, DrawPath{{fill}}});
    EXPECT_TRUE(renderer.displayListNeedsStencil());
    const auto log = encode(renderer);
    // The fill's gradient is missing and it has no cover colour: it is only marked.
    const std::vector<std::string> expected = {
        "pipeline vertex_annotgeom nocolour", "stencil fillWrite",   "reference 0", "buffer " + std::to_string(fill.stencilBuffer->serial()),
        "draw 9",                             "stencil strokeWrite", "reference 0", "buffer " + std::to_string(stroke.stencilBuffer->serial()),
        "draw 12",                            "pipeline vertex_annotgeom", "stencil cover", "reference 0", "bytes 96", "draw 6",
        "pipeline vertex_annotgeom nocolour", "stencil fillWrite",   "reference 0", "buffer " + std::to_string(fill.stencilBuffer->serial()),
        "draw 9"};
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()), expected);

    install(renderer, {geom()});
    EXPECT_FALSE(renderer.displayListNeedsStencil());
}

TEST(AnnotEncoding, RecordedRunsReplayAroundDirectItems) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    std::vector<DrawItem> items;
    for (int i = 0; i < 5; ++i) items.push_back(geom());
    items.push_back(DrawTex{"t", {}});
    for (int i = 0; i < 5; ++i) items.push_back(geom());
    install(renderer, items);
    IndirectSlot slot;
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    EXPECT_EQ(slot.activeCommandCount, 10);
    EXPECT_EQ(slot.resources.size(), 10u);
    const auto log = encode(renderer, &slot);
    EXPECT_EQ(linesWith(log, "execute"), (std::vector<std::string>{"execute 0 5", "execute 6 11"}));
    EXPECT_EQ(countOf(log, "resources 10"), 1u);
    EXPECT_TRUE(linesWith(log, "draw").empty());
}

TEST(AnnotIndirect, OnlyRunsOfFourQualify) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    IndirectSlot slot;
    install(renderer, {geom(), geom(), geom(), DrawTex{"t", {}}, geom(), geom(), geom()});
    EXPECT_FALSE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));

    install(renderer, {geom(), geom(), geom(), geom(), DrawPath{{PathPart{geomBuffer(3), 3, {}, true, {}, {}}}}});
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(slot.signatures[size_t(i)].has_value()) << i;
    EXPECT_FALSE(slot.signatures[4].has_value());
    const auto log = encode(renderer, &slot);
    const auto execute = std::find(log.begin(), log.end(), "execute 0 4");
    ASSERT_NE(execute, log.end());
    EXPECT_LT(execute - log.begin(), std::find(log.begin(), log.end(), "stencil fillWrite") - log.begin());

    // A count of 0 inside the run records nothing there.
    install(renderer, {geom(), DrawGeom{geomBuffer(1), 0}, geom(), geom(), geom()});
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    EXPECT_FALSE(slot.signatures[1].has_value());
    EXPECT_EQ(slot.activeCommandCount, 4);
}

TEST(AnnotIndirect, UnchangedListsEncodeNothingAndCapacityDoubles) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    std::vector<DrawItem> items(300, DrawItem{});
    for (DrawItem& item : items) item = geom();
    install(renderer, items);
    IndirectSlot slot;
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    EXPECT_EQ(slot.capacity, 512);
    EXPECT_EQ(slot.commandsEncoded, 300);
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform::forRegion(5, 5, 10, 10)));
    EXPECT_EQ(slot.commandsEncoded, 300) << "a second frame of the same list";
    EXPECT_EQ(slot.vertexTransformBuffer, AnnotTransform::forRegion(5, 5, 10, 10));

    // One item replaced by a new buffer re-encodes that command only.
    items[7] = geom();
    install(renderer, items);
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    EXPECT_EQ(slot.commandsEncoded, 301);
    EXPECT_EQ(slot.commandBuffersMade, 1);

    // Switching multisampling re-makes the command list.
    if (GLPlotPipelines::shared().annotGeomPipelineMSAA) {
        ASSERT_TRUE(renderer.prepareIndirectCommands(slot, true, AnnotTransform{}));
        EXPECT_EQ(slot.commandBuffersMade, 2);
        EXPECT_EQ(slot.commandsEncoded, 601);
    }
}

TEST(AnnotIndirect, SignaturesNameBuffersBySerialAndShorterListsForgetTheRest) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    std::vector<DrawItem> items;
    for (int i = 0; i < 6; ++i) items.push_back(geom());
    install(renderer, items);
    IndirectSlot slot;
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    const IndirectSignature before = *slot.signatures[0];
    // The same vertices in a buffer made anew: a new serial, so the old command is not reused.
    items[0] = DrawGeom{geomBuffer(3), 3};
    items.resize(4);
    install(renderer, items);
    ASSERT_TRUE(renderer.prepareIndirectCommands(slot, false, AnnotTransform{}));
    EXPECT_NE(*slot.signatures[0], before);
    EXPECT_FALSE(slot.signatures[4].has_value());
    EXPECT_FALSE(slot.signatures[5].has_value());
    EXPECT_EQ(slot.resources.size(), 4u);
}

TEST(AnnotTransformRule, RegionsMapOntoClipSpaceYDown) {
    // A zero tile size is stored as (1, 1).
    REQUIRE_GPU();
    AnnotRenderer renderer;
    renderer.setDisplayList({}, {}, {0, 0}, {3, 4});
    EXPECT_EQ(renderer.tileSize(), (kestrilo::Float2{1, 1}));
    RecordingEncoder encoder;
    renderer.encodeDisplayList(encoder, nullptr, AnnotTransform{}, true, false);
    ASSERT_FALSE(encoder.log.empty());
    EXPECT_EQ(encoder.log.front(), "transform 2.0 -2.0 -7.0 9.0");
    for (kestrilo::Float2 size : {kestrilo::Float2{0, 500}, kestrilo::Float2{-3, 2}}) {
        renderer.setDisplayList({}, {}, size, {0, 0});
        EXPECT_EQ(renderer.tileSize(), (kestrilo::Float2{1, 1}));
    }
    renderer.setDisplayList({}, {}, {2, 3}, {0, 0});
    EXPECT_EQ(renderer.tileSize(), (kestrilo::Float2{2, 3}));
    // Page to pixels: page (10, 20) at scale 2 and offset (5, 5) is pixel (25, 45) of 100 × 50.
    const AnnotTransform t = AnnotTransform::pageToPixels(2, 5, 5, 100, 50);
    EXPECT_FLOAT_EQ(10 * t.sx + t.tx, 2 * 25.0f / 100 - 1);
    EXPECT_FLOAT_EQ(20 * t.sy + t.ty, 1 - 2 * 45.0f / 50);
}

TEST(AnnotEncoding, MultisampledGlyphsWithoutTheUnifiedPipelineUseTheGlyphTwin) {
    REQUIRE_GPU();
    if (GpuDevice::shared()->msaaSampleCount() < 2) GTEST_SKIP() << "no multisampling";
    const std::optional<kestrilo::ByteView> source = kestrilo::Resources::embedded("PlotShaders.glsl");
    ASSERT_TRUE(source);
    std::string text(reinterpret_cast<const char*>(source->bytes.data()), source->bytes.size());
    const std::string marker = "//! function vertex_annotunified";
    ASSERT_NE(text.find(marker), std::string::npos);
    text.replace(text.find(marker), marker.size(), "//! function vertex_annotunified_absent");
    GLPlotPipelines pipelines(GpuDevice::shared(), ShaderLibrary::parse(text));
    ASSERT_FALSE(pipelines.annotUnifiedPipelineMSAA);
    ASSERT_TRUE(pipelines.annotGlyphPipelineMSAA && pipelines.annotGlyphAtlas);
    AnnotRenderer renderer(pipelines);
    renderer.setDisplayList({geom(), DrawGlyphs{glyphBuffer(6), 6, pipelines.annotGlyphAtlas->generation()}}, {}, {10, 10},
                            {0, 0});
    RecordingEncoder encoder;
    renderer.encodeDisplayList(encoder, nullptr, AnnotTransform{}, false, true);
    EXPECT_EQ(countOf(encoder.log, "pipeline vertex_annotgeom msaa"), 1u);
    EXPECT_EQ(countOf(encoder.log, "pipeline vertex_annotglyph msaa"), 1u);
    EXPECT_EQ(countOf(encoder.log, "draw 6"), 1u);
}

}  // namespace annot_encoding_test

namespace annot_grouping_test {

using namespace sorvane;
using namespace sorvane::annot_testing;

DrawBounds box(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y1}; }

// Items named by a letter, so an order reads as a word.
struct Named {
    char name;
    DrawItem item;
};

// A path's parts, once apart, read as its letter (the fill) and the letter in capitals (the stroke).
std::string orderOf(const std::vector<DrawItem>& items, const std::vector<Named>& named) {
    std::string out;
    for (const DrawItem& item : items) {
        if (const auto* path = std::get_if<DrawPath>(&item); path && path->parts.size() == 1) {
            for (const Named& n : named)
                if (const auto* whole = std::get_if<DrawPath>(&n.item))
                    for (const PathPart& part : whole->parts)
                        if (part.stencilBuffer == path->parts[0].stencilBuffer)
                            out += part.isFill ? n.name : char(std::toupper(n.name));
            continue;
        }
        for (const Named& n : named)
            if (item.index() == n.item.index() && [&] {
                    if (auto* g = std::get_if<DrawGeom>(&item)) return g->buffer == std::get<DrawGeom>(n.item).buffer;
                    if (auto* g = std::get_if<DrawGlyphs>(&item)) return g->buffer == std::get<DrawGlyphs>(n.item).buffer;
                    if (auto* t = std::get_if<DrawTex>(&item)) return t->id == std::get<DrawTex>(n.item).id;
                    if (auto* g = std::get_if<DrawIndexedGeom>(&item)) return g->buffer == std::get<DrawIndexedGeom>(n.item).buffer;
                    if (auto* p = std::get_if<DrawPath>(&item))
                        return p->parts.front().stencilBuffer == std::get<DrawPath>(n.item).parts.front().stencilBuffer;
                    return false;
                }())
                out += n.name;
    }
    return out;
}

DrawItem opaqueAt(DrawBounds b) { return DrawGeom{geomBuffer(3), 3, true, b}; }
DrawItem blendedAt(DrawBounds b) { return DrawGeom{geomBuffer(3), 3, false, b}; }
DrawItem glyphsAt(DrawBounds b, int64_t gen) { return DrawGlyphs{glyphBuffer(6), 6, gen, b}; }
DrawItem texAt(const std::string& id, DrawBounds b) {
    return DrawTex{id, {kestrilo::Float2{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}}};
}
// A rectangle's gradient fill and opaque stroke, both drawn directly, over b.
DrawItem framedGradientAt(const std::string& id, DrawBounds b) {
    PathPart fill{geomBuffer(6), 6, {}, true, "grad:" + id, std::vector<DensityVertexGPU>(6), true, b};
    PathPart stroke{geomBuffer(12), 12, {}, false, std::nullopt, {}, true, b};
    return DrawPath{{fill, stroke}, b};
}

// Geometry and glyphs join the nearest earlier item drawn alike only over items they do not touch.
TEST(AnnotGrouping, AlikeDrawsMoveUpOnlyPastItemsApartFromThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Named> items;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"apart: the second rectangle joins the first",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(50, 50, 60, 60))}, {'b', opaqueAt(box(20, 0, 30, 10))}},
         "abt"},
        {"the image lies under the second rectangle, which stays over it",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(15, 0, 25, 10))}, {'b', opaqueAt(box(20, 0, 30, 10))}},
         "atb"},
        {"within a layout unit counts as touching",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(50, 0, 60, 10))}, {'b', opaqueAt(box(60.5f, 0, 70, 10))}},
         "atb"},
        {"indexed geometry has no known box and nothing passes it",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'i', DrawIndexedGeom{geomBuffer(3), geomBuffer(3), 3}}, {'b', opaqueAt(box(90, 90, 95, 95))}},
         "aib"},
        {"an item of unknown box keeps its place",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(50, 50, 60, 60))}, {'b', DrawGeom{geomBuffer(3), 3, true}}},
         "atb"},
        {"a non-finite corner is an unknown box",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(nan, 50, 60, 60))}, {'b', opaqueAt(box(20, 0, 30, 10))}},
         "atb"},
        {"opaque and blended geometry are drawn differently",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(50, 50, 60, 60))}, {'b', blendedAt(box(20, 0, 30, 10))}},
         "atb"},
        {"glyphs of another atlas generation are drawn differently",
         {{'g', glyphsAt(box(0, 0, 10, 10), 1)}, {'t', texAt("t", box(50, 50, 60, 60))}, {'h', glyphsAt(box(20, 0, 30, 10), 2)}},
         "gth"},
        {"glyphs join glyphs over geometry and images apart from them, in their own order",
         {{'g', glyphsAt(box(0, 0, 10, 10), 1)}, {'a', opaqueAt(box(0, 20, 10, 30))}, {'t', texAt("t", box(50, 50, 60, 60))},
          {'h', glyphsAt(box(20, 0, 30, 10), 1)}, {'k', glyphsAt(box(40, 0, 45, 10), 1)}, {'b', opaqueAt(box(20, 20, 30, 30))}},
         "ghkabt"},
        {"each move lands behind the nearest alike item",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'g', glyphsAt(box(0, 20, 10, 30), 1)}, {'b', opaqueAt(box(20, 20, 30, 30))},
          {'t', texAt("t", box(50, 50, 60, 60))}, {'c', opaqueAt(box(40, 0, 45, 5))}},
         "abcgt"},
        {"images come together past geometry apart from them",
         {{'t', texAt("t", box(0, 0, 10, 10))}, {'a', opaqueAt(box(20, 0, 30, 10))}, {'u', texAt("u", box(40, 0, 50, 10))}},
         "tua"},
        {"an image stays over the geometry it lies on; one apart from both may draw before it",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'t', texAt("t", box(5, 0, 15, 10))}, {'u', texAt("u", box(40, 0, 50, 10))},
          {'b', opaqueAt(box(60, 0, 70, 10))}},
         "abut"},
        {"a path's parts part: the fill joins images, the stroke the opaque geometry drawn after the fill",
         {{'a', opaqueAt(box(0, 0, 10, 10))}, {'p', framedGradientAt("p", box(20, 0, 30, 10))}, {'t', texAt("t", box(40, 0, 50, 10))},
          {'b', opaqueAt(box(60, 0, 70, 10))}, {'q', framedGradientAt("q", box(80, 0, 90, 10))}},
         "abptqPQ"},
        {"a path with a part of unknown box stays whole and never moves, but what lies apart passes it",
         {{'a', opaqueAt(box(0, 0, 10, 10))},
          {'p', DrawPath{{PathPart{geomBuffer(6), 6, {}, true, "grad:p", std::vector<DensityVertexGPU>(6), true, box(20, 0, 30, 10)},
                          PathPart{geomBuffer(12), 12, {}, false, std::nullopt, {}, true, std::nullopt}}, box(20, 0, 30, 10)}},
          {'b', opaqueAt(box(60, 0, 70, 10))}},
         "abp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawItem> items;
        for (const Named& n : c.items) items.push_back(n.item);
        EXPECT_EQ(orderOf(AnnotRenderer::groupAlikeDraws(items), c.items), c.want);
    }
}

// However many items lie between, alike items apart from them come together: a long page of
// images each beside a rectangle draws as two runs, and opaque and see-through images stay apart.
TEST(AnnotGrouping, AlikeItemsComeTogetherAcrossLongLists) {
    std::vector<DrawItem> items;
    for (int i = 0; i < 300; ++i) {
        const float x = float(i % 30) * 40, y = float(i / 30) * 40;
        items.push_back(texAt(i % 2 ? "clear" : "solid", box(x, y, x + 15, y + 30)));
        items.push_back(opaqueAt(box(x + 20, y, x + 35, y + 30)));
    }
    const auto opaque = [](const std::string& id) { return id == "solid"; };
    std::string runs;
    for (const DrawItem& item : AnnotRenderer::groupAlikeDraws(items, opaque)) {
        const auto* tex = std::get_if<DrawTex>(&item);
        const char kind = tex ? (tex->id == "solid" ? 's' : 'c') : 'g';
        if (runs.empty() || runs.back() != kind) runs += kind;
    }
    EXPECT_EQ(runs, "sgc");
}

// A page of thousands of large shapes over one another (an imported map, stacked area charts): items
// past the grouping's look-up budget still keep every touching pair of differently drawn items in
// their order, and alike ones apart from the pile still come together.
TEST(AnnotGrouping, PilesOfLargeShapesKeepTheOrderOfEveryTouchingPair) {
    std::vector<DrawItem> items;
    std::vector<DrawBounds> boxes;
    for (int i = 0; i < 2000; ++i) {
        const float x = float(i % 7) * 30, y = float(i % 5) * 25;
        boxes.push_back(box(x, y, x + 600, y + 500));
        items.push_back(i % 3 ? opaqueAt(boxes.back()) : blendedAt(boxes.back()));
    }
    for (int i = 0; i < 20; ++i) {  // far from the pile
        boxes.push_back(box(5000 + float(i) * 20, 0, 5010 + float(i) * 20, 10));
        items.push_back(i % 2 ? opaqueAt(boxes.back()) : blendedAt(boxes.back()));
    }
    std::map<const void*, size_t> indexOf;
    for (size_t i = 0; i < items.size(); ++i) indexOf[std::get<DrawGeom>(items[i]).buffer.get()] = i;
    const std::vector<DrawItem> grouped = AnnotRenderer::groupAlikeDraws(items);
    ASSERT_EQ(grouped.size(), items.size());
    std::vector<size_t> position(items.size());
    for (size_t at = 0; at < grouped.size(); ++at) position[indexOf.at(std::get<DrawGeom>(grouped[at]).buffer.get())] = at;
    const auto apart = [](const DrawBounds& a, const DrawBounds& b) {
        return a.x1 + 1 < b.x0 || b.x1 + 1 < a.x0 || a.y1 + 1 < b.y0 || b.y1 + 1 < a.y0;
    };
    size_t outOfOrder = 0;
    for (size_t i = 0; i < items.size(); ++i)
        for (size_t j = i + 1; j < items.size(); ++j)
            if (!apart(boxes[i], boxes[j]) && position[i] > position[j]) ++outOfOrder;
    EXPECT_EQ(outOfOrder, 0u);
    // The far items: ten opaque and ten blended, each kind in one run.
    std::string far;
    for (const DrawItem& item : grouped) {
        const DrawGeom& geom = std::get<DrawGeom>(item);
        if (indexOf.at(geom.buffer.get()) < 2000) continue;
        const char kind = geom.opaque ? 'o' : 'b';
        if (far.empty() || far.back() != kind) far += kind;
    }
    EXPECT_EQ(far.size(), 2u) << far;
}

// What an installed list holds, item by item: its kind, vertex count and box.
std::vector<std::string> described(const std::vector<DrawItem>& list) {
    std::vector<std::string> out;
    for (const DrawItem& item : list) {
        std::string d = std::to_string(item.index());
        if (const auto* g = std::get_if<DrawGlyphs>(&item)) d += " glyphs " + std::to_string(g->count);
        if (const auto* g = std::get_if<DrawGeom>(&item)) d += " geom " + std::to_string(g->count);
        if (const auto* t = std::get_if<DrawTex>(&item))
            d += " tex " + t->id + " @" + std::to_string(t->p[0].x) + "," + std::to_string(t->p[0].y);
        if (const auto* p = std::get_if<DrawPath>(&item)) d += " path " + std::to_string(p->parts.size());
        if (const std::optional<DrawBounds> b = [&]() -> std::optional<DrawBounds> {
                if (const auto* g = std::get_if<DrawGlyphs>(&item)) return g->bounds;
                if (const auto* g = std::get_if<DrawGeom>(&item)) return g->bounds;
                if (const auto* p = std::get_if<DrawPath>(&item)) return p->bounds;
                return std::nullopt;
            }())
            d += " @" + std::to_string(b->x0) + "," + std::to_string(b->y0) + "," + std::to_string(b->x1) + "," +
                 std::to_string(b->y1);
        out.push_back(std::move(d));
    }
    return out;
}

// A list given to the renderer in parts (a heavy page's build, a slice at a time) installs what the
// whole list installs, whatever the parts: glyph runs merged across the parts' edges, paths split
// into parts, items moved past those apart from them. The install only puts the groups in order;
// an image made or the glyph atlas reset meanwhile leaves the list to be built whole.
TEST(AnnotGrouping, AListStagedInPartsInstallsWhatTheWholeListInstalls) {
    REQUIRE_GPU();
    std::vector<DrawItem> items;
    for (int i = 0; i < 60; ++i) {
        const float x = float(i % 10) * 40, y = float(i / 10) * 40;
        switch (i % 6) {
        case 0: items.push_back(opaqueAt(box(x, y, x + 30, y + 30))); break;
        case 1: items.push_back(texAt("t", box(x + 10, y, x + 35, y + 20))); break;
        case 2: case 3: case 4: items.push_back(glyphsAt(box(x, y + float(i % 6), x + 20, y + 12), 1)); break;
        default: items.push_back(framedGradientAt(std::to_string(i), box(x, y, x + 30, y + 30)));
        }
    }
    AnnotRenderer whole;
    whole.setDisplayList(items, {}, {400, 300}, {0, 0});
    const std::vector<std::string> want = described(whole.displayList());
    ASSERT_LT(want.size(), items.size()) << "no glyph run was merged: the case shows nothing";
    for (const size_t part : {size_t(1), size_t(2), size_t(4), size_t(7), items.size()}) {
        SCOPED_TRACE("parts of " + std::to_string(part));
        AnnotRenderer staged;
        staged.beginStagedList();
        for (size_t i = 0; i < items.size(); i += part)
            staged.stageItems(std::vector<DrawItem>(items.begin() + ptrdiff_t(i),
                                                    items.begin() + ptrdiff_t(std::min(items.size(), i + part))));
        const int64_t grouped = staged.itemsGrouped();
        EXPECT_EQ(grouped, int64_t(items.size())) << "each item grouped once, as it came";
        ASSERT_TRUE(staged.installStagedList({}, {400, 300}, {0, 0}));
        EXPECT_EQ(staged.itemsGrouped(), grouped) << "the install grouped the list again";
        EXPECT_EQ(described(staged.displayList()), want);
        EXPECT_FALSE(staged.hasStagedList());
    }
    // An image made after the list began: what was staged may have grouped it otherwise.
    AnnotRenderer late;
    late.beginStagedList();
    late.stageItems(items);
    ASSERT_TRUE(late.makeImageTexture("t", rgbaUrl(2, 2, [](int, int) { return std::array<uint8_t, 4>{255, 0, 0, 255}; }), 1));
    EXPECT_FALSE(late.installStagedList({"t"}, {400, 300}, {0, 0}));
    EXPECT_TRUE(late.displayList().empty()) << "a stale staged list was installed";
    // Any other install drops what was staged.
    late.beginStagedList();
    late.stageItems(items);
    late.setDisplayList({}, {}, {400, 300}, {0, 0});
    EXPECT_FALSE(late.installStagedList({}, {400, 300}, {0, 0}));
}


// A page whose cells each hold a rectangle with its label, an image in every fifth; `at` moves it.
std::vector<DrawItem> labelledCells(int count, float at = 0) {
    std::vector<DrawItem> items;
    for (int i = 0; i < count; ++i) {
        const float x = at + float(i % 40) * 40, y = float(i / 40) * 40;
        items.push_back(opaqueAt(box(x, y, x + 30, y + 30)));
        items.push_back(glyphsAt(box(x + 5, y + 10, x + 25, y + 20), 1));
        if (i % 5 == 0) items.push_back(texAt("t", box(x + 31, y, x + 38, y + 30)));
    }
    return items;
}

// A further drop onto a grouped page groups only the draws from the first that differs, against what
// is grouped already, and the install moves only the entries from the first that changed: the list
// is what grouping it whole gives, whether it comes at once or in parts.
TEST(AnnotGrouping, AListGivenAgainIsGroupedFromItsFirstChange) {
    REQUIRE_GPU();
    const std::vector<DrawItem> page = labelledCells(800);
    std::vector<DrawItem> over;  // each cell covered by a see-through rectangle and a label: above the page
    for (int i = 0; i < 100; ++i) {
        const float x = float(i % 40) * 40, y = float(i / 40) * 40;
        over.push_back(blendedAt(box(x - 2, y - 2, x + 33, y + 33)));
        over.push_back(glyphsAt(box(x + 4, y + 12, x + 28, y + 22), 1));
    }
    const std::vector<DrawItem> apart = labelledCells(60, 5000);
    const auto plus = [&](std::vector<DrawItem> a, const std::vector<DrawItem>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<DrawItem> restyled = page;
    size_t half = page.size() / 2;
    while (!std::holds_alternative<DrawGeom>(page[half])) ++half;
    restyled[half] = blendedAt(*std::get<DrawGeom>(page[half]).bounds);
    const std::vector<DrawItem> shorter(page.begin(), page.end() - 30);
    struct Case {
        const char* what;
        std::vector<DrawItem> next;
        int64_t mostCompared;  // pairs of boxes compared for the next list
        int64_t mostMoved;     // entries the install put in place
    };
    const int64_t everything = 1 << 30;
    const std::vector<Case> cases = {
        {"the same list again", page, 0, 0},
        {"a drop over the page", plus(page, over), 40 * int64_t(over.size()), int64_t(over.size())},
        {"a drop apart from the page", plus(page, apart), 40 * int64_t(apart.size()), everything},
        {"an object restyled halfway down", restyled, 40 * int64_t(page.size() - half), everything},
        {"the last objects deleted", shorter, 0, everything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnnotRenderer fresh;
        fresh.setDisplayList(c.next, {}, {2000, 1000}, {0, 0});
        const std::vector<std::string> want = described(fresh.displayList());
        for (const size_t part : {size_t(0), size_t(7)}) {
            SCOPED_TRACE(part ? "staged in parts" : "given whole");
            AnnotRenderer renderer;
            renderer.setDisplayList(page, {}, {2000, 1000}, {0, 0});
            const int64_t compared = renderer.drawsCompared(), moved = renderer.entriesMoved();
            if (part == 0) {
                renderer.setDisplayList(c.next, {}, {2000, 1000}, {0, 0});
            } else {
                renderer.beginStagedList();
                for (size_t i = 0; i < c.next.size(); i += part)
                    renderer.stageItems(std::vector<DrawItem>(c.next.begin() + ptrdiff_t(i),
                                                              c.next.begin() + ptrdiff_t(std::min(c.next.size(), i + part))));
                ASSERT_TRUE(renderer.installStagedList({}, {2000, 1000}, {0, 0}));
            }
            EXPECT_EQ(described(renderer.displayList()), want);
            EXPECT_LE(renderer.drawsCompared() - compared, c.mostCompared) << "the page was grouped again";
            EXPECT_LE(renderer.entriesMoved() - moved, c.mostMoved) << "entries that stayed were moved";
            // And on from there: the list after grouped as the fresh one would group it.
            renderer.setDisplayList(plus(c.next, over), {}, {2000, 1000}, {0, 0});
            fresh.setDisplayList(plus(c.next, over), {}, {2000, 1000}, {0, 0});
            EXPECT_EQ(described(renderer.displayList()), described(fresh.displayList()));
        }
    }
}

// Pages of copies of a drawing over one another (a drop repeated, each a little further on): each
// look-up compares the draws near it that could lift it, not every draw its cells have seen, and the
// order is the one the plain rule gives (each draw one level above every earlier, differently drawn
// draw it touches, at the level of the alike ones), worked out here pair by pair.
TEST(AnnotGrouping, ACrowdedPageComparesWhatLiesNearAndKeepsThePlainOrder) {
    REQUIRE_GPU();
    std::vector<DrawItem> items;
    std::vector<DrawBounds> boxes;
    std::vector<int> kinds;  // 0 opaque geometry, 1 blended, 2 glyphs
    for (int copy = 0; copy < 8; ++copy)
        for (int i = 0; i < 400; ++i) {
            const float x = float(i % 20) * 16 + float(copy) * 3, y = float(i / 20) * 16 + float(copy % 3) * 4;
            const int kind = (i + copy) % 3;
            boxes.push_back(box(x, y, x + 10, y + (kind == 2 ? 5.0f : 10.0f)));
            kinds.push_back(kind);
            items.push_back(kind == 0 ? opaqueAt(boxes.back()) : kind == 1 ? blendedAt(boxes.back()) : glyphsAt(boxes.back(), 1));
            if (kind == 2) {  // glyphs never neighbour glyphs: none is merged
                boxes.push_back(box(x + 11, y, x + 14, y + 3));
                kinds.push_back(0);
                items.push_back(opaqueAt(boxes.back()));
            }
        }
    const size_t n = items.size();
    std::vector<int> level(n, 0), rank(3, -1);
    int ranks = 0;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < i; ++j) {
            const DrawBounds &a = boxes[i], &b = boxes[j];
            const bool apart = a.x1 + 1 < b.x0 || b.x1 + 1 < a.x0 || a.y1 + 1 < b.y0 || b.y1 + 1 < a.y0;
            if (!apart) level[i] = std::max(level[i], level[j] + (kinds[i] == kinds[j] ? 0 : 1));
        }
        if (rank[size_t(kinds[i])] < 0) rank[size_t(kinds[i])] = ranks++;
    }
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return level[a] != level[b] ? level[a] < level[b] : rank[size_t(kinds[a])] < rank[size_t(kinds[b])];
    });
    std::vector<DrawItem> plain;
    for (size_t i : order) plain.push_back(items[i]);
    AnnotRenderer renderer;
    renderer.setDisplayList(items, {}, {400, 400}, {0, 0});
    EXPECT_EQ(described(renderer.displayList()), described(plain));
    // Each cell of the grid holds the draws of every copy; looking through all of them costs hundreds
    // of comparisons a draw.
    EXPECT_LE(renderer.drawsCompared(), 40 * int64_t(n));
}

}  // namespace annot_grouping_test
