/*
 * GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in Label's namespace;
 * bold and box print only when set.
 */
#pragma once
// Readable failures for plot labels.
#include "plots/PlotLabels.h"

#include <ostream>

namespace kestrilo::PlotLabels {
inline void PrintTo(const Label& l, std::ostream* os) {
    *os << "{" << l.role << " \"" << l.text << "\" at (" << l.x << ", " << l.y << ") rot " << l.rotate << " pt "
        << l.fontPt << " " << l.color << (l.bold ? " bold" : "") << (l.box ? " box" : "") << "}";
}
}  // namespace kestrilo::PlotLabels
