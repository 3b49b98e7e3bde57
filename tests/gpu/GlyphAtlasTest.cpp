/*
 * Checks glyph images texel by texel: the fixed 512-texel tick atlas, the annotation atlas that
 * packs glyphs as they are asked for, and FreeType faces opened from memory. In the annotation
 * tests a glyph index goes into rasterize or rasterizeGloss, which draw into a buffer on the CPU,
 * move the packing cursor and return the cell's place and metrics. Most checks read that buffer
 * directly; the texture matches it only after uploadPending, which the halo test calls before
 * reading back. The annotation tests need a GL device, the other two do not ask for one.
 */
#include "GpuTestSupport.h"
#include "gpu/FreeTypeFaces.h"
#include "support/TestSupport.h"
#include "text/AnnotFontResolver.h"
#include "text/FontBackend.h"

#include <QOpenGLFunctions_4_3_Core>
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

using namespace sorvane;
using Atlas = AnnotGlyphAtlas;

namespace {

struct Glyph {
    kestrilo::FontRef font;
    uint16_t glyph = 0;
};

// Index 0 stands both for a missing face and for a character the face lacks, so a caller that
// needs a real glyph has to test for it. The index does not depend on px, which lets one result be
// rasterized at many sizes.
Glyph glyphOf(char32_t ch, double px) {
    const uint16_t fontId = kestrilo::AnnotFontResolver::fontId(0, false, false);
    kestrilo::FontRef font = kestrilo::AnnotFontResolver::shared().ctFont(fontId, px);
    const uint16_t glyph = font.face ? uint16_t(font.face->glyph(ch)) : 0;
    return {font, glyph};
}

// The device is dereferenced unchecked, so REQUIRE_GPU has to come first. The atlas stays null if
// the context cannot be made current. The scope ends with the constructor, so later GL calls need
// a scope of their own.
struct AtlasFixture {
    std::unique_ptr<Atlas> atlas;
    explicit AtlasFixture(int dim) {
        DeviceContextScope scope(*GpuDevice::shared());
        if (scope.ok()) atlas = Atlas::make(scope.gl(), dim);
    }
};

// Rows lie one after another, one byte per texel: in a 64-texel atlas (3, 2) is byte 2 * 64 + 3 =
// 131. Coordinates are not range-checked.
int texel(const Atlas& atlas, int x, int y) { return atlas.buf()[size_t(y) * size_t(atlas.dim()) + size_t(x)]; }

}  // namespace

TEST(TickGlyphAtlas, HoldsEachCharacterItsFaceHasInItsOwnCell) {
    const std::shared_ptr<GlyphAtlas> atlas = GlyphAtlas::shared();
    ASSERT_TRUE(atlas) << "no face for Helvetica's look-alike";
    const kestrilo::GlyphMetricsTable& metrics = atlas->metrics();
    EXPECT_LE(metrics.size(), 25u);
    for (char32_t ch : std::u32string_view(U"0123456789.-KM")) EXPECT_TRUE(metrics.count(ch)) << uint32_t(ch);
    EXPECT_FALSE(metrics.count(U'x')) << "only the tick characters";
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const auto& [ch, m] : metrics) {
        // Texture coordinates are fractions of 512, so rounding recovers whole texels: 3/512 gives
        // 3. The right and bottom edges are exclusive, which makes their difference the cell's
        // size.
        const Box b{int(std::lround(m.u0 * 512)), int(std::lround(m.v0 * 512)), int(std::lround(m.u1 * 512)),
                    int(std::lround(m.v1 * 512))};
        EXPECT_EQ(b.x1 - b.x0, int(m.width));
        EXPECT_EQ(b.y1 - b.y0, int(m.height));
        EXPECT_GE(b.x0, 3);
        EXPECT_LE(b.x1, 512 - 3);
        int lit = 0;
        for (int y = b.y0; y < b.y1; ++y)
            for (int x = b.x0; x < b.x1; ++x) lit += atlas->image()[size_t(y) * 512 + size_t(x)] > 128 ? 1 : 0;
        EXPECT_GT(lit, 3) << "white glyph pixels in the cell of " << uint32_t(ch);
        // Two cells are apart if one ends where the other begins, or before, on either axis.
        // Comparing with the earlier boxes alone still covers each pair once.
        for (const Box& other : boxes) EXPECT_TRUE(b.x1 <= other.x0 || other.x1 <= b.x0 || b.y1 <= other.y0 || other.y1 <= b.y0);
        boxes.push_back(b);
    }
    // Between cells the image stays black, so linear sampling never bleeds one glyph into the next.
    size_t outside = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            bool inCell = false;
            for (const Box& b : boxes) inCell = inCell || (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1);
            // Summing works as well as counting, because bytes are never negative: a total of zero
            // means each one is zero.
            if (!inCell) outside += atlas->image()[size_t(y) * 512 + size_t(x)];
        }
    EXPECT_EQ(outside, 0u);
}

