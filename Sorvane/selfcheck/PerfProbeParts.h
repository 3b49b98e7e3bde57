#pragma once
// The pure parts of the performance and resident-dump probes: their step counts, the generated
// annotation grid, the picture size of a dump, the hit-test points and the timing summaries.
#include "workspace_model/Annotation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::selfcheck::perf {

// A step count from the environment: a decimal integer of at least 1, else the default (unset, empty,
// no integer, 0 or below: a measurement needs a step).
int64_t stepCount(const std::optional<std::string>& text, int64_t fallback);

// The number of generated annotations: a decimal integer (sign allowed) above 0, none otherwise;
// larger values are held to kMaxStressAnnotations so the grid cannot exhaust memory.
inline constexpr int64_t kMaxStressAnnotations = 200000;
std::optional<int64_t> stressCount(const std::optional<std::string>& text);
// max(1, ⌈√n⌉).
int64_t stressColumns(int64_t n);
// Generated annotation number `index` of a grid of `columns` columns, 24 px apart.
kestrilo::Annotation makeStressAnnotation(int64_t index, int64_t columns);

// The picture of a dump of a box: the longer side at most 1400 px, never enlarged, each side at least 1.
struct PictureSize {
    int64_t width = 1, height = 1;
    bool operator==(const PictureSize&) const = default;
};
PictureSize pictureSize(double boxWidth, double boxHeight);

// Blue, green, red, alpha pixels as red, green, blue, alpha (the first and third byte of each exchanged).
std::vector<uint8_t> swapRedAndBlue(std::vector<uint8_t> pixels);

// The hit-test points: 200 in rows of 60 (13 and 17 px apart), and 50 on a diagonal (7 and 5 px apart).
std::vector<std::pair<double, double>> hitSweep200Points();
std::vector<std::pair<double, double>> hitSweep50Points();

// The smallest, mean and largest of durations; zeros for none.
struct Summary {
    double min = 0, avg = 0, max = 0;
};
Summary summarize(const std::vector<double>& values);

}  // namespace sorvane::selfcheck::perf
