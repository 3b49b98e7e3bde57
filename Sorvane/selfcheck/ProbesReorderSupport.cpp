/*
 * Builds the printed forms of name and integer lists, compares two name lists, and computes
 * hit-test points near an edge. Each printer renders its entries to strings first and hands them
 * to list, so the nested form reuses printedIntegers for its inner lists. Nothing is kept between
 * calls.
 */
#include "selfcheck/ProbesReorderSupport.h"

#include "selfcheck/FcsFixtures.h"
#include "selfcheck/SelfCheck.h"

#include <set>

namespace sorvane::selfcheck {

std::string printedNameList(const NameList& names) {
    std::vector<std::string> printed;
    for (const std::optional<std::string>& name : names)
        printed.push_back(optional(name ? std::optional<std::string>(selfcheck::quoted(*name)) : std::nullopt));
    return list(printed);
}

std::string printedNames(const std::vector<std::string>& names) {
    std::vector<std::string> printed;
    for (const std::string& name : names) printed.push_back(selfcheck::quoted(name));
    return list(printed);
}

std::string printedIntegers(const std::vector<int64_t>& values) {
    std::vector<std::string> printed;
    for (const int64_t value : values) printed.push_back(integer(value));
    return list(printed);
}

std::string printedIntegerLists(const std::vector<std::vector<int64_t>>& lists) {
    std::vector<std::string> printed;
    for (const std::vector<int64_t>& values : lists) printed.push_back(printedIntegers(values));
    return list(printed);
}

std::vector<uint8_t> groupPillFcsBytes() { return synthFcsBytes(kGroupPillKeywords, {1, 2, 3, 4, 5, 6}); }

bool sameLengthAndEntries(const NameList& a, const NameList& b) {
    if (a.size() != b.size()) return false;
    // Sets ignore order and repeat counts: [A, A, B] and [A, B, B] match here.
    return std::set(a.begin(), a.end()) == std::set(b.begin(), b.end());
}

std::optional<EdgePoint> edgeProbePoint(std::string_view edge, double x, double y, double w, double h, double d) {
    const double midX = x + w / 2, midY = y + h / 2;
    if (edge == "left") return EdgePoint{x + d, midY};
    // The far edges subtract 1 to stay inside the bounds: with x = 0, w = 100, d = 0 this gives
    // 99, where left gives 0.
    if (edge == "right") return EdgePoint{x + w - 1 - d, midY};
    if (edge == "bottom") return EdgePoint{midX, y + d};
    if (edge == "top") return EdgePoint{midX, y + h - 1 - d};
    return std::nullopt;
}

}  // namespace sorvane::selfcheck