TEST(AnnotGlyphAtlas, ShelvesFromTheTopLeft) {
    REQUIRE_GPU();
    AtlasFixture fixture(2048);
    ASSERT_TRUE(fixture.atlas);
    Atlas& atlas = *fixture.atlas;
    const Glyph h = glyphOf(U'H', 24);
    ASSERT_NE(h.glyph, 0);
    const auto m = atlas.rasterize(h.font, h.glyph, 24, {1, h.glyph, 24});
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->u0, 1.0f / 2048);
    EXPECT_FLOAT_EQ(m->v0, 1.0f / 2048);
    // The cell starts at texel 1 and one empty texel follows it, so a cell 20 wide leaves the
    // cursor at 22.
    EXPECT_EQ(atlas.cx(), 1 + int(m->w) + 1);
    EXPECT_GT(m->advance, 10);
    EXPECT_NEAR(m->top, 17.2 + 1, 2) << "cap height at 24 px, plus the margin";
    // Cell edges stay empty; the bars of the H are covered.
    const int w = int(m->w), hh = int(m->h);
    for (int x = 1; x < 1 + w; ++x) EXPECT_EQ(texel(atlas, x, 1), 0);
    // The outline keeps its place within its pixel, so the stem begins in the cell's first or second column.
    int solid = 0;
    // Column 1 is the cell's empty margin. A stem lying across two columns shares its coverage
    // between them, so the fuller one is judged.
    for (int x = 2; x <= 3; ++x) {
        int column = 0;
        for (int y = 2; y < hh; ++y) column += texel(atlas, x, y) > 200 ? 1 : 0;
        solid = std::max(solid, column);
    }
    EXPECT_GT(solid, hh / 2) << "the left stem of H";
    EXPECT_EQ(atlas.map.count({1, h.glyph, 24}), 1u);

    const Glyph space = glyphOf(U' ', 24);
    // A blank glyph still gives a result and a map entry, since its advance is needed; an empty
    // optional is left to mean that the glyph did not fit.
    const auto blank = atlas.rasterize(space.font, space.glyph, 24, {1, space.glyph, 24});
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->w, 0);
    EXPECT_EQ(blank->h, 0);
    EXPECT_GT(blank->advance, 3);
    EXPECT_EQ(atlas.cx(), 1 + w + 1) << "a space takes no cell";
    EXPECT_EQ(atlas.map.count({1, space.glyph, 24}), 1u);
}

