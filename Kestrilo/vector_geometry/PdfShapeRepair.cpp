// The repair run: polygon pass, pairwise pass, outline pass, then the list rebuilt in input order.
#include "vector_geometry/PdfShapeRepair.h"

#include "foundation/Unicode.h"

namespace kestrilo::PdfShapeRepair {

namespace {

// A missing colour reads as "transparent", so two absent colours compare equal. Lowering touches
// ASCII letters only, which is enough for hex digits.
std::string lowerTrimmed(const std::optional<std::string>& color) {
    std::string text(Unicode::trimWhitespacesAndNewlines(color.value_or("transparent")));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A missing fill is not white, so a shape without any fill is not blank. The outline may be absent
// or near-white.
bool isBlank(const Annotation& a) { return isWhiteColor(a.fillColor) && !isRealColor(a.color); }

}  // namespace

// An absent closed flag fails the comparison with true, so open and unspecified polygons are both
// left out.
bool isRepairablePolygon(const Annotation& a) { return a.type == "polygon" && a.closed == true && a.points.has_value(); }

bool isBezierOrEllipse(const Annotation& a) { return a.type == "bezier" || a.type == "ellipse"; }

bool hasRepairableSelection(const std::vector<Annotation>& fullAnnots, const std::set<std::string>& selectedIds) {
    if (selectedIds.empty()) return false;
    for (const Annotation& a : fullAnnots)
        if (a.id && selectedIds.count(*a.id) && isRepairablePolygon(a)) return true;
    return false;
}

// The passes work on copies held in the index and mark ids as removed instead of erasing them, so
// fullAnnots stays intact for the final rebuild. Later passes see the merged or retyped shapes
// that earlier ones stored back.
RepairResult repair(const std::vector<Annotation>& fullAnnots, const std::set<std::string>& selectedIds) {
    std::vector<std::string> selection;
    std::vector<std::string> polygons, rectIds, curveIds;
    Index index;
    for (const Annotation& a : fullAnnots) {
        if (!a.id || !selectedIds.count(*a.id)) continue;
        selection.push_back(*a.id);
        if (isRepairablePolygon(a)) polygons.push_back(*a.id);
        if (a.type == "rect") rectIds.push_back(*a.id);
        if (isBezierOrEllipse(a)) curveIds.push_back(*a.id);
        index[*a.id] = a;
    }
    RepairResult result;
    // Without a repairable polygon the later passes are skipped too, even if selected curves or
    // rectangles could pair with one another.
    if (polygons.empty()) {
        result.annots = fullAnnots;
        return result;
    }
    std::set<std::string>& removed = result.removedIds;
    // Counts repair steps, not shapes: a curve that absorbs a polygon and is then outlined adds 2.
    int64_t& count = result.changed;

    // Polygon pass.
    for (const std::string& pid : polygons) {
        if (removed.count(pid)) continue;
        const auto pFound = index.find(pid);
        if (pFound == index.end()) continue;
        // Copied because the index is written to further down, while P must keep describing the
        // polygon as it was found.
        const Annotation P = pFound->second;
        // Rectangles are tried before curves. The rectangle keeps its id and its place in the
        // list, and the polygon is dropped. If none of the four colours is real, the polygon goes
        // on to the curve search.
        if (auto rid = bestPartner(pid, rectIds, index, removed)) {
            const auto rFound = index.find(*rid);
            if (rFound != index.end()) {
                const Annotation& R = rFound->second;
                if (isRealColor(R.fillColor) || isRealColor(R.color) || isRealColor(P.color) || isRealColor(P.fillColor)) {
                    Annotation T = R;
                    mergeShapes(T, R, P);
                    index[*rid] = std::move(T);
                    removed.insert(pid);
                    ++count;
                    continue;
                }
            }
        }
        if (auto eid = bestPartner(pid, curveIds, index, removed)) {
            const auto eFound = index.find(*eid);
            if (eFound != index.end()) {
                const Annotation E = eFound->second;
                if (isWhiteColor(E.fillColor) || !isRealColor(E.color) || isRealColor(P.color) || isRealColor(P.fillColor)) {
                    // A nested pair becomes one stroked and filled shape; a partner that fails the
                    // nesting tests is merged by the general colour rules instead. In the pair a
                    // bezier takes the outer role, so the polygon is the one removed.
                    if (auto pair = nestedPair(P, E)) {
                        Annotation T = index[pair->outerId];
                        applyNestedPair(*pair, T);
                        index[pair->outerId] = std::move(T);
                        removed.insert(pair->innerId);
                    } else {
                        Annotation T = E;
                        mergeShapes(T, E, P);
                        index[*eid] = std::move(T);
                        removed.insert(pid);
                    }
                    ++count;
                    continue;
                }
            }
        }
        // Reached when no partner took the polygon. It is retyped under its own id, so it stays
        // selected, and points and closed are cleared because the frame now defines the shape.
        if (auto b = axisRectOfPolygon(P); b && isRealColor(P.fillColor)) {
            Annotation T = P;
            T.type = "rect";
            T.x = b->l;
            T.y = b->t;
            T.w = b->r - b->l;
            T.h = b->b - b->t;
            T.points.reset();
            T.closed.reset();
            index[pid] = std::move(T);
            ++count;
        }
    }

    // Pairwise pass.
    std::vector<std::string> candidates;
    // Collected after the polygon pass, so absorbed polygons are out and retyped ones are judged
    // as rectangles.
    for (const std::string& id : selection)
        if (isPairingCandidate(id, removed, index)) candidates.push_back(id);
    for (size_t i = 0; i < candidates.size(); ++i) {
        for (size_t j = i + 1; j < candidates.size(); ++j) {
            const std::string &ia = candidates[i], &ib = candidates[j];
            // Checked again for every pair, since an earlier pair may have removed either shape.
            if (removed.count(ia) || removed.count(ib) || !index.count(ia) || !index.count(ib)) continue;
            // Read afresh because a previous match may have resized or recoloured the shape that
            // survived it.
            const Annotation A = index[ia];
            const Annotation B = index[ib];
            if (auto pair = nestedPair(A, B)) {
                Annotation T = index[pair->outerId];
                applyNestedPair(*pair, T);
                index[pair->outerId] = std::move(T);
                removed.insert(pair->innerId);
                ++count;
                continue;
            }
            const auto ba = VectorBoolean::shapeBounds(A), bb = VectorBoolean::shapeBounds(B);
            if (!ba || !bb) continue;
            // Full containment is enough here: a 10 by 10 shape inside a 100 by 100 one overlaps
            // by 1.0 of the smaller area.
            if (!(overlapOfSmaller(*ba, *bb) >= 0.9 || edgesNearlyEqual(*ba, *bb))) continue;
            const bool blankA = isBlank(A), blankB = isBlank(B);
            // Exactly one of the two must be blank. Two coloured shapes or two blank ones both
            // stay.
            if (blankA == blankB) continue;
            const std::string& keepId = blankA ? ib : ia;
            const Annotation& K = blankA ? B : A;
            const Annotation& gone = blankA ? A : B;
            Annotation T = K;
            mergeShapes(T, K, gone);
            index[keepId] = std::move(T);
            removed.insert(blankA ? ia : ib);
            ++count;
        }
    }

    // Outline pass.
    for (const std::string& id : selection) {
        if (removed.count(id)) continue;
        const auto found = index.find(id);
        if (found == index.end()) continue;
        Annotation& X = found->second;
        // Rectangles keep their solid fill; the other substantial shapes go on to the colour
        // tests.
        if (!isSubstantialShape(X) || X.type == "rect" || !isRealColor(X.fillColor)) continue;
        // The match is on this spelling after trimming and lowering, so "black" and "#000" do not
        // qualify.
        if (lowerTrimmed(X.fillColor) != "#000000") continue;
        // An outline in a different real colour is kept, and the shape with it.
        if (isRealColor(X.color) && lowerTrimmed(X.color) != lowerTrimmed(X.fillColor)) continue;
        X.color = X.fillColor;
        // The white fill also makes the pass repeatable: a second run finds no real fill and skips
        // the shape.
        X.fillColor = "#ffffff";
        // A missing width becomes 1.2, while a width of 3 stays 3.
        X.size = std::max(X.size.value_or(0), 1.2);
        if (X.type == "bezier") X.closed = true;
        ++count;
    }

    // Annotations without an id or outside the selection are copied as they were, and survivors
    // keep their input position.
    for (const Annotation& a : fullAnnots) {
        if (!a.id) {
            result.annots.push_back(a);
            continue;
        }
        if (removed.count(*a.id)) continue;
        const auto found = index.find(*a.id);
        result.annots.push_back(found != index.end() ? found->second : a);
    }
    return result;
}

PdfRepairOutcome repairSelected(Layout& layout) {
    using Kind = PdfRepairOutcome::Kind;
    const std::vector<std::string>& selection = layout.selSetv();
    if (selection.empty()) return {Kind::noSelection, 0};
    const std::set<std::string> selected(selection.begin(), selection.end());
    const std::vector<Annotation> annots = layout.annotsv().toVector();
    if (!hasRepairableSelection(annots, selected)) return {Kind::noRepairablePolygons, 0};
    RepairResult result = repair(annots, selected);
    // Every early return comes before the first write to the layout.
    if (result.changed < 1) return {Kind::nothingChanged, 0};
    std::vector<std::string> kept;
    // The kept ids are gathered before the setters run, while the reference into the layout still
    // shows the old selection.
    for (const std::string& id : selection)
        if (!result.removedIds.count(id)) kept.push_back(id);
    layout.setAnnotsv(std::move(result.annots));
    // The last id is read before kept is moved into the layout on the next line.
    layout.sel = kept.empty() ? std::nullopt : std::optional<std::string>(kept.back());
    layout.setSelSetv(std::move(kept));
    return {Kind::repaired, result.changed};
}

}  // namespace kestrilo::PdfShapeRepair
