// The boolean operation on a selection: candidates, the order of the three paths, the outcome and
// the commit on a layout page.
#include "vector_geometry/VectorBoolean.h"

#include <algorithm>

namespace kestrilo::VectorBoolean {

namespace {

// An absent result stays absent, while a result without shapes becomes an empty list. Taking it by
// value lets the annotations be moved out.
std::optional<std::vector<Annotation>> flattenRegions(std::optional<RegionResult> result) {
    if (!result) return std::nullopt;
    std::vector<Annotation> out;
    for (auto& region : result->regions)
        for (Annotation& a : region) out.push_back(std::move(a));
    return out;
}

bool isShapeType(const std::optional<std::string>& type) {
    return type && (*type == "rect" || *type == "ellipse" || *type == "polygon" || *type == "bezier");
}

}  // namespace

std::optional<std::vector<Annotation>> exactBezierPairBoolean(std::string_view mode, const std::vector<Annotation>& annots) {
    return flattenRegions(exactBezierPairRegions(mode, annots));
}

std::optional<std::vector<Annotation>> rectEllipseBoolean(std::string_view mode, const std::vector<Annotation>& annots) {
    return flattenRegions(rectEllipseRegions(mode, annots));
}

// Rectangles and ellipses are closed by nature. A polygon needs its flag and at least three
// points, a bezier only its flag.
bool isClosed(const Annotation& a) {
    if (!a.type) return false;
    const std::string& t = *a.type;
    if (t == "rect" || t == "ellipse") return true;
    if (t == "polygon") return a.closed.value_or(false) && a.points && a.points->size() >= 3;
    if (t == "bezier") return a.closed.value_or(false);
    return false;
}

// Keeps the order of annotations, not the order of selection. Items without an id never pass,
// which lets computeSelected dereference the ids of its candidates.
std::vector<Annotation> vectorCandidates(const std::vector<Annotation>& annotations,
                                         const std::set<std::string>& selectedIds) {
    std::vector<Annotation> out;
    if (selectedIds.empty()) return out;
    for (const Annotation& a : annotations)
        if (a.id && selectedIds.count(*a.id) && isShapeType(a.type)) out.push_back(a);
    return out;
}

// Open shapes do not block the operation: two rectangles and an open bezier are eligible, as
// computeSelected drops the open one too.
bool vectorBooleanEligible(const std::vector<Annotation>& annotations, const std::set<std::string>& selectedIds) {
    const auto candidates = vectorCandidates(annotations, selectedIds);
    return std::count_if(candidates.begin(), candidates.end(), [](const Annotation& a) { return isClosed(a); }) >= 2;
}

// At least one of the two must be a bezier, so two rectangles give false, as does a pair with a
// polygon.
bool supportsBezierExactPair(const std::vector<Annotation>& c) {
    if (c.size() != 2) return false;
    const auto ok = [](const Annotation& a) { return a.type == "rect" || a.type == "ellipse" || a.type == "bezier"; };
    return ok(c[0]) && ok(c[1]) && (c[0].type == "bezier" || c[1].type == "bezier");
}

// Tries the exact bezier pair, then the rectangle and ellipse method, then the raster fallback,
// and takes the first non-empty result. Fewer than two closed candidates return the default
// computation. The layout is not touched here; commitSelected applies the outcome.
VectorBooleanComputation computeSelected(std::string_view mode, const std::vector<Annotation>& annotations,
                                         const std::set<std::string>& selectedIds) {
    using Kind = VectorBooleanResult::Kind;
    VectorBooleanComputation out;
    std::vector<Annotation> candidates;
    for (Annotation& a : vectorCandidates(annotations, selectedIds))
        if (isClosed(a)) candidates.push_back(std::move(a));
    if (candidates.size() < 2) return out;
    for (const Annotation& a : candidates) out.candidateIds.push_back(*a.id);
    // Fills the shared out and returns a copy of it, so each successful method ends the same way
    // with candidateIds already set.
    const auto commit = [&](std::vector<Annotation> results) {
        out.kind = Kind::committed;
        out.results = std::move(results);
        return out;
    };
    const bool pairSupported = supportsBezierExactPair(candidates);
    if (auto exact = exactBezierPairBoolean(mode, candidates); exact && !exact->empty()) return commit(std::move(*exact));
    // A supported pair stops here instead of falling back to the raster: a rectangle and a bezier
    // without an exact result report bezierPairFailed.
    if (pairSupported) {
        out.kind = Kind::bezierPairFailed;
        return out;
    }
    if (auto analytic = rectEllipseBoolean(mode, candidates); analytic && !analytic->empty())
        return commit(std::move(*analytic));
    // A decomposition labels each pixel with one bit per shape; more shapes than bits cannot be told apart.
    if (mode != "union" && candidates.size() > kMaxDecomposeShapes) {
        out.kind = Kind::ineligible;
        return out;
    }
    // Reached when both earlier methods gave an absent or empty result; if this is empty too, the
    // outcome is noContourFound.
    std::vector<Annotation> raster = vectorBooleanRasterFallback(mode, candidates);
    if (raster.empty()) {
        out.kind = Kind::noContourFound;
        return out;
    }
    return commit(std::move(raster));
}

// Applies a committed computation: removes the source shapes, appends the results and selects
// them. For any other kind it returns that kind with a count of 0 and leaves the layout unchanged.
VectorBooleanResult commitSelected(Layout& layout, const VectorBooleanComputation& computation,
                                   const std::function<std::string()>& nextId) {
    if (computation.kind != VectorBooleanResult::Kind::committed) return {computation.kind, 0};
    // Sources are matched by id against the layout's present annotations, so unrelated ones, and
    // those without an id, keep their order.
    const std::set<std::string> removed(computation.candidateIds.begin(), computation.candidateIds.end());
    std::vector<Annotation> annots;
    for (const Annotation& a : layout.annotsv())
        if (!(a.id && removed.count(*a.id))) annots.push_back(a);
    std::vector<std::string> ids;
    // Works on a copy, so the computation keeps its results unchanged. nextId is called once per
    // result and replaces any id carried over from a source.
    for (Annotation a : computation.results) {
        a.id = nextId();
        ids.push_back(*a.id);
        annots.push_back(std::move(a));
    }
    layout.setAnnotsv(std::move(annots));
    // The last result becomes the single selection, while the set below holds every new id. With
    // no results sel is cleared, since back() needs a non-empty list.
    layout.sel = ids.empty() ? std::nullopt : std::optional<std::string>(ids.back());
    layout.setSelSetv(ids);
    return {VectorBooleanResult::Kind::committed, int64_t(computation.results.size())};
}

}  // namespace kestrilo::VectorBoolean
