#pragma once
// The render requests of a page's plot tiles: the content generation each plot was last asked at, the
// serial of each plot's pending request, and the same serials shared with the render queue, so a
// render overtaken before it ran skips its work and a result of an overtaken request is dropped. Main
// thread only, but for the shared serials (any thread).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace sorvane {

class TileRenders {
public:
    // The newest request of each plot, readable from the render queue.
    class Serials {
    public:
        bool isCurrent(const std::string& plotId, int64_t serial) const;

    private:
        friend class TileRenders;
        mutable std::mutex lock_;
        std::unordered_map<std::string, int64_t> latest_;
    };

    TileRenders() = default;
    TileRenders(const TileRenders&) = delete;
    TileRenders& operator=(const TileRenders&) = delete;

    // A render of the plot asked at the content of now: its serial, the plot's pending one from here.
    int64_t start(const std::string& plotId);
    // The plot was asked at the content of now, but nothing is rendered (no payload): none pending.
    void startNothing(const std::string& plotId);
    // The plot's result is in: none pending.
    void finish(const std::string& plotId) { pending_.erase(plotId); }
    // No render of the plot counts any more, nor runs (its data are made here instead).
    void cancel(const std::string& plotId);
    // The plot is to be asked again whatever the content (it left the page, or its data changed).
    void forget(const std::string& plotId);
    // Every plot's content changed (a new page, another gate colouring): each is asked again.
    void contentChanged() { ++generation_; }
    // A new page: nothing asked before counts.
    void pageChanged();

    // A result of this request still counts: it is the plot's pending one.
    bool isPending(const std::string& plotId, int64_t serial) const;
    bool isPending(const std::string& plotId) const { return pending_.count(plotId) > 0; }
    std::optional<int64_t> pendingSerial(const std::string& plotId) const;
    bool idle() const { return pending_.empty(); }
    size_t pendingCount() const { return pending_.size(); }
    // Not asked since the content last changed.
    bool outdated(const std::string& plotId) const;
    bool askedAtAll(const std::string& plotId) const { return built_.count(plotId) > 0; }
    int64_t contentGeneration() const { return generation_; }
    const std::shared_ptr<const Serials> serials() const { return serials_; }

private:
    int64_t generation_ = 0, serial_ = 0;
    std::unordered_map<std::string, int64_t> built_, pending_;
    std::shared_ptr<Serials> serials_ = std::make_shared<Serials>();
};

}  // namespace sorvane
