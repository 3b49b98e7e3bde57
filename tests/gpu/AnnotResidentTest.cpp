// Resident buffers reused by key and revision, glyph quads (snapping, flips, halos, big sizes),
// gradient textures, glyph-run merging with its caches, image textures from data URLs and the
// display list's texture and cache pruning.
#include "AnnotTestSupport.h"
#include "foundation/Base64.h"

#include <QBuffer>
#include <QImage>
#include <QOpenGLFunctions_4_3_Core>
#include <gtest/gtest.h>

namespace annot_resident_test {

using namespace sorvane;
using namespace sorvane::annot_testing;
using kestrilo::AnnotStore;
using kestrilo::Float2;

// The result has glyphs.count entries, but the copy stops at the shorter of the buffer and the
// vector. A buffer that holds fewer bytes than the count claims therefore leaves zeroed vertices
// at the end. std::get throws if the item is not a DrawGlyphs, so check the kind first.
std::vector<AnnotGlyphVertexGPU> vertices(const DrawItem& item) {
    const auto& glyphs = std::get<DrawGlyphs>(item);
    const std::span<const uint8_t> bytes = glyphs.buffer->cpuBytes();
    std::vector<AnnotGlyphVertexGPU> out(size_t(glyphs.count));
    std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size() * sizeof out[0]));
    return out;
}

// What a draw item refers to, for comparing two lists by identity.
std::string identity(const DrawItem& item) {
    // Serials tell buffers apart even when their contents are equal, so a rebuilt buffer shows up
    // as a difference. A path is known by the stencil buffer of its first part alone, and at(0)
    // throws for a path without parts. Items of a kind not tested for here all share the name
    // "indexed" and compare equal.
    if (auto* g = std::get_if<DrawGeom>(&item)) return "geom " + std::to_string(g->buffer->serial());
    if (auto* t = std::get_if<DrawTex>(&item)) return "tex " + t->id;
    if (auto* p = std::get_if<DrawPath>(&item)) return "path " + std::to_string(p->parts.at(0).stencilBuffer->serial());
    if (auto* g = std::get_if<DrawGlyphs>(&item)) return "glyphs " + std::to_string(g->buffer->serial());
    return "indexed";
}

std::vector<std::string> identities(const std::vector<DrawItem>& items) {
    std::vector<std::string> out;
    for (const DrawItem& item : items) out.push_back(identity(item));
    return out;
}

// Opaque black matters to the halo test, which tells glyphs from halos by their green channel.
AnnotRenderer::GlyphRunV run(const std::string& text, float x, float y, float px) {
    AnnotRenderer::GlyphRunV r;
    r.text = text;
    r.x = x, r.y = y, r.px = px;
    r.color = {0, 0, 0, 1};
    return r;
}

// All 256 RGBA texels get the same opaque colour, so two ramps differ exactly when their colours
// do. Only bx is set besides the ramp; the other fields keep their defaults.
kestrilo::GradPayload solidRamp(uint8_t r, uint8_t g, uint8_t b) {
    kestrilo::GradPayload grad;
    for (size_t i = 0; i < 256; ++i) {
        grad.ramp[4 * i] = r, grad.ramp[4 * i + 1] = g, grad.ramp[4 * i + 2] = b, grad.ramp[4 * i + 3] = 255;
    }
    grad.bx = 1;
    return grad;
}

