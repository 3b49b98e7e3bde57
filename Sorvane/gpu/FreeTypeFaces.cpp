/*
 * Turns glyph outlines into bounding boxes, 8-bit coverage bitmaps and cairo paths, through a
 * FreeType library and face that each object owns. A face is opened from a path or from bytes in
 * memory, and forFace picks between the two and keeps the result by identity. The drawing calls
 * then share one pattern: take the lock, have State::load put the outline in the face's glyph
 * slot, and finish with it before the lock goes. FreeType counts in 1/64 pixel, hence the factors
 * of 64.
 */
#include "gpu/FreeTypeFaces.h"

#include "foundation/NumberText.h"
#include "text/FontBackend.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_BITMAP_H
#include <cairo.h>

#include <cmath>
#include <map>
#include <mutex>

namespace sorvane {

struct FreeTypeFace::State {
    std::mutex lock;  // guards library and face
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // a face opened from memory reads them for its life

    // The glyph's unhinted outline at px in the face's slot; null when it has none.
    FT_Outline* load(uint32_t glyph, double px) {
        // Written as a negation so that NaN is refused along with zero and negatives.
        if (!(px > 0) || px > 4096) return nullptr;
        // At 72 dpi a point is a pixel, so px 12.5 goes in as 800.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(px * 64)), 72, 72) != 0) return nullptr;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT) != 0) return nullptr;
        // A blank glyph such as a space has no points, so callers see it as they see a failed
        // load.
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) return nullptr;
        // Points into the slot, which the next load overwrites; the caller must hold the lock
        // until it is done with it.
        return &face->glyph->outline;
    }
};

FreeTypeFace::FreeTypeFace(std::unique_ptr<State> state) : state_(std::move(state)) {}

FreeTypeFace::~FreeTypeFace() {
    // The face goes before the library that made it; bytes, a member of the state, outlives both.
    // Either handle is null when opening stopped early.
    if (state_->face) FT_Done_Face(state_->face);
    if (state_->library) FT_Done_FreeType(state_->library);
}

std::shared_ptr<FreeTypeFace> FreeTypeFace::open(const std::string& path, int64_t index) {
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0) return nullptr;
    // Owned from here on, so the early returns below release the library through the destructor.
    std::shared_ptr<FreeTypeFace> face(new FreeTypeFace(std::move(state)));
    if (FT_New_Face(face->state_->library, path.c_str(), FT_Long(index), &face->state_->face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face->state_->face)) return nullptr;
    return face;
}

std::shared_ptr<FreeTypeFace> FreeTypeFace::openMemory(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (!bytes || bytes->empty() || bytes->size() > 0x7fffffff) return nullptr;
    auto state = std::make_unique<State>();
    if (FT_Init_FreeType(&state->library) != 0) return nullptr;
    state->bytes = std::move(bytes);
    std::shared_ptr<FreeTypeFace> face(new FreeTypeFace(std::move(state)));
    const std::vector<uint8_t>& data = *face->state_->bytes;
    if (FT_New_Memory_Face(face->state_->library, data.data(), FT_Long(data.size()), 0, &face->state_->face) != 0) return nullptr;
    if (!FT_IS_SCALABLE(face->state_->face)) return nullptr;
    return face;
}

// The lock is held while opening, so two threads asking for one identity open it once. A null
// result is kept too, and a failed face is not tried again.
std::shared_ptr<FreeTypeFace> FreeTypeFace::forFace(const kestrilo::FontFace& source) {
    static std::mutex lock;
    static auto* opened = new std::map<std::string, std::shared_ptr<FreeTypeFace>>;  // for the process
    const std::string& identity = source.identity();
    std::lock_guard<std::mutex> guard(lock);
    if (auto it = opened->find(identity); it != opened->end()) return it->second;
    std::shared_ptr<FreeTypeFace> face;
    // The last '#' splits path from index, so "/a#b.ttf#2" gives "/a#b.ttf" and 2.
    const size_t hash = identity.rfind('#');
    if (auto bytes = source.fileBytes()) {
        face = openMemory(std::move(bytes));
    } else if (hash != std::string::npos && hash > 0) {
        const std::optional<int64_t> index = kestrilo::NumberText::parseInt64(std::string_view(identity).substr(hash + 1));
        // FreeType reads bits above the low 16 as a named instance and a negative index as a mere
        // probe; the range keeps both out.
        if (index && *index >= 0 && *index <= 0xFFFF) face = open(identity.substr(0, hash), *index);
    }
    opened->emplace(identity, face);
    return face;
}

