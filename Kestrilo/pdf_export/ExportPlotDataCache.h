#pragma once
// Plot GPU data built for exports, kept for later exports of unchanged plots: keyed by the caller's
// plot key, valid only for the same signature (the serialised payload), under a byte budget with
// least-recently-used eviction. One process-wide instance; every operation holds its lock, and no
// plot data is built under it (two callers that miss may both build; the later store wins).
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {

class ExportPlotDataCache {
public:
    static ExportPlotDataCache& shared();
    // A cache of its own budget, for tests.
    explicit ExportPlotDataCache(int64_t byteBudget);
    ExportPlotDataCache(const ExportPlotDataCache&) = delete;
    ExportPlotDataCache& operator=(const ExportPlotDataCache&) = delete;

    // A hit (same key, same signature byte for byte) becomes the most recently used; another
    // signature misses and leaves the entry in place.
    std::optional<PlotGPUData> data(const std::string& key, const std::string& signature);
    void store(const std::string& key, std::string signature, PlotGPUData data);
    // Critical: everything goes; a warning: down to half the budget.
    void handleMemoryPressure(bool critical);
    void clearAll();

    int64_t byteBudget() const { return byteBudget_; }
    int64_t totalBytes() const;
    std::vector<std::string> lru() const;  // least recently used first

private:
    struct Entry {
        std::string signature;
        PlotGPUData data;
        int64_t bytes = 0;
    };
    void touch(const std::string& key);
    void evictDownTo(int64_t target);

    mutable std::mutex lock_;
    const int64_t byteBudget_;
    std::unordered_map<std::string, Entry> entries_;
    std::vector<std::string> lru_;
    int64_t totalBytes_ = 0;
};

}  // namespace kestrilo
