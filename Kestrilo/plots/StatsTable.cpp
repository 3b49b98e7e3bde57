/*
 * Builds a table of one statistic, with samples as rows and populations, split by channel where
 * the statistic needs one, as columns. The plan fixes the columns from a reference sample and
 * gives each file a list of requests and a cell map; computeFile answers the requests in the same
 * order, and render follows the map to place each value. A map entry of -1, or a request without a
 * value, shows as a dash. Rendering yields display rows and CSV rows side by side, and the CSV
 * rows can then be turned into text or bytes.
 */
#include "plots/StatsTable.h"

#include "foundation/Dispatch.h"
#include "foundation/NumberText.h"
#include "foundation/Regex.h"
#include "sample_data/FCSName.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kestrilo::StatsTable {

namespace {

using MetalStats::Kind;

// The gate ids in depth-first pre-order, each parent before its children in gate order. An id listed
// twice in the gate order is taken once: repeats would only repeat columns (and can multiply them).
std::vector<std::string> gateTreeOrder(const GateTable& gates,
                                       const std::vector<std::string>& order) {
    // Children are grouped by parent in one pass, so the order may list a child before its parent.
    // A gate is reached only through its parent: if the parent is not in the order, the gate gets
    // no column.
    std::unordered_map<std::string, std::vector<std::string>> children;
    std::vector<std::string> tops;
    for (const std::string& id : order) {
        const auto gate = gates.find(id);
        if (gate != gates.end() && gate->second.parentId)
            children[*gate->second.parentId].push_back(id);
        else
            tops.push_back(id);
    }
    std::vector<std::string> listed;
    std::unordered_set<std::string> seen;
    // Filled in reverse so that the first top gate is popped first; the children below are pushed
    // in reverse for the same reason.
    std::vector<std::string> stack(tops.rbegin(), tops.rend());  // explicit: trees may be deep
    while (!stack.empty()) {
        std::string id = std::move(stack.back());
        stack.pop_back();
        if (!seen.insert(id).second) continue;
        const auto kids = children.find(id);
        if (kids != children.end()) stack.insert(stack.end(), kids->second.rbegin(), kids->second.rend());
        // The id is moved only now, after the lookup of its children has used it.
        listed.push_back(std::move(id));
    }
    return listed;
}

// Gives a population at least one column. Without a channel statistic, or without a gate, that
// column has no channel; a range, a bisector or a gate without yChan gives its x channel, and
// other gates give x and y.
ChannelList columnsOf(const GateObj* gate, bool needChan) {
    if (!needChan || !gate) return {std::nullopt};
    if (gate->type == "range" || gate->type == "bisector" || !gate->yChan) return {gate->xChan};
    return {gate->xChan, *gate->yChan};
}

// The minimum of 1 also keeps the subtraction of 1 in render's header from wrapping round.
size_t columnCount(const std::vector<ChannelList>& pChans, size_t pop) {
    return pop < pChans.size() ? std::max<size_t>(pChans[pop].size(), 1) : 1;
}

}  // namespace

