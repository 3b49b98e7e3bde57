#pragma once
// An event source over columns a test sets, in place of the FCS registry: it records each prepare
// call, so a test can see which channels a builder asked for together.
#include "sample_data/EventSource.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kestrilo::plot_testing {

class ColumnTable final : public EventSource {
public:
    void set(const std::string& fileId, int64_t ver, int64_t chan, std::vector<float> values) {
        std::lock_guard guard(lock_);
        columns_[{fileId, ver, chan}] = std::make_shared<const std::vector<float>>(std::move(values));
    }
    void prepareChannels(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) override {
        std::lock_guard guard(lock_);
        prepared_.push_back({fileId, ver, channels});
    }
    EventColumn channel(const std::string& fileId, int64_t ver, int64_t chan) override {
        std::lock_guard guard(lock_);
        const auto found = columns_.find({fileId, ver, chan});
        return found == columns_.end() ? nullptr : found->second;
    }
    struct Prepared {
        std::string fileId;
        int64_t ver;
        std::set<int64_t> channels;
        bool operator==(const Prepared&) const = default;
    };
    std::vector<Prepared> prepared() const {
        std::lock_guard guard(lock_);
        return prepared_;
    }

private:
    mutable std::mutex lock_;
    std::map<std::tuple<std::string, int64_t, int64_t>, EventColumn> columns_;
    std::vector<Prepared> prepared_;
};

}  // namespace kestrilo::plot_testing
