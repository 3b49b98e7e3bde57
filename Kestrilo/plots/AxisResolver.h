#pragma once
// Which channels and graph type a plot of a population opens with, chosen without asking: an open
// plot of it, the axes remembered with its gate or an ancestor's, else the sample's scatter channels.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrilo {

struct FCSChannel;
struct FileWs;
struct GateObj;

struct AxisResolution {
    int64_t x = 0;
    std::optional<int64_t> y;  // absent for a histogram
    std::string type;          // graph type
    bool operator==(const AxisResolution&) const = default;
};

struct AxesForViewingPop {
    int64_t x = 0;
    std::optional<int64_t> y;
    bool yNil = false;  // the chosen source had no vertical channel
    bool operator==(const AxesForViewingPop&) const = default;
};

namespace AxisResolver {

// Answers with the axes of an open plot window showing (file id, population id), if any.
using LiveAxes = std::function<std::optional<AxisResolution>(const std::string& fileId,
                                                             const std::optional<std::string>& popId)>;

// FSC-A (else FSC-H, else 1) and SSC-A (else SSC-H, else min(count, 3) - 1), by $PnN or display name
// in upper case. The fallbacks may lie beyond a short channel list; callers check the indices.
std::pair<int64_t, int64_t> defaultAxes(const std::vector<FCSChannel>& chans);

// The axes the population's sub-gates were drawn on, else its own gate's remembered or drawn axes.
std::optional<AxesForViewingPop> axesForViewingPop(const std::vector<GateObj>& gatesInOrder,
                                                   const std::optional<std::string>& popId);

// Tries the population, then each ancestor, with the live axes first and remembered axes second;
// the sample's default axes with "pseudo" at the root. A parent chain that loops ends at the root.
AxisResolution resolveAxesForPop(const std::string& fileId, const std::optional<std::string>& popId,
                                 const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                                 const LiveAxes& liveAxes);

// The axes a row dragged onto a layout comes in with, whatever windows were opened before for other
// populations: a plot window open on the population, else the axes the population itself was last
// viewed with, else those its sub-gates (or its own gate) were drawn on, as its plot window opens,
// else the default pair; never one channel on both axes while the sample has two. A whole sample
// asks no window and starts at its root gates' axes.
AxisResolution axesForDroppedPop(const std::string& fileId, const std::optional<std::string>& popId,
                                 const FileWs& fileWs, const std::vector<FCSChannel>& chans,
                                 const LiveAxes& liveAxes);

}  // namespace AxisResolver
}  // namespace kestrilo