Plan plan(const GateTable& refGates, const std::vector<std::string>& refGateOrder,
          const std::vector<FCSChannel>& refChannels, MetalStats::Kind statType,
          const std::vector<std::string>& fileIds, const MatchPop& matchPop, const MatchChannel& matchChan) {
    const bool needChan = MetalStats::needsChannel(statType);
    Plan out;
    // Column group 0 is the ungated population, which has neither id nor channel. popIds, pChans
    // and popNames are parallel, so each step adds to all three.
    out.popIds.push_back(std::nullopt);
    out.pChans.push_back({std::nullopt});
    out.popNames.push_back("ungated");
    for (std::string& id : gateTreeOrder(refGates, refGateOrder)) {
        const auto found = refGates.find(id);
        const GateObj* gate = found == refGates.end() ? nullptr : &found->second;
        out.pChans.push_back(columnsOf(gate, needChan));
        out.popNames.push_back(gate && gate->name && !gate->name->empty() ? *gate->name : id);
        // Moved last, because the lookup and the fallback name above still read id.
        out.popIds.push_back(std::move(id));
    }

    // Channel headings lose a trailing "-A": "FSC-A" becomes "FSC". If the expression is
    // unavailable, names stay as they are.
    const std::optional<Regex> suffixA = Regex::cached("-A$");
    for (size_t i = 0; i < refChannels.size(); ++i) {
        const std::string& name = refChannels[i].name;
        out.refChanNames[int64_t(i)] =
            suffixA ? suffixA->replaceAll(name, [](const RegexMatch&) { return std::string(); }).text : name;
    }

    // For a channel statistic with the groups ungated, a range gate on channel 3 and a two-channel
    // gate on 3 and 5, the columns number 1 + 1 + 2. If all match, the map is -1, 0, 1, 2 with
    // three requests; if the range gate has no match in a file, its map is -1, -1, 0, 1 with two.
    for (const std::string& fileId : fileIds) {
        std::vector<Request> requests;
        std::vector<int64_t> cells;
        for (size_t p = 0; p < out.popIds.size(); ++p) {
            const std::optional<std::string>& refId = out.popIds[p];
            std::optional<std::string> target;
            if (refId && matchPop) target = matchPop(*refId, fileId);
            // Kept apart from a missing target, since the ungated population has no target either
            // and must still be requested. Without matchPop, every gated population is unmatched.
            const bool unmatched = refId && !target;
            for (const std::optional<int64_t>& refChan : out.pChans[p]) {
                std::optional<int64_t> chan = refChan;
                // Without matchChan the reference channel index is used unchanged for this file.
                if (needChan && chan && matchChan) chan = matchChan(*chan, fileId);
                if (unmatched || (needChan && !chan)) {
                    // The cell is recorded even though nothing is requested, so that later cells
                    // stay under their own columns.
                    cells.push_back(-1);
                    continue;
                }
                cells.push_back(int64_t(requests.size()));
                requests.push_back(Request{target, chan});
            }
        }
        out.requestsPerFile.push_back(std::move(requests));
        out.cellMaps.push_back(std::move(cells));
    }
    return out;
}

// Returns one value per request, in request order, because the cell maps hold positions in that
// list. An empty value means the population, or the channel data a statistic needs, could not be
// had.
std::vector<std::optional<double>> computeFile(int64_t tot, const std::unordered_map<std::string, GateDesc>& gatesById,
                                               const std::vector<Request>& requests, MetalStats::Kind statType,
                                               const MetalGating::ChannelReader& channel, bool parallel) {
    MetalGating::PopulationMemo memo;  // lives for this one sample, so its key needs no name
    const std::string sample;
    // The resolver does not memoise all events; one list serves every request of this sample.
    MetalGating::Population allEvents;
    // An id without an entry in gatesById resolves to all events, just as no id does.
    auto resolve = [&](const std::optional<std::string>& popId) -> MetalGating::Population {
        if (popId && gatesById.count(*popId))
            return MetalGating::resolvePopulation(gatesById, popId, sample, 0, tot, channel, memo, parallel);
        if (!allEvents)
            allEvents = MetalGating::resolvePopulation(gatesById, std::nullopt, sample, 0, tot, channel, memo, parallel);
        return allEvents;
    };

    // Populations are resolved in request order through the memo; the values of the requests are
    // then worked out side by side.
    struct Work {
        MetalGating::Population pop;
        MetalGating::Column column;
        std::optional<int64_t> parentCount;
    };
    // This loop stays sequential because resolve changes the shared memo and allEvents. It also
    // fetches all columns, so the later step only reads what is stored here.
    std::vector<Work> work(requests.size());
    for (size_t r = 0; r < requests.size(); ++r) {
        const Request& request = requests[r];
        Work& w = work[r];
        w.pop = resolve(request.popId);
        if (!w.pop) continue;
        if (MetalStats::needsChannel(statType) && request.chan && channel) w.column = channel(*request.chan);
        // The parent of a top gate has no id, so its count is that of all events.
        if (statType == Kind::pctParent && request.popId) {
            const auto gate = gatesById.find(*request.popId);
            if (gate != gatesById.end())
                if (const MetalGating::Population parent = resolve(gate->second.parentId))
                    w.parentCount = int64_t(parent->size());
        }
    }
    // Sized in advance, so that each parallel call writes only its own element and no lock is
    // needed.
    std::vector<std::optional<double>> out(requests.size());
    auto compute = [&](int64_t r) {
        const Work& w = work[size_t(r)];
        if (!w.pop) return;
        const std::vector<float> values = w.column ? MetalStats::gatherValues(*w.pop, *w.column) : std::vector<float>();
        // A population without values has no channel statistic and stays empty, while a count of
        // an empty population still goes through statValue.
        if (MetalStats::needsChannel(statType) && values.empty()) return;
        out[size_t(r)] = MetalStats::statValue(statType, int64_t(w.pop->size()), w.parentCount, tot, values);
    };
    if (parallel) concurrentPerform(int64_t(requests.size()), compute);
    else
        for (size_t r = 0; r < requests.size(); ++r) compute(int64_t(r));
    return out;
}

