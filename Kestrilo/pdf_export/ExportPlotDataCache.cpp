/*
 * Keeps two separate stores, one for plot data and one for images, each with its own entries,
 * recency list and byte count. The public methods take the one lock and then call the store, which
 * does no locking itself, so its functions must run with the lock held. Lookups hand out copies,
 * which stay valid after the entry is evicted.
 */
#include "pdf_export/ExportPlotDataCache.h"

#include "sample_data/MetalMemoryBudget.h"

#include <algorithm>

namespace kestrilo {

ExportPlotDataCache& ExportPlotDataCache::shared() {
    // Initialised once, on the first call, even when threads race; the budget is read at that
    // moment and stays fixed.
    static ExportPlotDataCache cache(MetalMemoryBudget::exportPlotDataCache());
    return cache;
}

ExportPlotDataCache::ExportPlotDataCache(int64_t byteBudget) : byteBudget_(byteBudget) {}

template <class Value>
const Value* ExportPlotDataCache::Store<Value>::find(const std::string& key, const std::string& signature) {
    const auto it = entries.find(key);
    if (it == entries.end() || it->second.signature != signature) return nullptr;
    lru.erase(std::remove(lru.begin(), lru.end(), key), lru.end());
    lru.push_back(key);
    // Points into the map, so it holds only until the entry is erased or replaced; callers copy it
    // before releasing the lock.
    return &it->second.value;
}

template <class Value>
void ExportPlotDataCache::Store<Value>::put(const std::string& key, std::string signature, Value value, int64_t bytes,
                                            int64_t budget) {
    // The old size comes off first, otherwise replacing a key would count both values.
    if (const auto it = entries.find(key); it != entries.end()) totalBytes -= it->second.bytes;
    entries.insert_or_assign(key, Entry{std::move(signature), std::move(value), bytes});
    totalBytes += bytes;
    lru.erase(std::remove(lru.begin(), lru.end(), key), lru.end());
    lru.push_back(key);
    // The new key is last in line. With a budget of 100, entries of 60 (oldest) and 30 and a new
    // one of 50 make 140; dropping the 60 leaves 80. A value larger than the whole budget ends up
    // evicting itself too.
    evictDownTo(budget);
}

template <class Value>
void ExportPlotDataCache::Store<Value>::evictDownTo(int64_t target) {
    while (totalBytes > target && !lru.empty()) {
        // Copied because the erase destroys the string in the list.
        const std::string key = lru.front();
        lru.erase(lru.begin());
        const auto it = entries.find(key);
        if (it == entries.end()) continue;
        totalBytes -= it->second.bytes;
        entries.erase(it);
    }
}

template <class Value>
void ExportPlotDataCache::Store<Value>::clear() {
    entries.clear();
    lru.clear();
    totalBytes = 0;
}

std::optional<PlotGPUData> ExportPlotDataCache::data(const std::string& key, const std::string& signature) {
    std::lock_guard guard(lock_);
    const PlotGPUData* hit = data_.find(key, signature);
    return hit ? std::optional<PlotGPUData>(*hit) : std::nullopt;
}

void ExportPlotDataCache::store(const std::string& key, std::string signature, PlotGPUData data) {
    // Measured before the move below empties the data, and before the lock is taken.
    const int64_t bytes = data.approxByteSize();
    std::lock_guard guard(lock_);
    data_.put(key, std::move(signature), std::move(data), bytes, byteBudget_);
}

std::optional<ExportPlotDataCache::Image> ExportPlotDataCache::image(const std::string& key, const std::string& signature) {
    std::lock_guard guard(lock_);
    const Image* hit = images_.find(key, signature);
    return hit ? std::optional<Image>(*hit) : std::nullopt;
}

void ExportPlotDataCache::storeImage(const std::string& key, std::string signature, Image image) {
    const int64_t bytes = int64_t(image.rgba.size());
    std::lock_guard guard(lock_);
    images_.put(key, std::move(signature), std::move(image), bytes, byteBudget_ / 4);
}

void ExportPlotDataCache::handleMemoryPressure(bool critical) {
    std::lock_guard guard(lock_);
    // A warning halves both limits: with a budget of 800, data goes down to 400 and images from
    // their limit of 200 to 100.
    data_.evictDownTo(critical ? 0 : byteBudget_ / 2);
    images_.evictDownTo(critical ? 0 : byteBudget_ / 8);
}

void ExportPlotDataCache::clearAll() {
    std::lock_guard guard(lock_);
    data_.clear();
    images_.clear();
}

int64_t ExportPlotDataCache::totalBytes() const {
    std::lock_guard guard(lock_);
    return data_.totalBytes;
}

int64_t ExportPlotDataCache::imageBytes() const {
    std::lock_guard guard(lock_);
    return images_.totalBytes;
}

std::vector<std::string> ExportPlotDataCache::lru() const {
    std::lock_guard guard(lock_);
    return data_.lru;
}

}  // namespace kestrilo
