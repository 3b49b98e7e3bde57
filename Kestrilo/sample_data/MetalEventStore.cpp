/*
 * Keeps three structures in step under one mutex: the columns by key, each file's set of keys, and
 * the files in order of use. A store clears the file's columns of other versions, puts its own in,
 * then evicts from the front of the order until the total fits the budget. Columns taken out are
 * gathered in a vector declared before the lock guard, so they are released once the mutex is
 * free.
 */
#include "sample_data/MetalEventStore.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace kestrilo {

namespace {

// The longest value, the minimum int64_t, takes 20 characters, so 24 bytes are enough and the
// conversion cannot fail.
void appendInteger(std::string& text, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// The closing bar ends the version number, so the prefix "f|1|" does not match the key "f|12|0".
std::string versionPrefix(std::string_view fileId, int64_t ver) {
    std::string prefix(fileId);
    prefix += '|';
    appendInteger(prefix, ver);
    prefix += '|';
    return prefix;
}

int64_t columnBytes(const EventColumn& column) {
    return column ? static_cast<int64_t>(column->size()) * 4 : 0;
}

}  // namespace

MetalEventStore& MetalEventStore::shared() {
    static MetalEventStore* const instance = new MetalEventStore();   // never destroyed: threads may outlive main
    return *instance;
}

std::string MetalEventStore::columnKey(std::string_view fileId, int64_t ver, int64_t chan) {
    std::string key = versionPrefix(fileId, ver);
    appendInteger(key, chan);
    return key;
}

// Erasing before appending keeps each id in the list once. The cost grows with the number of files
// held.
void MetalEventStore::touch(const std::string& fileId) {
    std::erase(fileLru_, fileId);
    fileLru_.push_back(fileId);
}

// Leaves fileKeys_ to the caller, which may be walking that set. The bytes are subtracted before
// the move, because a moved-from pointer would count as 0.
void MetalEventStore::removeColumn(const std::string& key, Evicted& evicted) {
    const auto found = store_.find(key);
    if (found == store_.end()) return;
    totalBytes_.fetch_sub(columnBytes(found->second), std::memory_order_relaxed);
    evicted.push_back(std::move(found->second));
    store_.erase(found);
}

// fileId must not refer to an element of fileLru_: the erase at the end shifts that vector while
// still comparing with it, so callers pass a copy.
void MetalEventStore::evict(const std::string& fileId, Evicted& evicted) {
    const auto keys = fileKeys_.find(fileId);
    if (keys != fileKeys_.end()) {
        for (const std::string& key : keys->second) removeColumn(key, evicted);
        fileKeys_.erase(keys);
    }
    std::erase(fileLru_, fileId);
}

void MetalEventStore::store(std::string_view fileId, int64_t ver, int64_t chan, std::vector<float> data) {
    store(fileId, ver, chan, std::make_shared<const std::vector<float>>(std::move(data)));
}

void MetalEventStore::store(std::string_view fileIdView, int64_t ver, int64_t chan, EventColumn data) {
    // A null column is kept as an empty one, so a null from channel() means not stored.
    if (!data) data = std::make_shared<const std::vector<float>>();
    const std::string fileId(fileIdView);
    const std::string prefix = versionPrefix(fileId, ver);
    std::string key = prefix;
    appendInteger(key, chan);
    Evicted evicted;
    std::lock_guard guard(lock_);
    auto& keys = fileKeys_[fileId];
    // A file holds columns of one data version only.
    for (auto it = keys.begin(); it != keys.end();) {
        if (it->starts_with(prefix)) {
            ++it;
            continue;
        }
        removeColumn(*it, evicted);
        it = keys.erase(it);
    }
    const int64_t added = columnBytes(data);
    auto [slot, inserted] = store_.try_emplace(key);
    // Replacing 1000 values by 1500 takes 4000 bytes off the total here and adds 6000 below. A new
    // slot starts out null and has nothing to subtract.
    if (!inserted) totalBytes_.fetch_sub(columnBytes(slot->second), std::memory_order_relaxed);
    evicted.push_back(std::exchange(slot->second, std::move(data)));
    keys.insert(std::move(key));
    totalBytes_.fetch_add(added, std::memory_order_relaxed);
    touch(fileId);
    // The file just written is never evicted by its own store, even when it alone is over budget.
    while (totalBytes() > byteCapacity() && !fileLru_.empty()) {
        const std::string oldest = fileLru_.front();
        // touch() has just put this file at the back, so finding it at the front means no other
        // file is left.
        if (oldest == fileId) break;
        evict(oldest, evicted);
    }
}

// The returned pointer keeps the values alive even if the file is evicted right afterwards.
EventColumn MetalEventStore::channel(std::string_view fileId, int64_t ver, int64_t chan) {
    const std::string key = columnKey(fileId, ver, chan);
    std::lock_guard guard(lock_);
    const auto found = store_.find(key);
    if (found == store_.end()) return nullptr;
    touch(std::string(fileId));
    return found->second;
}

bool MetalEventStore::hasChannel(std::string_view fileId, int64_t ver, int64_t chan) const {
    const std::string key = columnKey(fileId, ver, chan);
    std::lock_guard guard(lock_);
    return store_.contains(key);
}

bool MetalEventStore::holdsFile(std::string_view fileId) const {
    std::lock_guard guard(lock_);
    const auto found = fileKeys_.find(std::string(fileId));
    return found != fileKeys_.end() && !found->second.empty();
}

bool MetalEventStore::holdsVersion(std::string_view fileId, int64_t ver) const {
    const std::string prefix = versionPrefix(fileId, ver);
    std::lock_guard guard(lock_);
    const auto found = fileKeys_.find(std::string(fileId));
    if (found == fileKeys_.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const std::string& key) { return key.starts_with(prefix); });
}

// Expects lock_ to be held and, unlike the loop in store(), spares no file.
void MetalEventStore::trimLocked(int64_t target, Evicted& evicted) {
    while (target < totalBytes() && !fileLru_.empty()) {
        const std::string oldest = fileLru_.front();
        evict(oldest, evicted);
    }
}

void MetalEventStore::trim(int64_t toBytes) {
    Evicted evicted;
    std::lock_guard guard(lock_);
    trimLocked(toBytes, evicted);
}

void MetalEventStore::removeFile(std::string_view fileId) {
    Evicted evicted;
    std::lock_guard guard(lock_);
    evict(std::string(fileId), evicted);
}

void MetalEventStore::handleMemoryPressure(bool critical) {
    // With a budget of 400 MiB, a warning trims to 200 MiB.
    const int64_t target = critical ? 0 : byteCapacity() / 2;
    Evicted evicted;
    std::lock_guard guard(lock_);
    trimLocked(target, evicted);
}

void MetalEventStore::clearAll() {
    // Declared before the guard, so the swapped-out columns are freed after the mutex is released.
    std::unordered_map<std::string, EventColumn> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(store_);
    fileLru_.clear();
    fileKeys_.clear();
    totalBytes_.store(0, std::memory_order_relaxed);
}

std::vector<std::string> MetalEventStore::fileLru() const {
    std::lock_guard guard(lock_);
    return fileLru_;
}

}  // namespace kestrilo
