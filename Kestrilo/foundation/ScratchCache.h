#pragma once
#include "foundation/HugePages.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kestrilo {

// Storage that large passes (summaries, parallel gate filters) hand back for the next one: on this
// kind of machine a fresh page costs more than the values written into it. At most kKeptBytes stay
// kept between passes.
class ScratchCache {
public:
    using Buffer = std::unique_ptr<std::byte[]>;
    static ScratchCache& shared() {
        static ScratchCache* cache = new ScratchCache;  // never destroyed, like the pool that uses it
        return *cache;
    }
    // A buffer of at least bytes (a kept one if one is large enough and not more than twice that).
    std::pair<Buffer, size_t> take(size_t bytes) {
        if (Kept found = takeKept([bytes](const Kept& k) { return k.bytes >= bytes && k.bytes / 2 <= bytes; }); found.buffer)
            return {std::move(found.buffer), found.bytes};
        Buffer fresh(new std::byte[bytes]);
        adviseHugePages(fresh.get(), bytes);
        return {std::move(fresh), bytes};
    }
    // A buffer of bytes, all zero: a kept one given back zeroed, or a fresh one cleared.
    Buffer takeZeroed(size_t bytes) {
        if (Kept found = takeKept([bytes](const Kept& k) { return k.zeroed && k.bytes == bytes; }); found.buffer)
            return std::move(found.buffer);
        Buffer fresh(new std::byte[bytes]);
        adviseHugePages(fresh.get(), bytes);
        std::memset(fresh.get(), 0, bytes);
        return fresh;
    }
    // Called from destructors: a buffer that cannot be kept is freed. zeroed: every byte is zero.
    void give(Buffer buffer, size_t bytes, bool zeroed = false) noexcept {
        if (!buffer || bytes > kKeptBytes) return;
        try {
            std::lock_guard<std::mutex> lock(m_);
            while (keptBytes_ + bytes > kKeptBytes && !kept_.empty()) {  // the oldest go first
                keptBytes_ -= kept_.front().bytes;
                kept_.erase(kept_.begin());
            }
            kept_.push_back({std::move(buffer), bytes, zeroed});
            keptBytes_ += bytes;
        } catch (...) {
        }
    }

    // Frees kept buffers, the oldest first, until at most bytes stay kept.
    void trim(size_t bytes) {
        std::vector<Kept> dropped;  // freed after the lock
        {
            std::lock_guard<std::mutex> lock(m_);
            while (keptBytes_ > bytes && !kept_.empty()) {
                keptBytes_ -= kept_.front().bytes;
                dropped.push_back(std::move(kept_.front()));
                kept_.erase(kept_.begin());
            }
        }
    }
    size_t keptBytes() {
        std::lock_guard<std::mutex> lock(m_);
        return keptBytes_;
    }
    static constexpr size_t kKeptBytes = size_t{256} << 20;

private:
    struct Kept {
        Buffer buffer;
        size_t bytes = 0;
        bool zeroed = false;
    };
    template <class Fits>
    Kept takeKept(const Fits& fits) {
        std::lock_guard<std::mutex> lock(m_);
        for (auto it = kept_.begin(); it != kept_.end(); ++it)
            if (fits(*it)) {
                Kept found = std::move(*it);
                kept_.erase(it);
                keptBytes_ -= found.bytes;
                return found;
            }
        return {};
    }

    std::mutex m_;
    std::vector<Kept> kept_;
    size_t keptBytes_ = 0;
};

// A buffer of n values of T from the cache, handed back when it ends.
template <class T>
class Scratch {
public:
    Scratch() = default;
    explicit Scratch(size_t n) {
        auto [buffer, bytes] = ScratchCache::shared().take(n * sizeof(T));
        buffer_ = std::move(buffer), bytes_ = bytes;
    }
    Scratch(Scratch&&) = default;
    Scratch& operator=(Scratch&&) = default;
    ~Scratch() { ScratchCache::shared().give(std::move(buffer_), bytes_); }
    T* get() const { return reinterpret_cast<T*>(buffer_.get()); }

private:
    ScratchCache::Buffer buffer_;
    size_t bytes_ = 0;
};

}  // namespace kestrilo
