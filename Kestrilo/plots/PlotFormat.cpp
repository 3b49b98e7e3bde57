/*
 * Copies an item's formatting into a PlotFormat, writes it back onto an item, and compares two
 * formats. One macro field list drives the type check, both copies and the comparison, so a field
 * added to it takes part in all of them. Series styles are handled apart, matched to series
 * entries by position.
 */
#include "plots/PlotFormat.h"

#include "foundation/Unicode.h"
#include "workspace_model/PlotItem.h"

#include <algorithm>
#include <type_traits>

namespace kestrilo {
namespace {

// Text that differs in bytes can still match: a precomposed "é" equals "e" followed by a combining
// acute accent.
bool same(const std::string& a, const std::string& b) { return a == b || Unicode::canonicallyEqual(a, b); }
bool same(double a, double b) { return a == b; }
bool same(bool a, bool b) { return a == b; }
bool same(const Gloss& a, const Gloss& b) { return a == b; }
bool same(const PlotFormat::SeriesStyle& a, const PlotFormat::SeriesStyle& b) { return a == b; }

// The plain overloads stand above the templates because a call on a string or a number inside a
// template finds only those declared before it.
template <class T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const T& x, const T& y) { return same(x, y); });
}

template <class T>
bool same(const std::optional<T>& a, const std::optional<T>& b) {
    // Two absent values match, but an absent list differs from a present empty one.
    if (!a || !b) return !a && !b;
    return same(*a, *b);
}

template <class T>
bool same(const SharedOptional<T>& a, const SharedOptional<T>& b) {
    if (!a || !b) return !a && !b;
    return same(*a, *b);
}

#define KESTRILO_SAME_TYPE_AS_ITEM(type, name) \
    static_assert(std::is_same_v<decltype(PlotFormat::name), decltype(PlotItem::name)>, #name " differs from PlotItem's");
// Equal types keep the plain assignments in extract and apply from converting a value silently.
KESTRILO_PLOT_FORMAT_FIELDS(KESTRILO_SAME_TYPE_AS_ITEM)
#undef KESTRILO_SAME_TYPE_AS_ITEM

}  // namespace

bool operator==(const PlotFormat::SeriesStyle& a, const PlotFormat::SeriesStyle& b) {
    return same(a.fillColor, b.fillColor) && same(a.fillAlpha, b.fillAlpha) && same(a.lineColor, b.lineColor) &&
           same(a.lineWidth, b.lineWidth);
}

PlotFormat PlotFormat::extract(const PlotItem& item) {
    PlotFormat format;
#define KESTRILO_COPY_FROM_ITEM(type, field) format.field = item.field;
    KESTRILO_PLOT_FORMAT_FIELDS(KESTRILO_COPY_FROM_ITEM)
#undef KESTRILO_COPY_FROM_ITEM
    if (item.series) {
        std::vector<SeriesStyle> styles;
        styles.reserve(item.series->size());
        for (const SeriesEntry& entry : *item.series)
            styles.push_back({entry.fillColor, entry.fillAlpha, entry.lineColor, entry.lineWidth});
        format.seriesStyle = std::move(styles);
    }
    return format;
}

// An absent value in the format is assigned too, so it clears the item's field.
void PlotFormat::apply(PlotItem& item) const {
#define KESTRILO_COPY_TO_ITEM(type, field) item.field = field;
    KESTRILO_PLOT_FORMAT_FIELDS(KESTRILO_COPY_TO_ITEM)
#undef KESTRILO_COPY_TO_ITEM
    if (!seriesStyle || !item.series) return;
    // Three styles applied to five entries change the first three and leave the last two; surplus
    // styles are ignored.
    const size_t count = std::min(seriesStyle->size(), item.series->size());
    for (size_t i = 0; i < count; ++i) {
        const SeriesStyle& style = (*seriesStyle)[i];
        SeriesEntry& entry = (*item.series)[i];
        entry.fillColor = style.fillColor;
        entry.fillAlpha = style.fillAlpha;
        entry.lineColor = style.lineColor;
        entry.lineWidth = style.lineWidth;
    }
}

bool operator==(const PlotFormat& a, const PlotFormat& b) {
#define KESTRILO_SAME_FIELD(type, field) &&same(a.field, b.field)
    // The leading true gives the first expanded && its left operand.
    return true KESTRILO_PLOT_FORMAT_FIELDS(KESTRILO_SAME_FIELD) && same(a.seriesStyle, b.seriesStyle);
#undef KESTRILO_SAME_FIELD
}

}  // namespace kestrilo
