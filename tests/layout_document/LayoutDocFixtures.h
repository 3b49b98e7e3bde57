/*
 * Builds one-page documents from bare records and reads their ids back in list order. Records pass
 * by value and are moved on from record to page to document, so a test that needs a record later
 * has to keep its own copy.
 */
#pragma once
// Small pages for the document tests.
#include "layout_document/LayoutDoc.h"

#include <string>
#include <vector>

namespace kestrilo::layout_test {

inline Annotation rect(std::string id, double x = 0, double y = 0, double w = 10, double h = 10) {
    Annotation a;
    a.id = std::move(id);
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

inline PlotItem item(std::string id, std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt) {
    PlotItem p;
    p.id = std::move(id);
    p.x = x, p.y = y;
    return p;
}

// Needs only a groupId member, so it serves plot items and annotations alike.
template <class T>
T grouped(T record, std::string group) {
    record.groupId = std::move(group);
    return record;
}

inline Layout page(std::vector<PlotItem> items, std::vector<Annotation> annots, std::vector<std::string> sel = {}) {
    Layout l;
    l.setItemsv(std::move(items));
    l.setAnnotsv(std::move(annots));
    // The last id becomes the primary selection. It has to be read before the next line moves the
    // vector away.
    if (!sel.empty()) l.sel = sel.back();
    l.setSelSetv(std::move(sel));
    return l;
}

inline LayoutDoc docOf(Layout l, int64_t idOffset = 0) { return LayoutDoc({std::move(l)}, 0, idOffset); }

inline std::vector<std::string> idsOf(const CowList<Annotation>& list) {
    std::vector<std::string> ids;
    // A record without an id still yields an entry, so positions match the list.
    for (const Annotation& a : list) ids.push_back(a.id.value_or("-"));
    return ids;
}

inline std::vector<std::string> idsOf(const CowList<PlotItem>& list) {
    std::vector<std::string> ids;
    for (const PlotItem& p : list) ids.push_back(p.id.value_or("-"));
    return ids;
}

}  // namespace kestrilo::layout_test
