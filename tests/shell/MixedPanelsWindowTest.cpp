// A workspace window over samples of mixed panels: the outline, its hover text and the statistics
// pane (grid and CSV) agree with each other and with counts and medians made by hand from the events,
// by channel name; pictures of the window stay in the build folder.
#include "WorkspaceFixture.h"

#include "plots/MetalStats.h"
#include "plots/PlotCatalog.h"
#include "plots/StatsTable.h"
#include "sample_data/FCSName.h"
#include "session/MixedPanelFixture.h"
#include "shell/StatsView.h"

#include <QComboBox>

#include <algorithm>
#include <map>

namespace sorvane::test {
namespace {

namespace mp = kestrilo::mixed_panels;
using kestrilo::MetalStats::Kind;

constexpr double kWide = 1e9;

// The populations drawn on the first sample, with the boxes a hand count of each uses.
struct Drawn {
    std::string name;
    std::vector<mp::Box> chain;
    std::vector<std::string> channels;  // the median columns, x first
};

class MixedPanelsWindow : public WorkspaceTest {
protected:
    void SetUp() override {
        WorkspaceTest::SetUp();
        session = windowedSession();
        std::vector<std::filesystem::path> paths;
        for (int k = 0; k < 3; ++k) {
            paths.push_back(mp::write(dir.path(), k));
            // Oldest first: the date order makes the four-channel sample the table's reference.
            std::filesystem::last_write_time(
                paths.back(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * (3 - k)));
        }
        ids = session->loadPickedFCS(paths, {});
        ASSERT_EQ(ids.size(), 3u);
        const mp::Box r{"FSC-A", 20, 70, "SSC-A", 10, 60};
        const mp::Box bright{"FL1-A", 40, kWide, "FL1-A", -kWide, kWide};
        const mp::Box low{"FL1-A", -kWide, 50, "FL1-A", -kWide, kWide};
        const std::string a = ids[0];
        const auto rId = session->addRectGate(a, mp::position(0, "FSC-A"), mp::position(0, "SSC-A"), r.x0, r.x1, r.y0,
                                              r.y1, std::nullopt, std::string("Lymph"));
        session->addRectGate(a, mp::position(0, "FL1-A"), std::nullopt, bright.x0, bright.x1, 0, 0, rId,
                             std::string("Bright"));
        session->addRectGate(a, mp::position(0, "FL1-A"), std::nullopt, low.x0, low.x1, 0, 0, std::nullopt,
                             std::string("Low FL1"));
        session->addQuadGate(a, mp::position(0, "FSC-A"), mp::position(0, "FL2-A"), 50, 40, std::nullopt);
        drawn = {{"Lymph", {r}, {"FSC-A", "SSC-A"}}, {"Bright", {r, bright}, {"FL1-A"}}, {"Low FL1", {low}, {"FL1-A"}}};
        const auto cell = [](double x0, double x1, double y0, double y1) {
            return std::vector<mp::Box>{{"FSC-A", x0, x1, "FL2-A", y0, y1}};
        };
        const double open = 1e12;
        drawn.push_back({"Q1", cell(-open, 50, 40, open), {"FSC-A", "FL2-A"}});
        drawn.push_back({"Q2", cell(50, open, 40, open), {"FSC-A", "FL2-A"}});
        drawn.push_back({"Q3", cell(50, open, -open, 40), {"FSC-A", "FL2-A"}});
        drawn.push_back({"Q4", cell(-open, 50, -open, 40), {"FSC-A", "FL2-A"}});
        settle();
    }

    // The sample's gate of that name, none when it has no copy.
    std::optional<std::string> gateNamed(int k, const std::string& name) const {
        for (const kestrilo::GateObj& g : session->gates(ids[size_t(k)]))
            if (g.name == name) return g.id;
        return std::nullopt;
    }
    // Whether sample k has every channel the population's boxes read.
    bool hasChannels(int k, const Drawn& d) const {
        for (const mp::Box& b : d.chain)
            if (mp::position(k, b.x) < 0 || mp::position(k, b.y) < 0) return false;
        return true;
    }
    // The grid row of sample k, found by its label.
    const StatsGridDocView::Row* gridRow(ShellViewController& shell, int k) const {
        const std::string label = kestrilo::FCSName::stripExtension(mp::panels()[size_t(k)].file);
        for (const StatsGridDocView::Row& row : shell.statsView()->gridDoc()->rows())
            if (row.label.toStdString() == label) return &row;
        return nullptr;
    }
    void showTable(ShellViewController& shell, Kind kind) {
        const auto& types = kestrilo::PlotCatalog::statTypes();
        const auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.key == kind; });
        ASSERT_NE(it, types.end());
        shell.statsView()->typePop()->setCurrentIndex(int(it - types.begin()));
        shell.statsView()->typeChanged();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            settle();
            return shell.statsView()->hintLabel()->isHidden() && !shell.statsView()->csvRows().empty();
        }, 30000));
    }
    // Grid and CSV hold the same texts, row by row (the CSV row starts with the full file name).
    static void expectGridEqualsCsv(ShellViewController& shell) {
        const auto& rows = shell.statsView()->gridDoc()->rows();
        const auto& csv = shell.statsView()->csvRows();
        ASSERT_EQ(rows.size(), csv.size());
        for (size_t r = 0; r < rows.size(); ++r) {
            std::vector<std::string> texts;
            for (const StatsGridDocView::Cell& c : rows[r].cells) {
                texts.push_back(c.text.toStdString());
                for (int64_t s = 1; s < c.span; ++s) texts.emplace_back();
            }
            EXPECT_EQ(std::vector<std::string>(csv[r].begin() + 1, csv[r].end()), texts) << "row " << r;
        }
    }

    Session session;
    std::vector<std::string> ids;
    std::vector<Drawn> drawn;
};

}  // namespace

