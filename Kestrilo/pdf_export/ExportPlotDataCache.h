#pragma once
// Plot GPU data built for exports, kept for later exports of unchanged plots: keyed by the caller's
// plot key, valid only for the same signature (the serialised payload), under a byte budget with
// least-recently-used eviction. The finished cloud images drawn from it are kept likewise under a
// quarter of that budget of their own, so a page whose clouds outgrow the data budget keeps its
// images. One process-wide instance; every operation holds its lock, and nothing is built under it
// (two callers that miss may both build; the later store wins).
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

    struct Image {
        std::vector<uint8_t> rgba;
        int64_t width = 0, height = 0;
    };
    // The same rules for images, under keys of their own (the caller's key names the size too).
    std::optional<Image> image(const std::string& key, const std::string& signature);
    void storeImage(const std::string& key, std::string signature, Image image);
    int64_t imageBytes() const;
    // Critical: everything goes; a warning: down to half the budget.
    void handleMemoryPressure(bool critical);
    void clearAll();

    int64_t byteBudget() const { return byteBudget_; }
    int64_t totalBytes() const;
    std::vector<std::string> lru() const;  // least recently used first

private:
    template <class Value>
    struct Store {
        struct Entry {
            std::string signature;
            Value value;
            int64_t bytes = 0;
        };
        std::unordered_map<std::string, Entry> entries;
        std::vector<std::string> lru;
        int64_t totalBytes = 0;

        const Value* find(const std::string& key, const std::string& signature);
        void put(const std::string& key, std::string signature, Value value, int64_t bytes, int64_t budget);
        void evictDownTo(int64_t target);
        void clear();
    };

    mutable std::mutex lock_;
    const int64_t byteBudget_;
    Store<PlotGPUData> data_;
    Store<Image> images_;
};

}  // namespace kestrilo