std::vector<uint8_t> texturePixels(GpuTextureObject& texture) {
    // The device context has to be current before any GL call, glName included. Without one the
    // result is empty, so callers check the size before they index into it.
    DeviceContextScope scope(*GpuDevice::shared());
    std::vector<uint8_t> pixels(size_t(texture.width() * texture.height() * 4));
    if (!scope.ok()) return {};
    GL& gl = scope.gl();
    gl.glBindTexture(GL_TEXTURE_2D, texture.glName(gl));
    // Rows are packed without padding, which matches the width * height * 4 bytes allocated above.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// The encoded bytes live in a local array that the string_view only borrows; encode reads them
// before the function returns.
std::string pngUrl(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," +
           kestrilo::Base64::encode(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// The item's count matches its buffer for n of 1 or more. For n = 0 the buffer still holds one
// vertex while the count says none.
DrawItem glyphItem(int64_t n, int64_t generation) { return DrawGlyphs{glyphBuffer(n), n, generation}; }


TEST(AnnotResident, AnUnchangedPageMakesNoBuffersAndOneEditOnlyItsOwn) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    Page page;
    // The rectangles are 20 wide at steps of 30, so they never overlap: a0 spans 10 to 30 and a1
    // starts at 40.
    for (int i = 0; i < 6; ++i) page.add(rect("a" + std::to_string(i), 10 + 30 * i, 10, 20, 20));
    page.add(text("t1", 10, 60, "Resident"));
    // The red channel is x * 60, so the four columns hold 0, 60, 120 and 180.
    page.add(image("i1", 10, 120, 40, 20, rgbaUrl(4, 2, [](int x, int) { return std::array<uint8_t, 4>{uint8_t(x * 60), 0, 0, 255}; })));
    kestrilo::Annotation graded = rect("g1", 100, 120, 60, 30);
    graded.fillGradient = kestrilo::Gradient();
    graded.fillGradient->stops = std::vector<kestrilo::GradientStop>(2);
    (*graded.fillGradient->stops)[0].color = "#ff0000";
    (*graded.fillGradient->stops)[1].color = "#0000ff", (*graded.fillGradient->stops)[1].pos = 1;
    page.add(graded);
    // add() only collects annotations; the store that show() composes from knows nothing of them
    // until this call.
    page.commit();

    const auto first = page.show(renderer, {300, 200});
    const int64_t made = renderer.buffersMade();
    // Without this check a renderer that made no buffers at all would pass the comparisons below.
    ASSERT_GT(made, 0);
    const auto second = page.show(renderer, {300, 200});
    EXPECT_EQ(renderer.buffersMade(), made);
    // Equal counts alone would not show that the list still points at the same buffers in the same
    // order; the serials do.
    EXPECT_EQ(identities(second), identities(first));

    // Moving one rectangle renews only the geometry chunk that holds it.
    page.replace(rect("a3", 10 + 30 * 3, 40, 20, 20));
    // replace() has already written the new record to the store, so no commit is needed. Only y
    // changes, from 10 to 40, and the single extra buffer shows that the text, the path and the
    // other chunks were left alone.
    page.show(renderer, {300, 200});
    EXPECT_EQ(renderer.buffersMade(), made + 1);
}

TEST(AnnotResident, GeometryChunksByKeyWithPrefixAndNothingForEmptyChunks) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    AnnotStore store(1);
    store.update({*kestrilo::LayoutRender::record(rect("a1", 0, 0, 5, 5))}, {});
    // The second chunk names an annotation the store does not hold, so it has no vertices to draw.
    const std::vector<AnnotStore::ResidentComposedItem> items = {AnnotStore::ResidentGeom{"r1:4", 1, {"a1"}},
                                                                 AnnotStore::ResidentGeom{"r1:5", 1, {"missing"}}};
    for (const std::string prefix : {"", "#index:3"}) {
        // Fresh sets in each pass make sure that a key found below was reported by this pass and
        // not left over from the one before.
        std::set<std::string> textures, geometry, drawItems, glyphs;
        const auto drawn = renderer.updateResidentBuffers(items, store, textures, geometry, drawItems, glyphs, prefix, 1);
        EXPECT_EQ(drawn.size(), 1u);
        // A non-empty prefix is joined with a colon, so the second pass gives "#index:3:r1:4". The
        // same chunk can thus be resident once for each prefix.
        const std::string key = prefix.empty() ? "r1:4" : prefix + ":r1:4";
        EXPECT_TRUE(geometry.count(key)) << key;
    }
    // Two passes with one drawable chunk each give two entries; counting the empty chunk would
    // give four.
    EXPECT_EQ(renderer.residentGeometryCount(), 2) << "no entry for the chunk without vertices";

    // A prune with as many keys but one of them different drops exactly the missing one.
    renderer.pruneResidentGeometry({"r1:4", "other"});
    // Held were "r1:4" and "#index:3:r1:4", and the list of two keys to keep lacks the second.
    // Comparing sizes, 2 against 2, would wrongly find nothing to drop. The unknown key "other"
    // creates no entry.
    EXPECT_EQ(renderer.residentGeometryCount(), 1);
}

TEST(AnnotResident, ImageQuadsNeedFourPointsAndGradientsAreCapped) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    std::set<std::string> ids;
    // A textured item needs exactly the corners of a quad. With three points it is left out, and
    // its id is not reported as in use either.
    AnnotStore::TexItem three{"img", {{0, 0}, {1, 0}, {1, 1}}};
    EXPECT_TRUE(renderer.buildResidentItem({three}, ids, 1).empty());
    EXPECT_TRUE(ids.empty());

    // The box is 0.2 by 900, beyond both limits at once: the width is raised to 4 texels and the
    // height cut to 512.
    AnnotStore::PathItem thin{"g", {{0, 0}, {0.2f, 0}, {0.2f, 900}, {0, 900}}, true, {}, 0, solidRamp(0, 128, 0)};
    const auto drawn = renderer.buildResidentItem({thin}, ids, 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(ids.count("grad:g"));
    // This reference and the one to the path part do not keep their targets alive, so they are
    // read before the rebuilds below, which may replace the texture.
    const auto& texture = *renderer.textures().at("grad:g");
    EXPECT_EQ(texture.width(), 4);
    EXPECT_EQ(texture.height(), 512);
    const PathPart& part = std::get<DrawPath>(drawn[0]).parts.at(0);
    EXPECT_TRUE(part.isFill);
    // Clamping affects only the baked texture. The third corner keeps its real position (0.2, 900)
    // with texture coordinate (1, 1), so the texture is stretched over the whole box.
    EXPECT_EQ(part.gradQuad[2], (DensityVertexGPU{{0.2f, 900}, {1, 1}})) << "the cover spans the true box";

    // Moving nothing and rebuilding keeps the baked texture.
    const auto* before = renderer.textures().at("grad:g").get();
    renderer.buildResidentItem({thin}, ids, 1);
    // The same object must come back: equal pixels in a new texture would mean the gradient was
    // baked twice.
    EXPECT_EQ(renderer.textures().at("grad:g").get(), before);
    thin.grad = solidRamp(0, 0, 200);
    renderer.buildResidentItem({thin}, ids, 1);
    EXPECT_NE(renderer.textures().at("grad:g").get(), before) << "a new ramp is baked again";
}

TEST(AnnotGlyphQuads, SnapUprightTextToTheDevicePixelGrid) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    struct Case {
        float rotation;
        bool snapped;
    };
    // The second case is a turn of 5 degrees in radians, about 0.087. Snapping is meant for
    // upright text only.
    for (const Case c : {Case{0, true}, Case{5 * 3.1415925f / 180, false}}) {
        SCOPED_TRACE(c.rotation);
        // The position and size are fractional on purpose, so corners do not land on the grid by
        // themselves. At a scale of 2 a device pixel is half a unit, hence the factor 2 in the
        // check below.
        const auto item = renderer.glyphRunVertices({run("Hxy", 10.3f, 40.2f, 17.3f)}, false, false, std::nullopt, 2,
                                                    c.rotation, 10, 20, 100, 40, 0, 0);
        ASSERT_TRUE(item);
        int onGrid = 0;
        const auto v = vertices(*item);
        for (size_t i = 0; i < v.size(); i += 6)  // top-left corners
            onGrid += std::fmod(v[i].position[0] * 2, 1.0f) == 0 && std::fmod(v[i].position[1] * 2, 1.0f) == 0;
        // Upright text must have each glyph's corner on the grid. Turned text only has to miss it
        // once, since a corner may land there by chance.
        if (c.snapped) EXPECT_EQ(onGrid, int(v.size() / 6));
        else EXPECT_LT(onGrid, int(v.size() / 6));
    }
}

