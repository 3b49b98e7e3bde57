#include "pdf_export/ExportPlotDataCache.h"

#include "sample_data/MetalMemoryBudget.h"

#include <algorithm>

namespace kestrilo {

ExportPlotDataCache& ExportPlotDataCache::shared() {
    static ExportPlotDataCache cache(MetalMemoryBudget::exportPlotDataCache());
    return cache;
}

ExportPlotDataCache::ExportPlotDataCache(int64_t byteBudget) : byteBudget_(byteBudget) {}

void ExportPlotDataCache::touch(const std::string& key) {
    lru_.erase(std::remove(lru_.begin(), lru_.end(), key), lru_.end());
    lru_.push_back(key);
}

void ExportPlotDataCache::evictDownTo(int64_t target) {
    while (totalBytes_ > target && !lru_.empty()) {
        const std::string key = lru_.front();
        lru_.erase(lru_.begin());
        const auto it = entries_.find(key);
        if (it == entries_.end()) continue;
        totalBytes_ -= it->second.bytes;
        entries_.erase(it);
    }
}

std::optional<PlotGPUData> ExportPlotDataCache::data(const std::string& key, const std::string& signature) {
    std::lock_guard guard(lock_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second.signature != signature) return std::nullopt;
    touch(key);
    return it->second.data;
}

void ExportPlotDataCache::store(const std::string& key, std::string signature, PlotGPUData data) {
    const int64_t bytes = data.approxByteSize();
    std::lock_guard guard(lock_);
    if (const auto it = entries_.find(key); it != entries_.end()) totalBytes_ -= it->second.bytes;
    entries_.insert_or_assign(key, Entry{std::move(signature), std::move(data), bytes});
    totalBytes_ += bytes;
    touch(key);
    evictDownTo(byteBudget_);
}

void ExportPlotDataCache::handleMemoryPressure(bool critical) {
    std::lock_guard guard(lock_);
    evictDownTo(critical ? 0 : byteBudget_ / 2);
}

void ExportPlotDataCache::clearAll() {
    std::lock_guard guard(lock_);
    entries_.clear();
    lru_.clear();
    totalBytes_ = 0;
}

int64_t ExportPlotDataCache::totalBytes() const {
    std::lock_guard guard(lock_);
    return totalBytes_;
}

std::vector<std::string> ExportPlotDataCache::lru() const {
    std::lock_guard guard(lock_);
    return lru_;
}

}  // namespace kestrilo
