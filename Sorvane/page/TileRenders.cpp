/*
 * Each request is stamped with the content generation and given a serial, which goes both into
 * pending_ for the main thread and into the locked map that other threads read through isCurrent.
 * A content change only advances the generation, which makes the earlier stamps outdated without
 * visiting them.
 */
#include "page/TileRenders.h"

namespace sorvane {

bool TileRenders::Serials::isCurrent(const std::string& plotId, int64_t serial) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = latest_.find(plotId);
    return found != latest_.end() && found->second == serial;
}

int64_t TileRenders::start(const std::string& plotId) {
    built_[plotId] = generation_;
    // One counter serves all plots and never goes back, so a repeated request always replaces the
    // serial before it.
    const int64_t serial = ++serial_;
    pending_[plotId] = serial;
    std::lock_guard<std::mutex> guard(serials_->lock_);
    serials_->latest_[plotId] = serial;
    return serial;
}

void TileRenders::startNothing(const std::string& plotId) {
    built_[plotId] = generation_;
    pending_.erase(plotId);
}

void TileRenders::cancel(const std::string& plotId) {
    pending_.erase(plotId);
    // With the entry gone, isCurrent is false for whatever serial a queued render holds.
    std::lock_guard<std::mutex> guard(serials_->lock_);
    serials_->latest_.erase(plotId);
}

void TileRenders::forget(const std::string& plotId) {
    built_.erase(plotId);
    pending_.erase(plotId);
}

void TileRenders::pageChanged() {
    ++generation_;
    pending_.clear();
}

bool TileRenders::isPending(const std::string& plotId, int64_t serial) const {
    auto found = pending_.find(plotId);
    return found != pending_.end() && found->second == serial;
}

std::optional<int64_t> TileRenders::pendingSerial(const std::string& plotId) const {
    auto found = pending_.find(plotId);
    if (found == pending_.end()) return std::nullopt;
    return found->second;
}

bool TileRenders::outdated(const std::string& plotId) const {
    auto found = built_.find(plotId);
    // A plot stamped at 4 is outdated once generation_ is 5.
    return found == built_.end() || found->second != generation_;
}

}  // namespace sorvane
