/*
 * Builds, reads out and compares vertex lists that either own their vertices or compute them from
 * a shared form. Reading a placed shape goes through place(), which shifts and recolours a copy,
 * so the form stays unchanged for the other shapes holding it. The append functions then subtract
 * the caller's offset.
 */
#include "annotations/ShapeVertices.h"

#include <algorithm>

namespace kestrilo {

ShapeVertices ShapeVertices::placed(Form form, Float2 at, bool oneColor, uint32_t packedColor) {
    ShapeVertices out;
    out.form_ = std::move(form);
    out.at_ = at;
    out.oneColor_ = oneColor;
    out.packedColor_ = packedColor;
    return out;
}

namespace {

// Room for n more, grown as push_back grows: a room of exactly n more, asked for at each of many
// appends to one list, would copy the whole list each time.
void reserveMore(std::vector<GeomVertexGPU>& out, size_t n) {
    // With size 90, capacity 100 and n 20 this asks for max(110, 200) = 200, so later appends find
    // room.
    if (out.capacity() - out.size() < n) out.reserve(std::max(out.size() + n, 2 * out.capacity()));
}

}  // namespace

void appendMoved(std::vector<GeomVertexGPU>& out, const std::vector<GeomVertexGPU>& in, Float2 off) {
    // Without an offset no vertex needs changing, so one bulk insert does the work.
    if (off.x == 0 && off.y == 0) {
        out.insert(out.end(), in.begin(), in.end());
        return;
    }
    reserveMore(out, in.size());
    for (GeomVertexGPU v : in) {
        v.position.x -= off.x;
        v.position.y -= off.y;
        out.push_back(v);
    }
}

void ShapeVertices::appendTo(std::vector<GeomVertexGPU>& out, Float2 off) const {
    if (!form_) {
        appendMoved(out, own_, off);
        return;
    }
    reserveMore(out, form_->size());
    for (const GeomVertexGPU& v : *form_) {
        GeomVertexGPU p = place(v);
        p.position.x -= off.x;
        p.position.y -= off.y;
        out.push_back(p);
    }
}

std::vector<GeomVertexGPU> ShapeVertices::vertices() const {
    if (!form_) return own_;
    std::vector<GeomVertexGPU> out;
    appendTo(out);
    return out;
}

namespace {

template <class Vertices>
bool sameVertices(const ShapeVertices& a, const Vertices& b) {
    // Sizes are compared first because the loop indexes b by a's positions.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

}  // namespace

bool operator==(const ShapeVertices& a, const ShapeVertices& b) { return sameVertices(a, b); }

bool operator==(const ShapeVertices& a, const std::vector<GeomVertexGPU>& b) { return sameVertices(a, b); }

}  // namespace kestrilo
