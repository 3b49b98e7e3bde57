/*
 * Checks the byte layout and colour packing of the vertex records handed to the GPU, and the rules
 * for requesting buffers and textures. The colour tests pack floats to four bytes and read them
 * back, and the stride test measures real arrays at fixed offsets. The backend tests run against a
 * recording backend that counts the requests reaching it and keeps the uploaded bytes. Those
 * counts separate a request refused beforehand from one that the backend itself fails.
 */
#include "plots/GPUVertexRecords.h"

#include "foundation/Unicode.h"
#include "plots/RenderBackend.h"
#include "RecordingRenderBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace kestrilo;

// Gives the bytes in memory order, red first, so that expectations can be written as channel lists
// and not as an integer whose value depends on byte order.
std::array<uint8_t, 4> bytesOf(uint32_t packed) {
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &packed, 4);  // the order the GPU reads them in
    return bytes;
}

// A channel is scaled by 255 and rounded: 0.5 gives 127.5 and so 128, 0.25 gives 63.75 and so 64.
// Values below 0 become 0, values above 1 become 255, and infinity and a NaN channel also end at
// 255.
TEST(PackColor, ChannelsRoundHalvesUpAndClampOutOfRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        ColorRGBA color;
        std::array<uint8_t, 4> bytes;
    } rows[] = {
        {{1, 0.5f, 0, 1}, {255, 128, 0, 255}},
        {{0.2f, 0.2f, 0.2f, 1}, {51, 51, 51, 255}},
        {{-0.5f, 1.5f, nan, 0.25f}, {0, 255, 255, 64}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
        {{1.0f / 255, 254.0f / 255, -0.0f, std::numeric_limits<float>::infinity()}, {1, 254, 0, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.color.r << " " << row.color.g << " " << row.color.b);
        EXPECT_EQ(bytesOf(packColor(row.color)), row.bytes);
    }
}

// Packing keeps 256 levels a channel, so a colour read back may be off by half of 1/255, which is
// the 1/510 allowed here. Alpha 1 is a level of its own and returns exactly.
TEST(GeomVertexGPU, ColorReadsBackWithinHalfAStep) {
    GeomVertexGPU vertex({3, 4}, {1, 1, 1, 1});
    vertex.setColor({0.2f, 0.2f, 0.2f, 1});
    const ColorRGBA back = vertex.color();
    EXPECT_NEAR(back.r, 0.2f, 1.0 / 510);
    EXPECT_NEAR(back.g, 0.2f, 1.0 / 510);
    EXPECT_NEAR(back.b, 0.2f, 1.0 / 510);
    EXPECT_EQ(back.a, 1.0f);

    // The callback edits an unpacked copy that is then packed again. The untouched channels must
    // survive that round trip at 51, and the position must not move.
    vertex.modifyColor([](ColorRGBA& c) { c.a = 0; });
    EXPECT_EQ(bytesOf(vertex.packedColor), (std::array<uint8_t, 4>{51, 51, 51, 0}));
    EXPECT_EQ(vertex.position, (Float2{3, 4}));
}

TEST(GPUVertexRecords, ArraysHaveTheShaderStrides) {
    // The static_asserts fix each record; here the stride of real arrays as they are uploaded.
    std::vector<GeomVertexGPU> geom(3, GeomVertexGPU({1, 2}, {1, 0, 0, 1}));
    std::vector<PointVertexGPU> points(3, PointVertexGPU({1, 2}, {0.25f, 0.5f, 0.75f, 1}));
    // Elements 0 and 2 lie two strides apart, so 32 bytes means 16 for a geometry vertex, and 64
    // means 32 for a point vertex.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&geom[2]) - reinterpret_cast<const uint8_t*>(&geom[0]), 32);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&points[2]) - reinterpret_cast<const uint8_t*>(&points[0]), 64);

    // Reading through raw bytes pins the offset at which the shader finds the colour: byte 16 of a
    // point, as four floats.
    float colour[4];
    std::memcpy(colour, reinterpret_cast<const uint8_t*>(&points[1]) + 16, 16);
    EXPECT_EQ(colour[2], 0.75f);
    uint32_t packed = 0;
    // The packed colour follows the eight bytes of the position. Opaque red is the bytes 255, 0,
    // 0, 255, which give this integer in either byte order.
    std::memcpy(&packed, reinterpret_cast<const uint8_t*>(&geom[1]) + 8, 4);
    EXPECT_EQ(packed, 0xFF0000FFu);
}

TEST(TickGlyphAtlasSpec, HoldsTheTwentyFiveLabelCharacters) {
    // Characters are counted, not bytes: a superscript such as the minus below takes three bytes
    // in UTF-8, so the size of the string would be larger than 25.
    EXPECT_EQ(Unicode::characterCount(TickGlyphAtlasSpec::chars), 25);
    EXPECT_NE(TickGlyphAtlasSpec::chars.find("\u207B"), std::string_view::npos);  // superscript minus
    EXPECT_EQ(TickGlyphAtlasSpec::chars.find('x'), std::string_view::npos);
    EXPECT_EQ(TickGlyphAtlasSpec::dim, 512);
    EXPECT_EQ(TickGlyphAtlasSpec::fontPx, 28.0);
    EXPECT_EQ(TickGlyphAtlasSpec::pad, 3);
}

TEST(RenderBackend, BufferOfRecordsCopiesCountTimesStride) {
    plot_testing::RecordingRenderBackend backend;
    // An empty vector is turned down before the backend is asked, which is why the request count
    // stays at 0.
    EXPECT_FALSE(backend.makeBuffer(std::vector<GeomVertexGPU>{}).has_value());
    EXPECT_EQ(backend.bufferRequests, 0);

    const std::vector<GeomVertexGPU> geom(3, GeomVertexGPU({1, 2}, {1, 0.5f, 0, 1}));
    const auto geomBuffer = backend.makeBuffer(geom);
    ASSERT_TRUE(geomBuffer.has_value());
    EXPECT_EQ(geomBuffer->byteLength, 48);
    const auto& stored = plot_testing::RecordingRenderBackend::stored(geomBuffer->handle);
    ASSERT_EQ(stored.bytes.size(), 48u);
    EXPECT_EQ(std::memcmp(stored.bytes.data(), geom.data(), 48), 0);

    const auto pointBuffer = backend.makeBuffer(std::vector<PointVertexGPU>(3));
    ASSERT_TRUE(pointBuffer.has_value());
    EXPECT_EQ(pointBuffer->byteLength, 96);

    const auto copy = *pointBuffer;  // copies share the backend object
    EXPECT_EQ(copy.handle.get(), pointBuffer->handle.get());
}

// A null pointer or a length that is not positive never reaches the backend. A texture needs
// positive sides and exactly width x height x 4 bytes: 2 x 2 takes 16, so 15 and 17 are both
// refused. A side of 0 is refused even where the byte count of 0 would match.
TEST(RenderBackend, RefusedRequestsGiveNothing) {
    plot_testing::RecordingRenderBackend backend;
    const uint8_t byte = 7;
    EXPECT_FALSE(backend.makeBuffer(&byte, 0).has_value());
    EXPECT_FALSE(backend.makeBuffer(&byte, -3).has_value());
    EXPECT_FALSE(backend.makeBuffer(nullptr, 4).has_value());
    EXPECT_EQ(backend.bufferRequests, 0);

    struct Row {
        size_t bytes;
        int64_t width, height;
        bool made;
    } rows[] = {
        {16, 2, 2, true},  {15, 2, 2, false}, {17, 2, 2, false}, {0, 0, 5, false},
        {20, 5, 0, false}, {4, 1, 1, true},   {0, -1, -1, false},
        {16, int64_t{1} << 62, 4, false},  // the byte count overflows: refused, not wrapped
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.bytes << " bytes " << row.width << "x" << row.height);
        const auto texture = backend.makeTexture(std::vector<uint8_t>(row.bytes, 9), row.width, row.height);
        ASSERT_EQ(texture.has_value(), row.made);
        if (!texture) continue;
        EXPECT_EQ(texture->pixelWidth, row.width);
        EXPECT_EQ(texture->pixelHeight, row.height);
    }
    // Two rows are valid, and no other row may have reached the backend.
    EXPECT_EQ(backend.textureRequests, 2);

    // Both requests below are well formed, so the empty results come from the backend's own
    // failure and must be passed on to the caller.
    backend.failing = true;
    EXPECT_FALSE(backend.makeBuffer(&byte, 1).has_value());
    EXPECT_FALSE(backend.makeTexture(std::vector<uint8_t>(4), 1, 1).has_value());
}

}  // namespace
