/*
 * Merges the two lists into one sorted list of indices, from which the views of the stack are
 * made: id references, object copies, runs of one kind and annotation bands. compute and entries
 * each sort afresh; runs folds the result of compute, and annotationBandGroups folds runs, so they
 * share one order. certainlySingleAnnotBand answers from the z ranges without sorting.
 */
#include "render_records/LayoutZOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrilo::LayoutZOrder {

namespace {

// Not finite counts 0, so a damaged z neither sorts unpredictably nor reaches an integer cast.
double stackZ(const std::optional<double>& z, double unset) {
    if (!z) return unset;
    return std::isfinite(*z) ? *z : 0.0;
}

// Holds an index into one of the two lists, so that sorting moves no objects.
struct Entry {
    Ref::Kind kind;
    size_t index;
    double z;
};

std::vector<Entry> sortedEntries(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    std::vector<Entry> entries;
    entries.reserve(items.size() + annots.size());
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id) entries.push_back({Ref::Kind::item, i, itemZ(items[i])});
    for (size_t i = 0; i < annots.size(); ++i)
        if (annots[i].id) entries.push_back({Ref::Kind::annot, i, annotZ(annots[i])});
    // (z, kind, index) is a total order: items rank before annotations.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Comparing z directly gives a valid order because stackZ has already replaced NaN. The
        // index settles ties that std::sort, not being stable, would leave open.
        if (a.z != b.z) return a.z < b.z;
        if (a.kind != b.kind) return a.kind == Ref::Kind::item;
        return a.index < b.index;
    });
    return entries;
}

}  // namespace

double itemZ(const PlotItem& item) { return stackZ(item.z, 1.0); }
double annotZ(const Annotation& annotation) { return stackZ(annotation.z, 2.0); }

std::vector<Ref> compute(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    std::vector<Ref> out;
    // The ids can be dereferenced because sortedEntries takes in only objects that have one.
    for (const Entry& e : sortedEntries(items, annots))
        out.push_back(e.kind == Ref::Kind::item ? Ref::item(*items[e.index].id) : Ref::annot(*annots[e.index].id));
    return out;
}

std::vector<ValueRef> entries(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    std::vector<ValueRef> out;
    for (const Entry& e : sortedEntries(items, annots)) {
        if (e.kind == Ref::Kind::item)
            out.emplace_back(items[e.index]);
        else
            out.emplace_back(annots[e.index]);
    }
    return out;
}

std::vector<Run> runs(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    std::vector<Run> out;
    for (Ref& ref : compute(items, annots)) {
        if (out.empty() || out.back().kind != ref.kind) out.push_back({ref.kind, {}});
        out.back().ids.push_back(std::move(ref.id));
    }
    return out;
}

std::vector<AnnotBandGroup> annotationBandGroups(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    std::vector<AnnotBandGroup> out;
    int64_t itemsBelow = 0;
    // The order item, annotation, annotation, item, annotation gives a band of two with 1 item
    // below it and a band of one with 2.
    for (Run& run : runs(items, annots)) {
        if (run.kind == Ref::Kind::item)
            itemsBelow += static_cast<int64_t>(run.ids.size());
        else
            out.push_back({std::move(run.ids), itemsBelow});
    }
    return out;
}

bool certainlySingleAnnotBand(const CowList<PlotItem>& items, const CowList<Annotation>& annots) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double itemMin = kInf, itemMax = -kInf, annotMin = kInf, annotMax = -kInf;
    bool anyItem = false, anyAnnot = false;
    for (const PlotItem& item : items) {
        if (!item.id) continue;
        anyItem = true;
        itemMin = std::min(itemMin, itemZ(item));
        itemMax = std::max(itemMax, itemZ(item));
    }
    for (const Annotation& annot : annots) {
        if (!annot.id) continue;
        anyAnnot = true;
        annotMin = std::min(annotMin, annotZ(annot));
        annotMax = std::max(annotMax, annotZ(annot));
    }
    // Equality is enough in the first comparison, since items go below annotations at equal z, but
    // not in the second. Items at 1 and 5 with annotations at 2 and 3 form one band yet give
    // false.
    return !anyItem || !anyAnnot || itemMax <= annotMin || annotMax < itemMin;
}

}  // namespace kestrilo::LayoutZOrder
