/*
 * Rasterises glyphs into single-channel coverage atlases. The tick atlas draws a fixed set of
 * characters once into a square image and uploads it, with mipmaps, when its texture is first
 * asked for. The annotation atlas grows on demand: place finds a cell, the rasteriser fills it,
 * store copies it into the CPU buffer and queues it, and cellMetrics gives the coordinates kept in
 * the maps. uploadPending must run before a draw that uses newly stored cells. Both pack in rows,
 * and failed attempts put the row cursor back when a cell was taken but not filled.
 */
#include "gpu/GlyphAtlas.h"

#include "foundation/Unicode.h"
#include "gpu/FreeTypeFaces.h"
#include "text/AnnotFontResolver.h"
#include "text/FontBackend.h"

#include <QOpenGLFunctions_4_3_Core>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvane {
namespace {

constexpr int kTickDim = int(kestrilo::TickGlyphAtlasSpec::dim);
constexpr int kTickPad = int(kestrilo::TickGlyphAtlasSpec::pad);

// Decodes UTF-8 by hand. The lead byte gives the length and the high bits, and each following byte
// adds six: E2 88 92 starts as 2, becomes 0x88, then 0x2212. The text is taken to be well formed.
std::vector<char32_t> tickCharacters() {
    std::vector<char32_t> out;
    const std::string_view text = kestrilo::TickGlyphAtlasSpec::chars;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length && i + size_t(k) < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += size_t(length);
    }
    return out;
}

// A NaN or infinite size must be stopped here, since converting it to int later would be
// undefined.
bool usableBox(const GlyphBox& box) { return std::isfinite(box.width()) && std::isfinite(box.height()); }

// A glyph thinner than a pixel across (a hyphen, a minus, the stem of a small i) covers one pixel
// wholly wherever it runs, as a stroke does: each column (row) of a flat (narrow) glyph is scaled
// until its coverage adds up to a full pixel.
void fillThinGlyph(std::vector<uint8_t>& pixels, int w, int h, bool narrow, bool flat) {
    // A line with no coverage is left empty, which also avoids dividing by zero, and one that
    // already adds up to 255 is kept. Otherwise its pixels are scaled in proportion: 0, 51, 51, 0
    // sums to 102 and becomes 0, 127, 127, 0.
    const auto fill = [&](int lines, int along, auto at) {
        for (int i = 0; i < lines; ++i) {
            int sum = 0;
            for (int j = 0; j < along; ++j) sum += at(i, j);
            if (sum <= 0 || sum >= 255) continue;
            for (int j = 0; j < along; ++j) at(i, j) = uint8_t(std::min(255, at(i, j) * 255 / sum));
        }
    };
    // A flat glyph is summed down its columns, a narrow one along its rows. A dot that is both
    // goes through the two in turn: a lone pixel of 64 becomes 255 in the column pass, and the row
    // pass leaves it.
    if (flat) fill(w, h, [&](int c, int r) -> uint8_t& { return pixels[size_t(r) * size_t(w) + size_t(c)]; });
    if (narrow) fill(h, w, [&](int r, int c) -> uint8_t& { return pixels[size_t(r) * size_t(w) + size_t(c)]; });
}

}  // namespace

// Packs the characters left to right in rows that climb from the bottom of the image. A character
// the face lacks gets no metrics entry; null is returned only when the face cannot be opened.
std::shared_ptr<GlyphAtlas> GlyphAtlas::make(const kestrilo::FontFace& face) {
    const std::shared_ptr<FreeTypeFace> ft = FreeTypeFace::forFace(face);
    if (!ft) return nullptr;
    std::shared_ptr<GlyphAtlas> atlas(new GlyphAtlas);
    atlas->image_.assign(size_t(kTickDim) * kTickDim, 0);  // black; glyphs in white
    const double px = kestrilo::TickGlyphAtlasSpec::fontPx;
    int x = kTickPad, y = kTickPad, rowHeight = 0;  // y upwards from the bottom
    for (char32_t ch : tickCharacters()) {
        const uint32_t glyph = face.glyph(ch);  // every character here is one UTF-16 unit
        if (glyph == 0) continue;
        const GlyphBox box = ft->box(glyph, px).value_or(GlyphBox{});
        if (!usableBox(box)) continue;
        // At least one pixel of glyph plus a one-pixel margin on either side: a width of 6.3 gives
        // 7 + 2 = 9.
        const int w = std::max(int(std::ceil(box.width())), 1) + 2;
        const int h = std::max(int(std::ceil(box.height())), 1) + 2;
        // The row is full, so the next one starts above the tallest cell of this one.
        if (x + w + kTickPad > kTickDim) {
            y = y + rowHeight + kTickPad;
            x = kTickPad;
            rowHeight = h;
        } else {
            rowHeight = std::max(rowHeight, h);
        }
        // The glyph's box sits one pixel inside its cell.
        const std::vector<uint8_t> cell = ft->coverage(glyph, px, 1 - box.minX, 1 - box.minY, w, h);
        // The packing counts y upwards while image rows run top first, so the cell's top edge is
        // found from the far side.
        const int topRow = kTickDim - y - h;
        // Rows and columns outside the image are dropped, so the copy cannot write past its end.
        for (int r = 0; r < h && !cell.empty(); ++r) {
            const int row = topRow + r;
            if (row < 0 || row >= kTickDim) continue;
            for (int c = 0; c < w && x + c < kTickDim; ++c)
                atlas->image_[size_t(row) * kTickDim + size_t(x + c)] = cell[size_t(r) * size_t(w) + size_t(c)];
        }
        // Texture coordinates as left, top, right, bottom, with v measured down from the first row
        // to match the order of the upload, then the cell's size in pixels.
        atlas->metrics_[ch] = kestrilo::GlyphMetrics(float(x) / kTickDim, float(kTickDim - y - h) / kTickDim,
                                                     float(x + w) / kTickDim, float(kTickDim - y) / kTickDim, float(w),
                                                     float(h));
        x = x + w + kTickPad;
    }
    return atlas;
}

