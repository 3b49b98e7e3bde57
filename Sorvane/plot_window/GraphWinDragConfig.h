#pragma once
// The description of a plot dragged from a plot window onto a layout, and its pasteboard form: the
// JSON text of the record under its field names, offered as "com.sorvane.graphwin".
#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

inline constexpr std::string_view graphWinPasteboardType = "com.sorvane.graphwin";

struct GraphWinDragConfig {
    std::string fid;                  // sample id
    std::optional<std::string> popId;  // none: all events of the sample
    int64_t xChan = 0, yChan = 0;
    std::string graphType;            // a key of PlotCatalog::graphTypes
    double resolution = 0;
    double layoutDpi = 96;
    bool full = true;
    bool operator==(const GraphWinDragConfig&) const = default;
};

// The JSON text; none when a number is not finite (the writer refuses what it could not read back).
std::optional<std::string> encodeGraphWinDragConfig(const GraphWinDragConfig& config);

}  // namespace sorvane
