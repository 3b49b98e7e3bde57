#pragma once
// Biexponential lookup tables: data values against channel positions, built once per parameter set and
// kept for the life of the process in one cache under one lock.
#include <memory>
#include <string>
#include <vector>

namespace kestrilo::FjBiexTable {

// Buckets over one ascending column giving each value's first and last candidate segment, so a
// lookup searches a few entries rather than the whole column.
struct SegmentIndex;

struct Table {
    std::vector<double> x;  // data value of each channel position, ascending
    std::vector<double> y;  // channel positions 0 ... cr, evenly spaced; same length as x
    double cr = 0;          // the last entry of y
    // Made by build() for x and for y, shared by copies; x and y stay as built once it is set. A
    // table without them (made by hand) searches the whole column, with the same results.
    std::shared_ptr<const SegmentIndex> xIndex = nullptr, yIndex = nullptr;

    // Data value to channel position; linear extrapolation beyond either end, nothing clamped.
    double interp(double v) const;
    // Channel position to data value, the same interpolation the other way.
    double interpInv(double v) const;

    // The indexes follow from x and y, so they take no part.
    bool operator==(const Table& o) const { return x == o.x && y == o.y && cr == o.cr; }
};

// The cached table for these values, built and cached on a miss (the build runs outside the lock, so
// two threads missing the same key may both build; the later store wins). At most 256 tables (and
// 256 MiB) are kept, the least recently used leaving first. Nothing is validated here.
Table get(double channelRange, double maxValue, double pos, double neg, double widthBasis);
// As get(), without copying: the cache's own table, which stays valid while it is held.
std::shared_ptr<const Table> getShared(double channelRange, double maxValue, double pos, double neg,
                                       double widthBasis);

// A table without the cache. For parameters no table can be built from (not finite, a channel range
// outside 1 ... 2^20, a maximum not above 0, no positive total width, a zero channel outside the
// table) the default plot table of a 262144 channel (4096, 262144, 4.418539921951662, 0, -1000).
Table build(double channelRange, double maxValue, double pos, double neg, double widthBasis);

// The x in (0, b] with 2 ln x + w x = 2 ln b - w b: Newton steps guarded by bisection.
double solveNegativeRange(double positiveRange, double width);

// The cache key: each value in its shortest description ("4096.0|262144.0|4.418539921951662|0.0|-1000.0").
std::string cacheKey(double channelRange, double maxValue, double pos, double neg, double widthBasis);

}  // namespace kestrilo::FjBiexTable
