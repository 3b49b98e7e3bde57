#pragma once
// The overlaid series of a histogram plot item for vector export: for each series its sample's
// channel column through the event stores and the events of its population. Changes nothing but
// the stores' caches; any thread.
#include "vector_common/PDFVectorExport.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class EventSource;
struct FCSChannel;
struct FileWs;
struct FlowWorkspace;
struct PlotItem;

namespace PDFVectorExport {

struct ResolvedSample {
    std::vector<FCSChannel> chans;
    int64_t tot = 0;  // event count
    int64_t ver = 0;  // data version
    const FileWs* fileWs = nullptr;
};
using ResolveSample = std::function<std::optional<ResolvedSample>(const std::string& fileId)>;

// Series the session cannot resolve, or whose column or population cannot be read, are left out.
// `events` defaults to the process-wide FCS registry.
std::vector<HistSeriesInput> histSeriesInputs(const PlotItem& item, const std::string& fileId, const FileWs& fileWs,
                                              const FlowWorkspace& ws, const ResolveSample& resolve);
std::vector<HistSeriesInput> histSeriesInputs(const PlotItem& item, const std::string& fileId, const FileWs& fileWs,
                                              const FlowWorkspace& ws, const ResolveSample& resolve,
                                              EventSource& events);

}  // namespace PDFVectorExport
}  // namespace kestrilo
