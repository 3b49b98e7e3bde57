#pragma once
// The compensation editor's maths and its presets. Pure functions, callable from any thread; bad
// input gives an empty, raw or unchanged result, never an error.
#include "foundation/Dates.h"
#include "sample_data/FCSChannel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo::CompMath {

using Matrix = std::vector<std::vector<double>>;
using Columns = std::vector<std::vector<float>>;
// Event columns held elsewhere (the event store's shared columns), viewed without a copy.
using ColumnViews = std::vector<std::span<const float>>;
ColumnViews viewsOf(const Columns& data);

// A spillover name matched to a channel: mi indexes the spillover names and matrix, ci the channel's
// position in the channel list and in the event columns (never its file position `idx`, so files
// with dropped parameters compensate the right columns).
struct ChannelPair {
    int64_t mi = 0;
    int64_t ci = 0;
    bool operator==(const ChannelPair&) const = default;
};

// The matches of the spillover names, in their order, without scatter and time channels.
std::vector<ChannelPair> fluorChanIndices(const std::vector<FCSChannel>& chans,
                                          const std::vector<std::string>& spillNames);
// Every match, scatter and time included.
std::vector<ChannelPair> fluorPairs(const std::vector<FCSChannel>& chans,
                                    const std::vector<std::string>& spillNames);

// Per matched fluorescence channel, its compensated values for the population's events (64-bit,
// not rounded), in population order. Empty when the matrix is misshapen or fewer than two match.
// Events outside a column read as 0.
std::map<int64_t, std::vector<double>> compAllChannels(const ColumnViews& data, const std::vector<FCSChannel>& chans,
                                                       const std::vector<std::string>& spillNames,
                                                       const Matrix& mat, std::span<const int32_t> pop);
inline std::map<int64_t, std::vector<double>> compAllChannels(const Columns& data, const std::vector<FCSChannel>& chans,
                                                              const std::vector<std::string>& spillNames,
                                                              const Matrix& mat, std::span<const int32_t> pop) {
    return compAllChannels(viewsOf(data), chans, spillNames, mat, pop);
}

// Channel ci's values for the population: compensated when it is matched and the matrix usable,
// else its raw values (0 for events outside the column, and for a ci that names no column).
std::vector<double> compChannelValues(const ColumnViews& data, const std::vector<FCSChannel>& chans,
                                      const std::vector<std::string>& spillNames, const Matrix& mat,
                                      std::span<const int32_t> pop, int64_t ci);
inline std::vector<double> compChannelValues(const Columns& data, const std::vector<FCSChannel>& chans,
                                             const std::vector<std::string>& spillNames, const Matrix& mat,
                                             std::span<const int32_t> pop, int64_t ci) {
    return compChannelValues(viewsOf(data), chans, spillNames, mat, pop, ci);
}

// The value of mat[i][j] that brings the median of channel targetCi to targetVal, by bisection
// over mat[i][j] ± 0.8; the nearer end when the target is not bracketed. mat is used for the search
// and restored before returning. An (i, j) outside the matrix gives 0 and changes nothing.
double solveCompElem(const ColumnViews& data, const std::vector<FCSChannel>& chans,
                     const std::vector<std::string>& spillNames, Matrix& mat, int64_t i, int64_t j,
                     int64_t targetCi, double targetVal, std::span<const int32_t> pop);
inline double solveCompElem(const Columns& data, const std::vector<FCSChannel>& chans,
                            const std::vector<std::string>& spillNames, Matrix& mat, int64_t i, int64_t j,
                            int64_t targetCi, double targetVal, std::span<const int32_t> pop) {
    return solveCompElem(viewsOf(data), chans, spillNames, mat, i, j, targetCi, targetVal, pop);
}

// The middle value (mean of the two middle ones for an even count); 0 for an empty list.
double median(std::span<const double> values);

// The editor's logarithmic axis: values at or below 1 sit at 0, the range at 1.
double logToDisp(double value, double range);
double logToData(double disp, double range);

// Slider positions run from -1 to 1: the signed square root of the coefficient, clamped to ±1.
double coefToSlider(double coef);
double sliderToCoef(double slider);

// A spillover saved for one instrument setup.
struct CompPreset {
    struct SpilloverJSON {
        std::vector<std::string> names;
        Matrix mat;
        bool operator==(const SpilloverJSON&) const = default;
    };

    std::string savedAt;  // ISO 8601 internet date-time text
    std::string cyt;
    std::string cytsn;
    std::map<std::string, std::string> pnvs;  // "$P3V" → voltage text
    SpilloverJSON spillover;

    CompPreset() = default;
    CompPreset(std::string savedAt, std::string cyt, std::string cytsn, std::map<std::string, std::string> pnvs,
               std::vector<std::string> names, Matrix mat);

    // The stored preference value: compact UTF-8 JSON. nullopt when a coefficient is not finite.
    std::optional<std::string> encoded() const;
    // nullopt unless the bytes are a JSON object with every key of the right type.
    static std::optional<CompPreset> decode(std::span<const uint8_t> bytes);

    bool operator==(const CompPreset&) const = default;
};

// One row of the preset list.
struct CompPresetSummary {
    std::string key;
    std::string cyt;
    std::string cytsn;
    std::optional<Date> savedAt;
    std::vector<std::string> paramNames;
    bool operator==(const CompPresetSummary&) const = default;
};

inline constexpr std::string_view kCompPresetKeyPrefix = "qrd_comp_";

// "qrd_comp_" + Base64 of {"cyt":…,"cytsn":…,"pnvArr":[…]} with sorted keys and no white space.
std::optional<std::string> compPresetKey(const std::string& cyt, const std::string& cytsn,
                                         const std::vector<std::string>& pnvArr);

CompPresetSummary compPresetSummary(const std::string& key, const CompPreset& preset);

// Display order: dated ones newest first, then undated; ties by cyt, cytsn, key. Stable.
bool compPresetSummaryPrecedes(const CompPresetSummary& a, const CompPresetSummary& b);
std::vector<CompPresetSummary> sortedCompPresetSummaries(std::vector<CompPresetSummary> summaries);

// "-" for no date, else "y/M/d H:mm:ss" in ja_JP and the local time zone.
std::string compPresetSavedAtText(const std::optional<Date>& date);
// "-" for none, else the names joined by ", ".
std::string compPresetParamsText(const std::vector<std::string>& names);
// Trimmed of white space and line breaks; "-" when nothing remains.
std::string compPresetFieldText(std::string_view text);

}  // namespace kestrilo::CompMath
