/*
 * Hands out the plots' fixed choice tables, each a function-local static that is built on its
 * first call and returned by const reference, so callers share one instance. The string views in
 * the tables point at literals and stay valid for the whole run. transLabel and gateTools build a
 * new value on each call instead.
 */
#include "plots/PlotCatalog.h"

namespace kestrilo::PlotCatalog {

const std::vector<KeyLabel>& graphTypes() {
    static const std::vector<KeyLabel> table{{"pseudo", "Pseudocolor"},
                                             {"dot", "Dot plot"},
                                             {"contour", "Contour"},
                                             {"density", "Density"},
                                             {"hist", "Histogram"}};
    return table;
}

const std::vector<int64_t>& resolutions() {
    static const std::vector<int64_t> table{64, 128, 256, 512, 1024};
    return table;
}

const std::vector<KeyLabel>& transKinds() {
    static const std::vector<KeyLabel> table{{"linear", "Lin"}, {"log", "Log"}, {"biex", "Biex"}};
    return table;
}

const std::vector<SizePreset>& sizePresets() {
    static const std::vector<SizePreset> table{{"大", 230, 240}, {"中", 180, 190}, {"小", 140, 150}};
    return table;
}

// std::less<> lets a string_view be looked up without first building a std::string. An id added to
// gateTools needs its entry here too.
const std::map<std::string, std::string, std::less<>>& gateToolTooltipKeys() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"none", "操作"},         {"rect", "矩形"},  {"poly", "多角形"},    {"ellipse", "楕円"},
        {"quad", "4分割"},        {"freehand", "フリーハンド"}, {"range", "範囲"}, {"bisector", "2分割"}};
    return table;
}

const std::vector<StatType>& statTypes() {
    using MetalStats::Kind;
    static const std::vector<StatType> table{
        {Kind::count, "Count"},   {Kind::pctParent, "% of Parent"}, {Kind::pctTotal, "% of Total"},
        {Kind::median, "Median"}, {Kind::mean, "Mean"},             {Kind::geomean, "Geom. Mean"},
        {Kind::cv, "CV %"},       {Kind::sd, "SD"},                 {Kind::mode, "Mode"}};
    return table;
}

// The match is exact and case-sensitive: "linear" gives "Lin" from the table, while "Log" matches
// no key and gives "Linear".
std::string transLabel(std::string_view key) {
    for (const KeyLabel& kind : transKinds())
        if (kind.key == key) return std::string(kind.label);
    return "Linear";
}

std::vector<std::string> gateTools(bool isHist) {
    if (isHist) return {"none", "range", "bisector"};
    return {"none", "rect", "poly", "ellipse", "quad", "freehand"};
}

}  // namespace kestrilo::PlotCatalog