// Control characters keep their room but get no quad, whatever an installed font maps them to.
TEST(AnnotGlyphQuads, ControlCharactersAreNotDrawn) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    // Five characters go in: H, U+0001, I, U+001F and U+0085. Only the two letters may leave
    // quads, which makes 2 * 6 = 12 vertices.
    const auto mixed =
        renderer.glyphRunVertices({run("H\x01" "I\x1f\u0085", 0, 30, 24)}, false, false, std::nullopt, 1, 0, 0, 0, 120, 40, 0, 0);
    ASSERT_TRUE(mixed);
    const auto m = vertices(*mixed);
    ASSERT_EQ(m.size(), 12u) << "H and I only";
    // Vertex 6 opens the second quad, so this compares the left sides of H and I.
    EXPECT_LT(m[0].position[0], m[6].position[0]);
    const auto controls =
        renderer.glyphRunVertices({run("\x01\x1f\x7f", 0, 30, 24)}, false, false, std::nullopt, 1, 0, 0, 0, 120, 40, 0, 0);
    // A run with nothing to draw may give no item or an item without vertices; both are accepted.
    EXPECT_TRUE(!controls || vertices(*controls).empty());
}

TEST(AnnotGlyphQuads, FlipsMirrorPlacementAndTexture) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    // The box is 60 wide, so a horizontal flip mirrors x about 30. That is why the first flipped
    // glyph is expected to the right of 30.
    const auto plain = renderer.glyphRunVertices({run("HI", 0, 30, 24)}, false, false, std::nullopt, 1, 0, 0, 0, 60, 40, 0, 0);
    const auto flipped = renderer.glyphRunVertices({run("HI", 0, 30, 24)}, true, false, std::nullopt, 1, 0, 0, 0, 60, 40, 0, 0);
    ASSERT_TRUE(plain && flipped);
    const auto p = vertices(*plain), f = vertices(*flipped);
    ASSERT_EQ(p.size(), 12u);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_LT(p[0].position[0], p[6].position[0]);
    EXPECT_GT(f[0].position[0], f[6].position[0]) << "the first glyph sits at the right end";
    EXPECT_GT(f[0].position[0], 30);
    // Vertices 0 and 1 span the width of a quad. Without a mirrored u the glyphs would change
    // places but still read the right way round.
    EXPECT_GT(f[0].uv[0], f[1].uv[0]) << "and its texture is mirrored";
}