// Files run side by side, each with a memo of its own inside computeFile and its own slot in the
// result. A file without gates or requests uses the shared empty ones, which are only read.
std::vector<std::vector<std::optional<double>>> computeFiles(const std::vector<FileInput>& files,
                                                             MetalStats::Kind statType) {
    static const std::unordered_map<std::string, GateDesc> kNoGates;
    static const std::vector<Request> kNoRequests;
    std::vector<std::vector<std::optional<double>>> out(files.size());
    concurrentPerform(int64_t(files.size()), [&](int64_t i) {
        const FileInput& file = files[size_t(i)];
        out[size_t(i)] = computeFile(file.tot, file.gatesById ? *file.gatesById : kNoGates,
                                     file.requests ? *file.requests : kNoRequests, statType, file.channel, true);
    });
    return out;
}

// Rows come out as the population header, then a channel row if needChan is set, then one row per
// file name. Each goes to rows and csv alike, so the two keep the same order.
Rendered render(const std::vector<std::string>& popNames, const std::vector<ChannelList>& pChans, bool needChan,
                const std::unordered_map<int64_t, std::string>& refChanNames,
                const std::vector<std::string>& fileNames, const std::vector<std::vector<int64_t>>& cellMaps,
                const std::vector<std::vector<std::optional<double>>>& values, MetalStats::Kind statType) {
    Rendered out;
    RowModel header{"Sample", true, Align::left, {}};
    std::vector<std::string> headerCsv{"Sample"};
    for (size_t p = 0; p < popNames.size(); ++p) {
        const size_t columns = columnCount(pChans, p);
        header.cells.push_back(CellModel{popNames[p], int64_t(columns), true, Align::center});
        headerCsv.push_back(popNames[p]);
        // CSV has no spanning cells: a population of two columns is one cell of span 2 on screen,
        // but its name and one empty cell here.
        headerCsv.insert(headerCsv.end(), columns - 1, std::string());
    }
    out.rows.push_back(std::move(header));
    out.csv.push_back(std::move(headerCsv));

    if (needChan) {
        RowModel channels{"", false, Align::left, {}};
        std::vector<std::string> channelsCsv{""};
        for (size_t p = 0; p < popNames.size(); ++p) {
            for (size_t c = 0; c < columnCount(pChans, p); ++c) {
                std::string name;
                // A column without a channel or a known name still gets an empty cell, which keeps
                // the following names aligned.
                if (p < pChans.size() && c < pChans[p].size() && pChans[p][c]) {
                    const auto found = refChanNames.find(*pChans[p][c]);
                    if (found != refChanNames.end()) name = found->second;
                }
                channels.cells.push_back(CellModel{name, 1, false, Align::center});
                channelsCsv.push_back(std::move(name));
            }
        }
        out.rows.push_back(std::move(channels));
        out.csv.push_back(std::move(channelsCsv));
    }

    static const std::vector<int64_t> kNoCells;
    static const std::vector<std::optional<double>> kNoValues;
    for (size_t i = 0; i < fileNames.size(); ++i) {
        // A file beyond the end of cellMaps gets a row with its name alone; one beyond the end of
        // values shows dashes.
        const std::vector<int64_t>& cells = i < cellMaps.size() ? cellMaps[i] : kNoCells;
        const std::vector<std::optional<double>>& vals = i < values.size() ? values[i] : kNoValues;
        RowModel row{FCSName::stripExtension(fileNames[i]), false, Align::left, {}};
        // The CSV keeps the full file name, while the displayed row drops the extension.
        std::vector<std::string> rowCsv{fileNames[i]};
        for (const int64_t index : cells) {
            // Covers three cases in one: no request (-1), an index past the values, and a request
            // that gave no value.
            const bool present = index >= 0 && size_t(index) < vals.size() && vals[size_t(index)];
            std::string text = present ? fmt(*vals[size_t(index)], statType) : "-";
            row.cells.push_back(CellModel{text, 1, false, Align::right});
            rowCsv.push_back(std::move(text));
        }
        out.rows.push_back(std::move(row));
        out.csv.push_back(std::move(rowCsv));
    }
    return out;
}

