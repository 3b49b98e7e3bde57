#pragma once
// The one back-to-front order of a page's plot items and annotations, which the page view, the
// exporters and the selection copies all stack by: ascending z (an unset z counts 1 for a plot item
// and 2 for an annotation; a z that is not finite counts 0), plot items before annotations at equal
// z, then the position in their own list. Objects without an id take no part. Pure; any thread.
#include "workspace_model/Annotation.h"
#include "workspace_model/CowList.h"
#include "workspace_model/PlotItem.h"

#include <string>
#include <variant>
#include <vector>

namespace kestrilo::LayoutZOrder {

struct Ref {
    enum class Kind { item, annot };
    Kind kind = Kind::item;
    std::string id;
    static Ref item(std::string id) { return {Kind::item, std::move(id)}; }
    static Ref annot(std::string id) { return {Kind::annot, std::move(id)}; }
    bool operator==(const Ref&) const = default;
};

// A copy of the object itself, in paint order.
using ValueRef = std::variant<PlotItem, Annotation>;

struct Run {
    Ref::Kind kind = Ref::Kind::item;
    std::vector<std::string> ids;  // never empty
    bool operator==(const Run&) const = default;
};

struct AnnotBandGroup {
    std::vector<std::string> annotIds;
    int64_t beforeItemIndex = 0;  // plot items painted below the band
    bool operator==(const AnnotBandGroup&) const = default;
};

// The z an object stacks at.
double itemZ(const PlotItem& item);
double annotZ(const Annotation& annotation);

std::vector<Ref> compute(const CowList<PlotItem>& items, const CowList<Annotation>& annots);
std::vector<ValueRef> entries(const CowList<PlotItem>& items, const CowList<Annotation>& annots);
std::vector<Run> runs(const CowList<PlotItem>& items, const CowList<Annotation>& annots);
std::vector<AnnotBandGroup> annotationBandGroups(const CowList<PlotItem>& items, const CowList<Annotation>& annots);
// True guarantees at most one band; false promises nothing.
bool certainlySingleAnnotBand(const CowList<PlotItem>& items, const CowList<Annotation>& annots);

}  // namespace kestrilo::LayoutZOrder
