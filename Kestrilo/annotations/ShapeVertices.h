#pragma once
// The triangles of a composed shape, read as one list of vertices. Either a list of its own, or one
// placed from a shared form: the form's positions moved to `at`, and (for a shape drawn in one
// colour) every vertex in the shape's own colour. Equal markers of a scatter share one form, so a
// store of thousands of them holds their triangles once.
#include "plots/GPUVertexRecords.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestrilo {

// Appends in to out, each vertex moved by -off.
void appendMoved(std::vector<GeomVertexGPU>& out, const std::vector<GeomVertexGPU>& in, Float2 off);

class ShapeVertices {
public:
    using Form = std::shared_ptr<const std::vector<GeomVertexGPU>>;

    ShapeVertices() = default;
    ShapeVertices(std::vector<GeomVertexGPU> own) : own_(std::move(own)) {}
    // A shape placed from a form at `at`; with oneColor every vertex takes packedColor.
    static ShapeVertices placed(Form form, Float2 at, bool oneColor, uint32_t packedColor);

    size_t size() const { return form_ ? form_->size() : own_.size(); }
    bool empty() const { return size() == 0; }
    GeomVertexGPU operator[](size_t i) const { return form_ ? place((*form_)[i]) : own_[i]; }
    // Appends the vertices, each moved by -off.
    void appendTo(std::vector<GeomVertexGPU>& out, Float2 off = {0, 0}) const;
    std::vector<GeomVertexGPU> vertices() const;
    operator std::vector<GeomVertexGPU>() const { return vertices(); }
    friend bool operator==(const ShapeVertices& a, const ShapeVertices& b);
    friend bool operator==(const ShapeVertices& a, const std::vector<GeomVertexGPU>& b);

    // The shared form and its placement; a shape with vertices of its own has no form.
    const Form& form() const { return form_; }
    void setForm(Form form) { form_ = std::move(form); }
    Float2 at() const { return at_; }
    bool oneColor() const { return oneColor_; }
    uint32_t packedColor() const { return packedColor_; }

private:
    GeomVertexGPU place(GeomVertexGPU v) const {
        v.position.x += at_.x;
        v.position.y += at_.y;
        if (oneColor_) v.packedColor = packedColor_;
        return v;
    }
    std::vector<GeomVertexGPU> own_;
    Form form_;
    Float2 at_{0, 0};
    uint32_t packedColor_ = 0;
    bool oneColor_ = false;
};

}  // namespace kestrilo
