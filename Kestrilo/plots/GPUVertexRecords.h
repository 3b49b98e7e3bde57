#pragma once
// Vertex records the core fills and the GPU views upload byte for byte. Their layouts are a contract
// with the shaders: the offsets and strides asserted below must not change.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace kestrilo {

struct Float2 {
    float x = 0, y = 0;
    bool operator==(const Float2&) const = default;
};

// Red, green, blue, alpha, each 0...1 unless a caller says otherwise.
struct ColorRGBA {
    float r = 0, g = 0, b = 0, a = 0;
    bool operator==(const ColorRGBA&) const = default;
};

// A plot area (x, y, w, h) in pixels of the plot tile, y downwards.
struct PlotAreaGPU {
    float x = 0, y = 0, w = 1, h = 1;
    bool operator==(const PlotAreaGPU&) const = default;
};

// Each channel to 0...255 (not below 0, 255 from 1 up and for not-a-number, halves away from zero);
// red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, so the bytes in memory read R, G, B, A.
uint32_t packColor(ColorRGBA color);

// One vertex of a solid-colour triangle; triangles are consecutive triples.
struct alignas(8) GeomVertexGPU {
    Float2 position;
    uint32_t packedColor = 0;
    uint32_t unused = 0;  // bytes 12-15 carry nothing; zeroed so uploads are deterministic

    GeomVertexGPU() = default;
    GeomVertexGPU(Float2 position, ColorRGBA color) : position(position), packedColor(packColor(color)) {}

    // Each byte times the float nearest to 1/255.
    ColorRGBA color() const;
    void setColor(ColorRGBA color) { packedColor = packColor(color); }
    template <class Edit>
    void modifyColor(Edit&& edit) {
        ColorRGBA value = color();
        edit(value);
        setColor(value);
    }

    bool operator==(const GeomVertexGPU& other) const {
        return position == other.position && packedColor == other.packedColor;
    }
};
static_assert(sizeof(GeomVertexGPU) == 16 && alignof(GeomVertexGPU) == 8);
static_assert(offsetof(GeomVertexGPU, position) == 0 && offsetof(GeomVertexGPU, packedColor) == 8);

// One dot of a dot or pseudocolour plot; the dot size is the view's, not the record's.
struct alignas(16) PointVertexGPU {
    Float2 position;
    float unused[2] = {0, 0};  // bytes 8-15 carry nothing
    ColorRGBA color;

    PointVertexGPU() = default;
    PointVertexGPU(Float2 position, ColorRGBA color) : position(position), color(color) {}

    bool operator==(const PointVertexGPU& other) const {
        return position == other.position && color == other.color;
    }
};
static_assert(sizeof(PointVertexGPU) == 32 && alignof(PointVertexGPU) == 16);
static_assert(offsetof(PointVertexGPU, position) == 0 && offsetof(PointVertexGPU, color) == 16);

// One vertex of a textured tick-label glyph quad; the view draws labels in one fixed colour.
struct GlyphVertexGPU {
    Float2 position;
    Float2 uv;  // into the tick glyph atlas, 0...1
    bool operator==(const GlyphVertexGPU&) const = default;
};
static_assert(sizeof(GlyphVertexGPU) == 16);
static_assert(offsetof(GlyphVertexGPU, position) == 0 && offsetof(GlyphVertexGPU, uv) == 8);

// The box of one character in the tick glyph atlas. A box's width is the character's advance.
struct GlyphMetrics {
    float u0 = 0, v0 = 0;          // texture coordinates of the box's top-left corner
    float u1 = 0, v1 = 0;          // and of its bottom-right corner
    float width = 0, height = 0;   // atlas pixels at TickGlyphAtlasSpec::fontPx

    GlyphMetrics() = default;
    GlyphMetrics(float u0, float v0, float u1, float v1, float width, float height)
        : u0(u0), v0(v0), u1(u1), v1(v1), width(width), height(height) {}
    bool operator==(const GlyphMetrics&) const = default;
};

// The atlas builder's metrics by character (a Unicode code point); a character without an entry
// is left out of a label's geometry.
using GlyphMetricsTable = std::unordered_map<char32_t, GlyphMetrics>;

namespace TickGlyphAtlasSpec {
// Digits, full stop, hyphen-minus, K, M, superscript digits and superscript minus (UTF-8).
inline constexpr std::string_view chars = "0123456789.-KM\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079\u207B";
inline constexpr int64_t dim = 512;     // edge of the square atlas, pixels
inline constexpr double fontPx = 28.0;  // glyph rasterisation size, pixels
inline constexpr int64_t pad = 3;       // gap between glyph boxes, pixels
}  // namespace TickGlyphAtlasSpec

}  // namespace kestrilo