TEST(AnnotGlyphQuads, HalosComeFirstAndHugeTextUsesTheLargestAtlasSize) {
    REQUIRE_GPU();
    // The atlas is shared between renderers, and its map is searched at the end of the test, so
    // there is nothing to check without it.
    AnnotGlyphAtlas* atlas = GLPlotPipelines::shared().annotGlyphAtlas.get();
    if (!atlas) GTEST_SKIP() << "no annotation atlas";
    AnnotRenderer renderer;
    // The halo is pure green and the text black, so the green channel alone tells which pass a
    // vertex belongs to.
    const AnnotRenderer::GlossArg gloss{{0, 1, 0, 1}, 3, 0.5f};
    const auto item = renderer.glyphRunVertices({run("Ok", 0, 40, 30)}, false, false, gloss, 1, 0, 0, 0, 80, 50, 0, 0);
    ASSERT_TRUE(item);
    const auto v = vertices(*item);
    // Two glyphs, each with a halo quad and a glyph quad of six vertices, give 2 * 2 * 6 = 24.
    // Vertices are drawn in buffer order, so the halos have to come first to lie underneath.
    ASSERT_EQ(v.size(), 24u);
    EXPECT_EQ(v.front().color[1], 1) << "halos first";
    EXPECT_EQ(v.back().color[1], 0) << "glyphs over them";

    const auto big = renderer.glyphRunVertices({run("W", 0, 300, 300)}, false, false, std::nullopt, 1, 0, 0, 0, 400, 400, 0, 0);
    ASSERT_TRUE(big);
    const auto b = vertices(*big);
    ASSERT_EQ(b.size(), 6u);
    const float width = b[1].position[0] - b[0].position[0];
    bool scaledFrom256 = false;  // the quad is an atlas glyph of 256 pixels drawn 300 / 256 as large
    // The test does not know the key of the glyph, so it accepts any 256 pixel entry whose scaled
    // width fits. Key sizes are counted in steps, hence the factor kPxSteps. An entry 200 wide,
    // for instance, would have to be drawn 200 * 300 / 256 = 234.375 wide.
    for (const auto& [key, metrics] : atlas->map)
        scaledFrom256 |= key.px == 256 * AnnotGlyphAtlas::kPxSteps && metrics.w > 0 && std::abs(width - metrics.w * 300.0f / 256) < 1e-3f;
    EXPECT_TRUE(scaledFrom256) << width;
}

