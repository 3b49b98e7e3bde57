#pragma once
// A coarse, generous rectangle around everything on a page, without laying out text or tessellating
// shapes, and the scroll area's document rectangle cached against the document's change counters.
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/Layout.h"

#include <optional>

namespace kestrilo {

namespace LayoutContentBounds {

// The margin on every side of a plot item for the labels around its frame.
inline constexpr double plotLabelPad = 96;

struct Box {
    double l = 0, t = 0, r = 0, b = 0;
    bool operator==(const Box&) const = default;
};

std::optional<GeoRect> coarse(const CowList<PlotItem>& items, const CowList<Annotation>& annots);
std::optional<Box> coarseAnnot(const Annotation& annotation);

}  // namespace LayoutContentBounds

namespace LayoutContentBoundsCache {

// Held by the caller; `cached` is empty (0 x 0) until the first computation.
struct State {
    GeoRect cached{0, 0, 0, 0};
    int64_t annotRev = -1, itemRev = -1;
    double paperW = 0, paperH = 0;
};

inline bool isEmptyRect(const GeoRect& r) { return r.isNull() || r.width == 0 || r.height == 0; }
GeoRect unite(const GeoRect& a, const GeoRect& b);
GeoRect computed(const Layout& page, double paperW, double paperH);

// The page united with its content; recomputed only when a revision or the paper size moved.
template <class Doc>
GeoRect rect(State& state, const Doc& doc, double paperW, double paperH) {
    if (state.annotRev == doc.annotationRevision() && state.itemRev == doc.itemRevision() && state.paperW == paperW &&
        state.paperH == paperH && !isEmptyRect(state.cached))
        return state.cached;
    state.cached = computed(doc.activeRef(), paperW, paperH);
    state.annotRev = doc.annotationRevision(), state.itemRev = doc.itemRevision();
    state.paperW = paperW, state.paperH = paperH;
    return state.cached;
}

// Grows the cached rectangle by r during a drag and trusts it at the current revisions; whether it grew.
template <class Doc>
bool extend(State& state, const GeoRect& r, const Doc& doc, double paperW, double paperH) {
    if (isEmptyRect(r)) return false;
    const GeoRect base = isEmptyRect(state.cached) ? computed(doc.activeRef(), paperW, paperH) : state.cached;
    state.cached = unite(base, r);
    state.annotRev = doc.annotationRevision(), state.itemRev = doc.itemRevision();
    state.paperW = paperW, state.paperH = paperH;
    return !(state.cached == base);
}

}  // namespace LayoutContentBoundsCache
}  // namespace kestrilo