TEST(AnnotGlyphAtlas, NewRowsThenFullThenReset) {
    REQUIRE_GPU();
    AtlasFixture fixture(64);
    ASSERT_TRUE(fixture.atlas);
    Atlas& atlas = *fixture.atlas;
    const Glyph m = glyphOf(U'M', 20);
    int placed = 0, rows = 1;
    std::optional<Atlas::GMet> last;
    // The size is part of the key, so each pass adds a separate entry and the map's size can be
    // held against the number placed.
    for (uint16_t px = 20; px < 60; ++px) {
        const int rowTop = atlas.cy();
        last = atlas.rasterize(m.font, m.glyph, px, {1, m.glyph, px});
        if (!last) break;
        ++placed;
        // A changed cursor row means the glyph opened a new shelf. The failing call leaves the
        // loop before this, so it is never counted.
        if (atlas.cy() != rowTop) ++rows;
        // The far edge may reach 63 of 64, which keeps a one-texel border on that side too.
        EXPECT_LE(int(std::lround(last->u1 * 64)), 63);
        EXPECT_LE(int(std::lround(last->v1 * 64)), 63);
    }
    EXPECT_GE(rows, 2);
    ASSERT_FALSE(last) << "a 64-texel atlas fills up";
    const size_t stored = atlas.map.size();
    EXPECT_EQ(stored, size_t(placed)) << "a glyph that does not fit is not stored";

    const int64_t generation = atlas.generation();
    atlas.reset();
    EXPECT_EQ(atlas.generation(), generation + 1);
    EXPECT_TRUE(atlas.map.empty() && atlas.glossMap.empty());
    EXPECT_EQ(std::count(atlas.buf().begin(), atlas.buf().end(), 0), 64 * 64);
    // Landing at texel (1, 1) again shows that the reset rewound the cursor as well as clearing
    // the texels.
    const auto again = atlas.rasterize(m.font, m.glyph, 20, {1, m.glyph, 20});
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(again->u0, 1.0f / 64);
    EXPECT_FLOAT_EQ(again->v0, 1.0f / 64);
}

TEST(AnnotGlyphAtlas, HalosWrapTheOutline) {
    REQUIRE_GPU();
    AtlasFixture fixture(512);
    ASSERT_TRUE(fixture.atlas);
    Atlas& atlas = *fixture.atlas;
    const Glyph o = glyphOf(U'O', 32);
    const std::shared_ptr<FreeTypeFace> ft = FreeTypeFace::forFace(*o.font.face);
    ASSERT_TRUE(ft);
    const auto box = ft->box(o.glyph, 32);
    ASSERT_TRUE(box);
    const int gw = 4;
    const auto solid = atlas.rasterizeGloss(o.font, o.glyph, 32, gw, {1, o.glyph, 32, gw, 0}, 0);
    ASSERT_TRUE(solid);
    // Each side gains the halo width plus 2, here 6, so an outline 23.4 wide gets a cell of 24 +
    // 12 = 36. The bearing moves left by the same 6.
    EXPECT_EQ(int(solid->w), int(std::ceil(box->width())) + 2 * (gw + 2));
    EXPECT_EQ(int(solid->h), int(std::ceil(box->height())) + 2 * (gw + 2));
    EXPECT_FLOAT_EQ(solid->advance, 0);
    EXPECT_NEAR(solid->bearingX, box->minX - (gw + 2), 1e-4);
    const int x0 = int(std::lround(solid->u0 * 512)), y0 = int(std::lround(solid->v0 * 512));
    const int W = int(solid->w), H = int(solid->h);
    // Opaque across the outline's left edge, clear at the cell's corner and in the O's hollow.
    EXPECT_EQ(texel(atlas, x0 + gw + 2, y0 + H / 2), 255);
    EXPECT_EQ(texel(atlas, x0, y0), 0);
    EXPECT_EQ(texel(atlas, x0 + W / 2, y0 + H / 2), 0);

    const auto soft = atlas.rasterizeGloss(o.font, o.glyph, 32, gw, {1, o.glyph, 32, gw, 100}, 1);
    ASSERT_TRUE(soft);
    const int sx = int(std::lround(soft->u0 * 512)), sy = int(std::lround(soft->v0 * 512));
    // The outline's edge lies 6 columns in and the halo reaches 4 outwards, so column 2 is its
    // outer rim. Each halo is read from its own cell's origin.
    EXPECT_LT(texel(atlas, sx + 2, sy + H / 2), texel(atlas, x0 + 2, y0 + H / 2)) << "feathering fades the outer halo";
    EXPECT_EQ(atlas.glossMap.size(), 2u);

    const Glyph space = glyphOf(U' ', 32);
    const auto none = atlas.rasterizeGloss(space.font, space.glyph, 32, gw, {1, space.glyph, 32, gw, 0}, 0);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, Atlas::GMet{});

    DeviceContextScope scope(*GpuDevice::shared());
    ASSERT_TRUE(scope.ok());
    atlas.uploadPending(scope.gl());
    std::vector<uint8_t> back(size_t(512) * 512);
    scope.gl().glBindTexture(GL_TEXTURE_2D, atlas.texture());
    // Rows are read without padding. A width of 512 divides by the default alignment of 4 anyway,
    // but an odd width would not.
    scope.gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    scope.gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, back.data());
    scope.gl().glBindTexture(GL_TEXTURE_2D, 0);
    for (int y = y0; y < y0 + H; ++y)
        for (int x = x0; x < x0 + W; ++x) ASSERT_EQ(back[size_t(y) * 512 + size_t(x)], texel(atlas, x, y)) << x << "," << y;
}