// The first call makes the atlas and later ones return the same result, a null one included, so a
// missing font is not looked up again.
std::shared_ptr<GlyphAtlas> GlyphAtlas::shared() {
    static const std::shared_ptr<GlyphAtlas> atlas = [] {
        static const std::shared_ptr<kestrilo::FontBackend> fonts = kestrilo::makeSystemFontBackend();
        kestrilo::FontFaceRef face = fonts->namedFace("Helvetica", false, false);
        return face ? make(*face) : nullptr;
    }();
    return atlas;
}

GlyphAtlas::~GlyphAtlas() { GpuDevice::deferDeletion(GpuDevice::NameKind::texture, texture_); }

uint32_t GlyphAtlas::texture(GL& gl) {
    if (textureTried_) return texture_;
    // Set before the attempt, so a failure stays at 0 and is not retried on later frames.
    textureTried_ = true;
    // Counts the levels down to 1 × 1, which glTexStorage2D must be told in advance because its
    // storage is immutable. A side of 1024 would give 11.
    int levels = 1;
    for (int side = kTickDim; side > 1; side /= 2) ++levels;
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, levels, GL_R8, kTickDim, kTickDim);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kTickDim, kTickDim, GL_RED, GL_UNSIGNED_BYTE, image_.data());
    // Must follow the upload of level 0, from which the smaller levels are computed.
    gl.glGenerateMipmap(GL_TEXTURE_2D);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteTextures(1, &texture_);
        texture_ = 0;
    }
    return texture_;
}

// The texture's texels are undefined at first; they get values cell by cell in uploadPending. Null
// when dim is out of range or GL refuses the storage.
std::unique_ptr<AnnotGlyphAtlas> AnnotGlyphAtlas::make(GL& gl, int dim) {
    if (dim < 4 || dim > 16384) return nullptr;
    std::unique_ptr<AnnotGlyphAtlas> atlas(new AnnotGlyphAtlas(dim));
    gl.glGenTextures(1, &atlas->texture_);
    gl.glBindTexture(GL_TEXTURE_2D, atlas->texture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_R8, dim, dim);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR || atlas->texture_ == 0) {
        gl.glDeleteTextures(1, &atlas->texture_);
        return nullptr;
    }
    return atlas;
}

AnnotGlyphAtlas::~AnnotGlyphAtlas() { GpuDevice::deferDeletion(GpuDevice::NameKind::texture, texture_); }

// Empties the atlas for refilling from the first row. Coordinates handed out earlier are void
// afterwards, which the raised generation number makes detectable.
void AnnotGlyphAtlas::reset() {
    std::fill(buf_.begin(), buf_.end(), 0);
    cx_ = 1, cy_ = 1, rowH_ = 0;
    map.clear();
    glossMap.clear();
    pending_.clear();  // the texture keeps its old texels; nothing refers to them any more
    ++generation_;
}

// Finds room for a w × h cell, opening a new row when this one is full: with dim_ 64 and cx_ 50, a
// width of 20 needs 71, so the cell goes to column 1 below the tallest cell so far. It raises the
// row's height but leaves cx_ for store to advance, so a caller that gives up must restore the
// cursor.
std::optional<AnnotGlyphAtlas::Cell> AnnotGlyphAtlas::place(int w, int h) {
    if (cx_ + w + 1 > dim_) {
        cx_ = 1;
        cy_ = cy_ + rowH_ + 1;
        rowH_ = 0;
    }
    if (cy_ + h + 1 > dim_ || w + 2 > dim_) return std::nullopt;
    rowH_ = std::max(rowH_, h);
    return Cell{cx_, cy_, w, h};
}

