/*
 * Drawing calls sent to Recorder become Op entries in call order, with image pixels copied into a
 * list beside them. Once recording has ended, link() must run to tie the image ops to those
 * pixels; cairoImages then makes one Cairo surface per image op. cairoFile replays the ops on a
 * PDF surface, taking the image surfaces in op order, and returns the bytes that appendBytes
 * gathered.
 */
#pragma once
// A page's drawing calls recorded from the vector renderer, and Cairo's PDF surface replaying them:
// the peer that the PDF export benches set our writer beside, on exactly the same paths and images.
#include "pdf_export/VectorDrawSink.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bench_cairo {

using kestrilo::VectorDrawSink;

// The renderer's calls, kept so the writers can be timed on exactly the same paths.
struct Op {
    enum Kind { move, line, curve, close, fill, stroke, image, glyphs } kind;
    // Slots by kind: move and line x, y; curve three points; fill r, g, b, a and 1 for even-odd;
    // stroke r, g, b, a, width; image x, y, box width, box height; glyphs x, y, size, r, g, b.
    // cairoFile reads them by the same positions.
    double v[7] = {};
    std::string text;
    // Null until Recorder::link() runs, then a pointer into that recorder's images, so the
    // recorder must outlive its use.
    const std::vector<uint8_t>* rgba = nullptr;
    int64_t w = 0, h = 0;
};

class Recorder final : public VectorDrawSink {
public:
    std::vector<Op> ops;
    std::vector<std::vector<uint8_t>> images;
    void setPageScale(double, double) override {}
    void moveTo(double x, double y) override { ops.push_back({Op::move, {x, y}}); }
    void lineTo(double x, double y) override { ops.push_back({Op::line, {x, y}}); }
    void curveTo(double a, double b, double c, double d, double e, double f) override {
        ops.push_back({Op::curve, {a, b, c, d, e, f}});
    }
    void closeSubpath() override { ops.push_back({Op::close}); }
    void fillPath(double r, double g, double b, double a, bool eo) override { ops.push_back({Op::fill, {r, g, b, a, eo ? 1.0 : 0.0}}); }
    void strokePath(double r, double g, double b, double a, double w) override { ops.push_back({Op::stroke, {r, g, b, a, w}}); }
    void drawImage(std::span<const uint8_t> rgba, int64_t w, int64_t h, double x, double y, double bw, double bh) override {
        // The pixels are copied because the replay needs them after this call. The op gets no
        // pointer yet, since a later emplace_back may reallocate images and move its elements.
        images.emplace_back(rgba.begin(), rgba.end());
        Op op{Op::image, {x, y, bw, bh}};
        op.w = w, op.h = h;
        ops.push_back(op);
    }
    void drawStandardText(std::string_view t, bool, bool, bool, double px, double x, double y, double, double r, double g,
                          double b) override {
        Op op{Op::glyphs, {x, y, px, r, g, b}};
        op.text = std::string(t);
        ops.push_back(op);
    }
    bool drawEmbeddedText(std::string_view, int64_t, bool, bool, double, double, double, double, double, double,
                          double) override {
        return false;
    }
    void link() {
        size_t i = 0;
        // drawImage adds one op and one buffer per call, so the nth image op owns the nth buffer.
        for (Op& op : ops)
            if (op.kind == Op::image) op.rgba = &images[i++];
    }
};

inline cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's own images are premultiplied BGRA in native order; made once, outside the timing.
inline std::vector<cairo_surface_t*> cairoImages(const Recorder& rec) {
    // The caller owns these surfaces and must destroy them after the last replay.
    std::vector<cairo_surface_t*> out;
    for (const Op& op : rec.ops) {
        if (op.kind != Op::image) continue;
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(op.w), int(op.h));
        unsigned char* px = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int64_t y = 0; y < op.h; ++y)
            for (int64_t x = 0; x < op.w; ++x) {
                const uint8_t* p = &(*op.rgba)[size_t((y * op.w + x) * 4)];
                const uint32_t a = p[3];
                // Colour is scaled by alpha with the fraction dropped: 200, 100, 50 at alpha 128
                // gives 100, 50, 25, packed as 0x80643219.
                const uint32_t v = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
                // Rows are placed by Cairo's stride, which may be wider than four bytes a pixel.
                std::memcpy(px + y * stride + x * 4, &v, 4);
            }
        cairo_surface_mark_dirty(s);
        out.push_back(s);
    }
    return out;
}

inline std::vector<uint8_t> cairoFile(const Recorder& rec, const std::vector<cairo_surface_t*>& images) {
    std::vector<uint8_t> out;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendBytes, &out, 595.5, 842.25);
    cairo_t* cr = cairo_create(surface);
    // A page of 794 by 1123 layout pixels is 595.5 by 842.25 points at 0.75. With the origin moved
    // down and y flipped, layout y 0 is the bottom edge and 1123 the top.
    cairo_translate(cr, 0, 842.25);
    cairo_scale(cr, 0.75, -0.75);  // layout pixels, y upwards, as our sink takes them
    size_t image = 0;
    for (const Op& op : rec.ops) {
        switch (op.kind) {
            case Op::move: cairo_move_to(cr, op.v[0], op.v[1]); break;
            case Op::line: cairo_line_to(cr, op.v[0], op.v[1]); break;
            case Op::curve: cairo_curve_to(cr, op.v[0], op.v[1], op.v[2], op.v[3], op.v[4], op.v[5]); break;
            case Op::close: cairo_close_path(cr); break;
            case Op::fill:
                cairo_set_source_rgba(cr, op.v[0], op.v[1], op.v[2], op.v[3]);
                cairo_set_fill_rule(cr, op.v[4] != 0 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                // Cairo clears the path on fill and on stroke, so each paints only what was added
                // since the last one.
                cairo_fill(cr);
                break;
            case Op::stroke:
                cairo_set_source_rgba(cr, op.v[0], op.v[1], op.v[2], op.v[3]);
                cairo_set_line_width(cr, op.v[4]);
                cairo_stroke(cr);
                break;
            case Op::image: {
                cairo_save(cr);
                // The image's first row belongs at the top of its box, so the origin moves up by
                // the box height and y is flipped back.
                cairo_translate(cr, op.v[0], op.v[1] + op.v[3]);
                cairo_scale(cr, op.v[2] / double(op.w), -op.v[3] / double(op.h));
                cairo_set_source_surface(cr, images[image++], 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
                break;
            }
            case Op::glyphs:
                cairo_save(cr);
                // The position is set before the flip: Cairo keeps it in place on the page, and
                // only the glyphs are turned upright.
                cairo_move_to(cr, op.v[0], op.v[1]);
                cairo_scale(cr, 1, -1);
                cairo_select_font_face(cr, "Helvetica", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
                cairo_set_font_size(cr, op.v[2]);
                cairo_set_source_rgb(cr, op.v[3], op.v[4], op.v[5]);
                cairo_show_text(cr, op.text.c_str());
                cairo_restore(cr);
                break;
        }
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF through appendBytes, so it must come before out is
    // returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return out;
}

}  // namespace bench_cairo
