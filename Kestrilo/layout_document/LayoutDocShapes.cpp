// Polygons made rectangles or lines, and the box of one annotation set directly.
#include "layout_document/LayoutDoc.h"

#include "vector_geometry/PolygonRectify.h"

namespace kestrilo {

namespace {
// Shared by the scan, the write filter and the conversion below. With differing values a polygon
// could pass the scan, cost a checkpoint and then not be converted.
constexpr double kRingTolerance = 0.9;
}

// Only polygons that outline a rectangular ring are converted; when none does, nothing is written
// and no checkpoint is left behind.
LayoutDoc::ConvertPolygonRectsOutcome LayoutDoc::convertSelectedPolygonRects() {
    using Kind = ConvertPolygonRectsOutcome::Kind;
    const std::vector<Annotation> polys = selectedPolygonAnnots();
    if (polys.empty()) return {Kind::noPolygonsSelected, 0};
    std::vector<std::string> rings;
    for (const Annotation& p : polys)
        if (p.id && PolygonRectify::ringRectOf(p, kRingTolerance)) rings.push_back(*p.id);
    // The whole scan runs before pushUndo, which is what keeps a fruitless call out of the
    // history.
    if (rings.empty()) return {Kind::noneMatched, 0};
    pushUndo();
    int64_t count = 0;
    updateAnnots(
        rings, [](const Annotation& a) { return PolygonRectify::ringRectOf(a, kRingTolerance).has_value(); },
        [&](Annotation& a) {
            // Worked out before any field changes, because the test reads the polygon that the
            // next lines take apart.
            const std::optional<PolygonRectify::RingRect> ring = PolygonRectify::ringRectOf(a, kRingTolerance);
            if (!ring) return;
            a.type = "rect";
            a.points.reset();
            a.x = ring->x, a.y = ring->y, a.w = ring->w, a.h = ring->h;
            a.size = ring->size;
            a.color = ring->color;
            a.fillColor = ring->fillColor;
            // Counts the annotations really rewritten, not the ids handed in.
            ++count;
        });
    return {Kind::converted, count};
}

std::vector<Annotation> LayoutDoc::selectedTwoPointPolygonAnnots() {
    std::vector<Annotation> out;
    // The points can be dereferenced unchecked: selectedPolygonAnnots lets through only polygons
    // with at least two.
    for (Annotation& a : selectedPolygonAnnots())
        if (a.points->size() == 2) out.push_back(std::move(a));
    return out;
}

int64_t LayoutDoc::convertSelectedTwoPointPolygonsToLines() {
    const std::vector<Annotation> list = selectedTwoPointPolygonAnnots();
    if (list.empty()) return 0;
    std::vector<std::string> ids;
    for (const Annotation& a : list) ids.push_back(*a.id);
    pushUndo();
    updateAnnots(ids, [](Annotation& a) {
        // Tested again on the annotation being written, as the list above holds copies.
        if (!a.points || a.points->size() != 2) return;
        // A missing coordinate reads as 0, so a point stored as [5] becomes (5, 0).
        const auto coordinate = [](const std::vector<double>& p, size_t i) { return i < p.size() ? p[i] : 0.0; };
        // Copied out, since the points are reset below.
        const std::vector<double> p1 = (*a.points)[0], p2 = (*a.points)[1];
        a.type = "line";
        a.x = coordinate(p1, 0), a.y = coordinate(p1, 1);
        a.x2 = coordinate(p2, 0), a.y2 = coordinate(p2, 1);
        a.points.reset();
        a.closed.reset();
    });
    return static_cast<int64_t>(list.size());
}

void LayoutDoc::setRect(const std::string& id, double x, double y, double w, double h) {
    const std::optional<size_t> slot = annotIndex(id);
    // An unknown id changes nothing. The numbers are stored as given, without a range check, and
    // no checkpoint is pushed here.
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        a.x = x, a.y = y, a.w = w, a.h = h;
    });
}

}  // namespace kestrilo