// Percentages and cv get one decimal and counts none; the other kinds leave the rounding to
// MetalStats.
std::string fmt(double value, MetalStats::Kind kind) {
    switch (kind) {
    case Kind::pctParent:
    case Kind::pctTotal:
    case Kind::cv: return NumberText::fixed(value, 1);
    // Adding 0.0 turns a negative zero into plain zero: -0.4 truncates to -0.0, which could
    // otherwise print with a minus sign.
    case Kind::count: return NumberText::fixed(std::trunc(value) + 0.0, 0);
    default: return MetalStats::roundedText(value);
    }
}

// Spreadsheets may read a cell that starts with one of these four characters as a formula, even
// when it is quoted in the file.
bool csvCellNeedsFormulaGuard(std::string_view cell) {
    if (cell.empty() || cell == "-") return false;  // "-" alone is the table's mark of a missing value
    const char first = cell.front();
    if (first != '=' && first != '+' && first != '-' && first != '@') return false;
    // A number such as -3.2 keeps its sign and stays numeric; a name such as -low does not parse
    // and is guarded.
    return !NumberText::parseDouble(cell).has_value();
}

// Every cell is quoted, so commas and line breaks inside names need no other care. Rows are parted
// by a line feed, with none after the last.
std::string csvText(const CsvRows& rows) {
    std::string text;
    for (size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) text += '\n';
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c > 0) text += ',';
            text += '"';
            // The apostrophe goes inside the quotes, as the first character of the cell's content.
            if (csvCellNeedsFormulaGuard(rows[r][c])) text += '\'';
            for (const char ch : rows[r][c]) {
                // A quote within a cell is doubled: a"b is written as "a""b".
                if (ch == '"') text += '"';
                text += ch;
            }
            text += '"';
        }
    }
    return text;
}

std::vector<uint8_t> csvData(const CsvRows& rows) {
    const std::string text = csvText(rows);
    std::vector<uint8_t> bytes(3 + text.size());
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding of names
    // outside ASCII; the text follows from byte 3.
    bytes[0] = 0xEF, bytes[1] = 0xBB, bytes[2] = 0xBF;
    std::copy(text.begin(), text.end(), bytes.begin() + 3);
    return bytes;
}

}  // namespace kestrilo::StatsTable