TEST(AnnotGlyphBatching, PairsMergeAndTheirOrdinalIsReused) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    const DrawItem a = glyphItem(6, 1), b = glyphItem(12, 1);
    auto once = renderer.batchGlyphRuns({a});
    ASSERT_EQ(once.size(), 1u);
    // A lone item passes through without being copied, so neither cache gets an entry.
    EXPECT_EQ(renderer.glyphPairCacheSize() + renderer.glyphRunCacheSize(), 0);

    auto merged = renderer.batchGlyphRuns({a, b});
    ASSERT_EQ(merged.size(), 1u);
    // This reference points into merged, which has to stay alive and unchanged because the buffer
    // is compared again further down.
    const auto& glyphs = std::get<DrawGlyphs>(merged[0]);
    EXPECT_EQ(glyphs.count, 18);
    EXPECT_EQ(glyphs.atlasGeneration, 1);
    const auto v = vertices(merged[0]);
    // Each source numbers its x positions from 0, so the merged buffer reads 0 to 5 for a and then
    // starts again at 0 for b.
    EXPECT_EQ(v[6].position[0], 0) << "b's vertices follow a's";
    EXPECT_EQ(v[5].position[0], 5);
    const int64_t made = renderer.buffersMade();
    auto again = renderer.batchGlyphRuns({a, b});
    EXPECT_EQ(renderer.buffersMade(), made);
    EXPECT_EQ(std::get<DrawGlyphs>(again[0]).buffer, glyphs.buffer);

    // The second pair changes: the first keeps its ordinal entry, the second is merged anew.
    const DrawItem c = glyphItem(3, 1), d = glyphItem(3, 1), e = glyphItem(3, 1);
    // The shape ends the first run, so the list holds two separate pairs, a with b and c with d.
    const DrawItem shape = DrawGeom{geomBuffer(3), 3};
    renderer.batchGlyphRuns({a, b, shape, c, d});
    EXPECT_EQ(renderer.glyphPairOrdinalCount(), 2);
    const int64_t before = renderer.buffersMade();
    const auto changed = renderer.batchGlyphRuns({a, b, shape, c, e});
    EXPECT_EQ(std::get<DrawGlyphs>(changed[0]).buffer, glyphs.buffer);
    // d and e have the same count and generation and differ only in their buffer. One new buffer
    // shows that the pair is recognised by its sources, not by its size.
    EXPECT_EQ(renderer.buffersMade(), before + 1);
    EXPECT_EQ(renderer.glyphPairOrdinalCount(), 2);
}

TEST(AnnotGlyphBatching, RunsBreakOnShapesGenerationsEmptyAndShortBuffers) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    const DrawItem a = glyphItem(6, 1), b = glyphItem(6, 1), c = glyphItem(6, 1);
    const DrawItem shape = DrawGeom{geomBuffer(3), 3};
    struct Case {
        const char* name;
        std::vector<DrawItem> items;
        size_t expected;
    };
    // The buffer holds 2 vertices while its item claims 6. Merging would have to read past its
    // end, so the item is passed on as it is.
    GpuBufferRef shortBuffer = glyphBuffer(2);
    const std::vector<Case> cases = {
        {"three merge", {a, b, c}, 1},
        {"a shape between", {a, shape, b}, 3},
        {"two generations", {a, glyphItem(6, 2)}, 2},
        {"an empty item breaks the run", {a, DrawGlyphs{glyphBuffer(1), 0, 1}, b}, 3},
        {"a short source stays unmerged", {a, DrawGlyphs{shortBuffer, 6, 1}}, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(renderer.batchGlyphRuns(test.items).size(), test.expected);
    }
    // The first case in the table has already merged a, b and c, so the same three must now come
    // from the cache.
    const int64_t made = renderer.buffersMade();
    EXPECT_EQ(renderer.batchGlyphRuns({a, b, c}).size(), 1u);
    EXPECT_EQ(renderer.buffersMade(), made) << "the run cache serves the same three";

    // Past 1024 runs the next list starts from an empty run cache.
    for (int i = 0; i < 1024; ++i) renderer.batchGlyphRuns({glyphItem(1, 1), glyphItem(1, 1), glyphItem(1, 1)});
    // Each round makes new buffers and so a new run: 1024 of them plus the one for a, b and c.
    // Batching alone does not trim the cache.
    EXPECT_EQ(renderer.glyphRunCacheSize(), 1025);
    renderer.setDisplayList({a, b, c}, {}, {10, 10}, {0, 0});
    // setDisplayList finds more than 1024 runs, empties the cache and then batches its own list,
    // which leaves just the run for a, b and c.
    EXPECT_EQ(renderer.glyphRunCacheSize(), 1);
    EXPECT_EQ(renderer.displayList().size(), 1u);
}

