#pragma once
// The description of a plot dropped on a layout, read by the layout document.
#include <cstdint>
#include <optional>
#include <string>

namespace kestrilo {

struct DropPlotConfig {
    std::string fileId;
    std::optional<std::string> popId;  // absent: the whole sample
    int64_t xChan = 0;
    std::optional<int64_t> yChan;
    std::optional<std::string> graphType;
    std::optional<double> resolution;
    std::optional<double> layoutDpi;
    bool operator==(const DropPlotConfig&) const = default;
};

}  // namespace kestrilo
