#include "sample_data/Compensation.h"

#include "sample_data/CompensationDetail.h"

#include "foundation/Dispatch.h"
#include "foundation/Unicode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace kestrilo {

namespace {

// Events per block: a block's accumulators stay in L1 and its input columns in L2.
constexpr size_t kBlockEvents = 1024;
// Outputs computed together, so each loaded input value serves several sums.
constexpr size_t kOutputsPerPass = 4;

struct Plan {
    std::vector<const float*> inputs;   // per matched position k, its column
    std::vector<double> inverse;        // m × m, row-major
    std::vector<size_t> written;        // matched positions j that are written
    std::vector<float*> outputs;        // per written position, the column it replaces
    size_t events = 0;
};

// The outputs of written positions [first, first + count) for events [begin, end), into scratch
// (one row of end - begin values per written position).
void compensatePass(const Plan& plan, size_t first, size_t count, size_t begin, size_t end, float* scratch) {
    const size_t m = plan.inputs.size();
    const size_t n = end - begin;
    std::array<std::array<double, kBlockEvents>, kOutputsPerPass> acc;
    for (size_t q = 0; q < count; ++q) std::fill_n(acc[q].begin(), n, 0.0);

    std::array<double, kOutputsPerPass> w{};
    for (size_t k = 0; k < m; ++k) {
        const float* x = plan.inputs[k] + begin;
        for (size_t q = 0; q < count; ++q) w[q] = plan.inverse[k * m + plan.written[first + q]];
        if (count == kOutputsPerPass) {
            double* a0 = acc[0].data();
            double* a1 = acc[1].data();
            double* a2 = acc[2].data();
            double* a3 = acc[3].data();
            for (size_t e = 0; e < n; ++e) {
                const double v = x[e];
                a0[e] = a0[e] + v * w[0];
                a1[e] = a1[e] + v * w[1];
                a2[e] = a2[e] + v * w[2];
                a3[e] = a3[e] + v * w[3];
            }
            continue;
        }
        for (size_t q = 0; q < count; ++q) {
            double* a = acc[q].data();
            const double wq = w[q];
            for (size_t e = 0; e < n; ++e) a[e] = a[e] + static_cast<double>(x[e]) * wq;
        }
    }
    for (size_t q = 0; q < count; ++q) {
        float* out = scratch + (first + q) * n;
        const double* a = acc[q].data();
        for (size_t e = 0; e < n; ++e) out[e] = static_cast<float>(a[e]);
    }
}

// Every output of a block is computed before any is stored, because the columns written are also
// inputs; blocks cover disjoint events, so they run in parallel over the same columns.
void compensateBlock(const Plan& plan, size_t block) {
    const size_t begin = block * kBlockEvents;
    const size_t end = std::min(plan.events, begin + kBlockEvents);
    const size_t n = end - begin;
    thread_local std::vector<float> scratch;
    scratch.resize(plan.written.size() * kBlockEvents);
    for (size_t first = 0; first < plan.written.size(); first += kOutputsPerPass)
        compensatePass(plan, first, std::min(kOutputsPerPass, plan.written.size() - first), begin, end,
                       scratch.data());
    // In written order, so of two positions matching one column the later wins.
    for (size_t w = 0; w < plan.written.size(); ++w)
        std::copy_n(scratch.data() + w * n, n, plan.outputs[w] + begin);
}

}  // namespace