// Expects cell.w * cell.h bytes, top row first, for a cell just returned by place. Advancing cx_
// past the cell and one spare texel is what finally claims the space.
void AnnotGlyphAtlas::store(const Cell& cell, const std::vector<uint8_t>& pixels) {
    for (int r = 0; r < cell.h; ++r)
        std::copy_n(pixels.begin() + ptrdiff_t(r) * cell.w, cell.w, buf_.begin() + ptrdiff_t(cell.y + r) * dim_ + cell.x);
    pending_.push_back(cell);
    cx_ = cell.x + cell.w + 1;
}

// Fills in the coordinates and size; bearing, top and advance are left to the caller.
AnnotGlyphAtlas::GMet AnnotGlyphAtlas::cellMetrics(const Cell& cell) const {
    const float d = float(dim_);
    GMet m;
    m.u0 = float(cell.x) / d, m.v0 = float(cell.y) / d;
    m.u1 = float(cell.x + cell.w) / d, m.v1 = float(cell.y + cell.h) / d;
    m.w = float(cell.w), m.h = float(cell.h);
    return m;
}

// Gives the metrics of a glyph drawn at the pen phase in key. Empty results are not cached, so the
// same glyph can be tried again, for instance after a reset; a blank is cached.
std::optional<AnnotGlyphAtlas::GMet> AnnotGlyphAtlas::rasterize(const kestrilo::FontRef& font, uint16_t glyph, double px,
                                                                const GKey& key) {
    if (!font.face) return std::nullopt;
    const std::shared_ptr<FreeTypeFace> ft = FreeTypeFace::forFace(*font.face);
    if (!ft) return std::nullopt;
    const GlyphBox box = ft->box(glyph, px).value_or(GlyphBox{});
    // Only a glyph without area is a space: a hyphen or an i thinner than half a pixel still shows,
    // faintly, as a rasteriser shows it.
    if (!usableBox(box) || !(box.width() > 0) || !(box.height() > 0)) {
        GMet blank;
        blank.advance = float(font.advancePx(glyph));
        map[key] = blank;  // a space: never drawn again
        return blank;
    }
    // The cell lies on whole pixels from the pen's pixel and the baseline, the outline within it
    // shifted by the pen's phase: glyphs keep their spacing and one baseline at any size.
    // A glyph thinner than a pixel across is centred on a pixel's middle that way, so that the one
    // pixel it covers holds it whole (a minus sign never smeared over two rows into an equals sign).
    const bool narrow = box.width() < 1, flat = box.height() < 1;
    // The phase is a fraction of a pixel: were kPhases 4, phase 1 would shift the outline by 0.25.
    double shiftX = double(key.phase % kPhases) / kPhases, shiftY = 0;
    // With a shift of 0.25 and an outline from 0.5 to 1.1, the centre is 1.05; adding 0.45 moves
    // it to 1.5, and the outline then runs from 1.2 to 1.8, within one pixel.
    if (narrow) {
        const double centre = shiftX + (box.minX + box.maxX) / 2;
        shiftX += std::floor(centre) + 0.5 - centre;
    }
    // The same for rows: a bar from 3.8 to 4.4 has its centre at 4.1 and moves up 0.4, to 4.2 to
    // 4.8. Other glyphs keep shiftY at 0 and so stay on the baseline.
    if (flat) {
        const double centre = (box.minY + box.maxY) / 2;
        shiftY = std::floor(centre) + 0.5 - centre;
    }
    // Whole-pixel bounds with one pixel to spare on each side: the bar from 4.2 to 4.8 gets bottom
    // 3 and top 6, three rows.
    const double left = std::floor(shiftX + box.minX) - 1, bottom = std::floor(shiftY + box.minY) - 1;
    const double right = std::ceil(shiftX + box.maxX) + 1, top = std::ceil(shiftY + box.maxY) + 1;
    // Checked while still in double, before the conversion to int.
    if (right - left > 4096 || top - bottom > 4096) return std::nullopt;
    const int w = int(right - left), h = int(top - bottom);
    // place may open a new row or raise the current one, so the cursor is saved first and put back
    // if no coverage comes out.
    const int savedX = cx_, savedY = cy_, savedRow = rowH_;
    const std::optional<Cell> cell = place(w, h);
    if (!cell) return std::nullopt;
    std::vector<uint8_t> pixels = ft->coverage(glyph, px, shiftX - left, shiftY - bottom, w, h);
    if (pixels.empty()) {
        cx_ = savedX, cy_ = savedY, rowH_ = savedRow;
        return std::nullopt;
    }
    fillThinGlyph(pixels, w, h, narrow, flat);
    store(*cell, pixels);
    GMet m = cellMetrics(*cell);
    // Both are whole numbers relative to the pen's pixel and the baseline. The shift is already in
    // the pixels and must not be added again when the quad is placed.
    m.bearingX = float(left);
    m.top = float(top);
    m.advance = float(font.advancePx(glyph));
    map[key] = m;
    return m;
}

