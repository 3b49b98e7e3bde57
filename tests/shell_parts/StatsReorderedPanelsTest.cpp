// The statistics pane over two samples whose channels stand in other orders: however a gate on
// FSC-A x SSC-A reaches the second sample, each channel statistic of its copy is that of the second
// sample's own FSC-A and SSC-A events, with either sample as the table's reference.
#include "PartsFixture.h"

#include "plots/MetalStats.h"
#include "plots/PlotCatalog.h"
#include "plots/StatsTable.h"
#include "sample_data/FcsFixtureWriter.h"
#include "shell/StatsView.h"

#include <QComboBox>
#include <QLabel>

#include <functional>

namespace sorvane::test::reordered_panels {
namespace {

using kestrilo::MetalStats::Kind;

// This is also the modulus in value(). The multipliers 37, 53 and 11 share no factor with 300, so
// FSC-A, SSC-A and FL1-A each take 300 distinct values. A new count must keep that property.
constexpr int kEvents = 300;
// FSC-A and SSC-A stand at 0 and 1 here but at 2 and 3 in kPanelB. A gate that kept a's positions
// on b would read Time and FL1-A.
const std::vector<std::string> kPanelA = {"FSC-A", "SSC-A", "FL1-A"};
const std::vector<std::string> kPanelB = {"Time", "FL1-A", "FSC-A", "SSC-A"};

// Channel values by name, each channel in a range of its own, so a statistic read on another
// channel cannot pass for the right one.
double value(const std::string& name, int sample, int e) {
    // The ranges do not overlap: FSC-A runs from 10000.5 to 39900.5, SSC-A from 100000.5 to
    // 159800.5, FL1-A from 3000.5 to 5990.5 and Time from 0.5 to 299.5. The added 0.5 keeps events
    // off the whole-numbered gate borders, and float still holds such values exactly.
    if (name == "FSC-A") return 10000 + ((e * 37 + sample) % kEvents) * 100 + 0.5;
    if (name == "SSC-A") return 100000 + ((e * 53 + 2 * sample) % kEvents) * 200 + 0.5;
    if (name == "FL1-A") return 3000 + ((e * 11 + sample) % kEvents) * 10 + 0.5;
    return e + 0.5;  // Time
}

// FSC-A steps 50 to 199 (15000.5 to 29900.5) fall inside. The upper SSC-A bound lies above every
// value, so just the lower one cuts, from step 100 (120000.5).
constexpr double kFsc0 = 15000, kFsc1 = 30000, kSsc0 = 120000, kSsc1 = 1e7;

// Membership worked out from the formulas, without asking the session. Event 2 of sample 0 has
// FSC-A 17400.5 and SSC-A 121200.5 and is inside; event 0 has FSC-A 10000.5 and is outside.
bool inLymph(int sample, int e) {
    const double fsc = value("FSC-A", sample, e), ssc = value("SSC-A", sample, e);
    return fsc >= kFsc0 && fsc <= kFsc1 && ssc >= kSsc0 && ssc <= kSsc1;
}

std::filesystem::path writeSample(const std::filesystem::path& path, const std::vector<std::string>& names, int sample) {
    std::vector<std::vector<float>> events;
    for (int e = 0; e < kEvents; ++e) {
        std::vector<float> row;
        // The columns follow the order of the names while the values depend on the name, so both
        // panels carry the same kind of data at different positions.
        for (const std::string& name : names) row.push_back(float(value(name, sample, e)));
        events.push_back(std::move(row));
    }
    kestrilo::testing::floatFcs(names, events).write(path);
    return path;
}

// A name that is not in the list gives the list's size, one past the last channel, so callers must
// pass a name the panel has.
int64_t positionIn(const std::vector<std::string>& names, const std::string& name) {
    return int64_t(std::find(names.begin(), names.end(), name) - names.begin());
}

class StatsReorderedPanels : public PartsTest {
public:  // the cases below arrange the session through a reference to the fixture
    using PartsTest::app;

    // Writes the files but opens none: each case decides when and how its samples enter the
    // session.
    void SetUp() override {
        PartsTest::SetUp();
        pathA = writeSample(dir / "a_panel.fcs", kPanelA, 0);
        pathB = writeSample(dir / "b_panel.fcs", kPanelB, 1);
        app->sortOrder = "name";
    }

    // With both false, ids holds a alone, and b() throws until the case appends the second id.
    void open(bool both = true) {
        ids = app->loadPickedFCS(both ? std::vector{pathA, pathB} : std::vector{pathA}, {});
        ASSERT_EQ(ids.size(), both ? 2u : 1u);
    }
    std::string a() const { return ids.at(0); }
    std::string b() const { return ids.at(1); }
    // An id other than a's is taken for b's, so this needs ids to be filled with a first.
    const std::vector<std::string>& panelOf(const std::string& id) const { return id == a() ? kPanelA : kPanelB; }