std::vector<std::vector<double>> Compensation::invert(const std::vector<std::vector<double>>& m) {
    const size_t n = m.size();
    if (n == 0) return {};
    const size_t width = 2 * n;
    std::vector<double> a(n * width, 0.0);
    for (size_t r = 0; r < n; ++r) {
        const size_t present = std::min(n, m[r].size());
        std::copy_n(m[r].begin(), present, a.begin() + r * width);
        a[r * width + n + r] = 1.0;
    }
    auto at = [&](size_t r, size_t c) -> double& { return a[r * width + c]; };

    for (size_t k = 0; k < n; ++k) {
        size_t p = k;
        for (size_t r = k + 1; r < n; ++r)
            if (std::fabs(at(r, k)) > std::fabs(at(p, k))) p = r;
        if (std::fabs(at(p, k)) < 1e-12) continue;
        if (p != k) std::swap_ranges(a.begin() + p * width, a.begin() + (p + 1) * width, a.begin() + k * width);
        const double pivot = at(k, k);
        for (size_t c = 0; c < width; ++c) at(k, c) = at(k, c) / pivot;
        for (size_t r = 0; r < n; ++r) {
            if (r == k) continue;
            const double f = at(r, k);
            if (f == 0.0) continue;
            for (size_t c = 0; c < width; ++c) {
                const double product = f * at(k, c);
                at(r, c) = at(r, c) - product;
            }
        }
    }

    std::vector<std::vector<double>> inverse(n);
    for (size_t r = 0; r < n; ++r)
        inverse[r].assign(a.begin() + r * width + n, a.begin() + (r + 1) * width);
    return inverse;
}

std::string CompensationDetail::matchKey(std::string_view name) { return Unicode::uppercased(name); }

std::vector<double> CompensationDetail::invertedSubMatrix(const std::vector<std::vector<double>>& mat,
                                                          const std::vector<size_t>& idx) {
    const size_t m = idx.size();
    std::vector<std::vector<double>> sub(m, std::vector<double>(m));
    for (size_t a = 0; a < m; ++a)
        for (size_t b = 0; b < m; ++b) sub[a][b] = mat[idx[a]][idx[b]];
    std::vector<double> flat;
    flat.reserve(m * m);
    for (const auto& row : Compensation::invert(sub)) flat.insert(flat.end(), row.begin(), row.end());
    return flat;
}

Compensation::Result Compensation::apply(std::vector<std::vector<float>> data,
                                         const std::vector<std::string>& channelDetectorNames,
                                         const std::optional<Spillover>& spill,
                                         const std::optional<std::set<int64_t>>& outputChannels) {
    auto unchanged = [&] { return Result{std::move(data), {}}; };
    if (!spill || !spill->isValidShape()) return unchanged();

    // Names beyond the columns have no column to compensate.
    const size_t named = std::min(channelDetectorNames.size(), data.size());
    std::unordered_map<std::string, size_t> columnOf;
    for (size_t c = 0; c < named; ++c) columnOf[CompensationDetail::matchKey(channelDetectorNames[c])] = c;

    std::vector<size_t> spillIdx, col;
    for (size_t s = 0; s < spill->names.size(); ++s) {
        const auto found = columnOf.find(CompensationDetail::matchKey(spill->names[s]));
        if (found == columnOf.end()) continue;
        spillIdx.push_back(s);
        col.push_back(found->second);
    }
    const size_t m = spillIdx.size();
    if (m < 2) return unchanged();

    std::vector<size_t> written;
    for (size_t k = 0; k < m; ++k)
        if (!outputChannels || outputChannels->count(static_cast<int64_t>(col[k]))) written.push_back(k);
    if (written.empty()) return unchanged();

    std::set<int64_t> compSet;
    for (size_t j : written) compSet.insert(static_cast<int64_t>(col[j]));
    const size_t events = data.front().size();
    if (events == 0) return Result{std::move(data), std::move(compSet)};
    // Every input is read for every event: a short column would be read past its end.
    for (size_t c : col)
        if (data[c].size() != events) return unchanged();

    Plan plan;
    plan.inverse = CompensationDetail::invertedSubMatrix(spill->mat, spillIdx);
    plan.written = written;
    plan.events = events;
    for (size_t c : col) plan.inputs.push_back(data[c].data());
    for (size_t j : written) plan.outputs.push_back(data[col[j]].data());

    const size_t blocks = (events + kBlockEvents - 1) / kBlockEvents;
    if (blocks == 1) {
        compensateBlock(plan, 0);
    } else {
        concurrentPerform(static_cast<int64_t>(blocks),
                          [&plan](int64_t block) { compensateBlock(plan, static_cast<size_t>(block)); });
    }
    return Result{std::move(data), std::move(compSet)};
}

}  // namespace kestrilo
