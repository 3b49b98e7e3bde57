/*
 * Keeps a running byte total beside the entries and stamps each store or hit from one counter, so
 * the least recently used entry is the one with the lowest stamp. Storing and memory pressure both
 * end in trimToBytes, which skips pinned ids and removes the rest through evict, where the total
 * is kept in step. Pins sit in a separate table that tokens reach through a weak pointer, so a
 * token may outlive its store. Changing pins trims nothing by itself: an id just unpinned stays
 * cached until a later store or pressure event needs its bytes.
 */
#include "plots/PlotDataStore.h"

#include "foundation/Dispatch.h"
#include "foundation/MemoryPressure.h"
#include "sample_data/MetalMemoryBudget.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

// A macro, so the failure message carries the text (assert prints its expression).
#define ASSERT_ON_MAIN_THREAD() assert(isMainThread() && "PlotDataStore is used on the main thread only")

namespace kestrilo {

namespace {

// Owner keys are handed out once per process, so a key never names two owners.
uint64_t nextOwnerKey() {
    static uint64_t next = 0;
    return ++next;
}

}  // namespace

// ---- pins

void PlotDataStore::PinTable::rebuild() {
    // Two owners may pin the same id, so the union is built anew instead of subtracting one
    // owner's ids: with owner 1 holding {a, b} and owner 2 holding {b}, dropping owner 1 must
    // leave b pinned.
    pinned.clear();
    for (const auto& [owner, ids] : byOwner) pinned.insert(ids.begin(), ids.end());
}

PlotDataStore::PinToken::~PinToken() { release(); }

PlotDataStore::PinToken::PinToken(PinToken&& other) noexcept
    : table_(std::move(other.table_)), id_(std::exchange(other.id_, 0)) {
    other.table_.reset();
}

PlotDataStore::PinToken& PlotDataStore::PinToken::operator=(PinToken&& other) noexcept {
    if (this == &other) return *this;
    // The old pins must go before the key is overwritten, or their row would stay in the table
    // with no token left to erase it.
    release();
    table_ = std::move(other.table_);
    other.table_.reset();
    id_ = std::exchange(other.id_, 0);
    return *this;
}

void PlotDataStore::PinToken::release() {
    const std::shared_ptr<PinTable> table = table_.lock();
    table_.reset();
    if (!table) return;
    ASSERT_ON_MAIN_THREAD();
    // After clearAll the row is already gone; erase then returns 0 and the union needs no rebuild.
    if (table->byOwner.erase(id_) > 0) table->rebuild();
}

void PlotDataStore::setPinned(IdSet plotIds, PinToken& owner) {
    ASSERT_ON_MAIN_THREAD();
    const std::shared_ptr<PinTable> current = owner.table_.lock();
    // A token that has never pinned has no table, so it also enters here and gets its first key.
    if (current != pins_) {
        // A token pins in one store at a time: moving to this one drops its pins in the other.
        owner.release();
        owner.table_ = pins_;
        owner.id_ = nextOwnerKey();
    }
    if (owner.id_ == 0) owner.id_ = nextOwnerKey();
    pins_->byOwner[owner.id_] = std::move(plotIds);
    pins_->rebuild();
}

void PlotDataStore::clearPinned(PinToken& owner) {
    ASSERT_ON_MAIN_THREAD();
    if (owner.table_.lock() != pins_) return;  // pins nothing here
    owner.release();
}

bool PlotDataStore::isPinned(const std::string& plotId) const { return pins_->pinned.contains(plotId); }

// ---- entries

PlotDataStore& PlotDataStore::shared() {
    static PlotDataStore* const instance = new PlotDataStore(MetalMemoryBudget::plotData());
    return *instance;
}

PlotDataStore::PlotDataStore(int64_t byteBudget) : byteBudget_(byteBudget) {}

void PlotDataStore::store(const std::string& plotId, PlotGPUData data) {
    ASSERT_ON_MAIN_THREAD();
    // Measured before data is moved from below.
    const int64_t bytes = data.approxByteSize();
    Entry& entry = entries_[plotId];
    totalBytes_ -= entry.bytes;  // 0 for a new entry
    entry.data = std::move(data);
    entry.bytes = bytes;
    totalBytes_ += bytes;
    // Stamped before trimming, so the new entry sorts last among the candidates.
    entry.stamp = ++accessClock_;
    trimToBytes(byteBudget_);
}

std::optional<PlotGPUData> PlotDataStore::data(const std::string& plotId) {
    ASSERT_ON_MAIN_THREAD();
    const auto found = entries_.find(plotId);
    if (found == entries_.end()) return std::nullopt;
    found->second.stamp = ++accessClock_;
    return found->second.data;
}

void PlotDataStore::evict(const std::string& plotId) {
    ASSERT_ON_MAIN_THREAD();
    const auto found = entries_.find(plotId);
    if (found == entries_.end()) return;
    totalBytes_ -= found->second.bytes;
    entries_.erase(found);
}

void PlotDataStore::trimToBytes(int64_t target) {
    if (totalBytes_ <= target) return;
    std::vector<std::pair<int64_t, const std::string*>> candidates;  // stamp, id; stamps are unique
    candidates.reserve(entries_.size());
    for (const auto& [id, entry] : entries_)
        if (!pins_->pinned.contains(id)) candidates.emplace_back(entry.stamp, &id);
    std::sort(candidates.begin(), candidates.end());
    // Ids are copied because evict erases the map node that holds the key, which a candidate's
    // pointer refers to.
    std::vector<std::string> doomed;
    int64_t remaining = totalBytes_;
    for (const auto& [stamp, id] : candidates) {
        // With 100 bytes held, a target of 50 and candidates of 30, 30 and 40 from the oldest,
        // remaining goes 100, 70, 40 and the third stays.
        if (remaining <= target) break;
        remaining -= entries_.at(*id).bytes;
        doomed.push_back(*id);
    }
    for (const std::string& id : doomed) evict(id);
}

void PlotDataStore::handleMemoryPressure(bool critical) {
    ASSERT_ON_MAIN_THREAD();
    trimToBytes(critical ? 0 : byteBudget_ / 2);
}

void PlotDataStore::handleMemoryPressure(MemoryPressureEvent event) {
    handleMemoryPressure(event == MemoryPressureEvent::critical);
}

void PlotDataStore::clearAll() {
    ASSERT_ON_MAIN_THREAD();
    entries_.clear();
    totalBytes_ = 0;
    // The table is emptied in place, not replaced, so existing tokens still match it and can pin
    // again under their old keys.
    pins_->byOwner.clear();
    pins_->pinned.clear();
}

bool PlotDataStore::contains(const std::string& plotId) const { return entries_.contains(plotId); }

std::optional<int64_t> PlotDataStore::lastAccess(const std::string& plotId) const {
    const auto found = entries_.find(plotId);
    if (found == entries_.end()) return std::nullopt;
    return found->second.stamp;
}

}  // namespace kestrilo
