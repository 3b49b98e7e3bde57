#pragma once
// Shapes that a PDF import placed in pieces merged back into single stroked and filled shapes:
// polygons absorbed by the rectangle or curve they duplicate, stroke rings paired with their fills,
// rectangle-like polygons made rectangles, blank duplicates dropped and black outlines stroked.
// Only selected annotations are read or changed.
#include "vector_geometry/VectorBoolean.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/Layout.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::PdfShapeRepair {

using Bounds = VectorBoolean::Bounds;
using Index = std::map<std::string, Annotation>;

struct RepairResult {
    std::vector<Annotation> annots;
    std::set<std::string> removedIds;
    int64_t changed = 0;
};

struct NestedPair {
    std::string outerId;
    std::string innerId;
    Bounds bounds;
    std::string stroke;
    std::string fill;
    double lineWidth = 0;
};

bool hasRepairableSelection(const std::vector<Annotation>& fullAnnots, const std::set<std::string>& selectedIds);
bool isRepairablePolygon(const Annotation& annotation);
bool isBezierOrEllipse(const Annotation& annotation);
RepairResult repair(const std::vector<Annotation>& fullAnnots, const std::set<std::string>& selectedIds);

// The layout document's repair command on one page: the page changes only when the outcome is
// `repaired`, so the caller keeps the page it had (a shared snapshot) as its undo checkpoint and
// records it just then. Removed ids leave the selection (order kept); the primary selection
// becomes the last remaining selected id.
struct PdfRepairOutcome {
    enum class Kind { repaired, noSelection, noRepairablePolygons, nothingChanged };
    Kind kind = Kind::noSelection;
    int64_t count = 0;
    friend bool operator==(const PdfRepairOutcome&, const PdfRepairOutcome&) = default;
};
PdfRepairOutcome repairSelected(Layout& layout);

// Colour and merge rules.
bool isNoneColor(const std::optional<std::string>& color);
bool isWhiteColor(const std::optional<std::string>& color);
bool isRealColor(const std::optional<std::string>& color);
void fitFrame(Annotation& target, const Bounds& bounds);
void mergeShapes(Annotation& target, const Annotation& a, const Annotation& b);

// Shape matching.
bool isSubstantialShape(const Annotation& annotation);
std::string shapeKind(const Annotation& annotation);
std::optional<Bounds> axisRectOfPolygon(const Annotation& annotation);
double overlapOfSmaller(const Bounds& a, const Bounds& b);
bool edgesNearlyEqual(const Bounds& a, const Bounds& b);
std::optional<std::string> bestPartner(const std::string& id, const std::vector<std::string>& among, const Index& byId,
                                       const std::set<std::string>& removed);
std::optional<NestedPair> nestedPair(const Annotation& a, const Annotation& b);
void applyNestedPair(const NestedPair& pair, Annotation& target);
bool isPairingCandidate(const std::string& id, const std::set<std::string>& removed, const Index& byId);

}  // namespace kestrilo::PdfShapeRepair
