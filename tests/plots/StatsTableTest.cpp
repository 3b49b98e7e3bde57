/*
 * Tests the statistics table stage by stage, then as a whole. Planning turns the gate tree, the
 * listed order and the reference channels into columns, plus a request list and a cell map for
 * each sample. Computing gives one optional value per request, and rendering follows the cell maps
 * back to those values to build grid rows and CSV cells, which are then written as quoted text.
 * The stages are tied together by position alone: sample order has to agree between requests, cell
 * maps, values and file names, and a cell map entry is an index into its own sample's values. Most
 * stages get hand-built input here; two tests near the end chain the real ones.
 */
#include "plots/StatsTable.h"

#include "sample_data/FCSParser.h"
#include "sample_data/MetalEventStore.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace kestrilo::StatsTable {
// Readable failures for grid rows.
void PrintTo(const CellModel& c, std::ostream* os) {
    *os << "{\"" << c.text << "\" span " << c.span << (c.bold ? " bold" : "") << " align " << int(c.align) << "}";
}
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads have to stay in the
// namespace of the row and cell types; elsewhere a failure would print without them.
void PrintTo(const RowModel& r, std::ostream* os) {
    *os << "{\"" << r.label << "\"" << (r.labelBold ? " bold" : "") << " align " << int(r.labelAlign) << ":";
    // Calls the cell overload directly, so a row failure lists its cells in column order, with
    // nothing between them but their braces.
    for (const CellModel& c : r.cells) PrintTo(c, os);
    *os << "}";
}
}  // namespace kestrilo::StatsTable