std::optional<GlyphBox> FreeTypeFace::box(uint32_t glyph, double px) {
    std::lock_guard<std::mutex> guard(state_->lock);
    FT_Outline* outline = state_->load(glyph, px);
    if (!outline) return std::nullopt;
    FT_BBox bbox;
    if (FT_Outline_Get_BBox(outline, &bbox) != 0) return std::nullopt;
    return GlyphBox{bbox.xMin / 64.0, bbox.yMin / 64.0, bbox.xMax / 64.0, bbox.yMax / 64.0};
}

std::vector<uint8_t> FreeTypeFace::coverage(uint32_t glyph, double px, double dx, double dy, int w, int h) {
    // Multiplied in 64 bits so it cannot overflow; 8192 by 8192 is the largest square let through.
    if (w < 1 || h < 1 || int64_t(w) * h > (int64_t(1) << 26)) return {};
    std::lock_guard<std::mutex> guard(state_->lock);
    FT_Outline* outline = state_->load(glyph, px);
    if (!outline) return {};
    // Shifts the slot's own outline, which is harmless as each call loads it afresh. Offsets round
    // to 1/64 pixel: 0.3 becomes 19/64.
    FT_Outline_Translate(outline, FT_Pos(std::lround(dx * 64)), FT_Pos(std::lround(dy * 64)));
    std::vector<uint8_t> pixels(size_t(w) * size_t(h), 0);
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = unsigned(h);
    bitmap.width = unsigned(w);
    bitmap.pitch = w;  // positive: the first row is the top
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(state_->library, outline, &bitmap) != 0) return {};
    return pixels;
}

namespace {

struct PathSink {
    cairo_t* cr;
    double dx, dy;
    // The current point, kept because a conic's conversion needs its start.
    double lastX = 0, lastY = 0;
    double x(const FT_Vector* v) const { return v->x / 64.0 + dx; }
    double y(const FT_Vector* v) const { return v->y / 64.0 + dy; }
};

int pathMoveTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<PathSink*>(user);
    // FreeType does not report a contour's end, so each move closes the one before; appendPath
    // closes the last.
    cairo_close_path(s->cr);
    s->lastX = s->x(to), s->lastY = s->y(to);
    cairo_move_to(s->cr, s->lastX, s->lastY);
    return 0;
}

int pathLineTo(const FT_Vector* to, void* user) {
    auto* s = static_cast<PathSink*>(user);
    s->lastX = s->x(to), s->lastY = s->y(to);
    cairo_line_to(s->cr, s->lastX, s->lastY);
    return 0;
}

int pathConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<PathSink*>(user);
    const double cx = s->x(control), cy = s->y(control), x = s->x(to), y = s->y(to);
    // Cairo has only cubics, so each control point lies two thirds of the way from an end to the
    // conic's control. With x from 0 to 6 and control 3, they fall at 2 and 4.
    cairo_curve_to(s->cr, s->lastX + 2.0 / 3.0 * (cx - s->lastX), s->lastY + 2.0 / 3.0 * (cy - s->lastY),
                   x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y), x, y);
    s->lastX = x, s->lastY = y;
    return 0;
}

int pathCubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* s = static_cast<PathSink*>(user);
    s->lastX = s->x(to), s->lastY = s->y(to);
    cairo_curve_to(s->cr, s->x(c1), s->y(c1), s->x(c2), s->y(c2), s->lastX, s->lastY);
    return 0;
}

}  // namespace

bool FreeTypeFace::appendPath(uint32_t glyph, double px, double dx, double dy, cairo_t* cr) {
    std::lock_guard<std::mutex> guard(state_->lock);
    FT_Outline* outline = state_->load(glyph, px);
    if (!outline) return false;
    const FT_Outline_Funcs funcs = {pathMoveTo, pathLineTo, pathConicTo, pathCubicTo, 0, 0};
    PathSink sink{cr, dx, dy};
    if (FT_Outline_Decompose(outline, &funcs, &sink) != 0) return false;
    cairo_close_path(cr);
    return true;
}

}  // namespace sorvane
