/*
 * Matches spillover names to channels, inverts the matched part of the matrix and multiplies event
 * values by that inverse to get compensated ones. compAllChannels and compChannelValues both go
 * this way through Solver; solveCompElem calls compChannelValues again for each trial coefficient
 * and takes the median. The last functions convert data values and coefficients to and from the
 * editor's axis and slider. Nothing is kept between calls, but solveCompElem writes trial values
 * into the caller's matrix while it runs, so no other thread may use that matrix meanwhile.
 */
#include "sample_data/CompMath.h"

#include "foundation/NanLastMedian.h"
#include "sample_data/CompensationDetail.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kestrilo {

// The views point into data, which must outlive them and keep its columns unresized.
CompMath::ColumnViews CompMath::viewsOf(const Columns& data) {
    return ColumnViews(data.begin(), data.end());
}

namespace {

using CompMath::ChannelPair;

// Upper-cased $PnN → position in chans; a later channel replaces an earlier one.
std::unordered_map<std::string, int64_t> channelLookup(const std::vector<FCSChannel>& chans) {
    std::unordered_map<std::string, int64_t> lookup;
    for (size_t c = 0; c < chans.size(); ++c) lookup[CompensationDetail::matchKey(chans[c].n)] = static_cast<int64_t>(c);
    return lookup;
}

// Tests prefixes only, so "FSC-A" and "SSC-H" count as scatter whatever follows the first three
// letters.
bool isScatterOrTime(const FCSChannel& channel) {
    const std::string upper = CompensationDetail::matchKey(channel.n);
    return upper.starts_with("FSC") || upper.starts_with("SSC") || upper.starts_with("TIME");
}

// An empty matrix with no names passes; the callers' demand for two pairs stops that case.
bool isSquareFor(const CompMath::Matrix& mat, size_t names) {
    if (mat.size() != names) return false;
    return std::all_of(mat.begin(), mat.end(), [&](const auto& row) { return row.size() == mat.size(); });
}

// Data value of a column for an event, 0 outside the columns.
double valueAt(const CompMath::ColumnViews& data, int64_t column, int64_t event) {
    if (column < 0 || static_cast<uint64_t>(column) >= data.size()) return 0;
    const auto& values = data[static_cast<size_t>(column)];
    if (event < 0 || static_cast<uint64_t>(event) >= values.size()) return 0;
    return values[static_cast<size_t>(event)];
}

// The inverse of the matched sub-matrix and the matched columns; callers have checked the shape.
struct Solver {
    // Entry k of columns and x, and row and column k of inverse, all belong to the k-th matched
    // pair.
    std::vector<int64_t> columns;
    std::vector<double> inverse;  // m × m row-major
    std::vector<double> x;        // reused input vector

    Solver(const std::vector<ChannelPair>& pairs, const CompMath::Matrix& mat) {
        std::vector<size_t> idx;
        for (const ChannelPair& pair : pairs) {
            idx.push_back(static_cast<size_t>(pair.mi));
            columns.push_back(pair.ci);
        }
        inverse = CompensationDetail::invertedSubMatrix(mat, idx);
        x.resize(pairs.size());
    }
    size_t size() const { return columns.size(); }
    void load(const CompMath::ColumnViews& data, int64_t event) {
        for (size_t k = 0; k < columns.size(); ++k) x[k] = valueAt(data, columns[k], event);
    }
    // Row vector times inverse: x[k] is weighted by row k, column j. If the inverse is {1, -0.1},
    // {0, 1} and x is {100, 50}, output(0) is 100 and output(1) is 100 * -0.1 + 50 = 40. load must
    // have run for the event first.
    double output(size_t j) const {
        const size_t m = columns.size();
        double sum = 0;
        for (size_t k = 0; k < m; ++k) {
            const double product = x[k] * inverse[k * m + j];
            sum = sum + product;
        }
        return sum;
    }
};

// Walks the spillover names, not the channels, so the pairs come out in rising mi; names without a
// channel are dropped and leave a gap in mi.
std::vector<ChannelPair> matchPairs(const std::vector<FCSChannel>& chans, const std::vector<std::string>& spillNames,
                                    bool fluorescenceOnly) {
    const auto lookup = channelLookup(chans);
    std::vector<ChannelPair> pairs;
    for (size_t s = 0; s < spillNames.size(); ++s) {
        const auto found = lookup.find(CompensationDetail::matchKey(spillNames[s]));
        if (found == lookup.end()) continue;
        const int64_t ci = found->second;
        if (fluorescenceOnly && (static_cast<uint64_t>(ci) >= chans.size() || isScatterOrTime(chans[size_t(ci)])))
            continue;
        pairs.push_back({static_cast<int64_t>(s), ci});
    }
    return pairs;
}

}  // namespace

std::vector<ChannelPair> CompMath::fluorPairs(const std::vector<FCSChannel>& chans,
                                              const std::vector<std::string>& spillNames) {
    return matchPairs(chans, spillNames, false);
}

std::vector<ChannelPair> CompMath::fluorChanIndices(const std::vector<FCSChannel>& chans,
                                                    const std::vector<std::string>& spillNames) {
    return matchPairs(chans, spillNames, true);
}