namespace stats_table_test {

using namespace kestrilo;
using MetalStats::Kind;
using StatsTable::Align;
using StatsTable::CellModel;
using StatsTable::Request;
using StatsTable::RowModel;
using Gates = std::unordered_map<std::string, GateObj>;
using Strings = std::vector<std::string>;
using Chans = StatsTable::ChannelList;
// Converts to an empty optional of whatever type is wanted, so the same word stands for no parent,
// no channel, no gate and no value.
constexpr auto none = std::nullopt;

// The geometry stays empty because these objects go to planning alone, which is tested on ids,
// parents, types, channels and names. Filtering of events uses the GateDesc values built by
// rangeGate instead.
GateObj gateObj(const std::string& id, std::optional<std::string> parent, const std::string& type, int64_t x,
                std::optional<int64_t> y, std::optional<std::string> name = std::nullopt) {
    return GateObj(id, std::move(parent), x, y, type, GateGeom{}, std::nullopt, std::move(name));
}

// Taking the key from the gate being moved works because emplace receives both by reference and
// the pair builds its key before its value. A second gate with the same id would be dropped
// silently, as emplace keeps the first.
void add(Gates& gates, GateObj gate) { gates.emplace(gate.id, std::move(gate)); }

FCSChannel channel(int64_t idx, const std::string& name) { return FCSChannel(idx, name, "", 32, 262144, name); }

// Matches each reference gate to the same id in whatever sample is asked about, for tests where
// matching is not the subject.
StatsTable::MatchPop identity() {
    return [](const std::string& gid, const std::string&) { return std::optional<std::string>(gid); };
}

TEST(StatsTablePlan, PopulationsInTreeOrder) {
    Gates gates;
    add(gates, gateObj("A", none, "rect", 0, 1, "Alpha"));
    add(gates, gateObj("B", "A", "rect", 0, 1, "Beta"));
    add(gates, gateObj("C", none, "rect", 0, 1));      // headed by its id
    add(gates, gateObj("D", "C", "rect", 0, 1, "Dee"));  // missing from the order: D and E not listed
    add(gates, gateObj("E", "D", "rect", 0, 1, "Eee"));
    add(gates, gateObj("F", "A", "rect", 0, 1, "Eff"));
    const Strings order = {"B", "A", "E", "C", "X", "F", "A"};  // X has no gate; A is listed twice
    // The listed order decides only between siblings. B is listed before its parent A yet follows
    // it, and F, listed after C, moves up into A's subtree, giving A, B, F, C. E is in the order,
    // but its parent D is not, so E is left out as well. The second A adds nothing.
    const auto plan = StatsTable::plan(gates, order, {}, Kind::count, {}, identity());
    const std::vector<std::optional<std::string>> ids = {none, "A", "B", "F", "C", "X"};
    EXPECT_EQ(plan.popIds, ids);
    // C has a gate without a name and X has no gate at all; both fall back to the id as heading.
    EXPECT_EQ(plan.popNames, (Strings{"ungated", "Alpha", "Beta", "Eff", "C", "X"}));
    // A count needs no channel, so each of the six populations, the ungated one included, gets a
    // single column without one.
    EXPECT_EQ(plan.pChans, std::vector<Chans>(6, Chans{none}));
    // With no files passed in there is nothing per sample to plan, although the columns are
    // complete.
    EXPECT_TRUE(plan.requestsPerFile.empty());
    EXPECT_TRUE(plan.cellMaps.empty());
}

TEST(StatsTablePlan, ColumnsAndChannelNamesForChannelStatistics) {
    Gates gates;
    add(gates, gateObj("g1", none, "ellipse", 0, 1, "Cells"));
    add(gates, gateObj("g2", "g1", "range", 2, 1, "CD4+"));  // a range uses x alone even with a y channel
    add(gates, gateObj("g3", "g1", "bisector", 1, none));
    add(gates, gateObj("g4", "g1", "poly", 3, none));        // no y channel
    const std::vector<FCSChannel> channels = {channel(0, "FSC-A"), channel(1, "SSC-A"), channel(2, "CD4-Alexa"),
                                              channel(3, "A-A-H")};
    const auto plan = StatsTable::plan(gates, {"g1", "g2", "g3", "g4", "nogate"}, channels, Kind::median, {},
                                       identity());
    // In population order: ungated has no gate and so no channel, the ellipse gives x and y, the
    // range gives x alone, the bisector and the polygon have no y to add, and the listed id
    // without a gate gets one column without a channel.
    const std::vector<Chans> expected = {{none}, {0, 1}, {2}, {1}, {3}, {none}};
    EXPECT_EQ(plan.pChans, expected);
    // The suffix \"-A\" is dropped at the end of a name only: \"FSC-A\" becomes \"FSC\", while
    // \"CD4-Alexa\" and \"A-A-H\" hold the same characters further in and stay whole.
    const std::unordered_map<int64_t, std::string> names = {{0, "FSC"}, {1, "SSC"}, {2, "CD4-Alexa"}, {3, "A-A-H"}};
    EXPECT_EQ(plan.refChanNames, names);
}

TEST(StatsTablePlan, RequestsAndCellMapsWithMissingPopulations) {
    Gates gates;
    add(gates, gateObj("g1", none, "rect", 0, 1, "Cells"));
    add(gates, gateObj("g2", "g1", "range", 2, none, "CD4+"));
    const std::vector<FCSChannel> channels = {channel(0, "FSC-A"), channel(1, "SSC-A"), channel(2, "CD4")};
    // f1 is the reference; f2 has Cells as g7 but nothing for CD4+; f3 matches nothing.
    const StatsTable::MatchPop match = [](const std::string& gid,
                                          const std::string& file) -> std::optional<std::string> {
        if (file == "f1") return gid;
        if (file == "f2" && gid == "g1") return std::string("g7");
        return none;
    };
    const Strings files = {"f1", "f2", "f3"};

    const auto median = StatsTable::plan(gates, {"g1", "g2"}, channels, Kind::median, files, match);
    // The columns are ungated, Cells on 0, Cells on 1 and CD4+ on 2. An entry is the index of the
    // request in the same sample's list, or -1 where nothing is asked. Ungated has no channel to
    // take a median of, hence the leading -1 and numbering that starts at the second column.
    const std::vector<std::vector<int64_t>> medianCells = {{-1, 0, 1, 2}, {-1, 0, 1, -1}, {-1, -1, -1, -1}};
    EXPECT_EQ(median.cellMaps, medianCells);
    // Requests carry the sample's own gate id, g7 for f2, since they are looked up among that
    // sample's gates. A sample that matches nothing keeps an empty list, so the lists stay in step
    // with the files.
    const std::vector<std::vector<Request>> medianRequests = {
        {{"g1", 0}, {"g1", 1}, {"g2", 2}}, {{"g7", 0}, {"g7", 1}}, {}};
    EXPECT_EQ(median.requestsPerFile, medianRequests);

    const auto pct = StatsTable::plan(gates, {"g1", "g2"}, channels, Kind::pctParent, files, match);
    // A share needs no channel, so ungated now has a request of its own and the numbering starts
    // one column earlier. Even f3, where no gate matches, keeps that one value.
    const std::vector<std::vector<int64_t>> pctCells = {{0, 1, 2}, {0, 1, -1}, {0, -1, -1}};
    EXPECT_EQ(pct.cellMaps, pctCells);
    const std::vector<std::vector<Request>> pctRequests = {
        {{none, none}, {"g1", none}, {"g2", none}}, {{none, none}, {"g7", none}}, {{none, none}}};
    EXPECT_EQ(pct.requestsPerFile, pctRequests);
}

// Samples of other panels: the reference fixes the columns, and each sample's request reads its own
// channel of the column's name, or none.
TEST(StatsTablePlan, ChannelColumnsReadEachSamplesChannelOfTheSameName) {
    Gates gates;
    add(gates, gateObj("g1", none, "rect", 0, 1, "Cells"));
    add(gates, gateObj("g2", "g1", "range", 1, none, "Side"));
    const std::vector<FCSChannel> channels = {channel(0, "FSC-A"), channel(1, "SSC-A")};
    // f2 holds SSC-A at 0 and FSC-A at 3; f3 has FSC-A at 1 and no SSC-A.
    const StatsTable::MatchChannel at = [](int64_t refChan, const std::string& file) -> std::optional<int64_t> {
        // Reference channel 0 is FSC-A, found at 3 in f2; reference channel 1 is SSC-A, found at
        // 0.
        if (file == "f1") return refChan;
        if (file == "f2") return refChan == 0 ? 3 : 0;
        if (refChan == 0) return 1;
        return none;
    };
    const Strings files = {"f1", "f2", "f3"};
    const auto median = StatsTable::plan(gates, {"g1", "g2"}, channels, Kind::median, files, identity(), at);
    // f3 lacks SSC-A, so the second Cells column and the Side column are both -1 although its
    // gates match: a cell needs its gate and its channel.
    const std::vector<std::vector<int64_t>> cells = {{-1, 0, 1, 2}, {-1, 0, 1, 2}, {-1, 0, -1, -1}};
    EXPECT_EQ(median.cellMaps, cells);
    // The channel numbers are the sample's own. For the two Cells columns f1 reads 0 and 1, while
    // f2 reads 3 and 0 for the same headings.
    const std::vector<std::vector<Request>> requests = {
        {{"g1", 0}, {"g1", 1}, {"g2", 1}}, {{"g1", 3}, {"g1", 0}, {"g2", 0}}, {{"g1", 1}}};
    EXPECT_EQ(median.requestsPerFile, requests);
    EXPECT_EQ(median.refChanNames.at(0), "FSC");  // the headings stay the reference's
    // Statistics without a channel are not touched by the channels.
    const auto count = StatsTable::plan(gates, {"g1", "g2"}, channels, Kind::count, files, identity(), at);
    // f3 has all three cells here, even though one of its channels has no match.
    EXPECT_EQ(count.cellMaps, (std::vector<std::vector<int64_t>>(3, {0, 1, 2})));
}

// Both bounds belong to the range: 20 to 70 over values at every ten keeps 20, 30, 40, 50, 60 and
// 70, which is six.
GateDesc rangeGate(const std::string& id, std::optional<std::string> parent, int64_t x, double lo, double hi) {
    GateDesc d;
    d.type = "range";
    d.id = id;
    d.parentId = std::move(parent);
    d.xChan = x;
    d.x0 = lo;
    d.x1 = hi;
    return d;
}

// One sample held in memory: its event count, its gates by id and its columns by channel. A column
// may be missing or shorter than the event count, which some tests rely on.
struct Sample {
    int64_t tot;
    std::unordered_map<std::string, GateDesc> gates;
    std::unordered_map<int64_t, MetalGating::Column> columns;
    int64_t reads = 0;
    MetalGating::ChannelReader reader() {
        // The reader holds a pointer to this Sample, not a copy, so the Sample must stay where it
        // is and outlive the reader.
        return [this](int64_t chan) -> MetalGating::Column {
            // Counted before the lookup, so a request for a missing channel counts as a read too.
            ++reads;
            const auto found = columns.find(chan);
            return found == columns.end() ? nullptr : found->second;
        };
    }
};

// Ten events at 0, 10, ..., 90 on channel 0; A keeps 20..70 (six events), B inside A keeps 40..90 (four).
Sample tenEvents() {
    Sample s{10, {}, {}};
    auto column = std::make_shared<std::vector<float>>();
    for (int i = 0; i < 10; ++i) column->push_back(float(i * 10));
    s.columns[0] = column;
    s.columns[1] = std::make_shared<std::vector<float>>(std::vector<float>{5, 1, 3});  // shorter than the sample
    // M gates on channel 9, which has no column, so it cannot be worked out. N has a readable
    // channel of its own but sits inside M, so it tests that the lack of a result passes down to
    // children.
    for (GateDesc gate : {rangeGate("A", none, 0, 20, 70), rangeGate("B", "A", 0, 40, 90),
                          rangeGate("M", none, 9, 0, 1), rangeGate("N", "M", 0, 0, 100)})
        s.gates.emplace(gate.id, gate);
    return s;
}

TEST(StatsTableCompute, CountsAndShares) {
    Sample s = tenEvents();
    const std::vector<Request> requests = {{none, none}, {"A", none}, {"B", none},
                                           {"M", none},  {"N", none}, {"unknown", none}};
    using Values = std::vector<std::optional<double>>;
    // Expected values follow the request order. A holds 6 of 10 events and B holds 4 of 10, but
    // B's share of its parent is 4 of 6. M and N give no value, while an id the sample does not
    // know is treated as the whole sample: 10, or 100 percent.
    const struct {
        Kind kind;
        Values expected;
    } cases[] = {
        {Kind::count, {10, 6, 4, none, none, 10}},
        {Kind::pctTotal, {100, 60, 40, none, none, 100}},
        {Kind::pctParent, {100, 60, 4 * 100.0 / 6, none, none, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(MetalStats::rawValue(c.kind)));
        // Doubles are compared exactly here, so running in parallel may not change a result even
        // in its last bit.
        for (const bool parallel : {false, true})
            EXPECT_EQ(StatsTable::computeFile(s.tot, s.gates, requests, c.kind, s.reader(), parallel), c.expected);
    }
}

TEST(StatsTableCompute, ChannelStatistics) {
    Sample s = tenEvents();
    // On channel 0, A holds 20 to 70, whose middle values 40 and 50 average to 45; B holds 40, 50,
    // 60 and 70, giving 55; all ten events give 45 again.
    const std::vector<Request> requests = {{"A", 0}, {"B", 0}, {none, 0}, {"A", 7}, {"A", none}, {"A", 1}};
    const auto median = StatsTable::computeFile(s.tot, s.gates, requests, Kind::median, s.reader(), true);
    // A missing column or a request without a channel gives no values, hence no value (never 0);
    // indices beyond a short column are skipped (A's events 2..7 on channel 1 reach only index 2, value 3).
    const std::vector<std::optional<double>> expected = {45, 55, 45, none, none, 3};
    EXPECT_EQ(median, expected);
    const auto mean = StatsTable::computeFile(s.tot, s.gates, {{"B", 0}}, Kind::mean, s.reader(), false);
    EXPECT_EQ(mean, std::vector<std::optional<double>>{55});

    // An empty population has a count of 0 but no median, mean or other channel statistic.
    s.gates.emplace("Empty", rangeGate("Empty", "A", 0, 71, 79));
    // No event lies between 71 and 79, as the values are multiples of ten. The gate itself is
    // valid, so this is an empty population and not an unknown one, and a statistic over no values
    // has to come back as no value instead of 0 or NaN.
    for (const Kind kind : {Kind::median, Kind::mean, Kind::geomean, Kind::sd, Kind::cv, Kind::mode})
        EXPECT_EQ(StatsTable::computeFile(s.tot, s.gates, {{"Empty", 0}}, kind, s.reader(), false),
                  std::vector<std::optional<double>>{none})
            << MetalStats::rawValue(kind);
    EXPECT_EQ(StatsTable::computeFile(s.tot, s.gates, {{"Empty", none}}, Kind::count, s.reader(), false),
              std::vector<std::optional<double>>{0});
}

TEST(StatsTableCompute, GatesFilteredOncePerSample) {
    Sample s = tenEvents();
    // B is asked for before A, so A is first worked out as B's parent and must be found again when
    // its own request comes. The repeats of B must not filter anew either.
    const std::vector<Request> requests = {{"B", none}, {"B", none}, {"A", none}, {"B", none}};
    const auto values = StatsTable::computeFile(s.tot, s.gates, requests, Kind::pctParent, s.reader(), false);
    EXPECT_EQ(values, (std::vector<std::optional<double>>{4 * 100.0 / 6, 4 * 100.0 / 6, 60, 4 * 100.0 / 6}));
    EXPECT_EQ(s.reads, 2);  // channel 0 once for A, once for B; the parent of B and A itself from the memo
}

// Samples side by side, each large enough for its populations and medians to be worked out in parts:
// every sample's values are those of computeFile on it alone, serially.
TEST(StatsTableCompute, SamplesSideBySideGiveEachSamplesOwnValues) {
    std::vector<Sample> samples;
    for (int k = 0; k < 3; ++k) {
        // The three samples differ in the step of x, the offset of y and the upper bound of B, so
        // their results can be told apart.
        Sample s{200'000, {}, {}};
        auto x = std::make_shared<std::vector<float>>(200'000), y = std::make_shared<std::vector<float>>(200'000);
        for (size_t i = 0; i < x->size(); ++i)
            (*x)[i] = float((i * (7 + k)) % 1000), (*y)[i] = float((i * 13 + size_t(k)) % 5003) * 0.5f;
        s.columns[0] = x;
        s.columns[1] = y;
        for (GateDesc gate : {rangeGate("A", none, 0, 100, 800), rangeGate("B", "A", 1, 0, 900 + 100.0 * k)})
            s.gates.emplace(gate.id, gate);
        samples.push_back(std::move(s));
    }
    const std::vector<Request> requests = {{none, 1}, {"A", 1}, {"B", 1}, {"B", 0}, {"missing", 1}};
    for (const Kind kind : {Kind::median, Kind::pctParent, Kind::geomean}) {
        SCOPED_TRACE(std::string(MetalStats::rawValue(kind)));
        std::vector<StatsTable::FileInput> files;
        std::vector<std::vector<std::optional<double>>> expected;
        // A file input points to the gates and the requests, and its reader points to the Sample.
        // That is why the samples vector is filled completely beforehand and not touched while the
        // inputs are in use: growing it would move the Samples away.
        for (Sample& s : samples) {
            files.push_back({s.tot, &s.gates, &requests, s.reader()});
            expected.push_back(StatsTable::computeFile(s.tot, s.gates, requests, kind, s.reader(), false));
        }
        files.push_back({5, nullptr, nullptr, nullptr});   // nothing to compute
        // A sample without requests still takes up a place in the result, as an empty list, so
        // results and inputs keep the same positions.
        expected.emplace_back();
        EXPECT_EQ(StatsTable::computeFiles(files, kind), expected);
        // If the samples gave equal values, results handed to the wrong sample would go unnoticed
        // in the comparison above.
        EXPECT_NE(expected[0], expected[1]);
    }
}

TEST(StatsTableRender, GridAndCsvRows) {
    const Strings popNames = {"ungated", "Cells", "CD4+"};
    const std::vector<Chans> pChans = {{none}, {0, 1}, {2}};
    const std::unordered_map<int64_t, std::string> chanNames = {{0, "FSC"}, {1, "SSC"}};  // 2 has no name
    // Four files, but three cell maps and two value lists below: rendering has to cope with lists
    // that end early. The names also test which endings are removed from the grid labels.
    const Strings files = {"Tube1.FCS", "b.Lmd", "c.fcs.txt", "d.fcs"};
    // The 5 in the third row points past any value, and that sample has no value list at all; both
    // have to come out as \"-\".
    const std::vector<std::vector<int64_t>> cells = {{-1, 0, 1, 2}, {-1, 0, 1, -1}, {-1, 0, 5, -1}};
    const std::vector<std::vector<std::optional<double>>> values = {{2.5, -3.5, 1e6}, {none, 7}};
    const auto out = StatsTable::render(popNames, pChans, true, chanNames, files, cells, values, Kind::median);

    // Value cells are right-aligned, never bold and one column wide, unlike the centred headings.
    auto right = [](const char* text) { return CellModel{text, 1, false, Align::right}; };
    // The grid label loses \".FCS\" and \".Lmd\" whatever their case, but \"c.fcs.txt\" stays
    // whole because the ending is not last. Channel 2 has no entry among the names, so its heading
    // is blank.
    const std::vector<RowModel> rows = {
        {"Sample", true, Align::left,
         {{"ungated", 1, true, Align::center}, {"Cells", 2, true, Align::center}, {"CD4+", 1, true, Align::center}}},
        {"", false, Align::left,
         {{"", 1, false, Align::center}, {"FSC", 1, false, Align::center}, {"SSC", 1, false, Align::center},
          {"", 1, false, Align::center}}},
        {"Tube1", false, Align::left, {right("-"), right("3"), right("-3"), right("1000000")}},
        {"b", false, Align::left, {right("-"), right("-"), right("7"), right("-")}},
        {"c.fcs.txt", false, Align::left, {right("-"), right("-"), right("-"), right("-")}},
        {"d", false, Align::left, {}},  // no cell map for it
    };
    EXPECT_EQ(out.rows, rows);
    // CSV has no spans, so the two-column heading Cells is followed by an empty cell to keep later
    // columns in line. File names keep their endings here, unlike in the grid.
    const StatsTable::CsvRows csv = {{"Sample", "ungated", "Cells", "", "CD4+"},
                                     {"", "", "FSC", "SSC", ""},
                                     {"Tube1.FCS", "-", "3", "-3", "1000000"},
                                     {"b.Lmd", "-", "-", "7", "-"},
                                     {"c.fcs.txt", "-", "-", "-", "-"},
                                     {"d.fcs"}};
    EXPECT_EQ(out.csv, csv);

    const auto count = StatsTable::render({"ungated"}, {{none}}, false, {}, {"x.fcs"}, {{0}}, {{12}}, Kind::count);
    ASSERT_EQ(count.rows.size(), 2u);  // no channel row
    EXPECT_EQ(count.csv, (StatsTable::CsvRows{{"Sample", "ungated"}, {"x.fcs", "12"}}));
}

TEST(StatsTableFormat, CellTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Counts are cut to whole numbers, so 12.9 gives 12. Channel values such as the mean round
    // halves upwards: 2.5 gives 3 and -2.5 gives -2. Shares and cv keep one decimal. 3e19 is above
    // the range of a 64-bit integer, so it must not pass through one, and -0.2 must not print as
    // \"-0\".
    const struct {
        double value;
        Kind kind;
        const char* text;
    } cases[] = {
        {12, Kind::count, "12"},         {12.9, Kind::count, "12"},       {0, Kind::count, "0"},
        {2.5, Kind::mean, "3"},          {-2.5, Kind::median, "-2"},      {1234.49, Kind::sd, "1234"},
        {-0.2, Kind::mode, "0"},         {3e19, Kind::geomean, "30000000000000000000"},
        {33.333, Kind::pctTotal, "33.3"}, {100, Kind::pctParent, "100.0"}, {-12.25, Kind::cv, "-12.2"},
        {0.05, Kind::cv, "0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(StatsTable::fmt(c.value, c.kind), c.text) << c.value;
    // No particular text is demanded for NaN and the infinities, just that each kind of statistic
    // returns some text for them.
    for (const Kind kind : MetalStats::kAllKinds)
        for (const double value : {nan, inf, -inf}) EXPECT_FALSE(StatsTable::fmt(value, kind).empty());
}

TEST(StatsTableCsv, ExactBytes) {
    const StatsTable::CsvRows rows = {{"Sample", "say \"hi\"", ""}, {"", "a,b", "x\ny"}, {"t.fcs", "1", "\"\""}};
    // Every cell is quoted, and a quote inside is doubled, so a cell of two quotes is written as
    // six. A line break inside a cell stays as it is. Rows are joined by a newline, with none
    // after the last.
    const std::string text = "\"Sample\",\"say \"\"hi\"\"\",\"\"\n\"\",\"a,b\",\"x\ny\"\n\"t.fcs\",\"1\",\"\"\"\"\"\"";
    EXPECT_EQ(StatsTable::csvText(rows), text);
    const std::vector<uint8_t> bytes = StatsTable::csvData(rows);
    // Stops the test before the first three bytes are sliced off, which would run past the end of
    // a shorter result.
    ASSERT_GE(bytes.size(), 3u);
    // These three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding. They are written even for an empty table, as checked further down.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(std::string(bytes.begin() + 3, bytes.end()), text);
    EXPECT_NE(bytes.back(), '\n');
    EXPECT_EQ(StatsTable::csvData({}), (std::vector<uint8_t>{0xEF, 0xBB, 0xBF}));
    EXPECT_EQ(StatsTable::csvText({{"日本語"}}), "\"日本語\"");
}

// Names from files must not become spreadsheet formulas; numbers (negative ones too) stay numbers.
TEST(StatsTableCsv, FormulaGuard) {
    // An apostrophe is put before a cell that starts with =, +, - or @, unless the whole cell
    // reads as a number. \"-2+3\" begins like a number but is not one, so it is marked, while
    // \"-1e-05\" and \"-inf\" are left alone. A lone \"-\" must stay plain too, as the table
    // writes it for a missing value.
    const struct {
        std::string cell;
        std::string written;
    } cases[] = {
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+cmd|' /C calc'!A0", "\"'+cmd|' /C calc'!A0\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"-CD4", "\"'-CD4\""},
        {"=", "\"'=\""},
        {"-12.5", "\"-12.5\""},
        {"+3", "\"+3\""},
        {"-1e-05", "\"-1e-05\""},
        {"-inf", "\"-inf\""},
        {"-", "\"-\""},
        {"CD4=", "\"CD4=\""},
        {" =1+1", "\" =1+1\""},
        {"", "\"\""},
        {"42", "\"42\""},
    };
    for (const auto& c : cases) EXPECT_EQ(StatsTable::csvText({{c.cell}}), c.written) << c.cell;
    // A guarded name in the header and a row label, beside negative values, in the file's bytes.
    const StatsTable::CsvRows rows = {{"Sample", "=cmd"}, {"@evil.fcs", "-3.5"}};
    const std::vector<uint8_t> bytes = StatsTable::csvData(rows);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "\xEF\xBB\xBF\"Sample\",\"'=cmd\"\n\"'@evil.fcs\",\"-3.5\"");
}

// The whole road of the view: plan on the reference sample, compute each sample, render, save.
TEST(StatsTableCsv, PlanComputeRenderSave) {
    Gates refGates;
    add(refGates, gateObj("g1", none, "range", 0, none, "Lymph \"small\""));
    add(refGates, gateObj("g2", "g1", "range", 0, none));
    Sample ref = tenEvents();
    // The gates are put in again under the ids of the reference tree. Requests find gates by id,
    // and an unknown id yields the whole sample's figure instead of an error, so a mismatch would
    // show up as 100.0.
    ref.gates.clear();
    for (GateDesc gate : {rangeGate("g1", none, 0, 20, 70), rangeGate("g2", "g1", 0, 40, 90)})
        ref.gates.emplace(gate.id, gate);
    Sample other{4, {}, {}};
    // The range from 20 to 70 keeps 30 and 50, two of four events, hence 50.0 in the second row.
    other.columns[0] = std::make_shared<std::vector<float>>(std::vector<float>{0, 30, 50, 99});
    other.gates.emplace("g5", rangeGate("g5", none, 0, 20, 70));
    const StatsTable::MatchPop match = [](const std::string& gid,
                                          const std::string& file) -> std::optional<std::string> {
        if (file == "f1") return gid;
        if (gid == "g1") return std::string("g5");
        return none;
    };
    // The plan works with sample ids, while rendering below takes display names; the two lists
    // must name the samples in the same order.
    const auto plan = StatsTable::plan(refGates, {"g1", "g2"}, {channel(0, "FSC-A")}, Kind::pctParent,
                                       {"f1", "f2"}, match);
    std::vector<std::vector<std::optional<double>>> values;
    values.push_back(StatsTable::computeFile(ref.tot, ref.gates, plan.requestsPerFile[0], Kind::pctParent,
                                             ref.reader(), true));
    values.push_back(StatsTable::computeFile(other.tot, other.gates, plan.requestsPerFile[1], Kind::pctParent,
                                             other.reader(), true));
    const auto out = StatsTable::render(plan.popNames, plan.pChans, false, plan.refChanNames, {"t1.fcs", "t2.fcs"},
                                        plan.cellMaps, values, Kind::pctParent);
    const std::vector<uint8_t> bytes = StatsTable::csvData(out.csv);
    // The escapes for the byte order mark end at the backslash of the next quote. A hex digit
    // directly after \\xBF would be read as part of that escape. The \"-\" in the last row is g2,
    // which has no match in the second sample.
    const std::string expected = "\xEF\xBB\xBF\"Sample\",\"ungated\",\"Lymph \"\"small\"\"\",\"g2\"\n"
                                 "\"t1.fcs\",\"100.0\",\"60.0\",\"66.7\"\n"
                                 "\"t2.fcs\",\"100.0\",\"50.0\",\"-\"";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// Run again under a decimal-comma locale by CTest: every number keeps its point.
TEST(StatsTableDecimalComma, NumbersKeepTheirPoint) {
    EXPECT_EQ(StatsTable::fmt(33.333, Kind::pctTotal), "33.3");
    EXPECT_EQ(StatsTable::fmt(-1.25, Kind::cv), "-1.2");
    EXPECT_EQ(StatsTable::fmt(1234567.5, Kind::mean), "1234568");
    MetalStats::Config cfg;
    cfg.showPct = cfg.showMFI = true;
    cfg.mfiName = "CD4";
    const std::vector<float> column = {1234.5f, 1234.5f};
    // The first argument lists event indices: one event of 400 is 0.25%, and below, two of 3 are
    // 66.7%. Both column values are 1234.5, so the MFI is the same either way and rounds up to
    // 1235.
    EXPECT_EQ(MetalStats::lines({0}, 400, &column, cfg), (Strings{"0.25%", "MFI CD4  1235"}));
    EXPECT_EQ(MetalStats::lines({0, 1}, 3, &column, cfg), (Strings{"66.7%", "MFI CD4  1235"}));
}

// A real file through the registry's columns, as the view reads them: the table's values equal the
// statistics of the gated column taken directly.
TEST(StatsTableSharedData, RealFileMatchesDirectStatistics) {
    const auto file = kestrilo::testing::sharedDataFile("fcs/3FITC_4PE_004.fcs");
    if (!file) GTEST_SKIP() << "shared sample data not present: fcs/3FITC_4PE_004.fcs";
    // Declared before the store that is built on it, so it is destroyed after it.
    MetalEventStore events;
    NativeFcsStore store(events);
    store.registerFile("f1", file->string(), std::nullopt);
    const ParsedFCSMeta meta = FCSParser::parseMeta(*file);
    ASSERT_GE(meta.channels.size(), 2u);
    const MetalGating::ChannelReader reader = MetalGating::channelReader(store, "f1", 2);
    const MetalGating::Column x = reader(0), y = reader(1);
    ASSERT_TRUE(x && y);
    ASSERT_EQ(int64_t(x->size()), meta.tot);

    std::vector<float> sorted = *x;
    std::sort(sorted.begin(), sorted.end());
    // The cut is itself a value of the column, so at least one event lies exactly on the gate's
    // lower bound. The gate includes that bound, which is why the direct selection below uses >=
    // and not >.
    const double cut = sorted[sorted.size() / 2];
    std::unordered_map<std::string, GateDesc> gates = {{"g1", rangeGate("g1", none, 0, cut, 1e30)}};
    Gates refGates;
    add(refGates, gateObj("g1", none, "range", 0, none, "Upper"));
    std::vector<float> gated;
    for (size_t i = 0; i < x->size(); ++i)
        if ((*x)[i] >= cut) gated.push_back((*y)[i]);
    ASSERT_FALSE(gated.empty());

    for (const Kind kind : {Kind::pctTotal, Kind::median, Kind::mean, Kind::sd, Kind::mode}) {
        SCOPED_TRACE(std::string(MetalStats::rawValue(kind)));
        // Values on channel 1 of the events gated on channel 0.
        const bool needs = MetalStats::needsChannel(kind);
        // Shares are requested without a channel and the others with channel 1, so the gate reads
        // one channel while the statistic is taken from another.
        const std::vector<Request> requests = {{"g1", needs ? std::optional<int64_t>(1) : none}};
        const auto values = StatsTable::computeFile(meta.tot, gates, requests, kind, reader, true);
        ASSERT_EQ(values.size(), 1u);
        ASSERT_TRUE(values[0]);
        const double direct = MetalStats::statValue(kind, int64_t(gated.size()), none, meta.tot,
                                                    needs ? gated : std::vector<float>{});
        // Allows a difference of four units in the last place, unlike the exact comparisons in the
        // tests above.
        EXPECT_DOUBLE_EQ(*values[0], direct);
    }
    const auto plan = StatsTable::plan(refGates, {"g1"}, meta.channels, Kind::pctTotal, {"f1"}, identity());
    const auto values = StatsTable::computeFile(meta.tot, gates, plan.requestsPerFile[0], Kind::pctTotal, reader, true);
    const auto out = StatsTable::render(plan.popNames, plan.pChans, false, plan.refChanNames,
                                        {file->filename().string()}, plan.cellMaps, {values}, Kind::pctTotal);
    // Guards the row accesses below: one heading row and one sample row, since the channel row is
    // switched off. In the sample row, cell 0 is the file name, 1 the ungated share and 2 the
    // gate's share.
    ASSERT_EQ(out.csv.size(), 2u);
    EXPECT_EQ(out.csv[1][1], "100.0");
    EXPECT_EQ(out.csv[1][2], StatsTable::fmt(double(gated.size()) * 100 / double(meta.tot), Kind::pctTotal));
    EXPECT_EQ(out.rows[1].label, "3FITC_4PE_004");
}

}  // namespace stats_table_test