// Draws a halo by stroking the glyph's outline eight times with cairo, and caches it in glossMap
// apart from the plain glyphs. Unlike rasterize it uses no pen phase, and a face that cannot be
// opened is cached as having no halo.
std::optional<AnnotGlyphAtlas::GMet> AnnotGlyphAtlas::rasterizeGloss(const kestrilo::FontRef& font, uint16_t glyph, double px,
                                                                     int gw, const GKeyG& key, float feather) {
    const std::shared_ptr<FreeTypeFace> ft = font.face ? FreeTypeFace::forFace(*font.face) : nullptr;
    const std::optional<GlyphBox> box = ft ? ft->box(glyph, px) : std::nullopt;
    if (!box || !usableBox(*box) || box->width() <= 0 || box->height() <= 0) {
        glossMap[key] = GMet{};  // no halo, and no retry
        return GMet{};
    }
    // The widest stroke is 2 * gw across and reaches gw beyond the outline; two more pixels leave
    // room for soft edges. A gw of 3 gives a padding of 5.
    const int p = gw + 2;
    const int W = int(std::ceil(box->width())) + 2 * p, H = int(std::ceil(box->height())) + 2 * p;
    const int savedX = cx_, savedY = cy_, savedRow = rowH_;
    const std::optional<Cell> cell = place(W, H);
    if (!cell) return std::nullopt;
    auto undo = [&] {
        cx_ = savedX, cy_ = savedY, rowH_ = savedRow;
        return std::nullopt;
    };
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return undo();
    }
    cairo_t* cr = cairo_create(surface);
    // Outline coordinates are y up; the cell's rows are top first.
    cairo_matrix_t flip;
    // Puts the outline's left edge at column p and its lowest point at row H - p: with H 30, p 5
    // and minY -2, that point lands at 2 + 30 - 5 - 2 = 25.
    cairo_matrix_init(&flip, 1, 0, 0, -1, p - box->minX, H - p + box->minY);
    cairo_set_matrix(cr, &flip);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 2);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    bool drawn = true;
    // Each narrower stroke is laid over the wider ones, so opacity builds up towards the outline.
    // With gw 4 and feather 1 the strokes go from width 8 at alpha 0.0625 to width 1 at 0.9375.
    for (int i = 7; i >= 0 && drawn; --i) {  // widest and faintest first
        // cairo_stroke consumes the path, so it is built again on each turn.
        cairo_new_path(cr);
        drawn = ft->appendPath(glyph, px, 0, 0, cr);
        cairo_set_source_rgba(cr, 1, 1, 1, std::max(0.0f, 1 - feather * (float(i) + 0.5f) / 8));
        cairo_set_line_width(cr, double(gw) * (i + 1) / 4);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    // Cairo may still hold drawing back; flushing is required before the pixels are read directly.
    cairo_surface_flush(surface);
    std::vector<uint8_t> alpha(size_t(W) * size_t(H));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < H && data; ++r)
        for (int c = 0; c < W; ++c) {
            // ARGB32 pixels are 32-bit values in native byte order, so shifting the whole value
            // finds alpha on any machine. The colour is plain white and is dropped.
            uint32_t pixel;
            std::memcpy(&pixel, data + size_t(r) * size_t(stride) + size_t(c) * 4, 4);
            alpha[size_t(r) * size_t(W) + size_t(c)] = uint8_t(pixel >> 24);
        }
    cairo_surface_destroy(surface);
    // A partly drawn halo is not stored; the cell goes back to the free space and nothing is
    // cached.
    if (!drawn || !data) return undo();
    store(*cell, alpha);
    GMet m = cellMetrics(*cell);
    m.bearingX = float(box->minX - p);
    m.top = float(box->maxY + p);
    glossMap[key] = m;
    return m;
}

void AnnotGlyphAtlas::uploadPending(GL& gl) {
    if (pending_.empty()) return;
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Makes GL step a full atlas row between lines, so a cell can be read straight out of buf_
    // without first being copied into a packed block.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, dim_);
    for (const Cell& cell : pending_)
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, cell.x, cell.y, cell.w, cell.h, GL_RED, GL_UNSIGNED_BYTE,
                           buf_.data() + size_t(cell.y) * size_t(dim_) + size_t(cell.x));
    // Put back because the setting stays with the context and would skew a later upload of packed
    // rows.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    pending_.clear();
}

}  // namespace sorvane
