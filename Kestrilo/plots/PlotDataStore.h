#pragma once
// The process-wide cache of drawn plots' GPU data by plot id, kept under a byte budget by evicting
// the least recently used entries first. Views pin the ids they show, through a token they own, so
// trimming never takes them; memory pressure trims to half the budget, or to nothing when critical.
// Main thread only (asserted): the views and the memory-pressure handler all run there.
#include "plots/PlotGPUData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kestrilo {

enum class MemoryPressureEvent : uint8_t;

class PlotDataStore {
    struct PinTable;

public:
    using IdSet = std::unordered_set<std::string>;

    // The pins of one owner (a view keeps one as a member). Its pins go when it goes, so a destroyed
    // view can never leave ids pinned, and no address is ever reused as an owner's key. Move-only;
    // a moved-from token holds no pins.
    class PinToken {
    public:
        PinToken() = default;
        ~PinToken();
        PinToken(PinToken&& other) noexcept;
        PinToken& operator=(PinToken&& other) noexcept;
        PinToken(const PinToken&) = delete;
        PinToken& operator=(const PinToken&) = delete;

    private:
        friend class PlotDataStore;
        void release();
        std::weak_ptr<PinTable> table_;  // the store's pins, not kept alive by the token
        uint64_t id_ = 0;                // 0: never used to pin
    };

    // Created on first use with MetalMemoryBudget::plotData() as its budget, read once then; never
    // destroyed, so tokens of views that outlive static destruction stay harmless.
    static PlotDataStore& shared();

    explicit PlotDataStore(int64_t byteBudget);  // separate instances for tests
    PlotDataStore(const PlotDataStore&) = delete;
    PlotDataStore& operator=(const PlotDataStore&) = delete;

    // Caches data under plotId (replacing an older entry), marks it the newest, then trims to the
    // budget; an unpinned entry that does not fit after every older one is gone is dropped too.
    void store(const std::string& plotId, PlotGPUData data);
    // A copy of the cached value (sharing its GPU objects), marked the newest; none on a miss,
    // which leaves the access clock as it was.
    std::optional<PlotGPUData> data(const std::string& plotId);
    // Removes one entry, pinned or not; its pins stay.
    void evict(const std::string& plotId);

    // Replaces the whole set of ids the owner pins (an empty set keeps the owner with no ids).
    void setPinned(IdSet plotIds, PinToken& owner);
    // Drops the owner's pins; the token's destructor does the same.
    void clearPinned(PinToken& owner);

    // Critical: trims to 0 bytes; otherwise to half the budget. Pinned entries stay either way.
    void handleMemoryPressure(bool critical);
    void handleMemoryPressure(MemoryPressureEvent event);

    // Empties entries and pins; the access clock and the budget keep their values.
    void clearAll();

    int64_t byteBudget() const { return byteBudget_; }
    int64_t totalBytes() const { return totalBytes_; }
    int64_t accessClock() const { return accessClock_; }
    size_t entryCount() const { return entries_.size(); }
    // Without counting as a use.
    bool contains(const std::string& plotId) const;
    std::optional<int64_t> lastAccess(const std::string& plotId) const;
    bool isPinned(const std::string& plotId) const;

private:
    struct Entry {
        PlotGPUData data;
        int64_t bytes = 0;  // approxByteSize when stored
        int64_t stamp = 0;  // the access clock at its latest store or hit
    };

    struct PinTable {
        std::map<uint64_t, IdSet> byOwner;
        IdSet pinned;  // union of byOwner, rebuilt after every change
        void rebuild();
    };

    // Evicts unpinned entries, oldest stamp first, until at most target bytes remain or none is left.
    void trimToBytes(int64_t target);

    int64_t byteBudget_;
    std::unordered_map<std::string, Entry> entries_;
    int64_t accessClock_ = 0;
    int64_t totalBytes_ = 0;
    std::shared_ptr<PinTable> pins_ = std::make_shared<PinTable>();
};

}  // namespace kestrilo