TEST(FreeTypeFaces, EmbeddedFacesOpenFromTheirBytes) {
    const std::string dir = "/usr/share/fonts/truetype/liberation2/";
    auto serifBytes = std::make_shared<const std::vector<uint8_t>>(kestrilo::testing::readFileBytes(dir + "LiberationSerif-Regular.ttf"));
    auto sansBytes = std::make_shared<const std::vector<uint8_t>>(kestrilo::testing::readFileBytes(dir + "LiberationSans-Regular.ttf"));
    if (serifBytes->empty() || sansBytes->empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    const std::shared_ptr<kestrilo::FontBackend> backend = kestrilo::makeSystemFontBackend();
    const kestrilo::FontFaceRef serif = backend->faceFromBytes(serifBytes), sans = backend->faceFromBytes(sansBytes);
    ASSERT_TRUE(serif && sans);
    const std::shared_ptr<FreeTypeFace> ftSerif = FreeTypeFace::forFace(*serif), ftSans = FreeTypeFace::forFace(*sans);
    ASSERT_TRUE(ftSerif && ftSans);
    // Neither face was opened by path, so the lookup has to tell them apart by something else.
    EXPECT_NE(ftSerif, ftSans);
    const std::shared_ptr<FreeTypeFace> fromFile = FreeTypeFace::open(dir + "LiberationSerif-Regular.ttf", 0);
    ASSERT_TRUE(fromFile);
    const uint32_t a = serif->glyph(U'A');
    ASSERT_NE(a, 0u);
    // The index found through the in-memory face holds for the one from disk because both are the
    // same font; the sans face has to be asked for its own.
    const auto inMemory = ftSerif->box(a, 40), onDisk = fromFile->box(a, 40);
    ASSERT_TRUE(inMemory && onDisk);
    EXPECT_EQ(inMemory->minX, onDisk->minX);
    EXPECT_EQ(inMemory->maxX, onDisk->maxX);
    EXPECT_EQ(inMemory->maxY, onDisk->maxY);
    const auto sansBox = ftSans->box(sans->glyph(U'A'), 40);
    ASSERT_TRUE(sansBox);
    EXPECT_NE(sansBox->width(), inMemory->width()) << "each embedded face draws its own outlines";
    // The offsets bring the outline's minimum corner to the origin, so the letter falls inside the
    // 40 by 40 bitmap instead of being cut off.
    EXPECT_FALSE(ftSerif->coverage(a, 40, -inMemory->minX, -inMemory->minY, 40, 40).empty());
}