    // The rectangle "Lymph" drawn on the sample's FSC-A x SSC-A.
    std::string draw(const std::string& id) {
        // The positions come from the sample's own panel: 0 and 1 when drawn on a, 2 and 3 when
        // drawn on b.
        const std::vector<std::string>& panel = panelOf(id);
        const std::optional<std::string> gate =
            app->addRectGate(id, positionIn(panel, "FSC-A"), positionIn(panel, "SSC-A"), kFsc0, kFsc1, kSsc0, kSsc1,
                             std::nullopt, std::string("Lymph"));
        // ASSERT_TRUE would not compile in a function that returns a value, so a failed draw is
        // recorded here and an empty id goes back.
        EXPECT_TRUE(gate);
        return gate.value_or("");
    }
    // Searches by name, because the caller knows the id of the gate it drew but not that of the
    // copy on the other sample.
    std::optional<std::string> lymphOf(const std::string& id) const {
        for (const kestrilo::GateObj& g : app->gates(id))
            if (g.name == "Lymph") return g.id;
        return std::nullopt;
    }

    void show(StatsView& view, Kind kind) {
        const auto& types = kestrilo::PlotCatalog::statTypes();
        const auto found = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.key == kind; });
        ASSERT_NE(found, types.end());
        // Setting the index from code does not emit the combo box's activated signal, so
        // typeChanged() is called directly.
        view.typePop()->setCurrentIndex(int(found - types.begin()));
        view.typeChanged();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The result arrives through the main queue, which has to be drained at each poll
                // or the wait would run out.
                kestrilo::drainMainQueue();
                return view.hintLabel()->isHidden() && !view.csvRows().empty();
            },
            30000));
    }

    // Both samples have a Lymph; the pane's count, and every channel statistic under FSC and SSC, are
    // those of each sample's own events, with a as reference and with b.
    void expectTableRight(const std::string& how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(lymphOf(a()) && lymphOf(b()));
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(reverse ? "b is the reference" : "a is the reference");
            app->sortReverse = reverse;
            // The view gets the session through the fixture's member, so it also follows a case
            // that replaced app.
            StatsView view([this] { return app; });
            for (const Kind kind : {Kind::count, Kind::median, Kind::mean, Kind::geomean, Kind::sd, Kind::cv, Kind::mode}) {
                SCOPED_TRACE(int(kind));
                show(view, kind);
                const kestrilo::StatsTable::CsvRows& csv = view.csvRows();
                // Channel statistics have a second header row with the channel names, so the first
                // sample row is at index 2 instead of 1.
                const size_t header = kestrilo::MetalStats::needsChannel(kind) ? 2 : 1;
                ASSERT_EQ(csv.size(), header + 2);
                const auto column = std::find(csv[0].begin(), csv[0].end(), "Lymph");
                ASSERT_NE(column, csv[0].end());
                // The gate's name stands over its first channel column; FSC is at this index and
                // SSC at the next.
                const size_t at = size_t(column - csv[0].begin());
                // Count has no channel; the single empty name lets the loops below run once for
                // its one column.
                const std::vector<std::string> channels =
                    header == 2 ? std::vector<std::string>{"FSC-A", "SSC-A"} : std::vector<std::string>{""};
                for (size_t c = 0; c < channels.size(); ++c)
                    if (header == 2) EXPECT_EQ(csv[1].at(at + c), channels[c].substr(0, 3));
                for (size_t r = header; r < csv.size(); ++r) {
                    // Rows are matched by file name, not by position, since the reversed order
                    // swaps them. The next check catches a name that is neither.
                    const int sample = csv[r][0] == "a_panel.fcs" ? 0 : 1;
                    EXPECT_EQ(csv[r][0], sample == 0 ? "a_panel.fcs" : "b_panel.fcs");
                    for (size_t c = 0; c < channels.size(); ++c) {
                        std::vector<float> values;
                        int64_t count = 0;
                        for (int e = 0; e < kEvents; ++e)
                            if (inLymph(sample, e)) {
                                ++count;
                                if (header == 2) values.push_back(float(value(channels[c], sample, e)));
                            }
                        // The expected text goes through the program's own statValue and fmt, so
                        // what is tested is which events and which channel reach the statistic,
                        // not the arithmetic or the rounding.
                        const std::string expected = kestrilo::StatsTable::fmt(
                            kestrilo::MetalStats::statValue(kind, count, std::nullopt, kEvents, values), kind);
                        EXPECT_EQ(csv[r].at(at + c), expected) << csv[r][0] << " " << channels[c];
                    }
                }
            }
        }
    }

    kestrilo::testing::TempDir dir;
    std::filesystem::path pathA, pathB;
    std::vector<std::string> ids;
};

