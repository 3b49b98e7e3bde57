#pragma once
// The two glyph atlases. GlyphAtlas holds the tick-label characters of the plot view, drawn once;
// AnnotGlyphAtlas is filled on demand with annotation glyphs and their halos, shelf by shelf, and
// is reset whole when full. Both keep their image on the CPU and upload it on the GUI thread.
#include "gpu/GpuDevice.h"
#include "plots/GPUVertexRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrilo {
class FontFace;
struct FontRef;
}

namespace sorvane {

class FreeTypeFace;

class GlyphAtlas {
public:
    // The characters of TickGlyphAtlasSpec drawn white on black from face; none when the face
    // cannot be drawn from.
    static std::shared_ptr<GlyphAtlas> make(const kestrilo::FontFace& face);
    // From "Helvetica" (its installed look-alike); made once, from any thread; null when no face.
    static std::shared_ptr<GlyphAtlas> shared();

    ~GlyphAtlas();

    const double fontSize = kestrilo::TickGlyphAtlasSpec::fontPx;
    const kestrilo::GlyphMetricsTable& metrics() const { return metrics_; }
    // 512 × 512 bytes of grey, rows top first.
    const std::vector<uint8_t>& image() const { return image_; }
    // The mipmapped R8 texture, made on first call; 0 when it cannot be made. GUI thread, with a
    // context of the group current.
    uint32_t texture(GL& gl);

private:
    GlyphAtlas() = default;
    kestrilo::GlyphMetricsTable metrics_;
    std::vector<uint8_t> image_;
    uint32_t texture_ = 0;
    bool textureTried_ = false;
};

class AnnotGlyphAtlas {
public:
    // px: the size drawn, in sixteenths of a pixel. phase: where the pen lies within its device
    // pixel, in quarters, as a rasteriser places glyphs.
    static constexpr int kPxSteps = 16;
    struct GKey {
        uint16_t font = 0, glyph = 0, px = 0, phase = 0;
        bool operator==(const GKey&) const = default;
    };
    static constexpr int kPhases = 4;
    struct GKeyG {
        uint16_t font = 0, glyph = 0, px = 0, gw = 0, fe = 0;
        bool operator==(const GKeyG&) const = default;
    };
    struct GMet {
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
        float bearingX = 0;  // left edge of the cell from the pen, atlas pixels
        float top = 0;       // top edge of the cell above the baseline
        float w = 0, h = 0;  // cell size in texels, margin included
        float advance = 0;   // 0 for halos
        bool operator==(const GMet&) const = default;
    };
    struct KeyHash {
        size_t operator()(const GKey& k) const noexcept {
            return ((size_t(k.font) << 32) ^ (size_t(k.glyph) << 16) ^ k.px) * 5 + k.phase;
        }
        size_t operator()(const GKeyG& k) const noexcept {
            return ((size_t(k.font) << 48) ^ (size_t(k.glyph) << 32) ^ (size_t(k.px) << 16) ^ k.gw) * 31 + k.fe;
        }
    };

    // An empty atlas with a dim × dim R8 texture; none when the texture cannot be made. GUI thread,
    // with a context of the group current.
    static std::unique_ptr<AnnotGlyphAtlas> make(GL& gl, int dim);
    ~AnnotGlyphAtlas();

    void reset();
    // Draws one glyph of font at px into a free cell, stores and returns its metrics; none when
    // the atlas is full or the glyph cannot be drawn.
    std::optional<GMet> rasterize(const kestrilo::FontRef& font, uint16_t glyph, double px, const GKey& key);
    // The halo of one glyph, gw pixels wide on each side, feathered by feather (0...1).
    std::optional<GMet> rasterizeGloss(const kestrilo::FontRef& font, uint16_t glyph, double px, int gw, const GKeyG& key,
                                       float feather);
    // Sends the cells drawn since the last call to the texture. GUI thread, context current.
    void uploadPending(GL& gl);

    uint32_t texture() const { return texture_; }
    int64_t generation() const { return generation_; }
    int dim() const { return dim_; }
    const std::vector<uint8_t>& buf() const { return buf_; }
    int cx() const { return cx_; }
    int cy() const { return cy_; }
    int rowH() const { return rowH_; }
    std::unordered_map<GKey, GMet, KeyHash> map;
    std::unordered_map<GKeyG, GMet, KeyHash> glossMap;

private:
    struct Cell {
        int x, y, w, h;
    };
    explicit AnnotGlyphAtlas(int dim) : dim_(dim), buf_(size_t(dim) * size_t(dim), 0) {}
    // Shelf placement of a w × h cell; none when the atlas is full.
    std::optional<Cell> place(int w, int h);
    void store(const Cell& cell, const std::vector<uint8_t>& pixels);
    GMet cellMetrics(const Cell& cell) const;

    int dim_;
    std::vector<uint8_t> buf_;
    uint32_t texture_ = 0;
    int64_t generation_ = 0;
    int cx_ = 1, cy_ = 1, rowH_ = 0;
    std::vector<Cell> pending_;
};

}  // namespace sorvane