std::map<int64_t, std::vector<double>> CompMath::compAllChannels(const ColumnViews& data,
                                                                 const std::vector<FCSChannel>& chans,
                                                                 const std::vector<std::string>& spillNames,
                                                                 const Matrix& mat, std::span<const int32_t> pop) {
    const auto pairs = fluorChanIndices(chans, spillNames);
    if (!isSquareFor(mat, spillNames.size()) || pairs.size() < 2) return {};
    Solver solver(pairs, mat);
    std::map<int64_t, std::vector<double>> result;
    for (const ChannelPair& pair : pairs) result[pair.ci].assign(pop.size(), 0.0);
    std::vector<std::vector<double>*> outputs;
    // The pointers spare a map lookup per event and stay valid because std::map doesn't move its
    // elements. Two spillover names that match one channel share a vector, where the later pair's
    // value remains.
    for (const ChannelPair& pair : pairs) outputs.push_back(&result[pair.ci]);
    for (size_t p = 0; p < pop.size(); ++p) {
        solver.load(data, pop[p]);
        for (size_t j = 0; j < solver.size(); ++j) (*outputs[j])[p] = solver.output(j);
    }
    return result;
}

std::vector<double> CompMath::compChannelValues(const ColumnViews& data, const std::vector<FCSChannel>& chans,
                                                const std::vector<std::string>& spillNames, const Matrix& mat,
                                                std::span<const int32_t> pop, int64_t ci) {
    // Scatter and time stay in here, so such a channel can be compensated when the spillover names
    // it, and it takes part in the inverse. compAllChannels leaves it out of both.
    const auto pairs = fluorPairs(chans, spillNames);
    const auto target = std::find_if(pairs.begin(), pairs.end(), [&](const ChannelPair& p) { return p.ci == ci; });
    std::vector<double> values(pop.size());
    if (isSquareFor(mat, spillNames.size()) && pairs.size() >= 2 && target != pairs.end()) {
        Solver solver(pairs, mat);
        // Solver keeps the order of pairs, so the target's position there is also its output
        // column.
        const size_t column = static_cast<size_t>(target - pairs.begin());
        for (size_t p = 0; p < pop.size(); ++p) {
            solver.load(data, pop[p]);
            values[p] = solver.output(column);
        }
        return values;
    }
    for (size_t p = 0; p < pop.size(); ++p) values[p] = valueAt(data, ci, pop[p]);
    return values;
}

double CompMath::solveCompElem(const ColumnViews& data, const std::vector<FCSChannel>& chans,
                               const std::vector<std::string>& spillNames, Matrix& mat, int64_t i, int64_t j,
                               int64_t targetCi, double targetVal, std::span<const int32_t> pop) {
    if (i < 0 || j < 0 || static_cast<uint64_t>(i) >= mat.size() ||
        static_cast<uint64_t>(j) >= mat[size_t(i)].size())
        return 0;
    // cell refers into mat itself, so each trial value f writes is what compChannelValues inverts
    // next. Every call of f costs a new inversion and a pass over the whole population.
    double& cell = mat[size_t(i)][size_t(j)];
    const double c0 = cell;
    const double t = targetVal;
    auto f = [&](double c) {
        cell = c;
        const auto values = compChannelValues(data, chans, spillNames, mat, pop, targetCi);
        return median(values);
    };

    // A coefficient of 0.1 is searched from -0.7 to 0.9.
    double lo = c0 + (-0.8), hi = c0 + 0.8;
    double fLo = f(lo);
    const double fHi = f(hi);
    double result;
    // The same sign at both ends means the target isn't bracketed, and halving would have no
    // crossing to close in on.
    if ((fLo - t) * (fHi - t) > 0) {
        result = std::fabs(fLo - t) < std::fabs(fHi - t) ? lo : hi;
    } else {
        // Thirty halvings shrink the width of 1.6 to about 1.5e-9. The crossing stays between lo
        // and hi; only fLo is carried along, since its sign against fMid tells which half to keep.
        for (int step = 0; step < 30; ++step) {
            const double mid = (hi + lo) * 0.5;
            const double fMid = f(mid);
            if ((fLo - t) * (fMid - t) <= 0) {
                hi = mid;
            } else {
                lo = mid;
                fLo = fMid;
            }
        }
        result = (lo + hi) * 0.5;
    }
    // f has left its last trial value in the matrix, so the starting one is put back.
    cell = c0;
    return result;
}

double CompMath::median(std::span<const double> values) {
    // The median is taken in place, so it works on a copy and the caller's order survives.
    std::vector<double> copy(values.begin(), values.end());
    return nanLastMedianInPlace(std::span<double>(copy));
}

// The floor of 1.01 on range keeps the divisor above zero. A value of 1000 with range 1000000
// gives 3 / 6 = 0.5.
double CompMath::logToDisp(double value, double range) {
    return std::log10(std::max(value, 1.0)) / std::log10(std::max(range, 1.01));
}

// Inverse of logToDisp for values from 1 up: 0.5 with range 1000000 gives 1000 again. Smaller
// values come back as 1. The floor on range must match the one there.
double CompMath::logToData(double disp, double range) {
    return std::pow(10.0, disp * std::log10(std::max(range, 1.01)));
}

// The root spreads small coefficients over more of the slider: 0.04 sits at 0.2 and -0.25 at -0.5.
double CompMath::coefToSlider(double coef) {
    if (coef >= 0) return std::sqrt(std::min(coef, 1.0));
    return -std::sqrt(std::min(-coef, 1.0));
}

// Squaring loses the sign, so it is put back by hand: -0.5 gives -0.25. Nothing is clamped here,
// and a coefficient beyond ±1 doesn't survive the round trip.
double CompMath::sliderToCoef(double slider) {
    if (slider >= 0) return slider * slider;
    return -(slider * slider);
}

}  // namespace kestrilo