TEST_F(MixedPanelsWindow, OutlineAndStatisticsAgreeByChannelName) {
    ShellViewController& shell = shellOf(session);
    QMainWindow* window = windowOf(session);
    ASSERT_FALSE(screenshot(window, "shell_mixed_panels_outline.png").isNull());

    // The outline: a row with the hand count for every population a sample has the channels for, none
    // for the others; the sample lacking channels says which gates it has no copy of, and why.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        for (int k = 0; k < 3; ++k)
            for (const Drawn& d : drawn)
                if (const auto g = gateNamed(k, d.name);
                    g && cell(shell, WSNode::Kind::gate(ids[size_t(k)], *g), WSOutlineModel::countColumn) == "\u2026")
                    return false;
        return true;
    }, 30000));
    std::map<std::pair<int, std::string>, std::string> outlineCounts;
    for (int k = 0; k < 3; ++k)
        for (const Drawn& d : drawn) {
            const std::optional<std::string> g = gateNamed(k, d.name);
            EXPECT_EQ(g.has_value(), hasChannels(k, d)) << d.name << " in sample " << k;
            if (!g) continue;
            const std::string shown = cell(shell, WSNode::Kind::gate(ids[size_t(k)], *g), WSOutlineModel::countColumn);
            EXPECT_EQ(shown, std::to_string(mp::handCount(k, d.chain))) << d.name << " in sample " << k;
            outlineCounts[{k, d.name}] = shown;
        }
    const QString tip = rowOf(shell, WSNode::Kind::file(ids[2])).data(Qt::ToolTipRole).toString();
    for (const char* text : {"Lymph", "SSC-A", "Q1", "FL2-A"})
        EXPECT_TRUE(tip.contains(text)) << text << " not in " << tip.toStdString();
    EXPECT_FALSE(tip.contains("Low FL1")) << tip.toStdString();
    EXPECT_EQ(rowOf(shell, WSNode::Kind::file(ids[1])).data(Qt::ToolTipRole).toString().toStdString(), "panel_b");

    // Counts: the same numbers as the outline, "-" where a sample has no such population.
    shell.showStats();
    showTable(shell, Kind::count);
    expectGridEqualsCsv(shell);
    for (int k = 0; k < 3; ++k) {
        const StatsGridDocView::Row* row = gridRow(shell, k);
        ASSERT_TRUE(row) << k;
        ASSERT_EQ(row->cells.size(), drawn.size() + 1);
        EXPECT_EQ(row->cells[0].text.toStdString(), std::to_string(mp::kEvents));
        for (size_t p = 0; p < drawn.size(); ++p) {
            const auto shown = outlineCounts.find({k, drawn[p].name});
            EXPECT_EQ(row->cells[p + 1].text.toStdString(), shown == outlineCounts.end() ? "-" : shown->second)
                << drawn[p].name << " in sample " << k;
        }
    }

    // Every statistic of a channel (median, mean, geometric mean, SD, CV, mode) stands under its own
    // channel's name and is read from that channel of each sample, whatever its position there.
    for (const Kind kind : {Kind::median, Kind::mean, Kind::geomean, Kind::sd, Kind::cv, Kind::mode}) {
        SCOPED_TRACE(int(kind));
        showTable(shell, kind);
        expectGridEqualsCsv(shell);
        const auto& rows = shell.statsView()->gridDoc()->rows();
        ASSERT_GE(rows.size(), 2u);
        std::vector<std::string> headings{""};  // the ungated column has no channel
        for (const Drawn& d : drawn)
            for (const std::string& c : d.channels) headings.push_back(c.substr(0, c.size() - 2));  // "-A" dropped
        std::vector<std::string> shownHeadings;
        for (const StatsGridDocView::Cell& c : rows[1].cells) shownHeadings.push_back(c.text.toStdString());
        EXPECT_EQ(shownHeadings, headings);
        for (int k = 0; k < 3; ++k) {
            const StatsGridDocView::Row* row = gridRow(shell, k);
            ASSERT_TRUE(row) << k;
            ASSERT_EQ(row->cells.size(), headings.size());
            EXPECT_EQ(row->cells[0].text.toStdString(), "-");
            size_t column = 1;
            for (const Drawn& d : drawn)
                for (const std::string& channel : d.channels) {
                    std::string expected = "-";
                    if (hasChannels(k, d)) {
                        std::vector<float> values;
                        for (int e = 0; e < mp::kEvents; ++e)
                            if (std::all_of(d.chain.begin(), d.chain.end(), [&](const mp::Box& b) { return b.holds(k, e); }))
                                values.push_back(float(mp::value(channel, k, e)));
                        if (!values.empty())
                            expected = kestrilo::StatsTable::fmt(
                                kestrilo::MetalStats::statValue(kind, int64_t(values.size()), std::nullopt, mp::kEvents, values),
                                kind);
                    }
                    EXPECT_EQ(row->cells[column].text.toStdString(), expected)
                        << d.name << " " << channel << ", sample " << k;
                    ++column;
                }
        }
    }
    const QImage stats = window->grab().toImage();
    const QString path = QDir::current().filePath("shell_mixed_panels_stats.png");
    ASSERT_TRUE(stats.save(path)) << path.toStdString();
}

}  // namespace sorvane::test
