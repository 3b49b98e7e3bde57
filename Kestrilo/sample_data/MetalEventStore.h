#pragma once
// The process-wide cache of event columns, keyed by (file, data version, channel), kept under a
// byte budget by dropping whole files, least recently used first. Any thread may call it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {

// One column of 32-bit event values, shared and never changed once stored: a look-up hands out
// the same storage, no copy.
using EventColumn = std::shared_ptr<const std::vector<float>>;

class MetalEventStore {
public:
    static constexpr int64_t kInitialByteCapacity = 419430400;   // 400 MiB until launch sets it

    // The one instance of the process. Separate instances exist only for tests.
    static MetalEventStore& shared();
    MetalEventStore() = default;
    MetalEventStore(const MetalEventStore&) = delete;
    MetalEventStore& operator=(const MetalEventStore&) = delete;

    // "<file>|<version>|<channel>".
    static std::string columnKey(std::string_view fileId, int64_t ver, int64_t chan);

    // Stores one column: drops the file's columns of other versions, marks the file most recently
    // used, then evicts other files, least recently used first, while over the budget.
    void store(std::string_view fileId, int64_t ver, int64_t chan, EventColumn data);
    void store(std::string_view fileId, int64_t ver, int64_t chan, std::vector<float> data);

    // The stored column (marking its file most recently used), or null.
    EventColumn channel(std::string_view fileId, int64_t ver, int64_t chan);
    // Whether the column is stored; does not mark the file.
    bool hasChannel(std::string_view fileId, int64_t ver, int64_t chan) const;
    // Whether any column of the file, of any version, is stored; does not mark the file.
    bool holdsFile(std::string_view fileId) const;
    // Whether any column of that version of the file is stored; does not mark the file.
    bool holdsVersion(std::string_view fileId, int64_t ver) const;

    // Evicts whole files, least recently used first, the newest included, until at most bytes remain.
    void trim(int64_t toBytes);
    // Drops every column of the file, of every version.
    void removeFile(std::string_view fileId);
    // Critical: everything goes; a warning: down to half the budget.
    void handleMemoryPressure(bool critical);
    void clearAll();

    // Written without the lock and without evicting: the next store evicts down to it.
    int64_t byteCapacity() const { return byteCapacity_.load(std::memory_order_relaxed); }
    void setByteCapacity(int64_t bytes) { byteCapacity_.store(bytes, std::memory_order_relaxed); }
    // 4 × the values of every stored column; changed only under the lock, readable at any time.
    int64_t totalBytes() const { return totalBytes_.load(std::memory_order_relaxed); }

    // File ids, least recently used first (a snapshot, for diagnostics and tests).
    std::vector<std::string> fileLru() const;

private:
    using Evicted = std::vector<EventColumn>;   // released after the lock, so no free runs under it

    void touch(const std::string& fileId);
    void evict(const std::string& fileId, Evicted& evicted);
    void removeColumn(const std::string& key, Evicted& evicted);
    void trimLocked(int64_t target, Evicted& evicted);

    std::unordered_map<std::string, EventColumn> store_;
    std::vector<std::string> fileLru_;
    std::unordered_map<std::string, std::unordered_set<std::string>> fileKeys_;
    mutable std::mutex lock_;
    std::atomic<int64_t> byteCapacity_{kInitialByteCapacity};
    std::atomic<int64_t> totalBytes_{0};
};

}  // namespace kestrilo
