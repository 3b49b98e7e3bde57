#pragma once
// Private to plot_axes: the axis parameters resolved once, shared by PlotTransform and PlotAxis so
// both place values identically.
#include "plot_axes/FjBiexTable.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kestrilo::AxisScale {

enum class Kind { linear, log, biex };

struct Resolved {
    Kind kind = Kind::linear;
    // linear
    double linMin = 0, linMax = 0, span = 1;
    // log
    double logMin = 1, logMax = 1, low = 0, decades = 0;
    // biex
    double maxValue = 0;
    std::shared_ptr<const FjBiexTable::Table> table;
};

// Channel range of the plots' biexponential tables.
constexpr double kPlotChannelRange = 4096;

Resolved resolve(std::string_view kind, const std::unordered_map<std::string, double>& params, double range);
std::function<double(double)> toDispOf(const Resolved& scale);

}  // namespace kestrilo::AxisScale
