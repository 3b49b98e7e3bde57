#pragma once
// The statistics table of a group of samples: one statistic for every population of a reference
// sample, one row per sample, and the same table as a CSV file. Four stateless steps, called in
// order: plan (main thread), computeFile (background, once per sample), render (main thread), csvData.
#include "gating/GateDesc.h"
#include "gating/GateModel.h"
#include "gating/MetalGating.h"
#include "plots/MetalStats.h"
#include "sample_data/FCSChannel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrilo::StatsTable {

// One value to compute for one sample.
struct Request {
    std::optional<std::string> popId;  // gate id in that sample; absent: all events
    std::optional<int64_t> chan;       // channel position; absent for statistics without a channel
    bool operator==(const Request&) const = default;
};

enum class Align { left, center, right };

struct CellModel {
    std::string text;
    int64_t span = 1;  // columns covered
    bool bold = false;
    Align align = Align::left;
    bool operator==(const CellModel&) const = default;
};

struct RowModel {
    std::string label;
    bool labelBold = false;
    Align labelAlign = Align::left;
    std::vector<CellModel> cells;
    bool operator==(const RowModel&) const = default;
};

using ChannelList = std::vector<std::optional<int64_t>>;  // the columns of one population
using CsvRows = std::vector<std::vector<std::string>>;

struct Plan {
    std::vector<std::optional<std::string>> popIds;  // first: absent, the ungated population
    std::vector<ChannelList> pChans;                 // per population, at least one column each
    std::vector<std::string> popNames;
    std::unordered_map<int64_t, std::string> refChanNames;  // channel position -> short name
    std::vector<std::vector<Request>> requestsPerFile;      // per sample, in fileIds order
    std::vector<std::vector<int64_t>> cellMaps;             // per sample, per column: request index or -1
    bool operator==(const Plan&) const = default;
};

// Reference gate id and target sample id -> the corresponding gate id there, or none.
using MatchPop = std::function<std::optional<std::string>(const std::string& refGateId,
                                                          const std::string& targetFileId)>;

// A reference channel position and target sample id -> the position of that channel (by name) there.
using MatchChannel = std::function<std::optional<int64_t>(int64_t refChan, const std::string& targetFileId)>;

// Without matchChan every sample is read at the reference's positions. A column whose channel a
// sample lacks stays empty in its row.
Plan plan(const GateTable& refGates, const std::vector<std::string>& refGateOrder,
          const std::vector<FCSChannel>& refChannels, MetalStats::Kind statType,
          const std::vector<std::string>& fileIds, const MatchPop& matchPop, const MatchChannel& matchChan = {});

// One value per request, in request order; absent where the population cannot be resolved, and
// for a channel statistic of no values (an empty population has no median).
std::vector<std::optional<double>> computeFile(int64_t tot, const std::unordered_map<std::string, GateDesc>& gatesById,
                                               const std::vector<Request>& requests, MetalStats::Kind statType,
                                               const MetalGating::ChannelReader& channel, bool parallel);

// One sample's part of a table, for computeFiles.
struct FileInput {
    int64_t tot = 0;
    const std::unordered_map<std::string, GateDesc>* gatesById = nullptr;
    const std::vector<Request>* requests = nullptr;
    MetalGating::ChannelReader channel;
};

// computeFile of every sample, the samples side by side on the shared pool (channel readers must
// allow calls from several threads); result i is that of files[i].
std::vector<std::vector<std::optional<double>>> computeFiles(const std::vector<FileInput>& files,
                                                             MetalStats::Kind statType);

struct Rendered {
    std::vector<RowModel> rows;
    CsvRows csv;
    bool operator==(const Rendered&) const = default;
};

Rendered render(const std::vector<std::string>& popNames, const std::vector<ChannelList>& pChans, bool needChan,
                const std::unordered_map<int64_t, std::string>& refChanNames,
                const std::vector<std::string>& fileNames, const std::vector<std::vector<int64_t>>& cellMaps,
                const std::vector<std::vector<std::optional<double>>>& values, MetalStats::Kind statType);

// A cell's text, the same in every locale.
std::string fmt(double value, MetalStats::Kind kind);

// Sample and gate names come from outside files: a text cell that a spreadsheet would take for a
// formula (first character "=", "+", "-" or "@", and not a number) is written after an apostrophe.
// Numbers, and "-" alone, are written as they are.
bool csvCellNeedsFormulaGuard(std::string_view cell);
// Every cell quoted with inner quotes doubled (guarded as above), commas between cells, a line feed
// between rows.
std::string csvText(const CsvRows& rows);
// The byte-order mark, then csvText in UTF-8.
std::vector<uint8_t> csvData(const CsvRows& rows);

}  // namespace kestrilo::StatsTable
