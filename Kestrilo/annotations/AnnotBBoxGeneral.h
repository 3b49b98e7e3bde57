#pragma once
// Page bounds of one annotation in double precision with its rotation, for the writers, the export
// front end and the editing operations (the view uses the single-precision LayoutRender bounds).
#include <optional>

namespace kestrilo {

struct Annotation;
namespace LayoutRender {
struct TextMetrics;
}

namespace AnnotBBoxGeneral {

struct Bounds {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const Bounds&) const = default;
};

std::optional<Bounds> compute(const Annotation& annotation);
// With a text box's lines measured beforehand (LayoutRender::textMetrics); other kinds ignore them.
std::optional<Bounds> compute(const Annotation& annotation, const std::optional<LayoutRender::TextMetrics>& measured);
std::optional<Bounds> textBounds(const Annotation& annotation);
std::optional<Bounds> textBounds(const Annotation& annotation, const std::optional<LayoutRender::TextMetrics>& measured);

}  // namespace AnnotBBoxGeneral
}  // namespace kestrilo
