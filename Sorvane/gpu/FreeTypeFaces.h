#pragma once
// FreeType faces for the glyph atlases, opened from the files of the text subsystem's faces, one
// lock (and one FreeType library) per face so that two threads never share a FreeType object.
// Coordinates are pixels, y up from the baseline; outlines are unhinted.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace kestrilo {
class FontFace;
}

namespace sorvane {

struct GlyphBox {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    double width() const { return maxX - minX; }
    double height() const { return maxY - minY; }
};

class FreeTypeFace {
public:
    ~FreeTypeFace();
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    // The face of a text-subsystem face: from its font file ("path#index"), or from the bytes of a
    // face made from memory (an embedded font); null when FreeType cannot open it. Opened once per
    // identity.
    static std::shared_ptr<FreeTypeFace> forFace(const kestrilo::FontFace& face);
    static std::shared_ptr<FreeTypeFace> open(const std::string& path, int64_t index);
    static std::shared_ptr<FreeTypeFace> openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes);

    // The glyph's outline box at px pixels an em; none for a glyph without one (a space) or one
    // that cannot be loaded.
    std::optional<GlyphBox> box(uint32_t glyph, double px);
    // Anti-aliased coverage (0 none, 255 full) of the outline moved by (dx, dy), into a w × h
    // bitmap whose bottom-left corner is the origin; rows top first. Empty when it cannot be drawn.
    std::vector<uint8_t> coverage(uint32_t glyph, double px, double dx, double dy, int w, int h);
    // Appends the outline, moved by (dx, dy), to a Cairo path in the context's user space.
    bool appendPath(uint32_t glyph, double px, double dx, double dy, cairo_t* cr);

private:
    struct State;
    explicit FreeTypeFace(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace sorvane