TEST(AnnotImageTexture, DataUrlsAndTheirFaults) {
    REQUIRE_GPU();
    AnnotRenderer renderer;
    const std::string header = "data:image/x-qv-rgba;w=2;h=2;base64,";
    // Two by two pixels of four bytes need 16 bytes, so the first payload is one byte short and
    // the second fits exactly.
    const std::vector<uint8_t> fifteen(15, 255), sixteen(16, 255);
    EXPECT_FALSE(renderer.makeImageTexture("short", header + kestrilo::Base64::encode(fifteen), 1));
    // Both sides are 2^31, so width * height * 4 is 2^64, which wraps to 0 in 64 bits. A plain
    // size comparison could let that through.
    EXPECT_FALSE(renderer.makeImageTexture("huge", "data:image/x-qv-rgba;w=2147483648;h=2147483648;base64,AAAA", 1));
    EXPECT_FALSE(renderer.makeImageTexture("nocomma", "data:image/png;base64", 1));
    EXPECT_FALSE(renderer.makeImageTexture("junk", "data:image/png;base64,bm90IGFuIGltYWdl", 1));
    // A failed load must not leave an entry behind under its id.
    EXPECT_TRUE(renderer.textures().empty());

    ASSERT_TRUE(renderer.makeImageTexture("half", header + kestrilo::Base64::encode(sixteen), 0.5f));
    const auto half = texturePixels(*renderer.textures().at("half"));
    ASSERT_EQ(half.size(), 16u);
    // 255 * 0.5 is 127.5, which rounding would turn into 128.
    EXPECT_EQ(half[3], 127) << "alpha halved by truncation";
    EXPECT_EQ(half[0], 255) << "colours untouched";

    // A PNG pixel of half-transparent red is un-premultiplied: (128, 0, 0, 128) gives 254 in 32-bit floats.
    QImage png(1, 1, QImage::Format_ARGB32);
    png.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    ASSERT_TRUE(renderer.makeImageTexture("png", pngUrl(png), 1));
    const auto red = texturePixels(*renderer.textures().at("png"));
    ASSERT_EQ(red.size(), 4u);
    EXPECT_NEAR(red[0], 254, 1);
    EXPECT_EQ(red[3], 128);

    // A long image is shown from a copy no longer than the display cap.
    QImage wide(5000, 100, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    ASSERT_TRUE(renderer.makeImageTexture("wide", pngUrl(wide), 1));
    EXPECT_EQ(renderer.textures().at("wide")->width(), 4096);
    // The scale is 4096 / 5000 = 0.8192, so a height of 100 becomes 81.92 and is rounded to 82.
    EXPECT_EQ(renderer.textures().at("wide")->height(), 82);
    // A raster export asks for the image as it is.
    ASSERT_TRUE(renderer.makeImageTexture("full", pngUrl(wide), 1, GpuDevice::shared()->maxTextureSize()));
    // A device may allow less than 5000, so the expected width follows its limit.
    EXPECT_EQ(renderer.textures().at("full")->width(), std::min(5000, GpuDevice::shared()->maxTextureSize()));

    // A list naming no texture drops them all, with their signatures.
    std::set<std::string> ids;
    renderer.buildResidentItem({AnnotStore::PathItem{"g", {{0, 0}, {9, 0}, {9, 9}}, true, {}, 0, solidRamp(1, 2, 3)}}, ids, 1);
    // Five textures exist by now, four images and one gradient, but only the gradient has a
    // signature.
    EXPECT_EQ(renderer.texSig().size(), 1u);
    renderer.setDisplayList({}, {"png"}, {10, 10}, {0, 0});
    EXPECT_EQ(renderer.textures().size(), 1u);
    // Only "png" was named, so the gradient's texture goes. Its signature has to go too, or a
    // later rebuild could take the texture for current.
    EXPECT_TRUE(renderer.texSig().empty());
    renderer.setDisplayList({}, {}, {10, 10}, {0, 0});
    EXPECT_TRUE(renderer.textures().empty());
}

}  // namespace annot_resident_test
