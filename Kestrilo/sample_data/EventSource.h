#pragma once
// Where plots, statistics and gating read event columns: the FCS registry in the application, a table
// of columns in tests. Any thread may call it.
#include "sample_data/MetalEventStore.h"

#include <cstdint>
#include <set>
#include <string>

namespace kestrilo {

class EventSource {
public:
    virtual ~EventSource() = default;
    // Makes the listed columns of a file version ready together (for the registry: one read of the
    // file instead of one per column). Nothing for an empty set.
    virtual void prepareChannels(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) = 0;
    // The column; null when it cannot be supplied.
    virtual EventColumn channel(const std::string& fileId, int64_t ver, int64_t chan) = 0;
};

}  // namespace kestrilo
