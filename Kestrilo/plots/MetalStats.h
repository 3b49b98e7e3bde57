#pragma once
// Statistics of one population of events on the CPU: counts, shares and the channel statistics, and
// the short statistic text lines a plot shows beside its data. Stateless: no result is cached (large
// summaries only keep their scratch storage, at most 256 MiB, for the next one).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::MetalStats {

enum class Kind { count, pctParent, pctTotal, median, mean, geomean, sd, cv, mode };

inline constexpr Kind kAllKinds[] = {Kind::count, Kind::pctParent, Kind::pctTotal, Kind::median, Kind::mean,
                                     Kind::geomean, Kind::sd, Kind::cv, Kind::mode};

std::string_view rawValue(Kind kind);
std::optional<Kind> kindFromRawValue(std::string_view raw);  // none for any other text
// True from median on: the statistic is of values on one channel.
constexpr bool needsChannel(Kind kind) { return kind >= Kind::median; }

// Switches of the statistic text lines; all off and an empty name by default.
struct Config {
    bool showPct = false;
    bool showMFI = false;
    bool showMedian = false;
    bool showGeoMean = false;
    bool showMode = false;
    bool numOnly = false;
    std::string mfiName;
    bool operator==(const Config&) const = default;
};

// One statistic. parentCount absent: a population without a parent. Channel kinds of no values give 0.
double statValue(Kind kind, int64_t count, std::optional<int64_t> parentCount, int64_t tot,
                 const std::vector<float>& values);

// Large inputs are worked through in parts on the shared pool; every result is the serial one (sums
// run in the values' order, selections and bin counts are exact).
inline constexpr size_t kParallelValues = size_t{1} << 16;
// The size from which sets are worked through in parts (in blocks of a quarter of it): every caller
// keeps kParallelValues; a fuzz target or a test lowers it so that small sets take the parallel
// schedule. Not to be changed while statistics run.
size_t parallelValues();
void setParallelValues(size_t n);  // at least 8
// The most workers (and parts) a set is worked through on; 0, every caller's: one a processor. A fuzz
// target's sets of a few hundred values cost more in waking eight workers than in their statistics.
size_t parallelWorkers();
void setParallelWorkers(size_t n);
double median(const std::vector<float>& values);   // mean of the two middle values for even counts
double geoMean(const std::vector<float>& values);  // over the values above 0 only; 0 when there are none
double modeVal(const std::vector<float>& values);  // centre of the fullest of 256 equal bins

// The values of column at the indices of pop, in pop's order; indices the column does not hold are
// left out.
std::vector<float> gatherValues(const std::vector<int32_t>& pop, const std::vector<float>& column);

// Every channel statistic of one set of values, each exactly as statValue gives it.
struct Summary {
    double median = 0, mean = 0, geomean = 0, sd = 0, cv = 0, mode = 0;
    bool operator==(const Summary&) const = default;
};
Summary summarize(std::span<const float> values);
// The summary of each column's values at pop, the columns side by side on the pool.
std::vector<Summary> summarize(const std::vector<int32_t>& pop, const std::vector<const std::vector<float>*>& columns);

// The text lines of a population, each present when its switch is on: share, MFI, median, geometric
// mean, mode. statCh null: no column, so every value statistic is 0. Indices outside the column are
// skipped.
std::vector<std::string> lines(const std::vector<int32_t>& pop, int64_t viewTotal, const std::vector<float>* statCh,
                               const Config& cfg);

// floor(x + 0.5) as a plain decimal integer in every locale; "nan", "inf" or "-inf" when not finite.
std::string roundedText(double value);

// Large summaries and parallel gate filters keep their scratch buffers for the next one (at most
// 256 MiB, shared). Memory pressure gives them back: all when critical, else down to half that.
void handleMemoryPressure(bool critical);
int64_t keptScratchBytes();

}  // namespace kestrilo::MetalStats