TEST_F(StatsReorderedPanels, EveryWayAGateReachesTheOtherSample) {
    struct Case {
        const char* how;
        std::function<void(StatsReorderedPanels&)> arrange;
    };
    // Each arrangement starts from an empty session and must leave a's id first and b's second in
    // ids, with a Lymph on both samples and both in the table's scope.
    const std::vector<Case> cases = {
        {"drawn on a with both in scope", [](StatsReorderedPanels& t) { t.open(); t.draw(t.a()); }},
        {"drawn on b with both in scope", [](StatsReorderedPanels& t) { t.open(); t.draw(t.b()); }},
        {"copied from a to b",
         [](StatsReorderedPanels& t) {
             t.open();
             const int64_t only = t.app->addGroup("only a", {t.a()});
             // With the group of a active, the draw stays off b, so the copy below is what brings
             // the gate there. Group 0, all samples, is restored afterwards to get both rows.
             t.app->setActiveGroup(only);
             const std::string gate = t.draw(t.a());
             t.app->setActiveGroup(0);
             ASSERT_FALSE(t.lymphOf(t.b()));
             t.app->copyGatingToSample(t.a(), gate, t.b(), std::nullopt);
         }},
        {"copied from b to a",
         [](StatsReorderedPanels& t) {
             t.open();
             const int64_t only = t.app->addGroup("only b", {t.b()});
             t.app->setActiveGroup(only);
             const std::string gate = t.draw(t.b());
             t.app->setActiveGroup(0);
             t.app->copyGatingToSample(t.b(), gate, t.a(), std::nullopt);
         }},
        {"a group's gate, the table of the group",
         [](StatsReorderedPanels& t) {
             t.open();
             // The group lists b before a and stays active, so the table is made from the group.
             t.app->setActiveGroup(t.app->addGroup("both", {t.b(), t.a()}));
             t.draw(t.a());
         }},
        {"copied to a group's scope",
         [](StatsReorderedPanels& t) {
             t.open();
             const int64_t only = t.app->addGroup("only a", {t.a()});
             const int64_t both = t.app->addGroup("both", {t.a(), t.b()});
             // Activated after both groups exist, so that the gate is drawn in the scope of a
             // alone.
             t.app->setActiveGroup(only);
             const std::string gate = t.draw(t.a());
             t.app->copyGateToGroupScope(t.a(), gate, both);
             t.app->setActiveGroup(both);
         }},
        {"promoted to all samples",
         [](StatsReorderedPanels& t) {
             t.open();
             const int64_t only = t.app->addGroup("only b", {t.b()});
             t.app->setActiveGroup(only);
             const std::string gate = t.draw(t.b());
             t.app->copyGateToGroupScope(t.b(), gate, 0);
             t.app->setActiveGroup(0);
         }},
        {"taken by b opened later",
         [](StatsReorderedPanels& t) {
             t.open(false);
             t.draw(t.a());
             const std::vector<std::string> more = t.app->loadPickedFCS({t.pathB}, {});
             ASSERT_EQ(more.size(), 1u);
             t.ids.push_back(more[0]);
         }},
        {"a linked gate moved on a",
         [](StatsReorderedPanels& t) {
             t.open();
             const std::string gate = t.draw(t.a());
             // Copied before the edit, because the commit needs the old geometry after the gate
             // has changed.
             const kestrilo::GateGeom before = t.app->file(t.a())->gates.at(gate).geom;
             kestrilo::GateGeom moved = before;
             moved.x0 = kFsc0;  // the same box, through the edit's propagation
             t.app->setGateGeom(t.a(), gate, moved);
             t.app->commitGateEdit(t.a(), gate, before, kestrilo::GateCtx::all());
         }},
        {"b compensated",
         [](StatsReorderedPanels& t) {
             t.open();
             t.draw(t.a());
             // A one-channel matrix of 1.0 leaves the values as they were, so the expectations
             // from value() still hold for the compensated sample.
             t.app->applyCompToSingleFile(t.b(), kestrilo::Spillover{{"FL1-A"}, {{1.0}}});
             ASSERT_EQ(t.app->file(t.b())->ver() % 2, 1);
         }},
        {"b removed and brought back by undo",
         [](StatsReorderedPanels& t) {
             t.open();
             t.draw(t.a());
             t.app->removeFiles({t.b()});
             // ids is not refilled, so the sample has to come back under its former id.
             ASSERT_TRUE(t.app->undoFileOp());
         }},
        {"saved and opened again",
         [](StatsReorderedPanels& t) {
             t.open();
             t.draw(t.b());
             ASSERT_TRUE(t.app->saveWorkspace(t.dir / "study.sor"));
             std::shared_ptr<kestrilo::SorvaneApp> again = kestrilo::SorvaneApp::create();
             again->sortOrder = "name";
             ASSERT_TRUE(again->loadWorkspace(t.dir / "study.sor"));
             ASSERT_EQ(again->order().size(), 2u);
             t.app = again;
             t.ids.clear();
             // Rebuilds ids by file name whatever the order: if b comes first, the list is {b},
             // and a is then inserted before it.
             for (const std::string& id : t.app->order())
                 if (t.app->file(id)->name == "a_panel.fcs") t.ids.insert(t.ids.begin(), id);
                 else t.ids.push_back(id);
         }},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps gates, groups and the reversed sort of the previous
        // one out.
        app = kestrilo::SorvaneApp::create();
        app->sortOrder = "name";
        ids.clear();
        c.arrange(*this);
        // A failed ASSERT inside an arrangement or helper returns from that function alone, so the
        // test has to stop here itself.
        if (HasFatalFailure()) return;
        expectTableRight(c.how);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace sorvane::test::reordered_panels
