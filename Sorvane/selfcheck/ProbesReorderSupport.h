#pragma once
// The plain parts of the reorder and edge probes: the printed forms of their lists, the expected
// orders they compare with, and the points the edge probe hit-tests. No widgets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::selfcheck {

using NameList = std::vector<std::optional<std::string>>;

// [Optional("L0"), nil]: the names of the document's layouts, absent ones as nil.
std::string printedNameList(const NameList& names);
// ["L0", "L1"]: a constant list of present names (also the group names of the pill probe).
std::string printedNames(const std::vector<std::string>& names);
// [0, 1, 2] and [[0, 1], [1, 0]].
std::string printedIntegers(const std::vector<int64_t>& values);
std::string printedIntegerLists(const std::vector<std::vector<int64_t>>& lists);

// The list with the entry at `from` taken out and put in at `to`; unchanged when either is out of range.
template <class T>
std::vector<T> movedEntry(std::vector<T> list, size_t from, size_t to) {
    if (from >= list.size() || to >= list.size()) return list;
    T entry = std::move(list[from]);
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to), std::move(entry));
    return list;
}

// Same length, and the same set of entries.
bool sameLengthAndEntries(const NameList& a, const NameList& b);

// The sample that the group pill probe loads: FSC-A and CD3-A, three events (1, 2), (3, 4), (5, 6),
// 196 bytes in the layout of the synthetic FCS files.
inline constexpr std::string_view kGroupPillKeywords =
    "/$PAR/2/$TOT/3/$DATATYPE/F/$BYTEORD/1,2,3,4/$MODE/L/$P1N/FSC-A/$P2N/CD3-A/$P1B/32/$P2B/32/$P1R/262144/"
    "$P2R/262144/";
inline constexpr std::string_view kGroupPillFolderPrefix = "selfcheck_grouppill_";
std::vector<uint8_t> groupPillFcsBytes();

// The distances from the edge, in points, that the edge probe tries on every edge.
inline constexpr double kEdgeOffsets[] = {0, 2, 4, 6, 7, 8, 10, 11, 12, 14, 16, 18};
inline constexpr std::string_view kEdgeNames[] = {"left", "right", "bottom", "top"};

struct EdgePoint {
    double x = 0, y = 0;
    bool operator==(const EdgePoint&) const = default;
};
// The point at distance d from the named edge of the bounds (x, y, w, h), halfway along it, in the
// unflipped naming ("bottom" is the edge of the smallest y). None for another name.
std::optional<EdgePoint> edgeProbePoint(std::string_view edge, double x, double y, double w, double h, double d);

}  // namespace sorvane::selfcheck
